// Reading and writing a settings file of realistic size: every window creates
// one settings object when it opens and frees it when it closes.
#include "xmlinifile.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {
// Writes 30 sections, freedir0 to freedir2900, each with an 88-character CDATA value, 20 pairs
// such as switem3=111 and 10 history strings, then returns the path inside the temporary
// directory.
QString makeFile(const QTemporaryDir& dir) {
    const QString path = dir.filePath("pelmo.ini");
    TXmlIniFile ini(path);
    for (int s = 0; s < 30; ++s) {
        const QString section = QStringLiteral("freedir%1").arg(s * 100);
        ini.WriteCDataSection(section, "Placement", QString(88, u'A'));
        QStringList pairs;
        for (int k = 0; k < 20; ++k)
            pairs << QStringLiteral("switem%1=%2").arg(k).arg(k * 37);
        ini.WriteSection(section, "PrivateSettings", pairs);
        ini.WriteStrings(section, "FindHistory", QStringList(10, QStringLiteral("пошук")));
    }
    return path;
}
} // namespace

static void BM_OpenAndRead(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = makeFile(dir);
    for (auto _ : state) {
        TXmlIniFile ini(path);
        QStringList pairs;
        // freedir1500 is section 15, in the middle of the file.
        ini.ReadSectionValues("freedir1500", "PrivateSettings", pairs);
        benchmark::DoNotOptimize(pairs);
    }
}
BENCHMARK(BM_OpenAndRead);

static void BM_OpenWriteSave(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = makeFile(dir);
    int n = 0;
    for (auto _ : state) {
        // The object is made and destroyed on each iteration, as a window does when it opens and
        // closes; the value written grows each time.
        TXmlIniFile ini(path);
        ini.WriteInteger("main", "Counter", ++n);
    }
}
BENCHMARK(BM_OpenWriteSave);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
