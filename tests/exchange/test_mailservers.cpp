// The mail operations against the suite's own Postfix and Dovecot over TLS
// with a test CA. Each test has a mailbox of its own (boxNN), so the tests may
// run side by side.
#include "imapclient.h"
#include "langtext.h"
#include "mailmime.h"
#include "mailtestenv.h"
#include "mailtransport.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>

namespace {

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

QStringList subjects(const QList<TEDSMailMessage>& list) {
    QStringList out;
    for (const TEDSMailMessage& m : list)
        out << m.Subject;
    return out;
}

const QString kCustoms = QStringLiteral("customs@customs.test");
const QString kCustoms2 = QStringLiteral("reply@customs.test");

// Waits until the listing shows Count messages of Senders (delivery is queued).
QList<TEDSMailMessage> waitForHeaders(const TMailAccount& a, bool imap, const QStringList& senders,
                                      int count) {
    QList<TEDSMailMessage> list;
    QString error;
    for (int i = 0; i < 200; ++i) {
        list = ReadMailHeaders(a, imap, senders, nullptr, error);
        if (list.size() >= count) break;
        QThread::msleep(50);
    }
    return list;
}

} // namespace

// A certificate package with a Cyrillic subject and name goes out over SMTPS
// (465, TLS from the first byte) and comes back by IMAP and POP3 whole.
TEST(MailServers, PackageSentAndReadBackBothWays) {
    REQUIRE_MAIL_SERVERS();
    LanguageScope ua(LANG_UKRAINIAN);
    QTemporaryDir dir;
    const QString p7s = dir.filePath(QStringLiteral("сертифікат №1.imfx.p7s"));
    QByteArray package;
    for (int i = 0; i < 20000; ++i)
        package += static_cast<char>((i * 31 + i / 7) % 256);
    writeFile(p7s, package);
    const QString subject = QStringLiteral("Сертифікат EUR.1 №1 — «тест»");

    const TMailReport r = SendMailMessage(SmtpBox(1, 465), false, {p7s}, subject,
                                          QStringLiteral("SMTP:  ") + BoxAddress(2), BoxAddress(1));
    ASSERT_TRUE(r.Ok) << r.Text.toStdString();
    EXPECT_EQ(r.Caption, QStringLiteral("Електронні повідомлення"));
    EXPECT_EQ(
        r.Text,
        QStringLiteral(
            "Повідомлення з приєднаним файлом\nсертифікат №1.imfx.p7s\nвідправлено отримувачу : ") +
            BoxAddress(2));
    ASSERT_TRUE(WaitForInbox(2, 1));

    // On the wire: encoded subject, the package as application/octet-stream.
    const QString stored =
        QDir(BoxMaildir(2) + QStringLiteral("/new")).entryInfoList(QDir::Files).value(0).filePath();
    const QByteArray raw = readFile(stored);
    EXPECT_TRUE(raw.contains("Subject: =?windows-1251?B?")) << raw.left(600).toStdString();
    EXPECT_TRUE(raw.contains("Content-Type: application/octet-stream"));

    for (bool imap : {true, false}) {
        SCOPED_TRACE(imap ? "IMAP" : "POP3");
        // Listed and read by IMAP, still unseen (POP3 reading marks it).
        if (!imap) {
            EXPECT_FALSE(AnySeen(2));
        }
        const TMailAccount in = imap ? ImapBox(2) : Pop3Box(2);
        QString error;
        const QList<TEDSMailMessage> list =
            ReadMailHeaders(in, imap, {BoxAddress(1)}, nullptr, error);
        ASSERT_EQ(list.size(), 1) << error.toStdString();
        EXPECT_EQ(list[0].Subject, subject);
        EXPECT_EQ(list[0].FromAddr, BoxAddress(1));
        EXPECT_EQ(list[0].MailTo, BoxAddress(2));
        EXPECT_FALSE(list[0].DateTimeStr.isEmpty());
        QTemporaryDir out;
        QString text;
        const QStringList files = ReadMailContent(in, imap, list[0].MessageID, out.path(), text);
        ASSERT_EQ(files.size(), 1) << text.toStdString();
        EXPECT_EQ(QFileInfo(files[0]).fileName(), QStringLiteral("сертифікат №1.imfx.p7s"));
        EXPECT_EQ(QFileInfo(files[0]).absolutePath(), QDir(out.path()).absolutePath());
        EXPECT_EQ(readFile(files[0]), package);
    }
}

// Submission (587, STARTTLS) in test mode: the message goes to the sender itself.
TEST(MailServers, TestMessageGoesToTheSenderOverStartTls) {
    REQUIRE_MAIL_SERVERS();
    LanguageScope ua(LANG_UKRAINIAN);
    const TMailAccount a = SmtpBox(3, 587);
    ASSERT_FALSE(a.End.Implicit);
    const TMailReport r =
        SendMailMessage(a, true, {}, QStringLiteral("ignored"), BoxAddress(17), BoxAddress(3));
    ASSERT_TRUE(r.Ok) << r.Text.toStdString();
    EXPECT_EQ(r.Caption, QStringLiteral("Тест підключення до серверу ") + MailFixture().Addr);
    EXPECT_EQ(r.Text, QStringLiteral("Зазначні параметри з'єднання можно зберегти."));
    const QList<TEDSMailMessage> list = waitForHeaders(ImapBox(3), true, {BoxAddress(3)}, 1);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].Subject, QStringLiteral("тест PELMO"));
    QTemporaryDir out;
    QString text;
    ReadMailContent(ImapBox(3), true, list[0].MessageID, out.path(), text);
    EXPECT_EQ(text, QStringLiteral("тест PELMO SMTP-сервер %1 Порт 587").arg(MailFixture().Addr));
    EXPECT_EQ(InboxCount(17), 0);
}

// Plain SMTP without login: the display name (the user) in Cyrillic is encoded
// and read back; a receipt notice carries its subject and body.
TEST(MailServers, PlainSmtpAndReceiptNotice) {
    REQUIRE_MAIL_SERVERS();
    LanguageScope ua(LANG_UKRAINIAN);
    const TMailFixture& f = MailFixture();
    const TMailAccount plain = SmtpAccount(f.Addr, QStringLiteral("2525"),
                                           QStringLiteral("Експортер Тест"), {}, false, false, {});
    ASSERT_TRUE(SendReceiptNotice(plain, QStringLiteral("smtp:") + BoxAddress(11),
                                  QStringLiteral("Файл отримано: відповідь №7"), BoxAddress(12)));
    const QList<TEDSMailMessage> list = waitForHeaders(Pop3Box(12), false, {BoxAddress(11)}, 1);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].FromName, QStringLiteral("Експортер Тест"));
    EXPECT_EQ(list[0].Subject, QStringLiteral("Повідомлення про отримання"));
    QTemporaryDir out;
    QString text;
    EXPECT_TRUE(ReadMailContent(Pop3Box(12), false, list[0].MessageID, out.path(), text).isEmpty());
    EXPECT_EQ(text, QStringLiteral("Файл отримано: відповідь №7"));
    // Sending to a mailbox nobody has fails with the server's answer.
    const TMailReport bad = SendMailMessage(plain, false, {}, QStringLiteral("x"),
                                            QStringLiteral("nobody@") + f.Domain, BoxAddress(11));
    EXPECT_FALSE(bad.Ok);
    EXPECT_TRUE(bad.Text.startsWith(QStringLiteral("Виникла помилка\n"))) << bad.Text.toStdString();
    EXPECT_TRUE(bad.Text.contains(QStringLiteral("User unknown"))) << bad.Text.toStdString();
    EXPECT_TRUE(
        bad.Text.endsWith(QStringLiteral("електронною поштою отримувачу : nobody@") + f.Domain))
        << bad.Text.toStdString();
}

// Only the configured senders' replies are listed, by their address: a display
// name that quotes a sender's address is not enough. IMAP lists unseen ones only
// and leaves them unseen.
TEST(MailServers, ListingsKeepToTheSendersAndLeaveFlags) {
    REQUIRE_MAIL_SERVERS();
    const int box = 4;
    DropMessage(box, MakeMessage(kCustoms, QStringLiteral("r1"), QStringLiteral("r1@c")));
    DropMessage(box, MakeMessage(QStringLiteral("other@x.test"), QStringLiteral("o1"),
                                 QStringLiteral("o1@c")));
    DropMessage(box,
                MakeMessage(QStringLiteral("\"") + kCustoms + QStringLiteral("\" <evil@x.test>"),
                            QStringLiteral("fake"), QStringLiteral("f1@c")));
    DropMessage(box, MakeMessage(QStringLiteral("Митниця <REPLY@customs.test>"),
                                 QStringLiteral("r2"), QStringLiteral("r2@c")));
    DropMessage(box, MakeMessage(kCustoms, QStringLiteral("seen"), QStringLiteral("s1@c")), true);
    const QStringList senders = {QStringLiteral("smtp: ") + kCustoms, kCustoms2};

    QString error;
    const QList<TEDSMailMessage> pop =
        ReadMailHeaders(Pop3Box(box), false, senders, nullptr, error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(subjects(pop), (QStringList{"seen", "r2", "r1"}));
    // POP3 knows a message by its UIDL, never by the Message-ID header.
    EXPECT_FALSE(pop.value(1).MessageID.isEmpty());
    EXPECT_NE(pop.value(1).MessageID, QStringLiteral("r2@c"));
    EXPECT_EQ(pop.value(1).ServerId,
              QStringLiteral("pop3://%1@%2/%3")
                  .arg(Pop3Box(box).User, Pop3Box(box).End.Host, pop.value(1).MessageID));

    QList<std::pair<int, int>> calls;
    const QList<TEDSMailMessage> imap = ReadMailHeaders(
        ImapBox(box), true, senders,
        [&](int t, int i, bool&) {
            calls.append({t, i});
        },
        error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(subjects(imap), (QStringList{"r2", "r1"}));
    // Four unseen: total 5, first (5,1), then (5,n+1) after the n-th, and (0,-1) at the end.
    const QList<std::pair<int, int>> want = {{5, 1}, {5, 2}, {5, 3}, {5, 4}, {5, 5}, {0, -1}};
    EXPECT_EQ(calls, want);
    bool ok = false;
    EXPECT_GT(imap.value(0).MessageID.toUInt(&ok), 0u);
    EXPECT_TRUE(ok);

    // One message was seen before; no other has become seen.
    int seen = 0;
    for (const char* sub : {"/new", "/cur"})
        for (const QString& n : QDir(BoxMaildir(box) + QLatin1String(sub)).entryList(QDir::Files))
            seen += n.contains(QStringLiteral(":2,")) &&
                    n.section(QStringLiteral(":2,"), 1).contains(u'S');
    EXPECT_EQ(seen, 1);

    // No sender list: nothing, and no connection.
    calls.clear();
    EXPECT_TRUE(ReadMailHeaders(
                    ImapBox(box), true, {},
                    [&](int t, int i, bool&) {
                        calls.append({t, i});
                    },
                    error)
                    .isEmpty());
    EXPECT_TRUE(calls.isEmpty());
}

// A stop after three messages gives the matches among the three newest.
TEST(MailServers, StoppedListingReturnsTheMatchesSoFar) {
    REQUIRE_MAIL_SERVERS();
    const int box = 5;
    for (int i = 1; i <= 6; ++i)
        DropMessage(box, MakeMessage(i == 5 ? QStringLiteral("other@x.test") : kCustoms,
                                     QStringLiteral("m%1").arg(i), QStringLiteral("m%1@c").arg(i)));
    QString error;
    const QList<TEDSMailMessage> pop = ReadMailHeaders(
        Pop3Box(box), false, {kCustoms}, [](int t, int i, bool& stop) { stop = t > 0 && i >= 3; },
        error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(subjects(pop), (QStringList{"m6", "m4"}));
    const QList<TEDSMailMessage> imap = ReadMailHeaders(
        ImapBox(box), true, {kCustoms}, [](int t, int i, bool& stop) { stop = t > 0 && i >= 4; },
        error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(subjects(imap), (QStringList{"m6", "m4"}));
}

TEST(MailServers, ImapWithoutUnseenMessagesSaysSo) {
    REQUIRE_MAIL_SERVERS();
    LanguageScope ua(LANG_UKRAINIAN);
    const int box = 6;
    QString error;
    EXPECT_TRUE(ReadMailHeaders(ImapBox(box), true, {kCustoms}, nullptr, error).isEmpty());
    EXPECT_EQ(error,
              QStringLiteral("Нові повідомлення на сервері %1 відсутні").arg(MailFixture().Addr));
    DropMessage(box, MakeMessage(kCustoms, QStringLiteral("old"), QStringLiteral("old@c")), true);
    EXPECT_TRUE(ReadMailHeaders(ImapBox(box), true, {kCustoms}, nullptr, error).isEmpty());
    EXPECT_EQ(error,
              QStringLiteral("Нові повідомлення на сервері %1 відсутні").arg(MailFixture().Addr));
    LanguageScope ru(LANG_RUSSIAN);
    ReadMailHeaders(ImapBox(box), true, {kCustoms}, nullptr, error);
    EXPECT_EQ(error,
              QStringLiteral("Новые сообщения на сервере %1 отсутствуют").arg(MailFixture().Addr));
}

// IMAP removal keeps a copy in "PelmoRefuse" (created on first use); POP3
// removal takes exactly the listed messages.
TEST(MailServers, DeletingCopiesToRefuseFolderOverImap) {
    REQUIRE_MAIL_SERVERS();
    const int box = 7;
    for (int i = 1; i <= 3; ++i)
        DropMessage(box, MakeMessage(kCustoms, QStringLiteral("d%1").arg(i),
                                     QStringLiteral("d%1@c").arg(i)));
    QString error;
    const QList<TEDSMailMessage> list =
        ReadMailHeaders(ImapBox(box), true, {kCustoms}, nullptr, error);
    ASSERT_EQ(subjects(list), (QStringList{"d3", "d2", "d1"}));
    EXPECT_EQ(DeleteMailMessages(ImapBox(box), true, {list[0].MessageID, list[2].MessageID}), 2);
    EXPECT_EQ(subjects(ReadMailHeaders(ImapBox(box), true, {kCustoms}, nullptr, error)),
              (QStringList{"d2"}));
    EXPECT_EQ(InboxCount(box), 1);
    const QString refuse = BoxMaildir(box) + QStringLiteral("/.PelmoRefuse");
    const int copies =
        static_cast<int>(QDir(refuse + QStringLiteral("/cur")).entryList(QDir::Files).size() +
                         QDir(refuse + QStringLiteral("/new")).entryList(QDir::Files).size());
    EXPECT_EQ(copies, 2);
    // The folder is there now: a second removal uses it as it is.
    EXPECT_EQ(
        DeleteMailMessages(ImapBox(box), true, {list[1].MessageID, QStringLiteral("not-a-uid")}),
        1);
    EXPECT_EQ(InboxCount(box), 0);
    EXPECT_EQ(DeleteMailMessages(ImapBox(box), true, {}), 0);
}

TEST(MailServers, DeletingOverPop3TakesTheListedOnes) {
    REQUIRE_MAIL_SERVERS();
    const int box = 8;
    for (int i = 1; i <= 3; ++i)
        DropMessage(box, MakeMessage(kCustoms, QStringLiteral("p%1").arg(i),
                                     QStringLiteral("p%1@c").arg(i)));
    QString error;
    const QList<TEDSMailMessage> listed =
        ReadMailHeaders(Pop3Box(box), false, {kCustoms}, nullptr, error);
    ASSERT_EQ(subjects(listed), (QStringList{"p3", "p2", "p1"}));
    // By UIDL: a Message-ID names nothing here.
    EXPECT_EQ(DeleteMailMessages(Pop3Box(box), false, {QStringLiteral("p1@c")}), 0);
    EXPECT_EQ(
        DeleteMailMessages(Pop3Box(box), false, {listed[1].MessageID, QStringLiteral("nope")}), 1);
    EXPECT_EQ(subjects(ReadMailHeaders(Pop3Box(box), false, {kCustoms}, nullptr, error)),
              (QStringList{"p3", "p1"}));
}

// The certificate and the host name are always checked: an untrusted
// certificate and one for another name are refused with a clear reason.
TEST(MailServers, UntrustedOrWrongHostRefused) {
    REQUIRE_MAIL_SERVERS();
    LanguageScope ua(LANG_UKRAINIAN);
    const TMailFixture& f = MailFixture();
    TMailAccount untrusted = ImapBox(9);
    untrusted.End.CAFile.clear(); // the system store alone does not know the test CA
    TMailReport r = TestIncomingServer(untrusted, true);
    EXPECT_FALSE(r.Ok);
    EXPECT_TRUE(r.Text.startsWith(QStringLiteral("Помилка з'єднання з сервером\r\n")));
    EXPECT_TRUE(r.Error.contains(QStringLiteral("недовіреним"))) << r.Error.toStdString();

    TMailAccount smtp = SmtpBox(9, 465);
    smtp.End.CAFile.clear();
    r = SendMailMessage(smtp, true, {}, {}, {}, BoxAddress(9));
    EXPECT_FALSE(r.Ok);
    EXPECT_TRUE(r.Error.contains(QStringLiteral("недовіреним"))) << r.Error.toStdString();

    // Port 2465 shows a certificate of the same CA for other.pelmo.test.
    TMailAccount other = SmtpAccount(f.Addr, QStringLiteral("2465"), BoxAddress(9), f.Password,
                                     true, true, f.CAFile);
    // 2465 is not 465: the client waits for a greeting the server never sends
    // in clear, until its time-out.
    other.End.TimeoutSec = 2;
    r = SendMailMessage(other, true, {}, {}, {}, BoxAddress(9));
    EXPECT_FALSE(r.Ok);
    TMailAccount wrongName = other;
    wrongName.End.Implicit = true;
    r = SendMailMessage(wrongName, true, {}, {}, {}, BoxAddress(9));
    EXPECT_FALSE(r.Ok);
    EXPECT_TRUE(r.Error.contains(QStringLiteral("ім'я сервера не збігається")))
        << r.Error.toStdString();

    // A CA file that cannot be read, a wrong password, no server at all.
    TMailAccount badCa = ImapBox(9);
    badCa.End.CAFile = QStringLiteral("/nonexistent/ca.pem");
    EXPECT_TRUE(
        TestIncomingServer(badCa, true).Error.contains(QStringLiteral("/nonexistent/ca.pem")));
    TMailAccount badPass = Pop3Box(9);
    badPass.Password = QStringLiteral("wrong");
    r = TestIncomingServer(badPass, false);
    EXPECT_FALSE(r.Ok);
    EXPECT_FALSE(r.Text.contains(QStringLiteral("wrong")));
    TMailAccount badSmtp = SmtpBox(9, 587);
    badSmtp.Password = QStringLiteral("wrong");
    r = SendMailMessage(badSmtp, true, {}, {}, {}, BoxAddress(9));
    EXPECT_FALSE(r.Ok);
    EXPECT_TRUE(r.Error.contains(QStringLiteral("невірне ім'я користувача або пароль")))
        << r.Error.toStdString();
    EXPECT_FALSE(r.Text.contains(QStringLiteral("wrong")));
    EXPECT_TRUE(TestIncomingServer(Pop3Box(9), false).Ok);
    EXPECT_TRUE(TestIncomingServer(ImapBox(9), true).Ok);
    TMailAccount closed = ImapBox(9);
    closed.End.Port = 1; // nothing listens there
    EXPECT_FALSE(TestIncomingServer(closed, true).Ok);
}

// The server goes away in the middle of a listing or a removal: an error, the
// matches so far, and nothing removed.
TEST(MailServers, DroppedConnectionMidListing) {
    REQUIRE_MAIL_SERVERS();
    const int box = 10;
    for (int i = 1; i <= 10; ++i)
        DropMessage(box, MakeMessage(kCustoms, QStringLiteral("x%1").arg(i),
                                     QStringLiteral("x%1@c").arg(i), 4000));
    for (bool imap : {false, true}) {
        SCOPED_TRACE(imap ? "IMAP" : "POP3");
        TDropProxy proxy(MailFixture().Addr,
                         imap ? MailFixture().ImapsPort : MailFixture().Pop3sPort, 24000);
        TMailAccount a = imap ? ImapBox(box) : Pop3Box(box);
        a.End.Port = proxy.Port();
        QString error;
        bool ended = false;
        const QList<TEDSMailMessage> list = ReadMailHeaders(
            a, imap, {kCustoms}, [&](int t, int i, bool&) { ended = t == 0 && i == -1; }, error);
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(ended);
        EXPECT_LT(list.size(), 10);
    }
    {
        TDropProxy proxy(MailFixture().Addr, MailFixture().Pop3sPort, 24000);
        TMailAccount a = Pop3Box(box);
        a.End.Port = proxy.Port();
        QStringList all;
        for (int i = 1; i <= 10; ++i)
            all << QStringLiteral("x%1@c").arg(i);
        EXPECT_EQ(DeleteMailMessages(a, false, all), 0);
    }
    QString error;
    EXPECT_EQ(ReadMailHeaders(Pop3Box(box), false, {kCustoms}, nullptr, error).size(), 10);
    EXPECT_EQ(InboxCount(box), 10);
}

// One session per thread: listings on two threads at once.
TEST(MailServers, ThreadsWithTheirOwnSessions) {
    REQUIRE_MAIL_SERVERS();
    for (int box : {13, 14})
        for (int i = 1; i <= 3; ++i)
            DropMessage(box, MakeMessage(kCustoms, QStringLiteral("t%1").arg(i),
                                         QStringLiteral("t%1@c").arg(i)));
    int found[2] = {0, 0};
    std::thread a([&] {
        for (int k = 0; k < 5; ++k) {
            QString e;
            found[0] +=
                static_cast<int>(ReadMailHeaders(ImapBox(13), true, {kCustoms}, nullptr, e).size());
        }
    });
    std::thread b([&] {
        for (int k = 0; k < 5; ++k) {
            QString e;
            found[1] += static_cast<int>(
                ReadMailHeaders(Pop3Box(14), false, {kCustoms}, nullptr, e).size());
        }
    });
    a.join();
    b.join();
    EXPECT_EQ(found[0], 15);
    EXPECT_EQ(found[1], 15);
}

// When "PelmoRefuse" cannot be made (a file stands where its folder would be),
// the messages are still deleted and expunged, without a copy.
TEST(MailServers, DeletingWithoutRefuseFolderStillDeletes) {
    REQUIRE_MAIL_SERVERS();
    const int box = 18;
    QFile blocker(BoxMaildir(box) + QStringLiteral("/.PelmoRefuse"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    for (int i = 1; i <= 2; ++i)
        DropMessage(box, MakeMessage(kCustoms, QStringLiteral("n%1").arg(i),
                                     QStringLiteral("n%1@c").arg(i)));
    QString error;
    const QList<TEDSMailMessage> list =
        ReadMailHeaders(ImapBox(box), true, {kCustoms}, nullptr, error);
    ASSERT_EQ(list.size(), 2) << error.toStdString();
    EXPECT_EQ(DeleteMailMessages(ImapBox(box), true, {list[0].MessageID, list[1].MessageID}), 2);
    EXPECT_EQ(InboxCount(box), 0);
    EXPECT_TRUE(QFileInfo(BoxMaildir(box) + QStringLiteral("/.PelmoRefuse")).isFile());
}
