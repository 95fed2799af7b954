/*
 * Turns what a reader filled in into lookups and shown text, and picks the reader from the file's
 * first bytes. A reader fills a sheet's Cells and HiddenRows, then Finish sorts and deduplicates
 * them and builds the row-start table and column list that FirstRow, Columns, IsRowHidden and Cell
 * rely on. CellText and IsDateCell go through the workbook's shared Strings and Styles tables by
 * index. LoadWorkbook reads the whole file and passes the bytes to LoadWorkbookData, and every
 * failure comes back as a "Russian|Ukrainian" text with a null book.
 */
#include "workbook.h"

#include "xlsreader.h"
#include "xlsxreader.h"

#include <QFile>
#include <algorithm>

void TWorksheet::Finish() {
    // Sorting is skipped when a reader already wrote cells in order. The stable sort keeps cells
    // at the same place in written order, which lets the loop below keep the last one.
    if (!std::is_sorted(Cells.begin(), Cells.end(), [](const TXlsCell& a, const TXlsCell& b) {
            return a.Row != b.Row ? a.Row < b.Row : a.Col < b.Col;
        })) {
        std::stable_sort(Cells.begin(), Cells.end(), [](const TXlsCell& a, const TXlsCell& b) {
            return a.Row != b.Row ? a.Row < b.Row : a.Col < b.Col;
        });
    }
    // A cell written twice keeps its last value.
    std::vector<TXlsCell> unique;
    unique.reserve(Cells.size());
    for (const TXlsCell& c : Cells) {
        if (!unique.empty() && unique.back().Row == c.Row && unique.back().Col == c.Col)
            unique.back() = c;
        else
            unique.push_back(c);
    }
    Cells.swap(unique);
    std::sort(HiddenRows.begin(), HiddenRows.end());
    HiddenRows.erase(std::unique(HiddenRows.begin(), HiddenRows.end()), HiddenRows.end());
    FColumns.clear();
    FRowStart.clear();
    if (Cells.empty()) {
        FFirstRow = FLastRow = -1;
        return;
    }
    FFirstRow = Cells.front().Row;
    FLastRow = Cells.back().Row;
    std::vector<bool> used;
    // One entry per row from FFirstRow to FLastRow plus a closing one, so row r's cells lie in
    // [FRowStart[r-first], FRowStart[r-first+1]). For example, cells at rows 2, 2, 4 give {0, 2,
    // 2, 3}, and empty row 3 gets the empty range [2, 2).
    FRowStart.assign(std::size_t(FLastRow - FFirstRow) + 2, 0);
    std::size_t i = 0;
    for (int r = FFirstRow; r <= FLastRow + 1; ++r) {
        while (i < Cells.size() && Cells[i].Row < r)
            ++i;
        FRowStart[std::size_t(r - FFirstRow)] = std::uint32_t(i);
    }
    int maxCol = 0;
    for (const TXlsCell& c : Cells)
        maxCol = std::max(maxCol, c.Col);
    // A column counts as used if any row holds a value in it, so FColumns skips columns that are
    // empty in every row.
    used.assign(std::size_t(maxCol) + 1, false);
    for (const TXlsCell& c : Cells)
        used[std::size_t(c.Col)] = true;
    for (int c = 0; c <= maxCol; ++c)
        if (used[std::size_t(c)]) FColumns.push_back(c);
}

bool TWorksheet::IsRowHidden(int Row) const {
    // Binary search needs HiddenRows sorted, which Finish ensures.
    return std::binary_search(HiddenRows.begin(), HiddenRows.end(), Row);
}

const TXlsCell* TWorksheet::Cell(int Row, int Col) const {
    // Rows outside the used range give null, and so does a sheet whose table was never built, so
    // FRowStart is never indexed out of range.
    if (Row < FFirstRow || Row > FLastRow || FRowStart.empty()) return nullptr;
    const auto first = Cells.begin() + FRowStart[std::size_t(Row - FFirstRow)];
    const auto last = Cells.begin() + FRowStart[std::size_t(Row - FFirstRow) + 1];
    // Within one row the cells ascend by column after Finish, so a binary search over that row's
    // range finds Col.
    const auto it =
        std::lower_bound(first, last, Col, [](const TXlsCell& c, int col) { return c.Col < col; });
    return it != last && it->Col == Col ? &*it : nullptr;
}

QString TWorkbook::CellText(const TXlsCell& Cell) const {
    switch (Cell.Type) {
    case TCellType::Text:
    case TCellType::Error:
        // A string index past the table gives empty text instead of reading out of range.
        return Cell.Str < Strings.size() ? Strings[Cell.Str] : QString();
    case TCellType::Boolean:
        return Cell.Number != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case TCellType::Number:
        // A style index past the table falls back to General formatting.
        if (Cell.Style < Styles.size())
            return FormatNumber(Cell.Number, Styles[Cell.Style].FormatCode, Date1904, Locale);
        return FormatGeneral(Cell.Number, Locale);
    }
    return {};
}

bool TWorkbook::CellDateTime(const TXlsCell& Cell, QDateTime& Value) const {
    if (Cell.Type != TCellType::Number) return false;
    return SerialToDateTime(Cell.Number, Date1904, Value);
}

bool TWorkbook::IsDateCell(const TXlsCell& Cell) const {
    return Cell.Type == TCellType::Number && Cell.Style < Styles.size() &&
           Styles[Cell.Style].IsDate;
}

std::size_t TWorkbook::CellCount() const {
    std::size_t n = 0;
    for (const TWorksheet& s : Sheets)
        n += s.Cells.size();
    return n;
}

namespace WorkbookErrors {
QString NotWorkbook() {
    return QStringLiteral("Файл не является книгой Microsoft Excel (.xlsx или .xls)|"
                          "Файл не є книгою Microsoft Excel (.xlsx або .xls)");
}
QString Damaged(const QString& Detail) {
    // The detail may be bilingual itself: each half goes into its own language.
    const QString ru = Detail.section(u'|', 0, 0);
    // For example, Detail "a|b" gives ru "a" and uk "b". A Detail without '|' is used whole in
    // both halves.
    const QString uk = Detail.contains(u'|') ? Detail.section(u'|', 1) : Detail;
    return QStringLiteral(
               "Книга Microsoft Excel повреждена: %1|Книгу Microsoft Excel пошкоджено: %2")
        .arg(ru, uk);
}
QString TooLarge() {
    return QStringLiteral("Книга Microsoft Excel слишком велика для загрузки|"
                          "Книга Microsoft Excel завелика для завантаження");
}
QString Encrypted() {
    return QStringLiteral(
        "Книга Microsoft Excel защищена паролем|Книгу Microsoft Excel захищено паролем");
}
QString OldFormat() {
    return QStringLiteral("Книги Microsoft Excel 95 и более ранних версий не поддерживаются; "
                          "сохраните книгу в формате .xlsx или .xls (97-2003)|"
                          "Книги Microsoft Excel 95 і ранніших версій не підтримуються; "
                          "збережіть книгу у форматі .xlsx або .xls (97-2003)");
}
QString CannotOpen(const QString& Detail) {
    return QStringLiteral("Не удалось открыть файл: %1|Не вдалося відкрити файл: %1").arg(Detail);
}
} // namespace WorkbookErrors

TWorkbookResult LoadWorkbookData(const QByteArray& Data, const TReadProgress& Progress) {
    static const char kZip[] = {'P', 'K', '\x03', '\x04'};
    static const char kCfb[] = {'\xD0', '\xCF', '\x11', '\xE0', '\xA1', '\xB1', '\x1A', '\xE1'};
    // Size is checked before the kind is detected, so oversized data is refused whatever it holds.
    if (Data.size() > kMaxWorkbookFileSize) return {nullptr, WorkbookErrors::TooLarge()};
    if (Data.startsWith(QByteArray(kZip, 4))) return ReadXlsxData(Data, Progress);
    if (Data.startsWith(QByteArray(kCfb, 8))) return ReadXlsData(Data, Progress);
    // BIFF2-4 files are bare record streams that start with a BOF record.
    if (Data.size() >= 4 && uchar(Data[0]) == 0x09 &&
        (uchar(Data[1]) == 0x00 || uchar(Data[1]) == 0x02 || uchar(Data[1]) == 0x04))
        return {nullptr, WorkbookErrors::OldFormat()};
    return {nullptr, WorkbookErrors::NotWorkbook()};
}

TWorkbookResult LoadWorkbook(const QString& FileName, const TReadProgress& Progress) {
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly)) return {nullptr, WorkbookErrors::CannotOpen(f.errorString())};
    // The size is checked before readAll, so an oversized file is never loaded into memory.
    if (f.size() > kMaxWorkbookFileSize) return {nullptr, WorkbookErrors::TooLarge()};
    const QByteArray data = f.readAll();
    // A short read is reported as a failure to open, with the device's error text.
    if (data.size() != f.size()) return {nullptr, WorkbookErrors::CannotOpen(f.errorString())};
    return LoadWorkbookData(data, Progress);
}
