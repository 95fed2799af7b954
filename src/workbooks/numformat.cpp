/*
 * Turns a number into display text by a spreadsheet number-format code. FormatNumber splits the
 * code into ';' sections and picks one by the value's sign, and Tokenize turns that section into
 * placeholders, date parts and literal text. A section with date parts goes to FormatDate and the
 * others to FormatNumberSection; both fall back to FormatGeneral for what they cannot show.
 * TNumberLocale supplies the decimal, group and date separators and the locale for month and day
 * names. SerialToDateTime and DateTimeToSerial convert between day serials and dates, and
 * BuiltinFormatCode gives the code for a numbered built-in format.
 */
#include "numformat.h"

#include <QLocale>
#include <QVector>
#include <cmath>

namespace {

// Every kind from Year on is a date or time part, which IsDateTok depends on, so number kinds must
// stay before Year.
enum class TTok {
    Literal,
    Zero,
    Hash,
    Question,
    Point,
    Comma,
    Percent,
    Exponent,
    Slash,
    Text,
    General,
    Year,
    Month,
    Day,
    Hour,
    Minute,
    Second,
    SubSecond,
    AmPm,
    ElapsedH,
    ElapsedM,
    ElapsedS,
};

struct TToken {
    TTok Kind;
    QString Text; // literal text; "+"/"-" of an exponent; the AM/PM form
    // For date letters, Count is the run length (yyyy is 4); for elapsed and sub-second parts it
    // is the digit count.
    int Count = 1;
};

bool IsDigitTok(TTok k) {
    return k == TTok::Zero || k == TTok::Hash || k == TTok::Question;
}
bool IsDateTok(TTok k) {
    return k >= TTok::Year;
}

// Splits a code at ';' outside quotes, escapes and brackets.
QStringList SplitSections(const QString& Code) {
    QStringList out;
    QString cur;
    // quote and bracket track whether a ';' is protected. Escaped characters after \, _ or * are
    // copied together with their escape so Tokenize still sees them, so "0\;0;-0" splits into
    // "0\;0" and "-0".
    bool quote = false;
    int bracket = 0;
    for (int i = 0; i < Code.size(); ++i) {
        const QChar c = Code[i];
        if (quote) {
            cur += c;
            if (c == u'"') quote = false;
        } else if (c == u'"') {
            quote = true;
            cur += c;
        } else if ((c == u'\\' || c == u'_' || c == u'*') && i + 1 < Code.size()) {
            cur += c;
            cur += Code[++i];
        } else if (c == u'[') {
            ++bracket;
            cur += c;
        } else if (c == u']') {
            bracket = qMax(0, bracket - 1);
            cur += c;
        } else if (c == u';' && bracket == 0) {
            out << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    // The last piece is appended in every case, so an empty code gives one empty section and a
    // trailing ';' gives an empty last section.
    out << cur;
    return out;
}

// Length of the run starting at i of the given letter in either case: "YYyy" gives 4.
int RunOf(const QString& s, int i, QChar lower) {
    int n = 0;
    while (i + n < s.size() && s[i + n].toLower() == lower)
        ++n;
    return n;
}

// One tokenized section. Date is set by any date or time part, and HasCondition by a [<...],
// [>...] or [=...] tag.
struct TSection {
    QVector<TToken> Tokens;
    bool Date = false;
    bool HasCondition = false;
    QString Names; // the locale of a [$-419] tag
};

// The locales of the language ids a format's tag may name.
QString LocaleOfLcid(const QString& Hex) {
    // A hex id that doesn't parse, or isn't listed, gives an empty locale, so the caller's names
    // are used instead.
    bool ok = false;
    const uint id = Hex.toUInt(&ok, 16) & 0xFFFF;
    if (!ok) return {};
    switch (id) {
    case 0x419:
        return QStringLiteral("ru_RU");
    case 0x422:
        return QStringLiteral("uk_UA");
    case 0x409:
        return QStringLiteral("en_US");
    case 0x809:
        return QStringLiteral("en_GB");
    case 0x407:
        return QStringLiteral("de_DE");
    case 0x40C:
        return QStringLiteral("fr_FR");
    case 0x415:
        return QStringLiteral("pl_PL");
    default:
        return {};
    }
}

// Walks the section once, left to right, and the order of the tests matters: 'e' followed by + or
// - is taken as an exponent before it can be a year, and am/pm and a/p are matched before the
// other date letters.
TSection Tokenize(const QString& s) {
    TSection sec;
    auto& t = sec.Tokens;
    // Consecutive literal pieces join into one token, so the number code treats any run of text
    // between placeholders as one unit.
    auto literal = [&t](const QString& text) {
        if (!t.isEmpty() && t.last().Kind == TTok::Literal)
            t.last().Text += text;
        else
            t.push_back({TTok::Literal, text});
    };
    for (int i = 0; i < s.size();) {
        const QChar c = s[i];
        const QChar lc = c.toLower();
        if (c == u'"') {
            const int end = s.indexOf(u'"', i + 1);
            // An unclosed quote takes the rest of the section as text.
            literal(s.mid(i + 1, end < 0 ? -1 : end - i - 1));
            i = end < 0 ? s.size() : end + 1;
        } else if (c == u'\\' && i + 1 < s.size()) {
            literal(QString(s[i + 1]));
            i += 2;
        } else if (c == u'_' && i + 1 < s.size()) {
            literal(QStringLiteral(" "));
            i += 2;
        } else if (c == u'*' && i + 1 < s.size()) {
            i += 2; // fill: no width to fill here
        } else if (c == u'[') {
            const int end = s.indexOf(u']', i + 1);
            const QString inner = s.mid(i + 1, end < 0 ? -1 : end - i - 1);
            i = end < 0 ? s.size() : end + 1;
            const QString li = inner.toLower();
            // A bracket holding only h, only m or only s is an elapsed count whose width is the
            // letter count, so [hh] pads the total hours to two digits.
            if (!li.isEmpty() && (li.count(u'h') == li.size()))
                t.push_back({TTok::ElapsedH, {}, int(li.size())}), sec.Date = true;
            else if (!li.isEmpty() && (li.count(u'm') == li.size()))
                t.push_back({TTok::ElapsedM, {}, int(li.size())}), sec.Date = true;
            else if (!li.isEmpty() && (li.count(u's') == li.size()))
                t.push_back({TTok::ElapsedS, {}, int(li.size())}), sec.Date = true;
            else if (inner.startsWith(u'$')) {
                // [$€-407]: the currency symbol; [$-419]: only a locale.
                const int dash = inner.indexOf(u'-');
                literal(inner.mid(1, dash < 0 ? -1 : dash - 1));
                if (dash >= 0) sec.Names = LocaleOfLcid(inner.mid(dash + 1));
            } else if (!inner.isEmpty() &&
                       (inner[0] == u'<' || inner[0] == u'>' || inner[0] == u'=')) {
                sec.HasCondition = true;
            }
            // colours and other switches show nothing
        } else if (lc == u'g' &&
                   s.mid(i, 7).compare(QLatin1String("general"), Qt::CaseInsensitive) == 0) {
            t.push_back({TTok::General});
            i += 7;
        } else if (c == u'0') {
            // Each digit placeholder is its own token, so FormatNumberSection can count them.
            t.push_back({TTok::Zero});
            ++i;
        } else if (c == u'#') {
            t.push_back({TTok::Hash});
            ++i;
        } else if (c == u'?') {
            t.push_back({TTok::Question});
            ++i;
        } else if (c == u'.') {
            t.push_back({TTok::Point});
            ++i;
        } else if (c == u',') {
            t.push_back({TTok::Comma});
            ++i;
        } else if (c == u'%') {
            t.push_back({TTok::Percent});
            ++i;
        } else if (c == u'/') {
            t.push_back({TTok::Slash, QStringLiteral("/")});
            ++i;
        } else if (c == u'@') {
            t.push_back({TTok::Text});
            ++i;
        } else if (lc == u'e' && i + 1 < s.size() && (s[i + 1] == u'+' || s[i + 1] == u'-')) {
            t.push_back({TTok::Exponent, QString(s[i + 1])});
            i += 2;
        } else if (lc == u'a' &&
                   s.mid(i, 5).compare(QLatin1String("am/pm"), Qt::CaseInsensitive) == 0) {
            t.push_back({TTok::AmPm, s.mid(i, 5)});
            sec.Date = true;
            i += 5;
        } else if (lc == u'a' &&
                   s.mid(i, 3).compare(QLatin1String("a/p"), Qt::CaseInsensitive) == 0) {
            t.push_back({TTok::AmPm, s.mid(i, 3)});
            sec.Date = true;
            i += 3;
        } else if (lc == u'y' || lc == u'e') {
            const int n = RunOf(s, i, lc);
            t.push_back({TTok::Year, {}, lc == u'e' ? 4 : n});
            sec.Date = true;
            i += n;
        } else if (lc == u'm' || lc == u'd' || lc == u'h' || lc == u's') {
            const int n = RunOf(s, i, lc);
            const TTok k = lc == u'm'   ? TTok::Month
                           : lc == u'd' ? TTok::Day
                           : lc == u'h' ? TTok::Hour
                                        : TTok::Second;
            t.push_back({k, {}, n});
            sec.Date = true;
            i += n;
        } else {
            literal(QString(c));
            ++i;
        }
    }
    if (sec.Date) {
        // m/mm next to hours or seconds are minutes; '.0' after seconds are fractions.
        for (int i = 0; i < t.size(); ++i) {
            // Only m and mm can become minutes. The nearest date token on either side decides,
            // skipping literals, so "h:mm" and "mm:ss" give minutes while "dd.mm.yyyy" keeps a
            // month.
            if (t[i].Kind == TTok::Month && t[i].Count <= 2) {
                int p = i - 1;
                while (p >= 0 && !IsDateTok(t[p].Kind))
                    --p;
                int n = i + 1;
                while (n < t.size() && !IsDateTok(t[n].Kind))
                    ++n;
                if ((p >= 0 && (t[p].Kind == TTok::Hour || t[p].Kind == TTok::ElapsedH)) ||
                    (n < t.size() && (t[n].Kind == TTok::Second || t[n].Kind == TTok::ElapsedS)))
                    t[i].Kind = TTok::Minute;
            }
            // Up to three zeros after the point that follows seconds become one SubSecond token,
            // and the zero tokens are removed: "ss.00" gives Second, then SubSecond with a count
            // of 2.
            if (t[i].Kind == TTok::Point && i > 0 &&
                (t[i - 1].Kind == TTok::Second || t[i - 1].Kind == TTok::ElapsedS)) {
                int n = 0;
                while (i + 1 + n < t.size() && t[i + 1 + n].Kind == TTok::Zero)
                    ++n;
                if (n > 0) {
                    t[i] = {TTok::SubSecond, {}, qMin(n, 3)};
                    t.remove(i + 1, n);
                }
            }
        }
    }
    return sec;
}

// Zero-pads to at least width digits and never cuts: Pad(5, 2) is "05" and Pad(2024, 2) is "2024".
QString Pad(qint64 v, int width) {
    return QString::number(v).rightJustified(width, u'0');
}

QString FormatDate(double Value, const TSection& sec, bool Date1904, const TNumberLocale& Locale) {
    // Beyond 9999-12-31 there is no date to show (and the seconds below would overflow).
    if (!(Value >= 0 && Value < 2958466.0)) return FormatGeneral(Value, Locale);
    // sub is the number of fraction digits of the seconds, and ampm switches hours to the 12-hour
    // form; both apply to the whole section.
    int sub = 0;
    bool ampm = false;
    for (const TToken& t : sec.Tokens) {
        if (t.Kind == TTok::SubSecond) sub = t.Count;
        if (t.Kind == TTok::AmPm) ampm = true;
    }
    // Rounding happens once, at the shown precision, so carries reach minutes, hours and the day.
    // With "mm:ss.0", 1.26 seconds gives 13 tenths, so totalSec is 1 and frac is 3, shown as
    // "00:01", the decimal separator and "3".
    const double scale = std::pow(10.0, sub);
    const double ticks = std::round(Value * 86400.0 * scale); // in 10^-sub seconds
    const double totalSec = std::floor(ticks / scale);
    const int frac = int(ticks - totalSec * scale);
    const double days = std::floor(totalSec / 86400.0);
    QDateTime dt;
    // Only whole days go to SerialToDateTime; the time of day comes from secOfDay, so 0.75 gives
    // hour 18.
    if (!SerialToDateTime(days, Date1904, dt)) return FormatGeneral(Value, Locale);
    const int secOfDay = int(totalSec - days * 86400.0);
    const int hour = secOfDay / 3600, minute = (secOfDay / 60) % 60, second = secOfDay % 60;
    const QDate d = dt.date();
    // A locale tag in the section wins over the caller's locale. When neither gives one, the C
    // locale's names are used.
    const QString names = !sec.Names.isEmpty() ? sec.Names : Locale.Names;
    const QLocale c = names.isEmpty() ? QLocale::c() : QLocale(names);
    // Month names next to a day take the form they have in a date ("15 березня").
    bool withDay = false;
    for (const TToken& t : sec.Tokens)
        if (t.Kind == TTok::Day && t.Count <= 2) withDay = true;
    auto monthName = [&](QLocale::FormatType Type) {
        return withDay ? c.monthName(d.month(), Type) : c.standaloneMonthName(d.month(), Type);
    };
    QString out;
    for (const TToken& t : sec.Tokens) {
        switch (t.Kind) {
        case TTok::Year:
            // yy keeps the last two digits, so 2024 gives "24"; three or more y give four digits.
            out += t.Count <= 2 ? Pad(d.year() % 100, 2) : Pad(d.year(), 4);
            break;
        case TTok::Month:
            // m and mm give numbers, mmm the short name, mmmm the long name, and five or more m
            // the first letter of the long name.
            if (t.Count == 1)
                out += QString::number(d.month());
            else if (t.Count == 2)
                out += Pad(d.month(), 2);
            else if (t.Count == 3)
                out += monthName(QLocale::ShortFormat);
            else if (t.Count == 4)
                out += monthName(QLocale::LongFormat);
            else
                out += monthName(QLocale::LongFormat).left(1);
            break;
        case TTok::Day:
            // ddd and dddd give weekday names from the chosen locale.
            if (t.Count == 1)
                out += QString::number(d.day());
            else if (t.Count == 2)
                out += Pad(d.day(), 2);
            else if (t.Count == 3)
                out += c.dayName(d.dayOfWeek(), QLocale::ShortFormat);
            else
                out += c.dayName(d.dayOfWeek(), QLocale::LongFormat);
            break;
        case TTok::Hour: {
            int h = hour;
            // When the section has AM/PM, hours 0 and 12 show as 12, and 13 shows as 1.
            if (ampm) h = h % 12 == 0 ? 12 : h % 12;
            out += t.Count >= 2 ? Pad(h, 2) : QString::number(h);
            break;
        }
        case TTok::Minute:
            out += t.Count >= 2 ? Pad(minute, 2) : QString::number(minute);
            break;
        case TTok::Second:
            out += t.Count >= 2 ? Pad(second, 2) : QString::number(second);
            break;
        case TTok::SubSecond:
            // The fraction digits follow the locale's decimal separator and are padded to the
            // sub-second width, so 5 hundredths under ".00" shows "05".
            out += Locale.Decimal + Pad(frac, sub);
            break;
        // Elapsed parts count from the start of the serial across days: 1.5 days under [h] gives
        // 36.
        case TTok::ElapsedH:
            out += Pad(qint64(totalSec / 3600), t.Count);
            break;
        case TTok::ElapsedM:
            out += Pad(qint64(totalSec / 60), t.Count);
            break;
        case TTok::ElapsedS:
            out += Pad(qint64(totalSec), t.Count);
            break;
        case TTok::AmPm: {
            // The AM/PM text keeps the code's own case: "am/pm" after noon gives "pm", and "A/P"
            // gives "P".
            const bool pm = hour >= 12;
            if (t.Text.size() == 3) // A/P
                out += pm ? t.Text[2] : t.Text[0];
            else
                out += pm ? t.Text.mid(3, 2) : t.Text.left(2);
            break;
        }
        case TTok::Literal:
            out += t.Text;
            break;
        // "/" of a date code is the user's date separator ("\/" stays a slash).
        case TTok::Slash:
            out += Locale.DateSeparator;
            break;
        case TTok::Point:
            out += u'.';
            break;
        case TTok::Comma:
            out += u',';
            break;
        case TTok::Zero:
            out += u'0';
            break;
        default:
            break;
        }
    }
    return out;
}

// Inserts sep before every third digit, counting from the right: "1234567" becomes "1 234 567"
// when sep is a space. Other characters, such as spaces from '?', pass through and are not
// counted.
QString Group(const QString& digits, QChar sep) {
    QString out;
    int n = 0;
    for (int i = digits.size() - 1; i >= 0; --i) {
        if (digits[i].isDigit()) {
            if (n > 0 && n % 3 == 0) out.prepend(sep);
            ++n;
        }
        out.prepend(digits[i]);
    }
    return out;
}

// Renders a non-date section in passes. It finds the placeholders, point, exponent, percent signs
// and fraction slash, and scales the absolute value. It then prints the value with as many
// decimals as there are fraction placeholders, spreading the integer digits right to left and the
// decimals left to right. negativeSign puts a minus sign in front.
QString FormatNumberSection(double Value, const TSection& sec, bool negativeSign,
                            const TNumberLocale& Locale) {
    const auto& t = sec.Tokens;
    int firstPh = -1, lastPh = -1, point = -1, exponent = -1, percent = 0;
    bool slash = false;
    for (int i = 0; i < t.size(); ++i) {
        const TTok k = t[i].Kind;
        if (IsDigitTok(k)) {
            if (firstPh < 0) firstPh = i;
            lastPh = i;
        } else if (k == TTok::Point && point < 0 && exponent < 0) {
            point = i;
        } else if (k == TTok::Exponent && exponent < 0) {
            exponent = i;
        } else if (k == TTok::Percent) {
            ++percent;
        } else if (k == TTok::Slash && firstPh >= 0) {
            slash = true;
        }
    }
    double v = std::fabs(Value);
    // Each % multiplies by 100, so "0%" with 0.256 shows "26%".
    for (int i = 0; i < percent; ++i)
        v *= 100.0;
    const QString sign = negativeSign ? QStringLiteral("-") : QString();
    if (slash) return sign + FormatGeneral(v, Locale); // fractions: shown as decimals
    // With no digit placeholder, only literals, points, percent signs, General and @ are shown;
    // General and @ print the general form of the value.
    if (firstPh < 0) {
        QString out = sign;
        for (const TToken& k : t) {
            if (k.Kind == TTok::General || k.Kind == TTok::Text)
                out += FormatGeneral(v, Locale);
            else if (k.Kind == TTok::Literal || k.Kind == TTok::Slash)
                out += k.Text;
            else if (k.Kind == TTok::Percent)
                out += u'%';
            else if (k.Kind == TTok::Point)
                out += Locale.Decimal;
        }
        return out;
    }
    // A point before the first placeholder is not the split between integer and decimals; it is
    // printed as the decimal separator among the leading literals.
    if (point >= 0 && point < firstPh) point = -1;
    // The integer part ends at the point, or else at the exponent, or else after the last
    // placeholder.
    const int intEnd = point >= 0 ? point : exponent >= 0 ? exponent : lastPh + 1;
    // Integer placeholders, grouping and thousands scaling.
    int intCount = 0, lastIntPh = -1;
    bool grouping = false, innerLiteral = false;
    for (int i = firstPh; i < intEnd; ++i) {
        if (IsDigitTok(t[i].Kind)) {
            ++intCount;
            lastIntPh = i;
        }
    }
    // With no integer placeholder, lastIntPh sits just before firstPh, so the integer loops below
    // run zero times.
    if (lastIntPh < 0) lastIntPh = firstPh - 1;
    // Grouping comes only from a comma between integer placeholders. Any other token there, such
    // as a literal dash, turns grouping off for the section.
    for (int i = firstPh; i < lastIntPh; ++i) {
        if (t[i].Kind == TTok::Comma)
            grouping = true;
        else if (!IsDigitTok(t[i].Kind))
            innerLiteral = true;
    }
    // Commas right after the last digit, of the integer or of the decimals, scale by thousands.
    int lastNumPh = lastPh;
    // With an exponent, the scaling commas are looked for after the mantissa's last digit, not
    // after the exponent digits.
    if (exponent >= 0) {
        lastNumPh = lastIntPh;
        for (int i = firstPh; i < exponent; ++i)
            if (IsDigitTok(t[i].Kind)) lastNumPh = i;
    }
    // Each comma right after the last number placeholder divides by 1000, so "#,##0," with 1234567
    // shows 1235, grouped as "1 235" with a space separator.
    for (int i = lastNumPh + 1; i < t.size() && t[i].Kind == TTok::Comma; ++i)
        v /= 1000.0;
    const int fracStart = point >= 0 ? point + 1 : intEnd;
    const int fracEnd = exponent >= 0 ? exponent : lastPh + 1;
    int fracCount = 0;
    for (int i = fracStart; i < fracEnd; ++i)
        if (IsDigitTok(t[i].Kind)) ++fracCount;
    int exp = 0;
    int expDigits = 0;
    // exp is the power of ten rounded down to a multiple of the integer placeholder count.
    // "##0.0E+0" with 12345 gives exp 3 and mantissa 12.345, shown as "12", the decimal separator,
    // "3" and "E+3". If the rounded mantissa reaches 10^step, the exponent moves up one step.
    if (exponent >= 0) {
        for (int i = exponent + 1; i <= lastPh; ++i)
            if (IsDigitTok(t[i].Kind)) ++expDigits;
        if (v != 0.0) {
            exp = int(std::floor(std::log10(v)));
            const int step = qMax(1, intCount);
            if (step > 1) exp = int(std::floor(double(exp) / step)) * step;
            double m = v / std::pow(10.0, exp);
            const double rounded =
                std::round(m * std::pow(10.0, fracCount)) / std::pow(10.0, fracCount);
            if (rounded >= std::pow(10.0, step)) {
                exp += step;
                m = v / std::pow(10.0, exp);
            }
            v = m;
        }
    }
    // QString::number with 'f' rounds to fracCount decimals, at most 15, and always uses '.'. That
    // point is split off here, and Locale.Decimal is put in its place on output.
    QString fixed = QString::number(v, 'f', qMin(fracCount, 15));
    const int dot = fixed.indexOf(u'.');
    QString intDigits = dot < 0 ? fixed : fixed.left(dot);
    const QString fracDigits = dot < 0 ? QString() : fixed.mid(dot + 1);
    // An integer part of exactly "0" is dropped so that '#' shows nothing for it: "#.00" with 0.5
    // gives the decimal separator and "50", while "0.00" puts "0" in front.
    if (intDigits == QLatin1String("0")) intDigits.clear();
    // Integer part, right to left; the first placeholder takes what is left over.
    QString intText;
    {
        int di = intDigits.size() - 1;
        bool seenFirst = false;
        for (int i = lastIntPh; i >= firstPh; --i) {
            const TToken& k = t[i];
            if (IsDigitTok(k.Kind)) {
                // The leftmost placeholder takes all remaining digits, so "0" with 12345 still
                // shows all five. Placeholders beyond the digits show '0' for 0, a space for ?,
                // and nothing for #.
                seenFirst = (i == firstPh);
                if (di >= 0) {
                    if (seenFirst) {
                        intText.prepend(intDigits.left(di + 1));
                        di = -1;
                    } else {
                        intText.prepend(intDigits[di--]);
                    }
                } else if (k.Kind == TTok::Zero) {
                    intText.prepend(u'0');
                } else if (k.Kind == TTok::Question) {
                    intText.prepend(u' ');
                }
            } else if (k.Kind == TTok::Literal || k.Kind == TTok::Slash) {
                intText.prepend(k.Text);
            }
        }
        // Grouping runs on the finished integer text, and only when no literal sits between the
        // integer placeholders.
        if (grouping && !innerLiteral) intText = Group(intText, Locale.Group);
    }
    // Fraction part, left to right; '#' and '?' drop trailing zeros.
    QString fracText;
    {
        // Trailing zeros of the rounded decimals are dropped under # and ?: "0.0#" with 1.5 gives
        // "1", the decimal separator and "5". A ? puts a space in their place instead.
        int lastNonZero = -1;
        for (int k = 0; k < fracDigits.size(); ++k)
            if (fracDigits[k] != u'0') lastNonZero = k;
        int fi = 0;
        for (int i = fracStart; i < fracEnd; ++i) {
            const TToken& k = t[i];
            if (IsDigitTok(k.Kind)) {
                const QChar d = fi < fracDigits.size() ? fracDigits[fi] : QChar(u'0');
                if (k.Kind == TTok::Zero || fi <= lastNonZero)
                    fracText += d;
                else if (k.Kind == TTok::Question)
                    fracText += u' ';
                ++fi;
            } else if (k.Kind == TTok::Literal) {
                fracText += k.Text;
            }
        }
    }
    // Order of output: leading literals, the integer part, literals between the integer part and
    // the point (commas left out), the decimal separator, the decimals, the exponent, then
    // trailing literals.
    QString out = sign;
    auto emitLiteral = [&out, &Locale](const TToken& k) {
        if (k.Kind == TTok::Literal || k.Kind == TTok::Slash)
            out += k.Text;
        else if (k.Kind == TTok::Percent)
            out += u'%';
        else if (k.Kind == TTok::General)
            out += QString();
        else if (k.Kind == TTok::Point)
            out += Locale.Decimal;
    };
    for (int i = 0; i < firstPh; ++i)
        emitLiteral(t[i]);
    out += intText;
    for (int i = lastIntPh + 1; i < intEnd; ++i)
        if (t[i].Kind != TTok::Comma) emitLiteral(t[i]);
    if (point >= 0) out += Locale.Decimal;
    out += fracText;
    int tail = fracEnd;
    if (exponent >= 0) {
        // The exponent shows '-' for negative powers and '+' only when the code has E+. Its digits
        // are padded to the number of placeholders after E, and to at least one.
        out += u'E';
        if (exp < 0)
            out += u'-';
        else if (t[exponent].Text == QLatin1String("+"))
            out += u'+';
        out += Pad(std::abs(exp), qMax(1, expDigits));
        tail = lastPh + 1;
    }
    for (int i = tail; i < t.size(); ++i)
        if (t[i].Kind != TTok::Comma) emitLiteral(t[i]);
    return out;
}

} // namespace

// Names stays empty for the C locale, so names come out in the C locale's forms. The date
// separator is the first non-letter of the short date format. A decimal or group separator longer
// than one character leaves the starting value in place.
TNumberLocale TNumberLocale::FromLocale(const QLocale& Locale) {
    TNumberLocale l;
    if (Locale.language() != QLocale::C) {
        l.Names = Locale.name();
        // The separator of the short date form ("dd.MM.yy" gives ".").
        for (const QChar c : Locale.dateFormat(QLocale::ShortFormat))
            if (!c.isLetter()) {
                l.DateSeparator = c;
                break;
            }
    }
    const QString d = Locale.decimalPoint();
    const QString g = Locale.groupSeparator();
    if (d.size() == 1) l.Decimal = d[0];
    if (g.size() == 1) l.Group = g[0];
    return l;
}

// Ids 5 to 8 share their codes with 37 to 40. Ids without a code here, apart from the far-eastern
// ranges below, give "General".
QString BuiltinFormatCode(int Id) {
    switch (Id) {
    case 1:
        return QStringLiteral("0");
    case 2:
        return QStringLiteral("0.00");
    case 3:
        return QStringLiteral("#,##0");
    case 4:
        return QStringLiteral("#,##0.00");
    case 5:
    case 37:
        return QStringLiteral("#,##0 ;(#,##0)");
    case 6:
    case 38:
        return QStringLiteral("#,##0 ;[Red](#,##0)");
    case 7:
    case 39:
        return QStringLiteral("#,##0.00;(#,##0.00)");
    case 8:
    case 40:
        return QStringLiteral("#,##0.00;[Red](#,##0.00)");
    case 9:
        return QStringLiteral("0%");
    case 10:
        return QStringLiteral("0.00%");
    case 11:
        return QStringLiteral("0.00E+00");
    case 12:
        return QStringLiteral("# ?/?");
    case 13:
        return QStringLiteral("# ?\?/?\?");
    case 14:
        return QStringLiteral("dd.mm.yyyy");
    case 15:
        return QStringLiteral("d-mmm-yy");
    case 16:
        return QStringLiteral("d-mmm");
    case 17:
        return QStringLiteral("mmm-yy");
    case 18:
        return QStringLiteral("h:mm AM/PM");
    case 19:
        return QStringLiteral("h:mm:ss AM/PM");
    case 20:
        return QStringLiteral("h:mm");
    case 21:
        return QStringLiteral("h:mm:ss");
    case 22:
        return QStringLiteral("dd.mm.yyyy h:mm");
    case 41:
        return QStringLiteral("_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)");
    case 42:
        return QStringLiteral("_(\"$\"* #,##0_);_(\"$\"* (#,##0);_(\"$\"* \"-\"_);_(@_)");
    case 43:
        return QStringLiteral("_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"??_);_(@_)");
    case 44:
        return QStringLiteral("_(\"$\"* #,##0.00_);_(\"$\"* (#,##0.00);_(\"$\"* \"-\"??_);_(@_)");
    case 45:
        return QStringLiteral("mm:ss");
    case 46:
        return QStringLiteral("[h]:mm:ss");
    case 47:
        return QStringLiteral("mm:ss.0");
    case 48:
        return QStringLiteral("##0.0E+0");
    case 49:
        return QStringLiteral("@");
    default:
        break;
    }
    // Far-eastern date forms: shown as dates.
    if ((Id >= 27 && Id <= 36) || (Id >= 50 && Id <= 58)) return QStringLiteral("dd.mm.yyyy");
    return QStringLiteral("General");
}

// Only the first section decides, so a code counts as a date code when its positive section has a
// date part.
bool IsDateFormatCode(const QString& Code) {
    const QStringList sections = SplitSections(Code);
    return !sections.isEmpty() && Tokenize(sections.first()).Date;
}

// Shows up to fifteen significant digits. Values of 1e15 and above, and below 1e-9, use a mantissa
// and an exponent of at least two digits: 123456789012345678 gives "1.23456789012346E+17".
QString FormatGeneral(double Value, const TNumberLocale& Locale) {
    if (std::isnan(Value) || std::isinf(Value)) return QStringLiteral("#NUM!");
    if (Value == 0.0) return QStringLiteral("0");
    const double a = std::fabs(Value);
    QString out;
    if (a >= 1e15 || a < 1e-9) {
        int exp = int(std::floor(std::log10(a)));
        double m = a / std::pow(10.0, exp);
        // When the mantissa would round to 10 at 14 decimals, the exponent moves up first, so the
        // output never reads "10E+...".
        if (std::round(m * 1e14) >= 1e15) {
            ++exp;
            m = a / std::pow(10.0, exp);
        }
        QString ms = QString::number(m, 'f', 14);
        while (ms.endsWith(u'0'))
            ms.chop(1);
        if (ms.endsWith(u'.')) ms.chop(1);
        out = ms + (exp < 0 ? QStringLiteral("E-") : QStringLiteral("E+")) + Pad(std::abs(exp), 2);
    } else {
        // Fifteen significant digits, as many as a double holds.
        const int intDigits = int(std::floor(std::log10(a))) + 1;
        // 2/3 has no integer digits and gets 15 decimals, "0.666666666666667". 1234.5 gets 11
        // decimals, and the trailing zeros are then cut, giving "1234.5".
        out = QString::number(a, 'f', qMax(0, 15 - intDigits));
        if (out.contains(u'.')) {
            while (out.endsWith(u'0'))
                out.chop(1);
            if (out.endsWith(u'.')) out.chop(1);
        }
    }
    out.replace(u'.', Locale.Decimal);
    return Value < 0 ? u'-' + out : out;
}

QString FormatNumber(double Value, const QString& Code, bool Date1904,
                     const TNumberLocale& Locale) {
    // A negative value with two or more sections uses the second section without a minus sign of
    // its own, and zero with three or more uses the third. Every other value uses the first
    // section, with a minus sign added for negatives. So "0;(0)" with -5 gives "(5)".
    if (std::isnan(Value) || std::isinf(Value)) return QStringLiteral("#NUM!");
    const QStringList sections = SplitSections(Code);
    int index = 0;
    bool ownSign = false; // the chosen section shows the sign itself
    const int n = int(sections.size());
    if (Value < 0 && n >= 2) {
        index = 1;
        ownSign = true;
    } else if (Value == 0 && n >= 3) {
        index = 2;
    }
    const QString& code = sections[index];
    // An empty chosen section hides the value when the code has several sections, so "0;-0;;@"
    // shows nothing for 0. A code that is wholly empty shows the general form.
    if (code.isEmpty()) return n > 1 ? QString() : FormatGeneral(Value, Locale);
    const TSection sec = Tokenize(code);
    // Negative values are not shown as dates; they get the general form.
    if (sec.Date) {
        if (Value < 0) return FormatGeneral(Value, Locale);
        return FormatDate(Value, sec, Date1904, Locale);
    }
    bool onlyGeneral = true;
    for (const TToken& t : sec.Tokens)
        if (t.Kind != TTok::General) onlyGeneral = false;
    // A section made only of General prints the general form. When the negative section was
    // chosen, the value's minus sign is dropped, because that section supplies any sign text.
    if (onlyGeneral && !sec.Tokens.isEmpty())
        return ownSign ? FormatGeneral(std::fabs(Value), Locale) : FormatGeneral(Value, Locale);
    return FormatNumberSection(Value, sec, Value < 0 && !ownSign, Locale);
}

// Whole days become the date, and the fraction becomes rounded milliseconds; a fraction that
// rounds to a full day carries into the next date. In the 1900 system, serial 1 is 1900-01-01 and
// 59 is 1900-02-28. Serial 60 gives that same day again, and from 61 the count runs from
// 1899-12-30, so 61 is 1900-03-01.
bool SerialToDateTime(double Serial, bool Date1904, QDateTime& Result) {
    if (std::isnan(Serial) || Serial < 0 || Serial > 2958466.0) return false;
    double days = std::floor(Serial);
    qint64 ms = qint64(std::llround((Serial - days) * 86400000.0));
    if (ms >= 86400000) {
        days += 1;
        ms -= 86400000;
    }
    QDate d;
    if (Date1904)
        d = QDate(1904, 1, 1).addDays(qint64(days));
    else if (days >= 61)
        d = QDate(1899, 12, 30).addDays(qint64(days));
    else if (days == 60)
        d = QDate(1900, 2, 28); // the leap day that never was
    else
        d = QDate(1899, 12, 31).addDays(qint64(days));
    // Dates past the year 9999 are refused.
    if (!d.isValid() || d.year() > 9999) return false;
    Result = QDateTime(d, QTime(0, 0).addMSecs(int(ms)));
    return true;
}

// The inverse of SerialToDateTime. Dates from 1900-03-01 on count from 1899-12-30 (1900-03-01 is
// 61), and earlier ones from 1899-12-31 (1900-02-28 is 59), so serial 60 is never produced.
double DateTimeToSerial(const QDateTime& Value, bool Date1904) {
    const QDate d = Value.date();
    double days;
    if (Date1904)
        days = double(QDate(1904, 1, 1).daysTo(d));
    else if (d >= QDate(1900, 3, 1))
        days = double(QDate(1899, 12, 30).daysTo(d));
    else
        days = double(QDate(1899, 12, 31).daysTo(d));
    return days + Value.time().msecsSinceStartOfDay() / 86400000.0;
}
