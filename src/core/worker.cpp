#include "worker.h"

#include <QMetaObject>
#include <QPointer>

TWorker::TWorker(QObject* Parent) : QObject(Parent) {}

TWorker::~TWorker() {
    Stop();
    Wait();
}

bool TWorker::Start(TJob Job) {
    if (FRunning) return false;
    Wait(); // the thread of the job before, already ended
    FStop = false;
    FRunning = true;
    FThread = std::thread([this, Job = std::move(Job)] {
        Job(*this);
        SetStopAction({});
        // Running ends on the owner's thread, so a Start() made in answer to
        // Finished() sees the worker free.
        QMetaObject::invokeMethod(
            this,
            [this] {
                FRunning = false;
                Q_EMIT Finished();
            },
            Qt::QueuedConnection);
    });
    return true;
}

void TWorker::SetProgress(qint64 Done, qint64 Total) {
    Q_EMIT Progress(Done, Total);
}

void TWorker::SetStopAction(std::function<void()> Action) {
    std::lock_guard<std::mutex> lock(FActionLock);
    FStopAction = std::move(Action);
}

void TWorker::Stop() {
    FStop = true;
    std::lock_guard<std::mutex> lock(FActionLock);
    if (FStopAction) FStopAction();
}

void TWorker::Wait() {
    if (FThread.joinable()) FThread.join();
}
