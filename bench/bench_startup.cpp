// Start-up of the main window on 100,000 certificates (5 goods lines each):
// from creating the window to the list attached and its first screen of rows
// read, without the splash wait; then the peak memory of the process.
#include "benchdata.h"
#include "dmremote.h"
#include "mainfrm.h"
#include "msghook.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTreeView>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <sys/resource.h>

namespace {
QTemporaryDir* g_dir = nullptr;

void prepare() {
    if (g_dir)
        return;
    g_dir = new QTemporaryDir;
    qputenv("PELMO_DATA_DIR", g_dir->path().toUtf8());
    SetMessageHook([](const TMessageRequest&) { return 1; });
    TMainFrm::SetSplashEnabled(false);
    ConnectDatabase(DefaultAliases());
    QElapsedTimer t;
    t.start();
    if (!PopulateCertificates(TdmRemote::Instance()->GetDatabase(kCertAlias), false))
        std::abort();
    std::fprintf(stderr, "database of %d certificates filled in %lld ms\n", kCerts, t.elapsed());
}
} // namespace

static void BM_StartupToListAttached(benchmark::State& state) {
    prepare();
    for (auto _ : state) {
        TMainFrm w;
        if (!w.Startup()) {
            state.SkipWithError("start-up failed");
            return;
        }
        w.resize(1200, 800);
        w.show();
        QApplication::processEvents(); // the first screen of rows is read here
        benchmark::DoNotOptimize(w.ListModel->CertCount());
        state.PauseTiming();
        w.close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartupToListAttached)->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("peak memory (max RSS): %.1f MiB\n", ru.ru_maxrss / 1024.0);
    TdmRemote::ReleaseInstance();
    TdmServer::ReleaseEmbeddedServer();
    return 0;
}
