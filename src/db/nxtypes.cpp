/*
 * Turns the nxt field type names into SQL column types for SQLite and PostgreSQL, checks whether a
 * value written as text fits such a field, and writes the literal of a field's default. Every
 * public function looks its name up in kTypes through find and refuses, or returns empty for, a
 * name that is not there. The entry's size kind decides how Units and Decimals are written into
 * the type and checked. Otherwise the value checks go by the PostgreSQL type name, whichever
 * engine is in use. Numbers are checked by splitting the text into whole and fraction digits
 * (TDecimal) rather than by converting it, so width limits are counted exactly.
 */
#include "nxtypes.h"

#include "catalog.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>

namespace {

// How the size and the decimals enter the SQL type.
enum class TSize { None, Varchar, Char, Numeric };
// Decides how NxtDefaultLiteral writes a default; None means the type gets no default.
enum class TDefault { None, Boolean, Integer, Int64, Float, Text };

// sqlite and pg are the type names written in SQL; pgCanon is the PostgreSQL spelling kept as the
// type's canonical form, and it gets the same size suffix as pg.
struct TNxtType {
    const char* name;
    TSize size;
    TDefault def;
    const char* sqlite;
    const char* pg;
    const char* pgCanon;
};

// The one table of type names. Unsigned types take the next wider signed
// type; an automatic number of a new field numbers itself on PostgreSQL only.
const TNxtType kTypes[] = {
    {"nxtBoolean", TSize::None, TDefault::Boolean, "BOOLEAN", "BOOLEAN", "boolean"},
    {"nxtChar", TSize::Char, TDefault::None, "CHAR", "CHAR", "character"},
    {"nxtWideChar", TSize::Char, TDefault::None, "CHAR", "CHAR", "character"},
    {"nxtByte", TSize::None, TDefault::Integer, "SMALLINT", "SMALLINT", "smallint"},
    {"nxtWord16", TSize::None, TDefault::Integer, "INTEGER", "INTEGER", "integer"},
    {"nxtWord32", TSize::None, TDefault::Integer, "BIGINT", "BIGINT", "bigint"},
    {"nxtInt8", TSize::None, TDefault::Integer, "SMALLINT", "SMALLINT", "smallint"},
    {"nxtInt16", TSize::None, TDefault::Integer, "SMALLINT", "SMALLINT", "smallint"},
    {"nxtInt32", TSize::None, TDefault::Integer, "INTEGER", "INTEGER", "integer"},
    {"nxtInt64", TSize::None, TDefault::Int64, "BIGINT", "BIGINT", "bigint"},
    {"nxtAutoInc", TSize::None, TDefault::None, "INTEGER", "INTEGER", "integer"},
    {"nxtSingle", TSize::None, TDefault::Float, "REAL", "REAL", "real"},
    {"nxtDouble", TSize::None, TDefault::Float, "DOUBLE PRECISION", "DOUBLE PRECISION",
     "double precision"},
    {"nxtExtended", TSize::None, TDefault::Float, "DOUBLE PRECISION", "DOUBLE PRECISION",
     "double precision"},
    {"nxtCurrency", TSize::None, TDefault::None, "NUMERIC(19,4)", "NUMERIC(19,4)", "numeric(19,4)"},
    {"nxtDate", TSize::None, TDefault::None, "DATE", "DATE", "date"},
    {"nxtTime", TSize::None, TDefault::None, "TIME", "TIME(3)", "time(3) without time zone"},
    {"nxtDateTime", TSize::None, TDefault::None, "DATETIME", "TIMESTAMP(3)",
     "timestamp(3) without time zone"},
    {"nxtInterval", TSize::None, TDefault::None, "INTERVAL", "INTERVAL", "interval"},
    {"nxtBlob", TSize::None, TDefault::None, "BLOB", "BYTEA", "bytea"},
    {"nxtBlobMemo", TSize::None, TDefault::None, "TEXT", "TEXT", "text"},
    {"nxtBlobGraphic", TSize::None, TDefault::None, "BLOB", "BYTEA", "bytea"},
    {"nxtByteArray", TSize::None, TDefault::None, "BLOB", "BYTEA", "bytea"},
    {"nxtShortString", TSize::Varchar, TDefault::Text, "VARCHAR", "VARCHAR", "character varying"},
    {"nxtNullString", TSize::Varchar, TDefault::Text, "VARCHAR", "VARCHAR", "character varying"},
    {"nxtWideString", TSize::Varchar, TDefault::Text, "VARCHAR", "VARCHAR", "character varying"},
    {"nxtRecRev", TSize::None, TDefault::None, "INTEGER", "INTEGER", "integer"},
    {"nxtGuid", TSize::None, TDefault::None, "VARCHAR(38)", "UUID", "uuid"},
    {"nxtBCD", TSize::Numeric, TDefault::None, "NUMERIC", "NUMERIC", "numeric"},
    {"nxtBlobWideMemo", TSize::None, TDefault::None, "TEXT", "TEXT", "text"},
    {"nxtFmtBCD", TSize::Numeric, TDefault::None, "NUMERIC", "NUMERIC", "numeric"},
};

// Returns null for an unknown name; callers trim the name first, and case counts, so "nxtchar" is
// not found.
const TNxtType* find(const QString& name) {
    // Type names are compared exactly, as the engine's own reader does.
    auto it = std::find_if(std::begin(kTypes), std::end(kTypes),
                           [&](const TNxtType& t) { return name == QLatin1String(t.name); });
    return it == std::end(kTypes) ? nullptr : it;
}

// A number written in decimal (as either engine writes one): its significant
// digits before and after the point.
struct TDecimal {
    bool negative = false;
    QString whole;    // no leading zeros
    QString fraction; // no trailing zeros
};

// Shifts the digits by the exponent and then strips zeros. For "-012.50e1" the digits are "01250"
// and the point lands at 3+1=4, giving whole "125" and an empty fraction. For "1.5e-3" the point
// is at -2, so "00" is prepended and the result is whole "" and fraction "0015".
bool parseDecimal(const QString& text, TDecimal& d) {
    static const QRegularExpression re(
        QStringLiteral("^([+-]?)(\\d*)(?:\\.(\\d*))?(?:[eE]([+-]?\\d{1,4}))?$"));
    const QRegularExpressionMatch m = re.match(text.trimmed());
    // Text with no digits at all, such as ".", "-" or "e5", is refused; the exponent may have up
    // to four digits.
    if (!m.hasMatch() || (m.captured(2).isEmpty() && m.captured(3).isEmpty())) return false;
    QString digits = m.captured(2) + m.captured(3);
    qsizetype point = m.captured(2).size() + m.captured(4).toInt();
    if (point < 0) {
        digits.prepend(QString(-point, u'0'));
        point = 0;
    }
    // A point past the last digit pads with zeros, so "5e2" becomes "500".
    if (point > digits.size()) digits.append(QString(point - digits.size(), u'0'));
    d.negative = m.captured(1) == QLatin1String("-");
    d.whole = digits.left(point);
    d.fraction = digits.mid(point);
    // Zero and values below one leave whole empty; "-0" keeps negative set with both parts empty.
    while (d.whole.startsWith(u'0'))
        d.whole.remove(0, 1);
    while (d.fraction.endsWith(u'0'))
        d.fraction.chop(1);
    return true;
}

// Accepts any text whose value is a whole number, so "1.0" and "1e3" fit while "1.5" does not.
// More than 19 whole digits are refused before conversion, so toLongLong only sees plain digits,
// with "0" standing in for an empty whole part.
bool integerFits(const QString& text, qint64 lo, qint64 hi) {
    TDecimal d;
    if (!parseDecimal(text, d) || !d.fraction.isEmpty() || d.whole.size() > 19) return false;
    bool ok = false;
    const qint64 v = (d.negative ? u'-' + (d.whole.isEmpty() ? QStringLiteral("0") : d.whole)
                                 : (d.whole.isEmpty() ? QStringLiteral("0") : d.whole))
                         .toLongLong(&ok);
    return ok && v >= lo && v <= hi;
}

bool floatText(const QString& text, double& v) {
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("nan") || t == QLatin1String("infinity") ||
        t == QLatin1String("-infinity") || t == QLatin1String("inf") ||
        t == QLatin1String("-inf")) {
        v = t == QLatin1String("nan") ? NAN : t.startsWith(u'-') ? -INFINITY : INFINITY;
        return true;
    }
    TDecimal d;
    if (!parseDecimal(t, d)) return false;
    bool ok = false;
    v = t.toDouble(&ok);
    return ok;
}

// A time written "hh:mm[:ss[.fff]]" with at most Digits digits of a second.
bool timeFits(const QString& text, int digits, bool* midnight = nullptr) {
    // Hours take one or two digits, minutes and seconds exactly two, and the fraction any length.
    // Its trailing zeros are dropped before counting, so "10:00:00.1000" fits three digits.
    static const QRegularExpression re(
        QStringLiteral("^(\\d{1,2}):(\\d{2})(?::(\\d{2})(?:\\.(\\d+))?)?$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) return false;
    QString frac = m.captured(4);
    while (frac.endsWith(u'0'))
        frac.chop(1);
    // QTime rejects an hour of 24 or a minute of 60; missing seconds count as 0.
    const QTime time(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (midnight) *midnight = time == QTime(0, 0) && frac.isEmpty();
    return time.isValid() && frac.size() <= digits;
}

// The year must have exactly four digits, and QDate rejects a day that the month does not have.
bool dateFits(const QString& text) {
    static const QRegularExpression re(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})$"));
    const QRegularExpressionMatch m = re.match(text);
    return m.hasMatch() &&
           QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()).isValid();
}

// A date, or a date and time ("T" or a space between); Midnight: no time of day.
bool dateTimeFits(const QString& text, int digits, bool& midnight) {
    // The text splits at the first space or "T"; whatever follows must be a valid time, so a
    // trailing separator with no time fails.
    static const QRegularExpression sep(QStringLiteral("[ T]"));
    const qsizetype at = text.indexOf(sep);
    midnight = true;
    if (at < 0) return dateFits(text);
    return dateFits(text.left(at)) && timeFits(text.mid(at + 1), digits, &midnight);
}

} // namespace

// True for the three types stored as BYTEA on PostgreSQL: nxtBlob, nxtBlobGraphic and
// nxtByteArray.
bool IsNxtBinaryType(const QString& NxtName) {
    const TNxtType* t = find(NxtName.trimmed());
    return t && QLatin1String(t->pg) == QLatin1String("BYTEA");
}

// Negative Units or Decimals count as 0. Sized types are checked by their length or digits; all
// other types are checked by their PostgreSQL type name.
bool NxtValueFits(const QString& NxtName, int Units, int Decimals, const QString& Text) {
    const QString name = NxtName.trimmed();
    const TNxtType* t = find(name);
    if (!t) return false;
    Units = std::max(Units, 0);
    Decimals = std::max(Decimals, 0);
    const QString sqlType = QLatin1String(t->pg);
    switch (t->size) {
    case TSize::Varchar:
        // Length is counted in code points, so a surrogate pair counts once; Units 0 means no
        // limit, matching the TEXT that MapNxtType writes then.
        return Units == 0 || Text.toUcs4().size() <= Units;
    case TSize::Char:
        // At least one character, matching the CHAR(max(Units,1)) that MapNxtType declares.
        return Text.toUcs4().size() <= std::max(Units, 1);
    case TSize::Numeric: {
        TDecimal d;
        if (!parseDecimal(Text, d)) return false;
        // With Units 5 and Decimals 2, "123.45" fits (3 whole digits, 2 decimals) but "1234.5"
        // does not (4 whole digits > 3). Units 0 leaves NUMERIC unbounded, so any decimal fits;
        // the sign is not counted.
        return Units == 0 || (d.fraction.size() <= Decimals && d.whole.size() <= Units - Decimals);
    }
    case TSize::None:
        break;
    }
    if (sqlType == QLatin1String("SMALLINT")) return integerFits(Text, -32768, 32767);
    if (sqlType == QLatin1String("INTEGER"))
        return integerFits(Text, std::numeric_limits<qint32>::min(),
                           std::numeric_limits<qint32>::max());
    if (sqlType == QLatin1String("BIGINT"))
        return integerFits(Text, std::numeric_limits<qint64>::min(),
                           std::numeric_limits<qint64>::max());
    // Checked by name because NUMERIC(19,4) fixes the size: at most 4 decimals and 19-4=15 whole
    // digits.
    if (name == QLatin1String("nxtCurrency")) {
        TDecimal d;
        return parseDecimal(Text, d) && d.fraction.size() <= 4 && d.whole.size() <= 15;
    }
    if (sqlType == QLatin1String("DOUBLE PRECISION")) {
        double v = 0;
        return floatText(Text, v);
    }
    // "0.1" becomes 0.1f, whose shortest text "0.1" reads back equal, so it fits. "0.123456789"
    // prints as "0.12345679" and fails, and "1e39" overflows the float and fails. The inf and nan
    // words pass.
    if (sqlType == QLatin1String("REAL")) {
        // A value the single type gives back as written.
        double v = 0;
        if (!floatText(Text, v)) return false;
        if (!std::isfinite(v)) return true;
        const float f = float(v);
        if (!std::isfinite(f)) return false;
        char buffer[64];
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, f);
        return QString::fromLatin1(buffer, r.ptr - buffer).toDouble() == v;
    }
    // Compared after trimming and lowering case, so " Yes " fits.
    if (sqlType == QLatin1String("BOOLEAN")) {
        static const QStringList words{"0", "1", "t",   "f",  "true", "false",
                                       "y", "n", "yes", "no", "on",   "off"};
        return words.contains(Text.trimmed().toLower());
    }
    const QString text = Text.trimmed();
    bool midnight = true;
    if (sqlType == QLatin1String("DATE"))
        return dateTimeFits(text, 9, midnight) && midnight; // a time of day would be dropped
    if (sqlType == QLatin1String("TIME(3)")) return timeFits(text, 3);
    if (sqlType == QLatin1String("TIMESTAMP(3)")) return dateTimeFits(text, 3, midnight);
    // 32 hex digits grouped 8-4-4-4-12; each hyphen and each brace is optional on its own.
    if (sqlType == QLatin1String("UUID")) {
        static const QRegularExpression re(
            QStringLiteral("^\\{?[0-9a-fA-F]{8}-?[0-9a-fA-F]{4}-?[0-9a-fA-F]{4}-?[0-9a-fA-F]{4}-?["
                           "0-9a-fA-F]{12}\\}?$"));
        return re.match(text).hasMatch();
    }
    // Intervals and binary fields: what the engine converts it keeps.
    return true;
}

// Upper-cases the text, collapses runs of whitespace and removes spaces around parentheses and
// commas, so " numeric ( 10 , 2 ) " becomes "NUMERIC(10,2)".
QString CanonicalSqliteType(const QString& Declared) {
    QString s = Declared.simplified().toUpper();
    static const QRegularExpression spaces(QStringLiteral("\\s*([(),])\\s*"));
    s.replace(spaces, QStringLiteral("\\1"));
    return s;
}

// sql is used when a table is created and addSql when a column is added. canon is the spelling to
// compare a column's reported type with. Returns false for an unknown name.
bool MapNxtType(const QString& NxtName, int Units, int Decimals, TEngine Engine,
                TSqlFieldType& Type) {
    const TNxtType* t = find(NxtName.trimmed());
    if (!t) return false;
    const bool pg = Engine == TEngine::PostgreSQL;
    QString sql = QLatin1String(pg ? t->pg : t->sqlite);
    QString canon = pg ? QLatin1String(t->pgCanon) : sql;
    Units = std::max(Units, 0);
    Decimals = std::max(Decimals, 0);
    switch (t->size) {
    case TSize::None:
        break;
    case TSize::Varchar:
        // nxtShortString with Units 40 gives VARCHAR(40), with PostgreSQL canon "character
        // varying(40)"; Units 0 gives TEXT.
        if (Units > 0) {
            sql += QStringLiteral("(%1)").arg(Units);
            canon += QStringLiteral("(%1)").arg(Units);
        } else {
            sql = QStringLiteral("TEXT");
            canon = pg ? QStringLiteral("text") : sql;
        }
        break;
    case TSize::Char:
        sql += QStringLiteral("(%1)").arg(std::max(Units, 1));
        canon += QStringLiteral("(%1)").arg(std::max(Units, 1));
        break;
    case TSize::Numeric:
        // Units 10 with Decimals 2 gives NUMERIC(10,2); Units 0 gives plain NUMERIC and Decimals
        // are ignored.
        if (Units > 0) {
            sql += QStringLiteral("(%1,%2)").arg(Units).arg(Decimals);
            canon += QStringLiteral("(%1,%2)").arg(Units).arg(Decimals);
        }
        break;
    }
    Type.sql = sql;
    Type.canon = pg ? canon : CanonicalSqliteType(canon);
    Type.addSql = sql;
    // Only an added PostgreSQL column numbers itself; sql stays INTEGER for table creation.
    if (pg && NxtName.trimmed() == QLatin1String("nxtAutoInc"))
        Type.addSql = QStringLiteral("INTEGER GENERATED BY DEFAULT AS IDENTITY");
    return true;
}

// An empty result means no default, both for unknown names and for types without a default kind.
QString NxtDefaultLiteral(const QString& NxtName, const QString& Text, TEngine Engine) {
    const TNxtType* t = find(NxtName.trimmed());
    if (!t) return {};
    const bool pg = Engine == TEngine::PostgreSQL;
    switch (t->def) {
    case TDefault::None:
        return {};
    case TDefault::Boolean: {
        // Any text starting with "T" in either case is true ("TRUE" on PostgreSQL, 1 on SQLite);
        // everything else, empty text included, is false.
        const bool on = Text.trimmed().startsWith(u'T', Qt::CaseInsensitive);
        return pg ? (on ? QStringLiteral("TRUE") : QStringLiteral("FALSE"))
                  : (on ? QStringLiteral("1") : QStringLiteral("0"));
    }
    case TDefault::Integer:
        // Text that does not parse gives 0, so "abc" becomes "0"; the Int64 case behaves the same
        // way.
        return QString::number(Text.trimmed().toInt());
    case TDefault::Int64:
        return QString::number(Text.trimmed().toLongLong());
    // The first "." or "," becomes the point, so "1,5" gives "1.5" and "2.50" gives "2.5";
    // unparsable text gives "0".
    case TDefault::Float: {
        QString s = Text.trimmed();
        const qsizetype sep = s.indexOf(QRegularExpression(QStringLiteral("[.,]")));
        if (sep >= 0) s[sep] = u'.';
        bool ok = false;
        const double v = s.toDouble(&ok);
        return QString::number(ok ? v : 0.0, 'g', QLocale::FloatingPointShortest);
    }
    case TDefault::Text:
        // The text is passed to QuoteSqlText untrimmed.
        return QuoteSqlText(Text);
    }
    return {};
}
