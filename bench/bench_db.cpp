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

struct TBenchDb {
    QTemporaryDir dir;
    std::unique_ptr<TdmRemote> remote;
};

TBenchDb* sqliteDb() {
    static TBenchDb* b = [] {
        auto* b = new TBenchDb;
        qputenv("PELMO_DATA_DIR", b->dir.path().toUtf8());
        TdmServer::StartEmbeddedServer(DefaultAliases(), 0);
        b->remote = std::make_unique<TdmRemote>(QStringLiteral("bench-sqlite"));
        b->remote->SetConnectionParams(0, 0, kEmbeddedServerName);
        b->remote->SetActive(true);
        QElapsedTimer t;
        t.start();
        if (!PopulateCertificates(b->remote->GetDatabase(kCertAlias), false))
            std::abort();
        std::fprintf(stderr, "SQLite database filled in %lld ms\n", t.elapsed());
        return b;
    }();
    return b;
}

TBenchDb* pgDb() {
    static TBenchDb* b = []() -> TBenchDb* {
        const QString server = qEnvironmentVariable("PELMO_BENCH_PG");
        if (server.isEmpty())
            return nullptr;
        auto* b = new TBenchDb;
        b->remote = std::make_unique<TdmRemote>(QStringLiteral("bench-pg"));
        TServerLogin login;
        login.Database = qEnvironmentVariable("PELMO_BENCH_PG_DB", QStringLiteral("bench"));
        login.User = qEnvironmentVariable("PELMO_BENCH_PG_USER", QStringLiteral("pelmo"));
        login.Password = qEnvironmentVariable("PELMO_BENCH_PG_PASSWORD", QStringLiteral("pelmo-test"));
        b->remote->SetLogin(login);
        b->remote->SetConnectionParams(1, 1, server);
        b->remote->SetActive(true);
        QSqlDatabase db = b->remote->GetDatabase(kCertAlias);
        QString error;
        QElapsedTimer t;
        t.start();
        if (!db.isValid() || !CreateCertDatabase(db, &error) || !PopulateCertificates(db, true)) {
            std::fprintf(stderr, "PostgreSQL: %s %s\n", qPrintable(error), qPrintable(b->remote->LastError()));
            std::abort();
        }
        std::fprintf(stderr, "PostgreSQL database filled in %lld ms\n", t.elapsed());
        return b;
    }();
    return b;
}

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
