/*
 * Collects settings-write failure texts from any thread in a locked list and shows them as warning
 * boxes, either from the main event loop or from a final flush.
 */
#include "settingswritereport.h"

#include "langtext.h"
#include "msgbox.h"
#include "xmlinifile.h"

#include <QApplication>
#include <QMutex>
#include <QStringList>

namespace {

QMutex pendingLock;
QStringList pending;

void showPending() {
    QStringList texts;
    {
        QMutexLocker lock(&pendingLock);
        // The list is swapped out under the lock and shown after the lock is released, so a report
        // arriving while a box is open only queues.
        texts.swap(pending);
    }
    for (const QString& text : texts)
        MessageBoxText(QApplication::activeWindow(), text,
                       GetLangText("Предупреждение|Попередження"), MB_OK | MB_ICONWARNING);
}

} // namespace

void InstallSettingsWriteReport() {
    SetSettingsWriteReporter([](const QString& text) {
        {
            QMutexLocker lock(&pendingLock);
            pending << text;
        }
        // Never a modal window inside the destructor that failed.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, showPending, Qt::QueuedConnection);
    });
}

void FlushSettingsWriteReports() {
    showPending();
}
