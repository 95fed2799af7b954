/*
 * Runs mailbox checks in the background. A TMailWatch timer tick, or a CheckNow call, starts one
 * round on the watch's TWorker. The round opens its own database client from parameters taken on
 * the main thread and runs RunWatchRound. That function takes the mailbox lock, lists reply
 * headers, fetches only messages not yet seen or journaled, and lets TReplyProcessor journal them
 * and send the notices owed. A shared TWatchRound carries the outcome back to RoundFinished, which
 * adds the round's server ids to FSeen and emits the signals. A TConnectionCutter shared by the
 * watch and the round lets Stop, CutRound and CutAllRounds break the connection in use.
 */
#include "mailwatch.h"

#include "connectioncutter.h"
#include "dmremote.h"
#include "exchangestate.h"
#include "langtext.h"
#include "mailaccount.h"
#include "mailboxlock.h"
#include "mailtransport.h"
#include "threadclient.h"
#include "worker.h"

#include <QPointer>
#include <QSqlDatabase>

// Keeps only files that are genuine and carry an ActionCode above zero. A genuine file with code 0
// is left out, and so is a non-genuine file with code 3.
QList<TReceivedFile> TWatchRound::Decisions() const {
    QList<TReceivedFile> out;
    for (const TReceivedFile& f : Received)
        if (f.Genuine && f.ActionCode > 0) out << f;
    return out;
}

// Each step that fails returns at once with End set, in this order: lock, database, listing,
// fetches, notices. The lock object lives until the function returns, so it spans every exit path.
TWatchRound RunWatchRound(const TWatchSettings& S, TdmRemote& Remote, const QSet<QString>& Seen,
                          const std::function<bool()>& Stop,
                          std::shared_ptr<TConnectionCutter> Cutter) {
    TWatchRound r;
    // An empty Stop never stops the round.
    const auto stopped = [&] { return Stop && Stop(); };
    TMailboxLock lock(S.LockFolder);
    // Held means another reader has the mailbox, so the round is skipped rather than waited for.
    // Failed leaves the lock's own error text in r.Error.
    switch (lock.TryLock(&r.Error)) {
    case TMailboxLock::TState::Held:
        r.End = TWatchRound::TEnd::Skipped;
        return r;
    case TMailboxLock::TState::Failed:
        r.End = TWatchRound::TEnd::Failed;
        return r;
    case TMailboxLock::TState::Taken:
        break;
    }
    // The journal database is checked before any mail traffic, so a round that cannot journal
    // never touches the mailbox.
    const QSqlDatabase db = Remote.GetDatabase(kCertAlias);
    if (!db.isValid() || !db.isOpen()) {
        r.End = TWatchRound::TEnd::Failed;
        r.Error = Remote.LastError();
        return r;
    }
    QString error;
    // The progress callback ignores the counts and only turns a stop request into Halt, so a long
    // listing can break off between messages.
    QList<TEDSMailMessage> list = ReadReplyHeaders(
        S.Params, S.Senders, [&](int, int, bool& Halt) { Halt = stopped(); }, error, Cutter);
    // A stop during the listing leaves Listed at 0 and Seen empty, so this run remembers nothing
    // from the round.
    if (stopped()) {
        r.End = TWatchRound::TEnd::Stopped;
        return r;
    }
    // IMAP says so when nothing is unseen: an empty mailbox, not a failure.
    if (list.isEmpty() && !error.isEmpty() &&
        !(S.Params.ReadFromPOP3 && S.Params.UseImap &&
          error == NoNewMailText(IncomingAccount(S.Params).End.Host))) {
        r.End = TWatchRound::TEnd::Failed;
        r.Error = error;
        return r;
    }
    // A listing that returned matches goes on with them even when an error text came too.
    r.Listed = int(list.size());
    TMailParams params = S.Params;
    params.RemoveOnSuccess = false; // the watch never deletes mail
    // The processor journals through this thread's Remote; the copied params keep the caller's
    // settings untouched.
    TReplyProcessor processor(params, &Remote);
    processor.Trust = S.Trust;
    processor.Cutter = Cutter;
    // Every file the processor journals is collected here; RoundFinished later turns the
    // collection into RepliesArrived and DecisionArrived.
    processor.Received = [&r](const TReceivedFile& File) { r.Received << File; };
    for (TEDSMailMessage& m : list) {
        if (stopped()) break;
        // A message without a server id is keyed by its MessageID. The same key is used for the
        // Seen lookup and for r.Seen.
        const QString key = m.ServerId.isEmpty() ? m.MessageID : m.ServerId;
        if (Seen.contains(key)) continue;
        // Journaled before (by any reader): not fetched again.
        std::optional<TExchangeState> known;
        // A journal lookup that fails returns false and falls through to a fetch. A hit is only
        // remembered and is not counted in Fetched.
        if (!m.ServerId.isEmpty() && FindReceived(db, m.ServerId, {}, {}, known) && known) {
            r.Seen << key;
            continue;
        }
        // Fetched counts attempts, failed ones included.
        ++r.Fetched;
        QString html;
        // The result is not used here: the outcome reaches the round through the Received callback
        // and through m.ReadError and m.Attachment.
        processor.OpenMailMessage(m, html);
        // A fetch that failed is tried again next round; one that came is not fetched twice.
        if (!m.ReadError || !m.Attachment.isEmpty()) r.Seen << key;
    }
    if (stopped()) {
        // The notices stay owed (not marked sent): the import manager sends them.
        r.End = TWatchRound::TEnd::Stopped;
        return r;
    }
    // Sends the notices for the messages the processor recorded, and marks each one sent.
    const TFinishResult f = processor.Finish();
    r.NoticesSent = f.NoticesSent;
    r.NoticesFailed = f.NoticesFailed;
    return r;
}

namespace {

// The watches of this process (made and used on the main thread only).
QList<TMailWatch*>& Watches() {
    // The constructor adds each watch and the destructor removes it, so the list never holds a
    // destroyed watch.
    static QList<TMailWatch*> list;
    return list;
}

} // namespace

// A timer tick calls CheckNow, which refuses while a round runs, so ticks during a long round are
// dropped.
TMailWatch::TMailWatch(QObject* Parent) : QObject(Parent), FWorker(new TWorker(this)) {
    connect(&FTimer, &QTimer::timeout, this, [this] { CheckNow(); });
    connect(FWorker, &TWorker::Finished, this, &TMailWatch::RoundFinished);
    Watches() << this;
}

// The watch leaves the list first, so CutAllRounds cannot reach it during destruction. Stop then
// waits for any round, so no round outlives the watch.
TMailWatch::~TMailWatch() {
    Watches().removeAll(this);
    Stop();
}

// Each CutRound waits for its worker, so no round of this process is running when this returns.
void TMailWatch::CutAllRounds() {
    for (TMailWatch* w : Watches())
        w->CutRound();
}

// A round already running keeps the copy that CheckNow took.
void TMailWatch::SetSettings(const TWatchSettings& Settings) {
    FSettings = Settings;
}

// For example, 300 seconds starts the timer at 300000 ms.
void TMailWatch::Start(int Seconds) {
    if (Seconds <= 0) {
        Stop();
        return;
    }
    FTimer.start(Seconds * 1000);
}

void TMailWatch::Stop() {
    FTimer.stop();
    CutRound();
}

// Clearing FResult makes RoundFinished return early for the cut round, so that round emits
// nothing. The worker's lambda holds its own reference to the result, so clearing it here is
// harmless to the worker.
void TMailWatch::CutRound() {
    if (!FResult) return;
    FWorker->Stop(); // cuts the connection in use
    FWorker->Wait();
    // A round cut short reports nothing; what it journaled stays journaled.
    FResult.reset();
    FCutter.reset();
}

bool TMailWatch::Reading() const {
    return FResult != nullptr;
}

// FResult or a running worker blocks a second round. The remote is FRemote when one was set, else
// the process-wide instance.
bool TMailWatch::CheckNow() {
    if (FResult || FWorker->Running()) return false;
    TdmRemote* remote = FRemote ? FRemote : TdmRemote::Instance();
    // Connected, and not a database only its own connection sees.
    const bool reachable = remote && remote->Active();
    // A Qt database connection is used only on the thread that made it, so only connection
    // parameters cross to the worker. Empty parameters make the round end as Failed with an
    // "unavailable" text instead of never starting.
    const TThreadClientParams spec =
        reachable ? ThreadClientParams(*remote) : TThreadClientParams{};
    auto result = std::make_shared<TWatchRound>();
    auto cutter = std::make_shared<TConnectionCutter>();
    // Settings, seen ids and the step are copied into the lambda, so the worker never reads the
    // watch's members.
    const TWatchSettings settings = FSettings;
    const QSet<QString> seen = FSeen;
    const auto step = RoundStep;
    if (!FWorker->Start([=](TWorker& Self) {
            // The explicit check after the stop action is set covers a stop requested before that
            // action existed.
            Self.SetStopAction([cutter] { cutter->Cut(); });
            if (Self.StopRequested()) cutter->Cut();
            if (!spec.Shared) {
                result->End = TWatchRound::TEnd::Failed;
                result->Error = GetLangText("База данных недоступна для проверки почты|База даних "
                                            "недоступна для перевірки пошти");
                return;
            }
            const std::unique_ptr<TdmRemote> client = OpenThreadClient(spec);
            // RoundStep runs once, at the first stop query. RunWatchRound makes that query only
            // after the lock and the database check have succeeded.
            const auto stop = [&Self, step, held = false]() mutable {
                // The test's hold comes once the round is under way.
                if (step && !held) {
                    held = true;
                    step(Self);
                }
                return Self.StopRequested();
            };
            *result = RunWatchRound(settings, *client, seen, stop, cutter);
        }))
        return false;
    // These are set only when the worker really started; otherwise CheckNow returns false and
    // leaves the watch idle.
    FResult = result;
    FCutter = cutter;
    return true;
}

void TMailWatch::RoundFinished() {
    // Moving out FResult makes Reading false, so CheckNow may start the next round.
    const std::shared_ptr<TWatchRound> r = std::move(FResult);
    FCutter.reset();
    if (!r) return; // stopped: already ended
    // Only rounds that finish add their ids, so the messages of a cut round are looked at again.
    for (const QString& id : r->Seen)
        FSeen.insert(id);
    if (!r->Received.isEmpty()) Q_EMIT RepliesArrived(r->Received);
    for (const TReceivedFile& d : r->Decisions())
        Q_EMIT DecisionArrived(d);
    // RoundEnded comes after all the per-file signals.
    Q_EMIT RoundEnded(*r);
}
