/*
 * Converts message dates to DOS date-times and normalises addresses for sender matching. FileTime
 * reads the text date that ParseMailHeaders writes and falls back to the current time.
 */
#include "mailmessage.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

std::uint32_t DosDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second) {
    // The year takes seven bits, so only 1980 to 2107 fit. Seconds are stored halved, so 59
    // becomes 29 and odd seconds round down.
    if (Year < 1980 || Year > 2107 || !QDate::isValid(Year, Month, Day) ||
        !QTime::isValid(Hour, Minute, Second))
        return 0;
    return (static_cast<std::uint32_t>(Year - 1980) << 25) |
           (static_cast<std::uint32_t>(Month) << 21) | (static_cast<std::uint32_t>(Day) << 16) |
           (static_cast<std::uint32_t>(Hour) << 11) | (static_cast<std::uint32_t>(Minute) << 5) |
           static_cast<std::uint32_t>(Second / 2);
}

std::uint32_t TEDSMailMessage::FileTime() const {
    if (DateTimeStr.isEmpty()) return 0;
    const auto now = [] {
        const QDateTime t = QDateTime::currentDateTime();
        return DosDateTime(t.date().year(), t.date().month(), t.date().day(), t.time().hour(),
                           t.time().minute(), t.time().second());
    };
    const QString& s = DateTimeStr;
    qsizetype sep = -1;
    // The first '.', '-' or '/' fixes the layout. At index 2 the day comes first, at index 4 the
    // year comes first, and anywhere else the current time is used.
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == u'.' || s[i] == u'-' || s[i] == u'/') {
            sep = i;
            break;
        }
    }
    const auto num = [&s](int from, int len) {
        bool ok = false;
        // Positions are 1-based, so num(7, 4) reads characters 6 to 9. A non-number gives -1,
        // which DosDateTime rejects.
        const int v = s.mid(from - 1, len).toInt(&ok);
        return ok ? v : -1;
    };
    int y = 0, m = 0, d = 0;
    if (sep == 2) { // dd.mm.yyyy
        d = num(1, 2), m = num(4, 2), y = num(7, 4);
    } else if (sep == 4) { // yyyy.mm.dd
        y = num(1, 4), m = num(6, 2), d = num(9, 2);
    } else {
        return now();
    }
    // Time fields come from fixed positions 12, 15 and 18, and only when the text is long enough;
    // a sixteen-character "yyyy.MM.dd hh:mm" gets seconds 0.
    const int hh = s.size() >= 13 ? num(12, 2) : 0;
    const int nn = s.size() >= 16 ? num(15, 2) : 0;
    const int ss = s.size() >= 19 ? num(18, 2) : 0;
    const std::uint32_t t = DosDateTime(y, m, d, hh, nn, ss);
    return t ? t : now();
}

QString NormalizeMailAddress(const QString& Address) {
    QString s = Address;
    for (const QString& prefix : {QStringLiteral("smtp:"), QStringLiteral("smtp :")}) {
        const qsizetype at = s.indexOf(prefix, 0, Qt::CaseInsensitive);
        // The prefix is removed wherever it first occurs, not only at the start.
        if (at >= 0) s.remove(at, prefix.size());
    }
    while (s.contains(QStringLiteral("  ")))
        s.replace(QStringLiteral("  "), QStringLiteral(" "));
    return s.trimmed();
}

bool SenderMatches(const QString& FromAddr, const QStringList& Senders) {
    const QString from = NormalizeMailAddress(FromAddr);
    if (from.isEmpty()) return false;
    for (const QString& s : Senders) {
        const QString n = NormalizeMailAddress(s);
        // An empty sender entry is skipped, so a blank line in the list never matches.
        if (!n.isEmpty() && from.compare(n, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}
