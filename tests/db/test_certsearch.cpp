// Finding certificates by their text and dates on both engines: letter case in
// Cyrillic and Latin, words shorter than the index's trigrams, and
// certificates written by plain SQL found at once; a word with many matches
// counted and paged in the list's order.
#include "certrepository.h"
#include "certsearch.h"
#include "dbtestenv.h"
#include "tablerebuild.h"

#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace {

class CertSearch : public ::testing::TestWithParam<TEngine> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenEngineDatabase(GetParam(), db));
        // Three clients and three certificates written with plain SQL. ЖЖ-3 has the earliest date
        // and 002 the latest, so the newest-first list orders them UA/2026/002, UA/2026/001, ЖЖ-3.
        const int romashka = client("ТОВ «Ромашка»", "12345678");
        const int gmbh = client("Pelmo GmbH", "DE999");
        const int kyiv = client("Київська фабрика", "UA-777");
        cert("UA/2026/001", QDate(2026, 12, 1), romashka, gmbh,
             {{"Яблоки свежие", "INV-42"}, {"Груши", "ИНВ-7"}});
        cert("UA/2026/002", QDate(2026, 12, 10), kyiv, gmbh, {{"Сталь листовая", "X-1"}});
        // A null invoice number, so a null cell sits next to a name that can still match.
        cert("ЖЖ-3", QDate(2026, 11, 20), romashka, kyiv, {{"Мёд", nullptr}});
    }

    void exec(const QString& sql, const QVariantList& binds = {}) {
        QSqlQuery q(db->Db());
        // Without binds the text runs directly; with binds it is prepared and the values are bound
        // by position in the order given.
        if (binds.isEmpty()) {
            ASSERT_TRUE(q.exec(sql))
                << sql.toStdString() << ": " << q.lastError().text().toStdString();
            return;
        }
        ASSERT_TRUE(q.prepare(sql)) << q.lastError().text().toStdString();
        for (const QVariant& v : binds)
            q.addBindValue(v);
        ASSERT_TRUE(q.exec()) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    }
    int idOf(const QString& sql, const QVariantList& binds) {
        QSqlQuery q(db->Db());
        q.prepare(sql);
        for (const QVariant& v : binds)
            q.addBindValue(v);
        // Returns 0 when the statement fails or finds no row.
        return q.exec() && q.next() ? q.value(0).toInt() : 0;
    }
    int client(const char* name, const char* code) {
        exec("INSERT INTO cert_client (cor_cli_name, cor_cli_code) VALUES (?, ?)",
             {QString::fromUtf8(name), QString::fromUtf8(code)});
        // The highest id is taken to be the row just inserted.
        return idOf("SELECT max(cor_cli_id) FROM cert_client", {});
    }
    int cert(const char* number, const QDate& date, int exporter, int consignee,
             std::initializer_list<std::pair<const char*, const char*>> goods) {
        exec("INSERT INTO cert (cor_type, cor_number, cor_fill_date, cor_cli1_id, cor_cli2_id) "
             "VALUES (1, ?, ?, ?, ?)",
             {QString::fromUtf8(number), date, exporter, consignee});
        const int id =
            idOf("SELECT cor_id FROM cert WHERE cor_number = ?", {QString::fromUtf8(number)});
        int n = 0;
        // Goods are numbered from 1 in the order given.
        for (const auto& [name, inv] : goods)
            exec(
                "INSERT INTO cert_goods (cor_id, cor_g_num, cor_g_name, cor_g_inv_num) VALUES (?, "
                "?, ?, ?)",
                {id, ++n, QString::fromUtf8(name),
                 inv ? QVariant(QString::fromUtf8(inv)) : QVariant(QMetaType(QMetaType::QString))});
        return id;
    }
    // The numbers found, in the list's order (newest first).
    QStringList found(const TCertSearch& s) {
        TCertFilter f;
        QString error;
        // The filter supplies a WHERE fragment and its values, which this helper puts into a
        // statement of its own.
        EXPECT_TRUE(CertSearchFilter(db->Db(), s, f, &error)) << error.toStdString();
        QSqlQuery q(db->Db());
        // As the list reads a page: its own statement with the condition added.
        q.prepare(QStringLiteral(
                      "SELECT c.cor_number FROM cert c LEFT JOIN cert_client e ON e.cor_cli_id = "
                      "c.cor_cli1_id%1 ORDER BY c.cor_fill_date DESC, c.cor_id DESC LIMIT 50")
                      .arg(f.Where()));
        // Bound after prepare, since the fragment's placeholders exist only in the prepared text.
        f.BindTo(q);
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
        QStringList out;
        while (q.next())
            out << q.value(0).toString();
        QList<int> ids;
        // The id list must have as many entries as the page, so every search checks both paths.
        EXPECT_TRUE(FilteredCertIds(db->Db(), f, ids, true, &error)) << error.toStdString();
        EXPECT_EQ(ids.size(), out.size());
        return out;
    }
    QStringList found(const char* text) {
        return found(TCertSearch{QString::fromUtf8(text), {}, {}});
    }

    std::unique_ptr<TTestDatabase> db;
};

const QStringList kFirst{"UA/2026/001"}, kSecond{"UA/2026/002"}, kThird{QStringLiteral("ЖЖ-3")};

TEST_P(CertSearch, ByEveryKindOfText) {
    // Each expected list is newest first; for example "КИЇВСЬК" finds 002 through its exporter and
    // ЖЖ-3 through its consignee, giving kSecond + kThird.
    struct Case {
        const char* text;
        QStringList numbers;
    } cases[] = {
        {"ромашка", kFirst + kThird},  // exporter, Cyrillic lower for upper
        {"РОМАШКА", kFirst + kThird},  // upper for mixed
        {"КИЇВСЬК", kSecond + kThird}, // Ukrainian letters, exporter and consignee
        {"яб", kFirst},                // two letters: below the trigrams
        {"Я", kSecond + kFirst},       // one letter, upper for lower ("листовая")
        {"gmbh", kSecond + kFirst},    // Latin
        {"de999", kSecond + kFirst},   // client code
        {"ua-777", kSecond + kThird},
        {"inv-42", kFirst}, // invoice numbers
        {"инв-7", kFirst},
        {"002", kSecond}, // certificate number
        {"жж", kThird},
        {"мёд", kThird},         // goods
        {"сталь лист", kSecond}, // each word somewhere
        {"сталь мёд", {}},
        {"%", {}}, // no wildcards
        {"_", {}},
        {"\"", {}},
        {"  ", kSecond + kFirst + kThird}, // nothing asked: everything
    };
    // Through found, each case also checks the size of the id list.
    for (const Case& c : cases)
        EXPECT_EQ(found(c.text), c.numbers) << c.text;
}

TEST_P(CertSearch, ByDates) {
    // An empty text with dates filters by the dates alone.
    struct Case {
        const char* text;
        QDate from, to;
        QStringList numbers;
    } cases[] = {
        {"", QDate(2026, 12, 1), QDate(2026, 12, 10), kSecond + kFirst}, // both ends count
        {"", QDate(2026, 12, 2), {}, kSecond},
        {"", {}, QDate(2026, 11, 30), kThird},
        {"ромашка", {}, QDate(2026, 11, 30), kThird},
        {"", QDate(2026, 12, 11), {}, {}},
    };
    // From 1 Dec to 10 Dec both ends count, giving 001 and 002; from 2 Dec on leaves only 002; up
    // to 30 Nov leaves only ЖЖ-3, dated 20 Nov.
    for (const Case& c : cases)
        EXPECT_EQ(found(TCertSearch{QString::fromUtf8(c.text), c.from, c.to}), c.numbers)
            << c.text << " " << c.from.toString().toStdString() << " "
            << c.to.toString().toStdString();
}

TEST_P(CertSearch, WritesOfPlainSqlAreFoundAtOnce) {
    ASSERT_EQ(found("сталь"), kSecond); // the index is made here
    // Every write goes around the repository, so the search must follow plain SQL; each step
    // checks that the new text is found and the old text is not.
    exec("UPDATE cert_goods SET cor_g_name = ? WHERE cor_g_name = ?",
         {QStringLiteral("Виноград"), QStringLiteral("Сталь листовая")});
    EXPECT_EQ(found("ВИНОГРАД"), kSecond);
    EXPECT_EQ(found("сталь"), QStringList());
    exec("UPDATE cert_client SET cor_cli_name = ? WHERE cor_cli_code = ?",
         {QStringLiteral("Lviv Works"), QStringLiteral("UA-777")});
    // Renaming one client changes the result for both certificates that name it: 002 as exporter
    // and ЖЖ-3 as consignee.
    EXPECT_EQ(found("lviv"), kSecond + kThird);
    EXPECT_EQ(found("київськ"), QStringList());
    exec("UPDATE cert SET cor_number = ? WHERE cor_number = ?",
         {QStringLiteral("НОМЕР-9"), QStringLiteral("ЖЖ-3")});
    EXPECT_EQ(found("номер-9"), QStringList{QStringLiteral("НОМЕР-9")});
    // Client ids of 0 match no client, so only the goods text can find this certificate.
    cert("UA/2026/004", QDate(2026, 12, 12), 0, 0, {{"Картофель", nullptr}});
    EXPECT_EQ(found("картоф"), QStringList{"UA/2026/004"});
    exec("DELETE FROM cert_goods WHERE cor_g_name = ?", {QStringLiteral("Картофель")});
    EXPECT_EQ(found("картоф"), QStringList());
    // After the certificate is deleted, its goods' words find nothing.
    exec("DELETE FROM cert WHERE cor_number = ?", {QStringLiteral("UA/2026/002")});
    EXPECT_EQ(found("виноград"), QStringList());
}

TEST_P(CertSearch, AnIndexThatLostATriggerIsMadeAgain) {
    // Searching first makes the index exist before the trigger is dropped.
    ASSERT_EQ(found("груши"), kFirst);
    // As a table rebuilt by a descriptor loses its triggers.
    exec(GetParam() == TEngine::PostgreSQL ? "DROP TRIGGER cert_search_goods_upd ON cert_goods"
                                           : "DROP TRIGGER cert_search_goods_upd");
    exec("UPDATE cert_goods SET cor_g_name = ? WHERE cor_g_name = ?",
         {QStringLiteral("Сливы"), QStringLiteral("Груши")});
    // The change is found although the update trigger was gone, so the search noticed the missing
    // trigger and built the index again.
    EXPECT_EQ(found("сливы"), kFirst);
    EXPECT_EQ(found("груши"), QStringList());
    exec("UPDATE cert_goods SET cor_g_name = ? WHERE cor_g_name = ?",
         {QStringLiteral("Вишни"), QStringLiteral("Сливы")});
    // A later update is found as well.
    EXPECT_EQ(found("вишни"), kFirst);
}

// A descriptor that changes a field type of cert builds the table again; the
// triggers of the goods and clients, which name it, must not stop that.
TEST_P(CertSearch, ATableBuiltAgainKeepsTheSearch) {
    if (GetParam() != TEngine::SQLite) GTEST_SKIP() << "PostgreSQL changes types in place";
    ASSERT_EQ(found("груши"), kFirst);
    QSqlDatabase d = db->Db();
    exec("PRAGMA foreign_keys = OFF");
    ASSERT_TRUE(d.transaction());
    QString error;
    // Only the type of cor_number changes.
    ASSERT_TRUE(RebuildSqliteTable(d, "cert", {{"cor_number", "VARCHAR(60)"}}, error))
        << error.toStdString();
    ASSERT_TRUE(d.commit());
    exec("PRAGMA foreign_keys = ON");
    // The goods triggers that name cert still work after the rebuild.
    exec("UPDATE cert_goods SET cor_g_name = ? WHERE cor_g_name = ?",
         {QStringLiteral("Сливы"), QStringLiteral("Груши")});
    EXPECT_EQ(found("сливы"), kFirst);
    // The same holds for a change to cert's own rows.
    exec("UPDATE cert SET cor_number = ? WHERE cor_number = ?",
         {QStringLiteral("UA/2026/001-A"), QStringLiteral("UA/2026/001")});
    EXPECT_EQ(found("001-a"), QStringList{"UA/2026/001-A"});
}

TEST_P(CertSearch, AWordWithManyMatchesKeepsTheListsOrderAndItsCounts) {
    // More than the list's first run, two of them on a later day.
    constexpr int kMany = 2100;
    const bool pg = GetParam() == TEngine::PostgreSQL;
    // A recursive CTE inserts kMany certificates numbered ПАРТІЯ/1 to ПАРТІЯ/kMany, and only the
    // first two get the later date.
    exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                        "%1) INSERT INTO cert (cor_type, cor_number, cor_fill_date) SELECT 1, "
                        "'ПАРТІЯ/' || i, CASE WHEN i <= 2 THEN %2 ELSE %3 END FROM n")
             .arg(kMany)
             .arg(pg ? "DATE '2025-07-01'" : "'2025-07-01'",
                  pg ? "DATE '2025-06-01'" : "'2025-06-01'"));
    struct Case {
        QDate from, to;
        int capped, exact; // counted up to 1025, and in full
        QString first;     // the list's first row
    } cases[] = {
        {{}, {}, 1025, kMany, QStringLiteral("ПАРТІЯ/2")},
        {QDate(2025, 7, 1), {}, 2, 2, QStringLiteral("ПАРТІЯ/2")}, // the dates let few through
        {{}, QDate(2025, 6, 30), 1025, kMany - 2, QStringLiteral("ПАРТІЯ/%1").arg(kMany)},
    };
    for (const Case& c : cases) {
        TCertFilter f;
        QString error;
        ASSERT_TRUE(CertSearchFilter(db->Db(), TCertSearch{QStringLiteral("партія"), c.from, c.to},
                                     f, &error))
            << error.toStdString();
        // A cap of 1025 stops the count there and -1 counts everything, so 2100 matches give 1025
        // and 2100, while the July case gives 2 and 2.
        EXPECT_EQ(CertList::Count(db->Db(), 1025, f), c.capped) << c.from.toString().toStdString();
        EXPECT_EQ(CertList::Count(db->Db(), -1, f), c.exact) << c.from.toString().toStdString();
        // The first page of at most 128 rows; its size is the smaller of 128 and the exact count.
        const auto page = CertList::ReadPage(db->Db(), true, 0, 128, f);
        ASSERT_TRUE(page && !page->isEmpty());
        EXPECT_EQ(page->first().number, c.first);
        EXPECT_EQ(page->size(), std::min(128, c.exact));
    }
}

// Each test runs once per engine, named by EngineName.
INSTANTIATE_TEST_SUITE_P(Engines, CertSearch,
                         ::testing::Values(TEngine::SQLite, TEngine::PostgreSQL),
                         [](const auto& p) { return EngineName(p.param).toStdString(); });

} // namespace
