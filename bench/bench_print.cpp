// Printing: drawing the certificate sheet of a certificate with 20 goods lines
// from the delivered template, laying out its statement, and writing 100 sheets
// to PDF (directly and through the printer path with margins). Offscreen, on
// the embedded SQLite database.
#include "benchdata.h"
#include "dmremote.h"
#include "msghook.h"
#include "previewprinter.h"
#include "render.h"

#include <QApplication>
#include <QFileInfo>
#include <QPrinter>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <sys/resource.h>

namespace {

// Goods rows inserted into certificate 1, also reported as the goods_lines counter.
constexpr int kGoodsLines = 20;
// Copies of the one rendered sheet that each PDF benchmark writes per iteration.
constexpr int kSheets = 100;
// Incremented by the message hook installed in main for every message request;
// RenderCertificateSheet resets it so its per-sheet counter covers only its own iterations.
int gOverflows = 0;

// Reports the failing statement and the driver's error on stderr and returns false, so callers can
// chain inserts with && and stop at the first failure.
bool exec(QSqlDatabase db, const QString& sql) {
    QSqlQuery q(db);
    if (q.exec(sql)) return true;
    std::fprintf(stderr, "%s: %s\n", qPrintable(sql), qPrintable(q.lastError().text()));
    return false;
}

TBenchDb* benchDb() {
    // A function-local static, so the database is created and filled once, on the first call, and
    // all four benchmarks then share it: two clients, certificate 1 and its goods rows.
    static TBenchDb* instance = [] {
        TBenchDb* b = NewSqliteBenchDb(QStringLiteral("bench-print"));
        QSqlDatabase db = b->remote->GetDatabase(kCertAlias);
        bool ok =
            exec(db, QStringLiteral(
                         "INSERT INTO cert_client (cor_cli_id, cor_cli_name, cor_cli_adr, "
                         "cor_cli_cnt_name) "
                         "VALUES (1, 'TOV AGRO-EXPORT', '12 Khreshchatyk St, Kyiv', 'UKRAINE'), "
                         "(2, 'MUELLER HANDELS GMBH', 'Hafenstrasse 5, Hamburg', 'GERMANY')")) &&
            exec(db,
                 QStringLiteral(
                     "INSERT INTO cert (cor_id, cor_type, cor_number, cor_lang, cor_cli1_id, "
                     "cor_cli2_id, "
                     "cor_btw1_name, cor_btw2_name, cor_orig_name, cor_dest_code, cor_dest_name, "
                     "cor_trn_detail, cor_remarks, cor_fill_place, cor_fill_date, order_conds, "
                     "order_docs) "
                     "VALUES (1, 1, 'UA 000123', 'EN', 1, 2, 'UKRAINE', 'EU', 'UKRAINE', 'DE', "
                     "'GERMANY', "
                     "'BY TRUCK', 'INVOICE 15/24', 'KYIV', '2024-03-15', 'Wholly obtained', "
                     "'Invoice 15/24')"));
        // ok in the loop condition stops at the first failed insert; %1 fills every slot, so i = 3
        // gives 'ITEM 3: STEEL BOLTS M3, 10 BOXES' with quantity 3.5.
        for (int i = 1; ok && i <= kGoodsLines; ++i)
            ok = exec(db, QStringLiteral("INSERT INTO cert_goods (cor_id, cor_g_num, cor_g_name, "
                                         "cor_g_quant, cor_g_unit_name, "
                                         "cor_g_inv_num, cor_g_inv_date) VALUES (1, %1, 'ITEM %1: "
                                         "STEEL BOLTS M%1, 10 BOXES', "
                                         "%1.5, 'kg', '15/24', '2024-03-01')")
                              .arg(i));
        // No benchmark can run without this data, so the process stops here.
        if (!ok) std::abort();
        return b;
    }();
    return instance;
}

// Renders the sheet once and repeats its first page copies times, so the PDF benchmarks time
// writing rather than rendering; a failed render aborts.
TPrintPages sheets(TBenchDb* b, int copies) {
    TCertRenderer r(*b->remote, 1);
    TPrintPages one;
    if (!BuildCertificatePages(r, one, pmDataOnBlank)) std::abort();
    return TPrintPages(size_t(copies), one.front());
}

// Reading the template, composing every field and drawing the sheet.
void RenderCertificateSheet(benchmark::State& state) {
    TBenchDb* b = benchDb();
    gOverflows = 0;
    for (auto _ : state) {
        // The renderer is made inside the loop, so reading the template is timed on every
        // iteration.
        TCertRenderer r(*b->remote, 1);
        TPrintPages pages;
        if (!BuildCertificatePages(r, pages, pmDataOnBlank)) {
            state.SkipWithError("no sheet");
            return;
        }
        // Keeps the built page from being optimised away.
        benchmark::DoNotOptimize(pages.front().size());
    }
    state.counters["goods_lines"] = kGoodsLines;
    // The messages counted across all iterations, divided by the iterations: 40 messages over 20
    // iterations gives 2.0.
    state.counters["overflow_warnings_per_sheet"] = double(gOverflows) / double(state.iterations());
    state.counters["maxrss_MB"] = double(maxRssKb()) / 1024.0;
}

// The statement: its sheet and the laid-out text pages.
void RenderStatementPages(benchmark::State& state) {
    TBenchDb* b = benchDb();
    // Keeps the page count of the last iteration, which is the one reported.
    size_t n = 0;
    for (auto _ : state) {
        TCertRenderer r(*b->remote, 1);
        TPrintPages pages;
        if (!BuildStatementPages(r, pages, skByCountry, TStatementGeometry{})) {
            state.SkipWithError("no statement");
            return;
        }
        n = pages.size();
    }
    state.counters["pages"] = double(n);
}

// 100 sheets written to a PDF at true size.
void SaveHundredSheetsAsPdf(benchmark::State& state) {
    // The pages are built before the timed loop, so their rendering is not measured.
    const TPrintPages pages = sheets(benchDb(), kSheets);
    // The directory and its file are removed when the function returns; each iteration writes the
    // same file again, so the size read after the loop is that of the last write.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("sheets.pdf"));
    for (auto _ : state)
        if (!SavePagesAsPdf(pages, file)) {
            state.SkipWithError("not written");
            return;
        }
    state.counters["sheets"] = kSheets;
    state.counters["pdf_MB"] = double(QFileInfo(file).size()) / (1024.0 * 1024.0);
    state.counters["maxrss_MB"] = double(maxRssKb()) / 1024.0;
}

// 100 sheets through the printing path (orientation, margins, one printer
// page per sheet) into a high-resolution PDF printer.
void PrintHundredSheets(benchmark::State& state) {
    const TPrintPages pages = sheets(benchDb(), kSheets);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("printed.pdf"));
    for (auto _ : state) {
        // A new printer on each iteration, so every run starts a fresh print job into the same
        // file.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        printer.setPageSize(QPageSize(QPageSize::A4));
        // Pages 1 to kSheets: all 100 copies, with default margins.
        if (!PrintPageRange(printer, pages, 1, kSheets, TMargins{})) {
            state.SkipWithError("not printed");
            return;
        }
    }
    state.counters["sheets"] = kSheets;
    state.counters["pdf_MB"] = double(QFileInfo(file).size()) / (1024.0 * 1024.0);
    state.counters["maxrss_MB"] = double(maxRssKb()) / 1024.0;
}

} // namespace

BENCHMARK(RenderCertificateSheet)->Unit(benchmark::kMillisecond);
BENCHMARK(RenderStatementPages)->Unit(benchmark::kMillisecond);
BENCHMARK(SaveHundredSheetsAsPdf)->Unit(benchmark::kMillisecond);
BENCHMARK(PrintHundredSheets)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Falls back to the offscreen platform only when the caller chose none, and does so before
    // QApplication is made, so the run needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Each message request is answered with 1 without showing anything and is counted into
    // gOverflows.
    SetMessageHook([](const TMessageRequest&) {
        ++gOverflows;
        return 1;
    });
    // Runs after QApplication, so benchmark's own flags are parsed from what remains in argv.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
