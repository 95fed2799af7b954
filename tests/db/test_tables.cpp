// The certificate database on both engines: schema, delivered data, table
// reading and writing, the statements other parts run, repairs and locks.
#include "catalog.h"
#include "dbtestenv.h"
#include "langtext.h"
#include "msghook.h"

#include <QCoreApplication>
#include <QDate>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// The engine-parameterised fixture opens a fresh certificate database for each test. It counts the
// requests reaching the message hook, so tests can check that failures stayed quiet.
class Tables : public ::testing::TestWithParam<TEngine> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenEngineDatabase(GetParam(), db));
        // The hook answers every request with 1 and only counts it, so no test waits on a dialog.
        SetMessageHook([this](const TMessageRequest&) {
            ++messages;
            return 1;
        });
    }
    // Removes the hook before the database goes, so later code does not reach this fixture's
    // counter.
    void TearDown() override {
        SetMessageHook({});
        db.reset();
    }

    // A certificate with a fill date; its cor_id.
    int addCert(const QDate& fillDate, int client1 = 0, int client2 = 0) {
        // cor_number is built from the date; for example, 2026-03-01 gives "UA/20260301". A client
        // id of 0 is not written, leaving that field empty. cor_id is read back after Post, so the
        // key is assigned by the insert.
        TTable cert;
        EXPECT_TRUE(R().OpenTable(cert, "cert", kCertAlias, "cor_id", false));
        cert.Append();
        cert.SetValue("cor_type", 1);
        cert.SetValue("cor_number", QStringLiteral("UA/%1").arg(fillDate.toString("yyyyMMdd")));
        cert.SetValue("cor_fill_date", fillDate);
        if (client1) cert.SetValue("cor_cli1_id", client1);
        if (client2) cert.SetValue("cor_cli2_id", client2);
        EXPECT_TRUE(cert.Post()) << cert.LastError().toStdString();
        return cert.AsInteger("cor_id");
    }

    // Returns the Post result instead of asserting, so a test can expect a duplicate key to be
    // refused. The quantity is set as the text "12.5".
    bool addGoodsLine(int corId, int num, const QString& name) {
        TTable goods;
        EXPECT_TRUE(R().OpenTable(goods, "cert_goods", kCertAlias, "cor_id;cor_g_num", false));
        goods.Append();
        goods.SetValue("cor_id", corId);
        goods.SetValue("cor_g_num", num);
        goods.SetValue("cor_g_name", name);
        goods.SetValue("cor_g_quant", QStringLiteral("12.5"));
        return goods.Post();
    }

    // Collects the first column as integers and sorts them, so results can be compared without
    // depending on the order the engine returns.
    QList<int> ids(const QString& sql) {
        QList<int> out;
        QSqlQuery q(db->Db());
        EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
        while (q.next())
            out << q.value(0).toInt();
        std::sort(out.begin(), out.end());
        return out;
    }

    TdmRemote& R() { return db->Remote(); }
    std::unique_ptr<TTestDatabase> db;
    int messages = 0;
};

} // namespace

// "WHERE 1=0" returns no rows but still yields the column layout. The count must match the
// definition exactly, so an extra column fails too. Tables marked onDemand must not exist yet.
TEST_P(Tables, EveryTableFieldAndIndexIsThere) {
    QSqlDatabase d = db->Db();
    for (const TTableDef& t : CertSchema()) {
        if (t.onDemand) {
            EXPECT_FALSE(TableExists(d, t.name))
                << t.name.toStdString() << " is made on first write";
            continue;
        }
        ASSERT_TRUE(TableExists(d, t.name)) << t.name.toStdString();
        QSqlQuery q(d);
        ASSERT_TRUE(q.exec("SELECT * FROM " + t.name + " WHERE 1=0"));
        const QSqlRecord rec = q.record();
        EXPECT_EQ(rec.count(), int(t.fields.size())) << t.name.toStdString();
        for (const TFieldDef& f : t.fields)
            EXPECT_GE(rec.indexOf(f.name), 0)
                << t.name.toStdString() << "." << f.name.toStdString();
        EXPECT_TRUE(HasIndexOn(d, t.name, t.primaryKey)) << t.name.toStdString();
        for (const TIndexDef& ix : t.indexes)
            EXPECT_TRUE(HasIndexOn(d, t.name, ix.fields)) << ix.name.toStdString();
    }
}

TEST_P(Tables, DeliveredDataIsLoaded) {
    TTable earth;
    ASSERT_TRUE(R().OpenTable(earth, "earth", kCertAlias, "a2code", true));
    // More than 240 rows must be present.
    EXPECT_GT(earth.RecordCount(), 240);
    for (const char* code : {"UA", "EU", "EF", "ME", "DE"})
        EXPECT_TRUE(earth.FindKey({QString::fromLatin1(code)})) << code;
    ASSERT_TRUE(earth.FindKey({QStringLiteral("UA")}));
    EXPECT_EQ(earth.AsString("NAME_EN"), QStringLiteral("UKRAINE"));
    EXPECT_EQ(earth.AsString("NAME_UK"), QStringLiteral("Україна"));
    // NAME_UA must hold the same text as NAME_UK.
    EXPECT_EQ(earth.AsString("NAME_UA"), earth.AsString("NAME_UK"));
    EXPECT_EQ(earth.AsString("NAME_RU"), QStringLiteral("Украина"));

    TTable dirlist;
    ASSERT_TRUE(R().OpenTable(dirlist, "dirlist", kCertAlias, "id", true));
    QList<int> dirs;
    for (bool ok = dirlist.First(); ok; ok = dirlist.Next())
        dirs << dirlist.AsInteger("id");
    // The ids must come back in exactly this ascending order.
    EXPECT_EQ(dirs, (QList<int>{100, 200, 300, 400, 700, 800, 900}));
    ASSERT_TRUE(dirlist.FindKey({200}));
    EXPECT_EQ(dirlist.AsString("FILENAME"), QStringLiteral("cert_client"));
    // Only this comparison ignores case.
    EXPECT_EQ(dirlist.AsString("SHORTFIELD").toUpper(), QStringLiteral("COR_CLI_ID"));
    EXPECT_FALSE(dirlist.Value("ISACTIVE").toBool());

    TTable types;
    ASSERT_TRUE(R().OpenTable(types, "cert_types", kCertAlias, "cor_type", true));
    ASSERT_TRUE(types.FindKey({1}));
    EXPECT_TRUE(types.AsString("print_mask").contains(QStringLiteral("<")));
    TTable masks;
    ASSERT_TRUE(R().OpenTable(masks, "doc_mask", kCertAlias, "id", true));
    ASSERT_TRUE(masks.First());
    EXPECT_FALSE(masks.Value("file").toByteArray().isEmpty());
}

TEST_P(Tables, GoodsLinesCannotShareANumberAndGoWithTheirCertificate) {
    const int a = addCert(QDate(2026, 3, 1));
    const int b = addCert(QDate(2026, 3, 2));
    EXPECT_TRUE(addGoodsLine(a, 1, "Пшениця"));
    EXPECT_FALSE(addGoodsLine(a, 1, "Ячмінь")) << "the key refuses a second line 1";
    EXPECT_TRUE(addGoodsLine(a, 2, "Ячмінь"));
    EXPECT_TRUE(addGoodsLine(b, 1, "Кукурудза")) << "line numbers are per certificate";

    TTable goods;
    ASSERT_TRUE(R().OpenTable(goods, "cert_goods", kCertAlias, "cor_id;cor_g_num", true));
    // The range fixes the first index field, cor_id, to a. Only a's two lines remain.
    goods.SetRange({a});
    EXPECT_EQ(goods.RecordCount(), 2);
    ASSERT_TRUE(goods.First());
    EXPECT_EQ(goods.AsString("cor_g_name"), QStringLiteral("Пшениця"));
    EXPECT_DOUBLE_EQ(goods.AsString("cor_g_quant").toDouble(), 12.5);

    TTable cert;
    ASSERT_TRUE(R().OpenTable(cert, "cert", kCertAlias, "cor_id", false));
    ASSERT_TRUE(cert.FindKey({a}));
    // After a is deleted, the full table holds only b's line, so a's goods lines went with it.
    ASSERT_TRUE(cert.Delete());
    goods.CancelRange();
    EXPECT_EQ(goods.RecordCount(), 1);
}

TEST_P(Tables, ReadingEditingAndKeyLookups) {
    const int first = addCert(QDate(2026, 1, 10));
    const int second = addCert(QDate(2025, 12, 31));
    const int third = addCert(QDate(2026, 1, 10));
    // Ids grow in insertion order.
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);

    TTable cert;
    ASSERT_TRUE(R().OpenTable(cert, "cert", kCertAlias, "cor_fill_date", false));
    QList<int> order;
    for (bool ok = cert.First(); ok; ok = cert.Next())
        order << cert.AsInteger("cor_id");
    // The fill-date index gives 2025-12-31 first. The two rows dated 2026-01-10 follow in
    // insertion order: first, then third.
    EXPECT_EQ(order, (QList<int>{second, first, third}));

    // FindKey positions on the first match and reading goes on in index order.
    ASSERT_TRUE(cert.FindKey({QDate(2026, 1, 10)}));
    EXPECT_EQ(cert.AsInteger("cor_id"), first);
    ASSERT_TRUE(cert.Next());
    EXPECT_EQ(cert.AsInteger("cor_id"), third);
    EXPECT_FALSE(cert.FindKey({QDate(2024, 1, 1)}));
    EXPECT_EQ(cert.AsInteger("cor_id"), third) << "a failed lookup keeps the position";

    // Nulls read as empty text and zero; dates and times come back as written.
    ASSERT_TRUE(cert.Edit());
    const QDateTime stamp(QDate(2026, 1, 11), QTime(9, 30, 15));
    // Whole seconds, so the round trip can be compared exactly.
    cert.SetValue("order_date", stamp);
    cert.SetValue("cor_remarks", QStringLiteral("рядок 1\nрядок 2"));
    ASSERT_TRUE(cert.Post()) << cert.LastError().toStdString();
    EXPECT_EQ(cert.Value("order_date").toDateTime(), stamp);
    EXPECT_EQ(cert.AsString("cor_dest_code"), QString());
    EXPECT_EQ(cert.AsInteger("cor_cli1_id"), 0);

    // The range on 2026-01-10 leaves first and third, and the filter removes first. The one row
    // left is third, the record edited above, so its remarks are read back.
    cert.SetFilter("cor_id <> ?", {first});
    cert.SetRange({QDate(2026, 1, 10)});
    EXPECT_EQ(cert.RecordCount(), 1);
    ASSERT_TRUE(cert.First());
    EXPECT_EQ(cert.AsString("cor_remarks"), QStringLiteral("рядок 1\nрядок 2"));

    // Unknown fields are never put into SQL.
    ASSERT_TRUE(cert.Edit());
    // The made-up field name is ignored. Post still succeeds and the cert table survives.
    cert.SetValue("cor_number; DROP TABLE cert", "x");
    EXPECT_TRUE(cert.Post());
    EXPECT_TRUE(TableExists(db->Db(), "cert"));

    // A read-only open refuses Edit, Append and Delete.
    TTable readOnly;
    ASSERT_TRUE(R().OpenTable(readOnly, "cert", kCertAlias, "cor_id", true));
    ASSERT_TRUE(readOnly.First());
    EXPECT_FALSE(readOnly.Edit());
    EXPECT_FALSE(readOnly.Append());
    EXPECT_FALSE(readOnly.Delete());
}

TEST_P(Tables, ReadingALargeTableMeetsEveryRowOnceInOrder) {
    const int corId = addCert(QDate(2026, 6, 1));
    QSqlDatabase d = db->Db();
    // The 1500 inserts run in one transaction.
    ASSERT_TRUE(d.transaction());
    QSqlQuery ins(d);
    ins.prepare("INSERT INTO cert_goods (cor_id, cor_g_num, cor_g_name) VALUES (?, ?, ?)");
    for (int n = 1; n <= 1500; ++n) {
        ins.addBindValue(corId);
        ins.addBindValue(n);
        ins.addBindValue(QStringLiteral("line %1").arg(n));
        ASSERT_TRUE(ins.exec());
    }
    ASSERT_TRUE(d.commit());

    TTable goods;
    ASSERT_TRUE(R().OpenTable(goods, "cert_goods", kCertAlias, "cor_id;cor_g_num", true));
    TTable other; // another reader on the same connection in between
    ASSERT_TRUE(R().OpenTable(other, "cert", kCertAlias, "cor_id", true));
    int expected = 1;
    for (bool ok = goods.First(); ok; ok = goods.Next()) {
        ASSERT_EQ(goods.AsInteger("cor_g_num"), expected);
        if (expected % 300 == 0) {
            // Every 300 rows, another table on the same connection is read. The goods walk must
            // still continue without skipping or repeating a row.
            ASSERT_TRUE(other.First());
        }
        ++expected;
    }
    EXPECT_EQ(expected - 1, 1500);
    EXPECT_EQ(goods.RecordCount(), 1500);
    ASSERT_TRUE(goods.FindKey({corId, 1200}));
    int rest = 1;
    while (goods.Next())
        ++rest;
    EXPECT_EQ(rest, 301);
}

TEST_P(Tables, ClientLookupStatementsRunAsWritten) {
    // c1 has clients 11 and 12, c2 has 13 and 11, and the third certificate has only 14.
    const int c1 = addCert(QDate(2026, 2, 1), 11, 12);
    const int c2 = addCert(QDate(2026, 2, 2), 13, 11);
    addCert(QDate(2026, 2, 3), 14, 0);
    // Client 11 appears in two certificates: used elsewhere than c1.
    EXPECT_EQ(ids(FormatText(kSqlClientUsedElsewhere, {11, 11, c1})), QList<int>{c2});
    EXPECT_EQ(ids(FormatText(kSqlClientUsedElsewhere, {12, 12, c1})), QList<int>{});
    // Each argument appears twice to fill both of the statement's placeholders. 12 is in c1 and 13
    // in c2, so both are found.
    EXPECT_EQ(ids(FormatText(kSqlClientsInUse, {"12,13", "12,13"})), (QList<int>{c1, c2}));
    EXPECT_EQ(ids(FormatText(kSqlClientsInUse, {"99", "99"})), QList<int>{});
}

TEST_P(Tables, AttachmentTablesAreMadeOnFirstWrite) {
    TTable docs;
    // Opening read-only fails and does not create the table; TestOnExists confirms it is still
    // absent.
    EXPECT_FALSE(R().OpenTable(docs, "cert_docs", kCertAlias, "cor_id;doc_id", true))
        << "a read-only open does not create the table";
    EXPECT_FALSE(R().TestOnExists("cert_docs", kCertAlias));
    ASSERT_TRUE(R().RunSQL(CreateCertDocsSql(R().Engine())));
    ASSERT_TRUE(R().RunSQL(CreateCertImgSql(R().Engine())));
    ASSERT_TRUE(R().OpenTable(docs, "cert_docs", kCertAlias, "cor_id;doc_id", false));
    int lastDoc = 0;
    // Two documents for certificate 7 and one for 3. Each doc_id is assigned on Post and is larger
    // than the one before.
    for (int corId : {7, 7, 3}) {
        ASSERT_TRUE(docs.Append());
        docs.SetValue("cor_id", corId);
        docs.SetValue("doc_num", QStringLiteral("INV-%1").arg(corId));
        docs.SetValue("doc_code", "4104");
        docs.SetValue("doc_date", QDate(2026, 5, 4));
        ASSERT_TRUE(docs.Post()) << docs.LastError().toStdString();
        EXPECT_GT(docs.AsInteger("doc_id"), lastDoc);
        lastDoc = docs.AsInteger("doc_id");
    }
    docs.SetRange({7});
    EXPECT_EQ(docs.RecordCount(), 2);

    TTable img;
    ASSERT_TRUE(R().OpenTable(img, "cert_img", kCertAlias, "cor_id;doc_id;img_id", false));
    ASSERT_TRUE(img.Append());
    img.SetValue("cor_id", 7);
    img.SetValue("doc_id", lastDoc);
    // A path with a space and non-ASCII letters is stored as given.
    img.SetValue("filename", QStringLiteral("/home/user/скан 1.png"));
    img.SetValue("filesize", 1024);
    ASSERT_TRUE(img.Post()) << img.LastError().toStdString();
    EXPECT_GT(img.AsInteger("img_id"), 0);
    // Running the create statement again fails and leaves the existing rows in place.
    EXPECT_FALSE(R().RunSQL(CreateCertDocsSql(R().Engine())))
        << "already there: refused, nothing changed";
    EXPECT_EQ(docs.RecordCount(), 2);
}

// Each of these opens fails without any request reaching the message hook.
TEST_P(Tables, OpenFailuresAreQuietAndAMissingIndexIsRepaired) {
    TTable t;
    EXPECT_FALSE(R().OpenTable(t, "no_such_table", kCertAlias, "", true));
    // The fields name a real index, but in the wrong order, so the open is refused.
    EXPECT_FALSE(R().OpenTable(t, "cert_goods", kCertAlias, "cor_g_num;cor_id", true))
        << "the index fields must match an index in that order";
    EXPECT_FALSE(R().OpenTable(t, "cert", "NoSuchAlias", "cor_id", true));
    EXPECT_FALSE(R().OpenTable(t, "cert; DROP TABLE cert", kCertAlias, "", true));
    EXPECT_EQ(messages, 0);

    QSqlQuery q(db->Db());
    // After the index is dropped, opening on "crc" recreates it instead of failing.
    ASSERT_TRUE(q.exec("DROP INDEX cert_client_crc"));
    EXPECT_FALSE(HasIndexOn(db->Db(), "cert_client", {"crc"}));
    ASSERT_TRUE(R().OpenTable(t, "cert_client", kCertAlias, "crc", true));
    EXPECT_TRUE(HasIndexOn(db->Db(), "cert_client", {"crc"}));
}

TEST_P(Tables, ListIndexIsAddedWhenMissing) {
    addCert(QDate(2026, 4, 2));
    addCert(QDate(2026, 4, 1));
    QSqlQuery q(db->Db());
    // With the fill-date index dropped, EnsureListIndex adds it back and switches the table to it.
    // The first record is then 2026-04-01, even though it was inserted after 2026-04-02. A second
    // call succeeds without changes.
    ASSERT_TRUE(q.exec("DROP INDEX cor_fill_date"));
    TTable cert;
    ASSERT_TRUE(R().OpenTable(cert, "cert", kCertAlias, "cor_id", false));
    ASSERT_TRUE(EnsureListIndex(cert));
    EXPECT_EQ(cert.IndexFields(), QStringList{"cor_fill_date"});
    ASSERT_TRUE(cert.First());
    EXPECT_EQ(cert.Value("cor_fill_date").toDate(), QDate(2026, 4, 1));
    ASSERT_TRUE(EnsureListIndex(cert)) << "present now: nothing to add";
}

// Locks are held per client and per table, and the holder may take its own lock again. Another
// client is refused until the holder unlocks.
TEST_P(Tables, RecordLocksAreSeenByOtherClients) {
    auto other = db->SecondClient("other");
    ASSERT_TRUE(other->Active());
    ASSERT_TRUE(R().TryLockRecord("cert", 5));
    EXPECT_TRUE(R().TryLockRecord("cert", 5)) << "the holder may ask again";
    EXPECT_FALSE(other->TryLockRecord("cert", 5));
    EXPECT_TRUE(other->TryLockRecord("cert", 6));
    EXPECT_TRUE(other->TryLockRecord("cert_client", 5)) << "locks are per table";
    R().UnlockRecord("cert", 5);
    EXPECT_TRUE(other->TryLockRecord("cert", 5));
    EXPECT_FALSE(R().TryLockRecord("cert", 5));
    other->SetActive(false); // a disconnect releases everything it held
    // The server lets go when its session ends, a moment after the client closed it.
    for (qint64 key : {5, 6})
        EXPECT_TRUE(QTest::qWaitFor([&] { return R().TryLockRecord("cert", key); }, 10000)) << key;
}

TEST_P(Tables, LockOfAProgramThatDiedIsReleased) {
    QProcess holder;
    const QString exe = QStringLiteral(LOCKHOLDER_EXE);
    // A separate program takes the lock on record 42 of cert and prints "locked". The arguments
    // differ by engine.
    if (GetParam() == TEngine::SQLite)
        holder.start(exe, {"sqlite", db->DataDir(), "cert", "42"});
    else
        holder.start(exe, {"pg", TPgTestServer::TcpServerName(), db->PgDatabase(), "cert", "42"});
    ASSERT_TRUE(holder.waitForReadyRead(30000)) << holder.readAllStandardError().toStdString();
    ASSERT_EQ(holder.readLine().trimmed(), QByteArray("locked"));
    EXPECT_FALSE(R().TryLockRecord("cert", 42));
    // Killing it releases nothing on purpose. The loop below retries up to 100 times, 50 ms apart,
    // about five seconds in all, until the lock becomes free.
    holder.kill();
    holder.waitForFinished();
    bool released = false;
    for (int i = 0; i < 100 && !released; ++i) { // the server notices the dead client
        released = R().TryLockRecord("cert", 42);
        if (!released) QThread::msleep(50);
    }
    EXPECT_TRUE(released);
}

// Runs every test once per engine. EngineName gives each instance its suffix.
INSTANTIATE_TEST_SUITE_P(Engines, Tables, ::testing::Values(TEngine::SQLite, TEngine::PostgreSQL),
                         [](const auto& p) { return EngineName(p.param).toStdString(); });
