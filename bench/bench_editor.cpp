// Saving a certificate with 100 goods lines (new, and again over itself) and
// loading it back, on the embedded SQLite database and on PostgreSQL (when
// PELMO_BENCH_PG names a server, see run_db_bench.sh).
#include "benchdata.h"
#include "certrecords.h"
#include "dmremote.h"
#include "refdata.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

constexpr int kLines = 100;


TBenchDb* sqliteDb() {
    static TBenchDb* b = NewSqliteBenchDb(QStringLiteral("bench-sqlite"));
    return b;
}

TBenchDb* pgDb() {
    static TBenchDb* b = NewPgBenchDb(QStringLiteral("bench-pg"));
    return b;
}

TEditorContent Certificate() {
    TEditorContent c;
    ClearEditor(c);
    c.SetValue("col1_cor_cli_code", "14360570");
    c.SetValue("col1_cor_cli_name", QString::fromUtf8("ТОВ «Ромашка»"));
    c.SetValue("col1_cor_cli_adr", QString::fromUtf8("вул. Шевченка, 1, Київ"));
    c.SetValue("col1_cor_cli_cnt", "UA");
    c.SetValue("col3_cor_cli_name", "Muster Handels GmbH");
    c.SetValue("col3_cor_cli_cnt", "DE");
    c.SetValue("ed_cor_dest_code", "DE");
    c.SetValue("ed_cor_remarks", "-");
    for (int i = 1; i <= kLines; ++i) {
        TGoodsRow r;
        r.Cells = {QString::fromUtf8("Деталь %1 зі сталі, артикул A%1").arg(i), 10.5 * i, QStringLiteral("166"),
                   QStringLiteral("kg"), QStringLiteral("INV-%1").arg(i), QDate(2026, 2, 1)};
        c.Goods << r;
    }
    return c;
}

bool skip(benchmark::State& state, TBenchDb* b) {
    if (!b)
        state.SkipWithError("no PostgreSQL server (run bench/run_db_bench.sh)");
    return !b;
}

void saveNew(benchmark::State& state, TBenchDb* b) {
    if (skip(state, b))
        return;
    const TEditorContent c = Certificate();
    for (auto _ : state) {
        const TSaveResult r = SaveCertificate(*b->remote, c, 0);
        if (!r.Ok) {
            state.SkipWithError(qPrintable(r.Error));
            return;
        }
    }
    state.counters["lines"] = kLines;
}

// Saving over the stored certificate: every line edited in place.
void saveEdit(benchmark::State& state, TBenchDb* b) {
    if (skip(state, b))
        return;
    TEditorContent c = Certificate();
    const TSaveResult first = SaveCertificate(*b->remote, c, 0);
    int n = 0;
    for (auto _ : state) {
        c.Goods[0].Cells[gcInvNum] = QStringLiteral("INV-X%1").arg(++n);
        if (!SaveCertificate(*b->remote, c, first.CorId).Ok) {
            state.SkipWithError("save failed");
            return;
        }
    }
}

void load(benchmark::State& state, TBenchDb* b) {
    if (skip(state, b))
        return;
    const TSaveResult first = SaveCertificate(*b->remote, Certificate(), 0);
    for (auto _ : state) {
        TEditorContent c;
        ClearEditor(c);
        if (!LoadCertificate(*b->remote, first.CorId, c) || c.Goods.size() != kLines) {
            state.SkipWithError("load failed");
            return;
        }
        benchmark::DoNotOptimize(c);
    }
}

} // namespace

BENCHMARK_CAPTURE(saveNew, SQLite, sqliteDb())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(saveEdit, SQLite, sqliteDb())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(load, SQLite, sqliteDb())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(saveNew, PostgreSQL, pgDb())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(saveEdit, PostgreSQL, pgDb())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(load, PostgreSQL, pgDb())->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
