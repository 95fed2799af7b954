// Scheme items: column letters both ways, what the tree shows, typed rows and
// cells, and the lines of a stored scheme.
#include "loadxlsitem.h"

#include <gtest/gtest.h>

// n is 1-based and ColumnFromLetters gives a zero-based column, so 27 makes "AA" and "AA" reads
// back as 26.
TEST(LoadXlsItem, ColumnLettersBothWays) {
    const struct {
        int n; // 1-based
        const char* letters;
    } cases[] = {{1, "A"},   {2, "B"},   {26, "Z"},   {27, "AA"},   {28, "AB"},
                 {52, "AZ"}, {53, "BA"}, {702, "ZZ"}, {703, "AAA"}, {16384, "XFD"}};
    for (const auto& c : cases) {
        EXPECT_EQ(ColumnLetters(c.n), QLatin1String(c.letters)) << c.n;
        EXPECT_EQ(ColumnFromLetters(QLatin1String(c.letters)), c.n - 1) << c.letters;
    }
    EXPECT_EQ(ColumnFromLetters(QStringLiteral("AA")), 26);
    EXPECT_EQ(ColumnFromLetters(QStringLiteral("AB")), 27);
    // Empty text, digits, four letters and other signs all give -1.
    for (const char* bad : {"", "1", "12", "ABCD", "?"})
        EXPECT_EQ(ColumnFromLetters(QLatin1String(bad)), -1) << bad;
    // There is no column 0 in the 1-based numbering, so its letters are empty.
    EXPECT_EQ(ColumnLetters(0), QString());
}

// Items 1 and 2 are row items, with item 1 the first row, and items from 7 on are cells;
// GridColumn maps item 3 to grid column 0.
TEST(LoadXlsItem, TheItemsOfANewTree) {
    const TLoadXlsItems items = DefaultLoadXlsItems();
    for (int n = 1; n <= kLoadXlsItems; ++n) {
        const TLoadXlsItem& it = items[std::size_t(n - 1)];
        EXPECT_EQ(it.ItemIndex, n);
        EXPECT_EQ(it.IsRowItem, n <= 2);
        EXPECT_EQ(it.IsFirstRow, n == 1);
        EXPECT_EQ(it.IsCellItem, n >= 7);
        EXPECT_EQ(it.GridColumn(), n - 3);
        EXPECT_FALSE(it.Checked);
        // Every caption holds two texts joined by '|'.
        EXPECT_TRUE(LoadXlsItemCaption(n).contains(u'|'));
    }
    EXPECT_EQ(LoadXlsItemCaption(3),
              QStringLiteral("8.Маркировка, описание товаров|8.Маркування, опис товарів"));
}

TEST(LoadXlsItem, PositionsTickAndShow) {
    TLoadXlsItems items = DefaultLoadXlsItems();
    TLoadXlsItem& row = items[0];
    TLoadXlsItem& column = items[2];
    TLoadXlsItem& cell = items[7];
    // Positions are zero-based and shown 1-based: row 4 as "5", column 27 as "AB", and column 2
    // with row 11 as "C12".
    EXPECT_EQ(ItemPositionText(row), QString());
    row.SetXlsRow(4);
    // Setting a row ticks the item.
    EXPECT_TRUE(row.Checked);
    EXPECT_EQ(ItemPositionText(row), QStringLiteral("5"));
    column.SetXlsCol(27);
    EXPECT_EQ(ItemPositionText(column), QStringLiteral("AB"));
    cell.SetXlsCol(2);
    EXPECT_EQ(ItemPositionText(cell), QString()) << "a cell needs both";
    cell.SetXlsRow(11);
    EXPECT_EQ(ItemPositionText(cell), QStringLiteral("C12"));
    cell.Clear();
    EXPECT_TRUE(cell.Checked) << "clearing keeps the tick";
    column.SetXlsCol(-1);
    EXPECT_FALSE(column.Checked) << "an unset column unticks";
}

// Typed rows are 1-based and stored zero-based; text that is not a row of at least 1 gives 0, and
// anything past lastRow is held at 41.
TEST(LoadXlsItem, TypedRowsAndCells) {
    const int lastRow = 41; // row 42 is the last used one
    const struct {
        const char* text;
        int row;
    } rows[] = {{"5", 4}, {"0", 0},   {"-3", 0},  {"x", 0},
                {"", 0},  {"42", 41}, {"43", 41}, {"1000", 41}};
    for (const auto& r : rows)
        EXPECT_EQ(RowFromTypedText(QLatin1String(r.text), lastRow), r.row) << r.text;

    const struct {
        const char* text;
        bool set;
        int col, row;
    } cells[] = {{"C12", true, 2, 11}, {"B", true, 1, 0},     {"B0", true, 1, 0},
                 {"AA7", true, 26, 6}, {"ABC3", true, -1, 2}, {"12", true, -1, 11},
                 {"", false, 0, 0}};
    for (const auto& c : cells) {
        // Starting at -9 shows whether an output was written.
        int col = -9, row = -9;
        // Letters without a row give row 0, digits alone leave the column at -1, letters it
        // rejects as in "ABC3" also give -1, and empty text returns false.
        EXPECT_EQ(CellFromTypedText(QLatin1String(c.text), col, row), c.set) << c.text;
        if (c.set) {
            EXPECT_EQ(col, c.col) << c.text;
            EXPECT_EQ(row, c.row) << c.text;
        }
    }
    // Latin letters of both cases, digits, backspace and underscore are accepted; space,
    // punctuation, braces and Cyrillic letters are not.
    for (QChar k : {QChar(u'A'), QChar(u'z'), QChar(u'7'), QChar(u'\b'), QChar(u'_')})
        EXPECT_TRUE(IsPositionKey(k)) << int(k.unicode());
    for (QChar k : {QChar(u' '), QChar(u'-'), QChar(u'{'), QChar(u'Ж'), QChar(u'.')})
        EXPECT_FALSE(IsPositionKey(k)) << int(k.unicode());
}

TEST(LoadXlsItem, SchemeLines) {
    TLoadXlsItems items = DefaultLoadXlsItems();
    items[2].SetXlsCol(1);
    // The fields are the item index, the zero-based column and row, then flags; an unset position
    // is -1.
    EXPECT_EQ(SchemeLine(items[2]), QStringLiteral("3;1;-1;1;0;0;0"));
    items[7].SetXlsCol(5);
    items[7].SetXlsRow(1);
    EXPECT_EQ(SchemeLine(items[7]), QStringLiteral("8;5;1;1;0;0;1"));

    TLoadXlsItem it = DefaultLoadXlsItems()[0];
    it.SetXlsCol(3);
    // An unreadable column and an empty row both become -1, and IsFirstRow is not taken from the
    // line.
    ApplySchemeLine(QStringLiteral("1;x;;1;1;0;0"), it);
    EXPECT_EQ(it.XlsCol, -1);
    EXPECT_EQ(it.XlsRow, -1);
    EXPECT_TRUE(it.Checked);
    EXPECT_TRUE(it.IsRowItem);
    EXPECT_TRUE(it.IsFirstRow) << "kept from the tree";
    ApplySchemeLine(QStringLiteral("1;2;3;true;yes"), it);
    // "true" and "yes" are not read as true.
    EXPECT_FALSE(it.Checked) << "only \"1\" is true";
    EXPECT_FALSE(it.IsRowItem);
}

// Lines are matched to items by their index and "garbage" is skipped; items without a line keep
// their positions.
TEST(LoadXlsItem, StoredSchemeAppliedToASheet) {
    TLoadXlsItems items = DefaultLoadXlsItems();
    items[3].SetXlsCol(9); // not in the scheme: kept
    const QStringList lines = {
        QStringLiteral("8;5;1;1;0;0;1"),    QStringLiteral("1;-1;0;1;1;1;0"),
        QStringLiteral("2;-1;500;1;1;0;0"), QStringLiteral("3;1;-1;1;0;0;0"),
        QStringLiteral("garbage"),
    };
    // Used rows 3 to 40 (1-based): row 1 is moved up to 3, row 501 back to 40.
    ApplySchemeLines(lines, items, 3, 40);
    // A first row above the used rows moves down to 3 (zero-based 2), and row 501 moves back to 40
    // (zero-based 39).
    EXPECT_EQ(items[0].XlsRow, 2);
    EXPECT_EQ(items[1].XlsRow, 39);
    EXPECT_EQ(items[2].XlsCol, 1);
    EXPECT_TRUE(items[2].Checked);
    EXPECT_EQ(items[3].XlsCol, 9);
    EXPECT_EQ(ItemPositionText(items[7]), QStringLiteral("F2"));
    // A stored first row inside the used rows stays.
    TLoadXlsItems again = DefaultLoadXlsItems();
    ApplySchemeLines({QStringLiteral("1;-1;9;1;1;1;0"), QStringLiteral("2;-1;20;1;1;0;0")}, again,
                     3, 40);
    // Rows inside the range 3 to 40 stay as stored.
    EXPECT_EQ(again[0].XlsRow, 9);
    EXPECT_EQ(again[1].XlsRow, 20);
}
