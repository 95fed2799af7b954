/*
 * Keeps one instance per user with a lock file and a local socket in the runtime folder. Acquire
 * either takes the lock and starts a server that raises the window when a "raise" line arrives,
 * or, when another process holds the lock, sends it that line and returns false.
 */
#include "singleinstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QWidget>
#include <unistd.h>

namespace {
QString runtimeDir() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // Without a runtime location the system temp folder holds the lock and the socket.
    if (dir.isEmpty()) dir = QDir::tempPath();
    return dir;
}
} // namespace

TSingleInstance::TSingleInstance(const QString& Name)
    // Per user: the socket and lock carry the user id.
    : FName(QStringLiteral("%1-%2").arg(Name).arg(::getuid())) {}

TSingleInstance::~TSingleInstance() {
    if (FServer) FServer->close();
}

bool TSingleInstance::Acquire() {
    FLock = std::make_unique<QLockFile>(runtimeDir() + u'/' + FName + QStringLiteral(".lock"));
    FLock->setStaleLockTime(0); // a crashed holder is recognised by its process id
    // The socket sits beside the lock in the user's runtime folder.
    const QString socketPath = runtimeDir() + u'/' + FName + QStringLiteral(".sock");
    // Waits up to 100 ms for the lock; a second start returns false whether or not its message was
    // delivered.
    if (!FLock->tryLock(100)) {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(2000)) {
            socket.write("raise\n");
            socket.flush();
            socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
        }
        return false;
    }
    QLocalServer::removeServer(socketPath); // left over by a crash
    FServer = new QLocalServer(this);
    // Only the same user may connect to the socket.
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    FServer->listen(socketPath);
    connect(FServer, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = FServer->nextPendingConnection()) {
            connect(s, &QLocalSocket::readyRead, s, [this, s] {
                // Activated is emitted even when no window has been set.
                if (s->readAll().startsWith("raise")) {
                    if (FWindow) {
                        if (FWindow->isMinimized()) FWindow->showNormal();
                        FWindow->raise();
                        FWindow->activateWindow();
                    }
                    Q_EMIT Activated();
                }
            });
            // Each client socket is deleted once it disconnects.
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        }
    });
    return true;
}
