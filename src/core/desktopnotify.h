// Desktop notifications through the freedesktop notification service on the
// session bus (org.freedesktop.Notifications): a line that shows outside the
// window. Nothing waits for the service; without one nothing is shown.
#pragma once

#include <QObject>
#include <QString>

class TDesktopNotifier : public QObject {
    Q_OBJECT
public:
    explicit TDesktopNotifier(QObject* Parent = nullptr);

    // Sends the notification and returns at once; false (with Error) when
    // there is no session bus to send it on.
    bool Notify(const QString& Summary, const QString& Body, QString* Error = nullptr);

Q_SIGNALS:
    // The service's answer: the notification's number, or why it was not shown.
    void Shown(uint Id);
    void Failed(const QString& Error);
};
