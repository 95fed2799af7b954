// The directory picker on a goods directory of 20,000 rows: opening it (read
// the table, build the grid, show it) and searching it, on the embedded SQLite
// database and on PostgreSQL (when PELMO_BENCH_PG names a server, see
// run_db_bench.sh). Offscreen.
#include "benchdata.h"
#include "dmremote.h"
#include "freedir.h"
#include "msghook.h"
#include "refdata.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <sys/resource.h>

namespace {

constexpr int kGoods = 20000;

bool populate(QSqlDatabase db, bool pg) {
    QSqlQuery q(db);
    const QString series =
        pg ? QStringLiteral("SELECT i FROM generate_series(1, %1) AS n(i)").arg(kGoods)
           : QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                            "WHERE i < %1) SELECT i FROM n")
                 .arg(kGoods);
    // Names of several words so that searches look inside the cells.
    const QString sql =
        QStringLiteral(
            "INSERT INTO goods (crc, g_name, g_unit_code, g_unit_name) "
            "SELECT s.i, 'Деталь ' || s.i || ' зі сталі марки ' || (s.i % 97) || ', артикул A' || "
            "s.i || "
            "' для машин та обладнання', CASE WHEN s.i % 3 = 0 THEN '166' ELSE '796' END, "
            "CASE WHEN s.i % 3 = 0 THEN 'kg' ELSE 'pcs' END FROM (%1) s")
            .arg(series);
    if (!db.transaction()) return false;
    if (!q.exec(sql)) {
        std::fprintf(stderr, "populate: %s\n", qPrintable(q.lastError().text()));
        db.rollback();
        return false;
    }
    // The one row that holds the searched text, last and only inside a cell.
    if (!q.exec(QStringLiteral("INSERT INTO goods (g_name, g_unit_code, g_unit_name) "
                               "VALUES ('Запасна частина: гвинт самонарізний', '796', 'pcs')"))) {
        db.rollback();
        return false;
    }
    return db.commit();
}

TBenchDb* sqliteDb() {
    static TBenchDb* instance = [] {
        TBenchDb* b = NewSqliteBenchDb(QStringLiteral("bench-sqlite"));
        if (!populate(b->remote->GetDatabase(kCertAlias), false)) std::abort();
        return b;
    }();
    return instance;
}

TBenchDb* pgDb() {
    static TBenchDb* instance = []() -> TBenchDb* {
        TBenchDb* b = NewPgBenchDb(QStringLiteral("bench-pg"));
        if (b && !populate(b->remote->GetDatabase(kCertAlias), true)) std::abort();
        return b;
    }();
    return instance;
}

void closePicker(TfrmFreeInfo* w) {
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Opening: read 20,000 goods, lay out the grid, show it.
void openGoods(benchmark::State& state, TBenchDb* b) {
    if (!b) {
        state.SkipWithError("no PostgreSQL server (run bench/run_db_bench.sh)");
        return;
    }
    QWidget owner;
    for (auto _ : state) {
        TfrmFreeInfo* w = OpenDirectoryPicker(100, 400, &owner, {}, {}, false, b->remote.get());
        if (!w) {
            state.SkipWithError("picker did not open");
            return;
        }
        QCoreApplication::sendPostedEvents();
        benchmark::DoNotOptimize(w->Model()->DataRowCount());
        state.PauseTiming();
        closePicker(w);
        state.ResumeTiming();
    }
    state.counters["rows"] = kGoods + 1;
    state.counters["maxrss_MB"] = double(maxRssKb()) / 1024.0;
}

// Searching: Pass is 1 for a text at the start of the first row's cell, 2 for
// one only inside the last row's cell (both passes over every row and column).
void searchGoods(benchmark::State& state, TBenchDb* b, const char* text) {
    if (!b) {
        state.SkipWithError("no PostgreSQL server (run bench/run_db_bench.sh)");
        return;
    }
    QWidget owner;
    TfrmFreeInfo* w = OpenDirectoryPicker(100, 400, &owner, {}, {}, false, b->remote.get());
    if (!w) {
        state.SkipWithError("picker did not open");
        return;
    }
    const QString query = QString::fromUtf8(text);
    auto* box = w->findChild<TSearchBox*>(QStringLiteral("cbContext"));
    QAction* find = w->findChild<QAction*>(QStringLiteral("ActFind"));
    for (auto _ : state) {
        w->FocusRow(0);
        box->setEditText(query);
        find->trigger();
        if (w->SearchState() == 0) {
            state.SkipWithError("not found");
            break;
        }
    }
    closePicker(w);
}

// The caller's search as the goods grid opens it ("from the directory").
void openGoodsWithSearch(benchmark::State& state, TBenchDb* b) {
    if (!b) {
        state.SkipWithError("no PostgreSQL server (run bench/run_db_bench.sh)");
        return;
    }
    QWidget owner;
    for (auto _ : state) {
        TfrmFreeInfo* w = OpenDirectoryPicker(100, 400, &owner, QStringLiteral("самонарізний"), {},
                                              false, b->remote.get());
        if (!w || w->SearchState() == 0) {
            state.SkipWithError("not found");
            return;
        }
        state.PauseTiming();
        closePicker(w);
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK_CAPTURE(openGoods, SQLite, sqliteDb())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(openGoods, PostgreSQL, pgDb())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(searchGoods, SQLite_prefix, sqliteDb(), "деталь 1 ")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(searchGoods, SQLite_inside_last_row, sqliteDb(), "гвинт")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(searchGoods, PostgreSQL_inside_last_row, pgDb(), "гвинт")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(openGoodsWithSearch, SQLite, sqliteDb())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(openGoodsWithSearch, PostgreSQL, pgDb())->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SetMessageHook([](const TMessageRequest& r) {
        std::fprintf(stderr, "message: %s\n", qPrintable(r.text));
        return 1;
    });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
