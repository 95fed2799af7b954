// The parameters page's mail test buttons, pressed as a user does, and
// pelmo-admin test-mail, against the suite's mail servers.
#include "langtext.h"
#include "mailsettingstest.h"
#include "mailtestenv.h"
#include "mailtransport.h"
#include "mainparams.h"
#include "msgbox.h"
#include "msghook.h"
#include "settingspage.h"
#include "testenv.h"
#include "xmlinifile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// With true the parameters read incoming mail over IMAP; the incoming button's test and the admin
// test's later switch to POP3 both rest on that.
TMailParams serverParams(int box) {
    return BoxMailParams(box, true);
}

// Holds the last message box the hook caught; count grows by one per box, so each click's check
// can tell that exactly one box came up since the previous check.
struct TShown {
    QString caption, text;
    unsigned flags = 0;
    int count = 0;
};

// While it lives, message boxes raised through the hook are recorded instead of shown: caption,
// text and flags go into the given TShown and the answer is IDOK, so no dialog waits for a user.
// The TShown is captured by reference and must outlive the scope; the destructor installs an empty
// hook so later tests are not recorded here.
struct HookScope {
    explicit HookScope(TShown& shown) {
        SetMessageHook([&shown](const TMessageRequest& r) {
            shown.caption = r.caption;
            shown.text = r.text;
            shown.flags = r.flags;
            ++shown.count;
            return IDOK;
        });
    }
    ~HookScope() { SetMessageHook({}); }
};

// Replaces a line edit's contents by keystrokes, as a user would: select all, delete, then type.
// With an empty text the field is just cleared, which the CA-file step relies on. Unlike setText,
// key clicks make the edit emit textEdited.
void retype(QLineEdit* e, const QString& text) {
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, text);
}

} // namespace

TEST(MailSettingsPage, TestButtonsAgainstTheServers) {
    REQUIRE_MAIL_SERVERS();
    // The expected captions and texts below are the Ukrainian ones, so the language is fixed for
    // the whole test.
    LanguageScope ua(LANG_UKRAINIAN);
    TSettingsPage page;
    page.Load(serverParams(15), QString());
    page.show();
    // A disabled button ignores the click, and every later count check would then fail without
    // saying why, so both buttons are checked first.
    ASSERT_TRUE(page.findChild<QPushButton*>(QStringLiteral("btnSMTPTest"))->isEnabled());
    ASSERT_TRUE(page.findChild<QPushButton*>(QStringLiteral("btnPOP3test"))->isEnabled());
    TShown shown;
    // Declared after shown, so it is destroyed first and the hook never writes into a destroyed
    // TShown.
    HookScope hook(shown);
    // The caption names the server address from the fixture; only the outgoing test's caption is
    // compared.
    const QString caption = QStringLiteral("Тест підключення до серверу ") + MailFixture().Addr;

    QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("btnSMTPTest")), Qt::LeftButton);
    // The count must step by exactly one per click: a second box or none at all both fail here.
    EXPECT_EQ(shown.count, 1);
    EXPECT_EQ(shown.caption, caption);
    EXPECT_EQ(shown.text, QStringLiteral("Зазначні параметри з'єднання можно зберегти."));
    EXPECT_TRUE(shown.flags & MB_ICONINFORMATION);
    EXPECT_TRUE(WaitForInbox(15, 1)); // the test message reaches the sender itself

    QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("btnPOP3test")),
                      Qt::LeftButton); // IMAP on 993
    EXPECT_EQ(shown.count, 2);
    EXPECT_EQ(shown.text, QStringLiteral("Зазначні параметри з'єднання можно зберегти."))
        << shown.text.toStdString();

    // POP3 chosen in the list, its port typed: the values of the page count, not the saved ones.
    page.findChild<QComboBox*>(QStringLiteral("cmbProtokol"))->setCurrentIndex(0);
    // Index 0 of the protocol list is POP3, and the port typed is the fixture's POP3S port. The
    // test passes only if the connection uses the page's current, unsaved values.
    retype(page.findChild<QLineEdit*>(QStringLiteral("edPOP3port")),
           QString::number(MailFixture().Pop3sPort));
    QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("btnPOP3test")), Qt::LeftButton);
    EXPECT_EQ(shown.count, 3);
    EXPECT_TRUE(shown.flags & MB_ICONINFORMATION) << shown.text.toStdString();

    // A wrong password must give an error box whose text starts with the connection-error line and
    // never echoes the password typed.
    retype(page.findChild<QLineEdit*>(QStringLiteral("edPOP3pswd")), QStringLiteral("wrong"));
    QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("btnPOP3test")), Qt::LeftButton);
    EXPECT_EQ(shown.count, 4);
    EXPECT_TRUE(shown.text.startsWith(QStringLiteral("Помилка з'єднання з сервером\r\n")))
        << shown.text.toStdString();
    EXPECT_TRUE(shown.flags & MB_ICONERROR);
    EXPECT_FALSE(shown.text.contains(QStringLiteral("wrong")));

    // Without the test CA the server's certificate is not trusted.
    retype(page.findChild<QLineEdit*>(QStringLiteral("edMailCAFile")), QString());
    // The CA file field is now empty, so the SMTP test is expected to fail on certificate trust,
    // with an error icon and the untrusted wording.
    QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("btnSMTPTest")), Qt::LeftButton);
    EXPECT_EQ(shown.count, 5);
    EXPECT_TRUE(shown.flags & MB_ICONERROR);
    EXPECT_TRUE(shown.text.contains(QStringLiteral("недовіреним"))) << shown.text.toStdString();
}

TEST(MailSettingsPage, MarksAndStoredFields) {
    // An empty temporary folder: the CA path inside it does not exist, and the folder lacks the
    // cur, new and tmp folders of a Maildir, so both fields start marked.
    QTemporaryDir dir;
    TSettingsPage page;
    TMailParams p;
    p.SmtpPort = QStringLiteral("25");
    p.SmtpMailAddr = QStringLiteral("me@example.test");
    p.POP3User = QStringLiteral("me@example.test");
    p.MailCAFile = dir.filePath(QStringLiteral("missing.pem"));
    // With reading from the server off, the local store is what gets read, so its path is checked
    // and the force-read box is disabled.
    p.ReadFromPOP3 = false;
    p.MaildirPath = dir.path(); // not a Maildir
    p.WatchMinutes = 15;
    page.Load(p, QString());
    auto* watch = page.findChild<QSpinBox*>(QStringLiteral("sbMailWatch"));
    ASSERT_TRUE(watch);
    EXPECT_EQ(watch->value(), 15);
    // Changed on the page before Store, so a stored value of 5 proves that the spin box is read,
    // not the loaded 15.
    watch->setValue(5);
    EXPECT_TRUE(page.HasErrorMark(QStringLiteral("edMailCAFile")));
    EXPECT_TRUE(page.HasErrorMark(QStringLiteral("edMaildir")));
    // A plausible sender address carries no mark, so the marks are set per field.
    EXPECT_FALSE(page.HasErrorMark(QStringLiteral("edSmtpMail")));

    // Creating cur, new and tmp turns the folder into a Maildir; an empty ca.pem is enough for the
    // CA field to lose its mark.
    for (const char* sub : {"cur", "new", "tmp"})
        QDir(dir.path()).mkpath(QLatin1String(sub));
    QFile pem(dir.filePath(QStringLiteral("ca.pem")));
    ASSERT_TRUE(pem.open(QIODevice::WriteOnly));
    pem.close();
    retype(page.findChild<QLineEdit*>(QStringLiteral("edMailCAFile")),
           dir.filePath(QStringLiteral("ca.pem")));
    retype(page.findChild<QLineEdit*>(QStringLiteral("edMaildir")), dir.path());
    EXPECT_FALSE(page.HasErrorMark(QStringLiteral("edMailCAFile")));
    EXPECT_FALSE(page.HasErrorMark(QStringLiteral("edMaildir")));
    // Reading from the server: the store is not looked at.
    retype(page.findChild<QLineEdit*>(QStringLiteral("edMaildir")), QStringLiteral("/nowhere"));
    EXPECT_TRUE(page.HasErrorMark(QStringLiteral("edMaildir")));
    EXPECT_FALSE(page.findChild<QCheckBox*>(QStringLiteral("cbForceRead"))->isEnabled())
        << "the local store has nothing to read again";
    // Reading from the server again: the bad store path loses its mark and force-read becomes
    // available.
    page.findChild<QCheckBox*>(QStringLiteral("cbReadPOP3"))->setChecked(true);
    EXPECT_FALSE(page.HasErrorMark(QStringLiteral("edMaildir")));
    EXPECT_TRUE(page.findChild<QCheckBox*>(QStringLiteral("cbForceRead"))->isEnabled());
    // Boxes without a key or a behaviour are gone.
    EXPECT_FALSE(page.findChild<QWidget*>(QStringLiteral("cbSendToDir")));
    EXPECT_FALSE(page.findChild<QWidget*>(QStringLiteral("cbSendBySmtp")));

    TMailParams stored;
    QString imfx;
    // Store copies the typed values even where a field is still marked, as the stored /nowhere
    // shows.
    page.Store(stored, imfx);
    EXPECT_EQ(stored.MailCAFile, dir.filePath(QStringLiteral("ca.pem")));
    EXPECT_EQ(stored.MaildirPath, QStringLiteral("/nowhere"));
    EXPECT_EQ(stored.WatchMinutes, 5);

    // Both new keys go through the stored parameters, and stay out while unset.
    TMainParams main;
    main.Mail = stored;
    // Round trip through the key=value pairs: both the CA file and the Maildir path must come back
    // unchanged.
    const TMainParams back = MainParamsFromPairs(MainParamsToPairs(main));
    EXPECT_EQ(back.Mail.MailCAFile, stored.MailCAFile);
    EXPECT_EQ(back.Mail.MaildirPath, stored.MaildirPath);
    // Default parameters, joined with ';', must contain no MailCAFile key at all.
    EXPECT_FALSE(
        MainParamsToPairs(TMainParams()).join(u';').contains(QStringLiteral("MailCAFile")));
}

namespace {

struct TRun {
    int code;
    QString out, err;
};

// pelmo-admin with a settings file of its own; passwords in the older Base64
// form, which every user can read.
TRun testMail(const TMailParams& mail, const QStringList& args) {
    // The settings folder lasts for the whole call and is deleted on return, after the command has
    // ended.
    QTemporaryDir data;
    {
        // The block ends the ini writer's lifetime before the command is started.
        TMainParams p;
        p.Mail = mail;
        QStringList pairs = MainParamsToPairs(p);
        // Only the two password pairs are rewritten: each value becomes the Base64 of its UTF-8
        // bytes, so a password abc is stored as YWJj.
        for (QString& pair : pairs) {
            if (pair.startsWith(QStringLiteral("SmtpPassword=")))
                pair = QStringLiteral("SmtpPassword=") +
                       QString::fromLatin1(mail.SmtpPassword.toUtf8().toBase64());
            if (pair.startsWith(QStringLiteral("POP3Password=")))
                pair = QStringLiteral("POP3Password=") +
                       QString::fromLatin1(mail.POP3Pswd.toUtf8().toBase64());
        }
        TXmlIniFile ini(data.filePath(QStringLiteral("pelmo.ini")), QStringLiteral("pelmo"));
        ini.WriteSection(kMainSection, QStringLiteral("PrivateSettings"), pairs);
    }
    QProcess proc;
    // HOME, the XDG folders and the data folder all point into the temporary folder, so the
    // command sees no settings but the ones written here.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PELMO_DATA_DIR"), data.path());
    env.insert(QStringLiteral("HOME"), data.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), data.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), data.path());
    proc.setProcessEnvironment(env);
    proc.start(QStringLiteral(PELMO_ADMIN_EXE), QStringList{QStringLiteral("test-mail")} + args);
    // Waits up to 120000 ms, two minutes; the return value is not checked.
    proc.waitForFinished(120000);
    // A crash gives -1, which cannot be mistaken for the exit codes 0, 1 and 2 tested below.
    return {proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -1,
            QString::fromUtf8(proc.readAllStandardOutput()),
            QString::fromUtf8(proc.readAllStandardError())};
}

} // namespace

TEST(MailAdminCommand, TestMailChecksBothServers) {
    REQUIRE_MAIL_SERVERS();
    TMailParams p = serverParams(16);
    // With no option, both the outgoing send and the incoming login are tried, and the report
    // names the recipient address and the IMAP check.
    TRun r = testMail(p, {});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("test message sent to ") + BoxAddress(16)))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("incoming IMAP"))) << r.out.toStdString();
    EXPECT_TRUE(WaitForInbox(16, 1));

    // Switching to POP3. If the fixture's POP3S port is 995, the port typed is 110 and the report
    // must still name 995; any other port is typed and reported as it is.
    p.UseImap = false;
    // With TLS, port 110 is 995 (when the servers could have that port).
    p.POP3Port = MailFixture().Pop3sPort == 995 ? QStringLiteral("110")
                                                : QString::number(MailFixture().Pop3sPort);
    r = testMail(p, {QStringLiteral("--incoming")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral(":%1: login ok").arg(MailFixture().Pop3sPort)))
        << r.out.toStdString();

    // A failed login exits with 1 and writes exactly one line on stderr, and that line never
    // contains the password.
    p.POP3Pswd = QStringLiteral("wrong");
    r = testMail(p, {QStringLiteral("--incoming")});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.count(u'\n'), 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("pelmo-admin: test-mail: incoming POP3")))
        << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("wrong")));

    // Without the CA file the outgoing check must fail, as it does on the page.
    p.MailCAFile.clear();
    r = testMail(p, {QStringLiteral("--outgoing")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("pelmo-admin: test-mail: outgoing")))
        << r.err.toStdString();

    // Reading from a local store that does not exist: the error names the path.
    p.ReadFromPOP3 = false;
    p.MaildirPath = QStringLiteral("/nonexistent");
    r = testMail(p, {QStringLiteral("--incoming")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("/nonexistent"))) << r.err.toStdString();

    // Empty parameters have no outgoing server to test.
    r = testMail(TMailParams(), {});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("no outgoing mail server"))) << r.err.toStdString();

    // An unknown option is a usage error, exit code 2, distinct from a failed check.
    r = testMail(p, {QStringLiteral("--bogus")});
    EXPECT_EQ(r.code, 2);
}
