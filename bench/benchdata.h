// A large certificate database for benchmarks.
#pragma once

#include "dmremote.h"

#include <QSqlDatabase>
#include <QTemporaryDir>
#include <memory>

constexpr int kCerts = 100000;

// 100,000 (Count) certificates with 5 goods lines each and 2,000 clients, made by
// SQL on the server side (pg: PostgreSQL syntax), in one transaction.
bool PopulateCertificates(QSqlDatabase db, bool pg, int Count = kCerts);
// Gives the clients and goods lines Ukrainian names (ten companies, twelve goods
// words spread over the lines), as the search meets them.
bool NameInCyrillic(QSqlDatabase db, bool pg);

// A benchmark's database and the client connected to it.
struct TBenchDb {
    QTemporaryDir dir;
    std::unique_ptr<TdmRemote> remote;
};

// The embedded database, made with the delivered data in a temporary data folder.
TBenchDb* NewSqliteBenchDb(const QString& Prefix);
// The PostgreSQL database named by PELMO_BENCH_PG (host:port), PELMO_BENCH_PG_DB,
// _USER and _PASSWORD (see run_db_bench.sh), with the certificate tables made when
// missing; null when PELMO_BENCH_PG is not set.
TBenchDb* NewPgBenchDb(const QString& Prefix);

// Peak resident memory of the process so far, in KiB.
long maxRssKb();
