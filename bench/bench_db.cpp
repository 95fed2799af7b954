// The certificate list on a large database: open the certificate table in the
// order of its list index and read the first 100 rows, on the embedded SQLite
// database and on PostgreSQL (when PELMO_BENCH_PG names a server, see
// run_db_bench.sh). 100,000 certificates with 5 goods lines each.
#include "benchdata.h"
#include "dmremote.h"
#include "refdata.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

// Built once, on the first call: the function-local static runs the lambda a single time, so every
// benchmark given sqliteDb() shares one filled database. BENCHMARK_CAPTURE evaluates this argument
// when the benchmark runs, before its timed loop. Filling therefore happens after main has created
// the application and stays out of the timings. A failed fill aborts the whole run.
TBenchDb* sqliteDb() {
    static TBenchDb* instance = [] {
        TBenchDb* b = NewSqliteBenchDb(QStringLiteral("bench-sqlite"));
        QElapsedTimer t;
        t.start();
        if (!PopulateCertificates(b->remote->GetDatabase(kCertAlias), false)) std::abort();
        std::fprintf(stderr, "SQLite database filled in %lld ms\n", t.elapsed());
        return b;
    }();
    return instance;
}

// Works like sqliteDb, except that NewPgBenchDb may return null. That null is kept in the static
// as well, so later calls do not try again and the benchmarks below skip.
TBenchDb* pgDb() {
    static TBenchDb* instance = []() -> TBenchDb* {
        TBenchDb* b = NewPgBenchDb(QStringLiteral("bench-pg"));
        if (!b) return nullptr;
        QElapsedTimer t;
        t.start();
        if (!PopulateCertificates(b->remote->GetDatabase(kCertAlias), true)) std::abort();
        std::fprintf(stderr, "PostgreSQL database filled in %lld ms\n", t.elapsed());
        return b;
    }();
    return instance;
}

// Each iteration opens the table anew, ordered by cor_fill_date, so the time covers opening the
// table plus reading at most 100 rows. A smaller table ends the read loop early.
void openAndRead100(benchmark::State& state, TBenchDb* b) {
    if (!b) {
        state.SkipWithError("no PostgreSQL server (run bench/run_db_bench.sh)");
        return;
    }
    for (auto _ : state) {
        TTable cert;
        if (!b->remote->OpenTable(cert, "cert", kCertAlias, "cor_fill_date", true)) {
            state.SkipWithError("open failed");
            return;
        }
        int n = 0;
        for (bool ok = cert.First(); ok && n < 100; ok = cert.Next())
            ++n;
        benchmark::DoNotOptimize(n);
    }
}

// The table is opened once, before timing. Each iteration only narrows it to one certificate's
// goods lines and counts them.
void goodsOfOneCertificate(benchmark::State& state, TBenchDb* b) {
    if (!b) {
        state.SkipWithError("no PostgreSQL server (run bench/run_db_bench.sh)");
        return;
    }
    TTable goods;
    if (!b->remote->OpenTable(goods, "cert_goods", kCertAlias, "cor_id;cor_g_num", true)) {
        state.SkipWithError("open failed");
        return;
    }
    int id = 1;
    for (auto _ : state) {
        goods.SetRange({id});
        int n = 0;
        for (bool ok = goods.First(); ok; ok = goods.Next())
            ++n;
        benchmark::DoNotOptimize(n);
        // Cycles through 1..kCerts: at id == kCerts the remainder is 0, so the next id is 1 again.
        id = id % kCerts + 1;
    }
}

} // namespace

BENCHMARK_CAPTURE(openAndRead100, SQLite, sqliteDb())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(openAndRead100, PostgreSQL, pgDb())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(goodsOfOneCertificate, SQLite, sqliteDb())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(goodsOfOneCertificate, PostgreSQL, pgDb())->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
