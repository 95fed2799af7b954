// The mailbox reader: lists the replies on a thread of its own, with its own
// mail session. It talks to its window only by sent messages (progress with a
// stop answer, done) and one hand-over run on the window's thread.
#pragma once

#include "mailmessage.h"
#include "mailparams.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <functional>

class TCheckMailThread : public QThread {
    Q_OBJECT
public:
    using TSyncProc = std::function<void(TCheckMailThread& Thread)>;

    // Copies the sender list and the settings and starts at once; the object
    // deletes itself once finished.
    TCheckMailThread(const QStringList& AMailAddr, const TMailParams& Params, TSyncProc ASyncProc,
                     QObject* AEventHandle);

    QString Answer;                  // error text of the reading
    QStringList Strings;             // the sender filter
    QList<TEDSMailMessage> MMsgList; // what was read; the hand-over takes it

protected:
    void run() override;

private:
    // A message sent to the window and handled on its thread; its answer.
    qintptr SendToWindow(int Message, qintptr WParam, qintptr LParam);

    TMailParams FParams;
    TSyncProc FSyncProc;
    QPointer<QObject> EventHandle;
};
