#include "nxtypes.h"

#include "catalog.h"

#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <iterator>

namespace {

// How the size and the decimals enter the SQL type.
enum class TSize { None, Varchar, Char, Numeric };
enum class TDefault { None, Boolean, Integer, Int64, Float, Text };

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
    {"nxtDouble", TSize::None, TDefault::Float, "DOUBLE PRECISION", "DOUBLE PRECISION", "double precision"},
    {"nxtExtended", TSize::None, TDefault::Float, "DOUBLE PRECISION", "DOUBLE PRECISION", "double precision"},
    {"nxtCurrency", TSize::None, TDefault::None, "NUMERIC(19,4)", "NUMERIC(19,4)", "numeric(19,4)"},
    {"nxtDate", TSize::None, TDefault::None, "DATE", "DATE", "date"},
    {"nxtTime", TSize::None, TDefault::None, "TIME", "TIME(3)", "time(3) without time zone"},
    {"nxtDateTime", TSize::None, TDefault::None, "DATETIME", "TIMESTAMP(3)", "timestamp(3) without time zone"},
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

const TNxtType* find(const QString& name) {
    // Type names are compared exactly, as the engine's own reader does.
    auto it = std::find_if(std::begin(kTypes), std::end(kTypes),
                           [&](const TNxtType& t) { return name == QLatin1String(t.name); });
    return it == std::end(kTypes) ? nullptr : it;
}


} // namespace

QString CanonicalSqliteType(const QString& Declared) {
    QString s = Declared.simplified().toUpper();
    static const QRegularExpression spaces(QStringLiteral("\\s*([(),])\\s*"));
    s.replace(spaces, QStringLiteral("\\1"));
    return s;
}

bool MapNxtType(const QString& NxtName, int Units, int Decimals, TEngine Engine, TSqlFieldType& Type) {
    const TNxtType* t = find(NxtName.trimmed());
    if (!t)
        return false;
    const bool pg = Engine == TEngine::PostgreSQL;
    QString sql = QLatin1String(pg ? t->pg : t->sqlite);
    QString canon = pg ? QLatin1String(t->pgCanon) : sql;
    Units = std::max(Units, 0);
    Decimals = std::max(Decimals, 0);
    switch (t->size) {
    case TSize::None: break;
    case TSize::Varchar:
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
        if (Units > 0) {
            sql += QStringLiteral("(%1,%2)").arg(Units).arg(Decimals);
            canon += QStringLiteral("(%1,%2)").arg(Units).arg(Decimals);
        }
        break;
    }
    Type.sql = sql;
    Type.canon = pg ? canon : CanonicalSqliteType(canon);
    Type.addSql = sql;
    if (pg && NxtName.trimmed() == QLatin1String("nxtAutoInc"))
        Type.addSql = QStringLiteral("INTEGER GENERATED BY DEFAULT AS IDENTITY");
    return true;
}

QString NxtDefaultLiteral(const QString& NxtName, const QString& Text, TEngine Engine) {
    const TNxtType* t = find(NxtName.trimmed());
    if (!t)
        return {};
    const bool pg = Engine == TEngine::PostgreSQL;
    switch (t->def) {
    case TDefault::None: return {};
    case TDefault::Boolean: {
        const bool on = Text.trimmed().startsWith(u'T', Qt::CaseInsensitive);
        return pg ? (on ? QStringLiteral("TRUE") : QStringLiteral("FALSE")) : (on ? QStringLiteral("1") : QStringLiteral("0"));
    }
    case TDefault::Integer: return QString::number(Text.trimmed().toInt());
    case TDefault::Int64: return QString::number(Text.trimmed().toLongLong());
    case TDefault::Float: {
        QString s = Text.trimmed();
        const qsizetype sep = s.indexOf(QRegularExpression(QStringLiteral("[.,]")));
        if (sep >= 0)
            s[sep] = u'.';
        bool ok = false;
        const double v = s.toDouble(&ok);
        return QString::number(ok ? v : 0.0, 'g', QLocale::FloatingPointShortest);
    }
    case TDefault::Text: return QuoteSqlText(Text);
    }
    return {};
}
