/*
 * Reads the mail fixture's settings once from fixture.env and builds from them the accounts,
 * addresses and Maildir paths of numbered test users. Mail is read and removed over POP3, or
 * placed straight into a user's Maildir and followed by an IMAP select so the server registers it.
 * Inbox counts come directly from the Maildir's new and cur folders. TDropProxy relays one
 * connection on its own thread, which the destructor stops with an atomic flag and a shutdown of
 * the listening socket.
 */
#include "mailtestenv.h"

#include "mailtransport.h"

#include "imapclient.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>
#include <QUuid>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// The lambda runs once, as the initialiser of a function-local static. If fixture.env cannot be
// opened, the default fixture is returned with Up false, so REQUIRE_MAIL_SERVERS skips the test.
const TMailFixture& MailFixture() {
    static const TMailFixture f = [] {
        TMailFixture x;
        QFile env(QStringLiteral(PELMO_TEST_MAIL_DIR "/fixture.env"));
        if (!env.open(QIODevice::ReadOnly)) return x;
        for (const QByteArray& line : env.readAll().split('\n')) {
            const QString l = QString::fromUtf8(line);
            // Splits at the first '=', so the value keeps any later '=' signs. A line with no '='
            // becomes a key with an empty value and matches nothing. A port that is not a number
            // gives 0, replacing the default 993 or 995.
            const QString key = l.section(u'=', 0, 0), value = l.section(u'=', 1);
            if (key == QLatin1String("MAIL_ADDR"))
                x.Addr = value;
            else if (key == QLatin1String("MAIL_DOMAIN"))
                x.Domain = value;
            else if (key == QLatin1String("MAIL_PASSWORD"))
                x.Password = value;
            else if (key == QLatin1String("MAIL_CA"))
                x.CAFile = value;
            else if (key == QLatin1String("MAIL_ROOT"))
                x.Root = value;
            else if (key == QLatin1String("MAIL_IMAPS"))
                x.ImapsPort = value.toInt();
            else if (key == QLatin1String("MAIL_POP3S"))
                x.Pop3sPort = value.toInt();
        }
        // Whether the servers count as running depends only on the server address having been
        // read.
        x.Up = !x.Addr.isEmpty();
        return x;
    }();
    return f;
}

QString BoxAddress(int Box) {
    // Pads the box number to two digits: Box 3 with domain d gives box03@d. Box 123 keeps all
    // three digits.
    return QStringLiteral("box%1@%2").arg(Box, 2, 10, QLatin1Char('0')).arg(MailFixture().Domain);
}

TMailAccount ImapBox(int Box) {
    const TMailFixture& f = MailFixture();
    // The box address doubles as the login name, and the fixture's CA file goes with the account.
    return ImapAccount(f.Addr, QString::number(f.ImapsPort), BoxAddress(Box), f.Password, true,
                       f.CAFile);
}

TMailAccount Pop3Box(int Box) {
    const TMailFixture& f = MailFixture();
    return Pop3Account(f.Addr, QString::number(f.Pop3sPort), BoxAddress(Box), f.Password, true,
                       f.CAFile);
}

TMailAccount SmtpBox(int Box, int Port) {
    const TMailFixture& f = MailFixture();
    return SmtpAccount(f.Addr, QString::number(Port), BoxAddress(Box), f.Password, true, true,
                       f.CAFile);
}

// SMTP is fixed at 465 whatever the fixture says. Imap chooses both the protocol flag and the port
// placed in the POP3 fields: true gives the fixture's IMAPS port, false its POP3S port.
TMailParams BoxMailParams(int Box, bool Imap) {
    const TMailFixture& f = MailFixture();
    TMailParams p;
    p.SmtpServer = f.Addr;
    p.SmtpPort = QStringLiteral("465");
    p.SmtpMailAddr = BoxAddress(Box);
    p.SmtpUser = BoxAddress(Box);
    p.SmtpPassword = f.Password;
    p.SmtpAuthenticate = true;
    p.SmtpSSL = true;
    p.POP3Server = f.Addr;
    p.POP3Port = QString::number(Imap ? f.ImapsPort : f.Pop3sPort);
    p.POP3User = BoxAddress(Box);
    p.POP3Pswd = f.Password;
    p.Pop3SSL = true;
    p.UseImap = Imap;
    p.MailCAFile = f.CAFile;
    return p;
}

QList<TEDSMailMessage> MailFrom(int Box, const QString& Sender) {
    QString error;
    // Only messages from Sender are returned, and the error text is not passed on to the caller.
    return ReadMailHeaders(Pop3Box(Box), false, {Sender}, nullptr, error);
}

void ClearMailFrom(int Box, const QString& Sender) {
    QStringList ids;
    // Message IDs come from a fresh header read, and deletion by those IDs happens in a separate
    // call.
    for (const TEDSMailMessage& m : MailFrom(Box, Sender))
        ids << m.MessageID;
    DeleteMailMessages(Pop3Box(Box), false, ids);
}

void ClearMailBetween(int Box, int OtherBox) {
    // Clears both directions: mail from OtherBox in Box, and mail from Box in OtherBox.
    ClearMailFrom(Box, BoxAddress(OtherBox));
    ClearMailFrom(OtherBox, BoxAddress(Box));
}

// Re-reads the mailbox over POP3 on each poll for up to 20 seconds and returns the last list read.
// That list may hold fewer messages than Count, or more.
QList<TEDSMailMessage> WaitForMailFrom(int Box, const QString& Sender, int Count) {
    QList<TEDSMailMessage> list;
    // Events keep flowing: what delivers the mail may live on this thread.
    // The caller compares the count: a short list is its failure to report.
    (void)QTest::qWaitFor([&] { return (list = MailFrom(Box, Sender)).size() >= Count; }, 20000);
    return list;
}

bool MailTo(int Box, const QString& Sender, const QString& FromName, const QString& Subject,
            const QStringList& Files, QString* Error) {
    // The account has no password and no CA, and both flags are false. FromName takes the place
    // where the other builders put the box address.
    const TMailAccount plain =
        SmtpAccount(MailFixture().Addr, QStringLiteral("2525"), FromName, {}, false, false, {});
    const TMailReport r = SendMailMessage(plain, false, Files, Subject, BoxAddress(Box), Sender);
    // Error is optional and is written only when sending fails.
    if (!r.Ok && Error) *Error = r.Text;
    return r.Ok;
}

QString BoxMaildir(int Box) {
    // Builds Root/boxNN/Maildir, with NN padded as in BoxAddress.
    return QStringLiteral("%1/box%2/Maildir")
        .arg(MailFixture().Root)
        .arg(Box, 2, 10, QLatin1Char('0'));
}

QByteArray MakeMessage(const QString& From, const QString& Subject, const QString& MessageId,
                       int Padding) {
    QByteArray m =
        "From: " + From.toUtf8() + "\r\nTo: someone@example.test\r\nSubject: " + Subject.toUtf8() +
        "\r\nDate: Fri, 15 Mar 2024 10:42:00 +0000\r\nMessage-ID: <" + MessageId.toUtf8() + ">\r\n";
    // Padding adds one header line of that many 'x' characters, so message size can be controlled:
    // Padding 1000 adds 1000 bytes plus the header name and CRLF. Zero or a negative value adds
    // nothing.
    if (Padding > 0) m += "X-Padding: " + QByteArray(Padding, 'x') + "\r\n";
    return m + "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nbody\r\n";
}

void DropMessage(int Box, const QByteArray& Raw, bool Seen) {
    // The counter keeps names unique within one second in one process; names have the form
    // seconds.PpidQcounter.pelmo.
    static std::atomic<int> counter{0};
    const QString md = BoxMaildir(Box);
    const QString unique = QStringLiteral("%1.P%2Q%3.pelmo")
                               .arg(QDateTime::currentSecsSinceEpoch())
                               .arg(QCoreApplication::applicationPid())
                               .arg(++counter);
    // The file is written under tmp and then renamed into new (unseen) or into cur with the ':2,S'
    // info (seen), so the server never sees a half-written message.
    const QString tmp = md + QStringLiteral("/tmp/") + unique;
    QFile f(tmp);
    // If the file cannot be opened, nothing is delivered and no error is reported.
    if (!f.open(QIODevice::WriteOnly)) return;
    f.write(Raw);
    f.close();
    QFile::rename(tmp, Seen ? md + QStringLiteral("/cur/") + unique + QStringLiteral(":2,S")
                            : md + QStringLiteral("/new/") + unique);
    // The server numbers what it finds at its next look, so look now.
    TImapClient imap;
    QString error;
    // Any error from opening or selecting is ignored; only the sync is wanted here.
    if (imap.Open(ImapBox(Box), error) && imap.SelectInbox(error)) imap.CloseMailbox();
}

// Lists file names in new and cur only, so a message still sitting in tmp is not counted.
static QStringList inboxFiles(int Box) {
    QStringList out;
    for (const char* sub : {"/new", "/cur"})
        out << QDir(BoxMaildir(Box) + QLatin1String(sub)).entryList(QDir::Files);
    return out;
}

int InboxCount(int Box) {
    return static_cast<int>(inboxFiles(Box).size());
}

bool AnySeen(int Box) {
    for (const QString& name : inboxFiles(Box)) {
        // Maildir flags follow ':2,'. For example, 'x:2,RS' yields 'RS', which contains S. A name
        // without that info, as files in new have, never counts as seen.
        const qsizetype info = name.indexOf(QStringLiteral(":2,"));
        if (info >= 0 && name.mid(info + 3).contains(u'S')) return true;
    }
    return false;
}

bool WaitForInbox(int Box, int Count) {
    // 300 polls at 50 ms each give about 15 seconds.
    for (int i = 0; i < 300; ++i) { // delivery goes through the queue
        if (InboxCount(Box) >= Count) return true;
        QThread::msleep(50);
    }
    return false;
}

// Binding with port 0 from the zeroed sockaddr lets the system choose a port, which getsockname
// then reads back. Host must be a dotted IPv4 address. The relay thread starts last, after FPort
// is set.
TDropProxy::TDropProxy(const QString& Host, int TargetPort, qint64 CutAfter)
    : FHost(Host.toLatin1()) {
    FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, FHost.constData(), &a.sin_addr);
    ::bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(FListen, 4);
    socklen_t len = sizeof a;
    ::getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len);
    FPort = ntohs(a.sin_port);
    FThread = std::thread([this, TargetPort, CutAfter] { Run(TargetPort, CutAfter); });
}

// The quit flag ends the thread's 100 ms polling loops, and the shutdown wakes a poll waiting for
// a connection. Joining before the close means the thread never touches a closed listener.
TDropProxy::~TDropProxy() {
    FQuit = true;
    ::shutdown(FListen, SHUT_RDWR);
    FThread.join();
    ::close(FListen);
}

// Serves only the first accepted connection, then returns, which ends the thread.
void TDropProxy::Run(int TargetPort, qint64 CutAfter) {
    pollfd lp{FListen, POLLIN, 0};
    // Polls in 100 ms steps so FQuit is checked between them; a poll error (-1) also ends the
    // wait.
    while (!FQuit && ::poll(&lp, 1, 100) == 0) {
    }
    if (FQuit) return;
    const int client = ::accept(FListen, nullptr, nullptr);
    if (client < 0) return;
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(TargetPort));
    ::inet_pton(AF_INET, FHost.constData(), &a.sin_addr);
    qint64 fromServer = 0;
    if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        char buf[4096];
        // Counts only bytes sent by the server, and checks the limit after each whole chunk. With
        // CutAfter 100 and a 300-byte read, all 300 bytes reach the client before both sides are
        // cut.
        while (!FQuit && fromServer < CutAfter) {
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            // A timeout or a poll error just loops back to recheck the quit flag and the byte
            // limit.
            if (::poll(p, 2, 100) <= 0) continue;
            if (p[0].revents) {
                const ssize_t n = ::recv(client, buf, sizeof buf, 0);
                // End of stream, a receive error or a short send on either side ends the relay.
                if (n <= 0 || ::send(server, buf, static_cast<size_t>(n), MSG_NOSIGNAL) != n) break;
            }
            if (p[1].revents) {
                const ssize_t n = ::recv(server, buf, sizeof buf, 0);
                if (n <= 0 || ::send(client, buf, static_cast<size_t>(n), MSG_NOSIGNAL) != n) break;
                fromServer += n;
            }
        }
    }
    ::close(server);
    ::shutdown(client, SHUT_RDWR);
    ::close(client);
}
