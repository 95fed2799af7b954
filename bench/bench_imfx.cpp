// Packages with 20 MB of page images: building one and importing it, side by
// side in one run with `zip -6` and `unzip` of the member files the package
// holds (the same bytes to compress and to expand, so the ratio shows our own
// work: reading pages, Base64, XML, checksums, the database and the files).
#include "benchdata.h"
#include "docimages.h"
#include "imfxpackage.h"
#include "safezip.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

namespace {

// Page files like scans: mostly compressed images (noise), a few bitmaps.
void MakePages(const QString& Folder, QStringList& Files) {
    // A fixed seed produces the same pages on every run. Every fifth file is a 1 MiB bitmap and
    // the rest are 2 MiB each. Files are added until 20 MiB is reached: four jpg (8 MiB), a bmp
    // (9), four jpg (17), a bmp (18), one jpg (20). That makes 11 files, 2 of them bitmaps.
    QRandomGenerator rng(42);
    qint64 total = 0;
    for (int i = 0; total < (20ll << 20); ++i) {
        const bool bitmap = i % 5 == 4;
        QByteArray bytes(bitmap ? (1 << 20) : (2 << 20), '\0');
        if (bitmap) {
            // A scanned page as a bitmap: white with a little text-like noise.
            bytes.fill('\xff');
            for (int k = 0; k < bytes.size(); k += 97)
                bytes[k] = char(rng.bounded(256));
        } else {
            // Random words fill the whole page, so it barely compresses, like an image that is
            // already compressed.
            rng.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        }
        const QString path =
            QDir(Folder).filePath(QStringLiteral("page%1.%2").arg(i).arg(bitmap ? "bmp" : "jpg"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        Files << path;
        total += bytes.size();
    }
}

// Takes the upper middle for even counts. runs is at least 1, so the vectors passed in are never
// empty.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// True only if the program ends within ten minutes with exit code 0.
bool Run(const QString& Program, const QStringList& Args, const QString& Dir) {
    QProcess p;
    p.setWorkingDirectory(Dir);
    p.start(Program, Args);
    return p.waitForFinished(600000) && p.exitCode() == 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs =
        qEnvironmentVariableIntValue("RUNS") > 0 ? qEnvironmentVariableIntValue("RUNS") : 5;
    std::unique_ptr<TBenchDb> db(NewSqliteBenchDb(QStringLiteral("imfxbench")));
    if (!db) {
        std::fprintf(stderr, "no database\n");
        return 1;
    }
    QSqlDatabase sql = db->remote->GetDatabase(kCertAlias);
    QTemporaryDir work;
    const QString pages = work.filePath(QStringLiteral("pages")),
                  members = work.filePath(QStringLiteral("members"));
    QDir().mkpath(pages);
    QDir().mkpath(members);
    QStringList files;
    MakePages(pages, files);
    QSqlQuery q(sql);
    // A bare certificate row for the pages to belong to; its id comes back from the insert.
    q.exec(QStringLiteral(
        "INSERT INTO cert (cor_type, cor_lang, cor_dest_name) VALUES (1, 'UA', 'POLAND')"));
    const int corId = q.lastInsertId().toInt();
    TImfxImageDocuments docs;
    docs.SetDatabase(sql);
    // Pages are dealt round-robin to four documents: document 1 gets files 0, 4 and 8, and
    // document 4 gets files 3 and 7.
    for (int d = 0; d < 4; ++d) {
        auto doc = std::make_unique<TImfxImageDoc>(
            QStringLiteral("1101"), QStringLiteral("%1").arg(d + 1), QDate(2026, 3, 1));
        for (int i = d; i < files.size(); i += 4)
            doc->AddPage(files[i]);
        docs.Add(std::move(doc));
    }
    docs.UpdateCorID(corId, false);

    // The members the package holds, for the reference.
    const QString package = work.filePath(QStringLiteral("bench.imfx"));
    // A first build outside the timings, only to get the members. Each member is read out of the
    // package and written to members, which is zip's input in the rounds.
    TImfxBuildResult built = BuildImfxPackage(*db->remote, corId, package, false);
    if (!built.Ok) {
        std::fprintf(stderr, "build failed: %s\n", qPrintable(built.Error));
        return 1;
    }
    TSafeZipReader zip;
    zip.SetLimits(1ll << 30, 1ll << 31);
    zip.OpenFile(package);
    qint64 memberBytes = 0;
    for (const QString& name : zip.MemberNames()) {
        QByteArray bytes;
        zip.Read(name, bytes);
        memberBytes += bytes.size();
        QFile f(QDir(members).filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    }
    std::printf("package: %d members, %.1f MB of members, %.1f MB packed, %.1f MB of page files\n",
                int(built.Members.size()), memberBytes / 1048576.0,
                QFileInfo(package).size() / 1048576.0,
                std::accumulate(files.begin(), files.end(), 0.0, [](double s, const QString& f) {
                    return s + QFileInfo(f).size();
                }) / 1048576.0);

    std::vector<double> build, import, zipT, unzipT;
    const QString images = work.filePath(QStringLiteral("imported")),
                  unzipped = work.filePath(QStringLiteral("unzipped"));
    // Each round times our build, our import, zip of the members and unzip of that archive, one
    // after another, so drift in the machine's speed affects all four alike.
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        // The package and the imported images are removed before each round, so every build and
        // every import writes from scratch.
        QFile::remove(package);
        t.start();
        built = BuildImfxPackage(*db->remote, corId, package, false);
        build.push_back(t.nsecsElapsed() / 1e6);
        QDir(images).removeRecursively();
        TImfxImportOptions options;
        options.ImagesFolder = images;
        t.restart();
        const TImfxImportResult imported = ImportImfxPackage(*db->remote, package, options);
        import.push_back(t.nsecsElapsed() / 1e6);
        // Checked after both timings. A failed build or import ends the program.
        if (!built.Ok || imported.CorId <= 0) {
            std::fprintf(stderr, "round trip failed: %s %s\n", qPrintable(built.Error),
                         qPrintable(imported.Detail));
            return 1;
        }

        // ref.zip is removed because zip adds to an existing archive rather than replacing it.
        const QString ref = work.filePath(QStringLiteral("ref.zip"));
        QFile::remove(ref);
        QDir(unzipped).removeRecursively();
        // zip runs inside members with bare file names, so the archive holds the same names the
        // package does.
        QStringList args{QStringLiteral("-q"), QStringLiteral("-6"), ref};
        args += QDir(members).entryList(QDir::Files);
        t.restart();
        // The zip and unzip timings include starting each process.
        Run(QStringLiteral("zip"), args, members);
        zipT.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        Run(QStringLiteral("unzip"),
            {QStringLiteral("-q"), QStringLiteral("-o"), ref, QStringLiteral("-d"), unzipped},
            work.path());
        unzipT.push_back(t.nsecsElapsed() / 1e6);
    }
    // A ratio above 1 means our step takes longer than the archive tool on the same bytes; e.g. a
    // 300 ms build against a 200 ms zip prints 1.50x.
    const double b = Median(build), i = Median(import), z = Median(zipT), u = Median(unzipT);
    std::printf(
        "build package   median %8.1f ms   zip -6 of its members  median %8.1f ms   ratio %.2fx\n",
        b, z, b / z);
    std::printf(
        "import package  median %8.1f ms   unzip of that archive  median %8.1f ms   ratio %.2fx\n",
        i, u, i / u);
    std::printf(
        "round trip      median %8.1f ms   zip -6 + unzip         median %8.1f ms   ratio %.2fx\n",
        b + i, z + u, (b + i) / (z + u));
    return 0;
}
