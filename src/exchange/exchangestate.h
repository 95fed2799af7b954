// What the journal of exchanged files (mail_files) does not hold, in a table of
// its own (exchange_state) created on first use on either engine; versions that
// do not know it ignore it. One row per file received or sent: the mail server's
// identity of the message, the file's digest, whether its signature held (and
// who signed it), whether the receipt notice went out, and how a send ended.
#pragma once

#include "replyverify.h"

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <optional>

inline constexpr const char* kExchangeStateTable = "exchange_state";

// How a send ended; stored as numbers, keep the values.
enum class TSendState {
    None = 0,      // a received file
    Delivered = 1, // accepted by the mail server or the service
    Sent = Delivered,
    NotSent = 2, // nothing left this computer
    Refused = 3, // the other side said no
    Unknown = 4, // the connection broke after the package went out: customs may hold it
};

struct TExchangeState {
    int Dir = 1;        // 0 sent, 1 received (as in mail_files)
    QDateTime FileTime; // with Dir the key of the mail_files row; invalid: no row
    int CorId = 0;
    QString ServerId; // "pop3://user@host/UIDL", "imap://user@host/UIDVALIDITY/UID", "maildir:NAME"
    QString FileName;
    QString Sender; // a received file's mail sender; a sent file's recipient
    QString Sha256; // lower-case hex of the file's bytes
    TVerifyState Verify = TVerifyState::Unchecked;
    QString Signer; // TSignerInfo::Describe()
    QString Reason; // why the signature did not hold; a send's failure
    bool NoticeSent = false;
    TSendState Outcome = TSendState::None;
    QDateTime Recorded; // when the row was written
};

// Creates the table and its indexes when missing (a second workstation doing
// the same at that moment is harmless).
bool EnsureExchangeState(QSqlDatabase Db, QString* Error = nullptr);

// Adds a row (Recorded set to now when invalid).
bool RecordExchangeState(QSqlDatabase Db, const TExchangeState& Row, QString* Error = nullptr);

// A received file seen before: by the message's server id when there is one,
// else by the same digest from the same sender. Found stays empty when new.
bool FindReceived(QSqlDatabase Db, const QString& ServerId, const QString& Sha256,
                  const QString& Sender, std::optional<TExchangeState>& Found,
                  QString* Error = nullptr);

// The row of a journal entry (direction and stored time), for its stored verdict.
bool FindByJournal(QSqlDatabase Db, int Dir, const QDateTime& FileTime,
                   std::optional<TExchangeState>& Found, QString* Error = nullptr);

// The receipt notice for every file of that message went out.
bool MarkNoticeSent(QSqlDatabase Db, const QString& ServerId, QString* Error = nullptr);

// For the sending: how a send of a certificate's package ended (Unknown when
// the connection broke after the upload), and a certificate's earlier sends,
// oldest first.
bool RecordSendOutcome(QSqlDatabase Db, int CorId, const QString& FileName,
                       const QString& Recipient, TSendState Outcome, const QDateTime& JournalTime,
                       const QString& Sha256, const QString& Detail, QString* Error = nullptr);
bool EarlierSends(QSqlDatabase Db, int CorId, QList<TExchangeState>& Sends,
                  QString* Error = nullptr);
// How the send of a journaled package stands over all its tries: Delivered
// once any was accepted, else Unknown while customs may hold it, else the
// last try's outcome; None without a record.
TSendState JournalSendOutcome(QSqlDatabase Db, const QDateTime& FileTime);

// SHA-256 of bytes as lower-case hex.
QString Sha256Hex(const QByteArray& Bytes);
