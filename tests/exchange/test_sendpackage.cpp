// Sending a certificate: the envelope, the journal's 2-second steps, and what
// each way of delivery leaves behind, on both engines.
#include "dbtestenv.h"
#include "envelope.h"
#include "exchangejournal.h"
#include "exchangestate.h"
#include "safezip.h"
#include "sendpackage.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Counts rows of mail_files matching a raw SQL condition appended after WHERE, so the caller
// writes valid SQL; the default "1 = 1" counts every row, and -1 means the query returned no row
// at all.
int Rows(QSqlDatabase db, const QString& Where = QStringLiteral("1 = 1")) {
    QSqlQuery q(db);
    q.exec(QStringLiteral("SELECT COUNT(*) FROM mail_files WHERE ") + Where);
    return q.next() ? q.value(0).toInt() : -1;
}

// Signs by copying: the members' .p7s files exist as the package expects.
bool CopySigner(const QStringList& Files, const QString& Ext, QString*) {
    // Signs nothing: each member is copied beside itself under its base name plus Ext, so
    // "doclist.xml" with ".p7s" becomes "doclist.p7s"; the first copy that fails, for instance
    // because that target already exists, makes the whole signing fail.
    for (const QString& f : Files)
        if (!QFile::copy(f, QFileInfo(f).path() + u'/' + QFileInfo(f).completeBaseName() + Ext))
            return false;
    return true;
}

// The message id joins the time as yyyyMMddhhmmss and the certificate id padded to six digits, so
// 15:30:12 on 2026-12-14 with id 42 gives "20261214153012-000042"; CreationDate uses the same time
// with a "T" between date and clock.
TEST(Envelope, ElementsInOrderBlankOnesLeftOut) {
    const QDateTime t(QDate(2026, 12, 14), QTime(15, 30, 12));
    EXPECT_EQ(EnvelopeMessageId(t, 42), QStringLiteral("20261214153012-000042"));
    EXPECT_EQ(BuildEnvelopeXml(t, 42, "exporter@example.com", "UA100"),
              QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Envelope "
                         "version=\"3\"><MessageId>20261214153012-000042"
                         "</MessageId><Sender>exporter@example.com</Sender><Receiver>UA100</"
                         "Receiver><CreationDate>"
                         "20261214T153012</CreationDate><Direction>1</Direction><MsgType>1</"
                         "MsgType><DocListFile><FileName>"
                         "doclist.xml</FileName><Protection><MethodID>1</MethodID><SelfSigned>0</"
                         "SelfSigned><SignFileName>"
                         "doclist.p7s</SignFileName></Protection></DocListFile></Envelope>"));
    // A sender of only whitespace counts as blank, so the Sender element is dropped rather than
    // written empty.
    EXPECT_FALSE(BuildEnvelopeXml(t, 42, " ", "UA100").contains("<Sender>"));
}

// The journal text is pipe-separated, starting with direction, certificate id, file name and
// description, with the sender kind last before a closing pipe.
TEST(ExchangeJournalText, ReadsAndWritesTheMessageText) {
    TExchangeLogEntry e;
    e.CorId = 42;
    e.FileName = "20261214_42.imfx";
    e.Description = "in@customs.example";
    e.Time = QDateTime(QDate(2026, 12, 14), QTime(15, 30, 12));
    e.SentBy = 1;
    const QString text = ExchangeLogText(e);
    EXPECT_TRUE(text.startsWith("0|42|20261214_42.imfx|in@customs.example|")) << text.toStdString();
    EXPECT_TRUE(text.endsWith("|1|"));
    TExchangeLogEntry back;
    ASSERT_TRUE(ParseExchangeLogText(text, back));
    EXPECT_EQ(back.Time, e.Time);
    EXPECT_EQ(back.SentBy, 1);
    EXPECT_EQ(back.CorId, 42);
    // An empty description field makes parsing fail.
    EXPECT_FALSE(ParseExchangeLogText("0|x|file||0|1|", back)) << "no description";
    // A non-numeric certificate id such as "x" does not fail the parse; it reads back as 0, and a
    // time field of "0" leaves the time invalid.
    EXPECT_TRUE(ParseExchangeLogText("1|x|file|from|0|", back));
    EXPECT_EQ(back.CorId, 0);
    EXPECT_FALSE(back.Time.isValid()) << "0 means now";
}

// Runs every send test once per engine against a fresh database holding one certificate row, with
// the package written into a temporary folder.
class Sending : public ::testing::TestWithParam<TEngine> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenEngineDatabase(GetParam(), db));
        QSqlQuery q(db->Db());
        ASSERT_TRUE(q.exec("INSERT INTO cert (cor_type, cor_lang) VALUES (1, 'UA')"));
        // When the engine reports no insert id, the largest cor_id is taken instead, which is the
        // row just inserted into this fresh table.
        corId = q.lastInsertId().toInt();
        if (corId == 0 && q.exec("SELECT MAX(cor_id) FROM cert") && q.next())
            corId = q.value(0).toInt();
        request.CorId = corId;
        request.PackageFolder = folder.path();
        request.DialogSender = "me@exporter.example";
        request.Receiver = "UA100110";
        // Three real inboxes and one no-reply address, so a test can check that delivery never
        // picks the last.
        request.ReceptionAddresses = {"in1@customs.example", "in2@customs.example",
                                      "in3@customs.example", "noreply@customs.example"};
    }
    std::unique_ptr<TTestDatabase> db;
    QTemporaryDir folder;
    TSendRequest request;
    int corId = 0;
};

TEST_P(Sending, FiveDeliveriesWithinASecondAreFiveRows) {
    TExchangeLogEntry e;
    e.FileName = "x.imfx";
    e.Description = "in1@customs.example";
    e.Bytes = "PK";
    e.SentBy = 1;
    // An odd second, which the journal stores on an even step.
    e.Time = QDateTime(QDate(2026, 12, 14), QTime(15, 30, 13));
    QList<QDateTime> times;
    for (int i = 0; i < 5; ++i) {
        QDateTime stored;
        QString error;
        // The same entry is written five times; each write after the first finds its slot taken
        // and moves on, so the stored times run 15:30:12, 14, 16, 18, 20.
        ASSERT_TRUE(WriteExchangeJournal(db->Db(), e, &error, &stored)) << error.toStdString();
        times << stored;
    }
    EXPECT_EQ(Rows(db->Db()), 5);
    EXPECT_EQ(times.first(), QDateTime(QDate(2026, 12, 14), QTime(15, 30, 12)));
    EXPECT_EQ(times.last(), QDateTime(QDate(2026, 12, 14), QTime(15, 30, 20)));
    // The other direction has its own steps.
    e.Dir = 1;
    QDateTime stored;
    ASSERT_TRUE(WriteExchangeJournal(db->Db(), e, nullptr, &stored));
    // Direction 1 has none of the five slots taken, so its first write lands on 15:30:12 again.
    EXPECT_EQ(stored, times.first());
    e.Bytes.clear();
    EXPECT_FALSE(WriteExchangeJournal(db->Db(), e)) << "a row without bytes is no record";
}

TEST_P(Sending, MailDeliveryJournalsAndRemovesThePackage) {
    QString mailedFile, mailedTo;
    QByteArray mailedBytes;
    const TSendResult out =
        SendCertificatePackage(db->Remote(), request, CopySigner,
                               [&](const QString& File, const QString& To, QString*) {
                                   mailedFile = File;
                                   mailedTo = To;
                                   QFile f(File);
                                   f.open(QIODevice::ReadOnly);
                                   mailedBytes = f.readAll();
                                   return TDelivery::Delivered;
                               },
                               {});
    ASSERT_EQ(out.Stage, TSendResult::Delivered) << out.Error.toStdString();
    EXPECT_EQ(
        QFileInfo(mailedFile).fileName(),
        QStringLiteral("%1_%2.imfx").arg(QDate::currentDate().toString("yyyyMMdd")).arg(corId));
    EXPECT_TRUE(request.ReceptionAddresses.mid(0, 3).contains(mailedTo))
        << "never the no-reply address";
    EXPECT_FALSE(QFileInfo::exists(out.PackageFile));
    EXPECT_TRUE(out.JournalWritten) << out.JournalError.toStdString();
    QSqlQuery q(db->Db());
    // A mail delivery leaves one journal row: direction 0, the address the mail went to as
    // description, sender kind 1, and the exact bytes mailed.
    ASSERT_TRUE(
        q.exec("SELECT dir, cor_id, filename, description, sentby, attach FROM mail_files"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 0);
    EXPECT_EQ(q.value(1).toInt(), corId);
    EXPECT_EQ(q.value(3).toString(), mailedTo);
    EXPECT_EQ(q.value(4).toInt(), 1);
    EXPECT_EQ(q.value(5).toByteArray(), mailedBytes);
    // The package: signed members and the envelope, which is not signed.
    TSafeZipReader zip;
    ASSERT_TRUE(zip.OpenBuffer(mailedBytes));
    const QStringList names = zip.MemberNames();
    EXPECT_TRUE(names.contains("doclist.p7s"));
    // The envelope is written last and carries no signature, while the document list has its .p7s
    // beside it.
    EXPECT_EQ(names.last(), QStringLiteral("envelope.xml"));
    EXPECT_FALSE(names.contains("envelope.p7s"));
    QByteArray envelope;
    zip.Read("envelope.xml", envelope);
    EXPECT_TRUE(envelope.contains(
        ("<MessageId>" + EnvelopeMessageId(out.PackageTime, corId) + "</MessageId>").toUtf8()));
    EXPECT_TRUE(envelope.contains("<Sender>me@exporter.example</Sender>"));
    EXPECT_TRUE(envelope.contains("<Receiver>UA100110</Receiver>"));
}

TEST_P(Sending, WhatEachOutcomeLeavesBehind) {
    // A valid POP3 user takes the envelope's sender.
    request.Pop3User = "box@exporter.example";
    const TSendResult failed =
        SendCertificatePackage(db->Remote(), request, CopySigner,
                               [](const QString&, const QString&, QString* Error) {
                                   *Error = "535 authentication failed";
                                   return TDelivery::Refused;
                               },
                               {});
    // A refused mail still reports the package as built, keeps its error text, and writes no
    // journal row.
    EXPECT_EQ(failed.Stage, TSendResult::Built);
    EXPECT_EQ(failed.Result, TDelivery::Refused);
    EXPECT_EQ(failed.Error, QStringLiteral("535 authentication failed"));
    EXPECT_TRUE(QFileInfo::exists(failed.PackageFile))
        << "a failed mail keeps the package the report names";
    EXPECT_EQ(Rows(db->Db()), 0);
    // The kept package is removed so each following case checks a package of its own.
    QFile::remove(failed.PackageFile);

    request.UseSoap = true;
    struct Case {
        const char* what;
        TDelivery result;
        int code;
        TSendResult::TStage stage;
        int rows;
    };
    // The rows column is the running total of journal rows after each case: no answer adds one,
    // refused with a service code adds none, and an accepted upload adds another.
    const Case cases[] = {
        {"unreachable", TDelivery::NotSent, 0, TSendResult::Built, 0},
        // Without an answer the row keeps what went out, for a resend.
        {"no answer", TDelivery::Unknown, 0, TSendResult::Built, 1},
        {"refused", TDelivery::Refused, 7, TSendResult::Built, 1},
        {"accepted", TDelivery::Delivered, 0, TSendResult::Delivered, 2},
    };
    for (const Case& c : cases) {
        QByteArray uploaded;
        const TSendResult out =
            SendCertificatePackage(db->Remote(), request, CopySigner, {},
                                   [&](const QString& File, int* Code, QString* Error) {
                                       QFile f(File);
                                       f.open(QIODevice::ReadOnly);
                                       uploaded = f.readAll();
                                       *Code = c.code;
                                       if (c.result == TDelivery::NotSent)
                                           *Error = "connection refused";
                                       return c.result;
                                   });
        EXPECT_EQ(out.Stage, c.stage) << c.what;
        EXPECT_EQ(out.Result, c.result) << c.what;
        // Only its owner may read a package kept on disk.
        EXPECT_EQ(QFileInfo(out.PackageFile).permissions() &
                      (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                  QFileDevice::Permissions())
            << c.what;
        // The hidden work folders a send builds in must be gone after every outcome.
        EXPECT_TRUE(QDir(request.PackageFolder)
                        .entryList({".pelmo-send-*"}, QDir::Dirs | QDir::Hidden)
                        .isEmpty())
            << c.what << ": no work folder left behind";
        EXPECT_EQ(out.ServiceCode, c.code) << c.what;
        // Unlike mail, the web service path leaves the package on disk whatever the outcome, which
        // is why its permissions are checked above.
        EXPECT_TRUE(QFileInfo::exists(out.PackageFile))
            << c.what << ": the web service path keeps the package";
        EXPECT_EQ(Rows(db->Db()), c.rows) << c.what;
        TSafeZipReader zip;
        ASSERT_TRUE(zip.OpenBuffer(uploaded));
        QByteArray envelope;
        zip.Read("envelope.xml", envelope);
        EXPECT_TRUE(envelope.contains("<Sender>box@exporter.example</Sender>")) << c.what;
    }
    // Web-service rows carry this fixed description and sender kind 2, and only the no-answer and
    // accepted cases made them.
    EXPECT_EQ(Rows(db->Db(), "description = 'WEB-сервіс ДМСУ' AND sentby = 2"), 2);
    // Every way's end is recorded beside the journal, the unknown one with the
    // digest of what went out; the delivery and the unknown one have a journal time.
    QList<TExchangeState> sends;
    ASSERT_TRUE(EarlierSends(db->Db(), corId, sends));
    QList<TSendState> states;
    for (const TExchangeState& e : sends)
        states << e.Outcome;
    // One outcome per send in the order made: the refused mail, then the four web-service cases.
    EXPECT_EQ(states,
              (QList<TSendState>{TSendState::Refused, TSendState::NotSent, TSendState::Unknown,
                                 TSendState::Refused, TSendState::Sent}));
    ASSERT_EQ(sends.size(), 5);
    EXPECT_TRUE(sends[2].FileTime.isValid());
    // The no-answer send's file time leads back to its journal row, whose recorded outcome is
    // Unknown.
    EXPECT_EQ(JournalSendOutcome(db->Db(), sends[2].FileTime), TSendState::Unknown);
    EXPECT_FALSE(sends[1].FileTime.isValid()) << "nothing left: no row";
    // A SHA-256 digest as 64 hex characters, kept so an unanswered upload can be matched on a
    // resend.
    EXPECT_EQ(sends[2].Sha256.size(), 64);
    EXPECT_EQ(sends[2].Sender, QStringLiteral("WEB-сервіс ДМСУ"));
    EXPECT_TRUE(sends[4].FileTime.isValid());

    // A signer that refuses: nothing built, nothing left.
    QFile::remove(SendPackageFileName(request.PackageFolder, corId));
    const TSendResult unsigned_ = SendCertificatePackage(
        db->Remote(), request, [](const QStringList&, const QString&, QString*) { return false; },
        {}, {});
    // A signer returning false without an error text gives NotBuilt with an empty error and no
    // package file.
    EXPECT_EQ(unsigned_.Stage, TSendResult::NotBuilt);
    EXPECT_TRUE(unsigned_.Error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(unsigned_.PackageFile));
}

// Test names take the engine's name, so each case shows which database it ran on.
INSTANTIATE_TEST_SUITE_P(Engines, Sending, ::testing::Values(TEngine::SQLite, TEngine::PostgreSQL),
                         [](const auto& p) { return EngineName(p.param).toStdString(); });

} // namespace
