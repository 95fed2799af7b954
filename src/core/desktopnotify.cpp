/*
 * Shows a desktop notification by making an asynchronous Notify call on the session bus. The
 * outcome arrives later through the Shown or Failed signal. Notify returns true once the call is
 * queued, so true does not mean the notification appeared.
 */
#include "desktopnotify.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

TDesktopNotifier::TDesktopNotifier(QObject* Parent) : QObject(Parent) {}

bool TDesktopNotifier::Notify(const QString& Summary, const QString& Body, QString* Error) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        if (Error) *Error = bus.lastError().message();
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // app name, replaces id, icon, summary, body, actions, hints, time-out (-1: the server's)
    call << QStringLiteral("Pelmo") << uint(0) << QStringLiteral("ua.pelmo.Pelmo") << Summary
         << Body << QStringList() << QVariantMap() << int(-1);
    // The watcher is parented to the notifier and deletes itself when the call finishes. A
    // notifier destroyed earlier takes the pending watcher with it, and no signal follows.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* W) {
        // On success the service answers with the uint id it gave the notification.
        const QDBusPendingReply<uint> reply = *W;
        if (reply.isError())
            Q_EMIT Failed(reply.error().message());
        else
            Q_EMIT Shown(reply.value());
        W->deleteLater();
    });
    return true;
}
