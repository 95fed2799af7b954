// The mailbox watch: every few minutes the customs replies are read in the
// background, as the import manager reads them, but only the messages whose
// server id is new (a large reply is fetched once). Each reply is journaled
// with its verdict, the receipt notices the settings ask for go out and are
// recorded, and nothing is ever deleted from the mailbox. A round that finds
// the mailbox held by another reader is skipped, never waited for.
#pragma once

#include "mailparams.h"
#include "replyprocessor.h"
#include "replyverify.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

class TdmRemote;
class TWorker;

struct TWatchSettings {
    TMailParams Params;
    QStringList Senders; // whose messages are replies
    TReplyTrust Trust;   // the customs anchors; empty: no reply is genuine
    QString LockFolder;  // where the mailbox lock lies; empty: the data folder
};

struct TWatchRound {
    enum class TEnd { Done, Skipped, Stopped, Failed };
    TEnd End = TEnd::Done;
    QString Error;                 // why it failed
    int Listed = 0;                // replies in the mailbox
    int Fetched = 0;               // of them fetched in this round
    QList<TReceivedFile> Received; // files journaled in this round
    int NoticesSent = 0;
    int NoticesFailed = 0;
    QStringList Seen; // server ids looked at, not to fetch again in this run

    // The genuine decisions among the received files.
    QList<TReceivedFile> Decisions() const;
};

// One round on the calling thread, journaling through Remote (a client of
// this thread). Seen: server ids already looked at in this run. Stop is asked
// between messages; Cutter ends a connection in use at once.
TWatchRound RunWatchRound(const TWatchSettings& Settings, TdmRemote& Remote,
                          const QSet<QString>& Seen, const std::function<bool()>& Stop = {},
                          std::shared_ptr<TConnectionCutter> Cutter = {});

class TMailWatch : public QObject {
    Q_OBJECT
public:
    explicit TMailWatch(QObject* Parent = nullptr);
    // Stops: no round left running, no lock left held.
    ~TMailWatch() override;

    // Taken by the next round.
    void SetSettings(const TWatchSettings& Settings);
    // The database the rounds journal into, reached by a client of the
    // round's own thread; none: the process-wide client.
    void SetRemote(TdmRemote* Remote) { FRemote = Remote; }

    // A round every Seconds (the first one after Seconds); 0 or less stops.
    void Start(int Seconds);
    // The timer off and a running round cut short and waited for.
    void Stop();
    // A running round cut short and waited for; the timer keeps going.
    void CutRound();
    // Every watch of this process lets go of the mailbox now (another reader
    // of this process is about to take it); their later rounds find it held.
    static void CutAllRounds();
    // A round now unless one runs.
    bool CheckNow();
    bool Active() const { return FTimer.isActive(); }
    bool Reading() const;
    int Interval() const { return FTimer.interval() / 1000; }

    // Run on the round's thread once it holds the mailbox; lets a test hold a round.
    std::function<void(TWorker& Round)> RoundStep;

Q_SIGNALS:
    void RoundEnded(const TWatchRound& Round);
    // A file was journaled: the certificate list has a new state to show.
    void RepliesArrived(const QList<TReceivedFile>& Files);
    // One per genuine customs decision.
    void DecisionArrived(const TReceivedFile& File);

private:
    void RoundFinished();

    QTimer FTimer;
    TWorker* FWorker;
    TWatchSettings FSettings;
    TdmRemote* FRemote = nullptr;
    QSet<QString> FSeen;
    std::shared_ptr<TWatchRound> FResult;
    std::shared_ptr<TConnectionCutter> FCutter;
};
