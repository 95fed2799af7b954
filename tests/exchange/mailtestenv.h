// The suite's mail servers as the tests see them: accounts of the test users,
// messages put straight into their mailboxes, and a proxy that drops a
// connection halfway.
#pragma once

#include "mailaccount.h"
#include "mailmessage.h"
#include "mailparams.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <thread>

struct TMailFixture {
    bool Up = false;
    QString Addr, Domain, Password, CAFile, Root;
    int ImapsPort = 993, Pop3sPort = 995;
};

const TMailFixture& MailFixture();

#define REQUIRE_MAIL_SERVERS()                                                                     \
    do {                                                                                           \
        if (!MailFixture().Up)                                                                     \
            GTEST_SKIP() << "the suite's mail servers are not running (they need root)";           \
    } while (0)

// "boxNN@example.test"
QString BoxAddress(int Box);
TMailAccount ImapBox(int Box);
TMailAccount Pop3Box(int Box);
// SMTP with TLS on Port (465 TLS from the first byte, others STARTTLS), logged in.
TMailAccount SmtpBox(int Box, int Port);

// The settings of a test user: SMTP on 465 with TLS and login, incoming over
// IMAPS or POP3S, the fixture's CA trusted.
TMailParams BoxMailParams(int Box, bool Imap);

// The messages of Sender in a test user's mailbox (over POP3, nothing marked),
// removing them, and waiting (bounded) until there are Count of them.
QList<TEDSMailMessage> MailFrom(int Box, const QString& Sender);
void ClearMailFrom(int Box, const QString& Sender);
// What two test users sent each other, removed from both mailboxes.
void ClearMailBetween(int Box, int OtherBox);
QList<TEDSMailMessage> WaitForMailFrom(int Box, const QString& Sender, int Count);
// Files mailed to a test user by the plain SMTP port (no login) from Sender
// with the display name FromName; false with the report's text.
bool MailTo(int Box, const QString& Sender, const QString& FromName, const QString& Subject,
            const QStringList& Files, QString* Error = nullptr);

// The Maildir of a test user.
QString BoxMaildir(int Box);
// A ready message in the user's new mail, then a mailbox sync so the server
// numbers it after everything put there before.
void DropMessage(int Box, const QByteArray& Raw, bool Seen = false);
QByteArray MakeMessage(const QString& From, const QString& Subject, const QString& MessageId,
                       int Padding = 0);
// Messages of the inbox (new and cur), and whether any carries \Seen.
int InboxCount(int Box);
bool AnySeen(int Box);
// Waits (bounded) until the inbox holds Count messages.
bool WaitForInbox(int Box, int Count);

// Forwards one connection to the target and cuts both sides once the server
// has sent CutAfter bytes.
class TDropProxy {
public:
    TDropProxy(const QString& Host, int TargetPort, qint64 CutAfter);
    ~TDropProxy();
    int Port() const { return FPort; }

private:
    void Run(int TargetPort, qint64 CutAfter);
    int FListen = -1;
    int FPort = 0;
    QByteArray FHost;
    std::atomic<bool> FQuit{false};
    std::thread FThread;
};
