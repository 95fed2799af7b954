/*
 * Turns dates, times and numbers as users type them into QDate, QTime and double; each parser
 * returns null unless it can read the whole trimmed text. The validators build on these parsers.
 * Each one accepts empty text and anything its parser reads, and calls text Intermediate while it
 * still fits a looser prefix pattern. So the parsers alone decide what counts as a finished value.
 */
#include "typedtext.h"

#include <QRegularExpression>

// The ISO pattern is tried first, then the day-first one. "5/3/24" gives d=5, m=3, y=24+2000, so 5
// March 2024. A valid-looking shape with impossible parts, such as "31.02.2024", fails the QDate
// check below.
std::optional<QDate> ParseUserDate(const QString& Text) {
    const QString t = Text.trimmed();
    static const QRegularExpression dmy(
        QStringLiteral("^(\\d{1,2})[./-](\\d{1,2})[./-](\\d{2}|\\d{4})$"));
    static const QRegularExpression iso(QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})$"));
    int d = 0, m = 0, y = 0;
    if (const auto i = iso.match(t); i.hasMatch()) {
        y = i.captured(1).toInt();
        m = i.captured(2).toInt();
        d = i.captured(3).toInt();
    } else if (const auto x = dmy.match(t); x.hasMatch()) {
        d = x.captured(1).toInt();
        m = x.captured(2).toInt();
        y = x.captured(3).toInt();
        if (x.captured(3).size() == 2) y += 2000;
    } else {
        return std::nullopt;
    }
    const QDate date(y, m, d);
    if (!date.isValid()) return std::nullopt;
    return date;
}

std::optional<QTime> ParseUserTime(const QString& Text) {
    static const QRegularExpression hm(QStringLiteral("^(\\d{1,2})[:.](\\d{2})$"));
    const auto x = hm.match(Text.trimmed());
    if (!x.hasMatch()) return std::nullopt;
    // "9.30" gives 09:30, while "24:00" makes an invalid QTime and so null.
    const QTime t(x.captured(1).toInt(), x.captured(2).toInt());
    if (!t.isValid()) return std::nullopt;
    return t;
}

std::optional<double> ParseUserNumber(const QString& Text, const QLocale& Locale) {
    QString t = Text.trimmed();
    t.remove(u' ').remove(QChar(0xA0)).remove(QChar(0x202F)).remove(u'\'');
    const QString decimal = Locale.decimalPoint();
    if (decimal != QLatin1String(".") && decimal != QLatin1String(","))
        t.replace(decimal, QLatin1String("."));
    // With both signs the last one is the decimal sign; one sign that comes
    // once is the decimal sign, several times the group sign.
    const qsizetype lastPoint = t.lastIndexOf(u'.'), lastComma = t.lastIndexOf(u',');
    QChar dec;
    if (lastPoint >= 0 && lastComma >= 0)
        dec = lastPoint > lastComma ? u'.' : u',';
    else if (lastPoint >= 0 && t.count(u'.') == 1)
        dec = u'.';
    else if (lastComma >= 0 && t.count(u',') == 1)
        dec = u',';
    // "1.234,56" has both signs with the comma last, so dec is ',' and the point is dropped,
    // giving "1234.56". "1.234.567" has no decimal sign, so all points go, giving 1234567. "1.234"
    // has one point and reads as 1.234.
    for (QChar sep : {QChar(u'.'), QChar(u',')})
        if (sep != dec) t.remove(sep);
    if (!dec.isNull()) t.replace(dec, u'.');
    static const QRegularExpression number(QStringLiteral("^[-+]?(\\d+\\.?\\d*|\\.\\d+)$"));
    if (!number.match(t).hasMatch()) return std::nullopt;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok) return std::nullopt;
    return v;
}

QValidator::State TDateValidator::validate(QString& Input, int&) const {
    const QString t = Input.trimmed();
    // Pos is ignored and the whole text is judged, so "12." or "2024-0" stays Intermediate while
    // typing.
    if (t.isEmpty() || ParseUserDate(t)) return Acceptable;
    static const QRegularExpression partial(
        QStringLiteral("^\\d{0,4}([./-]\\d{0,2}([./-]\\d{0,4})?)?$"));
    return partial.match(t).hasMatch() ? Intermediate : Invalid;
}

void TDateValidator::fixup(QString& Input) const {
    // Rewrites a readable date in one form, e.g. "5/3/24" to "05.03.2024"; unreadable text is left
    // as typed.
    if (const auto d = ParseUserDate(Input)) Input = d->toString(QStringLiteral("dd.MM.yyyy"));
}

QValidator::State TTimeValidator::validate(QString& Input, int&) const {
    const QString t = Input.trimmed();
    if (t.isEmpty() || ParseUserTime(t)) return Acceptable;
    static const QRegularExpression partial(QStringLiteral("^\\d{0,2}([:.]\\d{0,2})?$"));
    return partial.match(t).hasMatch() ? Intermediate : Invalid;
}

QValidator::State TNumberValidator::validate(QString& Input, int&) const {
    const QString t = Input.trimmed();
    if (t.isEmpty() || ParseUserNumber(t, locale())) return Acceptable;
    static const QRegularExpression partial(QStringLiteral("^[-+]?[\\d \\x00A0\\x202F.,]*$"));
    return partial.match(t).hasMatch() ? Intermediate : Invalid;
}
