// Handling the customs replies of a mailbox: fetching a message, turning each
// of its files into a report, journaling what was received, and keeping the
// processed messages for their receipt notice and removal. Used by the import
// manager and by the command line alike; nothing here shows a window.
#pragma once

#include "backmessage.h"
#include "exchangereport.h"
#include "exchangestate.h"
#include "mailmessage.h"
#include "mailparams.h"
#include "mailprogress.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class TConnectionCutter;
class TdmRemote;
class TDataCache;

// The senders whose messages are replies: the given customs addresses and the
// settings' extra sender, each once.
QStringList ReplySenders(const QStringList& CustomsAddresses, const TMailParams& Params);

// The time a message came, for its journal row: its date, else now.
QDateTime MessageFileTime(const TEDSMailMessage& Message);

// Lists the replies: from the server, or from the mail store when replies are
// not read from the server. ErrorText says why nothing could be read.
// Cutter: lets another thread end the server connection at once.
QList<TEDSMailMessage> ReadReplyHeaders(const TMailParams& Params, const QStringList& Senders,
                                        const TMailProgress& Progress, QString& ErrorText,
                                        std::shared_ptr<TConnectionCutter> Cutter = {});

// A file journaled for the first time, for whoever follows replies as they come.
struct TReceivedFile {
    QString FileName;
    QString ServerId;
    int CorId = 0;
    bool HasReply = false; // a customs reply, not a package
    bool Genuine = false;  // a reply whose signature held
    int ActionCode = 0;    // a decision's code; 0 for a receipt
};

class TReplyProcessor {
public:
    // Remote: where received files are journaled (none: the process-wide client).
    TReplyProcessor(const TMailParams& Params, TdmRemote* Remote = nullptr);

    TSignedOpener Opener; // unset: the signing library
    // Writes a received file's journal row; unset: straight into the database.
    std::function<bool(const TExchangeLogEntry& Entry, QString* Error)> Journal;
    TDataCache* Countries = nullptr; // reference names for packages
    // The customs anchors of exchange.xml; empty: no reply is taken as genuine.
    TReplyTrust Trust;
    // Told of each file journaled for the first time.
    std::function<void(const TReceivedFile& File)> Received;
    // Ends a fetch from another thread (unset: a fetch runs to its end).
    std::shared_ptr<TConnectionCutter> Cutter;

    // What became of one file of a message.
    enum class TFileOutcome {
        Failed,    // not shown (missing, unreadable) or the journal refused it
        Shown,     // shown, nothing to journal (no exchange file)
        Processed, // a genuine decision or a package of ours: journaled, owed its notice
        Untrusted, // a reply whose signature did not hold: journaled with that state only
        Known,     // received before: shown, neither journaled nor answered again
    };

    // An exchange file turned into Report; its error text (empty when it could
    // be shown). With a message the sender and time come from it, an error is
    // added to its Stream, and a rendered file is journaled unless NoJournal.
    // Processed: at least one document rendered and its journal row written.
    QString ProcessExchangeFile(const QString& FileName, TEDSMailMessage* Message, bool DeleteAfter,
                                bool NoJournal, THtmlProducer& Report, bool* Processed = nullptr,
                                TFileOutcome* Outcome = nullptr);

    // Fetches a message and processes each of its files. Html is what to show:
    // the report, or the collected error texts when fetching or a file failed.
    // True when the message was processed (entered for its notice and removal):
    // every file of it a genuine decision (or received before). A message with
    // a file that is not genuine stays in the mailbox and is not answered.
    bool OpenMailMessage(TEDSMailMessage& Message, QString& Html);

    // A journal row's bytes reported again (never journaled twice) with the
    // verdict stored at receipt (Dir and Time: the row's key); errors are shown as text.
    QString OpenJournalFile(const QString& FileName, const QByteArray& Bytes, int Dir = 1,
                            const QDateTime& Time = {});

    // The processed messages, for the notices and removal at the end.
    TProcessedMessages& Processed() { return FProcessed; }
    // Notices and removal; the notices that went out are recorded.
    TFinishResult Finish();

    // A file is being processed (open and delete commands wait).
    bool InLoadProgress() const { return FInLoadProgress; }

private:
    QSqlDatabase Db() const;
    TMailParams FParams;
    TdmRemote* FRemote;
    TProcessedMessages FProcessed;
    std::optional<TExchangeState> FStored; // the verdict of a journal row shown again
    QString FLastVerdict; // of the last file: not genuine (why), or received before
    QString FLastOwed; // the last file, received before under this name, is still owed its notice
    bool FInLoadProgress = false;
};
