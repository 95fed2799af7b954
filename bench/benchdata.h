// A large certificate database for benchmarks.
#pragma once

#include <QSqlDatabase>

constexpr int kCerts = 100000;

// 100,000 certificates with 5 goods lines each and 2,000 clients, made by SQL on
// the server side (pg: PostgreSQL syntax), in one transaction.
bool PopulateCertificates(QSqlDatabase db, bool pg);
