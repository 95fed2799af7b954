// psql kept running against the benchmark's PostgreSQL server, as the reference
// that runs statements written out by hand: one script at a time, each waited
// for to its end. The server and login are those of NewPgBenchDb
// (PELMO_BENCH_PG and friends); the psql program is named by PELMO_BENCH_PSQL.
#pragma once

#include <QProcess>
#include <QString>
#include <memory>

class TPsqlSession {
public:
    // Null (Error set) when the variables are not set or psql does not answer.
    static std::unique_ptr<TPsqlSession> Start(QString& Error);
    ~TPsqlSession();
    TPsqlSession(const TPsqlSession&) = delete;
    TPsqlSession& operator=(const TPsqlSession&) = delete;

    // Runs Script (psql's own commands allowed) and returns once psql has
    // finished it; false with Error when psql stopped on an error.
    bool Run(const QString& Script, QString& Error);

private:
    TPsqlSession() = default;
    QProcess FProcess;
    int FScripts = 0;
};
