/*
 * Reads the mailbox on a thread of its own. The constructor starts the thread and makes it delete
 * itself when it finishes. run() reads the reply headers and reports progress to the window, runs
 * the hand-over on the window's thread, and then reports done. Each call to the window blocks
 * until the window's thread has handled it.
 */
#include "checkmailthread.h"

#include "appevents.h"
#include "replyprocessor.h"

#include <QMetaObject>

TCheckMailThread::TCheckMailThread(const QStringList& AMailAddr, const TMailParams& Params,
                                   TSyncProc ASyncProc, QObject* AEventHandle)
    : Strings(AMailAddr), FParams(Params), FSyncProc(std::move(ASyncProc)),
      EventHandle(AEventHandle) {
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    start();
}

qintptr TCheckMailThread::SendToWindow(int Message, qintptr WParam, qintptr LParam) {
    qintptr answer = 0;
    QObject* target = EventHandle.data();
    // With the window gone, the answer is 1, which the progress callback reads as a request to
    // stop.
    if (!target) return 1;
    // The window does not go away while this thread runs: it waits for it.
    QMetaObject::invokeMethod(
        target, [&] { answer = SendAppMessage(target, TAppMessage(Message), WParam, LParam); },
        Qt::BlockingQueuedConnection);
    return answer;
}

void TCheckMailThread::run() {
    MMsgList = ReadReplyHeaders(
        FParams, Strings,
        [this](int Total, int Index, bool& Stop) {
            Stop = SendToWindow(WM_MAILPROGRESS, Total, Index) == 1;
        },
        Answer);
    if (QObject* target = EventHandle.data()) {
        if (FSyncProc)
            QMetaObject::invokeMethod(
                target, [this] { FSyncProc(*this); }, Qt::BlockingQueuedConnection);
    }
    SendToWindow(WM_MAILDONE, 0, 0);
}
