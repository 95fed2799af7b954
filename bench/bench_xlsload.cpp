// Reading a workbook of 10,000 goods rows (bench/make_xlsx_bench.py writes it;
// run_xlsx_bench.sh passes it in PELMO_BENCH_XLSX): the reading alone, and
// with every cell's text made, as the transfer of all rows does.
#include "workbook.h"

#include <benchmark/benchmark.h>
#include <cstdlib>

namespace {

QString BenchFile() {
    const char* f = std::getenv("PELMO_BENCH_XLSX");
    return f ? QString::fromLocal8Bit(f) : QString();
}

void BM_LoadWorkbook(benchmark::State& state) {
    const QString file = BenchFile();
    for (auto _ : state) {
        TWorkbookResult r = LoadWorkbook(file);
        if (!r.Book) {
            state.SkipWithError("set PELMO_BENCH_XLSX to a workbook");
            return;
        }
        benchmark::DoNotOptimize(r.Book->CellCount());
    }
}

void BM_LoadWorkbookAndCellTexts(benchmark::State& state) {
    const QString file = BenchFile();
    for (auto _ : state) {
        TWorkbookResult r = LoadWorkbook(file);
        if (!r.Book) {
            state.SkipWithError("set PELMO_BENCH_XLSX to a workbook");
            return;
        }
        qsizetype n = 0;
        for (const TXlsCell& c : r.Book->Sheets.front().Cells)
            n += r.Book->CellText(c).size();
        benchmark::DoNotOptimize(n);
    }
}

} // namespace

BENCHMARK(BM_LoadWorkbook)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadWorkbookAndCellTexts)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
