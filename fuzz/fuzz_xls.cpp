// Fuzz target: any bytes through the .xls reader (compound file, BIFF8
// records), then every cell's text and date as the import shows and sends them.
#include "xlsreader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const QByteArray bytes(reinterpret_cast<const char*>(Data), qsizetype(Size));
    const TWorkbookResult r = ReadXlsData(bytes);
    if (r.Book) {
        for (const TWorksheet& s : r.Book->Sheets) {
            for (const TXlsCell& c : s.Cells) {
                (void)r.Book->CellText(c);
                QDateTime d;
                (void)r.Book->CellDateTime(c, d);
            }
            (void)s.Cell(s.LastRow(), s.LastColumn());
            (void)s.IsRowHidden(s.FirstRow());
        }
    }
    return 0;
}
