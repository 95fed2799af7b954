/*
 * Delivers TAppEvent messages. Posting queues an event on the heap that Qt takes over and deletes.
 * Sending builds the event on the stack, has it handled before returning, and reads back its
 * Result.
 */
#include "appevents.h"

#include <QCoreApplication>

void PostAppMessage(QObject* Target, TAppMessage Message, qintptr WParam, qintptr LParam,
                    const QString& Text, const QVariant& Data) {
    if (Target)
        QCoreApplication::postEvent(Target, new TAppEvent(Message, WParam, LParam, Text, Data));
}

qintptr SendAppMessage(QObject* Target, TAppMessage Message, qintptr WParam, qintptr LParam,
                       const QString& Text, const QVariant& Data) {
    // A null target receives nothing and answers 0.
    if (!Target) return 0;
    TAppEvent e(Message, WParam, LParam, Text, Data);
    QCoreApplication::sendEvent(Target, &e);
    return e.Result;
}
