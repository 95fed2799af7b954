/*
 * Helpers shared by the file-service implementations: checking a client's path, packing times into
 * the DOS form, matching name patterns and turning result codes into user text. None of them keeps
 * state.
 */
#include "rfscommon.h"

#include "langtext.h"
#include "rfsstream.h"

#include <QDateTime>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>

bool SplitServerPath(const QString& Name, QStringList& Segments) {
    Segments.clear();
    QString s = Name;
    s.replace(u'\\', u'/');
    // After backslashes become slashes, a name that is empty or starts with a slash is refused. A
    // ".." anywhere refuses the whole name instead of being resolved. For example "a\.\b//c.txt"
    // gives a, b, c.txt, while "./" leaves no segment and fails.
    if (s.isEmpty() || s.startsWith(u'/')) return false;
    // "C:..." names a drive of another system: never a name below the folder.
    if (s.size() >= 2 && s.at(1) == u':' && s.at(0).isLetter()) return false;
    for (QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
    for (const QString& part : s.split(u'/')) {
        if (part.isEmpty() || part == QLatin1String(".")) continue;
        if (part == QLatin1String("..")) return false;
        Segments << part;
    }
    return !Segments.isEmpty();
}

quint32 ToDosDateTime(qint64 SecsSinceEpoch) {
    const QDateTime t = QDateTime::fromSecsSinceEpoch(SecsSinceEpoch).toLocalTime();
    const QDate d = t.date();
    const QTime tm = t.time();
    // From the top, the bits hold years since 1980 (7 bits), month, day, hour, minute and seconds
    // halved, so odd seconds round down; 14:30:47 packs hour 14, minute 30 and second field 23.
    if (d.year() < 1980)
        return (1u << 21) | (1u << 16); // 1980-01-01, the first day the form can hold
    return (quint32(d.year() - 1980) << 25) | (quint32(d.month()) << 21) |
           (quint32(d.day()) << 16) | (quint32(tm.hour()) << 11) | (quint32(tm.minute()) << 5) |
           quint32(tm.second() / 2);
}

qint64 FromDosDateTime(quint32 DosTime) {
    const QDate d(int(DosTime >> 25) + 1980, int((DosTime >> 21) & 0x0F),
                  int((DosTime >> 16) & 0x1F));
    const QTime t(int((DosTime >> 11) & 0x1F), int((DosTime >> 5) & 0x3F), int(DosTime & 0x1F) * 2);
    // A zero month or day, or a second field of 30 (which means 60 seconds), makes the value
    // invalid and gives -1.
    if (!d.isValid() || !t.isValid()) return -1;
    return QDateTime(d, t).toSecsSinceEpoch();
}

bool MatchesPattern(const QString& Pattern, const QString& Name) {
    // The wildcard form covers the whole name, so "*.tsv" matches "A.TSV" but not "a.tsv.bak".
    const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(Pattern),
                                QRegularExpression::CaseInsensitiveOption);
    return re.match(Name).hasMatch();
}

QString RFSErrorText(int Code, const QString& FileName) {
    // Each text carries both interface languages separated by '|'. Codes not listed here fall back
    // to the system's own description of the errno value.
    switch (Code) {
    case kRFSSuccess:
        return {};
    case EBUSY:
        return LangFormat("Файл %s открыт для записи другим пользователем|Файл %s відкрито для "
                          "запису іншим користувачем",
                          {FileName});
    case ENOENT:
        return LangFormat("Файл %s не найден|Файл %s не знайдено", {FileName});
    case EACCES:
        return LangFormat(
            "Доступ к файлу %s запрещён (имя вне папки базы данных или ссылка)|"
            "Доступ до файлу %s заборонено (ім'я поза текою бази даних або посилання)",
            {FileName});
    case kRFSInvalidHandle:
        return LangFormat("Файл %s: %s|Файл %s: %s", {FileName, kInvalidStreamHandleText});
    default:
        return LangFormat("Файл %s: %s|Файл %s: %s",
                          {FileName, QString::fromLocal8Bit(std::strerror(Code))});
    }
}
