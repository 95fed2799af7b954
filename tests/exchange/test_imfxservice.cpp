// Uploads against the local fake of the service: what arrives, and every way
// the call can fail, with the texts and codes the sending command shows.
#include "exchangeconfig.h"
#include "fakeimfx.h"
#include "imfxservice.h"
#include "langtext.h"
#include "soapsend.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <zip.h>

namespace {

// Keeps the sample's keys and time-out and points only the endpoint at the fake.
TExchangeConfig SampleConfig(const QString& Endpoint) {
    TExchangeConfig cfg;
    QString error;
    EXPECT_TRUE(LoadExchangeConfigFile(EXCHANGE_CONFIG_BUILTIN, &cfg, &error))
        << error.toStdString();
    cfg.Endpoint = Endpoint;
    return cfg;
}

// A package as the program writes it: a ZIP with the usual members and some
// incompressible bytes.
QString WritePackage(const QString& Dir, const QString& Name, int NoiseSize = 50000) {
    // The names the members get below match the package layout.
    const QString path = QDir(Dir).filePath(Name);
    int err = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    // EXPECT rather than ASSERT, because the function returns a value.
    EXPECT_NE(za, nullptr);
    // zip_source_buffer with freep 0 does not take the bytes, and zip_close reads them later. The
    // buffers are static so they are still alive at that point.
    static QByteArray members[3];
    members[0] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Envelope "
                 "version=\"3\"><MsgType>1</MsgType></Envelope>";
    members[1] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><doclist/>";
    // Random noise does not compress, so the archive stays about NoiseSize bytes (50000 by
    // default).
    members[2] = QByteArray(NoiseSize, '\0');
    for (char& c : members[2])
        c = char(QRandomGenerator::global()->bounded(256));
    const char* names[3] = {"envelope.xml", "doclist.xml", "doclist.p7s"};
    for (int i = 0; i < 3; ++i) {
        zip_source_t* src =
            zip_source_buffer(za, members[i].constData(), zip_uint64_t(members[i].size()), 0);
        EXPECT_GE(zip_file_add(za, names[i], src, ZIP_FL_ENC_UTF_8), 0);
    }
    EXPECT_EQ(zip_close(za), 0);
    return path;
}

QByteArray ReadAll(const QString& Path) {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Counts files matching request-*.xml in Dir. Tests call it on the received folder to show that no
// request reached the fake.
int RequestsSeen(const QString& Dir) {
    return int(QDir(Dir).entryList({"request-*.xml"}, QDir::Files).size());
}

// Code starts at 12345 and Call sets Text to "stale", so a call that leaves either unset shows up
// in the checks.
struct Upload {
    QString Text;
    int Code = 12345;
    TImfxReach Reach = TImfxReach::Answered;
};

Upload Call(const TExchangeConfig& Config, const QByteArray& Content,
            const TImfxCallOptions& Options = {}) {
    Upload u;
    u.Text = "stale";
    // Every call uploads under the same file name, which the ok-mode checks then look for in the
    // received folder.
    CallImfxService(Config, "20261214_42.imfx", Content, Options, &u.Text, &u.Code, &u.Reach);
    return u;
}

class ImfxService : public ::testing::Test {
protected:
    QTemporaryDir Work;
    // This initializer relies on Work being declared first, so the temporary folder already
    // exists.
    QString Received = Work.filePath("received");
    void SetUp() override {
        // ASSERT in SetUp stops the test before any fake starts without its folder.
        ASSERT_TRUE(QDir().mkpath(Received));
        // A proxy of the machine must not stand between the client and the fake.
        qputenv("no_proxy", "127.0.0.1");
        qputenv("NO_PROXY", "127.0.0.1");
    }
};

} // namespace

// The progress callback keeps the last values it saw. Total exceeds the package size because the
// encrypted request carries more than the raw bytes, and lastSent equal to total shows that the
// final report covers everything.
TEST_F(ImfxService, PackageArrivesDecryptedAndEqual) {
    TFakeImfx fake("ok", Received);
    ASSERT_FALSE(fake.Endpoint().isEmpty()) << fake.Log().toStdString();
    const QString package = WritePackage(Work.path(), "20261214_42.imfx");
    const QByteArray bytes = ReadAll(package);
    qint64 lastSent = -1, total = -1;
    TImfxCallOptions options;
    options.Progress = [&](qint64 Sent, qint64 Total) {
        lastSent = Sent;
        total = Total;
        return true;
    };
    const TSoapSendResult r = SendPackageBySoap(package, SampleConfig(fake.Endpoint()), options);
    EXPECT_TRUE(r.Sent) << r.Text.toStdString() << fake.Log().toStdString();
    EXPECT_EQ(r.Code, 0);
    EXPECT_TRUE(r.Text.isEmpty());
    EXPECT_EQ(r.FileName, "20261214_42.imfx");
    EXPECT_EQ(r.Package, bytes);
    EXPECT_EQ(ReadAll(QDir(Received).filePath("20261214_42.imfx")), bytes);
    EXPECT_TRUE(QFile::exists(package)); // the web-service path keeps the package
    EXPECT_GT(total, qint64(bytes.size()));
    EXPECT_EQ(lastSent, total);
}

TEST_F(ImfxService, DeliveryForTheSendingSteps) {
    const QString package = WritePackage(Work.path(), "20261214_42.imfx");
    struct Case {
        QString Mode;
        QStringList Extra;
        TDelivery Result;
        int Code;
        QString Error;
    };
    LanguageScope uk(LANG_UKRAINIAN);
    // Maps each fake mode to a sending outcome. Delivered means code 0 and no text. Refused means
    // the service answered, with its code, or IMFX_FAILED for a fault. Unknown means the package
    // left but no readable answer came back.
    const Case cases[] = {
        {"ok", {}, TDelivery::Delivered, 0, ""},
        {"message", {"--message", "Прийнято"}, TDelivery::Delivered, 0, ""},
        {"error", {"--code", "17", "--message", "Відхилено"}, TDelivery::Refused, 17, "Відхилено"},
        {"fault", {"--message", "boom"}, TDelivery::Refused, IMFX_FAILED, "boom"},
        // The package went out and no answer that reads came back: customs may hold it.
        {"garbage", {}, TDelivery::Unknown, IMFX_FAILED, "Сервіс тимчасово недоступний"},
        {"big",
         {},
         TDelivery::Unknown,
         IMFX_FAILED,
         "Відповідь сервісу 127.0.0.1 більша за 4 МБ і не прочитана"},
    };
    for (const Case& c : cases) {
        TFakeImfx fake(c.Mode, Received, c.Extra);
        ASSERT_FALSE(fake.Endpoint().isEmpty()) << fake.Log().toStdString();
        const TSoapDelivery deliver = MakeSoapDelivery(SampleConfig(fake.Endpoint()));
        int code = 12345;
        QString error = "stale";
        // code and error start as 12345 and "stale", so every case must overwrite both.
        EXPECT_EQ(deliver(package, &code, &error), c.Result) << c.Mode.toStdString();
        EXPECT_EQ(code, c.Code) << c.Mode.toStdString();
        EXPECT_EQ(error, c.Error) << c.Mode.toStdString();
    }
    EXPECT_TRUE(QFile::exists(package));
}

TEST_F(ImfxService, CodeZeroWithAMessageIsSuccess) {
    TFakeImfx fake("message", Received, {"--message", "Прийнято до обробки"});
    ASSERT_FALSE(fake.Endpoint().isEmpty()) << fake.Log().toStdString();
    const Upload u =
        Call(SampleConfig(fake.Endpoint()), ReadAll(WritePackage(Work.path(), "p.imfx")));
    EXPECT_EQ(u.Code, 0) << u.Text.toStdString();
    // A message alongside code 0 is not reported as text.
    EXPECT_TRUE(u.Text.isEmpty());
}

TEST_F(ImfxService, ServiceErrorCodeAndMessage) {
    TFakeImfx fake("error", Received, {"--code", "17", "--message", "Документ відхилено: підпис"});
    ASSERT_FALSE(fake.Endpoint().isEmpty()) << fake.Log().toStdString();
    const Upload u =
        Call(SampleConfig(fake.Endpoint()), ReadAll(WritePackage(Work.path(), "p.imfx")));
    EXPECT_EQ(u.Code, 17);
    EXPECT_EQ(u.Text, "Документ відхилено: підпис");
}

TEST_F(ImfxService, ServiceRejectsWhatItCannotOpen) {
    TFakeImfx fake("ok", Received);
    ASSERT_FALSE(fake.Endpoint().isEmpty()) << fake.Log().toStdString();
    // Not a ZIP package: the service's own code comes back.
    Upload u = Call(SampleConfig(fake.Endpoint()), "not a package");
    // The fake answers content that is not a ZIP with code 4.
    EXPECT_EQ(u.Code, 4);
    // Encrypted for another key pair.
    TExchangeConfig other = SampleConfig(fake.Endpoint());
    // PUB2 keeps its IV and key id but gets PUB's public key, so the service cannot open the
    // session key and answers 2.
    other.Keys["PUB2"].PublicKeyXml = other.FindKey("PUB")->PublicKeyXml;
    u = Call(other, ReadAll(WritePackage(Work.path(), "p.imfx")));
    EXPECT_EQ(u.Code, 2);
    // Neither rejected upload is saved by the fake.
    EXPECT_TRUE(QDir(Received).entryList({"*.imfx"}).isEmpty());
}

TEST_F(ImfxService, FailuresGiveMinusOneAndTheReason) {
    const QByteArray content = ReadAll(WritePackage(Work.path(), "p.imfx"));
    struct Case {
        const char* What;
        QString Mode;
        QStringList Extra;
        QString TextStart; // Ukrainian
        TImfxReach Reach;
        // With 0, the call uses the configuration's TimeoutSec.
        int TimeoutMs = 0; // 0: the configuration's
    };
    // Only the SOAP fault counts as Answered; every other case is NoAnswer. In "slow answer", the
    // fake waits 20000 ms against a 1500 ms limit, and that limit appears as 2 s in the message.
    const Case cases[] = {
        {"SOAP fault",
         "fault",
         {"--message", "Server was unable to process request. ---> boom"},
         "Server was unable to process request. ---> boom",
         TImfxReach::Answered},
        {"dropped connection",
         "drop",
         {},
         "Помилка обміну з сервісом 127.0.0.1: ",
         TImfxReach::NoAnswer},
        {"slow answer",
         "slow",
         {"--delay", "20000"},
         "Сервіс 127.0.0.1 не відповів за відведений час (2 с)",
         TImfxReach::NoAnswer,
         1500},
        {"answer without a response",
         "garbage",
         {},
         "Сервіс тимчасово недоступний",
         TImfxReach::NoAnswer},
        // Not read beyond the cap: a few megabytes, never the whole.
        {"an answer of 64 MB",
         "big",
         {},
         "Відповідь сервісу 127.0.0.1 більша за 4 МБ і не прочитана",
         TImfxReach::NoAnswer},
    };
    LanguageScope uk(LANG_UKRAINIAN);
    for (const Case& c : cases) {
        TFakeImfx fake(c.Mode, Received, c.Extra);
        ASSERT_FALSE(fake.Endpoint().isEmpty()) << c.What << fake.Log().toStdString();
        TImfxCallOptions options;
        options.TimeoutMs = c.TimeoutMs;
        const Upload u = Call(SampleConfig(fake.Endpoint()), content, options);
        EXPECT_EQ(u.Code, IMFX_FAILED) << c.What;
        EXPECT_TRUE(u.Text.startsWith(c.TextStart)) << c.What << ": " << u.Text.toStdString();
        EXPECT_EQ(u.Reach, c.Reach) << c.What;
    }
}

TEST_F(ImfxService, UnreachableService) {
    LanguageScope uk(LANG_UKRAINIAN);
    // UnusedLoopbackPort gives a port nothing listens on, so the connection fails and the package
    // is NotSent.
    const QString endpoint =
        QString("http://127.0.0.1:%1/ImfxOperations.asmx").arg(UnusedLoopbackPort());
    const Upload u = Call(SampleConfig(endpoint), "x");
    EXPECT_EQ(u.Code, IMFX_FAILED);
    EXPECT_TRUE(u.Text.startsWith("Не вдалося з'єднатися з сервісом 127.0.0.1: "))
        << u.Text.toStdString();
    EXPECT_EQ(u.Reach, TImfxReach::NotSent);
}

// A removed key and a key without a modulus both fail during encryption, before any connection is
// made: progress is never reported and no request reaches the fake.
TEST_F(ImfxService, MissingKeyFailsBeforeAnyNetworkTraffic) {
    TFakeImfx fake("ok", Received);
    ASSERT_FALSE(fake.Endpoint().isEmpty()) << fake.Log().toStdString();
    const QByteArray content = ReadAll(WritePackage(Work.path(), "p.imfx"));
    LanguageScope ru(LANG_RUSSIAN);
    TExchangeConfig noKey = SampleConfig(fake.Endpoint());
    noKey.Keys.remove("PUB2");
    TExchangeConfig brokenKey = SampleConfig(fake.Endpoint());
    brokenKey.Keys["PUB2"].PublicKeyXml = "<RSAKeyValue><Exponent>AQAB</Exponent></RSAKeyValue>";
    for (const TExchangeConfig& cfg : {noKey, brokenKey}) {
        bool progressed = false;
        TImfxCallOptions options;
        // The assignment sets progressed and also returns true, so the call is never cancelled by
        // the callback itself.
        options.Progress = [&](qint64, qint64) { return progressed = true; };
        const Upload u = Call(cfg, content, options);
        EXPECT_EQ(u.Code, IMFX_FAILED);
        EXPECT_EQ(u.Text, "Ошибка шифрования исходящего сообщения");
        EXPECT_EQ(u.Reach, TImfxReach::NotSent);
        EXPECT_FALSE(progressed);
    }
    EXPECT_EQ(RequestsSeen(Received), 0);
}

TEST_F(ImfxService, NoUsableEndpointIsUnavailable) {
    LanguageScope uk(LANG_UKRAINIAN);
    // None of these gives a usable http or https address with a host, and each one gets the same
    // "service unavailable" text.
    for (const char* endpoint :
         {"", "ImfxOperations.asmx", "ftp://127.0.0.1/x", "file:///etc/passwd", "http://"}) {
        const Upload u = Call(SampleConfig(endpoint), "x");
        EXPECT_EQ(u.Code, IMFX_FAILED) << endpoint;
        EXPECT_EQ(u.Text, "Сервіс тимчасово недоступний") << endpoint;
    }
}

TEST_F(ImfxService, ProgressCanCancel) {
    TFakeImfx fake("ok", Received);
    ASSERT_FALSE(fake.Endpoint().isEmpty()) << fake.Log().toStdString();
    LanguageScope uk(LANG_UKRAINIAN);
    TImfxCallOptions options;
    // Returning false from Progress aborts the upload. The fake then saves nothing, and the cancel
    // text is reported.
    options.Progress = [](qint64, qint64) { return false; };
    const Upload u =
        Call(SampleConfig(fake.Endpoint()), ReadAll(WritePackage(Work.path(), "p.imfx")), options);
    EXPECT_EQ(u.Code, IMFX_FAILED);
    EXPECT_EQ(u.Text, "Відправлення перервано");
    EXPECT_TRUE(QDir(Received).entryList({"*.imfx"}).isEmpty());
}

TEST_F(ImfxService, UnreadablePackageFailsBeforeAnyNetworkTraffic) {
    TFakeImfx fake("ok", Received);
    ASSERT_FALSE(fake.Endpoint().isEmpty()) << fake.Log().toStdString();
    LanguageScope uk(LANG_UKRAINIAN);
    const QString empty = Work.filePath("empty.imfx");
    // Opening for writing creates a zero-byte file. Both it and the absent file count as
    // unreadable.
    QFile(empty).open(QIODevice::WriteOnly);
    for (const QString& file : {Work.filePath("absent.imfx"), empty}) {
        const TSoapSendResult r = SendPackageBySoap(file, SampleConfig(fake.Endpoint()));
        EXPECT_FALSE(r.Sent);
        EXPECT_EQ(r.Code, IMFX_FAILED);
        EXPECT_TRUE(r.Text.startsWith("Не вдалося прочитати файл")) << r.Text.toStdString();
        // Package stays empty when the read fails, and RequestsSeen below confirms that nothing
        // was sent.
        EXPECT_TRUE(r.Package.isEmpty());
    }
    EXPECT_EQ(RequestsSeen(Received), 0);
}

namespace {

// A self-signed certificate for SubjectAltName, made with the openssl tool.
bool MakeCertificate(const QString& Dir, const QString& Name, const QString& AltName) {
    // -nodes leaves the key unencrypted so the fake can load it. The tool gets up to 60 s, and any
    // failure exit counts as false.
    QProcess p;
    p.start("openssl",
            {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=" + Name,
             "-addext", "subjectAltName=" + AltName, "-keyout", QDir(Dir).filePath(Name + ".key"),
             "-out", QDir(Dir).filePath(Name + ".crt")});
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

// A self-signed certificate outside the system store is refused. The same certificate passed as
// CaFile is accepted. A trusted certificate made out for another host is still refused.
TEST_F(ImfxService, HttpsEndpointIsAlwaysVerified) {
    ASSERT_TRUE(MakeCertificate(Work.path(), "loopback", "IP:127.0.0.1"));
    ASSERT_TRUE(MakeCertificate(Work.path(), "elsewhere", "DNS:elsewhere.test"));
    const QByteArray content = ReadAll(WritePackage(Work.path(), "p.imfx"));
    LanguageScope uk(LANG_UKRAINIAN);
    const QString refused = "Не вдалося встановити захищене з'єднання з сервісом 127.0.0.1: ";
    {
        TFakeImfx fake("ok", Received,
                       {"--tls-cert", Work.filePath("loopback.crt"), "--tls-key",
                        Work.filePath("loopback.key")});
        ASSERT_TRUE(fake.Endpoint().startsWith("https://127.0.0.1:")) << fake.Log().toStdString();
        // Not in the system store.
        Upload u = Call(SampleConfig(fake.Endpoint()), content);
        EXPECT_EQ(u.Code, IMFX_FAILED);
        EXPECT_TRUE(u.Text.startsWith(refused)) << u.Text.toStdString();
        // The refused handshake happens before any request reaches the fake.
        EXPECT_EQ(RequestsSeen(Received), 0);
        // Trusted: the upload goes through.
        TImfxCallOptions trusted;
        trusted.CaFile = Work.filePath("loopback.crt");
        u = Call(SampleConfig(fake.Endpoint()), content, trusted);
        EXPECT_EQ(u.Code, 0) << u.Text.toStdString();
        EXPECT_EQ(ReadAll(QDir(Received).filePath("20261214_42.imfx")), content);
    }
    {
        // Trusted, but made out for another host.
        TFakeImfx fake("ok", Received,
                       {"--tls-cert", Work.filePath("elsewhere.crt"), "--tls-key",
                        Work.filePath("elsewhere.key")});
        ASSERT_FALSE(fake.Endpoint().isEmpty()) << fake.Log().toStdString();
        TImfxCallOptions trusted;
        trusted.CaFile = Work.filePath("elsewhere.crt");
        const Upload u = Call(SampleConfig(fake.Endpoint()), content, trusted);
        EXPECT_EQ(u.Code, IMFX_FAILED);
        EXPECT_TRUE(u.Text.startsWith(refused)) << u.Text.toStdString();
    }
}
