/*
 * Implements the non-blocking mailbox lock as an exclusive flock on a lock file, held through one
 * descriptor for the object's lifetime. TryLock takes it, and Unlock or the destructor gives it
 * back. The lock file itself stays on disk.
 */
#include "mailboxlock.h"

#include "datadir.h"
#include "langtext.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

TMailboxLock::TMailboxLock(const QString& Folder)
    : FFile(QDir(Folder.isEmpty() ? DataDir() : Folder).filePath(QStringLiteral("mailbox.lock"))) {}

TMailboxLock::~TMailboxLock() {
    Unlock();
}

TMailboxLock::TState TMailboxLock::TryLock(QString* Error) {
    // A second TryLock on an object that already holds the lock reports Taken again without
    // opening the file.
    if (FFd >= 0) return TState::Taken;
    // O_CLOEXEC keeps the descriptor, and with it the lock, out of child processes started later.
    const int fd = ::open(QFile::encodeName(FFile).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (Error)
            *Error =
                QStringLiteral("%1: %2").arg(FFile, QString::fromLocal8Bit(std::strerror(errno)));
        return TState::Failed;
    }
    // flock belongs to this open file, so a second opener in the same
    // process is refused too, and the kernel drops it when the process ends.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        ::close(fd);
        if (e == EWOULDBLOCK) return TState::Held;
        if (Error)
            *Error = QStringLiteral("%1: %2").arg(FFile, QString::fromLocal8Bit(std::strerror(e)));
        return TState::Failed;
    }
    FFd = fd;
    return TState::Taken;
}

void TMailboxLock::Unlock() {
    if (FFd < 0) return;
    ::flock(FFd, LOCK_UN);
    ::close(FFd);
    // Resetting to -1 makes a second Unlock, and the destructor after it, do nothing.
    FFd = -1;
}

QString TMailboxLock::HeldText() {
    return GetLangText(
        "Почтовый ящик сейчас читает другая программа (менеджер импорта, проверка "
        "почты или pelmo-admin read-replies); повторите позже|Поштову скриньку зараз "
        "читає інша програма (менеджер імпорту, перевірка пошти або pelmo-admin "
        "read-replies); повторіть пізніше");
}
