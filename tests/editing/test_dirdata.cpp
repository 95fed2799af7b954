// The picker's logic without its window: descriptions, search text, stored
// settings, answer XML, checks before posting, the client usage check.
#include "dbtestenv.h"
#include "dirdata.h"
#include "langtext.h"
#include "testenv.h"
#include "textcrc.h"

#include <QMap>
#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace {

// Each case expects NormalizeSearchText to trim, lowercase Cyrillic and Latin alike, and turn
// every run of tabs, line breaks, non-breaking spaces or control characters into one space.
// "\x01x\x1fy" gives "x y": the leading control character is trimmed away, while the inner one
// becomes the separator.
TEST(DirData, NormalizeSearchText) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"  Мука  ", "мука"},
        {"a\t\tb\r\nc", "a b c"},
        {"A\u00A0\u00A0B", "a b"},
        {"\x01x\x1fy", "x y"},
        {"   ", ""},
        {"", ""},
        {"ПШЕНИЦЯ Озима", "пшениця озима"},
    };
    // The input is streamed into each failure message so that a failing case can be told apart
    // from the others.
    for (const Case& c : cases)
        EXPECT_EQ(NormalizeSearchText(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(DirData, StoredSettings) {
    // Countries get EF, EU and ME while fewer than three values were stored.
    TFreeDirSettings s = ParseFreeDirSettings(100, {});
    // With nothing stored, the three defaults alone make the list, and with no shortview entry
    // ShortViewOnInit stays false.
    EXPECT_EQ(s.ShortArray, QStringList({"EF", "EU", "ME"}));
    EXPECT_FALSE(s.ShortViewOnInit);
    // Two stored values are under three, so the defaults are merged in. The result comes back
    // sorted, EF, EU, ME, PL, UA, rather than in stored order.
    s = ParseFreeDirSettings(100, {"switem0=UA", "switem1=PL"});
    EXPECT_EQ(s.ShortArray, QStringList({"EF", "EU", "ME", "PL", "UA"}));
    // With three stored values no defaults are added, the list is sorted to DE, PL, UA, and
    // shortview=1 sets ShortViewOnInit.
    s = ParseFreeDirSettings(100, {"switem0=UA", "switem1=PL", "switem2=DE", "shortview=1"});
    EXPECT_EQ(s.ShortArray, QStringList({"DE", "PL", "UA"}));
    EXPECT_TRUE(s.ShortViewOnInit);
    // For directory 300 no defaults appear. The empty switem5 is skipped and the repeated 166 is
    // kept once, even though the item numbers have a gap.
    s = ParseFreeDirSettings(300, {"switem0=166", "switem5=", "switem1=166", "shortview=0"});
    EXPECT_EQ(s.ShortArray, QStringList({"166"}));
    EXPECT_FALSE(s.ShortViewOnInit);

    // Twelve entries are joined with ';' into one contents value, and only the first ten survive
    // the parse.
    QStringList items;
    for (int i = 1; i <= 12; ++i)
        items << QString::number(i);
    s = ParseFreeDirSettings(400, {"contents=" + items.join(u';')});
    EXPECT_EQ(s.History, items.mid(0, 10));

    // s keeps ShortViewOnInit from the last parse, which had no shortview entry. So the
    // shortview=1 written below follows the second argument of FreeDirPrivateList.
    s.ShortArray = {"A", "B"};
    s.History = {"x", "y"};
    // Entries come out in a fixed order: contents joined with ';', then one numbered switem per
    // short value, then shortview.
    EXPECT_EQ(FreeDirPrivateList(s, true, false),
              QStringList({"contents=x;y", "switem0=A", "switem1=B", "shortview=1"}));
    // With the third argument true, the shortview entry is left out and the rest stays the same.
    EXPECT_EQ(FreeDirPrivateList(s, true, true),
              QStringList({"contents=x;y", "switem0=A", "switem1=B"}));
    // The section name is freedir followed by the directory number.
    EXPECT_EQ(FreeDirSection(700), QStringLiteral("freedir700"));
}

TEST(DirData, HistoryAndShortList) {
    // PushHistory puts each value at the front and trims the list to ten. After pushing 0 to 11,
    // the oldest two, 0 and 1, are gone and 11 leads.
    QStringList h;
    for (int i = 0; i < 12; ++i)
        PushHistory(h, QString::number(i));
    EXPECT_EQ(h.size(), 10);
    EXPECT_EQ(h.first(), QStringLiteral("11"));
    // Pushing a value that is already present moves it to the front instead of adding a second
    // copy.
    PushHistory(h, QStringLiteral("5"));
    EXPECT_EQ(h.first(), QStringLiteral("5"));
    EXPECT_EQ(h.count(QStringLiteral("5")), 1);

    QStringList a;
    // AddShortValue answers whether the list changed. A duplicate or an empty string is refused,
    // and accepted values are kept sorted, so DE lands before UA although it was added later.
    EXPECT_TRUE(AddShortValue(a, "UA"));
    EXPECT_TRUE(AddShortValue(a, "DE"));
    EXPECT_FALSE(AddShortValue(a, "UA"));
    EXPECT_FALSE(AddShortValue(a, ""));
    EXPECT_EQ(a, QStringList({"DE", "UA"}));
    // RemoveShortValue likewise reports false when the value is absent and leaves the list as it
    // was.
    EXPECT_TRUE(RemoveShortValue(a, "DE"));
    EXPECT_FALSE(RemoveShortValue(a, "DE"));
    EXPECT_EQ(a, QStringList({"UA"}));
}

TEST(DirData, AnswerXml) {
    // The first record mixes a filled cell, an empty cell and a text with XML special characters.
    // The second has only empty cells.
    const QList<TDirAnswerRecord> records{
        {{"A2CODE", "UA"}, {"NAME_EN", "UKRAINE"}, {"NAME_RU", ""}, {"NAME_UK", "Україна & <Co>"}},
        {{"A2CODE", ""}, {"NAME_EN", ""}},
    };
    const QString xml = BuildDirAnswer(records);
    ASSERT_FALSE(xml.isEmpty());
    // The second record has no non-empty cell and is dropped, so the count attribute is 1, not 2.
    EXPECT_TRUE(xml.contains(QStringLiteral("<dir count=\"1\">"))) << xml.toStdString();
    EXPECT_FALSE(xml.contains(QStringLiteral("NAME_RU"))) << "empty cells give no element";
    // Parsing the built text back must restore the escaped characters & and < exactly.
    const QList<TDirAnswerRecord> back = ParseDirAnswer(xml);
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(DirAnswerValue(back[0], "A2CODE"), QStringLiteral("UA"));
    EXPECT_EQ(DirAnswerValue(back[0], "NAME_UK"), QStringLiteral("Україна & <Co>"));
    // A field that is absent from the answer reads as a null QString rather than failing.
    EXPECT_EQ(DirAnswerValue(back[0], "NAME_RU"), QString());

    // A build with no non-empty cell returns an empty string rather than an empty dir element. A
    // field name that cannot be an XML element name, such as one with a space, also makes the
    // whole build empty.
    EXPECT_TRUE(BuildDirAnswer({{{"A2CODE", ""}}}).isEmpty()) << "nothing to send";
    EXPECT_TRUE(BuildDirAnswer({{{"bad name", "x"}}}).isEmpty());
    // Unterminated XML and a root other than dir both parse to no records.
    EXPECT_TRUE(ParseDirAnswer(QStringLiteral("<dir><record>")).isEmpty());
    EXPECT_TRUE(ParseDirAnswer(QStringLiteral("<other/>")).isEmpty());
}

// A record to post: field names in any letter case.
class TMapRecord : public TDirRecordAccess {
public:
    // Keys are lowercased on the way in and on every lookup, so callers may name fields in any
    // letter case.
    explicit TMapRecord(QMap<QString, QVariant> v) {
        for (auto it = v.begin(); it != v.end(); ++it)
            values.insert(it.key().toLower(), it.value());
    }
    bool HasField(const QString& n) const override { return values.contains(n.toLower()); }
    QVariant Get(const QString& n) const override { return values.value(n.toLower()); }
    // Set ignores names the record was not built with, so CheckBeforePost can only fill fields
    // that a case supplies. Get of a missing field gives an invalid QVariant.
    void Set(const QString& n, const QVariant& v) override {
        if (HasField(n)) values[n.toLower()] = v;
    }
    QMap<QString, QVariant> values;
};

TEST(DirData, ChecksBeforePosting) {
    // A fixed day keeps the filled start date comparable with an exact value.
    const QDate today(2024, 5, 6);
    // Customs offices: the main office from the code, today as the start date.
    TMapRecord office({{"code", "UA100100"},
                       {"rootkey", QVariant()},
                       {"date_s", QVariant()},
                       {"date_f", QVariant()}});
    // With "UA100100" the root key comes out as 100, from the digits after the UA prefix, and the
    // empty date_s receives today.
    CheckBeforePost(700, office, {}, today);
    EXPECT_EQ(office.Get("rootkey").toInt(), 100);
    EXPECT_EQ(office.Get("date_s").toDate(), today);

    // Fields that already hold values, rootkey 209 and a 2019 start date, are left as they are.
    TMapRecord kept({{"code", "UA205010"}, {"rootkey", 209}, {"date_s", QDate(2019, 1, 1)}});
    CheckBeforePost(700, kept, {}, today);
    EXPECT_EQ(kept.Get("rootkey").toInt(), 209);
    EXPECT_EQ(kept.Get("date_s").toDate(), QDate(2019, 1, 1));

    // Codes with non-digits, another country prefix, a zero root or no text at all leave rootkey
    // null instead of writing a key.
    for (const char* code : {"UAxx0000", "PL100100", "UA000111", ""}) {
        TMapRecord r({{"code", code}, {"rootkey", QVariant()}, {"date_s", QVariant()}});
        CheckBeforePost(700, r, {}, today);
        EXPECT_TRUE(r.Get("rootkey").isNull()) << code;
    }
    // RootKeyOfCustomsCode accepts a single digit after UA and gives 0 when no digit follows.
    EXPECT_EQ(RootKeyOfCustomsCode("UA1"), 1);
    EXPECT_EQ(RootKeyOfCustomsCode("UA"), 0);

    // Offices under a main office take it from the picker's filter.
    TMapRecord post({{"code", "UA100170"}, {"rootkey", QVariant()}});
    // For directory 800 the key is read from the "rootkey=100" filter text. With no filter,
    // rootkey stays null even though the code is the same.
    CheckBeforePost(800, post, QStringLiteral("rootkey=100"), today);
    EXPECT_EQ(post.Get("rootkey").toInt(), 100);
    TMapRecord noFilter({{"code", "UA100170"}, {"rootkey", QVariant()}});
    CheckBeforePost(800, noFilter, QString(), today);
    EXPECT_TRUE(noFilter.Get("rootkey").isNull());

    // Clients and goods: the same checksum as the editor's.
    TMapRecord exporter({{"crc", 0},
                         {"cor_cli_code", "12345678"},
                         {"cor_cli_name", "ТОВ «Ромашка»"},
                         {"cor_cli_adr", "вул. Шевченка, 1"},
                         {"cor_cli_cnt", "UA"},
                         {"cor_cli_cnt_name", "UKRAINE"}});
    // The expected number is a fixed checksum, and the record's initial 0 is overwritten by it.
    CheckBeforePost(200, exporter, {}, today);
    EXPECT_EQ(exporter.Get("crc").toInt(), -1954821332);
    // The consignee has a blank code and no country-name field. Its checksum must equal TextCrc32
    // over ClientCrcText of code, name, address and country.
    TMapRecord consignee({{"crc", 0},
                          {"cor_cli_code", " "},
                          {"cor_cli_name", "ТОВ «Ромашка»"},
                          {"cor_cli_adr", "вул. Шевченка, 1"},
                          {"cor_cli_cnt", "UA"}});
    CheckBeforePost(200, consignee, {}, today);
    EXPECT_EQ(consignee.Get("crc").toInt(), -288018839);
    EXPECT_EQ(consignee.Get("crc").toInt(),
              TextCrc32(ClientCrcText(" ", "ТОВ «Ромашка»", "вул. Шевченка, 1", "UA")));
    // A null crc is replaced just as a zero one is.
    TMapRecord goods(
        {{"crc", QVariant()}, {"g_name", "Мука"}, {"g_unit_code", "166"}, {"g_unit_name", "kg"}});
    CheckBeforePost(400, goods, {}, today);
    EXPECT_EQ(goods.Get("crc").toInt(), 592506117);
}

// One position gets the singular wording, and more positions get the plural with the count in
// brackets. The inner block ends the Russian scope before the Ukrainian one opens.
TEST(DirData, DeleteQuestion) {
    {
        LanguageScope ru(LANG_RUSSIAN);
        EXPECT_EQ(DeleteQuestion(1), QStringLiteral("Удалить выделенную позицию ?"));
        EXPECT_EQ(DeleteQuestion(3), QStringLiteral("Удалить выделенные позиции (3) ?"));
    }
    LanguageScope uk(LANG_UKRAINIAN);
    EXPECT_EQ(DeleteQuestion(1), QStringLiteral("Вилучити виділену позицію ?"));
    EXPECT_EQ(DeleteQuestion(2), QStringLiteral("Вилучити виділені позиції (2) ?"));
}

// Each test runs once per engine given to INSTANTIATE_TEST_SUITE_P. SetUp opens a database for
// that engine, and ASSERT_NO_FATAL_FAILURE ends the test if opening it failed.
class DirTables : public ::testing::TestWithParam<TEngine> {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenEngineDatabase(GetParam(), db)); }
    std::unique_ptr<TTestDatabase> db;
};

TEST_P(DirTables, Descriptions) {
    TDirInfo info;
    // ReadDirInfo fills info for a known directory and returns false for an unknown number such as
    // 123. IsActive differs between directories 200 and 100.
    ASSERT_TRUE(ReadDirInfo(db->Remote(), 200, info));
    EXPECT_EQ(info.FileName, QStringLiteral("cert_client"));
    EXPECT_FALSE(info.IsActive);
    EXPECT_EQ(info.ShortField, QStringLiteral("COR_CLI_ID"));
    ASSERT_TRUE(ReadDirInfo(db->Remote(), 100, info));
    EXPECT_TRUE(info.IsActive);
    EXPECT_FALSE(ReadDirInfo(db->Remote(), 123, info));

    // Columns come back in their stored order, so indexes 0 and 2 are the first and last field
    // names.
    const QList<TDirColumn> cols = ReadDirColumns(db->Remote(), 700);
    ASSERT_EQ(cols.size(), 3);
    EXPECT_EQ(cols[0].FieldName, QStringLiteral("ROOTKEY"));
    EXPECT_EQ(cols[2].FieldName, QStringLiteral("NAME"));
    EXPECT_EQ(cols[1].Align, 2);
    const QList<TDirColumn> goods = ReadDirColumns(db->Remote(), 400);
    ASSERT_EQ(goods.size(), 3);
    // The first goods column is wider than kSingleLineLimit, and the second has the picker type.
    // Directory 800's third column is hidden, and an unknown directory yields no columns.
    EXPECT_GT(goods[0].FieldSize, kSingleLineLimit);
    EXPECT_EQ(goods[1].FieldType, int(dftPicker));
    EXPECT_FALSE(ReadDirColumns(db->Remote(), 800)[2].Visible);
    EXPECT_TRUE(ReadDirColumns(db->Remote(), 123).isEmpty());
}

TEST_P(DirTables, ClientUsageCheck) {
    // Three clients are inserted and their generated ids are read back in ascending order.
    QSqlQuery q(db->Db());
    ASSERT_TRUE(q.exec("INSERT INTO cert_client (cor_cli_name) VALUES ('A')"))
        << q.lastError().text().toStdString();
    ASSERT_TRUE(q.exec("INSERT INTO cert_client (cor_cli_name) VALUES ('B')"));
    ASSERT_TRUE(q.exec("INSERT INTO cert_client (cor_cli_name) VALUES ('C')"));
    ASSERT_TRUE(q.exec("SELECT cor_cli_id FROM cert_client ORDER BY cor_cli_id"));
    QStringList ids;
    while (q.next())
        ids << q.value(0).toString();
    ASSERT_EQ(ids.size(), 3);
    // The first client is referenced through cor_cli1_id and the second through cor_cli2_id, so
    // both link columns are checked. The third client stays unreferenced.
    ASSERT_TRUE(q.exec(
        QStringLiteral("INSERT INTO cert (cor_type, cor_cli1_id) VALUES (1, %1)").arg(ids[0])));
    ASSERT_TRUE(q.exec(
        QStringLiteral("INSERT INTO cert (cor_type, cor_cli2_id) VALUES (1, %1)").arg(ids[1])));

    // One referenced id in the list is enough for true. Only a list of unreferenced ids, or an
    // empty list, gives false.
    EXPECT_TRUE(ClientsInUse(db->Remote(), {ids[0]}));
    EXPECT_TRUE(ClientsInUse(db->Remote(), {ids[1]}));
    EXPECT_TRUE(ClientsInUse(db->Remote(), {ids[2], ids[1]}));
    EXPECT_FALSE(ClientsInUse(db->Remote(), {ids[2]}));
    EXPECT_FALSE(ClientsInUse(db->Remote(), {}));
    // Anything that is no id cannot be checked and refuses the deletion.
    EXPECT_TRUE(ClientsInUse(db->Remote(), {ids[2], "0) OR (1=1"}));
    EXPECT_TRUE(ClientsInUse(db->Remote(), {""}));
}

// The name generator labels each instance with EngineName, so a result shows which engine it ran
// on.
INSTANTIATE_TEST_SUITE_P(Engines, DirTables,
                         ::testing::Values(TEngine::SQLite, TEngine::PostgreSQL),
                         [](const auto& p) { return EngineName(p.param).toStdString(); });

} // namespace
