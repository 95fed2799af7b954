// Goods lines without widgets: Excel answer, copy, goods directory, units.
#include "datacache.h"
#include "dbtestenv.h"
#include "goodslines.h"
#include "typedtext.h"

#include <QSqlQuery>
#include <gtest/gtest.h>

namespace {

// Builds a row whose only set cell is the name, so it works as a marker row that a later fill must
// either keep or drop.
TGoodsRow Named(const QString& n) {
    TGoodsRow r;
    r.Cells[gcName] = n;
    return r;
}

TEST(GoodsLines, ExcelAnswerWithAndWithoutClear) {
    // The %1 slot takes the optional clear element. The empty record adds no row, so the three
    // records add two rows: oil and honey.
    const QString answer = QStringLiteral(
        "<dir>%1<record><column><index>0</index><value>oil</value></column>"
        "<column><index>1</index><value>12,5</value></column>"
        "<column><index>5</index><value>01.02.2026</value></column></record>"
        "<record/>"
        "<record><column><index>0</index><value>honey</value></column></record></dir>");
    QList<TGoodsRow> rows = {Named("kept")};
    // Without a clear element the new rows follow the existing one: 1 kept row plus 2 parsed rows
    // gives 3.
    ASSERT_TRUE(FillGoodsFromXml(answer.arg(QString()), rows));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].Cells[gcName].toString(), "kept");
    EXPECT_EQ(rows[1].Cells[gcName].toString(), "oil");
    // Column index 1 goes to the quantity cell, and the comma-decimal text 12,5 reads back as the
    // number 12.5.
    EXPECT_EQ(rows[1].Cells[gcQuant].toDouble(), 12.5);
    // Column index 5 is the invoice date, read day first: 01.02.2026 is the first of February.
    EXPECT_EQ(rows[1].Cells[gcInvDate].toDate(), QDate(2026, 2, 1));
    EXPECT_EQ(rows[2].Cells[gcName].toString(), "honey");

    // With clear set to 1, the three rows from the first call are dropped before appending, which
    // leaves only oil and honey.
    ASSERT_TRUE(FillGoodsFromXml(answer.arg("<clear>1</clear>"), rows));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].Cells[gcName].toString(), "oil");
    // "clear" other than "1" keeps the rows.
    ASSERT_TRUE(FillGoodsFromXml(answer.arg("<clear>0</clear>"), rows));
    // The 2 rows left by the previous call plus 2 appended rows give 4.
    EXPECT_EQ(rows.size(), 4);
}

TEST(GoodsLines, MalformedIndexEndsTheFilling) {
    QList<TGoodsRow> rows;
    // Filling stops at the non-numeric index, yet the call still reports success.
    ASSERT_TRUE(
        FillGoodsFromXml("<dir><record><column><index>0</index><value>a</value></column></record>"
                         "<record><column><index>x</index><value>b</value></column>"
                         "<column><index>0</index><value>c</value></column></record>"
                         "<record><column><index>0</index><value>d</value></column></record></dir>",
                         rows));
    // The second record's row is already in the list when its bad index is met, so it stays. The
    // later column c and the record d are never read.
    ASSERT_EQ(rows.size(), 2) << "rows appended so far stay";
    EXPECT_EQ(rows[0].Cells[gcName].toString(), "a");
    // The row of the broken record stays without a name.
    EXPECT_TRUE(rows[1].Cells[gcName].isNull());
    // Text that is not XML makes the call fail, and the list keeps the two rows it had.
    EXPECT_FALSE(FillGoodsFromXml("not xml <", rows));
    EXPECT_EQ(rows.size(), 2);
}

TEST(GoodsLines, DuplicateLeavesTheInvoiceDate) {
    TGoodsRow r;
    // The six values fill the cells in column order, with the invoice date last.
    r.Cells = {QStringLiteral("oil"), 3.0,
               QStringLiteral("166"), QStringLiteral("kg"),
               QStringLiteral("I-1"), QDate(2026, 1, 2)};
    const TGoodsRow d = DuplicateGoodsRow(r);
    // Every column before the invoice date is compared, which relies on the date cell coming after
    // all the others.
    for (int j = 0; j < gcInvDate; ++j)
        EXPECT_EQ(d.Cells[size_t(j)], r.Cells[size_t(j)]);
    EXPECT_TRUE(d.Cells[gcInvDate].isNull());
}

// Runs each test once per engine on a freshly opened database for that engine.
class GoodsDirectory : public ::testing::TestWithParam<TEngine> {
protected:
    // ASSERT_NO_FATAL_FAILURE turns a fatal failure inside the helper into an end of SetUp. A
    // fatal assertion there would otherwise only return from the helper.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenEngineDatabase(GetParam(), db)); }
    int goods() {
        QSqlQuery q(db->Db());
        // Returns -1 when the query or its first row fails, so a broken count can never equal
        // before + 1 or before + 2.
        return q.exec("SELECT COUNT(*) FROM goods") && q.next() ? q.value(0).toInt() : -1;
    }
    std::unique_ptr<TTestDatabase> db;
};

TEST_P(GoodsDirectory, StoredOnceForTextDifferingInBlanksAndCase) {
    const int before = goods();
    EXPECT_TRUE(StoreGoodInDirectory(db->Remote(), "Sunflower oil, refined", "166", "kg"));
    // Case, doubled or missing blanks, a trailing newline and a padded unit do not make a new
    // good. The call returns false and adds no row.
    EXPECT_FALSE(StoreGoodInDirectory(db->Remote(), "SUNFLOWER  OIL,REFINED\n", "166", " KG"));
    EXPECT_EQ(goods(), before + 1);
    // The same name with blank unit code and unit name counts as a different good and is stored.
    EXPECT_TRUE(StoreGoodInDirectory(db->Remote(), "Sunflower oil, refined", "", ""));
    EXPECT_EQ(goods(), before + 2);
    QSqlQuery q(db->Db());
    // Exactly one row has both unit columns null, because the blank texts of the previous call
    // were stored as NULL.
    ASSERT_TRUE(
        q.exec("SELECT COUNT(*) FROM goods WHERE g_unit_code IS NULL AND g_unit_name IS NULL") &&
        q.next());
    EXPECT_EQ(q.value(0).toInt(), 1) << "blank texts stay null";
}

TEST_P(GoodsDirectory, UnitCodes) {
    TDataCache cache(&db->Remote());
    QString name = "before";
    // A known code returns true and fills in a non-empty unit name.
    ASSERT_TRUE(LookupUnitName(cache, "166", name));
    EXPECT_FALSE(name.isEmpty());
    // The out value starts as a marker, so the test can see that an unknown code leaves it
    // untouched.
    QString unknown = "same";
    EXPECT_FALSE(LookupUnitName(cache, "Q99", unknown));
    EXPECT_EQ(unknown, "same");
}

// Runs every GoodsDirectory test on both engines. The name generator turns each engine into the
// suffix of the test name.
INSTANTIATE_TEST_SUITE_P(Engines, GoodsDirectory,
                         ::testing::Values(TEngine::SQLite, TEngine::PostgreSQL),
                         [](const auto& p) { return EngineName(p.param).toStdString(); });

} // namespace

TEST(TypedText, DatesTimesAndNumbersAsUsersTypeThem) {
    // Two-digit years fall in 20xx (26 gives 2026, 24 gives 2024), and the slash and ISO forms are
    // accepted. An impossible day or month, blanks as separators and empty text give no date.
    const struct {
        const char* text;
        QDate date;
    } dates[] = {{"1.3.2026", {2026, 3, 1}},
                 {"01.03.26", {2026, 3, 1}},
                 {"1/3/26", {2026, 3, 1}},
                 {"01.02.24", {2024, 2, 1}},
                 {"2026-03-01", {2026, 3, 1}},
                 {"31.02.2026", {}},
                 {"1.13.26", {}},
                 {"12 12 2026", {}},
                 {"", {}}};
    for (const auto& d : dates) {
        const std::optional<QDate> got = ParseUserDate(QString::fromUtf8(d.text));
        // value_or(QDate()) turns "no date" into the invalid date, which is what the empty entries
        // expect.
        EXPECT_EQ(got.value_or(QDate()), d.date) << d.text;
    }
    // An hour without a leading zero parses.
    EXPECT_EQ(ParseUserTime("9:05").value_or(QTime()), QTime(9, 5));
    // 24:00 is out of range and gives no time.
    EXPECT_FALSE(ParseUserTime("24:00"));
    // The numbers are parsed with this locale passed in.
    const QLocale uk(QLocale::Ukrainian);
    // When both signs appear, the last one is taken as the decimal sign, so 1.234,5 and 1,234.5
    // are both 1234.5. A repeated point counts as grouping only, so 1.2.3 is 123. Letters or a
    // lone sign give no number.
    const struct {
        const char* text;
        std::optional<double> value;
    } numbers[] = {{"12,5", 12.5},      {"12.5", 12.5},      {"1 234,5", 1234.5},
                   {"1.234,5", 1234.5}, {"1,234.5", 1234.5}, {"12 кг", std::nullopt},
                   {"1.2.3", 123},      {"-3", -3},          {",", std::nullopt}};
    for (const auto& n : numbers)
        EXPECT_EQ(ParseUserNumber(QString::fromUtf8(n.text), uk), n.value) << n.text;
    // The grid and the Excel answer read cells the same way; what is no value stays as typed.
    EXPECT_EQ(GoodsCellFromText(gcInvDate, "01.02.24").toDate(), QDate(2024, 2, 1));
    // Text that is no number keeps its string in the quantity cell; it does not become null or
    // zero.
    EXPECT_EQ(GoodsCellFromText(gcQuant, "12 кг"), QVariant(QStringLiteral("12 кг")));
}
