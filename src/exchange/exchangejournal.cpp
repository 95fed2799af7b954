/*
 * Stores and reads the journal of exchanged packages in the mail_files table, and turns one entry
 * into the pipe-separated journal text and back. A row is identified by direction and time.
 * WriteExchangeJournal moves a new row's time forward in 2-second steps until that pair is free,
 * and returns the time it used so that ReadExchangeJournal can later find the row by the same
 * pair.
 */
#include "exchangejournal.h"

#include "catalog.h"
#include "rfscommon.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

QString ExchangeLogText(const TExchangeLogEntry& E) {
    // An invalid time is written as 0, and the parser turns 0 back into an invalid time.
    const quint32 dos = E.Time.isValid() ? ToDosDateTime(E.Time.toSecsSinceEpoch()) : 0;
    QString text = QStringLiteral("%1|%2|%3|%4|%5|")
                       .arg(E.Dir)
                       .arg(E.CorId)
                       .arg(E.FileName, E.Description)
                       .arg(dos);
    // Received files keep SentBy 0, so their text ends after the time field.
    if (E.SentBy > 0) text += QString::number(E.SentBy) + u'|';
    return text;
}

bool ParseExchangeLogText(const QString& Text, TExchangeLogEntry& E) {
    const QStringList f = Text.split(u'|');
    // A missing field or one that is not a number gives 0, so an entry without a channel reads as
    // SentBy 0.
    auto number = [&](int i) { return i < f.size() ? f[i].trimmed().toLongLong() : 0; };
    E.Dir = int(number(0));
    E.CorId = int(number(1));
    E.FileName = f.value(2);
    E.Description = f.value(3);
    const quint32 dos = quint32(number(4));
    const qint64 secs = dos ? FromDosDateTime(dos) : -1;
    E.Time = secs >= 0 ? QDateTime::fromSecsSinceEpoch(secs) : QDateTime();
    E.SentBy = int(number(5));
    // Only a file name and a description are required. The numbers and the time may be absent.
    return !E.FileName.isEmpty() && !E.Description.isEmpty();
}

bool WriteExchangeJournal(QSqlDatabase Db, const TExchangeLogEntry& E, QString* Error,
                          QDateTime* Stored) {
    auto fail = [&](const QString& Why) {
        if (Error) *Error = Why;
        return false;
    };
    if (!Db.isValid() || !Db.isOpen()) return fail(QStringLiteral("no database"));
    if (E.Bytes.isEmpty() || E.FileName.isEmpty() || E.Description.isEmpty())
        return fail(QStringLiteral("nothing to journal"));
    QDateTime t = E.Time.isValid() ? E.Time : QDateTime::currentDateTime();
    // The 2-second grid of the stored times.
    t = QDateTime(t.date(), QTime(t.time().hour(), t.time().minute(), t.time().second() / 2 * 2));
    QSqlQuery taken(Db);
    taken.prepare(QStringLiteral("SELECT 1 FROM mail_files WHERE dir = ? AND filetime = ?"));
    // The first free even second at or after t is taken: when 04 is used, 06 is tried next. The
    // query is finished and its values are bound again on each round. After more than 100000
    // occupied steps the write gives up.
    for (int guard = 0;; ++guard) {
        taken.addBindValue(E.Dir);
        taken.addBindValue(t);
        if (!taken.exec()) return fail(taken.lastError().text());
        if (!taken.next()) break;
        taken.finish();
        if (guard > 100000) return fail(QStringLiteral("no free time"));
        t = t.addSecs(2);
    }
    taken.finish();
    QSqlQuery q(Db);
    q.prepare(QStringLiteral(
        "INSERT INTO mail_files (dir, filetime, cor_id, filename, description, sentby, attach) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)"));
    q.addBindValue(E.Dir);
    q.addBindValue(t);
    q.addBindValue(E.CorId);
    // File name and description are cut to 255 characters, so longer texts are stored shortened
    // rather than rejected.
    q.addBindValue(E.FileName.left(255));
    q.addBindValue(E.Description.left(255));
    q.addBindValue(E.SentBy);
    q.addBindValue(E.Bytes);
    if (!q.exec()) return fail(q.lastError().text());
    if (Stored) *Stored = t;
    return true;
}

bool ReadExchangeJournal(QSqlDatabase Db, int Dir, const QDateTime& Time, TExchangeLogEntry& Entry,
                         bool& Found, QString* Error) {
    // The outputs are reset first, so a caller never sees values left over from an earlier call,
    // even when the call fails.
    Entry = {};
    Found = false;
    QSqlQuery q(Db);
    q.prepare(QStringLiteral("SELECT cor_id, filename, description, sentby, attach FROM mail_files "
                             "WHERE dir = ? AND filetime = ?"));
    q.addBindValue(Dir);
    // The time must equal the stored one exactly. The time returned through Stored by
    // WriteExchangeJournal is such a value.
    q.addBindValue(Time);
    if (!q.exec()) {
        if (Error) *Error = q.lastError().text();
        return false;
    }
    // No row is not an error: the result is true with Found left false.
    if (!q.next()) return true;
    Found = true;
    Entry.Dir = Dir;
    Entry.Time = Time;
    Entry.CorId = q.value(0).toInt();
    Entry.FileName = q.value(1).toString();
    Entry.Description = q.value(2).toString();
    Entry.SentBy = q.value(3).toInt();
    Entry.Bytes = q.value(4).toByteArray();
    return true;
}
