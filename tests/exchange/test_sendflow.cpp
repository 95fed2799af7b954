// Sending a certificate from the list as a user does: the send button, the
// dialog, the signing library, delivery to the suite's mail servers or to the
// local web service, and then what the mailbox, the journal, the package
// folder and the settings hold. pelmo-admin send goes the same ways.
#include "appevents.h"
#include "certlistmodel.h"
#include "datadir.h"
#include "dircommon.h"
#include "dmremote.h"
#include "editorpage.h"
#include "edslibrary.h"
#include "exchangeconfig.h"
#include "exchangejournal.h"
#include "exchangestate.h"
#include "fakeimfx.h"
#include "importmanager.h"
#include "langtext.h"
#include "mailjournalmodel.h"
#include "mailtestenv.h"
#include "mailtransport.h"
#include "mainharness.h"
#include "mainparams.h"
#include "msgbox.h"
#include "msghook.h"
#include "safezip.h"
#include "sendcommand.h"
#include "senddialog.h"
#include "sqltest.h"
#include "testenv.h"
#include "workerdialog.h"
#include "xmlinifile.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A control of a window by its object name; a missing one fails the test.
template <class T> T* Part(QObject& Window, const char* Name) {
    T* p = Window.findChild<T*>(QLatin1String(Name));
    EXPECT_TRUE(p) << "no control " << Name;
    return p;
}

// Sender, three customs reception mailboxes and the no-reply one: users of
// the suite's mail servers that no other test reads.
constexpr int kSenderBox = 21;
constexpr int kReceptionBoxes[] = {22, 23, 24};
constexpr int kNoReplyBox = 25;
constexpr int kCliSenderBox = 26;

QByteArray ReadAll(const QString& File) {
    QFile f(File);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool RunOpenssl(const QString& Dir, const QStringList& Args) {
    QProcess p;
    p.setWorkingDirectory(Dir);
    p.start(QStringLiteral(PELMO_OPENSSL), Args);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A mailbox of the suite's servers; without them (no root) an address of
// the same form, for the tests that do not mail.
QString Mailbox(int Box) {
    return MailFixture().Up ? BoxAddress(Box) : QStringLiteral("box%1@example.test").arg(Box);
}

// The installation configuration: the built-in sample with the suite's
// mailboxes, the given service endpoint and whole-call time-out.
void WriteExchangeConfig(const QString& Endpoint, int TimeoutSec = 30) {
    QByteArray xml = ReadAll(QString::fromLatin1(EXCHANGE_CONFIG_BUILTIN));
    ASSERT_FALSE(xml.isEmpty());
    for (int i = 0; i < 3; ++i)
        xml.replace(QStringLiteral("eur1-in%1@customs.example.invalid").arg(i + 1).toUtf8(),
                    Mailbox(kReceptionBoxes[i]).toUtf8());
    xml.replace("noreply@customs.example.invalid", Mailbox(kNoReplyBox).toUtf8());
    xml.replace("https://customs.example.invalid/ImfxOperations/ImfxOperations.asmx",
                Endpoint.toUtf8());
    xml.replace("<timeout>300</timeout>",
                QStringLiteral("<timeout>%1</timeout>").arg(TimeoutSec).toUtf8());
    // The installation's own file, not the sample.
    xml.replace(" sample=\"1\"", "");
    QFile f(DataDir() + u'/' + QString::fromLatin1(EXCHANGE_CONFIG_FILE));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(xml);
}

TMailParams SenderParams(int Box) {
    const TMailFixture& f = MailFixture();
    TMailParams p;
    p.SmtpServer = f.Addr;
    p.SmtpPort = QStringLiteral("587");
    p.SmtpSSL = true;
    p.SmtpAuthenticate = true;
    p.SmtpUser = Mailbox(Box);
    p.SmtpPassword = f.Password;
    p.SmtpMailAddr = Mailbox(Box);
    p.MailCAFile = f.CAFile;
    p.DuaneCode = QStringLiteral("UA100");
    p.AddDuaneCode = QStringLiteral("UA100110");
    return p;
}

struct TJournalRow {
    int Dir = -1, CorId = 0, SentBy = 0;
    QString FileName, Description;
    QByteArray Attach;
};

QList<TJournalRow> Journal() {
    QList<TJournalRow> rows;
    QSqlQuery q(TdmRemote::Instance()->GetDatabase(kCertAlias));
    if (!q.exec("SELECT dir, cor_id, sentby, filename, description, attach FROM mail_files ORDER "
                "BY filetime"))
        return rows; // the table is made by the first row
    while (q.next())
        rows.append({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toInt(),
                     q.value(3).toString(), q.value(4).toString(), q.value(5).toByteArray()});
    return rows;
}

// What an SMTP server says up to its go-ahead for the data, counted on a
// session of our own that then goes away: where a cut leaves a sender that
// has sent its message and never hears the answer.
qint64 SmtpBytesUpToData(const QString& Host, int Port, const QString& From, const QString& To) {
    QTcpSocket s;
    s.connectToHost(Host, quint16(Port));
    if (!s.waitForConnected(30000)) return -1;
    qint64 n = 0;
    auto reply = [&] {
        for (;;) {
            while (!s.canReadLine())
                if (!s.waitForReadyRead(30000)) return false;
            const QByteArray line = s.readLine();
            n += line.size();
            if (line.size() >= 4 && line[3] == ' ') return true;
        }
    };
    const bool ok = reply() && s.write("EHLO probe\r\n") > 0 && reply() &&
                    s.write("MAIL FROM:<" + From.toUtf8() + ">\r\n") > 0 && reply() &&
                    s.write("RCPT TO:<" + To.toUtf8() + ">\r\n") > 0 && reply() &&
                    s.write("DATA\r\n") > 0 && reply();
    s.abort();
    return ok ? n : -1;
}

QStringList Members(const QByteArray& Package) {
    TSafeZipReader zip;
    return zip.OpenBuffer(Package) ? zip.MemberNames() : QStringList();
}

class SendFlow : public MainHarness {
protected:
    static void SetUpTestSuite() {
        // A signing key of its own, without a password, for the signing library.
        g_keys = new QTemporaryDir;
        const QString d = g_keys->path();
        ASSERT_TRUE(
            RunOpenssl(d, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "s.key",
                           "-out", "s.pem", "-days", "2", "-subj", "/CN=Pelmo Send Test"}));
        ASSERT_TRUE(RunOpenssl(d, {"pkcs12", "-export", "-inkey", "s.key", "-in", "s.pem", "-out",
                                   "open.p12", "-passout", "pass:"}));
    }
    static void TearDownTestSuite() {
        delete g_keys;
        g_keys = nullptr;
    }

    // Questions are kept apart and answered as the test says.
    bool Keep(const TMessageRequest& r) override {
        if ((r.flags & 0xF) != MB_YESNO) return true;
        asked.append(r);
        return false;
    }
    int Answer(const TMessageRequest& r) override {
        return (r.flags & 0xF) == MB_YESNO ? (answerYes ? IDYES : IDNO) : IDOK;
    }
    void SetUp() override {
        ASSERT_TRUE(dir.isValid() && packages.isValid() && received.isValid());
        // The signing settings and the common settings are in the data folder of the test.
        qputenv("PELMO_DATA_DIR", dir.path().toUtf8());
        qputenv("PELMO_EDS_KEYFILE", (g_keys->path() + "/open.p12").toUtf8());
        qunsetenv("PELMO_EDS_PASSWORD_FILE");
        qunsetenv("PELMO_EDS_CAFILE");
        WriteEdsLibraryPath(QStringLiteral(PELMO_EDS_DIR));
        EdsResetLibraryDir();
        SetCurrentLanguage(LANG_UKRAINIAN);
        common = std::make_unique<TDirCommon>();
        common->SetImfxFilesDir(packages.path());
        MainHarness::SetUp();
    }
    void TearDown() override {
        MainHarness::TearDown();
        common.reset();
        EdsResetLibraryDir();
        qunsetenv("PELMO_EDS_KEYFILE");
    }

    int addCert() {
        QSqlQuery q(TdmRemote::Instance()->GetDatabase(kCertAlias));
        EXPECT_TRUE(q.exec("INSERT INTO cert (cor_type, cor_number, cor_fill_date, cor_lang) "
                           "VALUES (1, 'UA/77', '2026-01-10', 'EN')"));
        const int id = q.lastInsertId().toInt();
        EXPECT_TRUE(q.exec(
            QStringLiteral("INSERT INTO cert_goods (cor_id, cor_g_num, cor_g_name, cor_g_quant) "
                           "VALUES (%1, 1, 'WHEAT', 10)")
                .arg(id)));
        return id;
    }
    TMainFrm& start(const TMailParams& Params) {
        frm = std::make_unique<TMainFrm>();
        EXPECT_TRUE(frm->Startup());
        frm->MailParams() = Params;
        frm->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(frm.get()));
        // The checks that follow the first screen (the printer) are part of starting.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !frm->StartupChecksPending(); }));
        // Unfilled boxes are not what these tests are about.
        frm->Editor()->SetUnfilledAsk([](const QString&, const TWarnList&) { return true; });
        return *frm;
    }
    // The program's settings, as the window writes them when it closes, where
    // pelmo-admin reads them; the web service unless the command says mail.
    void writeAdminSettings() {
        TMailParams p = SenderParams(kCliSenderBox);
        p.UseSoap = true;
        p.EDSPath = QStringLiteral(PELMO_EDS_DIR);
        SetProgramBaseName(QStringLiteral("pelmo"));
        TMainParams all;
        all.Mail = p;
        all.Language = LANG_UKRAINIAN;
        QStringList pairs = MainParamsToPairs(all);
        // A password as an older settings file holds it: readable by any user.
        for (QString& pair : pairs)
            if (pair.startsWith(QStringLiteral("SmtpPassword=")))
                pair = QStringLiteral("SmtpPassword=") +
                       QString::fromLatin1(p.SmtpPassword.toUtf8().toBase64());
        {
            // Written when it goes, before the common settings are read and written.
            TXmlIniFile ini;
            ini.WriteSection(kMainSection, QStringLiteral("PrivateSettings"), pairs);
            WriteEdsLibraryPath(p.EDSPath);
        }
        common->SetImfxFilesDir(packages.path());
        common->WriteCommonSettings();
        TdmRemote::ReleaseInstance(); // the command opens the database itself
    }
    // Presses the send button and answers the dialog as a user would.
    void send(const QString& AddCode, bool UseSoap, bool Ok = true) {
        dialogSeen = false;
        QTimer::singleShot(0, [&, AddCode, UseSoap, Ok] {
            auto* dlg = qobject_cast<TEDSMailParam*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dlg) << "the send dialog is shown";
            dialogSeen = true;
            EXPECT_EQ(dlg->edEmailAddr->text(), frm->MailParams().SmtpMailAddr);
            dlg->edDuaneSlave->selectAll();
            QTest::keyClick(dlg->edDuaneSlave, Qt::Key_Delete);
            QTest::keyClicks(dlg->edDuaneSlave, AddCode);
            dlg->cbUseSoap->setChecked(UseSoap);
            (Ok ? dlg->btnOK : dlg->btnCancel)->click();
            // Apply refused while a field is invalid: the user gives up.
            applyRefused = Ok && dlg->isVisible();
            if (applyRefused) dlg->btnCancel->click();
        });
        QToolButton* b = frm->findChild<QToolButton*>(QStringLiteral("btnSendMail"));
        ASSERT_TRUE(b && b->isEnabled());
        b->click();
        EXPECT_TRUE(dialogSeen);
    }
    QStringList packageFiles() const {
        return QDir(packages.path()).entryList({"*.imfx"}, QDir::Files);
    }
    // Runs Action once the send's progress is on screen, from its event loop.
    void whileSending(std::function<void(TWorkerDialog&)> Action) {
        auto* t = new QTimer(frm.get());
        t->setInterval(10);
        QObject::connect(t, &QTimer::timeout, [t, Action] {
            if (auto* d = qobject_cast<TWorkerDialog*>(QApplication::activeModalWidget())) {
                t->stop();
                t->deleteLater();
                Action(*d);
            }
        });
        t->start();
    }

    static QTemporaryDir* g_keys;
    QTemporaryDir packages, received;
    std::unique_ptr<TDirCommon> common;
    QList<TMessageRequest> asked;
    bool answerYes = true;
    bool dialogSeen = false;
    bool applyRefused = false;
};
QTemporaryDir* SendFlow::g_keys = nullptr;

TEST_F(SendFlow, ByMailToACustomsMailbox) {
    REQUIRE_MAIL_SERVERS();
    WriteExchangeConfig(QStringLiteral("http://127.0.0.1:9/unused"));
    const int id = addCert();
    TMainFrm& w = start(SenderParams(kSenderBox));
    shown.clear(); // the start-up's own notices

    // Cancelled or incomplete: nothing is built, the settings stay.
    send("UA200220", false, false);
    send("", false);
    EXPECT_TRUE(applyRefused) << "no additional code: Apply does not close the dialog";
    send("UA12", false);
    EXPECT_TRUE(applyRefused) << "a code shorter than 5";
    EXPECT_TRUE(packageFiles().isEmpty());
    EXPECT_EQ(w.MailParams().AddDuaneCode, QStringLiteral("UA100110"));
    EXPECT_TRUE(Journal().isEmpty());
    for (const TMessageRequest& r : shown)
        ADD_FAILURE() << "shown: " << r.text.toStdString();

    QMap<int, int> before;
    int beforeAll = 0;
    for (int box : kReceptionBoxes)
        beforeAll += before[box] = InboxCount(box);
    send("UA200220", false);
    EXPECT_FALSE(applyRefused);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].caption, QStringLiteral("Електронні повідомлення"));
    EXPECT_TRUE(shown[0].text.startsWith(QStringLiteral("Повідомлення")))
        << shown[0].text.toStdString();
    EXPECT_EQ(w.MailParams().AddDuaneCode, QStringLiteral("UA200220"))
        << "stored once a package was built";

    const QList<TJournalRow> rows = Journal();
    ASSERT_EQ(rows.size(), 1);
    const TJournalRow& row = rows[0];
    const QString file =
        QDate::currentDate().toString("yyyyMMdd") + QStringLiteral("_%1.imfx").arg(id);
    EXPECT_EQ(row.Dir, 0);
    EXPECT_EQ(row.CorId, id);
    EXPECT_EQ(row.SentBy, 1);
    EXPECT_EQ(row.FileName, file);
    EXPECT_TRUE(packageFiles().isEmpty()) << "the mailed package is removed";
    const QStringList members = Members(row.Attach);
    for (const char* m : {"envelope.xml", "doclist.xml", "doclist.p7s"})
        EXPECT_TRUE(members.contains(QLatin1String(m))) << m;
    EXPECT_EQ(w.findChild<QLabel*>("StatusPanel1")->text(),
              QStringLiteral("%1 відправлено на %2").arg(file, row.Description));

    // The journal names the mailbox it went to, one of the three reception ones.
    int box = 0;
    for (int b : kReceptionBoxes)
        if (BoxAddress(b) == row.Description) box = b;
    ASSERT_NE(box, 0) << row.Description.toStdString();
    ASSERT_TRUE(WaitForInbox(box, before[box] + 1))
        << "delivered into the mailbox the journal names";
    int after = 0;
    for (int b : kReceptionBoxes)
        after += InboxCount(b);
    EXPECT_EQ(after, beforeAll + 1) << "one customs mailbox only";
    // Read back as the customs side would: subject = file name, the package attached.
    QString error;
    const QList<TEDSMailMessage> list =
        ReadMailHeaders(ImapBox(box), true, {BoxAddress(kSenderBox)}, nullptr, error);
    ASSERT_FALSE(list.isEmpty()) << error.toStdString();
    EXPECT_EQ(list[0].Subject, file);
    QString text;
    const QStringList files =
        ReadMailContent(ImapBox(box), true, list[0].MessageID, received.path(), text);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(QFileInfo(files[0]).fileName(), file);
    EXPECT_EQ(ReadAll(files[0]), row.Attach) << "the journal keeps the bytes that were mailed";
    DeleteMailMessages(ImapBox(box), true, {list[0].MessageID});
}

TEST_F(SendFlow, MailThatFailsKeepsThePackageAndWritesNoJournal) {
    REQUIRE_MAIL_SERVERS();
    WriteExchangeConfig(QStringLiteral("http://127.0.0.1:9/unused"));
    addCert();
    TMailParams p = SenderParams(kSenderBox);
    p.SmtpPassword = QStringLiteral("wrong");
    start(p);
    shown.clear();
    send("UA200220", false);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].flags & 0xF0, unsigned(MB_ICONERROR));
    EXPECT_TRUE(shown[0].text.startsWith(QStringLiteral("Виникла помилка")))
        << shown[0].text.toStdString();
    EXPECT_TRUE(shown[0].text.contains(packages.path()))
        << "the report names the folder it is kept in";
    EXPECT_EQ(packageFiles().size(), 1);
    EXPECT_TRUE(Journal().isEmpty());
}

TEST_F(SendFlow, ThroughTheWebService) {
    const int id = addCert();
    TMainFrm& w = start(SenderParams(kSenderBox));
    const QString file =
        QDate::currentDate().toString("yyyyMMdd") + QStringLiteral("_%1.imfx").arg(id);

    // Each outcome but acceptance: its own text, the package kept; a journal
    // row (with the bytes a resend sends) only where customs may hold it.
    const QString refused = QStringLiteral("При обробці повідомленя на стороні сервера");
    const QString notSent = QStringLiteral("Повідомлення не відправлено: ");
    const QString unknown = QStringLiteral("Відповідь не отримано: митниця могла отримати пакет (");
    struct Case {
        const char* what;
        QString mode;
        QStringList extra;
        int timeoutSec;
        QString start;
        const char* reason;
    } failures[] = {
        {"non-zero code",
         "error",
         {"--code", "17", "--message", "Підпис не перевірено"},
         30,
         refused,
         "Підпис не перевірено"},
        {"fault",
         "fault",
         {"--message", "Server was unable to process request."},
         30,
         refused,
         "Server was unable to process request."},
        {"time-out after the upload",
         "slow",
         {"--delay", "20000"},
         1,
         unknown,
         "не відповів за відведений час"},
        {"connection dropped after the upload",
         "drop",
         {},
         30,
         unknown,
         "Помилка обміну з сервісом"},
        {"an answer of 64 MB", "big", {}, 30, unknown, "більша за 4 МБ"},
        {"unreachable", "", {}, 30, notSent, "Не вдалося з'єднатися"},
    };
    int unanswered = 0;
    for (const Case& c : failures) {
        std::unique_ptr<TFakeImfx> fake;
        QString endpoint =
            QStringLiteral("http://127.0.0.1:%1/ImfxOperations.asmx").arg(UnusedLoopbackPort());
        if (!c.mode.isEmpty()) {
            fake = std::make_unique<TFakeImfx>(c.mode, received.path(), c.extra);
            ASSERT_FALSE(fake->Endpoint().isEmpty()) << fake->Log().toStdString();
            endpoint = fake->Endpoint();
        }
        WriteExchangeConfig(endpoint, c.timeoutSec);
        shown.clear();
        send("UA200220", true);
        ASSERT_EQ(shown.size(), 1) << c.what;
        EXPECT_EQ(shown[0].caption, QStringLiteral("Попередження")) << c.what;
        EXPECT_TRUE(shown[0].text.startsWith(c.start))
            << c.what << ": " << shown[0].text.toStdString();
        EXPECT_TRUE(shown[0].text.contains(QString::fromUtf8(c.reason)))
            << c.what << ": " << shown[0].text.toStdString();
        if (c.start == refused) {
            EXPECT_TRUE(shown[0].text.endsWith(QStringLiteral("Повідомлення відхилено.")))
                << c.what;
        }
        if (c.start == unknown) {
            EXPECT_TRUE(shown[0].text.endsWith(
                QStringLiteral("Перевірте журнал перед повторним відправленням.")))
                << c.what;
        }
        unanswered += c.start == unknown;
        EXPECT_EQ(Journal().size(), unanswered) << c.what;
        EXPECT_EQ(packageFiles(), QStringList{file}) << c.what;
    }

    // A local error before any traffic: the configuration without the upload key.
    {
        TFakeImfx fake("ok", received.path());
        WriteExchangeConfig(fake.Endpoint());
        QFile f(DataDir() + QStringLiteral("/exchange.xml"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray xml = f.readAll();
        xml.replace("name=\"PUB2\"", "name=\"OLD\"");
        f.resize(0);
        f.write(xml);
        f.close();
        shown.clear();
        send("UA200220", true);
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0].text,
                  notSent + QStringLiteral("Помилка шифрування вихідного повідомлення"));
        EXPECT_FALSE(fake.Log().contains("request")) << "nothing reached the service";
    }

    // Accepted: journalled with the package's bytes, kept, and the service got
    // exactly that package once it decrypted it.
    TFakeImfx fake("ok", received.path());
    ASSERT_FALSE(fake.Endpoint().isEmpty()) << fake.Log().toStdString();
    WriteExchangeConfig(fake.Endpoint());
    shown.clear();
    send("UA200220", true);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].caption, QStringLiteral("WEB-сервіс"));
    EXPECT_EQ(shown[0].text, QStringLiteral("Повідомлення відправлено."));
    const QList<TJournalRow> rows = Journal();
    ASSERT_EQ(rows.size(), unanswered + 1);
    EXPECT_EQ(rows.last().SentBy, 2);
    EXPECT_EQ(rows.last().Description, QStringLiteral("WEB-сервіс ДМСУ"));
    EXPECT_EQ(rows.last().FileName, file);
    const QByteArray package = ReadAll(QDir(packages.path()).filePath(file));
    EXPECT_EQ(rows.last().Attach, package);
    EXPECT_EQ(ReadAll(QDir(received.path()).filePath(file)), package) << fake.Log().toStdString();
    EXPECT_TRUE(w.MailParams().UseSoap);
    EXPECT_EQ(w.findChild<QLabel*>("StatusPanel1")->text(),
              QStringLiteral("%1 відправлено через WEB-сервіс").arg(file));
}

// A slow service: the command is off while its send runs, a second press
// sends nothing, and each delivery has its row.
TEST_F(SendFlow, OneSendAtATimeAgainstASlowService) {
    const int id = addCert();
    TMainFrm& w = start(SenderParams(kSenderBox));
    TFakeImfx fake("hold", received.path());
    ASSERT_FALSE(fake.Endpoint().isEmpty()) << fake.Log().toStdString();
    WriteExchangeConfig(fake.Endpoint());
    QToolButton* b = w.findChild<QToolButton*>(QStringLiteral("btnSendMail"));
    for (int round = 1; round <= 2; ++round) {
        shown.clear();
        bool seen = false;
        whileSending([&](TWorkerDialog& d) {
            seen = true;
            EXPECT_TRUE(d.isVisible()) << "the progress is on screen while the service is silent";
            EXPECT_TRUE(d.isModal());
            EXPECT_FALSE(b->isEnabled()) << "the command is off while a send runs";
            b->click();
            TMailParams params = w.MailParams();
            EXPECT_FALSE(w.SendCommand()->Run(id, params, packages.path()))
                << "nor does the command itself start";
            EXPECT_TRUE(fake.WaitForHeld(round)) << fake.Log().toStdString();
            fake.Release();
        });
        send("UA200220", true);
        EXPECT_TRUE(seen);
        ASSERT_EQ(shown.size(), 1) << round;
        EXPECT_EQ(shown[0].text, QStringLiteral("Повідомлення відправлено."));
        EXPECT_EQ(Journal().size(), round) << "every delivery journaled";
        EXPECT_EQ(fake.Log().count("fakeimfx: request "), round) << "one package in flight";
        EXPECT_TRUE(b->isEnabled());
    }

    // Sent before: the command asks first, telling when and how it went and
    // whether customs answered; "no" sends nothing.
    ASSERT_EQ(asked.size(), 1) << "asked before the second send";
    EXPECT_TRUE(asked[0].text.startsWith(QStringLiteral("Сертифікат вже відправлявся:")))
        << asked[0].text.toStdString();
    EXPECT_TRUE(asked[0].text.contains(QStringLiteral("WEB-сервіс ДМСУ: прийнято")));
    EXPECT_TRUE(asked[0].text.contains(QStringLiteral("Відповіді митниці немає.")));
    TExchangeLogEntry reply;
    reply.Dir = 1;
    reply.CorId = id;
    reply.FileName = QStringLiteral("decision.xml");
    reply.Description = Mailbox(kNoReplyBox);
    reply.Bytes = "<decision/>";
    ASSERT_TRUE(WriteExchangeJournal(TdmRemote::Instance()->GetDatabase(kCertAlias), reply));
    asked.clear();
    answerYes = false;
    b->click();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].text.count(QStringLiteral(": прийнято")), 2) << asked[0].text.toStdString();
    EXPECT_TRUE(asked[0].text.contains(QStringLiteral("Відповідь митниці отримано")))
        << asked[0].text.toStdString();
    EXPECT_EQ(fake.Log().count("fakeimfx: request "), 2) << "no: nothing sent";
    EXPECT_EQ(Journal().size(), 3);
}

// An upload that lost its answer is sent again from the journal's sent folder:
// the journaled bytes (so the same MessageId), the same way, with the progress
// on screen, and recorded as delivered; an accepted row is not sent again.
TEST_F(SendFlow, UnansweredPackageSentAgainFromTheJournal) {
    const int id = addCert();
    TMainFrm& w = start(SenderParams(kSenderBox));
    {
        TFakeImfx drop("drop", received.path());
        ASSERT_FALSE(drop.Endpoint().isEmpty()) << drop.Log().toStdString();
        WriteExchangeConfig(drop.Endpoint());
        shown.clear();
        send("UA200220", true);
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown[0].text.startsWith(QStringLiteral("Відповідь не отримано")))
            << shown[0].text.toStdString();
    }
    const QList<TJournalRow> rows = Journal();
    ASSERT_EQ(rows.size(), 1);
    ASSERT_FALSE(rows[0].Attach.isEmpty());
    EXPECT_EQ(ReadAll(QDir(packages.path()).filePath(rows[0].FileName)), rows[0].Attach)
        << "what went out";

    QTemporaryDir again;
    TFakeImfx hold("hold", again.path());
    ASSERT_FALSE(hold.Endpoint().isEmpty()) << hold.Log().toStdString();
    WriteExchangeConfig(hold.Endpoint());
    TfrmImportManager im(&w, w.MailParams(), {}, TdmRemote::Instance());
    im.SetInitialFolder(TfrmImportManager::fldSent);
    SendAppMessage(&im, WM_IMPORTINIT);
    im.show();
    ASSERT_EQ(im.FocusedFolder(), int(TfrmImportManager::fldSent));
    ASSERT_EQ(Part<TMailJournalModel>(im, "MailArchTable")->rowCount(), 1);
    EXPECT_TRUE(Part<QAction>(im, "ResendAction")->isEnabled()) << "customs may not have it";
    bool seen = false;
    whileSending([&](TWorkerDialog& d) {
        seen = true;
        EXPECT_TRUE(d.isModal());
        EXPECT_TRUE(hold.WaitForHeld(1)) << hold.Log().toStdString();
        hold.Release();
    });
    shown.clear();
    Part<QAction>(im, "ResendAction")->trigger();
    EXPECT_TRUE(seen);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text, QStringLiteral("Повідомлення відправлено."));
    EXPECT_EQ(ReadAll(QDir(again.path()).filePath(rows[0].FileName)), rows[0].Attach)
        << hold.Log().toStdString();
    EXPECT_EQ(Journal().size(), 1) << "the same row, no second one";
    QList<TExchangeState> sends;
    ASSERT_TRUE(EarlierSends(TdmRemote::Instance()->GetDatabase(kCertAlias), id, sends));
    ASSERT_EQ(sends.size(), 2);
    EXPECT_EQ(sends[0].Outcome, TSendState::Unknown);
    EXPECT_EQ(sends[1].Outcome, TSendState::Delivered);
    EXPECT_EQ(sends[1].FileTime, sends[0].FileTime);
    EXPECT_EQ(sends[1].Sha256, Sha256Hex(rows[0].Attach));
    EXPECT_EQ(Part<TMailJournalModel>(im, "MailArchTable")->Outcome(0), TSendState::Delivered);
    EXPECT_FALSE(Part<QAction>(im, "ResendAction")->isEnabled()) << "accepted: not sent again";
    shown.clear();
    Part<QAction>(im, "ResendAction")->trigger();
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(hold.Log().count("fakeimfx: request "), 1);
    im.close();
}

// Cancel while the service or the mail server keeps silent: the connection
// is cut at once and the outcome told as it is.
TEST_F(SendFlow, CancelOfASlowServiceAndOfASlowMailServer) {
    const int id = addCert();
    // A mail server that takes the connection and never greets.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    TMailParams p = SenderParams(kSenderBox);
    p.SmtpServer = QStringLiteral("127.0.0.1");
    p.SmtpPort = QString::number(silent.serverPort());
    p.SmtpSSL = false;
    p.SmtpAuthenticate = false;
    TMainFrm& w = start(p);
    TFakeImfx fake("hold", received.path());
    ASSERT_FALSE(fake.Endpoint().isEmpty()) << fake.Log().toStdString();
    WriteExchangeConfig(fake.Endpoint());

    const struct {
        bool soap;
        QString start;
    } cases[] = {
        // The package went out whole: customs may hold it.
        {true, QStringLiteral(
                   "Відповідь не отримано: митниця могла отримати пакет (Відправлення перервано)")},
        // Nothing left before the server's greeting.
        {false, QStringLiteral("Повідомлення не відправлено: Відправлення перервано")},
    };
    for (const auto& c : cases) {
        shown.clear();
        bool cancelled = false;
        whileSending([&](TWorkerDialog& d) {
            if (c.soap) {
                EXPECT_TRUE(fake.WaitForHeld(1)) << fake.Log().toStdString();
            }
            d.btnCancel->click();
            cancelled = true;
        });
        send("UA200220", c.soap);
        EXPECT_TRUE(cancelled);
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown[0].text.startsWith(c.start)) << shown[0].text.toStdString();
        EXPECT_EQ(Journal().size(), 1) << "only the unanswered upload is journaled";
        EXPECT_EQ(packageFiles().size(), 1) << "the package is kept";
        EXPECT_TRUE(w.findChild<QToolButton*>(QStringLiteral("btnSendMail"))->isEnabled());
    }
    // Both ends are recorded beside the journal, written by the worker.
    QList<TExchangeState> sends;
    ASSERT_TRUE(EarlierSends(TdmRemote::Instance()->GetDatabase(kCertAlias), id, sends));
    ASSERT_EQ(sends.size(), 2);
    EXPECT_EQ(sends[0].Outcome, TSendState::Unknown);
    EXPECT_EQ(sends[0].Reason, QStringLiteral("Відправлення перервано"));
    EXPECT_EQ(sends[1].Outcome, TSendState::NotSent);
}

// The mail server goes away after the message went out and before its
// answer: the user is told customs may hold it; the row keeps what went out.
TEST_F(SendFlow, MailCutAfterTheMessageIsUnknown) {
    REQUIRE_MAIL_SERVERS();
    WriteExchangeConfig(QStringLiteral("http://127.0.0.1:9/unused"));
    addCert();
    const qint64 upToData = SmtpBytesUpToData(MailFixture().Addr, 2525, BoxAddress(kSenderBox),
                                              BoxAddress(kReceptionBoxes[0]));
    ASSERT_GT(upToData, 0);
    TDropProxy proxy(MailFixture().Addr, 2525, upToData);
    TMailParams p = SenderParams(kSenderBox);
    p.SmtpPort = QString::number(proxy.Port());
    p.SmtpSSL = false;
    p.SmtpAuthenticate = false;
    start(p);
    shown.clear();
    send("UA200220", false);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].text.startsWith(
        QStringLiteral("Відповідь не отримано: митниця могла отримати пакет (")))
        << shown[0].text.toStdString();
    const QList<TJournalRow> rows = Journal();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].SentBy, 1);
    EXPECT_EQ(packageFiles().size(), 1) << "kept for a look before sending again";
}

// The sample configuration built into the program sends nothing, nor does
// a copy of it in the data folder.
TEST_F(SendFlow, TheSampleConfigurationSendsNothing) {
    addCert();
    start(SenderParams(kSenderBox));
    for (bool copied : {false, true}) {
        if (copied) {
            ASSERT_TRUE(QFile::copy(QString::fromLatin1(EXCHANGE_CONFIG_BUILTIN),
                                    DataDir() + u'/' + QString::fromLatin1(EXCHANGE_CONFIG_FILE)));
        }
        for (bool soap : {true, false}) {
            shown.clear();
            send("UA200220", soap);
            ASSERT_EQ(shown.size(), 1);
            EXPECT_TRUE(shown[0].text.contains(QStringLiteral("exchange.xml")))
                << shown[0].text.toStdString();
            EXPECT_TRUE(shown[0].text.contains(QDir::toNativeSeparators(DataDir())))
                << shown[0].text.toStdString();
            EXPECT_TRUE(packageFiles().isEmpty()) << "nothing is built";
        }
    }
    EXPECT_TRUE(Journal().isEmpty());
}

// A mail server that speaks no TLS, on a loopback address that is not this
// computer's name for itself: greets, refuses STLS/STARTTLS, and keeps what it
// was told.
class TPlainMailServer {
public:
    explicit TPlainMailServer(bool Imap) {
        FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.2", &a.sin_addr);
        ::bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(FListen, 1);
        socklen_t len = sizeof a;
        ::getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len);
        Port = ntohs(a.sin_port);
        FThread = std::thread([this, Imap] {
            const int c = ::accept(FListen, nullptr, nullptr);
            if (c < 0) return;
            const QByteArray hello = Imap ? "* OK ready\r\n" : "+OK ready\r\n";
            ::send(c, hello.constData(), size_t(hello.size()), MSG_NOSIGNAL);
            char buf[512];
            QByteArray line;
            for (;;) {
                pollfd p{c, POLLIN, 0};
                if (::poll(&p, 1, 30000) <= 0) break;
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                line += QByteArray(buf, int(n));
                Seen += QByteArray(buf, int(n));
                while (line.contains('\n')) {
                    const QByteArray one = line.left(line.indexOf('\n') + 1);
                    line.remove(0, one.size());
                    const QByteArray tag = one.split(' ').first();
                    const QByteArray answer =
                        Imap ? tag + " NO no TLS here\r\n" : QByteArray("-ERR no TLS here\r\n");
                    ::send(c, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL);
                }
            }
            ::close(c);
        });
    }
    ~TPlainMailServer() { Finish(); }
    // Everything the client said, once it has gone.
    QByteArray Finish() {
        if (FThread.joinable()) {
            ::shutdown(FListen, SHUT_RDWR);
            FThread.join();
            ::close(FListen);
        }
        return Seen;
    }
    int Port = 0;
    QByteArray Seen;

private:
    int FListen = -1;
    std::thread FThread;
};

// A password goes only over TLS: a plain connection is upgraded where the
// server offers it, no login is made where it does not; this computer itself
// is the exception.
TEST_F(SendFlow, LoginsOnlyOverTls) {
    for (const char* local : {"localhost", "127.0.0.1", "::1"})
        EXPECT_TRUE(MailIsLocalHost(QLatin1String(local))) << local;
    EXPECT_FALSE(MailIsLocalHost(QStringLiteral("127.0.0.2")));
    for (bool imap : {false, true}) {
        SCOPED_TRACE(imap ? "IMAP" : "POP3");
        TPlainMailServer server(imap);
        const QString port = QString::number(server.Port);
        const TMailAccount a = imap ? ImapAccount("127.0.0.2", port, "box1", "secret", false, {})
                                    : Pop3Account("127.0.0.2", port, "box1", "secret", false, {});
        const TMailReport r = TestIncomingServer(a, imap);
        EXPECT_FALSE(r.Ok);
        EXPECT_TRUE(r.Text.contains(MailNeedsTlsText(QStringLiteral("127.0.0.2"))))
            << r.Text.toStdString();
        const QByteArray seen = server.Finish();
        EXPECT_FALSE(seen.contains("secret")) << seen.toStdString();
        EXPECT_TRUE(seen.contains(imap ? "STARTTLS" : "STLS")) << seen.toStdString();
    }

    REQUIRE_MAIL_SERVERS();
    const TMailFixture& f = MailFixture();
    // The plain port offers no STARTTLS: no login, nothing sent.
    TMailReport r = SendMailMessage(
        SmtpAccount(f.Addr, "2525", BoxAddress(kSenderBox), f.Password, false, true, f.CAFile),
        false, {}, "tls", BoxAddress(kSenderBox), BoxAddress(kSenderBox));
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Error, MailNeedsTlsText(f.Addr));
    EXPECT_EQ(r.Failure, TSmtpFailure::NotSent);
    // The submission port offers it: TLS unticked, the login still goes over TLS.
    r = SendMailMessage(
        SmtpAccount(f.Addr, "587", BoxAddress(kSenderBox), f.Password, false, true, f.CAFile),
        false, {}, "tls", BoxAddress(kSenderBox), BoxAddress(kSenderBox));
    EXPECT_TRUE(r.Ok) << r.Text.toStdString();
    ClearMailFrom(kSenderBox, BoxAddress(kSenderBox));
}

// The journal message of the main window: rows for whole messages only, and
// two files of the same 2-second step both kept.
TEST_F(SendFlow, JournalMessageOfTheMainWindow) {
    TMainFrm& w = start(SenderParams(kSenderBox));
    TExchangeLogEntry e;
    e.Dir = 1;
    e.CorId = 7;
    e.FileName = QStringLiteral("reply.xml");
    e.Description = Mailbox(kNoReplyBox);
    e.Time = QDateTime(QDate(2026, 12, 14), QTime(15, 30, 12));
    const QString text = ExchangeLogText(e);
    EXPECT_EQ(SendAppMessage(&w, WM_LOGEXCHANGE, 0, 0, text, QByteArray("<reply/>")), 1);
    EXPECT_EQ(SendAppMessage(&w, WM_LOGEXCHANGE, 0, 0, text, QByteArray("<second/>")), 1);
    SendAppMessage(&w, WM_LOGEXCHANGE, 0, 0, text, QByteArray()); // no bytes
    SendAppMessage(&w, WM_LOGEXCHANGE, 0, 0, QStringLiteral("1|7|reply.xml||0|"),
                   QByteArray("x")); // no description
    const QList<TJournalRow> rows = Journal();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].Attach, QByteArray("<reply/>"));
    EXPECT_EQ(rows[1].Attach, QByteArray("<second/>"));
    EXPECT_EQ(rows[1].Dir, 1);
    EXPECT_EQ(rows[1].CorId, 7);
    EXPECT_TRUE(shown.size() <= 1)
        << "the journal never speaks"; // the start-up's printer notice at most
}

// The list's mail button opens the import manager over the customs
// mailboxes of the installation, and closing it returns to the list.
TEST_F(SendFlow, MailListButtonOpensTheImportManager) {
    WriteExchangeConfig(QStringLiteral("http://127.0.0.1:9/unused"));
    TMainFrm& w = start(SenderParams(kSenderBox));
    QStringList filter;
    bool closedWhileOpen = false;
    QTimer::singleShot(0, [&] {
        auto* im = qobject_cast<TfrmImportManager*>(QApplication::activeModalWidget());
        ASSERT_TRUE(im) << "the import manager is shown modally";
        filter = im->MailAddList();
        im->close();
        closedWhileOpen = true;
    });
    QToolButton* b = w.findChild<QToolButton*>(QStringLiteral("btnMailList"));
    ASSERT_TRUE(b && b->isEnabled());
    b->click();
    EXPECT_TRUE(closedWhileOpen);
    QStringList expected;
    for (int box : kReceptionBoxes)
        expected << Mailbox(box);
    expected << Mailbox(kNoReplyBox);
    EXPECT_EQ(filter, expected);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The command line: the settings file says how, the journal row is written,
// a refusal is a non-zero exit with the reason.
TEST_F(SendFlow, PelmoAdminSend) {
    const int id = addCert();
    const QString file =
        QDate::currentDate().toString("yyyyMMdd") + QStringLiteral("_%1.imfx").arg(id);
    writeAdminSettings();

    // The certificate has no exporter: the command lists what is missing
    // unless told to send it anyway.
    auto run = [&](const QStringList& Args, QString* Err = nullptr, bool AllowUnfilled = true) {
        QProcess proc;
        QStringList args{"send", "--cert", QString::number(id)};
        if (AllowUnfilled) args << "--allow-unfilled";
        proc.start(QStringLiteral(PELMO_ADMIN_EXE), args + Args);
        EXPECT_TRUE(proc.waitForFinished(120000));
        if (Err) *Err = QString::fromUtf8(proc.readAllStandardError());
        return proc.exitCode();
    };
    QString err;
    // Without an installation's exchange.xml: the sample is refused.
    EXPECT_EQ(run({}, &err), 1);
    EXPECT_TRUE(err.contains(QStringLiteral("exchange.xml"))) << err.toStdString();
    {
        TFakeImfx fake("ok", received.path());
        WriteExchangeConfig(fake.Endpoint());
        EXPECT_EQ(run({}, &err, false), 1);
        EXPECT_TRUE(
            err.contains(QStringLiteral("unfilled fields (--allow-unfilled sends it anyway)")))
            << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("Графа 1: Назва"))) << err.toStdString();
        EXPECT_FALSE(fake.Log().contains("request")) << "nothing was sent";
        EXPECT_TRUE(packageFiles().isEmpty());
    }
    {
        TFakeImfx fake("error", received.path(), {"--code", "17", "--message", "Відхилено"});
        WriteExchangeConfig(fake.Endpoint());
        EXPECT_EQ(run({}, &err), 1);
        EXPECT_TRUE(err.contains(QStringLiteral("Відхилено"))) << err.toStdString();
    }
    {
        TFakeImfx fake("ok", received.path());
        WriteExchangeConfig(fake.Endpoint());
        EXPECT_EQ(run({}, &err), 0) << err.toStdString();
        EXPECT_EQ(ReadAll(QDir(received.path()).filePath(file)),
                  ReadAll(QDir(packages.path()).filePath(file)));
    }
    ASSERT_EQ(ConnectDatabase(DefaultAliases()), 0);
    QList<TJournalRow> rows = Journal();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].SentBy, 2);
    TdmRemote::ReleaseInstance();

    if (MailFixture().Up) {
        EXPECT_EQ(run({"--mail"}, &err), 0) << err.toStdString();
        ASSERT_EQ(ConnectDatabase(DefaultAliases()), 0);
        rows = Journal();
        ASSERT_EQ(rows.size(), 2);
        EXPECT_EQ(rows[1].SentBy, 1);
        EXPECT_TRUE(rows[1].Description.startsWith(QStringLiteral("box2")))
            << rows[1].Description.toStdString();
        TdmRemote::ReleaseInstance();
        EXPECT_FALSE(QFileInfo::exists(QDir(packages.path()).filePath(file)));
    }
    EXPECT_EQ(run({"--soap", "--mail"}), 2);
}

// Several at once: the one with unfilled fields fails alone and is named with
// its reason, the others go; the signing key is read once for the batch (its
// password file opened once); one sent before goes again and is told.
TEST_F(SendFlow, PelmoAdminSendsSeveral) {
    QSqlDatabase db = TdmRemote::Instance()->GetDatabase(kCertAlias);
    auto complete = [&](const char* Number) {
        const int e = InsertFilledRow(db, "cert_client", "cor_cli_id");
        const int i = InsertFilledRow(db, "cert_client", "cor_cli_id");
        const int id = InsertFilledRow(db, "cert", "cor_id");
        ExecSql(db,
                "UPDATE cert SET cor_cli1_id = ?, cor_cli2_id = ?, cor_number = ? WHERE cor_id = ?",
                {e, i, QString::fromLatin1(Number), id});
        ExecSql(db, "INSERT INTO cert_goods (cor_id, cor_g_num, cor_g_name) VALUES (?, 1, 'WHEAT')",
                {id});
        return QString::number(id);
    };
    const QString a = complete("UA/101"), unfilled = QString::number(addCert()),
                  c = complete("UA/103");
    writeAdminSettings();
    QTemporaryDir secret;
    const QString password = secret.filePath("password");
    {
        QFile f(password);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\n"); // the test key has an empty password
    }
    struct TRun {
        int code = -1;
        QString out, err;
        int passwordReads = 0;
    };
    auto run = [&](const QStringList& Args) {
        // Opens of the password file, each followed by its close: none coalesced.
        const int watch = inotify_init1(IN_NONBLOCK);
        EXPECT_GE(inotify_add_watch(watch, QFile::encodeName(password).constData(),
                                    IN_OPEN | IN_CLOSE_NOWRITE),
                  0);
        QProcess proc;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PELMO_EDS_PASSWORD_FILE"), password);
        proc.setProcessEnvironment(env);
        proc.start(QStringLiteral(PELMO_ADMIN_EXE), QStringList{"send"} + Args);
        EXPECT_TRUE(proc.waitForFinished(120000));
        TRun r{proc.exitCode(), QString::fromUtf8(proc.readAllStandardOutput()),
               QString::fromUtf8(proc.readAllStandardError())};
        alignas(inotify_event) char buf[4096];
        for (ssize_t n; (n = ::read(watch, buf, sizeof buf)) > 0;)
            for (char* e = buf; e < buf + n;
                 e += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(e)->len)
                r.passwordReads += (reinterpret_cast<inotify_event*>(e)->mask & IN_OPEN) != 0;
        ::close(watch);
        return r;
    };
    // The certificates of the journal's rows, in id order (rows of one second have no order).
    auto journalled = [&] {
        EXPECT_EQ(ConnectDatabase(DefaultAliases()), 0);
        QStringList ids;
        for (const TJournalRow& row : Journal())
            ids << QString::number(row.CorId);
        TdmRemote::ReleaseInstance();
        std::sort(ids.begin(), ids.end(),
                  [](const QString& x, const QString& y) { return x.toInt() < y.toInt(); });
        return ids;
    };
    TFakeImfx fake("ok", received.path());
    WriteExchangeConfig(fake.Endpoint());
    TRun r = run({"--cert", a, "--cert", unfilled, "--cert", c});
    EXPECT_EQ(r.code, 1) << r.err.toStdString();
    EXPECT_EQ(r.passwordReads, 1);
    const QStringList sent = r.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(sent.size(), 2) << r.out.toStdString();
    EXPECT_TRUE(sent[0].contains("certificate " + a + " sent")) << r.out.toStdString();
    EXPECT_TRUE(sent[1].contains("certificate " + c + " sent")) << r.out.toStdString();
    const QStringList failed = r.err.split(u'\n', Qt::SkipEmptyParts).filter("UA/77");
    ASSERT_EQ(failed.size(), 1) << r.err.toStdString();
    EXPECT_TRUE(failed[0].contains(unfilled) && failed[0].contains("unfilled fields"))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("не виконано 1 з 3"))) << r.err.toStdString();
    EXPECT_EQ(journalled(), QStringList({a, c}));

    // Found by its number; it went before: sent again and told so.
    r = run({"--found", "UA/101"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.count(u'\n'), 1) << r.out.toStdString();
    const QStringList again = r.err.split(u'\n', Qt::SkipEmptyParts).filter("UA/101");
    ASSERT_EQ(again.size(), 1) << r.err.toStdString();
    EXPECT_TRUE(again[0].contains(QStringLiteral("відправлено ще раз"))) << r.err.toStdString();
    EXPECT_EQ(journalled(), QStringList({a, a, c}));

    // By mail to the suite's servers; a search that finds nothing sends nothing.
    if (MailFixture().Up) {
        r = run({"--cert", c, "--cert", a, "--mail"});
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_EQ(r.out.count(QStringLiteral(" to box2")), 2) << r.out.toStdString();
        EXPECT_EQ(journalled(), QStringList({a, a, a, c, c}));
    }
    r = run({"--found", "UA/999"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.passwordReads, 0);
    EXPECT_EQ(run({"--found", "UA/101", "--cert", a}).code, 2);
}

} // namespace

namespace {

TEST_F(SendFlow, SeveralChosenAreSignedWithOnePasswordAndEachGoesOnItsOwn) {
    REQUIRE_MAIL_SERVERS();
    WriteExchangeConfig(QStringLiteral("http://127.0.0.1:9/unused"));
    // A key that asks its password, valid long enough to sign without a warning.
    ASSERT_TRUE(RunOpenssl(g_keys->path(),
                           {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "l.key",
                            "-out", "l.pem", "-days", "365", "-subj", "/CN=Pelmo Batch Test"}));
    ASSERT_TRUE(RunOpenssl(g_keys->path(), {"pkcs12", "-export", "-inkey", "l.key", "-in", "l.pem",
                                            "-out", "locked.p12", "-passout", "pass:batch-42"}));
    // Chosen in the library's settings (a key named in the environment never asks).
    qunsetenv("PELMO_EDS_KEYFILE");
    TXmlIniFile(DataDir() + QStringLiteral("/EUCustom.ini"), QStringLiteral("EUCustom"))
        .WriteString(QStringLiteral("Settings"), QStringLiteral("KeyFile"),
                     g_keys->path() + "/locked.p12");
    // Every field filled, as the stored check wants it.
    auto complete = [](const char* Number, const QDate& Fill) {
        const QSqlDatabase db = TdmRemote::Instance()->GetDatabase(kCertAlias);
        const int e = InsertFilledRow(db, "cert_client", "cor_cli_id");
        const int i = InsertFilledRow(db, "cert_client", "cor_cli_id");
        const int id = InsertFilledRow(db, "cert", "cor_id");
        ExecSql(db,
                "UPDATE cert SET cor_number = ?, cor_fill_date = ?, cor_cli1_id = ?, cor_cli2_id = "
                "? WHERE cor_id = ?",
                {QString::fromLatin1(Number), Fill, e, i, id});
        ExecSql(db, "INSERT INTO cert_goods (cor_id, cor_g_num, cor_g_name) VALUES (?, 1, 'WHEAT')",
                {id});
        return id;
    };
    const int a = complete("UA/1", QDate(2026, 1, 1));
    const int b = addCert(); // UA/77 of 2026-01-10, required fields left empty
    const int c = complete("UA/3", QDate(2026, 1, 20));
    TMainFrm& w = start(SenderParams(kSenderBox));
    shown.clear();
    const auto inboxes = [] {
        int n = 0;
        for (int box : kReceptionBoxes)
            n += InboxCount(box);
        return n;
    };
    const int before = inboxes();

    // The send dialog and the key's password, answered as a user would, counted.
    int dialogs = 0, passwords = 0;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* m = QApplication::activeModalWidget();
        if (auto* dlg = qobject_cast<TEDSMailParam*>(m)) {
            ++dialogs;
            dlg->edDuaneSlave->selectAll();
            QTest::keyClicks(dlg->edDuaneSlave, "UA200220");
            dlg->cbUseSoap->setChecked(false);
            dlg->btnOK->click();
        } else if (m && m->objectName() == QLatin1String("EUPasswordDlg")) {
            ++passwords;
            QTest::keyClicks(m->findChild<QLineEdit*>("edPassword"), "batch-42");
            m->findChild<QPushButton*>("btnOK")->click();
        }
    });
    answer.start(20);
    auto chooseAll = [&] {
        auto* grid = w.findChild<QTreeView*>("ListGrid");
        for (int r = 0; r < 3; ++r)
            QTest::mouseClick(
                grid->viewport(), Qt::LeftButton, r == 0 ? Qt::NoModifier : Qt::ControlModifier,
                grid->visualRect(w.ListModel()->index(r, TCertListModel::colExporter)).center());
    };
    chooseAll();
    Part<QToolButton>(w, "btnSendMail")->click();
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(passwords, 1) << "one key read for the batch";
    ASSERT_FALSE(shown.isEmpty());
    QString text = shown.last().text;
    EXPECT_TRUE(text.contains(QStringLiteral("Виконано: 2 з 3"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("№ UA/77: не заповнені обов'язкові поля")))
        << text.toStdString();
    QList<int> journalled;
    for (const TJournalRow& r : Journal()) {
        EXPECT_EQ(r.Dir, 0);
        EXPECT_EQ(r.SentBy, 1);
        EXPECT_TRUE(Members(r.Attach).contains(QStringLiteral("envelope.xml")));
        journalled << r.CorId;
    }
    std::sort(journalled.begin(), journalled.end());
    EXPECT_EQ(journalled, (QList<int>{a, c}));
    EXPECT_FALSE(journalled.contains(b));
    // Handed on by the mail server as it goes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return inboxes() >= before + 2; }, 60000));
    EXPECT_EQ(inboxes() - before, 2) << "one mail each";
    EXPECT_TRUE(packageFiles().isEmpty()) << "the mail path keeps no package";
    EXPECT_EQ(w.MailParams().AddDuaneCode, QStringLiteral("UA200220"));

    // Again: the two that went are asked about once; left out, nothing more is asked or sent.
    shown.clear();
    asked.clear();
    answerYes = false;
    chooseAll();
    Part<QToolButton>(w, "btnSendMail")->click();
    ASSERT_EQ(asked.size(), 1) << "one question for the batch";
    EXPECT_TRUE(asked[0].text.contains(QStringLiteral("№ UA/1")) &&
                asked[0].text.contains(QStringLiteral("№ UA/3")))
        << asked[0].text.toStdString();
    EXPECT_EQ(dialogs, 2) << "the unfilled one was still to go";
    EXPECT_EQ(passwords, 2);
    text = shown.isEmpty() ? QString() : shown.last().text;
    EXPECT_TRUE(text.contains(QStringLiteral("Виконано: 0 з 3")) &&
                text.contains(QStringLiteral("№ UA/1: вже відправлявся, не відправлено знову")))
        << text.toStdString();
    EXPECT_EQ(Journal().size(), 2);
}

} // namespace
