// The mail operations of the exchange: sending with its report, receipt
// notices, mailbox listings, reading one message, removal and the server test.
// Every operation opens its own connection and closes it before it returns, so
// each thread may run its own. Nothing here shows a window: outcomes come
// back as values with texts in the interface language.
#pragma once

#include "mailaccount.h"
#include "mailmessage.h"
#include "mailprogress.h"
#include "smtpclient.h"

#include <QList>
#include <QString>
#include <QStringList>

// What a window shows for an operation: its caption and text, and whether it
// is a success (information) or a failure (error).
struct TMailReport {
    bool Ok = false;
    QString Caption;
    QString Text;
    QString Error;                             // the bare reason of a failure
    TSmtpFailure Failure = TSmtpFailure::None; // how far a failed sending got
};

// Test mode: subject "тест PELMO" to the sender itself with one text line naming
// the server and port. Normal mode: Files attached to one message for Recipient.
TMailReport SendMailMessage(const TMailAccount& Account, bool Test, const QStringList& Files,
                            const QString& Subject, const QString& Recipient,
                            const QString& SenderAddress);

// A receipt notice; failures are only reported by the result.
bool SendReceiptNotice(const TMailAccount& Account, const QString& SenderAddress,
                       const QString& Body, const QString& Recipient);

// Headers of the configured senders' messages, newest first (POP3: every
// message, by TOP; IMAP: the unseen ones, left unseen, or all of them with
// AllMessages). A message is known by its server id: the POP3 UIDL (a message
// without one, or with one the server repeats, gets no id and is never fetched
// or removed), the IMAP UID. The matches so far are
// returned also after a stop or an error (ErrorText).
QList<TEDSMailMessage> ReadMailHeaders(const TMailAccount& Account, bool UseImap,
                                       const QStringList& Senders, const TMailProgress& Progress,
                                       QString& ErrorText, bool AllMessages = false);

// The text an IMAP listing leaves when the server has no unseen message.
QString NoNewMailText(const QString& Host);

// One message by its MessageID (POP3 UIDL, IMAP UID); its attachments are saved into Folder.
QStringList ReadMailContent(const TMailAccount& Account, bool UseImap, const QString& MessageID,
                            const QString& Folder, QString& Text);

// POP3: marked and removed at a normal quit. IMAP: copied to "PelmoRefuse"
// (created when missing), deleted and expunged. Errors are swallowed; the
// number of messages removed.
int DeleteMailMessages(const TMailAccount& Account, bool UseImap, const QStringList& MessageIDs);

// POP3: log in and out; IMAP: log in and find at least one mailbox.
TMailReport TestIncomingServer(const TMailAccount& Account, bool UseImap);

inline const QString kRefuseMailbox = QStringLiteral("PelmoRefuse");
