// Reads a workbook and writes its first sheet as CSV (the texts the cells
// show), the same work as a spreadsheet program's conversion to CSV; the
// import benchmark runs the two side by side.
#include "workbook.h"

#include <QCoreApplication>
#include <QLocale>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s WORKBOOK\n", argv[0]);
        return 2;
    }
    const TWorkbookResult r = LoadWorkbook(QString::fromLocal8Bit(argv[1]));
    if (!r.Book) {
        std::fprintf(stderr, "%s\n", qPrintable(r.Error));
        return 1;
    }
    r.Book->Locale = TNumberLocale::FromLocale(QLocale::system());
    const TWorksheet& s = r.Book->Sheets.front();
    std::string out;
    for (int row = 0; row <= s.LastRow(); ++row) {
        for (int col = 0; col <= s.LastColumn(); ++col) {
            if (col) out += ',';
            const TXlsCell* c = s.Cell(row, col);
            if (!c) continue;
            QString t = r.Book->CellText(*c);
            if (t.contains(u',') || t.contains(u'"') || t.contains(u'\n'))
                t = u'"' + t.replace(u'"', QStringLiteral("\"\"")) + u'"';
            out += t.toStdString();
        }
        out += '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
