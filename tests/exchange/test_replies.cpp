// Customs replies handled without the window: the receipt notice's text, a
// reply processed through the mail servers, and pelmo-admin read-replies
// listing and processing a mailbox. Mailbox box33, the customs side box34.
// The mailbox watch's rounds: box37, the customs side box38.
#include "backmessage.h"
#include "dbtestenv.h"
#include "langtext.h"
#include "mailboxlock.h"
#include "mailmime.h"
#include "mailtestenv.h"
#include "mailtransport.h"
#include "mailwatch.h"
#include "mainparams.h"
#include "replypki.h"
#include "replyprocessor.h"
#include "safezip.h"
#include "testenv.h"
#include "worker.h"
#include "xmlinifile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

constexpr int kBox = 33;
constexpr int kCustomsBox = 34;

// POP3 settings of box 33, with the customs address as MailTo and mail use, success notices and
// removal all switched on, so processing both answers and deletes.
TMailParams boxParams() {
    TMailParams p = BoxMailParams(kBox, false);
    p.MailTo = BoxAddress(kCustomsBox);
    p.UseMail = p.NotifyOnSuccess = p.RemoveOnSuccess = true;
    return p;
}

// Writes Bytes to Name in Dir, replacing any earlier file; a failed open is a non-fatal failure
// and the path is returned anyway. The QFile closes when it leaves scope, so the data is on disk
// before the caller uses the path.
QString writeFile(const QTemporaryDir& Dir, const QString& Name, const QByteArray& Bytes) {
    QFile f(Dir.filePath(Name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(Bytes);
    return f.fileName();
}

// A reply package signed by customs.
QString replyPackage(const QTemporaryDir& Dir, const QString& Name, int CorId) {
    // The package's reference carries CorId zero-padded to six digits, and the tests search the
    // reports for it with 7, 51 and 52.
    EXPECT_TRUE(TReplyPki::Get().Ok);
    return writeFile(Dir, Name, ReplyPackage(ReplyXml(CorId), true));
}

// Sends the files into box 33 from the customs address under the name Customs, which later shows
// up as the journal description. Its assertion ends only this helper, so callers wrap it in
// ASSERT_NO_FATAL_FAILURE.
void mailFromCustoms(const QString& Subject, const QStringList& Files) {
    QString error;
    ASSERT_TRUE(
        MailTo(kBox, BoxAddress(kCustomsBox), QStringLiteral("Customs"), Subject, Files, &error))
        << error.toStdString();
}

struct TRun {
    int code;
    QString out, err;
};

// Runs read-replies with settings written into DataDir. The folder belongs to the caller and is
// not cleared, so the database the command creates there stays between calls, and the
// second-reading checks depend on that.
TRun readReplies(const QString& DataDir, const TMailParams& Mail, const QStringList& Args) {
    TMainParams p;
    p.Mail = Mail;
    // Ukrainian, so the notices the command sends match the Ukrainian text checked later.
    p.Language = LANG_UKRAINIAN;
    QStringList pairs = MainParamsToPairs(p);
    // The extra sender is only ever read: the program does not write it.
    pairs << QStringLiteral("MailTo=") + Mail.MailTo;
    // Passwords in the older Base64 form, which every user can read.
    for (QString& pair : pairs) {
        if (pair.startsWith(QStringLiteral("SmtpPassword=")))
            pair = QStringLiteral("SmtpPassword=") +
                   QString::fromLatin1(Mail.SmtpPassword.toUtf8().toBase64());
        if (pair.startsWith(QStringLiteral("POP3Password=")))
            pair = QStringLiteral("POP3Password=") +
                   QString::fromLatin1(Mail.POP3Pswd.toUtf8().toBase64());
    }
    {
        TXmlIniFile ini(DataDir + QStringLiteral("/pelmo.ini"), QStringLiteral("pelmo"));
        ini.WriteSection(kMainSection, QStringLiteral("PrivateSettings"), pairs);
    }
    // Customs' anchors.
    QFile xml(DataDir + QStringLiteral("/exchange.xml"));
    // exchange.xml gets the test PKI's trust data; if the file cannot be opened nothing is written
    // and the command runs without it.
    if (xml.open(QIODevice::WriteOnly | QIODevice::Truncate))
        xml.write(TReplyPki::Get().ExchangeXml());
    xml.close();
    QProcess proc;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PELMO_DATA_DIR"), DataDir);
    env.insert(QStringLiteral("HOME"), DataDir);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), DataDir + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), DataDir);
    proc.setProcessEnvironment(env);
    proc.start(QStringLiteral(PELMO_ADMIN_EXE), QStringList{QStringLiteral("read-replies")} + Args);
    // Same two-minute wait and -1 for a crash as the other helper.
    proc.waitForFinished(120000);
    return {proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -1,
            QString::fromUtf8(proc.readAllStandardOutput()),
            QString::fromUtf8(proc.readAllStandardError())};
}

} // namespace

TEST(ReceiptNotice, TextAndNamesOnce) {
    // Four attachments, two message ids: REPLY.zip differs from reply.zip only in case and is
    // dropped, so message 1 names reply.zip and other.xml once each, in first-seen order, each
    // followed by a comma.
    TProcessedMessages list;
    list.Add(QStringLiteral("1"), QStringLiteral("a@customs.test"), QStringLiteral("reply.zip"));
    list.Add(QStringLiteral("2"), QStringLiteral("b@customs.test"), QStringLiteral("x.p7s"));
    list.Add(QStringLiteral("1"), QStringLiteral("a@customs.test"), QStringLiteral("REPLY.zip"));
    list.Add(QStringLiteral("1"), QStringLiteral("a@customs.test"), QStringLiteral("other.xml"));
    // MessageIDs lists each id once, in the order first added.
    ASSERT_EQ(list.MessageIDs(), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_EQ(list.Notices()[0].FBody, QStringLiteral("reply.zip,other.xml,"));
    const struct {
        std::uint16_t lang;
        const char* text;
    } cases[] = {
        // Plain lines: the notice is text/plain, customs may read it by program.
        {LANG_UKRAINIAN, "Повідомлення з вкладенням\nreply.zip\nother.xml\nотримано та оброблено."},
        {LANG_RUSSIAN, "Сообщение с вложением\nreply.zip\nother.xml\nполучено и обработано."},
    };
    for (const auto& c : cases) {
        LanguageScope scope(c.lang);
        // GetAnswer follows the current language: opening line, one name per line, closing line,
        // with no trace of FBody's trailing comma.
        EXPECT_EQ(list.Notices()[0].GetAnswer(), QString::fromUtf8(c.text));
    }
    // Nothing is sent or removed unless a box asks for it (the hidden key alone does nothing).
    TMailParams off;
    // Only UseMail is set. With notices and removal off, Finish reports zero in all three counts
    // yet still empties the list.
    off.UseMail = true;
    const TFinishResult r = FinishProcessedMessages(off, list);
    EXPECT_EQ(r.NoticesSent + r.NoticesFailed + r.Removed, 0);
    EXPECT_TRUE(list.IsEmpty());
}

// One message with the same package attached twice: processed once, named once
// in the notice, journaled with the certificate of its MessageID.
TEST(ReplyProcessor, SameFileTwiceThroughTheServers) {
    REQUIRE_MAIL_SERVERS();
    LanguageScope ua(LANG_UKRAINIAN);
    std::unique_ptr<TTestDatabase> db;
    // An SQLite test database; the processor journals through its Remote() connection and the
    // checks read it back through Db().
    ASSERT_NO_FATAL_FAILURE(OpenEngineDatabase(TEngine::SQLite, db));
    // Starts from an empty exchange between the two boxes, so exactly one message is waited for.
    ClearMailBetween(kBox, kCustomsBox);
    QTemporaryDir dir;
    const QString pkg = replyPackage(dir, QStringLiteral("twice.zip"), 7);
    // The same path is attached twice, so both attachments have identical content.
    ASSERT_NO_FATAL_FAILURE(mailFromCustoms(QStringLiteral("twice"), {pkg, pkg}));
    QList<TEDSMailMessage> list = WaitForMailFrom(kBox, BoxAddress(kCustomsBox), 1);
    ASSERT_EQ(list.size(), 1);

    TReplyProcessor processor(boxParams(), &db->Remote());
    // Trust comes from the test PKI, the same one that signed the package.
    processor.Trust = TReplyPki::Get().Trust();
    QString html;
    EXPECT_TRUE(processor.OpenMailMessage(list[0], html));
    EXPECT_FALSE(list[0].ReadError) << QString::fromUtf8(list[0].Stream).toStdString();
    // On disk the second copy is renamed with " (2)" before the extension, yet only one journal
    // row and one notice name follow. Identical content is entered once, while the later test with
    // two different files of one name enters both.
    EXPECT_EQ(list[0].Attachment, QStringLiteral("twice.zip,twice (2).zip")) << "both kept";
    EXPECT_TRUE(html.contains(QStringLiteral("20261214153012-000007")));
    QSqlQuery q(db->Db());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT cor_id, description FROM mail_files WHERE dir = 1")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 7);
    // The description is the sender's display name given by mailFromCustoms.
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("Customs"));
    EXPECT_FALSE(q.next());
    ASSERT_EQ(processor.Processed().Notices().size(), 1);
    EXPECT_EQ(processor.Processed().Notices()[0].FBody, QStringLiteral("twice.zip,"));
    EXPECT_EQ(processor.Processed().Notices()[0].FMailTo, BoxAddress(kCustomsBox));

    // Finish sends the one collected notice and removes the processed message, as boxParams asks.
    const TFinishResult r = processor.Finish();
    EXPECT_EQ(r.NoticesSent, 1);
    EXPECT_EQ(r.Removed, 1);
    EXPECT_TRUE(MailFrom(kBox, BoxAddress(kCustomsBox)).isEmpty());
    EXPECT_EQ(WaitForMailFrom(kCustomsBox, BoxAddress(kBox), 1).size(), 1);

    // A message that is gone by now: the fetching error is kept, nothing is entered.
    QString again;
    // Opening the removed message again fails: ReadError is set, the html carries the fetching
    // error, and nothing is added to the processed list that Finish emptied.
    EXPECT_FALSE(processor.OpenMailMessage(list[0], again));
    EXPECT_TRUE(list[0].ReadError);
    EXPECT_FALSE(again.isEmpty());
    EXPECT_TRUE(processor.Processed().IsEmpty());
}

// pelmo-admin read-replies lists the replies; --process reports and journals
// them, answers and removes the processed one, keeps the other and fails
// naming how many could not be processed.
TEST(ReadRepliesCommand, ListsAndProcesses) {
    REQUIRE_MAIL_SERVERS();
    ClearMailBetween(kBox, kCustomsBox);
    QTemporaryDir dir, data;
    ASSERT_NO_FATAL_FAILURE(mailFromCustoms(QStringLiteral("decision"),
                                            {replyPackage(dir, QStringLiteral("d.zip"), 9)}));
    // A plain text attachment, which cannot be processed as a reply.
    QFile notes(dir.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("plain text");
    notes.close();
    ASSERT_NO_FATAL_FAILURE(mailFromCustoms(QStringLiteral("other"), {notes.fileName()}));
    ASSERT_EQ(WaitForMailFrom(kBox, BoxAddress(kCustomsBox), 2).size(), 2);

    // With no options the command only lists: one line per message, with the sender and the
    // subject between tabs, and the mailbox stays as it was.
    TRun r = readReplies(data.path(), boxParams(), {});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.count(u'\n'), 2) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(BoxAddress(kCustomsBox) + QStringLiteral("\tdecision\t")))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(BoxAddress(kCustomsBox) + QStringLiteral("\tother\t")))
        << r.out.toStdString();
    EXPECT_EQ(MailFrom(kBox, BoxAddress(kCustomsBox)).size(), 2)
        << "listing leaves the mailbox alone";

    // --out given without --process ends with code 2.
    EXPECT_EQ(readReplies(data.path(), boxParams(), {QStringLiteral("--out"), dir.path()}).code, 2);

    const QString reports = dir.filePath(QStringLiteral("reports"));
    // Processing writes reports into a folder not yet created. One of the two messages fails, so
    // the exit code is 1 and stderr carries the single count line, while stdout has a line per
    // file and the totals.
    r = readReplies(data.path(), boxParams(),
                    {QStringLiteral("--process"), QStringLiteral("--out"), reports});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.out.contains(QStringLiteral("\tdecision\t"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("\td.zip\tprocessed"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("\tnotes.txt\tnot processed")))
        << r.out.toStdString();
    EXPECT_TRUE(
        r.out.contains(QStringLiteral("1 receipt notice(s) sent, 0 failed; 1 message(s) removed")))
        << r.out.toStdString();
    EXPECT_EQ(r.err,
              QStringLiteral("pelmo-admin: read-replies: 1 of 2 replies could not be processed\n"));
    // One report file per message.
    EXPECT_EQ(QDir(reports).entryList(QDir::Files).size(), 2);
    for (const QString& name : QDir(reports).entryList(QDir::Files)) {
        QFile f(QDir(reports).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray html = f.readAll();
        // What the file holds is what it says: UTF-8.
        EXPECT_FALSE(html.contains("windows-1251")) << name.toStdString();
        // A report with a head must declare its charset, and the charset must be utf-8.
        if (html.contains("<head>")) {
            EXPECT_TRUE(html.contains("charset=utf-8")) << name.toStdString();
        }
    }

    // The failed message stays; only the processed one was removed.
    const QList<TEDSMailMessage> left = MailFrom(kBox, BoxAddress(kCustomsBox));
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].Subject, QStringLiteral("other"));
    const QList<TEDSMailMessage> notices = WaitForMailFrom(kCustomsBox, BoxAddress(kBox), 1);
    ASSERT_EQ(notices.size(), 1);
    QTemporaryDir out;
    QString text;
    // The notice is read back from the customs box through Pop3Box(kCustomsBox); its text is the
    // plain-text form from the receipt test, with the one processed name.
    ReadMailContent(Pop3Box(kCustomsBox), false, notices[0].MessageID, out.path(), text);
    EXPECT_EQ(text, QStringLiteral("Повідомлення з вкладенням\nd.zip\nотримано та оброблено."));

    // A wrong password: the reason, nothing else.
    TMailParams bad = boxParams();
    // A wrong password fails the command with its prefixed reason and no echo of the password.
    bad.POP3Pswd = QStringLiteral("wrong");
    r = readReplies(data.path(), bad, {});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("pelmo-admin: read-replies: ")))
        << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("wrong")));
}

namespace {

// The embedded database the command made in its data folder.
struct TDataDb {
    // Opens certdata.db in the command's data folder under its own connection name, leaving the
    // default connection alone. Name is set by its default initializer before this body runs, even
    // though it is declared last.
    explicit TDataDb(const QString& DataDir) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Name);
        db.setDatabaseName(DataDir + QStringLiteral("/certdata.db"));
        EXPECT_TRUE(db.open());
    }
    // Closes the connection without reopening it (open = false), then drops it. Each test keeps
    // its TDataDb in a block, so the connection is gone before the next command run.
    ~TDataDb() {
        QSqlDatabase::database(Name, false).close();
        QSqlDatabase::removeDatabase(Name);
    }
    // Runs Sql and returns the first column of every row as text; a failing query is a non-fatal
    // failure and gives an empty list.
    QStringList Column(const QString& Sql) const {
        QSqlQuery q(QSqlDatabase::database(Name));
        EXPECT_TRUE(q.exec(Sql)) << Sql.toStdString();
        QStringList out;
        while (q.next())
            out << q.value(0).toString();
        return out;
    }
    const QString Name = QStringLiteral("replies-data");
};

} // namespace

// Forged, tampered and unsigned decisions beside a genuine one, through
// read-replies --process: all journaled once with their verdict, only the
// genuine one with its certificate and answered; a second reading adds no
// row and no notice, removes the genuine one and leaves the others.
TEST(ReadRepliesCommand, OnlyGenuineDecisionsAndNothingTwice) {
    REQUIRE_MAIL_SERVERS();
    TReplyPki& pki = TReplyPki::Get();
    ASSERT_TRUE(pki.Ok);
    ClearMailBetween(kBox, kCustomsBox);
    QTemporaryDir dir, data;
    // Reference 42 with action code 3, the values the watch test later reads back as CorId and
    // ActionCode.
    const QByteArray xml = ReplyXml(42, 3);
    QByteArray tampered = pki.Sign(xml);
    // Changes the last digit of 000042 inside the signed bytes, giving 000043, so the content no
    // longer matches its signature.
    tampered[tampered.indexOf("000042") + 5] = '3';
    ASSERT_NO_FATAL_FAILURE(mailFromCustoms(QStringLiteral("genuine"),
                                            {replyPackage(dir, QStringLiteral("g.zip"), 42)}));
    // The signature pki.Sign makes with true is the one this test calls forged; the unsigned case
    // is the bare XML.
    ASSERT_NO_FATAL_FAILURE(
        mailFromCustoms(QStringLiteral("forged"),
                        {writeFile(dir, QStringLiteral("forged.p7s"), pki.Sign(xml, true))}));
    ASSERT_NO_FATAL_FAILURE(mailFromCustoms(
        QStringLiteral("tampered"), {writeFile(dir, QStringLiteral("tampered.p7s"), tampered)}));
    ASSERT_NO_FATAL_FAILURE(mailFromCustoms(QStringLiteral("unsigned"),
                                            {writeFile(dir, QStringLiteral("EdAction.xml"), xml)}));
    ASSERT_EQ(WaitForMailFrom(kBox, BoxAddress(kCustomsBox), 4).size(), 4);

    TMailParams params = boxParams();
    // The first reading keeps its messages, so the second reading sees the genuine decision again.
    params.RemoveOnSuccess = false;
    // Three of the four fail, so the exit code is 1, and each failure gives the same verdict text
    // in the language readReplies sets.
    TRun r = readReplies(data.path(), params, {QStringLiteral("--process")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.out.contains(QStringLiteral("\tgenuine\t"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("\tg.zip\tprocessed"))) << r.out.toStdString();
    for (const char* f : {"forged.p7s", "tampered.p7s", "EdAction.xml"})
        EXPECT_TRUE(r.out.contains(
            QStringLiteral("\t%1\tnot processed: Підпис недійсний або підписувач не є довіреним")
                .arg(QLatin1String(f))))
            << f << r.out.toStdString();
    EXPECT_EQ(r.err,
              QStringLiteral("pelmo-admin: read-replies: 3 of 4 replies could not be processed\n"));
    {
        TDataDb db(data.path());
        // Every message is journaled once, but only g.zip with its reference 42.
        EXPECT_EQ(db.Column(QStringLiteral("SELECT count(*) FROM mail_files WHERE dir = 1")),
                  QStringList{"4"});
        EXPECT_EQ(db.Column(QStringLiteral("SELECT filename FROM mail_files WHERE cor_id = 42")),
                  QStringList{"g.zip"});
        // Each file's verdict code: unsigned and tampered share one, while forged and genuine each
        // have their own.
        EXPECT_EQ(db.Column(QStringLiteral(
                      "SELECT filename || '=' || verify FROM exchange_state ORDER BY filename")),
                  (QStringList{"EdAction.xml=3", "forged.p7s=2", "g.zip=1", "tampered.p7s=3"}));
        // Only the genuine decision was answered.
        EXPECT_EQ(db.Column(QStringLiteral(
                      "SELECT notice_sent FROM exchange_state WHERE filename = 'g.zip'")),
                  QStringList{"1"});
    }
    EXPECT_EQ(WaitForMailFrom(kCustomsBox, BoxAddress(kBox), 1).size(), 1);

    // Removal is on this time: g.zip is known as received before, no notice goes out, and only
    // that message is removed.
    r = readReplies(data.path(), boxParams(), {QStringLiteral("--process")});
    EXPECT_TRUE(r.out.contains(QStringLiteral("\tg.zip\treceived before"))) << r.out.toStdString();
    EXPECT_TRUE(
        r.out.contains(QStringLiteral("0 receipt notice(s) sent, 0 failed; 1 message(s) removed")))
        << r.out.toStdString();
    {
        TDataDb db(data.path());
        // Neither table gains a row from the second reading.
        EXPECT_EQ(db.Column(QStringLiteral("SELECT count(*) FROM mail_files")), QStringList{"4"});
        EXPECT_EQ(db.Column(QStringLiteral("SELECT count(*) FROM exchange_state")),
                  QStringList{"4"});
    }
    EXPECT_EQ(MailFrom(kCustomsBox, BoxAddress(kBox)).size(), 1) << "no second notice";
    QStringList left;
    for (const TEDSMailMessage& m : MailFrom(kBox, BoxAddress(kCustomsBox)))
        left << m.Subject;
    left.sort();
    EXPECT_EQ(left, (QStringList{"forged", "tampered", "unsigned"}));
    // The three failed messages are cleared, so later tests start from an empty exchange.
    ClearMailBetween(kBox, kCustomsBox);
}

// POP3 messages are known by their UIDL: replies without a Message-ID and a
// reply whose Message-ID a private mail repeats are each fetched as
// themselves and removed alone; the private mail stays untouched.
TEST(ReplyProcessor, Pop3ByUidlLeavesOtherMailAlone) {
    REQUIRE_MAIL_SERVERS();
    LanguageScope ua(LANG_UKRAINIAN);
    std::unique_ptr<TTestDatabase> db;
    ASSERT_NO_FATAL_FAILURE(OpenEngineDatabase(TEngine::SQLite, db));
    // Mail from this address is private and must neither be fetched nor removed.
    const QString friendAddr = QStringLiteral("friend@private.test");
    ClearMailBetween(kBox, kCustomsBox);
    ClearMailFrom(kBox, friendAddr);
    QTemporaryDir dir;
    // Without a Message-ID unless one is given; dropped straight into the store
    // (the server would add one).
    auto message = [&](const QString& From, const QString& Subject, const QString& Id,
                       const QStringList& Files) {
        // Builds a MIME message, cuts its own Message-ID line, and prepends Id if one is given;
        // with no files the body is the text private.
        TOutgoingMail m;
        m.FromAddr = From;
        m.To = BoxAddress(kBox);
        m.Subject = Subject;
        m.Files = Files;
        if (Files.isEmpty()) {
            m.HasText = true;
            m.Text = QStringLiteral("private");
        }
        QString error;
        QByteArray raw = BuildMimeMessage(m, error);
        EXPECT_FALSE(raw.isEmpty()) << error.toStdString();
        const qsizetype at = raw.indexOf("Message-ID: <");
        ASSERT_GE(at, 0);
        // The count is the offset of the line end plus 2 for CRLF, less the line's start, so
        // exactly one header line goes.
        raw.remove(at, raw.indexOf("\r\n", at) + 2 - at);
        if (!Id.isEmpty()) raw.prepend("Message-ID: <" + Id.toUtf8() + ">\r\n");
        DropMessage(kBox, raw);
    };
    // Two customs replies, one with no id and one sharing its id with a private message, and two
    // private messages to match.
    message(BoxAddress(kCustomsBox), QStringLiteral("no id"), {},
            {replyPackage(dir, QStringLiteral("a.zip"), 51)});
    message(friendAddr, QStringLiteral("private, no id"), {}, {});
    message(BoxAddress(kCustomsBox), QStringLiteral("shared id"), QStringLiteral("same@test"),
            {replyPackage(dir, QStringLiteral("b.zip"), 52)});
    message(friendAddr, QStringLiteral("private, same id"), QStringLiteral("same@test"), {});

    TReplyProcessor processor(boxParams(), &db->Remote());
    processor.Trust = TReplyPki::Get().Trust();
    QString error;
    // Only the customs sender is asked for, so the two private messages are not listed.
    QList<TEDSMailMessage> list =
        ReadReplyHeaders(boxParams(), {BoxAddress(kCustomsBox)}, {}, error);
    ASSERT_EQ(list.size(), 2) << error.toStdString();
    for (TEDSMailMessage& m : list) {
        // With POP3 the MessageID field holds the UIDL, which is present even without a Message-ID
        // header.
        EXPECT_FALSE(m.MessageID.isEmpty()) << "the UIDL";
        EXPECT_TRUE(m.ServerId.startsWith(QStringLiteral("pop3://"))) << m.ServerId.toStdString();
        QString html;
        // Each fetched reply must carry its own reference, 51 or 52, so the shared Message-ID
        // cannot have led to the private message being fetched.
        EXPECT_TRUE(processor.OpenMailMessage(m, html)) << m.Subject.toStdString();
        // The message fetched is the one listed.
        EXPECT_TRUE(html.contains(m.Subject == QStringLiteral("no id")
                                      ? QStringLiteral("20261214153012-000051")
                                      : QStringLiteral("20261214153012-000052")))
            << m.Subject.toStdString();
    }
    // Only the two replies are removed, each by its UIDL.
    EXPECT_EQ(processor.Finish().Removed, 2);
    QStringList left;
    for (const TEDSMailMessage& m : MailFrom(kBox, friendAddr))
        left << m.Subject;
    left.sort();
    EXPECT_EQ(left,
              (QStringList{QStringLiteral("private, no id"), QStringLiteral("private, same id")}));
    EXPECT_TRUE(MailFrom(kBox, BoxAddress(kCustomsBox)).isEmpty());
    EXPECT_FALSE(AnySeen(kBox)) << "the private mail was never fetched";

    // Two different files of one name in one message: both kept and journaled.
    QTemporaryDir one, two;
    // Two different packages, both named r.zip, written in separate folders.
    ASSERT_NO_FATAL_FAILURE(mailFromCustoms(QStringLiteral("two of a name"),
                                            {replyPackage(one, QStringLiteral("r.zip"), 61),
                                             replyPackage(two, QStringLiteral("r.zip"), 62)}));
    list = WaitForMailFrom(kBox, BoxAddress(kCustomsBox), 1);
    ASSERT_EQ(list.size(), 1);
    QString html;
    EXPECT_TRUE(processor.OpenMailMessage(list[0], html));
    // The second is renamed r (2).zip. Different content under one name is journaled twice, as 61
    // and 62, and the notice names both files.
    EXPECT_EQ(list[0].Attachment, QStringLiteral("r.zip,r (2).zip"));
    QSqlQuery q(db->Db());
    ASSERT_TRUE(q.exec(
        QStringLiteral("SELECT cor_id FROM mail_files WHERE cor_id IN (61, 62) ORDER BY cor_id")));
    QList<int> ids;
    while (q.next())
        ids << q.value(0).toInt();
    EXPECT_EQ(ids, (QList<int>{61, 62}));
    ASSERT_EQ(processor.Processed().Notices().size(), 1);
    EXPECT_EQ(processor.Processed().Notices()[0].FBody, QStringLiteral("r.zip,r (2).zip,"));
    ClearMailBetween(kBox, kCustomsBox);
    ClearMailFrom(kBox, friendAddr);
}

// "ForceReadMail": over IMAP also the messages another mail client has read;
// without it only the unread ones.
TEST(ReplyProcessor, ForceReadMailListsReadMessagesToo) {
    REQUIRE_MAIL_SERVERS();
    const QString sender = QStringLiteral("force@customs-replies.test");
    ClearMailFrom(kBox, sender);
    // The message with subject read is dropped with true as the last argument; the test expects it
    // to be listed only with ForceReadMail.
    DropMessage(kBox, MakeMessage(sender, QStringLiteral("read"), QStringLiteral("read@force")),
                true);
    DropMessage(kBox,
                MakeMessage(sender, QStringLiteral("unread"), QStringLiteral("unread@force")));
    // IMAP settings of box 33; the same sender filter is used for both runs.
    TMailParams p = BoxMailParams(kBox, true);
    for (const bool force : {false, true}) {
        p.ForceReadMail = force;
        QString error;
        QStringList subjects;
        for (const TEDSMailMessage& m : ReadReplyHeaders(p, {sender}, {}, error))
            subjects << m.Subject;
        subjects.sort();
        EXPECT_EQ(subjects, force ? (QStringList{"read", "unread"}) : QStringList{"unread"})
            << error.toStdString();
    }
    ClearMailFrom(kBox, sender);
}

// ---- the mailbox watch (mailbox box37, the customs side box38) ----

namespace {

constexpr int kWatchBox = 37;
constexpr int kWatchCustoms = 38;

// IMAP, with the notice and the removal asked for: the watch answers, never removes.
TWatchSettings watchSettings(const QString& LockFolder) {
    // The lock folder is the caller's, so a test can hold the same lock the watch uses.
    TWatchSettings s;
    s.Params = BoxMailParams(kWatchBox, true);
    s.Params.NotifyOnSuccess = s.Params.RemoveOnSuccess = true;
    s.Senders = {BoxAddress(kWatchCustoms)};
    s.Trust = TReplyPki::Get().Trust();
    s.LockFolder = LockFolder;
    return s;
}

// The rounds a watch ended, and one more round asked for and waited on.
struct TWatchSpy {
    // Records every round's end and every decision the watch announces, in the order they arrive.
    explicit TWatchSpy(TMailWatch& W) : Watch(W) {
        QObject::connect(&W, &TMailWatch::RoundEnded,
                         [this](const TWatchRound& R) { Rounds << R; });
        QObject::connect(&W, &TMailWatch::DecisionArrived,
                         [this](const TReceivedFile& F) { Decisions << F; });
    }
    // Asks for a round at once and runs the event loop up to 60000 ms until a new RoundEnded
    // arrives. It returns the last round, or a default round if none came in time.
    TWatchRound Round() {
        const qsizetype n = Rounds.size();
        EXPECT_TRUE(Watch.CheckNow());
        EXPECT_TRUE(QTest::qWaitFor([&] { return Rounds.size() > n; }, 60000));
        return Rounds.value(Rounds.size() - 1);
    }
    TMailWatch& Watch;
    QList<TWatchRound> Rounds;
    QList<TReceivedFile> Decisions;
};

// Counts this process's threads by the entries of /proc/self/task, one per thread on Linux.
int threadCount() {
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

} // namespace

// A genuine decision and a forged one arrive: the watch journals both with
// their verdicts, tells of the genuine one only, answers it and deletes
// nothing; the next round and a new run fetch nothing again; the import
// manager's reading afterwards sends no second notice and removes the
// answered message as its settings say.
TEST(MailWatch, DecisionOnceNoticeOnceNothingDeleted) {
    REQUIRE_MAIL_SERVERS();
    LanguageScope ua(LANG_UKRAINIAN);
    TReplyPki& pki = TReplyPki::Get();
    ASSERT_TRUE(pki.Ok);
    std::unique_ptr<TTestDatabase> db;
    ASSERT_NO_FATAL_FAILURE(OpenEngineDatabase(TEngine::SQLite, db));
    ClearMailBetween(kWatchBox, kWatchCustoms);
    QTemporaryDir dir, locks;
    QString error;
    // A genuine decision, reference 42 with action 3, and a forged one, reference 43 with action
    // 2.
    ASSERT_TRUE(MailTo(
        kWatchBox, BoxAddress(kWatchCustoms), QStringLiteral("Customs"), QStringLiteral("decision"),
        {writeFile(dir, QStringLiteral("d.zip"), ReplyPackage(ReplyXml(42, 3), true))}, &error))
        << error.toStdString();
    ASSERT_TRUE(MailTo(
        kWatchBox, BoxAddress(kWatchCustoms), QStringLiteral("Customs"), QStringLiteral("forged"),
        {writeFile(dir, QStringLiteral("f.p7s"), pki.Sign(ReplyXml(43, 2), true))}, &error))
        << error.toStdString();
    ASSERT_EQ(WaitForMailFrom(kWatchBox, BoxAddress(kWatchCustoms), 2).size(), 2);

    const TWatchSettings settings = watchSettings(locks.path());
    TMailWatch watch;
    watch.SetRemote(&db->Remote());
    watch.SetSettings(settings);
    TWatchSpy spy(watch);
    // First round: both messages are listed, fetched and journaled, but only the genuine one is
    // announced, with its reference, action code and file name.
    TWatchRound r = spy.Round();
    EXPECT_EQ(r.End, TWatchRound::TEnd::Done) << r.Error.toStdString();
    EXPECT_EQ(r.Listed, 2);
    EXPECT_EQ(r.Fetched, 2);
    EXPECT_EQ(r.Received.size(), 2) << "the forged one journaled with its verdict";
    ASSERT_EQ(spy.Decisions.size(), 1);
    EXPECT_EQ(spy.Decisions[0].CorId, 42);
    EXPECT_EQ(spy.Decisions[0].ActionCode, 3);
    EXPECT_EQ(spy.Decisions[0].FileName, QStringLiteral("d.zip"));
    // CustomsDecisionText turns action code 3 into the Ukrainian text checked here.
    EXPECT_EQ(CustomsDecisionText(spy.Decisions[0].ActionCode),
              QStringLiteral("Дoкумент оформлено"));
    EXPECT_EQ(r.NoticesSent, 1);
    QSqlQuery q(db->Db());
    ASSERT_TRUE(q.exec(QStringLiteral(
        "SELECT filename, verify, notice_sent FROM exchange_state ORDER BY filename")));
    // Each state as filename=verify/notice_sent: the genuine file was answered, the forged one was
    // not.
    QStringList states;
    while (q.next())
        states << QStringLiteral("%1=%2/%3")
                      .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
    EXPECT_EQ(states, (QStringList{QStringLiteral("d.zip=1/1"), QStringLiteral("f.p7s=2/0")}));
    EXPECT_EQ(WaitForMailFrom(kWatchCustoms, BoxAddress(kWatchBox), 1).size(), 1) << "the notice";
    // Both messages remain even though RemoveOnSuccess is set.
    EXPECT_EQ(MailFrom(kWatchBox, BoxAddress(kWatchCustoms)).size(), 2)
        << "the watch never deletes";

    // A second round lists the same two messages but fetches neither.
    r = spy.Round();
    EXPECT_EQ(r.End, TWatchRound::TEnd::Done) << r.Error.toStdString();
    EXPECT_EQ(r.Listed, 2);
    EXPECT_EQ(r.Fetched, 0) << "known by server id";
    EXPECT_EQ(spy.Decisions.size(), 1);
    // A separate round with the same settings and database fetches nothing either.
    r = RunWatchRound(settings, db->Remote(), {});
    EXPECT_EQ(r.Fetched, 0) << "a new run knows them from the database";

    // The import manager's way of reading: received before, no second notice.
    TReplyProcessor processor(settings.Params, &db->Remote());
    processor.Trust = settings.Trust;
    QList<TEDSMailMessage> list = ReadReplyHeaders(settings.Params, settings.Senders, {}, error);
    ASSERT_EQ(list.size(), 2) << error.toStdString();
    for (TEDSMailMessage& m : list) {
        QString html;
        processor.OpenMailMessage(m, html);
    }
    const TFinishResult f = processor.Finish();
    EXPECT_EQ(f.NoticesSent, 0);
    EXPECT_EQ(f.Removed, 1) << "the answered decision, as the settings say";
    EXPECT_EQ(MailFrom(kWatchCustoms, BoxAddress(kWatchBox)).size(), 1) << "one notice in all";
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT count(*) FROM mail_files WHERE dir = 1")));
    ASSERT_TRUE(q.next());
    // mail_files still holds only the two rows of the first round.
    EXPECT_EQ(q.value(0).toInt(), 2) << "nothing journaled twice";
    ClearMailBetween(kWatchBox, kWatchCustoms);
}

// A mailbox held by another reader is skipped (by the watch and by
// read-replies), not waited for; a round stopped in the middle of its reading
// leaves no thread, no lock and no report, and nothing is fetched.
TEST(MailWatch, HeldMailboxSkippedAndStopMidRead) {
    REQUIRE_MAIL_SERVERS();
    std::unique_ptr<TTestDatabase> db;
    ASSERT_NO_FATAL_FAILURE(OpenEngineDatabase(TEngine::SQLite, db));
    ClearMailBetween(kWatchBox, kWatchCustoms);
    // Three plain messages, w1 to w3, from the customs address.
    for (int i = 1; i <= 3; ++i)
        DropMessage(kWatchBox, MakeMessage(BoxAddress(kWatchCustoms), QStringLiteral("w%1").arg(i),
                                           QStringLiteral("w%1@watch").arg(i)));
    QTemporaryDir data;
    TMailWatch watch;
    watch.SetRemote(&db->Remote());
    // The lock folder is also the data folder given to read-replies below, so the lock held here
    // is the one both of them meet.
    watch.SetSettings(watchSettings(data.path()));
    TWatchSpy spy(watch);
    {
        TMailboxLock held(data.path());
        // The first holder takes the lock; a second lock on the same folder in this process
        // reports Held.
        ASSERT_EQ(held.TryLock(), TMailboxLock::TState::Taken);
        TMailboxLock second(data.path());
        EXPECT_EQ(second.TryLock(), TMailboxLock::TState::Held) << "also within one process";
        // While the lock is held, the watch's round ends as Skipped without listing anything.
        const TWatchRound r = spy.Round();
        EXPECT_EQ(r.End, TWatchRound::TEnd::Skipped);
        EXPECT_EQ(r.Listed, 0);
        // read-replies on the same folder exits with 1, gives the held-mailbox reason and prints
        // nothing on stdout.
        const TRun cli = readReplies(data.path(), watchSettings(data.path()).Params,
                                     {QStringLiteral("--process")});
        EXPECT_EQ(cli.code, 1);
        EXPECT_TRUE(cli.err.contains(QStringLiteral("being read by another program")))
            << cli.err.toStdString();
        EXPECT_TRUE(cli.out.isEmpty()) << cli.out.toStdString();
    }

    // The thread count after the held lock is released is the baseline for the check after Stop.
    const int threads = threadCount();
    std::atomic<bool> holding{false};
    // The round's step keeps the round inside its reading: it flags that it got there, then spins
    // until a stop is asked for.
    watch.RoundStep = [&](TWorker& Round) {
        holding = true;
        while (!Round.StopRequested())
            std::this_thread::yield();
    };
    ASSERT_TRUE(watch.CheckNow());
    // Waits up to 30000 ms for the step to start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return holding.load(); }, 30000));
    EXPECT_TRUE(watch.Reading());
    TMailboxLock during(data.path());
    // A new lock on the folder finds it held by the running round.
    EXPECT_EQ(during.TryLock(), TMailboxLock::TState::Held) << "the round holds the mailbox";
    // Once Stop returns, reading is off, the thread count is back to the baseline and the lock can
    // be taken again.
    watch.Stop();
    EXPECT_FALSE(watch.Reading());
    EXPECT_EQ(threadCount(), threads) << "no thread left";
    TMailboxLock after(data.path());
    EXPECT_EQ(after.TryLock(), TMailboxLock::TState::Taken) << "no lock left";
    const qsizetype rounds = spy.Rounds.size();
    // Delivers queued events, so a RoundEnded posted by the stopped round would reach the spy
    // here; the count must not change.
    QCoreApplication::sendPostedEvents(); // a queued report would be delivered here
    EXPECT_EQ(spy.Rounds.size(), rounds) << "a stopped round reports nothing";
    QSqlQuery q(db->Db());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT count(*) FROM mail_files")));
    ASSERT_TRUE(q.next());
    // Nothing was journaled and nothing in the box was marked seen.
    EXPECT_EQ(q.value(0).toInt(), 0);
    EXPECT_FALSE(AnySeen(kWatchBox));
    ClearMailBetween(kWatchBox, kWatchCustoms);
}
