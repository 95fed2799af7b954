/*
 * Keeps the exchange_state table that sits beside the journal of exchanged files. Each function
 * that touches the database first calls EnsureExchangeState, so the table and its indexes exist
 * before any statement runs, then binds values into a prepared statement. Times are stored and
 * read back as second-precision text through timeKey and fromKey. Rows come back through readRow
 * in the column order of kColumns. Lookups return the earliest recorded matching row through
 * selectOne, and JournalSendOutcome folds every try of one sent file into a single outcome.
 */
#include "exchangestate.h"

#include <QCryptographicHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// Journal times are kept to the second, as mail_files holds them.
QString timeKey(const QDateTime& t) {
    // An invalid time is stored as an empty string, which fromKey turns back into an invalid
    // QDateTime. Milliseconds are dropped, so two times within the same second give the same key
    // and match each other in "filetime = ?".
    return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) : QString();
}

QDateTime fromKey(const QString& s) {
    // Text in any other format also comes back invalid.
    return s.isEmpty() ? QDateTime()
                       : QDateTime::fromString(s, QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

// Always returns false, so callers can write "return failed(q, Error)" or "q.exec() || failed(q,
// Error)"; Error may be null.
bool failed(const QSqlQuery& q, QString* Error) {
    if (Error) *Error = q.lastError().text();
    return false;
}

// This order must match readRow's indexes 0 to 12 and the thirteen placeholders in
// RecordExchangeState; change all three together.
const QString kColumns = QStringLiteral(
    "dir, filetime, cor_id, server_id, filename, sender, sha256, verify, signer, reason, "
    "notice_sent, outcome, recorded");

// Verify and Outcome are cast from their stored integers as they are, so the numbers of those
// enums must keep their meaning.
TExchangeState readRow(const QSqlQuery& q) {
    TExchangeState s;
    s.Dir = q.value(0).toInt();
    s.FileTime = fromKey(q.value(1).toString());
    s.CorId = q.value(2).toInt();
    s.ServerId = q.value(3).toString();
    s.FileName = q.value(4).toString();
    s.Sender = q.value(5).toString();
    s.Sha256 = q.value(6).toString();
    s.Verify = static_cast<TVerifyState>(q.value(7).toInt());
    s.Signer = q.value(8).toString();
    s.Reason = q.value(9).toString();
    s.NoticeSent = q.value(10).toInt() != 0;
    s.Outcome = static_cast<TSendState>(q.value(11).toInt());
    s.Recorded = fromKey(q.value(12).toString());
    return s;
}

// Returns true with Found empty when no row matches, and false only when the statement fails. Only
// the first row is read; under "ORDER BY recorded" that is the earliest.
bool selectOne(QSqlQuery& q, std::optional<TExchangeState>& Found, QString* Error) {
    Found.reset();
    if (!q.exec()) return failed(q, Error);
    if (q.next()) Found = readRow(q);
    return true;
}

} // namespace

// Any failure (an invalid time, no table, a failed query) gives None and reports nothing. Rows
// come oldest first, so last ends as the latest try. Example: tries NotSent, Unknown, Refused give
// Unknown; tries NotSent, Refused give Refused; a Delivered anywhere gives Delivered.
TSendState JournalSendOutcome(QSqlDatabase Db, const QDateTime& FileTime) {
    if (!FileTime.isValid() || !EnsureExchangeState(Db)) return TSendState::None;
    QSqlQuery q(Db);
    q.prepare(
        QStringLiteral("SELECT outcome FROM %1 WHERE dir = 0 AND filetime = ? ORDER BY recorded")
            .arg(QLatin1String(kExchangeStateTable)));
    q.addBindValue(timeKey(FileTime));
    if (!q.exec()) return TSendState::None;
    bool delivered = false, unknown = false;
    TSendState last = TSendState::None;
    while (q.next()) {
        last = static_cast<TSendState>(q.value(0).toInt());
        delivered |= last == TSendState::Delivered;
        unknown |= last == TSendState::Unknown;
    }
    return delivered ? TSendState::Delivered : unknown ? TSendState::Unknown : last;
}

QString Sha256Hex(const QByteArray& Bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(Bytes, QCryptographicHash::Sha256).toHex());
}

bool EnsureExchangeState(QSqlDatabase Db, QString* Error) {
    if (!Db.isValid() || !Db.isOpen()) {
        if (Error) *Error = QStringLiteral("no database");
        return false;
    }
    // Statements that change nothing once the table is there (no cache: a
    // database may be replaced under the same connection name).
    QSqlQuery q(Db);
    const QString table = QString::fromLatin1(kExchangeStateTable);
    const bool created = q.exec(
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS %1 (dir INTEGER NOT NULL, filetime VARCHAR(19), "
            "cor_id INTEGER NOT NULL DEFAULT 0, server_id VARCHAR(600), filename VARCHAR(255), "
            "sender VARCHAR(255), sha256 VARCHAR(64), verify INTEGER NOT NULL DEFAULT 0, "
            "signer VARCHAR(1024), reason VARCHAR(1024), notice_sent INTEGER NOT NULL DEFAULT 0, "
            "outcome INTEGER NOT NULL DEFAULT 0, recorded VARCHAR(19))")
            .arg(table));
    // Another workstation may have won the race: fine when the table is there.
    if (!created && !q.exec(QStringLiteral("SELECT 1 FROM %1 WHERE 1 = 0").arg(table)))
        return failed(q, Error);
    // The results of the index statements are not checked, so a missing index does not stop the
    // table from being used.
    for (const char* idx : {"server_id", "sha256", "cor_id", "filetime"})
        q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1_%2 ON %1 (%2)")
                   .arg(table, QLatin1String(idx)));
    return true;
}

bool RecordExchangeState(QSqlDatabase Db, const TExchangeState& R, QString* Error) {
    if (!EnsureExchangeState(Db, Error)) return false;
    QSqlQuery q(Db);
    q.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                  .arg(QLatin1String(kExchangeStateTable), kColumns));
    q.addBindValue(R.Dir);
    q.addBindValue(timeKey(R.FileTime));
    q.addBindValue(R.CorId);
    // Texts are cut to the column widths of the CREATE TABLE (600, 255, 1024), and lookups cut
    // their arguments the same way, so a long value still matches its stored row.
    q.addBindValue(R.ServerId.left(600));
    q.addBindValue(R.FileName.left(255));
    q.addBindValue(R.Sender.left(255));
    q.addBindValue(R.Sha256);
    q.addBindValue(static_cast<int>(R.Verify));
    q.addBindValue(R.Signer.left(1024));
    q.addBindValue(R.Reason.left(1024));
    q.addBindValue(R.NoticeSent ? 1 : 0);
    q.addBindValue(static_cast<int>(R.Outcome));
    // A row written without a time is stamped with the current time, which orders the rows for
    // selectOne and EarlierSends.
    q.addBindValue(timeKey(R.Recorded.isValid() ? R.Recorded : QDateTime::currentDateTime()));
    return q.exec() || failed(q, Error);
}

// The server id wins whenever it is given; the digest and sender are then ignored. Without a
// server id or a digest, it returns true with Found empty and runs no query.
bool FindReceived(QSqlDatabase Db, const QString& ServerId, const QString& Sha256,
                  const QString& Sender, std::optional<TExchangeState>& Found, QString* Error) {
    Found.reset();
    if (!EnsureExchangeState(Db, Error)) return false;
    QSqlQuery q(Db);
    if (!ServerId.isEmpty()) {
        q.prepare(
            QStringLiteral("SELECT %2 FROM %1 WHERE dir = 1 AND server_id = ? ORDER BY recorded")
                .arg(QLatin1String(kExchangeStateTable), kColumns));
        q.addBindValue(ServerId.left(600));
    } else {
        if (Sha256.isEmpty()) return true;
        // The sender is part of the key, so the same bytes from another sender count as a new
        // file.
        q.prepare(QStringLiteral("SELECT %2 FROM %1 WHERE dir = 1 AND sha256 = ? AND sender = ? "
                                 "ORDER BY recorded")
                      .arg(QLatin1String(kExchangeStateTable), kColumns));
        q.addBindValue(Sha256);
        q.addBindValue(Sender.left(255));
    }
    return selectOne(q, Found, Error);
}

bool FindByJournal(QSqlDatabase Db, int Dir, const QDateTime& FileTime,
                   std::optional<TExchangeState>& Found, QString* Error) {
    Found.reset();
    if (!EnsureExchangeState(Db, Error)) return false;
    QSqlQuery q(Db);
    // When several rows share direction and time, the first row the database returns is used.
    q.prepare(QStringLiteral("SELECT %2 FROM %1 WHERE dir = ? AND filetime = ?")
                  .arg(QLatin1String(kExchangeStateTable), kColumns));
    q.addBindValue(Dir);
    q.addBindValue(timeKey(FileTime));
    return selectOne(q, Found, Error);
}

bool MarkNoticeSent(QSqlDatabase Db, const QString& ServerId, QString* Error) {
    // With no server id there is nothing to mark, and the call counts as a success.
    if (ServerId.isEmpty()) return true;
    if (!EnsureExchangeState(Db, Error)) return false;
    QSqlQuery q(Db);
    // Every received row of that message is marked, one per attached file.
    q.prepare(QStringLiteral("UPDATE %1 SET notice_sent = 1 WHERE dir = 1 AND server_id = ?")
                  .arg(QLatin1String(kExchangeStateTable)));
    q.addBindValue(ServerId.left(600));
    return q.exec() || failed(q, Error);
}

bool RecordSendOutcome(QSqlDatabase Db, int CorId, const QString& FileName,
                       const QString& Recipient, TSendState Outcome, const QDateTime& JournalTime,
                       const QString& Sha256, const QString& Detail, QString* Error) {
    // A sent row keeps the recipient in Sender and the failure detail in Reason. Verify stays
    // Unchecked, and Recorded is left invalid so RecordExchangeState stamps it now.
    TExchangeState r;
    r.Dir = 0;
    r.CorId = CorId;
    r.FileName = FileName;
    r.Sender = Recipient;
    r.Outcome = Outcome;
    r.FileTime = JournalTime;
    r.Sha256 = Sha256;
    r.Reason = Detail;
    return RecordExchangeState(Db, r, Error);
}

bool EarlierSends(QSqlDatabase Db, int CorId, QList<TExchangeState>& Sends, QString* Error) {
    // Cleared first, so Sends is empty when the call fails.
    Sends.clear();
    if (!EnsureExchangeState(Db, Error)) return false;
    QSqlQuery q(Db);
    q.prepare(QStringLiteral("SELECT %2 FROM %1 WHERE dir = 0 AND cor_id = ? ORDER BY recorded")
                  .arg(QLatin1String(kExchangeStateTable), kColumns));
    q.addBindValue(CorId);
    if (!q.exec()) return failed(q, Error);
    while (q.next())
        Sends << readRow(q);
    return true;
}
