// The signing library through its loader, end to end: certificates made by the
// openssl command line (from keys kept with the tests), files signed by our
// library and checked by openssl, signatures made by openssl opened by our
// library, and the library's two windows driven as a user does.
#include "datadir.h"
#include "edslibrary.h"
#include "langtext.h"
#include "mainparams.h"
#include "testenv.h"
#include "xmlinifile.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <thread>
#include <unistd.h>

// Readable texts in failure messages.
void PrintTo(const QString& Text, std::ostream* os) {
    *os << '"' << Text.toStdString() << '"';
}

namespace {

const QString kPassword = QStringLiteral("secret-42");

// First line of every load failure text; the tests append the second line, which tells why the
// library could not be used.
const char kInitError[] =
    "При ініціалізації бібліотеки цифрового електронного підпису виникла помилка";

// Certificates and key files of the whole run: a CA, a signer it issued, the
// signer's key as a modern PKCS#12 (AES, PBKDF2) and as an old one (RC2/3DES),
// a second signer issued by nobody we trust.
class TPki {
public:
    // Holds every file of the run; it is removed with the TPki object at suite teardown, so every
    // path Path gives is gone afterwards.
    QTemporaryDir Dir;
    QString Path(const QString& Name) const { return Dir.path() + u'/' + Name; }

    // Runs the openssl program named at build time inside Dir, so the relative names in Args
    // resolve there, and waits up to 120000 ms. It succeeds only if the process finished in time,
    // exited normally and returned 0. A caller that passes Stderr may expect a failure, so no test
    // failure is added for it; without Stderr a failure is reported with the command line and
    // openssl's error output.
    bool Run(const QStringList& Args, QString* Stderr = nullptr) const {
        QProcess p;
        p.setWorkingDirectory(Dir.path());
        p.start(QStringLiteral(PELMO_OPENSSL), Args);
        const bool done = p.waitForFinished(120000);
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        if (Stderr) *Stderr = err;
        const bool ok = done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (!ok && !Stderr)
            ADD_FAILURE() << "openssl " << Args.join(u' ').toStdString() << ": "
                          << err.toStdString();
        return ok;
    }

    // Each step is joined by &&, so the first failure stops the rest and Make answers false, which
    // SetUpTestSuite asserts on. The order matters: ca.pem and ca.key must exist before any signer
    // or Dated certificate names them, and signer.pem before the PKCS#12 exports that pack it.
    bool Make() {
        QFile cnf(Path(QStringLiteral("pki.cnf")));
        if (!cnf.open(QIODevice::WriteOnly)) return false;
        // prompt = no keeps "req" from asking anything on standard input; v3_ca marks the two
        // roots as authorities, and v3_signer is the leaf profile used both by signer and by
        // Dated.
        cnf.write("[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nCN = unused\n"
                  "[v3_ca]\nbasicConstraints = critical,CA:TRUE\nkeyUsage = "
                  "critical,keyCertSign,cRLSign\n"
                  "subjectKeyIdentifier = hash\n"
                  "[v3_signer]\nbasicConstraints = CA:FALSE\nkeyUsage = "
                  "critical,digitalSignature,nonRepudiation\n"
                  "extendedKeyUsage = emailProtection\nsubjectKeyIdentifier = hash\n"
                  "authorityKeyIdentifier = keyid\n");
        cnf.close();
        // The "pass:" prefix makes openssl take the password literally from the argument.
        const QString pass = QStringLiteral("pass:") + kPassword;
        // Copies the stored key, makes a request (-utf8 so a Cyrillic subject is read as UTF-8)
        // and has Ca sign it with the v3_signer extensions; -CAcreateserial creates the serial
        // file on first use.
        auto signer = [&](const QString& Name, const QString& Subject, const QString& Ca) {
            return Key(Name) &&
                   Run({"req", "-new", "-config", "pki.cnf", "-utf8", "-key", Name + ".key", "-out",
                        Name + ".csr", "-subj", Subject}) &&
                   Run({"x509", "-req", "-in", Name + ".csr", "-CA", Ca + ".pem", "-CAkey",
                        Ca + ".key", "-CAcreateserial", "-days", "365", "-extfile", "pki.cnf",
                        "-extensions", "v3_signer", "-out", Name + ".pem"});
        };
        // "ca" and "other" are self-signed roots; "stranger" is issued by "other", which no test
        // trusts. modern.p12 uses openssl's default algorithms, legacy.p12 the -legacy ones,
        // open.p12 has an empty password and no CA certificate. "expired" ended a year ago,
        // "future" starts in a year, "soon" ends in ten days.
        return Key("ca") && Key("other") &&
               Run({"req", "-x509", "-config", "pki.cnf", "-extensions", "v3_ca", "-key", "ca.key",
                    "-out", "ca.pem", "-days", "365", "-subj", "/CN=Pelmo Test CA"}) &&
               Run({"req", "-x509", "-config", "pki.cnf", "-extensions", "v3_ca", "-key",
                    "other.key", "-out", "other.pem", "-days", "365", "-subj", "/CN=Unknown CA"}) &&
               signer("signer",
                      QStringLiteral("/CN=Тест Підписувач/O=Pelmo/serialNumber=1234567890"),
                      "ca") &&
               signer("stranger", "/CN=Stranger", "other") &&
               Run({"pkcs12", "-export", "-inkey", "signer.key", "-in", "signer.pem", "-certfile",
                    "ca.pem", "-out", "modern.p12", "-passout", pass}) &&
               Run({"pkcs12", "-export", "-legacy", "-inkey", "signer.key", "-in", "signer.pem",
                    "-certfile", "ca.pem", "-out", "legacy.p12", "-passout", pass}) &&
               Run({"pkcs12", "-export", "-inkey", "signer.key", "-in", "signer.pem", "-out",
                    "open.p12", "-passout", "pass:"}) &&
               Run({"pkcs12", "-export", "-inkey", "stranger.key", "-in", "stranger.pem", "-out",
                    "stranger.p12", "-passout", pass}) &&
               Dated("expired", Now().addYears(-2), Now().addYears(-1)) &&
               Dated("future", Now().addYears(1), Now().addYears(2)) &&
               Dated("soon", Now().addDays(-10), Now().addDays(10));
    }

    // UTC, to match the Z suffix of the stamps given to "openssl ca" and the dates the tests look
    // for in the library's texts.
    static QDateTime Now() { return QDateTime::currentDateTimeUtc(); }

    // Keys made once and kept with the tests: making seven RSA keys took most
    // of every test's time, the certificates are still made each run.
    bool Key(const QString& Name) const {
        // The key folder is pasted in by literal concatenation and %1 takes Name, so Name "ca"
        // reads eds-ca.key from that folder.
        const QString from = QStringLiteral(PELMO_TEST_KEYS "/eds-%1.key").arg(Name);
        // QFile::copy does not overwrite an existing target, so each Name can be copied only once
        // into Dir.
        const bool ok = QFile::copy(from, Path(Name + QStringLiteral(".key")));
        if (!ok) ADD_FAILURE() << "no test key " << from.toStdString();
        return ok;
    }

    // A signer's key whose certificate is valid from From to To, issued by the
    // test CA with "openssl ca" (which takes any start date).
    bool Dated(const QString& Name, const QDateTime& From, const QDateTime& To) {
        // The CA database files are made by the first Dated call only; later calls reuse them, and
        // "openssl ca" appends to index.txt and advances the serial. unique_subject = no and a
        // policy that asks only for commonName let it issue for any subject.
        if (!QFile::exists(Path(QStringLiteral("ca.cnf")))) {
            QFile cnf(Path(QStringLiteral("ca.cnf")));
            if (!cnf.open(QIODevice::WriteOnly)) return false;
            cnf.write("[ca]\ndefault_ca = test\n[test]\ndatabase = index.txt\nnew_certs_dir = "
                      ".\nserial = serial\n"
                      "default_md = sha256\npolicy = any\nunique_subject = no\n[any]\ncommonName = "
                      "supplied\n");
            cnf.close();
            // Opening for writing creates index.txt empty, which "openssl ca" accepts as an empty
            // database; serial starts at the hexadecimal number 1000. Both files are closed and
            // flushed by their destructors at the end of this block, before openssl reads them.
            QFile index(Path(QStringLiteral("index.txt")));
            QFile serial(Path(QStringLiteral("serial")));
            if (!index.open(QIODevice::WriteOnly) || !serial.open(QIODevice::WriteOnly))
                return false;
            serial.write("1000\n");
        }
        // Four-digit year, then two digits each for month, day, hour, minute and second, then Z:
        // the generalized-time form -startdate and -enddate accept.
        auto stamp = [](const QDateTime& T) {
            return T.toString(QStringLiteral("yyyyMMddHHmmss")) + u'Z';
        };
        // -batch answers the signing questions without input, and -notext keeps the certificate
        // file to the plain PEM block.
        return Key(Name) &&
               Run({"req", "-new", "-config", "pki.cnf", "-key", Name + ".key", "-out",
                    Name + ".csr", "-subj", "/CN=" + Name}) &&
               Run({"ca",       "-batch",      "-config",   "ca.cnf",      "-cert",   "ca.pem",
                    "-keyfile", "ca.key",      "-in",       Name + ".csr", "-out",    Name + ".pem",
                    "-notext",  "-startdate",  stamp(From), "-enddate",    stamp(To), "-extfile",
                    "pki.cnf",  "-extensions", "v3_signer"}) &&
               Run({"pkcs12", "-export", "-inkey", Name + ".key", "-in", Name + ".pem", "-out",
                    Name + ".p12", "-passout", QStringLiteral("pass:") + kPassword});
    }
};

// Shared by all tests of a suite: created in SetUpTestSuite and set back to null at teardown, so
// SetUp can tell a run whose setup never got this far.
TPki* g_pki = nullptr;

// An unreadable or missing file gives the same empty array as an empty file; tests that need the
// difference check QFile::exists.
QByteArray ReadAll(const QString& File) {
    QFile f(File);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// WriteOnly truncates the file, and success requires every byte to be written.
bool WriteAll(const QString& File, const QByteArray& Bytes) {
    QFile f(File);
    return f.open(QIODevice::WriteOnly) && f.write(Bytes) == Bytes.size();
}

// An empty value removes the variable instead of setting it empty, so the library sees it as
// absent; SetUp, TearDown and UseKey rely on this to clear settings.
void SetEnv(const char* Name, const QString& Value) {
    if (Value.isEmpty())
        qunsetenv(Name);
    else
        qputenv(Name, Value.toUtf8());
}

// The library's own settings file in the data folder.
void WriteLibrarySettings(const QString& KeyFile, const QString& CAFile) {
    // Writes KeyFile and CAFile in the Settings section; SetUp deletes this file, so only tests
    // that call this start with a key chosen in the settings.
    TXmlIniFile ini(DataDir() + QStringLiteral("/EUCustom.ini"), QStringLiteral("EUCustom"));
    ini.WriteString(QStringLiteral("Settings"), QStringLiteral("KeyFile"), KeyFile);
    ini.WriteString(QStringLiteral("Settings"), QStringLiteral("CAFile"), CAFile);
}

// Runs Body; every modal window named Name that comes up meanwhile is handed to
// Answer once. Answers how many came up.
int WithModalAnswers(const QString& Name, const std::function<void(QWidget*)>& Answer,
                     const std::function<void()>& Body) {
    // The timer runs on this thread's event loop, so it fires only while Body spins that loop, as
    // a modal dialog's exec does; if Body shows no window, the count stays 0. Every 10 ms it looks
    // at the active modal window, and the "answered" property keeps a window that is still open
    // from being answered on the next tick, while a new window object starts without it. Windows
    // with any other object name are ignored.
    int count = 0;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (w && w->isVisible() && w->objectName() == Name && !w->property("answered").toBool()) {
            w->setProperty("answered", true);
            ++count;
            Answer(w);
            // A window the answer did not close fails the test instead of hanging it.
            if (auto* dlg = qobject_cast<QDialog*>(w); dlg && dlg->isVisible()) {
                ADD_FAILURE() << Name.toStdString() << " left open";
                dlg->reject();
            }
        }
    });
    timer.start();
    // The timer is stopped as soon as Body returns, so no answer runs after this function ends.
    Body();
    timer.stop();
    return count;
}

// Chooses File in the next file dialog that comes up, typing its name as a user does.
void ChooseInNextFileDialog(const QString& File) {
    // Allocated on the heap because the timer must outlive this call: the caller opens the file
    // dialog only afterwards, and the timer deletes itself with deleteLater once it has found a
    // visible dialog.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, File] {
        // The first visible modal file dialog is taken; a tick without one just waits for the
        // next.
        auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dlg || !dlg->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        // Looked up by the object name of the name field in Qt's own file dialog widget; a dialog
        // without that field is rejected so the test does not hang.
        auto* name = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!name) {
            ADD_FAILURE() << "file dialog without a name field";
            dlg->reject();
            return;
        }
        // Pasted rather than typed: the dialog's completer would extend typed text.
        name->setText(File);
        auto* box = dlg->findChild<QDialogButtonBox*>();
        QPushButton* open = box ? box->button(QDialogButtonBox::Open) : nullptr;
        if (open) QTest::mouseClick(open, Qt::LeftButton);
        // A dialog still visible after Open means the name was not accepted; rejecting it ends the
        // dialog's exec so the caller continues.
        if (dlg->isVisible()) {
            ADD_FAILURE() << "file dialog still open";
            dlg->reject();
        }
    });
    timer->start();
}

// ASSERT returns from this function only, leaving the dialog open for WithModalAnswers to reject
// and report. The echo mode check makes sure the field masks what is typed. Ok picks btnOK,
// otherwise btnCancel is clicked, even after a correct password.
void TypePassword(QWidget* Dialog, const QString& Password, bool Ok = true) {
    auto* edit = Dialog->findChild<QLineEdit*>(QStringLiteral("edPassword"));
    ASSERT_NE(edit, nullptr);
    ASSERT_EQ(edit->echoMode(), QLineEdit::Password);
    QTest::keyClicks(edit, Password);
    QTest::mouseClick(
        Dialog->findChild<QPushButton*>(Ok ? QStringLiteral("btnOK") : QStringLiteral("btnCancel")),
        Qt::LeftButton);
}

class EdsLibrary : public ::testing::Test {
protected:
    // gtest calls this once per test suite, so EdsKeyFiles, which inherits it, builds its own set
    // of certificates and deletes it at its own teardown.
    static void SetUpTestSuite() {
        g_pki = new TPki;
        ASSERT_TRUE(g_pki->Dir.isValid());
        ASSERT_TRUE(g_pki->Make());
    }
    static void TearDownTestSuite() {
        delete g_pki;
        g_pki = nullptr;
    }

    // Each test starts from the same state: the library from the build's folder, no key, password
    // or CA file in the environment, and no settings file in the data folder.
    void SetUp() override {
        ASSERT_TRUE(g_pki) << "no keys";
        ASSERT_TRUE(Work.isValid());
        PointAt(QStringLiteral(PELMO_EDS_DIR));
        UseKey({}, {});
        SetEnv("PELMO_EDS_CAFILE", {});
        QFile::remove(DataDir() + QStringLiteral("/EUCustom.ini"));
    }
    // Clears the library path setting too, so tests run later fall back to the folder beside the
    // program.
    void TearDown() override {
        EdsResetLibraryDir();
        UseKey({}, {});
        SetEnv("PELMO_EDS_CAFILE", {});
        WriteEdsLibraryPath({});
    }

    // The setting is written before the reset because presence is looked up once and kept until
    // EdsResetLibraryDir, as MissingOrBrokenLibraryGivesTheLoadTexts shows.
    static void PointAt(const QString& Dir) {
        WriteEdsLibraryPath(Dir);
        EdsResetLibraryDir();
    }
    // The unattended way: key file and password file from the environment.
    void UseKey(const QString& P12, const QString& Password) {
        SetEnv("PELMO_EDS_KEYFILE", P12.isEmpty() ? QString() : g_pki->Path(P12));
        if (Password.isNull()) {
            SetEnv("PELMO_EDS_PASSWORD_FILE", {});
            return;
        }
        const QString file = Work.filePath(QStringLiteral("password.txt"));
        ASSERT_TRUE(WriteAll(file, Password.toUtf8() + "\r\n"));
        SetEnv("PELMO_EDS_PASSWORD_FILE", file);
    }
    void TrustTestCA() { SetEnv("PELMO_EDS_CAFILE", g_pki->Path(QStringLiteral("ca.pem"))); }

    // EXPECT rather than ASSERT: the path is returned even when writing failed, and the test then
    // fails on the content.
    QString File(const QString& Name, const QByteArray& Content) {
        const QString path = Work.filePath(Name);
        EXPECT_TRUE(WriteAll(path, Content));
        return path;
    }
    // openssl's view of a signature made by us: the content it holds when the
    // signer chains to the test CA, or an empty optional.
    std::optional<QByteArray> OpenSslVerify(const QString& P7s) {
        const QString out = P7s + QStringLiteral(".openssl");
        QString err;
        if (!g_pki->Run({"cms", "-verify", "-binary", "-CAfile", g_pki->Path("ca.pem"), "-inform",
                         "DER", "-in", P7s, "-out", out},
                        &err))
            return std::nullopt;
        return ReadAll(out);
    }

    // A fresh folder for each test, since gtest builds a new fixture per test.
    QTemporaryDir Work;
};

// Content that text-mode handling would spoil: CR LF, a lone LF, zero bytes, UTF-8.
const QByteArray kXml =
    QByteArray("<?xml version=\"1.0\"?>\r\n<doc>PAYLOAD Товар №1</doc>\n") + QByteArray(3, '\0');

// Name becomes the test name suffix, P12 is a file in the PKI folder, Legacy marks a file openssl
// opens only with -legacy, and Password false means no password file is given.
struct TKeyCase {
    const char* Name;
    const char* P12;
    bool Legacy;
    bool Password;
};
void PrintTo(const TKeyCase& c, std::ostream* os) {
    *os << c.P12;
}

class EdsKeyFiles : public EdsLibrary, public ::testing::WithParamInterface<TKeyCase> {};

TEST_P(EdsKeyFiles, SignedFilesVerifyWithOpenSsl) {
    const TKeyCase c = GetParam();
    // Run gets &err here so that the failure this check expects is not reported as a test failure.
    if (c.Legacy) { // the old file really needs the legacy algorithms
        QString err;
        EXPECT_FALSE(
            g_pki->Run({"pkcs12", "-in", c.P12, "-noout", "-passin", "pass:" + kPassword}, &err));
        EXPECT_TRUE(g_pki->Run(
            {"pkcs12", "-legacy", "-in", c.P12, "-noout", "-passin", "pass:" + kPassword}));
    }
    UseKey(QString::fromLatin1(c.P12), c.Password ? kPassword : QString());
    // The names cover a Cyrillic file name, a name with two dots whose last extension alone is
    // replaced (list.v2.p7s), and an empty file without an extension (empty.p7s).
    const QStringList files = {File(QStringLiteral("документ.xml"), kXml),
                               File(QStringLiteral("list.v2.xml"), "second"),
                               File(QStringLiteral("empty"), {})};
    QString error;
    ASSERT_TRUE(EdsSignFiles(files, QStringLiteral(".p7s"), &error)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    const QStringList signatures = {QStringLiteral("документ.p7s"), QStringLiteral("list.v2.p7s"),
                                    QStringLiteral("empty.p7s")};
    // files and signatures are paired by index, so both lists must keep the same order.
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString p7s = Work.filePath(signatures[i]);
        ASSERT_TRUE(QFile::exists(p7s)) << p7s.toStdString();
        const QString& source = files[i];
        const auto content = OpenSslVerify(p7s);
        ASSERT_TRUE(content.has_value()) << p7s.toStdString();
        EXPECT_EQ(*content, ReadAll(source));
    }
}

// The name generator turns each Name into the test name suffix, for example
// EdsKeyFiles.SignedFilesVerifyWithOpenSsl/Legacy under the Pkcs12 prefix.
INSTANTIATE_TEST_SUITE_P(Pkcs12, EdsKeyFiles,
                         ::testing::Values(TKeyCase{"Modern", "modern.p12", false, true},
                                           TKeyCase{"Legacy", "legacy.p12", true, true},
                                           TKeyCase{"NoPassword", "open.p12", false, false}),
                         [](const auto& p) { return std::string(p.param.Name); });

TEST_F(EdsLibrary, OpenSignedRoundTrips) {
    UseKey(QStringLiteral("modern.p12"), kPassword);
    TrustTestCA();
    const QString source = File(QStringLiteral("cert.xml"), kXml);
    const QString p7s = Work.filePath(QStringLiteral("cert.p7s"));
    QString error;
    ASSERT_TRUE(EdsSignFile(source, p7s, &error)) << error.toStdString();

    // Attached: the content comes out whole.
    const QString out = Work.filePath(QStringLiteral("out/cert.xml"));
    // The folder "out" does not exist in Work until it is made here, so the extracted file has a
    // place to go.
    ASSERT_TRUE(QDir().mkpath(Work.filePath(QStringLiteral("out"))));
    ASSERT_TRUE(EdsOpenSigned(p7s, out, true, &error)) << error.toStdString();
    EXPECT_EQ(ReadAll(out), kXml);
    // The same signature checks the source as the data it covers.
    EXPECT_TRUE(EdsOpenSigned(p7s, source, false, &error)) << error.toStdString();

    // Signatures made by openssl: detached and attached.
    const QString data = File(QStringLiteral("data.bin"), QByteArray("detached\r\ncontent\0", 19));
    // Without -nodetach openssl makes a detached signature; signer.pem and signer.key resolve in
    // the PKI folder, which is Run's working folder.
    ASSERT_TRUE(
        g_pki->Run({"cms", "-sign", "-binary", "-signer", "signer.pem", "-inkey", "signer.key",
                    "-in", data, "-outform", "DER", "-out", Work.filePath("data.sig")}));
    ASSERT_TRUE(g_pki->Run({"cms", "-sign", "-binary", "-nodetach", "-signer", "signer.pem",
                            "-inkey", "signer.key", "-in", data, "-outform", "DER", "-out",
                            Work.filePath("data.p7s")}));
    EXPECT_TRUE(EdsOpenSigned(Work.filePath("data.sig"), data, false, &error))
        << error.toStdString();
    ASSERT_TRUE(EdsOpenSigned(Work.filePath("data.p7s"), Work.filePath("data.out"), true, &error))
        << error.toStdString();
    EXPECT_EQ(ReadAll(Work.filePath("data.out")), ReadAll(data));

    // Detached data changed by one byte.
    ASSERT_TRUE(WriteAll(data, QByteArray("detached\r\ncontent\1", 19)));
    error.clear();
    EXPECT_FALSE(EdsOpenSigned(Work.filePath("data.sig"), data, false, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("недійсний"))) << error.toStdString();
    // A detached signature holds nothing to unwrap.
    const QString nothing = Work.filePath(QStringLiteral("nothing.out"));
    // true asks for the signed content to be written out; a detached signature holds none, so the
    // call must fail without creating the file.
    EXPECT_FALSE(EdsOpenSigned(Work.filePath("data.sig"), nothing, true, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("не містить підписаних даних")))
        << error.toStdString();
    EXPECT_FALSE(QFile::exists(nothing));
}

TEST_F(EdsLibrary, SignerNotTrustedIsRefused) {
    // Signed by a key whose authority is neither in the CA file nor in the system store.
    UseKey(QStringLiteral("stranger.p12"), kPassword);
    TrustTestCA();
    const QString source = File(QStringLiteral("a.xml"), kXml);
    QString error;
    // Signing itself succeeds with the stranger's key; only opening checks the chain.
    ASSERT_TRUE(EdsSignFiles({source}, QStringLiteral(".p7s"), &error)) << error.toStdString();
    const QString out = Work.filePath(QStringLiteral("a.out"));
    EXPECT_FALSE(EdsOpenSigned(Work.filePath("a.p7s"), out, true, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("недійсний"))) << error.toStdString();
    EXPECT_FALSE(QFile::exists(out));
    // Ours is trusted only once its CA is known.
    UseKey(QStringLiteral("modern.p12"), kPassword);
    SetEnv("PELMO_EDS_CAFILE", {});
    ASSERT_TRUE(EdsSignFiles({source}, QStringLiteral(".p7s"), &error)) << error.toStdString();
    EXPECT_FALSE(EdsOpenSigned(Work.filePath("a.p7s"), out, true, &error));
    TrustTestCA();
    EXPECT_TRUE(EdsOpenSigned(Work.filePath("a.p7s"), out, true, &error)) << error.toStdString();
}

TEST_F(EdsLibrary, DamagedSignatureIsRefusedAndWritesNothing) {
    UseKey(QStringLiteral("modern.p12"), kPassword);
    TrustTestCA();
    const QString source = File(QStringLiteral("cert.xml"), kXml);
    QString error;
    ASSERT_TRUE(EdsSignFiles({source}, QStringLiteral(".p7s"), &error)) << error.toStdString();
    const QByteArray good = ReadAll(Work.filePath("cert.p7s"));
    // The content is stored in plain form inside the attached signature, so the "content byte"
    // damage below hits the signed data itself.
    ASSERT_GT(good.indexOf("PAYLOAD"), 0);

    struct TDamage {
        const char* Name;
        std::function<QByteArray(QByteArray)> Spoil;
        const char* Expected;
    };
    const TDamage damages[] = {
        {"content byte",
         [](QByteArray b) {
             b[b.indexOf("PAYLOAD")] = 'Q';
             return b;
         },
         "недійсний"},
        {"signature byte",
         [](QByteArray b) {
             // XOR with a nonzero value always changes the byte; the position is eight bytes
             // before the end of the DER data.
             b[b.size() - 8] = char(b[b.size() - 8] ^ 0x5A);
             return b;
         },
         "недійсний"},
        {"cut short", [](QByteArray b) { return b.left(b.size() / 2); }, "не є підписаним файлом"},
        {"not a signature", [](QByteArray) { return QByteArray("<xml/>"); },
         "не є підписаним файлом"},
    };
    for (const TDamage& d : damages) {
        SCOPED_TRACE(d.Name);
        const QString p7s = File(QStringLiteral("bad.p7s"), d.Spoil(good));
        const QString out = Work.filePath(QStringLiteral("bad.out"));
        // The output file already exists with known text, to show that a failed open neither
        // overwrites nor truncates it.
        File(QStringLiteral("bad.out"), "untouched");
        error.clear();
        EXPECT_FALSE(EdsOpenSigned(p7s, out, true, &error));
        EXPECT_TRUE(error.contains(QString::fromUtf8(d.Expected))) << error.toStdString();
        EXPECT_TRUE(error.contains(p7s)) << error.toStdString();
        EXPECT_EQ(ReadAll(out), "untouched");
    }
    // bad.p7s is left holding the last damage, "<xml/>", which openssl refuses as well.
    EXPECT_FALSE(OpenSslVerify(Work.filePath("bad.p7s")).has_value());
}

TEST_F(EdsLibrary, KeyProblemsEndTheBatchWithAClearText) {
    struct TCase {
        const char* Name;
        const char* P12;
        // The "password file missing" case gets a password file first and then has the variable
        // pointed at a name that does not exist.
        const char* Password; // nullptr: no password file
        bool PasswordFileMissing;
        std::uint16_t Lang;
        const char* Expected;
    };
    const TCase cases[] = {
        {"wrong password", "modern.p12", "nope", false, LANG_UKRAINIAN, "Невірний пароль ключа"},
        {"wrong password, Russian", "legacy.p12", "nope", false, LANG_RUSSIAN,
         "Неверный пароль ключа"},
        {"no password file given", "modern.p12", nullptr, false, LANG_UKRAINIAN,
         "PELMO_EDS_PASSWORD_FILE"},
        {"password file missing", "modern.p12", "x", true, LANG_UKRAINIAN,
         "Не вдалося прочитати файл пароля"},
        {"not a key file", "ca.pem", "x", false, LANG_UKRAINIAN, "не є файлом ключа PKCS#12"},
        {"key file missing", "absent.p12", "x", false, LANG_UKRAINIAN, "Не вдалося відкрити файл"},
        // Customs refuse what such keys sign: the dates are told.
        {"expired", "expired.p12", "secret-42", false, LANG_UKRAINIAN,
         "Строк дії сертифіката ключа сплив"},
        {"expired, Russian", "expired.p12", "secret-42", false, LANG_RUSSIAN,
         "Срок действия сертификата ключа истёк"},
        {"not yet valid", "future.p12", "secret-42", false, LANG_UKRAINIAN,
         "Сертифікат ключа ще не чинний: строк дії з"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The expected texts change with the language, which is kept for one loop pass.
        LanguageScope lang(c.Lang);
        UseKey(QString::fromLatin1(c.P12),
               c.Password ? QString::fromLatin1(c.Password) : QString());
        if (c.PasswordFileMissing)
            SetEnv("PELMO_EDS_PASSWORD_FILE", Work.filePath("no-such-password.txt"));
        const QStringList files = {File(QStringLiteral("one.xml"), "1"),
                                   File(QStringLiteral("two.xml"), "2")};
        QString error;
        bool ok = true;
        // Unattended: nothing is ever asked.
        const int asked = WithModalAnswers(
            QStringLiteral("EUPasswordDlg"), [](QWidget* w) { TypePassword(w, kPassword); },
            [&] { ok = EdsSignFiles(files, QStringLiteral(".p7s"), &error); });
        // Both files fail and neither .p7s exists, so a key problem ends the batch before the
        // first signature is written.
        EXPECT_FALSE(ok);
        EXPECT_EQ(asked, 0);
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.Expected))) << error.toStdString();
        EXPECT_FALSE(error.contains(kPassword));
        EXPECT_FALSE(QFile::exists(Work.filePath("one.p7s")));
        EXPECT_FALSE(QFile::exists(Work.filePath("two.p7s")));
        // Also true for the Russian expiry case; the date sought is the end date Dated gave the
        // expired certificate, and for future.p12 below the start date.
        if (QByteArray(c.P12) == "expired.p12") {
            EXPECT_TRUE(error.contains(TPki::Now().addYears(-1).toString("dd.MM.yyyy")))
                << error.toStdString();
        }
        if (QByteArray(c.P12) == "future.p12") {
            EXPECT_TRUE(error.contains(TPki::Now().addYears(1).toString("dd.MM.yyyy")))
                << error.toStdString();
        }
    }
}

// A key that ends within 30 days signs, with a warning: on standard error
// unattended, in the library's own window when a person is there.
TEST_F(EdsLibrary, KeyEndingSoonSignsWithAWarning) {
    LanguageScope lang(LANG_UKRAINIAN);
    UseKey(QStringLiteral("soon.p12"), kPassword);
    const QString file = File(QStringLiteral("soon.xml"), "data");
    QString error;
    // Standard error of this process, caught in a file for a moment.
    const QString caught = Work.filePath(QStringLiteral("stderr.txt"));
    // Flushing before the swap keeps earlier buffered output out of the file; ASSERT_GE returns
    // before dup2, so a failed open leaves standard error untouched.
    fflush(stderr);
    const int saved = dup(2);
    const int fd =
        ::open(QFile::encodeName(caught).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    dup2(fd, 2);
    const bool ok = EdsSignFiles({file}, QStringLiteral(".p7s"), &error);
    // The second flush pushes what the library wrote through stdio into the file before descriptor
    // 2 is restored from the saved copy.
    fflush(stderr);
    dup2(saved, 2);
    ::close(saved);
    ::close(fd);
    EXPECT_TRUE(ok) << error.toStdString();
    EXPECT_TRUE(QFile::exists(Work.filePath("soon.p7s")));
    const QString said = QString::fromUtf8(ReadAll(caught));
    // The date is ten days from now, the end Dated gave soon.p12.
    EXPECT_TRUE(said.contains("Строк дії сертифіката ключа спливає " +
                              TPki::Now().addDays(10).toString("dd.MM.yyyy")))
        << said.toStdString();
    // With a person at the screen (key chosen in the settings): the window says it.
    UseKey({}, kPassword);
    WriteLibrarySettings(g_pki->Path(QStringLiteral("soon.p12")), {});
    QFile::remove(Work.filePath("soon.p7s"));
    QString shown;
    const int windows = WithModalAnswers(
        QStringLiteral("EUWarning"),
        [&](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                shown = box->text();
                box->accept();
            }
        },
        [&] {
            EXPECT_TRUE(EdsSignFiles({file}, QStringLiteral(".p7s"), &error))
                << error.toStdString();
        });
    EXPECT_EQ(windows, 1);
    EXPECT_TRUE(shown.contains("спливає")) << shown.toStdString();
    EXPECT_TRUE(QFile::exists(Work.filePath("soon.p7s")));
}

TEST_F(EdsLibrary, MissingOrBrokenLibraryGivesTheLoadTexts) {
    QTemporaryDir empty;
    PointAt(empty.path());
    EXPECT_EQ(GetEdsLibraryDir(), empty.path());
    EXPECT_FALSE(IsEdsLibraryPresent());
    const QString source = File(QStringLiteral("a.xml"), "a");
    QString error;
    EXPECT_FALSE(EdsSignFiles({source}, QStringLiteral(".p7s"), &error));
    EXPECT_EQ(error, QString::fromUtf8(kInitError) +
                         QStringLiteral(
                             "\nПотрібно встановити бібліотеку цифрового електронного підпису"));
    {
        LanguageScope lang(LANG_RUSSIAN);
        EXPECT_FALSE(EdsOpenSigned(source, source, false, &error));
        EXPECT_EQ(error,
                  QStringLiteral(
                      "При инициализации библиотеки цифровой электронной подписи возникла ошибка\n"
                      "Необходимо установить библиотеку цифровой электронной подписи"));
        EXPECT_EQ(EdsErrorCaption(), QStringLiteral("Электронная цифровая подпись"));
    }
    EXPECT_FALSE(EdsRunSettings(&error));
    EXPECT_FALSE(EdsInitialize(&error));
    // Presence is tested once per run: the library arriving later is not seen ...
    ASSERT_TRUE(QFile::copy(QStringLiteral(PELMO_EDS_DIR "/libEUCustom.so"),
                            empty.filePath("libEUCustom.so")));
    EXPECT_FALSE(IsEdsLibraryPresent());
    // ... until the loader is told to look again.
    EdsResetLibraryDir();
    EXPECT_TRUE(IsEdsLibraryPresent());

    // A file of that name that is no library.
    QTemporaryDir broken;
    ASSERT_TRUE(WriteAll(broken.filePath("libEUCustom.so"), "not a library"));
    PointAt(broken.path() + u'/');
    EXPECT_EQ(GetEdsLibraryDir(), broken.path());
    EXPECT_TRUE(IsEdsLibraryPresent());
    EXPECT_FALSE(EdsSignFiles({source}, QStringLiteral(".p7s"), &error));
    EXPECT_EQ(error, QString::fromUtf8(kInitError) +
                         QStringLiteral(
                             "\nНе вдалося завантажити бібліотеку цифрового електронного підпису"));
    EXPECT_FALSE(QFile::exists(Work.filePath("a.p7s")));

    // Without the setting: beside the program, in its EDS folder.
    PointAt({});
    EXPECT_EQ(GetEdsLibraryDir(), QCoreApplication::applicationDirPath() + QStringLiteral("/EDS"));
}

// Inside the answer, ASSERT returns from the lambda only, and WithModalAnswers then rejects the
// window and reports it.
TEST_F(EdsLibrary, SettingsWindowRemembersTheKeyFile) {
    const QString key = g_pki->Path(QStringLiteral("modern.p12"));
    const QString ca = g_pki->Path(QStringLiteral("ca.pem"));
    bool refused = false;
    QString error;
    const int shown = WithModalAnswers(
        QStringLiteral("EUSettingsDlg"),
        [&](QWidget* w) {
            auto* edKey = w->findChild<QLineEdit*>(QStringLiteral("edKeyFile"));
            auto* edCA = w->findChild<QLineEdit*>(QStringLiteral("edCAFile"));
            auto* ok = w->findChild<QPushButton*>(QStringLiteral("btnOK"));
            ASSERT_TRUE(edKey && edCA && ok);
            EXPECT_TRUE(edKey->text().isEmpty());
            // A file that is not there is refused in the window itself.
            QTest::keyClicks(edKey, key + QStringLiteral(".missing"));
            QTest::mouseClick(ok, Qt::LeftButton);
            // The window stays open and shows lblError, so the missing file is refused before
            // anything is saved.
            refused =
                w->isVisible() && w->findChild<QLabel*>(QStringLiteral("lblError"))->isVisible();
            // The key chosen in the file dialog, the CA file typed.
            ChooseInNextFileDialog(key);
            // mouseClick returns only after the file dialog's exec has ended, so by then the timer
            // has put the key's path into edKey, replacing the refused text.
            QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("btnKeyFile")),
                              Qt::LeftButton);
            EXPECT_EQ(edKey->text(), key);
            QTest::keyClicks(edCA, ca);
            QTest::mouseClick(ok, Qt::LeftButton);
        },
        [&] { EXPECT_TRUE(EdsRunSettings(&error)) << error.toStdString(); });
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(refused);
    {
        TXmlIniFile ini(DataDir() + QStringLiteral("/EUCustom.ini"), QStringLiteral("EUCustom"));
        EXPECT_EQ(ini.ReadString(QStringLiteral("Settings"), QStringLiteral("KeyFile")), key);
        EXPECT_EQ(ini.ReadString(QStringLiteral("Settings"), QStringLiteral("CAFile")), ca);
    }
    // Shown again, the window holds the choice; Cancel changes nothing.
    QString seen;
    WithModalAnswers(
        QStringLiteral("EUSettingsDlg"),
        [&](QWidget* w) {
            seen = w->findChild<QLineEdit*>(QStringLiteral("edKeyFile"))->text();
            w->findChild<QLineEdit*>(QStringLiteral("edKeyFile"))
                ->setText(QStringLiteral("/elsewhere.p12"));
            QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("btnCancel")),
                              Qt::LeftButton);
        },
        [&] { EXPECT_TRUE(EdsRunSettings(&error)); });
    EXPECT_EQ(seen, key);

    // The chosen key signs (its password from the password file), the chosen CA verifies.
    UseKey({}, kPassword);
    const QString source = File(QStringLiteral("a.xml"), kXml);
    ASSERT_TRUE(EdsSignFiles({source}, QStringLiteral(".p7s"), &error)) << error.toStdString();
    EXPECT_TRUE(EdsOpenSigned(Work.filePath("a.p7s"), source, false, &error))
        << error.toStdString();
}

// The settings give the legacy key and no password file exists, so the password can only come from
// the window; each batch of three files must ask exactly once.
TEST_F(EdsLibrary, PasswordIsAskedOncePerBatch) {
    WriteLibrarySettings(g_pki->Path(QStringLiteral("legacy.p12")),
                         g_pki->Path(QStringLiteral("ca.pem")));
    const QStringList files = {File(QStringLiteral("1.xml"), "1"),
                               File(QStringLiteral("2.xml"), "2"),
                               File(QStringLiteral("3.xml"), "3")};
    QString error;
    bool ok = false;
    const auto answer = [](QWidget* w) { TypePassword(w, kPassword); };
    for (int batch = 0; batch < 2; ++batch) {
        SCOPED_TRACE(batch);
        const int asked = WithModalAnswers(QStringLiteral("EUPasswordDlg"), answer, [&] {
            ok = EdsSignFiles(files, QStringLiteral(".p7s"), &error);
        });
        EXPECT_TRUE(ok) << error.toStdString();
        EXPECT_EQ(asked, 1);
    }
    // openssl is given ca.pem itself, so these checks do not depend on the library's settings.
    for (const char* name : {"1.p7s", "2.p7s", "3.p7s"})
        EXPECT_TRUE(OpenSslVerify(Work.filePath(name)).has_value()) << name;
    // The key read stays marked for single signatures until the next batch.
    EXPECT_EQ(
        WithModalAnswers(QStringLiteral("EUPasswordDlg"), answer,
                         [&] { ok = EdsSignFile(files[0], Work.filePath("single.p7s"), &error); }),
        0);
    EXPECT_TRUE(ok) << error.toStdString();

    // Cancelled, or a wrong password typed: the batch ends at once.
    struct TCase {
        const char* Typed;
        bool Ok;
        const char* Expected;
    };
    // The first case types the right password but clicks Cancel, so even a correct password is not
    // used; the second clicks OK on a wrong one. Neither asks a second time.
    for (const TCase& c : {TCase{"secret-42", false, "Пароль ключа не введено"},
                           TCase{"wrong", true, "Невірний пароль ключа"}}) {
        SCOPED_TRACE(c.Expected);
        for (const char* name : {"1.p7s", "2.p7s", "3.p7s"})
            QFile::remove(Work.filePath(name));
        const int asked = WithModalAnswers(
            QStringLiteral("EUPasswordDlg"),
            [&](QWidget* w) { TypePassword(w, QString::fromLatin1(c.Typed), c.Ok); },
            [&] { ok = EdsSignFiles(files, QStringLiteral(".p7s"), &error); });
        EXPECT_FALSE(ok);
        EXPECT_EQ(asked, 1);
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.Expected))) << error.toStdString();
        EXPECT_TRUE(
            error.startsWith(QStringLiteral("Не вдалося прочитати особистий ключ підпису\n")))
            << error.toStdString();
        EXPECT_FALSE(QFile::exists(Work.filePath("1.p7s")));
    }
}

TEST_F(EdsLibrary, OtherThreadsVerifyButNeverAsk) {
    // A key that needs its password, chosen in the settings, no password file.
    WriteLibrarySettings(g_pki->Path(QStringLiteral("modern.p12")),
                         g_pki->Path(QStringLiteral("ca.pem")));
    const QString source = File(QStringLiteral("a.xml"), kXml);
    bool signedThere = true;
    QString signError;
    const int asked = WithModalAnswers(
        QStringLiteral("EUPasswordDlg"), [](QWidget* w) { TypePassword(w, kPassword); },
        [&] {
            // The worker has no password file and must fail with the text naming the variable;
            // join keeps the shared flag and error safe to read afterwards.
            std::thread worker(
                [&] { signedThere = EdsSignFiles({source}, QStringLiteral(".p7s"), &signError); });
            worker.join();
        });
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(signedThere);
    EXPECT_TRUE(signError.contains(QStringLiteral("PELMO_EDS_PASSWORD_FILE")))
        << signError.toStdString();

    UseKey({}, kPassword);
    QString error;
    ASSERT_TRUE(EdsSignFiles({source}, QStringLiteral(".p7s"), &error)) << error.toStdString();
    bool opened = false;
    // Opening needs no key, so it works on a worker thread; join orders the writes to opened and
    // error before they are read.
    std::thread worker([&] {
        opened = EdsOpenSigned(Work.filePath("a.p7s"), Work.filePath("a.out"), true, &error);
    });
    worker.join();
    EXPECT_TRUE(opened) << error.toStdString();
    EXPECT_EQ(ReadAll(Work.filePath("a.out")), kXml);
}

// Only the last extension is replaced; a dot in a folder name is not taken as one ("/a.d/b" gains
// ".p7s"), and a name that is only ".xml" has it replaced.
TEST(EdsLoader, ChangeFileExt) {
    const struct {
        const char* In;
        const char* Out;
    } cases[] = {{"/a/b.xml", "/a/b.p7s"},
                 {"/a/b.c.xml", "/a/b.c.p7s"},
                 {"/a.d/b", "/a.d/b.p7s"},
                 {"b", "b.p7s"},
                 {"/a/.xml", "/a/.p7s"}};
    for (const auto& c : cases)
        EXPECT_EQ(EdsChangeFileExt(QString::fromUtf8(c.In), QStringLiteral(".p7s")),
                  QString::fromUtf8(c.Out))
            << c.In;
}

} // namespace
