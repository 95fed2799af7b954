// Where certificates stand with customs, on both engines: readiness as the
// stored check judges it, a send by mail, replies processed as the mailbox
// reader processes them (only genuine ones count), an outcome not known, the
// days of waiting, the filter by state and a certificate's history.
#include "catalog.h"
#include "certstate.h"
#include "dbtestenv.h"
#include "exchangejournal.h"
#include "exchangestate.h"
#include "mailparams.h"
#include "replypki.h"
#include "replyprocessor.h"
#include "requiredlist.h"
#include "sqltest.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Every test runs once per engine, SQLite and PostgreSQL, on the database that OpenEngineDatabase
// opens for it.
class CertState : public ::testing::TestWithParam<TEngine> {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenEngineDatabase(GetParam(), db)); }

    void exec(const QString& sql, const QVariantList& binds = {}) { ExecSql(db->Db(), sql, binds); }
    int lastId(const char* table, const char* key) { return LastId(db->Db(), table, key); }
    // Every field of a new row filled, as a complete certificate has them.
    int filled(const char* table, const char* key) { return InsertFilledRow(db->Db(), table, key); }
    // Two filled client rows become the certificate's first and second clients, and one named
    // goods line is added. Without that goods line the certificate would not be ready, as the
    // readiness cases show.
    int completeCert() {
        const int e = filled("cert_client", "cor_cli_id"), i = filled("cert_client", "cor_cli_id");
        const int id = filled("cert", "cor_id");
        exec("UPDATE cert SET cor_cli1_id = ?, cor_cli2_id = ? WHERE cor_id = ?", {e, i, id});
        exec("INSERT INTO cert_goods (cor_id, cor_g_num, cor_g_name) VALUES (?, 1, 'Мед')", {id});
        return id;
    }
    // An invalid now is passed on unchanged. A given now sets the moment waiting days are counted
    // to, so now three days ahead gives WaitingDays 3.
    TCertStatus stateOf(int id, const QDateTime& now = {}) {
        QHash<int, TCertStatus> states;
        QString error;
        EXPECT_TRUE(CertStates(db->Db(), {id}, states, &error, now)) << error.toStdString();
        EXPECT_TRUE(states.contains(id));
        return states.value(id);
    }
    // As the sending records a package that went (or not) the given way.
    void send(int id, TSendState outcome, int sentBy = 1, QDateTime* journalTime = nullptr) {
        QString error;
        QDateTime stored;
        if (outcome != TSendState::NotSent) {
            TExchangeLogEntry e;
            e.Dir = 0;
            e.CorId = id;
            e.FileName = QStringLiteral("cert%1.imfx").arg(id);
            e.Description = "in@customs.test";
            e.SentBy = sentBy;
            e.Bytes = "PK package";
            ASSERT_TRUE(WriteExchangeJournal(db->Db(), e, &error, &stored)) << error.toStdString();
        }
        if (journalTime && journalTime->isValid()) stored = *journalTime;
        ASSERT_TRUE(RecordSendOutcome(db->Db(), id, QStringLiteral("cert%1.imfx").arg(id),
                                      "in@customs.test", outcome, stored, "ab",
                                      outcome == TSendState::NotSent ? "no route" : "", &error))
            << error.toStdString();
        if (journalTime) *journalTime = stored;
    }
    // A customs reply read from the mailbox; false when it was not taken as genuine.
    bool reply(const QByteArray& xml, bool impostor = false) {
        static int serial = 0;
        const QString name = QStringLiteral("reply%1.zip").arg(++serial);
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ReplyPackage(xml, true, impostor));
        f.close();
        TReplyProcessor p(TMailParams{}, &db->Remote());
        p.Trust = TReplyPki::Get().Trust();
        TEDSMailMessage m;
        m.FromAddr = "customs@customs.test";
        m.ServerId = QStringLiteral("imap://u@h/1/%1").arg(serial);
        THtmlProducer report;
        bool processed = false;
        const QString error =
            p.ProcessExchangeFile(f.fileName(), &m, false, false, report, &processed);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return processed;
    }

    std::unique_ptr<TTestDatabase> db;
    QTemporaryDir dir;
};

TEST_P(CertState, ReadinessAsTheStoredCheckJudgesIt) {
    struct Case {
        const char* what;
        const char* change; // on the certificate ?1 with exporter ?2
        bool ready;
    } cases[] = {
        {"complete", nullptr, true},
        {"a box of the certificate empty", "UPDATE cert SET cor_fill_place = NULL WHERE cor_id = ?",
         false},
        {"a box of the exporter empty",
         "UPDATE cert_client SET cor_cli_adr = NULL WHERE cor_cli_id = ?", false},
        {"no goods", "DELETE FROM cert_goods WHERE cor_id = ?", false},
        {"a goods line without a name", "UPDATE cert_goods SET cor_g_name = NULL WHERE cor_id = ?",
         false},
        {"a country of origin other than UA",
         "UPDATE cert SET cor_orig_code = 'PL' WHERE cor_id = ?", false},
    };
    // Each case starts from a new complete certificate and breaks one thing; the stored check and
    // the computed state must then agree.
    for (const Case& c : cases) {
        const int id = completeCert();
        if (c.change) {
            QSqlQuery q(db->Db());
            int target = id;
            // Changes to cert_client target the certificate's first client, so that client's id is
            // looked up before the update.
            if (QByteArray(c.change).contains("cert_client")) {
                q.prepare("SELECT cor_cli1_id FROM cert WHERE cor_id = ?");
                q.addBindValue(id);
                ASSERT_TRUE(q.exec() && q.next());
                target = q.value(0).toInt();
            }
            exec(QString::fromUtf8(c.change), {target});
        }
        TWarnList warn;
        ASSERT_TRUE(CollectStoredWarnings(db->Remote(), id, warn)) << c.what;
        EXPECT_EQ(warn.isEmpty(), c.ready) << c.what << " (the stored check)";
        EXPECT_EQ(stateOf(id).State, c.ready ? TCertState::Ready : TCertState::NotReady) << c.what;
    }
}

TEST_P(CertState, SendsAndGenuineRepliesOnly) {
    auto& pki = TReplyPki::Get();
    ASSERT_TRUE(pki.Ok);
    const int id = completeCert();
    send(id, TSendState::Delivered);
    TCertStatus s = stateOf(id);
    EXPECT_EQ(s.State, TCertState::Sent);
    EXPECT_EQ(s.SentBy, 1);
    EXPECT_EQ(s.Word(), "sent");
    EXPECT_EQ(s.WaitingDays, 0);
    // A now three days after the send gives three waiting days, and the text shows them.
    s = stateOf(id, QDateTime::currentDateTime().addDays(3));
    EXPECT_EQ(s.WaitingDays, 3);
    EXPECT_TRUE(s.Text().contains(QStringLiteral("очікування 3 дн."))) << s.Text().toStdString();

    // The impostor's reply is processed but not taken and leaves the state Sent. The genuine
    // EdResponse then gives Received with a reply time, and an EdAction with code 1 gives
    // accepted.
    EXPECT_FALSE(reply(ReplyXml(id, 3), true)) << "an impostor's decision is not taken";
    EXPECT_EQ(stateOf(id).State, TCertState::Sent) << "and changes nothing";
    EXPECT_TRUE(reply(ReplyXml(id)));
    s = stateOf(id);
    EXPECT_EQ(s.State, TCertState::Received);
    EXPECT_TRUE(s.ReplyTime.isValid());
    EXPECT_TRUE(reply(ReplyXml(id, 1)));
    EXPECT_EQ(stateOf(id).Word(), "accepted");

    // Each decision of the ActionCode table.
    const char* words[] = {"accepted", "refused", "issued", "issue-refused", "request"};
    // Codes 1 to 5 map in order to the words. Each runs on a new certificate sent by user 2, and
    // the word must map back to the same state.
    for (int code = 1; code <= 5; ++code) {
        const int other = completeCert();
        send(other, TSendState::Delivered, 2);
        ASSERT_TRUE(reply(ReplyXml(other, code)));
        s = stateOf(other);
        EXPECT_EQ(s.Word(), words[code - 1]) << code;
        EXPECT_EQ(CertStateByWord(words[code - 1]), s.State);
        EXPECT_FALSE(s.Text().isEmpty());
    }

    QList<TCertEvent> history;
    QString error;
    ASSERT_TRUE(CertHistory(db->Db(), id, history, &error)) << error.toStdString();
    // The three events are the send and the two genuine replies, newest first, so the send comes
    // last.
    ASSERT_EQ(history.size(), 3) << "the impostor's reply names no certificate";
    EXPECT_EQ(history[0].Reply, TCertState::Accepted) << "newest first";
    EXPECT_EQ(history[1].Reply, TCertState::Received);
    EXPECT_EQ(history[2].Dir, 0);
    EXPECT_EQ(history[2].SentBy, 1);
}

TEST_P(CertState, TheLatestReplyOutlivesALaterSendAndItsJournalRowIsRead) {
    ASSERT_TRUE(TReplyPki::Get().Ok);
    const int id = completeCert();
    send(id, TSendState::Delivered);
    ASSERT_TRUE(reply(ReplyXml(id, 2)));
    const QDateTime refused = stateOf(id).ReplyTime;
    ASSERT_TRUE(refused.isValid());
    EXPECT_FALSE(reply(ReplyXml(id, 1), true)) << "an impostor's acceptance";
    // A day before the next send: within one second a reply outranks a send.
    exec("UPDATE exchange_state SET recorded = ? WHERE cor_id = ?",
         {QDateTime::currentDateTime().addDays(-1).toString("yyyy-MM-ddTHH:mm:ss"), id});
    // After backdating, the earlier reply lies before this send. The state therefore becomes Sent
    // again, while ReplyTime still points at the refusal.
    send(id, TSendState::Delivered);
    TCertStatus s = stateOf(id);
    EXPECT_EQ(s.State, TCertState::Sent);
    EXPECT_EQ(s.ReplyTime, refused) << "the refusal is still the latest genuine reply";

    TExchangeLogEntry row;
    bool found = false;
    QString error;
    // The reply's journal row is found by direction 1 and the reply time, and it carries the zip's
    // name and its PK bytes.
    ASSERT_TRUE(ReadExchangeJournal(db->Db(), 1, refused, row, found, &error))
        << error.toStdString();
    ASSERT_TRUE(found);
    EXPECT_EQ(row.CorId, id);
    EXPECT_TRUE(row.FileName.endsWith(QLatin1String(".zip"))) << row.FileName.toStdString();
    EXPECT_TRUE(row.Bytes.startsWith("PK"));
    // A key no row has: nothing found, no error.
    ASSERT_TRUE(ReadExchangeJournal(db->Db(), 1, refused.addDays(-1), row, found, &error));
    EXPECT_FALSE(found);
    // When nothing is found, the row's bytes are also left empty.
    EXPECT_TRUE(row.Bytes.isEmpty());
}

TEST_P(CertState, OutcomesOfSendsAndTheFilter) {
    const int unknown = completeCert();
    QDateTime journal;
    send(unknown, TSendState::Unknown, 2, &journal);
    EXPECT_EQ(stateOf(unknown).State, TCertState::Unknown);
    EXPECT_EQ(stateOf(unknown).Word(), "unknown");

    const int resent = completeCert();
    QDateTime again;
    // again starts invalid and receives the first call's stored time. The second call reuses that
    // time, so its Delivered outcome is recorded under the same journal key.
    send(resent, TSendState::Unknown, 1, &again);
    send(resent, TSendState::Delivered, 1, &again); // the same package sent again from the journal
    EXPECT_EQ(stateOf(resent).State, TCertState::Sent);

    const int failed = completeCert();
    // NotSent writes no journal row: the state stays Ready, with the failed attempt flagged.
    send(failed, TSendState::NotSent);
    TCertStatus s = stateOf(failed);
    EXPECT_EQ(s.State, TCertState::Ready) << "nothing left the computer";
    EXPECT_TRUE(s.LastSendFailed);

    // A send journaled by a version that kept no state counts as delivered.
    const int old = completeCert();
    TExchangeLogEntry e;
    e.Dir = 0;
    e.CorId = old;
    e.FileName = "old.imfx";
    e.Description = "in@customs.test";
    e.SentBy = 1;
    e.Bytes = "PK";
    // Only the journal row is written, with no send outcome recorded.
    ASSERT_TRUE(WriteExchangeJournal(db->Db(), e));
    EXPECT_EQ(stateOf(old).State, TCertState::Sent);

    // Emptying a field of the already sent certificate must not move it out of Sent, while the
    // same change on an unsent one makes it NotReady.
    exec("UPDATE cert SET cor_fill_place = NULL WHERE cor_id = ?", {old});
    const int notReady = completeCert();
    exec("UPDATE cert SET cor_fill_place = NULL WHERE cor_id = ?", {notReady});

    struct Case {
        TCertState state;
        QList<int> ids;
    } cases[] = {
        {TCertState::Unknown, {unknown}},
        {TCertState::Sent, {resent, old}}, // sent once: unfilled fields do not matter any more
        {TCertState::Ready, {failed}},
        {TCertState::NotReady, {notReady}},
        {TCertState::Accepted, {}},
    };
    // Each state becomes a filter and the filter an id list, which must match in order; Accepted
    // matches nothing here.
    for (const Case& c : cases) {
        TCertFilter f;
        QString error;
        ASSERT_TRUE(CertStateFilter(db->Db(), c.state, f, &error)) << error.toStdString();
        QList<int> ids;
        ASSERT_TRUE(FilteredCertIds(db->Db(), f, ids, false, &error)) << error.toStdString();
        EXPECT_EQ(ids, c.ids) << TCertStatus::CertStateWord(c.state).toStdString();
    }
}

// Test names carry the engine name that EngineName returns.
INSTANTIATE_TEST_SUITE_P(Engines, CertState,
                         ::testing::Values(TEngine::SQLite, TEngine::PostgreSQL),
                         [](const auto& p) { return EngineName(p.param).toStdString(); });

} // namespace
