// Saving a certificate with 100 goods lines (new, and again over itself) and
// loading it back, on the embedded SQLite database and on PostgreSQL (when
// PELMO_BENCH_PG names a server, see run_editor_bench.sh). On PostgreSQL the
// saves run side by side with psql running the same statements, written out
// with their values, in one transaction each; the ratios come last.
// PELMO_BENCH_ROUNDS: side-by-side rounds (0: none); PELMO_BENCH_ITERATIONS: a
// fixed count for every benchmark; PELMO_BENCH_SCRIPT_DIR: where psql's
// scripts are written out (save_new.sql uses :cor_id, save_edit.sql :'inv').
#include "benchdata.h"
#include "certrecords.h"
#include "dmremote.h"
#include "psqlsession.h"
#include "refdata.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <vector>

namespace {

// Goods lines per certificate. It is also the row count load() requires and the line number above
// which psql's edit script deletes lines.
constexpr int kLines = 100;

TBenchDb* sqliteDb() {
    static TBenchDb* b = NewSqliteBenchDb(QStringLiteral("bench-sqlite"));
    return b;
}

// Null when there is no server; every PostgreSQL benchmark and the psql reference check for that.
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
        r.Cells = {QString::fromUtf8("Деталь %1 зі сталі, артикул A%1").arg(i),
                   10.5 * i,
                   QStringLiteral("166"),
                   QStringLiteral("kg"),
                   QStringLiteral("INV-%1").arg(i),
                   QDate(2026, 2, 1)};
        c.Goods << r;
    }
    return c;
}

bool skip(benchmark::State& state, TBenchDb* b) {
    if (!b) state.SkipWithError("no PostgreSQL server (run bench/run_db_bench.sh)");
    return !b;
}

// Every iteration inserts another new certificate (id 0), so the table grows as the benchmark
// runs. A failure stops the benchmark with the save's own error text.
void saveNew(benchmark::State& state, TBenchDb* b) {
    if (skip(state, b)) return;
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
    if (skip(state, b)) return;
    TEditorContent c = Certificate();
    const TSaveResult first = SaveCertificate(*b->remote, c, 0);
    int n = 0;
    for (auto _ : state) {
        // Puts a fresh invoice number on the first line each time (INV-X1, INV-X2, ...), so each
        // save over first.CorId stores a changed value rather than the same one.
        c.Goods[0].Cells[gcInvNum] = QStringLiteral("INV-X%1").arg(++n);
        if (!SaveCertificate(*b->remote, c, first.CorId).Ok) {
            state.SkipWithError("save failed");
            return;
        }
    }
}

void load(benchmark::State& state, TBenchDb* b) {
    if (skip(state, b)) return;
    // Stored once, then read back into a cleared editor on each iteration. A load counts as good
    // only if it brings back all kLines goods rows.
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

// The reference: what a person would type into psql to save the same
// certificate, read back from a certificate the program stored.
struct TPsqlScripts {
    int editId = 0;   // the certificate the edits go over: psql's own copy
    QString saveNew;  // uses :cor_id
    QString saveEdit; // uses :'inv', the first line's invoice number
};

// Formats v as an SQL literal the way the connected driver does, by wrapping it in an unnamed
// field of the same type. Quoting of the Cyrillic text therefore follows the server's driver.
QString Literal(const QSqlDatabase& db, const QVariant& v) {
    QSqlField f(QString(), v.metaType());
    f.setValue(v);
    return db.driver()->formatValue(f);
}

// Runs a one-parameter query and returns its first row. A failed query, or one that returns no
// row, ends the program.
QSqlRecord OneRecord(QSqlDatabase& db, const QString& sql, int key) {
    QSqlQuery q(db);
    q.prepare(sql);
    q.addBindValue(key);
    if (!q.exec() || !q.next()) {
        std::fprintf(stderr, "reference: %s\n", qPrintable(q.lastError().text()));
        std::abort();
    }
    return q.record();
}

TPsqlScripts MakePsqlScripts(TBenchDb& b) {
    TPsqlScripts s;
    // Two saves. stored only supplies the values the scripts carry, while the second becomes
    // psql's own certificate for the edit script, so the program's edits and psql's edits never
    // touch the same row.
    const TSaveResult stored = SaveCertificate(*b.remote, Certificate(), 0);
    s.editId = SaveCertificate(*b.remote, Certificate(), 0).CorId;
    if (!stored.Ok || s.editId <= 0) std::abort();
    QSqlDatabase db = b.remote->GetDatabase(kCertAlias);
    const QSqlRecord cert =
        OneRecord(db, QStringLiteral("SELECT * FROM cert WHERE cor_id = ?"), stored.CorId);
    QStringList crcs;
    for (const char* f : {"cor_cli1_id", "cor_cli2_id"})
        crcs << Literal(
            db, OneRecord(db, QStringLiteral("SELECT crc FROM cert_client WHERE cor_cli_id = ?"),
                          cert.value(QLatin1String(f)).toInt())
                    .value(0));
    // Both scripts start with this client lookup, by the crc values of the two clients the stored
    // certificate points to.
    const QString clients =
        QStringLiteral("SELECT crc, cor_cli_id FROM cert_client WHERE crc IN (%1) "
                       "ORDER BY crc, cor_cli_id;\n")
            .arg(crcs.join(QStringLiteral(", ")));
    // sets takes every column except cor_id, NULLs included, for the UPDATE. names and values take
    // only the non-null columns, so the INSERT leaves the rest to the table.
    QStringList names, values, sets;
    for (int i = 0; i < cert.count(); ++i) {
        if (cert.fieldName(i) == QLatin1String("cor_id")) continue;
        sets << cert.fieldName(i) + QStringLiteral(" = ") + Literal(db, cert.value(i));
        if (!cert.isNull(i)) {
            names << cert.fieldName(i);
            values << Literal(db, cert.value(i));
        }
    }
    // Column order is the certificate key, then the line number, then the goods columns. In the
    // SELECT below, g.value(j) for j >= 2 is therefore goods column j - 2, and cells[gcInvNum]
    // holds g.value(gcInvNum + 2).
    QStringList goodsFields = {QLatin1String(kGoodsCertField), QLatin1String(kGoodsNumField)};
    for (const TGoodsColumnDef& f : kGoodsColumnFields)
        goodsFields << QLatin1String(f.Field);
    QStringList newRows, editRows;
    QSqlQuery g(db);
    g.prepare(QStringLiteral("SELECT %1 FROM cert_goods WHERE cor_id = ? ORDER BY cor_g_num")
                  .arg(goodsFields.join(u',')));
    g.addBindValue(stored.CorId);
    if (!g.exec()) std::abort();
    while (g.next()) {
        QStringList cells;
        for (int j = 2; j < goodsFields.size(); ++j)
            cells << (j == gcInvNum + 2 && editRows.isEmpty() ? QStringLiteral(":'inv'")
                                                              : Literal(db, g.value(j)));
        const QString num = g.value(1).toString();
        editRows << QStringLiteral("(%1, %2, %3)")
                        .arg(QString::number(s.editId), num, cells.join(QStringLiteral(", ")));
        cells[gcInvNum] = Literal(db, g.value(gcInvNum + 2));
        newRows << QStringLiteral("(:cor_id, %1, %2)").arg(num, cells.join(QStringLiteral(", ")));
    }
    // For the upsert: each goods column except the two keys is set from the row rejected by the
    // conflict.
    QStringList excluded;
    for (int j = 2; j < goodsFields.size(); ++j)
        excluded << goodsFields[j] + QStringLiteral(" = excluded.") + goodsFields[j];
    const QString insertGoods = QStringLiteral("INSERT INTO cert_goods (%1) VALUES\n")
                                    .arg(goodsFields.join(QStringLiteral(", ")));
    // One transaction: the client lookup, the certificate insert with its new id captured into
    // :cor_id, then all goods rows in a single INSERT.
    s.saveNew = QStringLiteral("BEGIN;\n") + clients +
                QStringLiteral("INSERT INTO cert (%1) VALUES (%2) RETURNING cor_id \\gset\n")
                    .arg(names.join(QStringLiteral(", ")), values.join(QStringLiteral(", "))) +
                insertGoods + newRows.join(QStringLiteral(",\n")) + QStringLiteral(";\nCOMMIT;");
    s.saveEdit = QStringLiteral("BEGIN;\n") + clients +
                 QStringLiteral("UPDATE cert SET %1 WHERE cor_id = %2;\n")
                     .arg(sets.join(QStringLiteral(", ")), QString::number(s.editId)) +
                 QStringLiteral("DELETE FROM cert_goods WHERE cor_id = %1 AND cor_g_num > %2;\n")
                     .arg(s.editId)
                     .arg(kLines) +
                 insertGoods + editRows.join(QStringLiteral(",\n")) +
                 QStringLiteral("\nON CONFLICT (cor_id, cor_g_num) DO UPDATE SET %1;\nCOMMIT;")
                     .arg(excluded.join(QStringLiteral(", ")));
    return s;
}

// The psql side, shared by the psql benchmarks and SideBySide: the running session, its scripts,
// and the reason it is missing when session is null.
struct TPsqlRef {
    std::unique_ptr<TPsqlSession> session;
    TPsqlScripts scripts;
    QString error;
};

// The scripts into Dir, for running them by hand.
void WriteScripts(const TPsqlScripts& s, const QString& Dir) {
    for (const auto& [name, text] :
         {std::pair{"save_new.sql", s.saveNew}, std::pair{"save_edit.sql", s.saveEdit}}) {
        QFile f(QDir(Dir).filePath(QLatin1String(name)));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            f.write(text.toUtf8() + '\n') < 0)
            std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
    }
}

// Built once and never freed. Scripts are made only when the session has started, since making
// them saves two certificates. error holds either Start's message or the missing-server note.
TPsqlRef* psqlRef() {
    static TPsqlRef* r = [] {
        auto* ref = new TPsqlRef;
        if (TBenchDb* b = pgDb()) {
            ref->session = TPsqlSession::Start(ref->error);
            if (ref->session) ref->scripts = MakePsqlScripts(*b);
            if (ref->session && qEnvironmentVariableIsSet("PELMO_BENCH_SCRIPT_DIR"))
                WriteScripts(ref->scripts, qEnvironmentVariable("PELMO_BENCH_SCRIPT_DIR"));
        } else {
            ref->error = QStringLiteral("no PostgreSQL server (run bench/run_editor_bench.sh)");
        }
        return ref;
    }();
    return r;
}

// Shared by psql's edits and SideBySide's saves, so no invoice number repeats across them.
int g_invCounter = 0;

// Sets psql's inv variable to the next number before the edit script; with the counter at 2 it
// sends \set inv INV-X3.
QString PsqlEditScript(const TPsqlRef& r) {
    return QStringLiteral("\\set inv INV-X%1\n").arg(++g_invCounter) + r.scripts.saveEdit;
}

// Times psql running a whole script over its session. The new script inserts another certificate
// on each iteration, while the edit script rewrites psql's own one.
void psqlScript(benchmark::State& state, bool edit) {
    TPsqlRef* r = psqlRef();
    if (!r->session) {
        state.SkipWithError(qPrintable(r->error));
        return;
    }
    QString error;
    for (auto _ : state) {
        if (!r->session->Run(edit ? PsqlEditScript(*r) : r->scripts.saveNew, error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
    }
    if (!edit) state.counters["lines"] = kLines;
}

// Takes a copy, so sorting leaves the caller's data alone. An even count averages the middle pair,
// e.g. {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5; no values gives 0.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Pelmo's save and psql's script in turn, so that a change in the machine's
// speed touches both alike; the medians and the median of the pair ratios.
void SideBySide(int Rounds) {
    TBenchDb* b = pgDb();
    TPsqlRef* r = psqlRef();
    if (!b || !r->session) {
        std::printf("\nNo side-by-side run: %s\n", qPrintable(r->error));
        return;
    }
    std::printf(
        "\nSide by side on the same server, %d rounds of a certificate with %d goods lines, "
        "each in one transaction:\n",
        Rounds, kLines);
    TEditorContent c = Certificate();
    const int editId = SaveCertificate(*b->remote, c, 0).CorId;
    for (bool edit : {false, true}) {
        std::vector<double> ours, theirs, ratios;
        QString error;
        // Runs Rounds + 1 passes, and pass 0 only warms up: 100 rounds mean 101 saves of each
        // kind.
        for (int i = 0; i <= Rounds; ++i) {
            QElapsedTimer t;
            c.Goods[0].Cells[gcInvNum] = QStringLiteral("INV-X%1").arg(++g_invCounter);
            t.start();
            const bool ok = SaveCertificate(*b->remote, c, edit ? editId : 0).Ok;
            // Only the save is timed here; psql's script is built between the two timers.
            const double a = t.nsecsElapsed() / 1e6;
            const QString script = edit ? PsqlEditScript(*r) : r->scripts.saveNew;
            t.start();
            // The script does not run when the save failed. Either failure ends the whole
            // comparison.
            if (!ok || !r->session->Run(script, error)) {
                std::printf("  failed: %s\n", ok ? qPrintable(error) : "save");
                return;
            }
            const double p = t.nsecsElapsed() / 1e6;
            if (i == 0) continue; // warm-up
            ours.push_back(a);
            theirs.push_back(p);
            ratios.push_back(a / p);
        }
        // Prints both the ratio of the medians and the median of the per-pass ratios; the latter
        // compares saves made moments apart.
        std::printf("  %-12s Pelmo median %.2f ms, psql median %.2f ms, Pelmo/psql %.2f (pairs: "
                    "median %.2f, "
                    "min %.2f, max %.2f)\n",
                    edit ? "over itself" : "new", Median(ours), Median(theirs),
                    Median(ours) / Median(theirs), Median(ratios),
                    *std::min_element(ratios.begin(), ratios.end()),
                    *std::max_element(ratios.begin(), ratios.end()));
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // A fixed number of iterations, for timing the whole process from outside.
    const int iterations = qEnvironmentVariableIntValue("PELMO_BENCH_ITERATIONS");
    // Registers one benchmark. With PELMO_BENCH_ITERATIONS above 0 the iteration count is fixed;
    // otherwise the library picks one.
    auto add = [iterations](const char* name, auto fn) {
        // Wall time: a save mostly waits for the server.
        auto* b =
            benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->UseRealTime();
        if (iterations > 0) b->Iterations(iterations);
    };
    add("saveNew/SQLite", [](benchmark::State& s) { saveNew(s, sqliteDb()); });
    add("saveEdit/SQLite", [](benchmark::State& s) { saveEdit(s, sqliteDb()); });
    add("load/SQLite", [](benchmark::State& s) { load(s, sqliteDb()); });
    add("saveNew/PostgreSQL", [](benchmark::State& s) { saveNew(s, pgDb()); });
    add("saveNew/psql", [](benchmark::State& s) { psqlScript(s, false); });
    add("saveEdit/PostgreSQL", [](benchmark::State& s) { saveEdit(s, pgDb()); });
    add("saveEdit/psql", [](benchmark::State& s) { psqlScript(s, true); });
    add("load/PostgreSQL", [](benchmark::State& s) { load(s, pgDb()); });
    benchmark::RunSpecifiedBenchmarks();
    bool set = false;
    // set is true only when the variable holds a number. Unset or non-numeric gives 100 rounds, 0
    // or less gives none, and PELMO_BENCH_ROUNDS=20 gives 20.
    const int rounds = qEnvironmentVariableIntValue("PELMO_BENCH_ROUNDS", &set);
    if (!set || rounds > 0) SideBySide(set ? rounds : 100);
    return 0;
}
