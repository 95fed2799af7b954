// The certificate list model on both engines: a long list counted on a second
// connection while its first run of rows is already there, and the list
// replaced or dropped while that count is under way.
#include "certlistmodel.h"
#include "dbtestenv.h"

#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>
#include <gtest/gtest.h>

namespace {

class ListModel : public ::testing::TestWithParam<TEngine> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenEngineDatabase(GetParam(), db));
        // 1,500 certificates on 300 days: UA/1500 (day 0) is the oldest with the highest id.
        QSqlQuery q(db->Db());
        QString sql = QStringLiteral("INSERT INTO cert (cor_id, cor_type, cor_number, cor_fill_date) VALUES ");
        for (int i = 1; i <= kCerts; ++i)
            sql += QStringLiteral("%1(%2, 1, 'UA/%2', '%3')")
                       .arg(i > 1 ? QStringLiteral(",") : QString())
                       .arg(i)
                       .arg(QDate(2026, 1, 1).addDays(i % 300).toString(Qt::ISODate));
        ASSERT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
    }
    static constexpr int kCerts = 1500;
    std::unique_ptr<TTestDatabase> db;
};

TEST_P(ListModel, ALongListIsCountedOnASecondConnectionWhileItsFirstRowsAreRead) {
    TCertListModel model;
    QSignalSpy ready(&model, &TCertListModel::CertCountReady);
    model.Attach(db->Db(), true);
    EXPECT_EQ(model.rowCount(), TCertListModel::kFirstRun);
    EXPECT_TRUE(model.HasCerts());
    // The newest declaration first: day 299 holds UA/299, UA/599 ... UA/1499.
    EXPECT_EQ(model.index(0, TCertListModel::colNumber).data().toString(), QStringLiteral("№ UA/1499\n27.10.2026"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return model.KnownCertCount() == kCerts; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ready.count() == 1; }));
    EXPECT_EQ(model.CertCount(), kCerts);
    EXPECT_EQ(model.rowCount(), TCertListModel::kFirstRun) << "counting gives the view no rows";
    model.ExposeAll();
    EXPECT_EQ(model.rowCount(), kCerts);
    EXPECT_EQ(model.CorIdAt(kCerts - 1), 300) << "the oldest day's lowest id last";

    // A short list is counted at once.
    QSqlQuery q(db->Db());
    ASSERT_TRUE(q.exec("DELETE FROM cert WHERE cor_id > 10"));
    model.Attach(db->Db(), true);
    EXPECT_EQ(model.KnownCertCount(), 10);
    EXPECT_EQ(model.rowCount(), 10);
}

TEST_P(ListModel, ReplacedOrDroppedWhileCountingIsSafe) {
    for (int round = 0; round < 3; ++round) {
        auto model = std::make_unique<TCertListModel>();
        QSignalSpy ready(model.get(), &TCertListModel::CertCountReady);
        model->Attach(db->Db(), true);
        if (round == 0) {
            model->Attach(QSqlDatabase()); // detached: the old answer is dropped
            EXPECT_EQ(model->CertCount(), 0);
            EXPECT_EQ(model->rowCount(), 0);
            QTest::qWait(20);
            EXPECT_EQ(ready.count(), 0);
        } else if (round == 1) {
            EXPECT_EQ(model->CertCount(), kCerts) << "asked at once: waits for the count";
            EXPECT_TRUE(QTest::qWaitFor([&] { return ready.count() == 1; }));
        }
        model.reset(); // dropped with a count under way or done: no late call into it
        QTest::qWait(10);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, ListModel, ::testing::Values(TEngine::SQLite, TEngine::PostgreSQL),
                         [](const auto& info) { return EngineName(info.param).toStdString(); });

} // namespace
