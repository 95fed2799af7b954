// A workbook as the import reads it, the same for .xlsx and .xls: per sheet
// the cells that hold a value, each with its number format, so that the text a
// cell shows is made only when it is looked at.
#pragma once

#include "numformat.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Limits of what a workbook may hold; beyond them it is refused, not cut.
inline constexpr int kMaxSheetRows = 1048576;
inline constexpr int kMaxSheetColumns = 16384;
inline constexpr std::size_t kMaxWorkbookCells = 4'000'000;
inline constexpr std::size_t kMaxWorkbookStrings = 4'000'000;
inline constexpr int kMaxWorkbookSheets = 1024;
inline constexpr qint64 kMaxWorkbookFileSize = 512LL * 1024 * 1024;

enum class TCellType : std::uint8_t { Number, Text, Boolean, Error };

struct TXlsCell {
    std::int32_t Row = 0;
    std::int32_t Col = 0;
    TCellType Type = TCellType::Number;
    std::uint32_t Style = 0; // index into the workbook's cell styles
    double Number = 0;       // number, or 0/1 of a boolean
    std::uint32_t Str = 0;   // text or error text: index into the workbook's strings
};

class TWorkbook;

class TWorksheet {
public:
    QString Name;
    bool Hidden = false;
    // Cells that hold a value, ordered by row, then column.
    std::vector<TXlsCell> Cells;
    // Rows hidden in the sheet (0-based), ascending after Finish().
    std::vector<std::int32_t> HiddenRows;

    // Sorts the cells (a later cell at the same place wins) and finds the used range.
    void Finish();

    bool IsEmpty() const { return Cells.empty(); }
    // The first and last row that hold a value; -1 without any.
    int FirstRow() const { return FFirstRow; }
    int LastRow() const { return FLastRow; }
    // The columns that hold a value, ascending.
    const std::vector<int>& Columns() const { return FColumns; }
    int LastColumn() const { return FColumns.empty() ? -1 : FColumns.back(); }

    bool IsRowHidden(int Row) const;
    // The cell at Row, Col; null when it holds no value.
    const TXlsCell* Cell(int Row, int Col) const;

private:
    int FFirstRow = -1;
    int FLastRow = -1;
    std::vector<int> FColumns;
    std::vector<std::uint32_t> FRowStart; // first cell of each row FFirstRow..FLastRow+1
};

struct TCellStyle {
    QString FormatCode;
    bool IsDate = false;
};

class TWorkbook {
public:
    bool Date1904 = false;
    std::vector<TWorksheet> Sheets;
    std::vector<QString> Strings;
    std::vector<TCellStyle> Styles;
    // The separators numbers are shown with.
    TNumberLocale Locale;

    // The text the cell shows, as the spreadsheet program displays it.
    QString CellText(const TXlsCell& Cell) const;
    // The cell as a date and time: numbers only (a date-time serial of the
    // workbook's date system); false for text, booleans and errors.
    bool CellDateTime(const TXlsCell& Cell, QDateTime& Value) const;
    // Whether the cell's number format shows a date or time.
    bool IsDateCell(const TXlsCell& Cell) const;

    std::size_t CellCount() const;
};

// Reading progress in percent; answering false stops the reading.
using TReadProgress = std::function<bool(int Percent)>;

struct TWorkbookResult {
    std::unique_ptr<TWorkbook> Book;
    // Why nothing was read (bilingual text); empty on success.
    QString Error;
    bool Cancelled = false;
};

// Reads a workbook file: .xlsx (a ZIP package) or .xls (a compound file),
// told apart by their contents, not by the name.
TWorkbookResult LoadWorkbook(const QString& FileName, const TReadProgress& Progress = {});
// The same over bytes in memory.
TWorkbookResult LoadWorkbookData(const QByteArray& Data, const TReadProgress& Progress = {});

// Texts of the readers' failures, "Russian|Ukrainian".
namespace WorkbookErrors {
QString NotWorkbook();
QString Damaged(const QString& Detail);
QString TooLarge();
QString Encrypted();
QString OldFormat();
QString CannotOpen(const QString& Detail);
} // namespace WorkbookErrors
