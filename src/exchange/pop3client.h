// A POP3 session for one operation: login, count, headers and messages by
// number, marks for deletion that take effect at a normal quit.
#pragma once

#include "mailaccount.h"

#include <QByteArray>
#include <QString>

struct carray_s;
typedef struct carray_s carray;

struct mailpop3;

class TPop3Client {
public:
    TPop3Client() = default;
    TPop3Client(const TPop3Client&) = delete;
    TPop3Client& operator=(const TPop3Client&) = delete;
    ~TPop3Client(); // without Quit the marks are dropped by the server

    bool Open(const TMailAccount& Account, QString& Error);
    bool Count(int& Messages, QString& Error);
    // The server's unique id of a message number (UIDL), empty when it gives none.
    QByteArray Uidl(int Number) const;
    bool Top(int Number, QByteArray& Header, QString& Error);
    bool Retr(int Number, QByteArray& Message, QString& Error);
    bool Dele(int Number, QString& Error);
    bool Quit(QString& Error);

private:
    QString Fail(int Code) const;
    mailpop3* FSession = nullptr;
    carray* FList = nullptr; // owned by the session
};
