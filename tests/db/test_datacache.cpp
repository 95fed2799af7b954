// The directory cache against a real certificate database on both engines.
#include "datacache.h"
#include "dbtestenv.h"
#include "langtext.h"
#include "testenv.h"

#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace {

// Runs TDataCache against a certificate database on SQLite and on PostgreSQL. FindKey looks up a
// row by table, key fields and values, optionally with a date, and GetValuesByName then reads a
// field of the row it found, or null after a miss. Each cache remembers found and not-found
// answers for its whole life, so rows added or changed later are seen only by a new cache. The
// cache holds a pointer to the database's remote, which is why TearDown destroys it first.
class DataCache : public ::testing::TestWithParam<TEngine> {
protected:
    void SetUp() override {
        // A fatal failure while opening ends SetUp before a cache is made over a missing database.
        ASSERT_NO_FATAL_FAILURE(OpenEngineDatabase(GetParam(), db));
        cache = std::make_unique<TDataCache>(&db->Remote());
    }
    void TearDown() override {
        cache.reset();
        db.reset();
    }
    // Changes the tables directly with SQL, past the cache, to see what the cache still answers.
    void exec(const QString& sql) {
        QSqlQuery q(db->Db());
        ASSERT_TRUE(q.exec(sql)) << q.lastError().text().toStdString() << " in "
                                 << sql.toStdString();
    }
    // A null value converts to an empty string here, so a missing field reads as "".
    QString value(const char* field) {
        return cache->GetValuesByName(QString::fromLatin1(field)).toString();
    }

    std::unique_ptr<TTestDatabase> db;
    std::unique_ptr<TDataCache> cache;
};

TEST_P(DataCache, FoundAndNotFoundAreRemembered) {
    ASSERT_TRUE(cache->FindKey("earth", "a2code", QStringLiteral("UA")));
    EXPECT_EQ(value("NAME_EN"), QStringLiteral("UKRAINE"));
    EXPECT_EQ(value("name_uk"), QStringLiteral("Україна")); // any letter case
    EXPECT_EQ(value("A3CODE"), QStringLiteral("UKR"));

    EXPECT_FALSE(cache->FindKey("earth", "a2code", QStringLiteral("QQ")));
    EXPECT_TRUE(cache->GetValuesByName("NAME_EN").isNull()) << "nothing selected after a miss";

    // Added and changed while the program runs: the cache keeps its first answers.
    exec("INSERT INTO earth (a2code, a3code, NAME_EN) VALUES ('QQ', 'QQQ', 'NEWLAND')");
    exec("UPDATE earth SET NAME_EN = 'CHANGED' WHERE a2code = 'UA'");
    // QQ missed before the insert and still misses: the miss itself was remembered.
    EXPECT_FALSE(cache->FindKey("earth", "a2code", QStringLiteral("QQ")));
    ASSERT_TRUE(cache->FindKey("earth", "a2code", QStringLiteral("UA")));
    // UA still gives the name first read, not the updated one.
    EXPECT_EQ(value("NAME_EN"), QStringLiteral("UKRAINE"));

    // A fresh cache (a new run) sees both.
    TDataCache fresh(&db->Remote());
    EXPECT_TRUE(fresh.FindKey("earth", "a2code", QStringLiteral("QQ")));
    EXPECT_EQ(fresh.GetValuesByName("NAME_EN").toString(), QStringLiteral("NEWLAND"));
}

TEST_P(DataCache, ValuesAreLookedUpExactly) {
    ASSERT_TRUE(cache->FindKey("earth", "a2code", QStringLiteral("UA")));
    // Values compare exactly, so "ua" does not find "UA", while table and field names match in any
    // case.
    EXPECT_FALSE(cache->FindKey("earth", "a2code", QStringLiteral("ua")));
    EXPECT_TRUE(cache->FindKey("earth", "A2CODE", QStringLiteral("UA")))
        << "field names in any case";
    EXPECT_TRUE(cache->FindKey("EARTH", "a2code", QStringLiteral("DE")));
    EXPECT_EQ(value("NAME_EN"), QStringLiteral("GERMANY"));
    // One item after lookups that spelled the table and the key field in two cases each, so these
    // spellings add no items.
    EXPECT_EQ(cache->ItemCount(), 1);
}

TEST_P(DataCache, DateFilteredLookups) {
    struct Case {
        const char* code;
        QDate day;
        bool found;
    };
    // UA125000 was valid from 24.12.2012 to 30.06.2020.
    const Case cases[] = {
        {"UA125000", QDate(2015, 1, 1), true},
        {"UA125000", QDate(2020, 6, 30), true},
        {"UA125000", QDate(2020, 7, 1), false},
        {"UA125000", QDate(2012, 12, 23), false},
        {"UA100000", QDate(2024, 3, 1), true},
        {"UA100000", QDate(2018, 12, 31), false},
        {"UA125000", QDate(), true},
        {"UA999999", QDate(2024, 3, 1), false},
    };
    // Both ends of the period count: 30.06.2020 is found and 01.07.2020 is not, the day before it
    // starts is not, and a null date finds the code whatever its period.
    for (const Case& c : cases) {
        // false is the keep-active argument, and the values come as a list, one per key field.
        EXPECT_EQ(cache->FindKey("duane", "code", false, c.day, {QString::fromLatin1(c.code)}),
                  c.found)
            << c.code << " on " << c.day.toString(Qt::ISODate).toStdString();
        if (c.found) {
            EXPECT_EQ(value("code"), QString::fromLatin1(c.code));
        }
    }
    ASSERT_TRUE(
        cache->FindKey("duane", "code", false, QDate(2024, 3, 1), {QStringLiteral("UA100100")}));
    // A found row exposes its other fields too: UA100100 has rootkey 100.
    EXPECT_EQ(cache->GetValuesByName("rootkey").toInt(), 100);
    // A table without validity dates ignores the date.
    EXPECT_TRUE(
        cache->FindKey("earth", "a2code", false, QDate(2024, 3, 1), {QStringLiteral("FR")}));
}

TEST_P(DataCache, AliasForm) {
    // "table;alias" names the alias explicitly; CertData is one this database has.
    ASSERT_TRUE(cache->FindKey("earth;CertData", "a2code", QStringLiteral("PL")));
    EXPECT_EQ(value("NAME_EN"), QStringLiteral("POLAND"));
    EXPECT_FALSE(cache->FindKey("earth;NoSuchAlias", "a2code", QStringLiteral("PL")));
    EXPECT_FALSE(cache->FindKey("no_such_table", "code", QStringLiteral("1")));
    EXPECT_FALSE(cache->FindKey("earth", "no_such_field", QStringLiteral("PL")));
    EXPECT_FALSE(cache->FindKey("", "a2code", QStringLiteral("PL")));
    // Table text carrying further SQL words is simply not found, and the last lookup shows earth
    // still answers.
    EXPECT_FALSE(cache->FindKey("earth; drop table earth", "a2code", QStringLiteral("PL")));
    EXPECT_TRUE(cache->FindKey("earth", "a2code", QStringLiteral("PL")));
}

TEST_P(DataCache, NullAndLargeObjectFields) {
    // The group EU has no ISO-3 code.
    ASSERT_TRUE(cache->FindKey("earth", "a2code", QStringLiteral("EU")));
    EXPECT_TRUE(cache->GetValuesByName("a3code").isNull());
    EXPECT_TRUE(cache->GetValuesByName("no_such_field").isNull());
    // Memo and binary fields are never cached.
    ASSERT_TRUE(cache->FindKey("cert_types", "cor_type", 1));
    EXPECT_EQ(cache->GetValuesByName("cor_type").toInt(), 1);
    EXPECT_TRUE(cache->GetValuesByName("print_mask").isNull());
    EXPECT_TRUE(cache->GetValuesByName("statement_text").isNull());
    // Id 77 was never looked up before the insert, so nothing is remembered for it and the new row
    // is found.
    exec("INSERT INTO doc_mask (id, name) VALUES (77, 'letter')");
    ASSERT_TRUE(cache->FindKey("doc_mask", "id", 77));
    EXPECT_EQ(value("name"), QStringLiteral("letter"));
    EXPECT_TRUE(cache->GetValuesByName("file").isNull());
}

TEST_P(DataCache, SeveralKeyFieldsAndKeepActive) {
    // Several key fields are joined with ";" and their values given in the same order.
    ASSERT_TRUE(cache->FindKey("dirfield", "ID;COLINDEX", true, QDate(), {100, 1}));
    EXPECT_EQ(value("FIELDNAME"), QStringLiteral("A2CODE"));
    ASSERT_TRUE(cache->FindKey("dirfield", "ID;COLINDEX", true, QDate(), {400, 2}));
    EXPECT_EQ(value("FIELDNAME"), QStringLiteral("G_UNIT_CODE"));
    EXPECT_FALSE(cache->FindKey("dirfield", "ID;COLINDEX", false, QDate(), {400, 99}));
    // Asked again with keep-active false, the answer remembered from the first lookup of {100, 1}
    // comes back.
    ASSERT_TRUE(cache->FindKey("dirfield", "ID;COLINDEX", false, QDate(), {100, 1}));
    EXPECT_EQ(value("FIELDNAME"), QStringLiteral("A2CODE")) << "remembered";
}

TEST_P(DataCache, DirectoryNames) {
    // Without a cache instance the number itself is returned as text.
    EXPECT_EQ(GetDirectoryName(100), QStringLiteral("100")) << "no cache yet";
    TDataCache::CreateInstance(&db->Remote());
    {
        // The name follows the language LanguageScope sets for its block.
        LanguageScope uk(LANG_UKRAINIAN);
        EXPECT_EQ(GetDirectoryName(100), QStringLiteral("Країни"));
        EXPECT_EQ(GetDirectoryName(700), QStringLiteral("Митниці"));
    }
    {
        LanguageScope ru(LANG_RUSSIAN);
        EXPECT_EQ(GetDirectoryName(100), QStringLiteral("Страны"));
    }
    // A number no directory has comes back as text as well.
    EXPECT_EQ(GetDirectoryName(555), QStringLiteral("555"));
    TDataCache::FreeInstance();
    EXPECT_EQ(TDataCache::Instance(), nullptr);
}

TEST(DataCacheOffline, NoDatabaseMeansNotFound) {
    TdmRemote offline(QStringLiteral("offline"));
    TDataCache cache(&offline);
    EXPECT_FALSE(cache.FindKey("earth", "a2code", QStringLiteral("UA")));
    EXPECT_FALSE(cache.FindKey("earth", "a2code", QStringLiteral("UA")));
    EXPECT_TRUE(cache.GetValuesByName("NAME_EN").isNull());
    // The key lower-cases the field names, keeps the values in their case joined by ";", and
    // writes the date as a number: 1 January 1900 becomes 2.
    EXPECT_EQ(TDataCache::CacheKey("A2Code;X", {QStringLiteral("Ua"), 5}, QDate(1900, 1, 1)),
              QStringLiteral("a2code;x|Ua;5|2"));
}

// One copy per engine, named by EngineName so each failure shows its engine.
INSTANTIATE_TEST_SUITE_P(Engines, DataCache,
                         ::testing::Values(TEngine::SQLite, TEngine::PostgreSQL),
                         [](const auto& p) { return EngineName(p.param).toStdString(); });

} // namespace
