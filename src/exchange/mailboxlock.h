// One reader of the customs mailbox at a time on this computer: the import
// manager, the background watch and pelmo-admin read-replies take this lock
// before they read, so a reply is never fetched, journaled or answered by two
// of them at once. Nobody waits for it: a held lock means "not now".
#pragma once

#include <QString>

class TMailboxLock {
public:
    // Folder: where the lock file lies (empty: the data folder).
    explicit TMailboxLock(const QString& Folder = {});
    ~TMailboxLock();
    TMailboxLock(const TMailboxLock&) = delete;
    TMailboxLock& operator=(const TMailboxLock&) = delete;

    enum class TState { Taken, Held, Failed };
    // Never blocks: Held when another reader (this process or another) has it;
    // Failed (with Error) when the lock file cannot be opened.
    TState TryLock(QString* Error = nullptr);
    void Unlock();
    bool Locked() const { return FFd >= 0; }
    QString FileName() const { return FFile; }

    // "The mailbox is being read by another program ...", in the interface language.
    static QString HeldText();

private:
    QString FFile;
    int FFd = -1;
};
