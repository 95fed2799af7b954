// Fuzz target: any bytes through the .xlsx reader, then every cell's text.
#include "xlsxreader.h"

#include <cstddef>
#include <cstdint>

// Feeds the fuzzer's bytes to the .xlsx reader. When a workbook results, it asks every cell of
// every sheet for its text and date and looks up each sheet's last cell, discarding all results.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const QByteArray bytes(reinterpret_cast<const char*>(Data), qsizetype(Size));
    const TWorkbookResult r = ReadXlsxData(bytes);
    if (r.Book) {
        for (const TWorksheet& s : r.Book->Sheets) {
            for (const TXlsCell& c : s.Cells) {
                (void)r.Book->CellText(c);
                QDateTime d;
                (void)r.Book->CellDateTime(c, d);
            }
            (void)s.Cell(s.LastRow(), s.LastColumn());
        }
    }
    return 0;
}
