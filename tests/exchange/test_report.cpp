// Reports of exchange files: packages, customs replies, what is not an
// exchange file, and texts from outside shown as text.
#include "datacache.h"
#include "dbtestenv.h"
#include "exchangeconfig.h"
#include "exchangereport.h"
#include "exchangestate.h"
#include "langtext.h"
#include "replypki.h"
#include "safezip.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Writes Bytes to the file Name inside Dir and returns its full path. A failed open is only
// recorded as a non-fatal expectation, so the caller still gets the path even if the file may be
// missing or empty.
QString Write(const QTemporaryDir& Dir, const QString& Name, const QByteArray& Bytes) {
    QFile f(Dir.filePath(Name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Bytes);
    return f.fileName();
}

// Builds a zip at Dir/Name with TZipWriter, adding each member in list order, and returns its
// path. Create and Close failures are recorded as non-fatal expectations, so the caller carries on
// with whatever was written.
QString Zip(const QTemporaryDir& Dir, const QString& Name,
            const QList<QPair<QString, QByteArray>>& Members) {
    TZipWriter w;
    EXPECT_TRUE(w.Create(Dir.filePath(Name)));
    for (const auto& m : Members)
        w.AddBytes(m.first, m.second);
    EXPECT_TRUE(w.Close());
    return Dir.filePath(Name);
}

// Wraps raw Document elements in a "cor" root of version 3 under a UTF-8 declaration. The caller
// passes already-formed XML, so any escaping is the caller's.
QByteArray DocList(const QByteArray& Documents) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><cor version=\"3\">" + Documents + "</cor>";
}

// Builds a UTF-8 reply whose root element is Root. For example, Reply("EdResponse",
// "<MessageID>x</MessageID>") yields the declaration followed by
// <EdResponse><MessageID>x</MessageID></EdResponse>.
QByteArray Reply(const char* Root, const QByteArray& Body) {
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><") + Root + ">" + Body + "</" +
           Root + ">";
}

// Each case pairs an input text with the QDateTime ParseExchangeDate must return. A default,
// invalid QDateTime is expected for empty text, text with no date and an impossible date such as
// 31 February.
TEST(ExchangeDates, BothFormsRead) {
    const struct {
        const char* text;
        QDateTime want;
    } cases[] = {
        {"20261214", QDateTime(QDate(2026, 12, 14), QTime(0, 0))},
        {"20261214T153012", QDateTime(QDate(2026, 12, 14), QTime(15, 30, 12))},
        {"14.12.2026", QDateTime(QDate(2026, 12, 14), QTime(0, 0))},
        {"14.12.26 10:00", QDateTime(QDate(2026, 12, 14), QTime(0, 0))},
        {"1-2-99", QDateTime(QDate(1999, 2, 1), QTime(0, 0))},
        {"2026.12.14", QDateTime(QDate(2026, 12, 14), QTime(0, 0))},
        {"", QDateTime()},
        {"no date", QDateTime()},
        {"31.02.2026", QDateTime()},
    };
    // The input text is streamed into the failure message, so a failing case names itself.
    for (const auto& c : cases)
        EXPECT_EQ(ParseExchangeDate(QString::fromUtf8(c.text)), c.want) << c.text;
}

// Renders a signed reply package in Ukrainian and checks the decision text, the date format and
// the escaping of text taken from the reply. It also checks the journal entry built from the
// options.
TEST(ExchangeReport, RepliesNameTheirCertificateAndShowOutsideTextAsText) {
    QTemporaryDir dir;
    // UserName and FileName carry entities for markup characters; the report must keep them as
    // entities rather than decode them into tags.
    const QByteArray action = Reply(
        "EdAction", "<ActionCode>3</ActionCode><MessageID>20261214153012-000042</MessageID>"
                    "<UserName>Inspector &lt;script&gt;alert(1)&lt;/script&gt;</UserName>"
                    "<FileName>a &amp; b.imfx</FileName><ActionDate>20261214T160000</ActionDate>"
                    "<OrgCode>UA100</OrgCode><OrgName>Митниця</OrgName>");
    // TReplyPki is a shared instance; if its Ok is false, the fatal assert stops the test before
    // any signing is attempted.
    TReplyPki& pki = TReplyPki::Get();
    ASSERT_TRUE(pki.Ok);
    const TReplyTrust trust = pki.Trust();
    // doclist.xml lists a single document, r.xml, and its signature travels beside it as r.p7s.
    const QString file = Zip(
        dir, "reply.zip",
        {{"doclist.xml",
          DocList(
              "<Document><ID>1</ID><DocCode>62</DocCode><FileName>r.xml</FileName></Document>")},
         {"r.xml", action},
         {"r.p7s", pki.Sign(action, false, true)}});
    THtmlProducer report;
    TReportOptions options;
    // Trust is held by pointer, so trust must stay alive until RenderExchangeFile below returns.
    options.Trust = &trust;
    options.Sender = "customs@example.com";
    options.FileTime = QDateTime(QDate(2026, 12, 14), QTime(16, 5, 0));
    LanguageScope uk(LANG_UKRAINIAN);
    const TReportResult r = RenderExchangeFile(file, report, options);
    EXPECT_EQ(r.Count, 1);
    // CorId 42 matches the trailing digits of the MessageID 20261214153012-000042.
    EXPECT_EQ(r.CorId, 42);
    const QString html = report.Html();
    EXPECT_TRUE(html.contains("Протокол обробки електронного документа"));
    EXPECT_TRUE(html.contains("Дoкумент оформлено"));
    // ActionDate 20261214T160000 must appear in the dd.MM.yyyy, hh:mm:ss form.
    EXPECT_TRUE(html.contains("14.12.2026, 16:00:00"));
    EXPECT_FALSE(html.contains("<script>")) << "outside text never becomes markup";
    EXPECT_TRUE(html.contains("Inspector &lt;script&gt;alert(1)&lt;/script&gt;"));
    EXPECT_TRUE(html.contains("a &amp; b.imfx"));
    EXPECT_TRUE(html.startsWith("<html><head><meta HTTP-EQUIV=\"Content-Type\""));
    EXPECT_TRUE(html.endsWith("</body></html>"));
    // The journal entry takes its Description from options.Sender and its FileName from the
    // archive's name without its directory.
    ASSERT_TRUE(r.Journal.has_value());
    EXPECT_EQ(r.Journal->Dir, 1);
    EXPECT_EQ(r.Journal->CorId, 42);
    EXPECT_EQ(r.Journal->Description, QStringLiteral("customs@example.com"));
    EXPECT_EQ(r.Journal->FileName, QStringLiteral("reply.zip"));

    // A MessageID of 20 characters names no certificate; ActionCode 6 gives no decision.
    THtmlProducer other;
    // corId starts at zero, so the check below shows that RenderCustomsReply left it untouched for
    // this shorter MessageID.
    int corId = 0;
    ASSERT_TRUE(RenderCustomsReply(
        Reply("EdAction", "<ActionCode>6</ActionCode><MessageID>2026121415301-000042</MessageID>"),
        other, &corId));
    EXPECT_EQ(corId, 0);
    EXPECT_TRUE(other.Html().contains("Протокол обробки"));
    EXPECT_FALSE(other.Html().contains("Pішення митного органу"));
    // A reply whose root is EdResponse is rendered as a receipt confirmation, even when its
    // MessageID is just "x".
    THtmlProducer receipt;
    ASSERT_TRUE(
        RenderCustomsReply(Reply("EdResponse", "<MessageID>x</MessageID>"), receipt, &corId));
    EXPECT_TRUE(receipt.Html().contains("Підтвердження отримання повідомлення"));
}

// A reply counts only when its signature holds over the bytes shown and its
// signer chains to the anchors of exchange.xml; every other reply is shown
// under the red banner, names no certificate and says why.
TEST(ReplySignatures, OnlyCustomsSignaturesAreGenuine) {
    TReplyPki& pki = TReplyPki::Get();
    ASSERT_TRUE(pki.Ok);
    LanguageScope uk(LANG_UKRAINIAN);
    QTemporaryDir dir;
    // The same xml from ReplyXml(42, 3) is signed for most cases. Each case then differs only in
    // how its file is built and which trust judges it.
    const QByteArray xml = ReplyXml(42, 3);
    QByteArray tampered = pki.Sign(xml);
    // at is the offset of the first 000042 in the signed bytes. The assert needs it past offset
    // zero before one of its bytes is overwritten.
    const qsizetype at = tampered.indexOf("000042");
    ASSERT_GT(at, 0);
    tampered[at + 5] = '3'; // one byte: now it names certificate 43
    // none is a default TReplyTrust and pinned comes from Trust(true). otherPin keeps the anchors
    // of trust but pins only a fingerprint of 64 'a' characters.
    const TReplyTrust trust = pki.Trust(), pinned = pki.Trust(true), none;
    TReplyTrust otherPin = pki.Trust();
    otherPin.SignerPins = {QString(64, u'a')};
    // Builds an in-memory package whose detached signature covers the original xml, while r.xml
    // holds the changed bytes. The signature therefore no longer matches what the package shows.
    const QByteArray detachedTampered = [&] {
        // Signed, then the member changed.
        TZipWriter w;
        EXPECT_TRUE(w.CreateInMemory());
        w.AddBytes(
            "doclist.xml",
            DocList(
                "<Document><ID>1</ID><DocCode>62</DocCode><FileName>r.xml</FileName></Document>"));
        QByteArray changed = xml;
        changed.replace("000042", "000043");
        w.AddBytes("r.xml", changed);
        w.AddBytes("r.xml.p7s", pki.Sign(xml, false, true));
        QByteArray out;
        EXPECT_TRUE(w.Close(&out));
        return out;
    }();
    // Each case names its file, the trust it is judged against and the verification state
    // RenderExchangeFile must report.
    const struct {
        const char* what;
        QString file;
        const TReplyTrust* trust;
        TVerifyState state;
    } cases[] = {
        {"signed by customs", Write(dir, "good.p7s", pki.Sign(xml)), &trust, TVerifyState::Valid},
        {"signed by the pinned signer", Write(dir, "pinned.p7s", pki.Sign(xml)), &pinned,
         TVerifyState::Valid},
        {"a signer that is not the pinned one", Write(dir, "otherpin.p7s", pki.Sign(xml)),
         &otherPin, TVerifyState::Untrusted},
        {"forged: a self-signed signer of the same name",
         Write(dir, "forged.p7s", pki.Sign(xml, true)), &trust, TVerifyState::Untrusted},
        {"tampered: one byte changed after signing", Write(dir, "tampered.p7s", tampered), &trust,
         TVerifyState::Invalid},
        {"no <trust> in exchange.xml", Write(dir, "notrust.p7s", pki.Sign(xml)), &none,
         TVerifyState::Untrusted},
        {"unsigned", Write(dir, "EdAction.xml", xml), &trust, TVerifyState::Invalid},
        {"not a signature at all: the XML inside shown",
         Write(dir, "junk.p7s",
               "\x30\x82 junk " + ReplyXml(42, 3).replace("UTF-8", "windows-1251")),
         &trust, TVerifyState::Invalid},
        {"package, detached signature", Write(dir, "pd.zip", ReplyPackage(xml, true, false, true)),
         &trust, TVerifyState::Valid},
        {"package, signature carrying the document", Write(dir, "pa.zip", ReplyPackage(xml, true)),
         &trust, TVerifyState::Valid},
        {"package, forged", Write(dir, "pf.zip", ReplyPackage(xml, true, true)), &trust,
         TVerifyState::Untrusted},
        {"package, member changed after signing", Write(dir, "pt.zip", detachedTampered), &trust,
         TVerifyState::Invalid},
        {"package, unsigned", Write(dir, "pu.zip", ReplyPackage(xml, false)), &trust,
         TVerifyState::Invalid},
    };
    // The banner text is cut at its first parenthesis, so the checks match the banner whatever
    // reason follows it.
    const QString banner = UntrustedBannerText(QString()).section(u'(', 0, 0);
    for (const auto& c : cases) {
        THtmlProducer report;
        TReportOptions options;
        options.Trust = c.trust;
        options.Sender = "customs@example.com";
        options.FileTime = QDateTime::currentDateTime();
        // The Opener always returns false, so no case can depend on that callback succeeding.
        options.Opener = [](const QString&, const QString&, QString*) { return false; };
        const TReportResult r = RenderExchangeFile(c.file, report, options);
        const QString html = report.Html();
        EXPECT_EQ(r.Verify, c.state) << c.what;
        EXPECT_TRUE(r.HasReply) << c.what;
        EXPECT_EQ(r.Count, 1) << c.what << ": shown either way";
        // Only a Valid verdict may yield a CorId, show the signer's organisation and leave out the
        // red banner.
        if (c.state == TVerifyState::Valid) {
            EXPECT_TRUE(r.Genuine()) << c.what;
            EXPECT_EQ(r.CorId, 42) << c.what;
            EXPECT_FALSE(html.contains(banner)) << c.what;
            EXPECT_TRUE(html.contains("43115923")) << c.what << ": the signer's organisation code";
            EXPECT_TRUE(html.contains("Митниця")) << c.what;
            // The signer description must contain the date 30 days after today, in dd.MM.yyyy
            // form.
            EXPECT_TRUE(r.Signer.contains(QDate::currentDate().addDays(30).toString("dd.MM.yyyy")))
                << r.Signer.toStdString();
        } else {
            // Every other verdict still journals the file, but with CorId 0. Its reason is shown
            // in the report in escaped form.
            EXPECT_FALSE(r.Genuine()) << c.what;
            EXPECT_EQ(r.CorId, 0) << c.what << ": decides nothing";
            ASSERT_TRUE(r.Journal.has_value()) << c.what << ": journaled as received";
            EXPECT_EQ(r.Journal->CorId, 0) << c.what;
            EXPECT_TRUE(html.contains("bgcolor=\"#CC0000\"")) << c.what;
            EXPECT_TRUE(html.contains(banner)) << c.what;
            EXPECT_FALSE(r.Reason.isEmpty()) << c.what;
            EXPECT_TRUE(html.contains(Escaped(r.Reason))) << c.what;
        }
    }

    // Judged at receipt: a verdict stored then is shown, not one made after
    // the certificate expired.
    const QByteArray signedXml = pki.Sign(xml);
    // Verifying the same signed bytes as of 60 days from now, with the same trust, must give
    // Untrusted.
    EXPECT_EQ(
        VerifySignedBytes(signedXml, trust, nullptr, QDateTime::currentDateTimeUtc().addDays(60))
            .State,
        TVerifyState::Untrusted);
    THtmlProducer report;
    TReportOptions options;
    // With an empty trust, only the stored Valid verdict and StoredSigner can make this result
    // Genuine and yield CorId 42.
    options.Trust = &none;
    options.Stored = TVerifyState::Valid;
    options.StoredSigner = "CN=Митниця";
    const TReportResult r =
        RenderExchangeFile(Write(dir, "stored.p7s", signedXml), report, options);
    EXPECT_TRUE(r.Genuine());
    EXPECT_EQ(r.CorId, 42);
    EXPECT_FALSE(report.Html().contains(banner));
}

// Replies in windows-1251 (as customs write them) keep their Cyrillic, with
// or without a declaration in UTF-8.
TEST(ExchangeReport, RepliesKeepTheirCyrillic) {
    TReplyPki& pki = TReplyPki::Get();
    ASSERT_TRUE(pki.Ok);
    LanguageScope uk(LANG_UKRAINIAN);
    const QString org = QStringLiteral("Київська митниця ДМС");
    const QString user = QStringLiteral("Інспектор Щербина");
    // Builds the same EdAction with Decl in front, either as UTF-8 or, when Cp1251 is set, through
    // a windows-1251 encoder. The hasError check confirms that every character could be encoded.
    auto encoded = [&](const char* Decl, bool Cp1251) {
        const QString text =
            QString::fromUtf8(Decl) +
            QStringLiteral(
                "<EdAction><ActionCode>3</ActionCode><MessageID>20261214153012-000042</MessageID>"
                "<UserName>%1</UserName><OrgName>%2</OrgName></EdAction>")
                .arg(user, org);
        if (!Cp1251) return text.toUtf8();
        QStringEncoder enc("windows-1251");
        QByteArray b = enc.encode(text);
        EXPECT_FALSE(enc.hasError());
        return b;
    };
    const TReplyTrust trust = pki.Trust();
    QTemporaryDir dir;
    // Covers a lower-case and an upper-case windows-1251 declaration, the latter in single quotes.
    // It also covers UTF-8 with its declaration and UTF-8 with none at all.
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"windows-1251", encoded("<?xml version=\"1.0\" encoding=\"windows-1251\"?>", true)},
        {"WINDOWS-1251 in single quotes",
         encoded("<?xml version='1.0' encoding='WINDOWS-1251'?>", true)},
        {"UTF-8 declared", encoded("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", false)},
        {"UTF-8 without declaration", encoded("", false)},
    };
    for (const auto& c : cases) {
        // Each encoding is tried both as a single signed file and as a package. The names r.zip
        // and r.p7s are reused, so each Write overwrites the file from the previous round.
        for (const bool package : {false, true}) {
            THtmlProducer report;
            TReportOptions options;
            options.Trust = &trust;
            const QString file = package ? Write(dir, "r.zip", ReplyPackage(c.bytes, true))
                                         : Write(dir, "r.p7s", pki.Sign(c.bytes));
            const TReportResult r = RenderExchangeFile(file, report, options);
            EXPECT_TRUE(r.Genuine()) << c.what << package;
            EXPECT_TRUE(report.Html().contains(org)) << c.what << package;
            EXPECT_TRUE(report.Html().contains(user)) << c.what << package;
            // A U+FFFD character in the report would mean some bytes were decoded in the wrong
            // encoding.
            EXPECT_FALSE(report.Html().contains(QChar(0xFFFD))) << c.what << package;
        }
    }
}

TEST(ExchangeReport, WhatIsNotAnExchangeFile) {
    QTemporaryDir dir;
    LanguageScope ru(LANG_RUSSIAN);
    // A count of -1 marks a file not taken as an exchange file at all. A count of 0 marks a
    // package that is taken but has nothing readable to show.
    const struct {
        const char* what;
        QString file;
        int count;
        const char* text;
    } cases[] = {
        {"a certificate of a public key", Write(dir, "key.cer", "-----BEGIN CERTIFICATE-----"), -1,
         "Сертификат открытого ключа."},
        {"some other file", Write(dir, "notes.txt", "hello"), -1,
         "Формат файла не поддерживается модулем импорта данных"},
        {"only other codes",
         Zip(dir, "other.zip",
             {{"doclist.xml",
               DocList("<Document><DocCode>5</DocCode><FileName>a.xml</FileName></Document>")}}),
         -1, "Формат файла не поддерживается"},
        {"listed but unreadable",
         Zip(dir, "broken.zip",
             {{"doclist.xml", DocList("<Document><ID>1</ID><DocCode>86</DocCode><FileName>c.xml</"
                                      "FileName></Document>")},
              {"c.xml", "<cor><broken"}}),
         0, "Файл не содержит документов для отображения"},
    };
    for (const auto& c : cases) {
        THtmlProducer report;
        // Called without options, so no trust, sender, file time or country cache is supplied.
        const TReportResult r = RenderExchangeFile(c.file, report);
        EXPECT_EQ(r.Count, c.count) << c.what;
        EXPECT_TRUE(report.Html().contains(QString::fromUtf8(c.text))) << c.what;
        // No case here may produce a journal entry.
        EXPECT_FALSE(r.Journal.has_value()) << c.what;
    }
}

// A certificate's package: the envelope's receiver and time, the parties with
// the country apart from the address, goods with their dates, attached pages.
TEST(ExchangeReport, CertificatePackage) {
    // A TDataCache over a SQLite test database is passed below as options.Countries.
    std::unique_ptr<TTestDatabase> db;
    ASSERT_NO_FATAL_FAILURE(OpenEngineDatabase(TEngine::SQLite, db));
    TDataCache cache(&db->Remote());
    QTemporaryDir dir;
    // The first party's address ends in a line naming the country, which the report must cut off;
    // the second party has no country code. Of the goods, the first two give the invoice date in
    // compact and dotted forms, and the third has no date and an escaped ampersand.
    const QByteArray cert =
        "<?xml version=\"1.0\" "
        "encoding=\"UTF-8\"?><cor><cor_client><cor_cli_gr>1</cor_cli_gr><cor_cli_name>"
        "ТОВ Ромашка</cor_cli_name><cor_cli_adr>Київ, вул. Хрещатик "
        "1\nUkraine</cor_cli_adr><cor_cli_cnt>UA"
        "</cor_cli_cnt></cor_client><cor_client><cor_cli_gr>3</cor_cli_gr><cor_cli_name>Odbiorca</"
        "cor_cli_name>"
        "<cor_cli_adr>Gdańsk</cor_cli_adr></cor_client>"
        "<cor_goods><cor_g_name>A</cor_g_name><cor_g_inv_date>20261214</cor_g_inv_date></cor_goods>"
        "<cor_goods><cor_g_name>B</cor_g_name><cor_g_inv_date>14.12.2026</cor_g_inv_date></"
        "cor_goods>"
        "<cor_goods><cor_g_name>C &amp; D</cor_g_name></cor_goods></cor>";
    // The attached image document declares windows-1251 but holds only ASCII. Both of its pages
    // carry the same base64 data.
    const QByteArray doc =
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?><img version=\"1\"><doc_num>15</doc_num>"
        "<img_page><page_file_name>scan.png</page_file_name><page_image>QUJD</page_image></"
        "img_page>"
        "<img_page><page_file_name>scan2.png</page_file_name><page_image>QUJD</page_image></"
        "img_page></img>";
    // In doclist.xml, doc1.xml names ID 1 as its ParentID. The envelope supplies the receiver and
    // creation time checked below.
    const QString file = Zip(
        dir, "20261214_7.imfx",
        {{"cert7.xml", cert},
         {"doc1.xml", doc},
         {"doclist.xml",
          DocList(
              "<Document><ID>1</ID><DocCode>86</DocCode><FileName>cert7.xml</FileName></Document>"
              "<Document><ID>1</ID><ParentID>1</ParentID><DocCode>43</DocCode><FileName>doc1.xml</"
              "FileName></Document>")},
         {"envelope.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Envelope "
                          "version=\"3\"><Receiver>UA100110</Receiver>"
                          "<CreationDate>20261214T153012</CreationDate></Envelope>"}});
    // The same file is rendered in Russian and in Ukrainian; the expected goods header differs,
    // and its 3 counts the undated item too.
    for (const auto& [lang, header] :
         {std::pair{LANG_RUSSIAN, "Товары (3)"}, std::pair{LANG_UKRAINIAN, "Товари (3)"}}) {
        LanguageScope scope(lang);
        THtmlProducer report;
        TReportOptions options;
        options.Countries = &cache;
        const TReportResult r = RenderExchangeFile(file, report, options);
        EXPECT_EQ(r.Count, 1);
        const QString html = report.Html();
        EXPECT_TRUE(html.contains(QString::fromUtf8(header))) << header;
        EXPECT_TRUE(html.contains("UA100110"));
        EXPECT_TRUE(html.contains("14.12.2026 15:30:12"));
        EXPECT_TRUE(html.contains("1. Exporter"));
        EXPECT_TRUE(html.contains("3. Consignee"));
        EXPECT_TRUE(html.contains("<td>Київ, вул. Хрещатик 1</td>"))
            << "the country is cut from the address";
        EXPECT_TRUE(html.contains("<td>UKRAINE</td>"));
        // Exactly two cells hold 14.12.2026: one from the compact date and one from the dotted
        // date.
        EXPECT_EQ(html.count("<td>14.12.2026</td>"), 2) << "both forms of the invoice date";
        EXPECT_TRUE(html.contains("C &amp; D"));
        EXPECT_TRUE(html.contains("<td>15</td>"));
        EXPECT_TRUE(html.contains("<td>scan2.png</td>"));
    }
}

// The command line writes the same report; a file that is no exchange file fails.
TEST(ExchangeReport, CommandLine) {
    // dir holds the inputs and the --out report. data is an empty directory given to the child
    // process as both its data and runtime directory.
    QTemporaryDir dir, data;
    const QString reply = Write(dir, "reply.xml",
                                Reply("EdResponse", "<MessageID>20261214153012-000042</MessageID>"
                                                    "<UserName>&lt;b&gt;</UserName>"));
    // Runs the admin executable with Args and waits up to 60 seconds. It optionally captures
    // standard output as UTF-8, then returns the exit code.
    auto admin = [&](const QStringList& Args, QString* Out = nullptr) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PELMO_DATA_DIR", data.path());
        env.insert("XDG_RUNTIME_DIR", data.path());
        p.setProcessEnvironment(env);
        p.start(PELMO_ADMIN_EXE, Args);
        EXPECT_TRUE(p.waitForFinished(60000));
        if (Out) *Out = QString::fromUtf8(p.readAllStandardOutput());
        return p.exitCode();
    };
    QString out;
    // Without --out, the report goes to standard output, where the MessageID and the escaped
    // UserName must appear.
    EXPECT_EQ(admin({"report", reply}, &out), 0);
    EXPECT_TRUE(out.contains("20261214153012-000042"));
    EXPECT_TRUE(out.contains("&lt;b&gt;"));
    EXPECT_EQ(admin({"report", reply, "--out", dir.filePath("r.html")}), 0);
    QFile html(dir.filePath("r.html"));
    ASSERT_TRUE(html.open(QIODevice::ReadOnly));
    const QByteArray written = html.readAll();
    EXPECT_TRUE(written.endsWith("</body></html>"));
    // The file says what it holds: UTF-8, which browsers then show right.
    EXPECT_TRUE(written.contains("charset=utf-8"));
    EXPECT_FALSE(written.contains("windows-1251"));
    // A file that is not an exchange file must exit with 1, and a report command with no file must
    // exit with 2.
    EXPECT_EQ(admin({"report", Write(dir, "notes.txt", "hello")}), 1);
    EXPECT_EQ(admin({"report"}), 2);
}

// The anchors of exchange.xml: CA certificates and signer pins read, and a
// <ca> without a certificate or a pin that is no SHA-256 is damage.
TEST(ReplySignatures, TrustOfExchangeXml) {
    TReplyPki& pki = TReplyPki::Get();
    ASSERT_TRUE(pki.Ok);
    LanguageScope uk(LANG_UKRAINIAN);
    TExchangeConfig cfg;
    QString error;
    // ExchangeXml(true) must parse into exactly one CA certificate and a single pin equal to the
    // signer's SHA-256 fingerprint. A reply signed by that signer then verifies as Valid.
    ASSERT_TRUE(ParseExchangeConfig(pki.ExchangeXml(true), "x", &cfg, &error))
        << error.toStdString();
    ASSERT_EQ(cfg.Trust.CaPem.size(), 1);
    EXPECT_EQ(cfg.Trust.SignerPins, QStringList{pki.SignerSha256});
    EXPECT_EQ(VerifySignedBytes(pki.Sign(ReplyXml(1)), cfg.Trust).State, TVerifyState::Valid);
    // Re-parsing into the same cfg with no trust element must leave Trust empty rather than keep
    // the anchors read before.
    ASSERT_TRUE(ParseExchangeConfig("<exchange/>", "x", &cfg, &error));
    EXPECT_TRUE(cfg.Trust.IsEmpty()) << "no <trust>: nothing verifies";
    const struct {
        const char* what;
        QByteArray xml;
    } damaged[] = {
        {"a ca without a certificate",
         "<exchange><trust><ca>not a certificate</ca></trust></exchange>"},
        {"a pin that is no SHA-256",
         "<exchange><trust><signer sha256=\"abc\"/></trust></exchange>"},
    };
    // Each damaged config must fail, with an error that begins with the Ukrainian damage message
    // naming the file given as the second argument.
    for (const auto& d : damaged) {
        EXPECT_FALSE(ParseExchangeConfig(d.xml, "my.xml", &cfg, &error)) << d.what;
        EXPECT_TRUE(error.startsWith("Файл налаштувань обміну my.xml пошкоджено: "))
            << error.toStdString();
    }
}

// The table beside the journal on both engines: made on first use, a received
// file found again by its message's id or by digest and sender, its verdict by
// its journal row, the notice marked, a certificate's sends with their outcome.
class ExchangeStateTable : public ::testing::TestWithParam<TEngine> {};

// Run once for each engine parameter. FindReceived must succeed, finding nothing, before any row
// has been recorded.
TEST_P(ExchangeStateTable, RowsFoundAgain) {
    std::unique_ptr<TTestDatabase> db;
    ASSERT_NO_FATAL_FAILURE(OpenEngineDatabase(GetParam(), db));
    QSqlDatabase d = db->Db();
    QString error;
    std::optional<TExchangeState> found;
    ASSERT_TRUE(FindReceived(d, "pop3://u@h/1", "aa", "c@x", found, &error)) << error.toStdString();
    EXPECT_FALSE(found);
    const QDateTime t(QDate(2026, 12, 14), QTime(15, 30, 12));
    TExchangeState r;
    r.FileTime = t;
    r.CorId = 42;
    r.ServerId = "pop3://u@h/1";
    r.FileName = "r.zip";
    r.Sender = "c@x";
    r.Sha256 = "aa";
    r.Verify = TVerifyState::Valid;
    r.Signer = "CN=Митниця";
    // The first row has a server id and digest aa. The second drops the server id and takes digest
    // bb, a file time two seconds later and an Untrusted verdict.
    ASSERT_TRUE(RecordExchangeState(d, r, &error)) << error.toStdString();
    r.ServerId.clear();
    r.Sha256 = "bb";
    r.FileTime = t.addSecs(2);
    r.Verify = TVerifyState::Untrusted;
    // The reason holds SQL syntax; reading it back unchanged below shows it is stored as a plain
    // value.
    r.Reason = "'; DROP TABLE mail_files; --";
    ASSERT_TRUE(RecordExchangeState(d, r, &error)) << error.toStdString();

    // Looks the row up by server id alone, with an empty digest and sender.
    ASSERT_TRUE(FindReceived(d, "pop3://u@h/1", {}, {}, found));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->Signer, QStringLiteral("CN=Митниця"));
    // Looks the row up by digest together with sender; the same digest from another sender must
    // find nothing.
    ASSERT_TRUE(FindReceived(d, {}, "bb", "c@x", found));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->Verify, TVerifyState::Untrusted);
    EXPECT_EQ(found->Reason, QStringLiteral("'; DROP TABLE mail_files; --"));
    ASSERT_TRUE(FindReceived(d, {}, "bb", "other@x", found));
    EXPECT_FALSE(found) << "the same bytes from someone else are theirs";
    // Finds the second row from the journal value 1 and its file time, t plus two seconds.
    ASSERT_TRUE(FindByJournal(d, 1, t.addSecs(2), found));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->Sha256, QStringLiteral("bb"));
    // MarkNoticeSent addresses the row by its server id, after which the first row reads back with
    // NoticeSent set.
    ASSERT_TRUE(MarkNoticeSent(d, "pop3://u@h/1"));
    ASSERT_TRUE(FindReceived(d, "pop3://u@h/1", {}, {}, found));
    EXPECT_TRUE(found && found->NoticeSent);

    // Records one send for CorId 42 with outcome Unknown. EarlierSends returns it with the
    // receiving address in Sender.
    ASSERT_TRUE(RecordSendOutcome(d, 42, "p.imfx", "in@customs", TSendState::Unknown, t, "cc",
                                  "cut", &error))
        << error.toStdString();
    QList<TExchangeState> sends;
    ASSERT_TRUE(EarlierSends(d, 42, sends, &error)) << error.toStdString();
    ASSERT_EQ(sends.size(), 1);
    EXPECT_EQ(sends[0].Outcome, TSendState::Unknown);
    EXPECT_EQ(sends[0].Sender, QStringLiteral("in@customs"));
    // A CorId with no sends still succeeds and gives an empty list.
    ASSERT_TRUE(EarlierSends(d, 7, sends));
    EXPECT_TRUE(sends.isEmpty());
}

// Runs the table tests on SQLite and PostgreSQL, naming each instance with EngineName.
INSTANTIATE_TEST_SUITE_P(Engines, ExchangeStateTable,
                         ::testing::Values(TEngine::SQLite, TEngine::PostgreSQL),
                         [](const auto& Info) { return EngineName(Info.param).toStdString(); });

} // namespace
