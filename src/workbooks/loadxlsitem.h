// The items of the import's scheme (which worksheet rows, columns and cells
// feed which goods-grid column), their worksheet positions as letters and
// numbers, what the user types for them, and their lines in a stored scheme.
#pragma once

#include <QString>
#include <QStringList>
#include <array>

inline constexpr int kLoadXlsItems = 8;
inline constexpr int kItemFirstRow = 1;
inline constexpr int kItemLastRow = 2;
inline constexpr int kItemName = 3;
inline constexpr int kItemNumber = 7;
inline constexpr int kItemDate = 8;

struct TLoadXlsItem {
    int ItemIndex = -1;
    int XlsCol = -1; // 0 is column A
    int XlsRow = -1; // 0 is row 1
    bool Checked = false;
    bool IsRowItem = false;
    bool IsFirstRow = false;
    bool IsCellItem = false;

    // Setting a position also ticks the item when it is set, and unticks it otherwise.
    void SetXlsCol(int Col) {
        XlsCol = Col;
        Checked = Col >= 0;
    }
    void SetXlsRow(int Row) {
        XlsRow = Row;
        Checked = Row >= 0;
    }
    // Forgets the position; the tick stays.
    void Clear() { XlsCol = XlsRow = -1; }
    bool IsColumnItem() const { return !IsRowItem && !IsCellItem; }
    // The goods grid column the item fills (item number minus 3).
    int GridColumn() const { return ItemIndex - 3; }
    bool operator==(const TLoadXlsItem&) const = default;
};

using TLoadXlsItems = std::array<TLoadXlsItem, kLoadXlsItems>;

// The eight items as a new tree holds them (item n at index n - 1).
TLoadXlsItems DefaultLoadXlsItems();
// The bilingual caption of item n (1 to 8); the group of an item: 0 rows, 1 columns, 2 cells.
QString LoadXlsItemCaption(int Item);
int LoadXlsItemGroup(int Item);

// Column letters of the 1-based column N: 1 is A, 27 is AA, 702 is ZZ; beyond
// ZZ three letters (AAA is 703).
QString ColumnLetters(int N);
// The 0-based column of one or two letters (A is 0, AA is 26), or of three
// capital letters beyond ZZ; -1 for anything else.
int ColumnFromLetters(const QString& Text);

// What the tree shows as the item's worksheet position (C12, B, 5), empty when unset.
QString ItemPositionText(const TLoadXlsItem& Item);

// A typed row number: not a number is 1, below 1 is 1, beyond LastUsedRow + 1
// is LastUsedRow + 1; returns the 0-based row.
int RowFromTypedText(const QString& Text, int LastUsedRow);
// A typed cell (B12, B, B0): the leading letters give the column (-1 unless one
// or two letters), the rest the row (1 when not a number, row 1 when 0 or
// less). False for an empty text, which clears the item.
bool CellFromTypedText(const QString& Text, int& Col, int& Row);
// Whether a typed key is kept: control characters, digits, codes 65 to 122.
bool IsPositionKey(QChar Key);

// A scheme line: item number, column, row, tick, row item, first row, cell item.
QString SchemeLine(const TLoadXlsItem& Item);
// Applies a scheme line: clears the position, then takes the fields in order
// (unreadable numbers give -1, a flag is on only when it is "1"); IsFirstRow
// keeps the item's value.
void ApplySchemeLine(const QString& Line, TLoadXlsItem& Item);
// Applies stored lines to the items; items without a line keep their state.
// Then corrects rows outside the sheet's used rows (1-based MinRow .. MaxRow).
void ApplySchemeLines(QStringList Lines, TLoadXlsItems& Items, int MinRow, int MaxRow);
