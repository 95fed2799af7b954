// The certificate repository on both engines: a field a descriptor added kept
// through save, load and copy; goods lines saved over fewer and more stored
// ones; a certificate locked by another client; a statement of the list
// stopped from another thread.
#include "certrepository.h"
#include "dbtestenv.h"

#include <QSqlError>
#include <QSqlQuery>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace {

class CertRepository : public ::testing::TestWithParam<TEngine> {
protected:
    // Each test gets a fresh database; ASSERT_NO_FATAL_FAILURE ends SetUp when the helper's checks
    // fail.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenEngineDatabase(GetParam(), db)); }
    // Resetting here drops the PostgreSQL database or releases the embedded server before the next
    // test starts.
    void TearDown() override { db.reset(); }

    void exec(const QString& sql) {
        QSqlQuery q(db->Db());
        ASSERT_TRUE(q.exec(sql)) << q.lastError().text().toStdString() << " in "
                                 << sql.toStdString();
    }
    int count(const QString& sql) {
        QSqlQuery q(db->Db());
        // EXPECT rather than ASSERT so that a value can be returned; on failure value(0) is
        // invalid and the result is 0.
        EXPECT_TRUE(q.exec(sql) && q.next()) << q.lastError().text().toStdString();
        return q.value(0).toInt();
    }
    static TGoodsLine Line(int i) {
        TGoodsLine l;
        // Six cells that vary with i, so every line differs from the others, while Line(i) builds
        // equal cells for the same i, which later comparisons rely on.
        l.Cells = {QStringLiteral("Товар %1").arg(i),
                   10.5 * i,
                   QStringLiteral("166"),
                   QStringLiteral("kg"),
                   QStringLiteral("INV-%1").arg(i),
                   QDate(2026, 2, 1).addDays(i)};
        return l;
    }
    static TCertificate Cert(int Lines) {
        TCertificate c;
        // A certificate with an exporter, a consignee and goods lines numbered 1 to Lines.
        c.Fields.SetValue("cor_number", "UA/0001");
        c.Fields.SetValue("cor_type", 1);
        c.Fields.SetValue("cor_status", "W");
        c.Fields.SetValue("cor_fill_date", QDate(2026, 3, 1));
        c.Exporter.Fields.SetValue("cor_cli_code", "14360570");
        c.Exporter.Fields.SetValue("cor_cli_name", "ТОВ «Ромашка»");
        c.Exporter.Fields.SetValue("cor_cli_cnt", "UA");
        c.Consignee.Fields.SetValue("cor_cli_name", "ACME GmbH");
        for (int i = 1; i <= Lines; ++i)
            c.Goods << Line(i);
        return c;
    }
    TCertRepository Repo() { return TCertRepository(db->Remote()); }

    std::unique_ptr<TTestDatabase> db;
};

TEST_P(CertRepository, AddedFieldsTravelThroughSaveLoadAndCopy) {
    // Columns are added at run time, as a descriptor would add them, and the repository has to
    // carry them without knowing them in advance.
    exec("ALTER TABLE cert ADD COLUMN cor_route VARCHAR(40)");
    exec("ALTER TABLE cert_client ADD COLUMN cor_cli_phone VARCHAR(20)");
    exec("ALTER TABLE cert_goods ADD COLUMN cor_g_hs VARCHAR(12)");
    TCertificate c = Cert(3);
    c.Fields.SetValue("COR_ROUTE", "Kyiv - Berlin"); // names compare without case
    c.Exporter.Fields.SetValue("cor_cli_phone", "+380 44 000");
    c.Goods[0].SetValue("cor_g_hs", "1512");
    c.Goods[2].SetValue("cor_g_hs", "0409");
    // A field with no column: the save must still succeed and leave it out.
    c.Fields.SetValue("cor_not_in_table", "dropped quietly");
    const TSaveResult saved = Repo().Save(c, 0);
    ASSERT_TRUE(saved.Ok) << saved.Error.toStdString();
    // The exporter and the consignee each become a new client row.
    EXPECT_EQ(saved.ClientsCreated, 2);

    TCertificate back;
    ASSERT_TRUE(Repo().Load(saved.CorId, back));
    EXPECT_EQ(back.Id, saved.CorId);
    EXPECT_EQ(back.Fields.Text("cor_route"), "Kyiv - Berlin");
    EXPECT_EQ(back.Number(), "UA/0001");
    EXPECT_FALSE(back.Fields.Has("cor_not_in_table"));
    EXPECT_TRUE(back.Fields.Has("cor_remarks")) << "a null field of the table is there, as null";
    EXPECT_EQ(back.Exporter.Fields.Text("cor_cli_phone"), "+380 44 000");
    EXPECT_EQ(back.Consignee.Fields.Text("cor_cli_name"), "ACME GmbH");
    ASSERT_EQ(back.Goods.size(), 3);
    EXPECT_EQ(back.Goods[0].Text("cor_g_hs"), "1512");
    // The second line never set the added field, so it comes back null.
    EXPECT_TRUE(back.Goods[1].Value("cor_g_hs").isNull());
    EXPECT_EQ(back.Goods[2].Text("cor_g_hs"), "0409");
    EXPECT_EQ(back.Goods[1].Cells, Line(2).Cells);

    // Saved over itself as loaded: nothing changes, no client is added.
    back.Fields.SetValue("cor_remarks", "edited");
    // Saving with the loaded Id updates that certificate instead of inserting a new one.
    const TSaveResult again = Repo().Save(back, back.Id);
    ASSERT_TRUE(again.Ok) << again.Error.toStdString();
    EXPECT_EQ(again.CorId, back.Id);
    // Clients already stored are reused, so none is created.
    EXPECT_EQ(again.ClientsCreated, 0);
    TCertificate edited;
    ASSERT_TRUE(Repo().Load(back.Id, edited));
    EXPECT_EQ(edited.Fields.Text("cor_remarks"), "edited");
    EXPECT_EQ(edited.Goods, back.Goods);
    EXPECT_EQ(edited.Fields.Text("cor_route"), "Kyiv - Berlin");

    QString error;
    // A positive id means the copy succeeded; otherwise error is printed.
    const int copyId = Repo().Copy(back.Id, &error);
    ASSERT_GT(copyId, 0) << error.toStdString();
    TCertificate copy;
    ASSERT_TRUE(Repo().Load(copyId, copy));
    EXPECT_EQ(copy.Fields.Text("cor_route"), "Kyiv - Berlin");
    EXPECT_TRUE(copy.Number().isEmpty()) << "two forms never share a number";
    EXPECT_EQ(copy.Exporter, edited.Exporter);
    EXPECT_EQ(copy.Goods, edited.Goods);
    // Still two clients, so the copy refers to the same exporter and consignee rows instead of
    // duplicating them.
    EXPECT_EQ(count("SELECT count(*) FROM cert_client"), 2);
}

// Stored lines overwritten, the surplus deleted, new ones added; every size
// around the lines a statement takes.
TEST_P(CertRepository, GoodsSavedOverAndUnderTheStoredCount) {
    struct TCase {
        int stored, saved;
    };
    // From none to some, growing, shrinking, down to none, and one or two lines past
    // kGoodsPerStatement on either side of a save.
    const TCase cases[] = {{0, 3},
                           {3, 5},
                           {5, 2},
                           {4, 0},
                           {kGoodsPerStatement + 1, kGoodsPerStatement},
                           {2, kGoodsPerStatement + 2}};
    for (const TCase& tc : cases) {
        SCOPED_TRACE(testing::Message() << tc.stored << " -> " << tc.saved);
        // Each case saves a new certificate, so the cases share no rows.
        const TSaveResult first = Repo().Save(Cert(tc.stored), 0);
        ASSERT_TRUE(first.Ok) << first.Error.toStdString();
        TCertificate c = Cert(0);
        for (int i = 1; i <= tc.saved; ++i)
            c.Goods << Line(1000 + i);
        const TSaveResult r = Repo().Save(c, first.CorId);
        ASSERT_TRUE(r.Ok) << r.Error.toStdString();
        EXPECT_EQ(r.CorId, first.CorId);
        QList<TGoodsLine> back;
        ASSERT_TRUE(Repo().LoadGoods(r.CorId, back));
        EXPECT_EQ(back, c.Goods);
        // The saved lines are numbered 1 to saved without gaps, and the next check shows no row
        // beyond them remains.
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM cert_goods WHERE cor_id = %1 AND "
                                       "cor_g_num BETWEEN 1 AND %2")
                            .arg(r.CorId)
                            .arg(tc.saved)),
                  tc.saved);
        EXPECT_EQ(
            count(QStringLiteral("SELECT count(*) FROM cert_goods WHERE cor_id = %1").arg(r.CorId)),
            tc.saved);
    }
}

TEST_P(CertRepository, LockedElsewhereRefusesTheLockAndTheDelete) {
    const TSaveResult saved = Repo().Save(Cert(2), 0);
    ASSERT_TRUE(saved.Ok) << saved.Error.toStdString();
    // A second remote with its own connection prefix, so the lock below is held by a different
    // client of the same database.
    auto other = db->SecondClient("other");
    ASSERT_TRUE(other->Active());
    TCertLock held(other.get());
    ASSERT_TRUE(held.Acquire(saved.CorId));

    TCertLock mine(&db->Remote());
    // A refused Acquire leaves LockedId at 0.
    EXPECT_FALSE(mine.Acquire(saved.CorId));
    EXPECT_EQ(mine.LockedId(), 0);
    bool asked = false;
    // Delete reports Locked before it would call the confirmation callback.
    EXPECT_EQ(Repo().Delete(saved.CorId, [&] { return asked = true; }), TDeleteOutcome::Locked);
    EXPECT_FALSE(asked) << "nothing is asked about a locked certificate";
    // Neither the certificate nor its goods were removed.
    EXPECT_EQ(count("SELECT count(*) FROM cert"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM cert_goods"), 2);

    // Once the other client lets go, this client can take the lock.
    held.Release();
    EXPECT_TRUE(mine.Acquire(saved.CorId));
    mine.Release();
    // A delete with no callback; its goods and the client rows go with it.
    EXPECT_EQ(Repo().Delete(saved.CorId), TDeleteOutcome::Deleted);
    EXPECT_EQ(count("SELECT count(*) FROM cert_goods"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM cert_client"), 0);
    TCertificate gone;
    QString error;
    EXPECT_FALSE(Repo().Load(saved.CorId, gone, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_P(CertRepository, TheListsStatementUnderWayIsStoppedFromAnotherThreadAndItsConnectionGoesOn) {
    // What a superseded search's count gets: a statement that would not end by itself.
    const QString endless =
        GetParam() == TEngine::PostgreSQL
            ? QStringLiteral("SELECT pg_sleep(3600)")
            : QStringLiteral("WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r) "
                             "SELECT count(*) FROM r");
    // The worker clones this connection under a name of its own, since Qt allows a connection to
    // be used only in the thread that created it.
    const QString source = db->Db().connectionName();
    std::promise<std::function<void()>> made;
    std::promise<void> ended, dropped;
    bool stopped = false, goesOn = false;
    std::thread job([&] {
        {
            QSqlDatabase own = QSqlDatabase::cloneDatabase(source, QStringLiteral("stopped"));
            own.open();
            // An empty canceller means the statement could not be stopped; the worker then skips
            // it and the main thread's assertion fails.
            std::function<void()> canceller = CertList::Canceller(own);
            const bool canStop = bool(canceller);
            made.set_value(std::move(canceller));
            if (canStop) { // else nothing could stop it: not started
                QSqlQuery q(own);
                // exec returns only once the statement has been cancelled, and then as an error.
                stopped = !q.exec(endless);
                q.finish();
                ended.set_value();
                // Waits until the main thread has dropped its canceller, so the follow-up query
                // runs when no cancel can still arrive.
                dropped.get_future().wait(); // the connection outlives the canceller
                QSqlQuery again(own);
                goesOn = again.exec(QStringLiteral("SELECT 1")) && again.next();
            }
            own.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("stopped"));
    });
    std::function<void()> cancel = made.get_future().get();
    // Joined before the assertion so that a failing test does not destroy a joinable thread, which
    // would call std::terminate.
    if (!cancel) job.join();
    ASSERT_TRUE(cancel);
    // Asked until it ends: a stop before the statement has started stops nothing.
    std::future<void> done = ended.get_future();
    // Cancels every 5 ms until the worker reports that the statement ended.
    while (done.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        cancel();
    // Dropped before the worker is released to run its follow-up query on the same connection.
    cancel = {};
    dropped.set_value();
    job.join();
    EXPECT_TRUE(stopped) << "a stopped statement is a failed one, never an answer";
    EXPECT_TRUE(goesOn);
}

// Each test runs once per engine, named by EngineName.
INSTANTIATE_TEST_SUITE_P(Engines, CertRepository,
                         ::testing::Values(TEngine::SQLite, TEngine::PostgreSQL),
                         [](const auto& p) { return EngineName(p.param).toStdString(); });

} // namespace
