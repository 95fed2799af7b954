// The list's search as a user types: each keystroke's statements on 100,000
// certificates with 5 goods lines each, on the embedded SQLite database and on
// PostgreSQL (when PELMO_BENCH_PG names a server, see run_search_bench.sh),
// beside the same statements, values written in, run by sqlite3 and psql
// (their own per-statement timers). A keystroke is what the user waits for:
// the count up to the list's first run of rows, and its first page of rows in
// the list's order; ours includes making the condition, the reference runs
// the same statements (see statements()). The exact count then goes on on the list's worker
// (shown apart, with the same statement's time in sqlite3 / psql). Also:
// making the index, the states of a page of rows.
// PELMO_BENCH_RUNS: runs per keystroke (median shown, default 7);
// PELMO_BENCH_SQLITE3 / PELMO_BENCH_PSQL: the reference programs.
#include "benchdata.h"
#include "certlistmodel.h"
#include "certrepository.h"
#include "certsearch.h"
#include "certstate.h"
#include "dmremote.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <tuple>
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

// The statements of a keystroke as the list runs them, each with its values:
// the look at the index for a word with many matches (SQLite, words of three
// letters and more), the count up to the first run of rows unless that look
// already told, the first page; last the exact count.
QList<QPair<QString, QVariantList>> statements(const TCertFilter& f, bool Pg,
                                               const QString& Typed) {
    QList<QPair<QString, QVariantList>> out;
    if (!Pg && Typed.size() >= 3) out.append({ManyMatchesSql(), {f.Binds.last()}});
    if (f.AtLeast < TCertListModel::kFirstRun + 1)
        out.append({CertList::CountSql(TCertListModel::kFirstRun + 1, f), f.Binds});
    out.append({CertList::PageSql(Pg ? TEngine::PostgreSQL : TEngine::SQLite, true, 0,
                                  TCertListModel::kPageSize, f),
                f.Binds});
    out.append({CertList::CountSql(-1, f), f.Binds});
    return out;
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
    double Ours = 0, Theirs = -1, Page = 0, Count = 0, TheirCount = -1;
};

// One keystroke as the list runs it: the condition made, counted as far as
// the first run of rows, the first page read; then the exact count.
bool keystroke(QSqlDatabase Db, const QString& Typed, int& Found, TCertFilter& Filter,
               double& WaitedMs, double& PageMs, double& CountMs) {
    QElapsedTimer waited;
    waited.start();
    TCertFilter f;
    QString error;
    if (!CertSearchFilter(Db, TCertSearch{Typed, {}, {}}, f, &error)) {
        std::fprintf(stderr, "search: %s\n", qPrintable(error));
        return false;
    }
    if (CertList::Count(Db, TCertListModel::kFirstRun + 1, f) < 0) {
        std::fprintf(stderr, "count failed\n");
        return false;
    }
    QElapsedTimer pageTime;
    pageTime.start();
    const auto page = CertList::ReadPage(Db, true, 0, TCertListModel::kPageSize, f);
    if (!page) {
        std::fprintf(stderr, "page failed\n");
        return false;
    }
    PageMs = pageTime.nsecsElapsed() / 1e6;
    WaitedMs = waited.nsecsElapsed() / 1e6;
    QElapsedTimer countTime;
    countTime.start();
    Found = CertList::Count(Db, -1, f);
    CountMs = countTime.nsecsElapsed() / 1e6;
    Filter = f;
    return Found >= 0;
}

// The reference: the same statements run by the engine's own program, its
// timer read per statement; the medians of the keystroke's pair and of the
// exact count.
std::pair<double, double> reference(bool Pg, const QString& DbFile, const TCertFilter& F,
                                    const QString& Typed) {
    const auto sql = statements(F, Pg, Typed);
    QString script;
    script += Pg ? QStringLiteral("\\timing on\n\\o /dev/null\n")
                 : QStringLiteral(".output /dev/null\n.timer on\n");
    for (int r = 0; r < runs(); ++r)
        for (const auto& [statement, binds] : sql)
            script += inlined(statement, binds) + QStringLiteral(";\n");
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
    if (!p.waitForStarted()) return {-1, -1};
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
        return {-1, -1};
    }
    std::vector<double> keystrokes, counts;
    const size_t n = size_t(sql.size());
    for (size_t i = 0; i + n <= ms.size(); i += n) {
        double sum = 0;
        for (size_t j = 0; j + 1 < n; ++j)
            sum += ms[i + j];
        keystrokes.push_back(sum);
        counts.push_back(ms[i + n - 1]);
    }
    return {median(keystrokes), median(counts)};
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
    std::printf("\n%-10s %8s %10s %12s %7s %14s %11s %11s\n", "typed", "found", "ours ms",
                Pg ? "psql ms" : "sqlite3 ms", "ratio", "ours page ms", "count ms",
                Pg ? "psql count" : "sq3 count");
    std::vector<double> worst;
    for (const char* word : kWords) {
        const QString w = QString::fromUtf8(word);
        for (int n = 1; n <= w.size(); ++n) {
            TKeystroke k;
            k.Typed = w.left(n);
            std::vector<double> ms, pages, counts;
            TCertFilter f;
            for (int r = 0; r < runs(); ++r) {
                double waitedMs = 0, pageMs = 0, countMs = 0;
                if (!keystroke(db, k.Typed, k.Found, f, waitedMs, pageMs, countMs)) return;
                ms.push_back(waitedMs);
                pages.push_back(pageMs);
                counts.push_back(countMs);
            }
            k.Ours = median(ms);
            k.Page = median(pages);
            k.Count = median(counts);
            std::tie(k.Theirs, k.TheirCount) = reference(Pg, file, f, k.Typed);
            worst.push_back(k.Ours);
            std::printf("%-10s %8d %10.2f %12.2f %7.2f %14.2f %11.2f %11.2f\n", qPrintable(k.Typed),
                        k.Found, k.Ours, k.Theirs, k.Theirs > 0 ? k.Ours / k.Theirs : 0.0, k.Page,
                        k.Count, k.TheirCount);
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
