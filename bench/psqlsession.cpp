/*
 * Drives one psql child process through its standard input. Start launches psql with the benchmark
 * login and checks that it answers. Run writes a script followed by an echo of a numbered marker,
 * then reads standard output until that marker comes back. The destructor closes the input so that
 * psql can exit. Scripts run in the order they are written, and the FScripts counter keeps each
 * marker distinct.
 */
#include "psqlsession.h"

#include <QProcessEnvironment>

std::unique_ptr<TPsqlSession> TPsqlSession::Start(QString& Error) {
    const QString psql = qEnvironmentVariable("PELMO_BENCH_PSQL");
    const QString server = qEnvironmentVariable("PELMO_BENCH_PG");
    // The server string is split at its last colon into host and port. A missing colon, or a colon
    // at position 0 (no host), fails the start just as a missing psql path does.
    const qsizetype colon = server.lastIndexOf(u':');
    if (psql.isEmpty() || colon <= 0) {
        Error = QStringLiteral("no psql (run bench/run_editor_bench.sh)");
        return nullptr;
    }
    std::unique_ptr<TPsqlSession> s(new TPsqlSession);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGPASSWORD"),
               qEnvironmentVariable("PELMO_BENCH_PG_PASSWORD", QStringLiteral("pelmo-test")));
    s->FProcess.setProcessEnvironment(env);
    s->FProcess.setProcessChannelMode(QProcess::SeparateChannels);
    // Unaligned tuples only, no psqlrc, stop at the first error.
    s->FProcess.start(
        psql,
        {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"), QStringLiteral("-t"),
         QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"),
         server.left(colon), QStringLiteral("-p"), server.mid(colon + 1), QStringLiteral("-U"),
         qEnvironmentVariable("PELMO_BENCH_PG_USER", QStringLiteral("pelmo")), QStringLiteral("-d"),
         qEnvironmentVariable("PELMO_BENCH_PG_DB", QStringLiteral("bench"))});
    // The trial SELECT proves that psql is connected. An Error already set by Run is kept;
    // otherwise the process's own error is reported. Returning null destroys the session, which
    // stops the process.
    if (!s->FProcess.waitForStarted(10000) || !s->Run(QStringLiteral("SELECT 1;"), Error)) {
        if (Error.isEmpty())
            Error = QStringLiteral("psql does not start: ") + s->FProcess.errorString();
        return nullptr;
    }
    return s;
}

TPsqlSession::~TPsqlSession() {
    // Closing standard input lets psql finish on its own. Only after 10 s without exiting is it
    // killed, with a further 5 s wait.
    if (FProcess.state() == QProcess::NotRunning) return;
    FProcess.closeWriteChannel();
    if (!FProcess.waitForFinished(10000)) {
        FProcess.kill();
        FProcess.waitForFinished(5000);
    }
}

bool TPsqlSession::Run(const QString& Script, QString& Error) {
    // psql answers the marker only after everything before it has run.
    const QByteArray marker = "@@done " + QByteArray::number(++FScripts);
    FProcess.write(Script.toUtf8() + "\n\\echo " + marker + '\n');
    for (;;) {
        while (FProcess.canReadLine())
            if (FProcess.readLine().trimmed() == marker) return true;
        // Each wait allows 60 s for new output. A timeout, or psql exiting because of
        // ON_ERROR_STOP, ends the loop with standard error as the message, marked "(no answer)"
        // when psql is still running.
        if (!FProcess.waitForReadyRead(60000)) {
            Error = QStringLiteral("psql: ") +
                    QString::fromUtf8(FProcess.readAllStandardError()).trimmed();
            if (FProcess.state() == QProcess::Running) Error += QStringLiteral(" (no answer)");
            return false;
        }
    }
}
