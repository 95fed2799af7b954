// Work off the main thread, the one way the program does it: a job on a thread
// of its own that reports its progress and looks at a stop flag; its window
// learns of the progress and the end by signals and never waits on the job.
#pragma once

#include <QObject>
#include <QtGlobal>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

class TWorker : public QObject {
    Q_OBJECT
public:
    using TJob = std::function<void(TWorker& Self)>;

    explicit TWorker(QObject* Parent = nullptr);
    // A job still running is asked to stop and waited for.
    ~TWorker() override;

    // Runs Job on a new thread; false while an earlier job runs.
    bool Start(TJob Job);
    bool Running() const { return FRunning; }

    // For the job: its progress (Total 0: unknown), forwarded by Progress().
    void SetProgress(qint64 Done, qint64 Total);
    // For the job: what stops its blocking step at once (cutting a connection);
    // run by Stop() on the caller's thread. An empty action removes it.
    void SetStopAction(std::function<void()> Action);
    bool StopRequested() const { return FStop; }

    // Any thread: sets the stop flag and runs the job's stop action.
    void Stop();
    // Blocks until the job has ended; for the owner's end and for tests.
    void Wait();

Q_SIGNALS:
    void Progress(qint64 Done, qint64 Total);
    // The job has ended; delivered on the worker object's thread.
    void Finished();

private:
    std::thread FThread;
    std::atomic<bool> FStop{false};
    std::atomic<bool> FRunning{false};
    std::mutex FActionLock;
    std::function<void()> FStopAction;
};
