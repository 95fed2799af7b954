// Start-up of the main window on 100,000 certificates (5 goods lines each):
// from creating the window to its first screen drawn with the rows of the
// list, without the splash wait. Beside it the reference: a minimal Qt
// program that opens the same database the same way, counts, and shows the
// same first page as text in a tree view with the count in its status bar.
// Both are measured again and again in this process, then each in fresh
// processes as a user starts the program: from the process started to the
// first screen drawn, and to the number of certificates shown in the status
// bar (counted beside the window); the peak memory of a start-up process on
// 100,000 certificates is set against one on 1,000.
//
//   bench_startup                   the benchmarks and the ratios
//   bench_startup --populate N      (child) fills the database of PELMO_DATA_DIR
//   bench_startup --first-screen    (child) starts up there and prints
//                                   "peak-KiB ms cpu-ms counted-ms", then the
//                                   first screen and the count since the
//                                   process was started (PELMO_BENCH_T0)
//   bench_startup --reference       (child) the reference there, printed the same way
#include "benchdata.h"
#include "certlistmodel.h"
#include "dmremote.h"
#include "mainfrm.h"
#include "msghook.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Runs the event loop once round: posted events, timers due now and the window
// system's (expose, paint) are delivered before it returns.
void settle() {
    QEventLoop loop;
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
}

QTemporaryDir* g_dir = nullptr;
constexpr int kColdRuns = 15;

void quiet() {
    SetMessageHook([](const TMessageRequest&) { return 1; });
    TMainFrm::SetSplashEnabled(false);
}

bool populate(int Count) {
    QElapsedTimer t;
    t.start();
    if (!PopulateCertificates(TdmRemote::Instance()->GetDatabase(kCertAlias), false, Count))
        return false;
    std::fprintf(stderr, "database of %d certificates filled in %lld ms\n", Count, t.elapsed());
    return true;
}

void prepare() {
    if (g_dir) return;
    g_dir = new QTemporaryDir;
    qputenv("PELMO_DATA_DIR", g_dir->path().toUtf8());
    quiet();
    ConnectDatabase(DefaultAliases());
    if (!populate(kCerts)) std::abort();
}

// The start-up measured: the window made, started (the database opened), shown and
// its first screen drawn.
std::unique_ptr<TMainFrm> firstScreen() {
    auto w = std::make_unique<TMainFrm>();
    if (!w->Startup()) return nullptr;
    w->resize(1200, 800);
    w->show();
    settle(); // the first screen of rows is read here
    benchmark::DoNotOptimize(w->ListModel()->CertCount());
    return w;
}

// The list's first page as the list model reads it: the count, then 128 rows
// put in Tree as text, the count in Status.
int firstPageQuery(const QSqlDatabase& Db, QTreeWidget* Tree, QStatusBar* Status) {
    QSqlQuery count(Db);
    if (!count.exec(QStringLiteral("SELECT count(*) FROM cert")) || !count.next()) return -1;
    Status->showMessage(QStringLiteral("позицій: %1").arg(count.value(0).toInt()));
    QSqlQuery q(Db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral(
            "SELECT c.cor_id, c.cor_number, c.cor_fill_date, c.cor_fill_place, c.cor_fill_name, "
            "c.cor_orig_name, c.cor_dest_name, e.cor_cli_name, i.cor_cli_name "
            "FROM cert c LEFT JOIN cert_client e ON e.cor_cli_id = c.cor_cli1_id "
            "LEFT JOIN cert_client i ON i.cor_cli_id = c.cor_cli2_id "
            "ORDER BY c.cor_fill_date DESC, c.cor_id DESC LIMIT 128 OFFSET 0")))
        return -1;
    QList<QTreeWidgetItem*> items;
    while (q.next()) {
        QStringList texts;
        texts << q.value(1).toString() + u'\n' + q.value(2).toDate().toString(u"dd.MM.yyyy")
              << q.value(3).toString() + u'\n' + q.value(4).toString() << q.value(7).toString()
              << q.value(8).toString() << q.value(5).toString() << q.value(6).toString();
        items << new QTreeWidgetItem(texts);
    }
    Tree->addTopLevelItems(items);
    return int(items.size());
}

// The reference: the database opened as the program opens it, a main window
// with the first page in a tree view and the count in its status bar.
std::unique_ptr<QMainWindow> referenceScreen(int& Rows) {
    if (ConnectDatabase(DefaultAliases()) < 0) {
        Rows = -1;
        return nullptr;
    }
    auto w = std::make_unique<QMainWindow>();
    auto* tree = new QTreeWidget(w.get());
    tree->setHeaderLabels({QStringLiteral("Номер"), QStringLiteral("Місце"),
                           QStringLiteral("Експортер"), QStringLiteral("Одержувач"),
                           QStringLiteral("Походження"), QStringLiteral("Призначення")});
    w->setCentralWidget(tree);
    Rows = firstPageQuery(TdmRemote::Instance()->GetDatabase(kCertAlias), tree, w->statusBar());
    w->resize(1200, 800);
    w->show();
    settle();
    return w;
}

} // namespace

static void BM_StartupToListAttached(benchmark::State& state) {
    prepare();
    for (auto _ : state) {
        std::unique_ptr<TMainFrm> w = firstScreen();
        state.PauseTiming();
        if (!w) {
            state.SkipWithError("start-up failed");
            return;
        }
        w->close();
        w.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartupToListAttached)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3);

static void BM_ReferenceTreeWithFirstPageAndCount(benchmark::State& state) {
    prepare();
    for (auto _ : state) {
        int rows = 0;
        std::unique_ptr<QMainWindow> w = referenceScreen(rows);
        state.PauseTiming();
        if (!w || rows != 128) {
            state.SkipWithError("first page not read");
            return;
        }
        w->close();
        w.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReferenceTreeWithFirstPageAndCount)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3);

namespace {

// Keeps the medians of the repetitions for the ratio printed at the end.
class TMedianReporter : public benchmark::ConsoleReporter {
public:
    TMedianReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& Runs) override {
        for (const Run& r : Runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                Medians[r.run_name.function_name] = {r.GetAdjustedRealTime(),
                                                     r.GetAdjustedCPUTime()};
        ConsoleReporter::ReportRuns(Runs);
    }
    std::map<std::string, std::pair<double, double>> Medians;
};

double monotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Since the parent started this process (PELMO_BENCH_T0: its monotonic clock then).
double sinceStartMs() {
    return monotonicMs() - qEnvironmentVariable("PELMO_BENCH_T0").toDouble();
}

// Runs this program again in another mode with its own data folder; its output, none when it
// failed.
std::optional<QByteArray> child(const QString& DataDir, const QStringList& Args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PELMO_DATA_DIR"), DataDir);
    env.insert(QStringLiteral("PELMO_BENCH_T0"), QString::number(monotonicMs(), 'f', 3));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(), Args);
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return p.readAllStandardOutput().trimmed();
}

// What a child that showed a window tells: its peak memory, the time to its first screen,
// and to the number of certificates shown; the last two again from the process started.
struct TColdRun {
    double PeakKb = 0, Ms = 0, CpuMs = 0, CountedMs = 0, WholeMs = 0, WholeCountedMs = 0;
};

std::optional<TColdRun> coldRun(const QString& DataDir, const char* Mode) {
    const std::optional<QByteArray> out = child(DataDir, {QString::fromLatin1(Mode)});
    if (!out) return std::nullopt;
    const QList<QByteArray> f = out->split(' ');
    if (f.size() != 6) return std::nullopt;
    return TColdRun{f[0].toDouble(), f[1].toDouble(), f[2].toDouble(),
                    f[3].toDouble(), f[4].toDouble(), f[5].toDouble()};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The peak resident memory of this program image (VmHWM): unlike getrusage's figure
// it does not carry over the parent's peak through fork and exec.
long peakRssKbSinceExec() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return maxRssKb();
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return maxRssKb();
}

double cpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

int childMain(int argc, char** argv) {
    quiet();
    int code = 0;
    const std::string mode = argv[1];
    if (mode == "--populate" && argc > 2) {
        code = ConnectDatabase(DefaultAliases()) >= 0 && populate(std::atoi(argv[2])) ? 0 : 1;
    } else if (mode == "--first-screen") {
        QElapsedTimer t;
        t.start();
        const double cpu = cpuMs();
        std::unique_ptr<TMainFrm> w = firstScreen();
        const double ms = t.nsecsElapsed() / 1e6;
        const double wholeMs = sinceStartMs();
        const double cpuSpent = cpuMs() - cpu;
        // Then until the status bar has the number of certificates.
        if (w) {
            QLabel* panel = w->findChild<QLabel*>("StatusPanel1");
            QEventLoop loop;
            QTimer look;
            QObject::connect(&look, &QTimer::timeout, &loop, [&] {
                if (!panel->text().isEmpty()) loop.quit();
            });
            QTimer::singleShot(10000, &loop, &QEventLoop::quit);
            look.start(1);
            if (panel->text().isEmpty()) loop.exec();
        }
        const bool counted = w && !w->findChild<QLabel*>("StatusPanel1")->text().isEmpty();
        const double countedMs = t.nsecsElapsed() / 1e6;
        const double wholeCountedMs = sinceStartMs();
        if (counted)
            std::printf("%ld %.2f %.2f %.2f %.2f %.2f\n", peakRssKbSinceExec(), ms, cpuSpent,
                        countedMs, wholeMs, wholeCountedMs);
        else
            code = 1;
        if (w) w->close();
    } else {
        QElapsedTimer t;
        t.start();
        const double cpu = cpuMs();
        int rows = 0;
        std::unique_ptr<QMainWindow> w = referenceScreen(rows);
        const double ms = t.nsecsElapsed() / 1e6;
        const double wholeMs = sinceStartMs();
        std::printf("%ld %.2f %.2f %.2f %.2f %.2f\n", peakRssKbSinceExec(), ms, cpuMs() - cpu, ms,
                    wholeMs, wholeMs);
        code = w && rows == 128 ? 0 : 1;
    }
    TdmRemote::ReleaseInstance();
    TdmServer::ReleaseEmbeddedServer();
    return code;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 1 &&
        (std::strcmp(argv[1], "--populate") == 0 || std::strcmp(argv[1], "--first-screen") == 0 ||
         std::strcmp(argv[1], "--reference") == 0))
        return childMain(argc, argv);

    benchmark::Initialize(&argc, argv);
    TMedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("peak memory of this process (max RSS): %.1f MiB\n", maxRssKb() / 1024.0);
    TdmRemote::ReleaseInstance();
    TdmServer::ReleaseEmbeddedServer();

    const auto startup = reporter.Medians.find("BM_StartupToListAttached");
    const auto inProcessRef = reporter.Medians.find("BM_ReferenceTreeWithFirstPageAndCount");
    if (startup != reporter.Medians.end() && inProcessRef != reporter.Medians.end())
        std::printf(
            "start-up median %.1f ms (CPU %.1f ms), reference median %.1f ms (CPU %.1f ms): "
            "ratio %.2fx (CPU %.2fx)\n",
            startup->second.first, startup->second.second, inProcessRef->second.first,
            inProcessRef->second.second, startup->second.first / inProcessRef->second.first,
            startup->second.second / inProcessRef->second.second);

    // The same in fresh processes, as a user starts the program: one run of each first
    // (the files in the system's cache, the settings written), then runs in turn.
    QTemporaryDir small;
    if (!g_dir || !child(small.path(), {QStringLiteral("--populate"), QStringLiteral("1000")})) {
        std::printf("fresh processes: not measured (no database)\n");
        return 1;
    }
    // A start here may run at either of two speeds, whatever it is: each round's start-up
    // is also set against the reference of the same round, the two run in either order.
    std::vector<double> startMs, startCpu, countedMs, refMs, refCpu, largeKb, smallKb, paired,
        pairedCounted, wholeMs, wholeCountedMs, wholeRefMs, pairedWhole;
    for (int i = 0; i <= kColdRuns; ++i) {
        std::optional<TColdRun> large, reference;
        if (i % 2) {
            large = coldRun(g_dir->path(), "--first-screen");
            reference = coldRun(g_dir->path(), "--reference");
        } else {
            reference = coldRun(g_dir->path(), "--reference");
            large = coldRun(g_dir->path(), "--first-screen");
        }
        const auto few = coldRun(small.path(), "--first-screen");
        if (!large || !reference || !few) {
            std::printf("fresh processes: not measured (a child process failed)\n");
            return 1;
        }
        if (i == 0) continue;
        startMs.push_back(large->Ms);
        startCpu.push_back(large->CpuMs);
        countedMs.push_back(large->CountedMs);
        refMs.push_back(reference->Ms);
        refCpu.push_back(reference->CpuMs);
        largeKb.push_back(large->PeakKb);
        smallKb.push_back(few->PeakKb);
        paired.push_back(large->Ms / reference->Ms);
        pairedCounted.push_back(large->CountedMs / reference->Ms);
        wholeMs.push_back(large->WholeMs);
        wholeCountedMs.push_back(large->WholeCountedMs);
        wholeRefMs.push_back(reference->WholeMs);
        pairedWhole.push_back(large->WholeCountedMs / reference->WholeMs);
    }
    std::printf("fresh process, median of %d: start-up %.1f ms (CPU %.1f ms), reference %.1f ms "
                "(CPU %.1f ms): "
                "ratio %.2fx (CPU %.2fx)\n",
                kColdRuns, median(startMs), median(startCpu), median(refMs), median(refCpu),
                median(startMs) / median(refMs), median(startCpu) / median(refCpu));
    std::printf("fresh process, median of %d: the number of certificates shown after %.1f ms: "
                "ratio %.2fx\n",
                kColdRuns, median(countedMs), median(countedMs) / median(refMs));
    std::printf("fresh process, median of the %d rounds' own ratios: first screen %.2fx, "
                "number shown %.2fx\n",
                kColdRuns, median(paired), median(pairedCounted));
    std::printf("whole process, median of %d, from the process started: first screen %.1f ms, "
                "rows drawn and counted %.1f ms; reference %.1f ms: ratio %.2fx (first screen "
                "%.2fx; median of the rounds' own ratios %.2fx)\n",
                kColdRuns, median(wholeMs), median(wholeCountedMs), median(wholeRefMs),
                median(wholeCountedMs) / median(wholeRefMs), median(wholeMs) / median(wholeRefMs),
                median(pairedWhole));
    std::printf("start-up peak memory (max RSS), median of %d: %.1f MiB with 1,000 certificates, "
                "%.1f MiB with "
                "%d: ratio %.2fx\n",
                kColdRuns, median(smallKb) / 1024.0, median(largeKb) / 1024.0, kCerts,
                median(largeKb) / median(smallKb));
    return 0;
}
