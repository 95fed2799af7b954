// The list's search as a user types: each keystroke's statements (the found
// count and the first page of rows, in the list's order) on 100,000
// certificates with 5 goods lines each, on the embedded SQLite database and on
// PostgreSQL (when PELMO_BENCH_PG names a server, see run_search_bench.sh),
// beside the same statements, values written in, run by sqlite3 and psql
// (their own per-statement timers). Also: making the index, the states of a
// page of rows, and the first page alone (what the user waits for).
// PELMO_BENCH_RUNS: runs per keystroke (median shown, default 7);
// PELMO_BENCH_SQLITE3 / PELMO_BENCH_PSQL: the reference programs.
#include "benchdata.h"
#include "certsearch.h"
#include "certstate.h"
#include "dmremote.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

int runs() {
    return std::max(1, qEnvironmentVariableIntValue("PELMO_BENCH_RUNS") ?: 7);
}

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// What a user types, letter by letter: a company, a goods word, a number.
const char* const kWords[] = {"ромашка", "МЕД", "UA/4242", "inv-777"};

// The list's statements for a condition: the count, and the first page.
QStringList statements(const TCertFilter& f) {
    return {
        QStringLiteral("SELECT count(*) FROM cert c%1").arg(f.Where()),
        QStringLiteral(
            "SELECT c.cor_id, c.cor_number, c.cor_fill_date, c.cor_fill_place, c.cor_fill_name, "
            "c.cor_orig_name, c.cor_dest_name, e.cor_cli_name, i.cor_cli_name "
            "FROM cert c LEFT JOIN cert_client e ON e.cor_cli_id = c.cor_cli1_id "
            "LEFT JOIN cert_client i ON i.cor_cli_id = c.cor_cli2_id%1 "
            "ORDER BY c.cor_fill_date DESC, c.cor_id DESC LIMIT 50 OFFSET 0")
            .arg(f.Where())};
}

// The statement with its values written in, for the command-line programs.
QString inlined(const QString& Sql, const QVariantList& Binds) {
    QString out;
    int next = 0;
    for (const QChar ch : Sql) {
        if (ch != u'?' || next >= Binds.size()) {
            out += ch;
            continue;
        }
        const QVariant& v = Binds[next++];
        if (v.typeId() == QMetaType::Int)
            out += QString::number(v.toInt());
        else if (v.typeId() == QMetaType::QDate)
            out += u'\'' + v.toDate().toString(Qt::ISODate) + u'\'';
        else
            out += u'\'' + v.toString().replace(u'\'', QLatin1String("''")) + u'\'';
    }
    return out;
}

struct TKeystroke {
    QString Typed;
    int Found = 0;
    double Ours = 0, Theirs = -1, Page = 0;
};

// One keystroke as the list runs it: the condition made, counted, first page read.
bool keystroke(QSqlDatabase Db, const QString& Typed, int& Found, TCertFilter* Filter = nullptr,
               double* PageMs = nullptr) {
    TCertFilter f;
    QString error;
    if (!CertSearchFilter(Db, TCertSearch{Typed, {}, {}}, f, &error)) {
        std::fprintf(stderr, "search: %s\n", qPrintable(error));
        return false;
    }
    const QStringList sql = statements(f);
    QSqlQuery count(Db);
    count.prepare(sql[0]);
    f.BindTo(count);
    if (!count.exec() || !count.next()) {
        std::fprintf(stderr, "count: %s\n", qPrintable(count.lastError().text()));
        return false;
    }
    Found = count.value(0).toInt();
    QElapsedTimer pageTime;
    pageTime.start();
    QSqlQuery page(Db);
    page.setForwardOnly(true);
    page.prepare(sql[1]);
    f.BindTo(page);
    if (!page.exec()) {
        std::fprintf(stderr, "page: %s\n", qPrintable(page.lastError().text()));
        return false;
    }
    while (page.next()) {
        for (int i = 0; i < 9; ++i)
            (void)page.value(i);
    }
    if (PageMs) *PageMs = pageTime.nsecsElapsed() / 1e6;
    if (Filter) *Filter = f;
    return true;
}

// The reference: the same statements run by the engine's own program, its
// timer read per statement; the median of the summed pairs.
double reference(bool Pg, const QString& DbFile, const TCertFilter& F) {
    const QStringList sql = statements(F);
    QString script;
    script += Pg ? QStringLiteral("\\timing on\n\\o /dev/null\n")
                 : QStringLiteral(".output /dev/null\n.timer on\n");
    for (int r = 0; r < runs(); ++r)
        for (const QString& s : sql)
            script += inlined(s, F.Binds) + QStringLiteral(";\n");
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (Pg) {
        const QString server = qEnvironmentVariable("PELMO_BENCH_PG");
        env.insert(QStringLiteral("PGHOST"), server.section(u':', 0, 0));
        env.insert(QStringLiteral("PGPORT"), server.section(u':', 1, 1));
        env.insert(QStringLiteral("PGDATABASE"),
                   qEnvironmentVariable("PELMO_BENCH_PG_DB", QStringLiteral("bench")));
        env.insert(QStringLiteral("PGUSER"),
                   qEnvironmentVariable("PELMO_BENCH_PG_USER", QStringLiteral("pelmo")));
        env.insert(QStringLiteral("PGPASSWORD"),
                   qEnvironmentVariable("PELMO_BENCH_PG_PASSWORD", QStringLiteral("pelmo-test")));
        p.setProcessEnvironment(env);
        p.start(qEnvironmentVariable("PELMO_BENCH_PSQL", QStringLiteral("psql")),
                {"-X", "-q", "-v", "ON_ERROR_STOP=1"});
    } else {
        p.start(qEnvironmentVariable("PELMO_BENCH_SQLITE3", QStringLiteral("sqlite3")),
                {"-bail", DbFile});
    }
    if (!p.waitForStarted()) return -1;
    p.write(script.toUtf8());
    p.closeWriteChannel();
    p.waitForFinished(-1);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    static const QRegularExpression sqliteTime(QStringLiteral("Run Time: real ([0-9.]+)"));
    static const QRegularExpression pgTime(QStringLiteral("Time: ([0-9.]+) ms"));
    std::vector<double> ms;
    for (auto it = (Pg ? pgTime : sqliteTime).globalMatch(out); it.hasNext();)
        ms.push_back(it.next().captured(1).toDouble() * (Pg ? 1.0 : 1000.0));
    if (ms.size() != size_t(runs() * sql.size())) {
        std::fprintf(stderr, "reference: %s\n",
                     qPrintable(QString::fromUtf8(p.readAllStandardError())));
        return -1;
    }
    std::vector<double> pairs;
    for (size_t i = 0; i + 1 < ms.size(); i += 2)
        pairs.push_back(ms[i] + ms[i + 1]);
    return median(pairs);
}

void runEngine(const char* Name, TBenchDb* B, bool Pg) {
    QSqlDatabase db = B->remote->GetDatabase(kCertAlias);
    QElapsedTimer t;
    t.start();
    if (!PopulateCertificates(db, Pg) || !NameInCyrillic(db, Pg)) {
        std::fprintf(stderr, "%s: no data\n", Name);
        return;
    }
    std::printf("%s: 100,000 certificates with 5 goods lines made in %.1f s\n", Name,
                t.elapsed() / 1000.0);
    t.restart();
    QString error;
    if (!EnsureCertSearch(db, &error)) {
        std::fprintf(stderr, "%s: index: %s\n", Name, qPrintable(error));
        return;
    }
    std::printf("%s: search index made on first use in %.1f s\n", Name, t.elapsed() / 1000.0);
    if (Pg) {
        QSqlQuery q(db);
        q.exec(QStringLiteral("ANALYZE cert_search"));
        q.exec(
            QStringLiteral("SELECT count(*) FROM pg_indexes WHERE indexname = 'cert_search_trgm'"));
        std::printf("%s: trigram index %s\n", Name,
                    q.next() && q.value(0).toInt() ? "present" : "absent");
    }
    const QString file = Pg ? QString() : db.databaseName();
    std::printf("\n%-10s %8s %10s %12s %7s %14s\n", "typed", "found", "ours ms",
                Pg ? "psql ms" : "sqlite3 ms", "ratio", "ours page ms");
    std::vector<double> worst;
    for (const char* word : kWords) {
        const QString w = QString::fromUtf8(word);
        for (int n = 1; n <= w.size(); ++n) {
            TKeystroke k;
            k.Typed = w.left(n);
            std::vector<double> ms, pages;
            TCertFilter f;
            for (int r = 0; r < runs(); ++r) {
                QElapsedTimer one;
                one.start();
                double pageMs = 0;
                if (!keystroke(db, k.Typed, k.Found, &f, &pageMs)) return;
                ms.push_back(one.nsecsElapsed() / 1e6);
                pages.push_back(pageMs);
            }
            k.Ours = median(ms);
            k.Page = median(pages);
            k.Theirs = reference(Pg, file, f);
            worst.push_back(k.Ours);
            std::printf("%-10s %8d %10.2f %12.2f %7.2f %14.2f\n", qPrintable(k.Typed), k.Found,
                        k.Ours, k.Theirs, k.Theirs > 0 ? k.Ours / k.Theirs : 0.0, k.Page);
        }
    }
    std::printf("slowest keystroke: %.2f ms\n", *std::max_element(worst.begin(), worst.end()));
    // The state column of a page of 50 rows, as the list shows it.
    QList<int> ids;
    QSqlQuery q(db);
    q.exec(QStringLiteral(
        "SELECT cor_id FROM cert ORDER BY cor_fill_date DESC, cor_id DESC LIMIT 50"));
    while (q.next())
        ids << q.value(0).toInt();
    std::vector<double> ms;
    for (int r = 0; r < runs(); ++r) {
        QHash<int, TCertStatus> states;
        QElapsedTimer one;
        one.start();
        if (!CertStates(db, ids, states, &error)) {
            std::fprintf(stderr, "%s: states: %s\n", Name, qPrintable(error));
            return;
        }
        ms.push_back(one.nsecsElapsed() / 1e6);
    }
    std::printf("states of a page of 50 rows: %.2f ms\n\n", median(ms));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    runEngine("SQLite", NewSqliteBenchDb(QStringLiteral("search-sqlite")), false);
    if (TBenchDb* pg = NewPgBenchDb(QStringLiteral("search-pg")))
        runEngine("PostgreSQL", pg, true);
    else
        std::printf("PostgreSQL: not run (PELMO_BENCH_PG not set, see run_search_bench.sh)\n");
    return 0;
}
