// Customs replies handled without the window: the receipt notice's text, a
// reply processed through the mail servers, and pelmo-admin read-replies
// listing and processing a mailbox. Mailbox box33, the customs side box34.
#include "backmessage.h"
#include "dbtestenv.h"
#include "langtext.h"
#include "mailmime.h"
#include "mailtestenv.h"
#include "mailtransport.h"
#include "mainparams.h"
#include "replyprocessor.h"
#include "safezip.h"
#include "testenv.h"
#include "xmlinifile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

constexpr int kBox = 33;
constexpr int kCustomsBox = 34;

TMailParams boxParams() {
    TMailParams p = BoxMailParams(kBox, false);
    p.MailTo = BoxAddress(kCustomsBox);
    p.UseMail = p.NotifyOnSuccess = p.RemoveOnSuccess = true;
    return p;
}

QString replyPackage(const QTemporaryDir& Dir, const QString& Name, int CorId) {
    const QString file = Dir.filePath(Name);
    TZipWriter w;
    EXPECT_TRUE(w.Create(file));
    w.AddBytes(QStringLiteral("doclist.xml"),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><cor "
               "version=\"3\"><Document><ID>1</ID><DocCode>62"
               "</DocCode><FileName>r.xml</FileName></Document></cor>");
    w.AddBytes(QStringLiteral("r.xml"),
               QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><EdResponse><MessageID>"
                          "20261214153012-") +
                   QByteArray::number(CorId).rightJustified(6, '0') + "</MessageID></EdResponse>");
    EXPECT_TRUE(w.Close());
    return file;
}

void mailFromCustoms(const QString& Subject, const QStringList& Files) {
    QString error;
    ASSERT_TRUE(MailTo(kBox, BoxAddress(kCustomsBox), QStringLiteral("Customs"), Subject, Files, &error))
        << error.toStdString();
}

struct TRun {
    int code;
    QString out, err;
};

TRun readReplies(const QString& DataDir, const TMailParams& Mail, const QStringList& Args) {
    TMainParams p;
    p.Mail = Mail;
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
    QProcess proc;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PELMO_DATA_DIR"), DataDir);
    env.insert(QStringLiteral("HOME"), DataDir);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), DataDir + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), DataDir);
    proc.setProcessEnvironment(env);
    proc.start(QStringLiteral(PELMO_ADMIN_EXE), QStringList{QStringLiteral("read-replies")} + Args);
    proc.waitForFinished(120000);
    return {proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -1,
            QString::fromUtf8(proc.readAllStandardOutput()),
            QString::fromUtf8(proc.readAllStandardError())};
}

} // namespace

TEST(ReceiptNotice, TextAndNamesOnce) {
    TProcessedMessages list;
    list.Add(QStringLiteral("1"), QStringLiteral("a@customs.test"), QStringLiteral("reply.zip"));
    list.Add(QStringLiteral("2"), QStringLiteral("b@customs.test"), QStringLiteral("x.p7s"));
    list.Add(QStringLiteral("1"), QStringLiteral("a@customs.test"), QStringLiteral("REPLY.zip"));
    list.Add(QStringLiteral("1"), QStringLiteral("a@customs.test"), QStringLiteral("other.xml"));
    ASSERT_EQ(list.MessageIDs(), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_EQ(list.Notices()[0].FBody, QStringLiteral("reply.zip,other.xml,"));
    const struct {
        std::uint16_t lang;
        const char* text;
    } cases[] = {
        {LANG_UKRAINIAN,
         "Повідомлення з вкладенням<br>reply.zip<br>other.xml<br>отримано та оброблено."},
        {LANG_RUSSIAN, "Сообщение с вложением<br>reply.zip<br>other.xml<br>получено и обработано."},
    };
    for (const auto& c : cases) {
        LanguageScope scope(c.lang);
        EXPECT_EQ(list.Notices()[0].GetAnswer(), QString::fromUtf8(c.text));
    }
    // Nothing is sent or removed unless the settings ask for it.
    TMailParams off;
    off.NotifyOnSuccess = off.RemoveOnSuccess = true;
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
    ASSERT_NO_FATAL_FAILURE(OpenEngineDatabase(TEngine::SQLite, db));
    ClearMailBetween(kBox, kCustomsBox);
    QTemporaryDir dir;
    const QString pkg = replyPackage(dir, QStringLiteral("twice.zip"), 7);
    ASSERT_NO_FATAL_FAILURE(mailFromCustoms(QStringLiteral("twice"), {pkg, pkg}));
    QList<TEDSMailMessage> list = WaitForMailFrom(kBox, BoxAddress(kCustomsBox), 1);
    ASSERT_EQ(list.size(), 1);

    TReplyProcessor processor(boxParams(), &db->Remote());
    QString html;
    EXPECT_TRUE(processor.OpenMailMessage(list[0], html));
    EXPECT_FALSE(list[0].ReadError) << QString::fromUtf8(list[0].Stream).toStdString();
    EXPECT_EQ(list[0].Attachment, QStringLiteral("twice.zip"));
    EXPECT_TRUE(html.contains(QStringLiteral("20261214153012-000007")));
    QSqlQuery q(db->Db());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT cor_id, description FROM mail_files WHERE dir = 1")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 7);
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("Customs"));
    EXPECT_FALSE(q.next());
    ASSERT_EQ(processor.Processed().Notices().size(), 1);
    EXPECT_EQ(processor.Processed().Notices()[0].FBody, QStringLiteral("twice.zip,"));
    EXPECT_EQ(processor.Processed().Notices()[0].FMailTo, BoxAddress(kCustomsBox));

    const TFinishResult r = processor.Finish();
    EXPECT_EQ(r.NoticesSent, 1);
    EXPECT_EQ(r.Removed, 1);
    EXPECT_TRUE(MailFrom(kBox, BoxAddress(kCustomsBox)).isEmpty());
    EXPECT_EQ(WaitForMailFrom(kCustomsBox, BoxAddress(kBox), 1).size(), 1);

    // A message that is gone by now: the fetching error is kept, nothing is entered.
    QString again;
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
    QFile notes(dir.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("plain text");
    notes.close();
    ASSERT_NO_FATAL_FAILURE(mailFromCustoms(QStringLiteral("other"), {notes.fileName()}));
    ASSERT_EQ(WaitForMailFrom(kBox, BoxAddress(kCustomsBox), 2).size(), 2);

    TRun r = readReplies(data.path(), boxParams(), {});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.count(u'\n'), 2) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(BoxAddress(kCustomsBox) + QStringLiteral("\tdecision\t")))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(BoxAddress(kCustomsBox) + QStringLiteral("\tother\t")))
        << r.out.toStdString();
    EXPECT_EQ(MailFrom(kBox, BoxAddress(kCustomsBox)).size(), 2)
        << "listing leaves the mailbox alone";

    EXPECT_EQ(readReplies(data.path(), boxParams(), {QStringLiteral("--out"), dir.path()}).code, 2);

    const QString reports = dir.filePath(QStringLiteral("reports"));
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
    EXPECT_EQ(QDir(reports).entryList(QDir::Files).size(), 2);

    const QList<TEDSMailMessage> left = MailFrom(kBox, BoxAddress(kCustomsBox));
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].Subject, QStringLiteral("other"));
    const QList<TEDSMailMessage> notices = WaitForMailFrom(kCustomsBox, BoxAddress(kBox), 1);
    ASSERT_EQ(notices.size(), 1);
    QTemporaryDir out;
    QString text;
    ReadMailContent(Pop3Box(kCustomsBox), false, notices[0].MessageID, out.path(), text);
    EXPECT_EQ(text, QStringLiteral("Повідомлення з вкладенням<br>d.zip<br>отримано та оброблено."));

    // A wrong password: the reason, nothing else.
    TMailParams bad = boxParams();
    bad.POP3Pswd = QStringLiteral("wrong");
    r = readReplies(data.path(), bad, {});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("pelmo-admin: read-replies: ")))
        << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("wrong")));
}
