// The Debian package of the build under test, unpacked into a scratch root by
// the fixture "deb": what it holds, its desktop files, and the programs run
// from there finding their library and data from their own location.
#include "printtestenv.h"
#include "safezip.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// PELMO_DEB_DIR is a string literal, pasted to "/root" at compile time. The same directory holds
// out/pelmo.deb, read further down.
const QString kRoot = QStringLiteral(PELMO_DEB_DIR "/root");

// code stays -1 when the program timed out or did not exit normally.
struct TRun {
    int code = -1;
    QString out, err;
};

// A clean environment: no display, no user folders, no data folder unless given.
QProcessEnvironment Env(const QString& Home) {
    // Display variables are removed so the programs cannot reach a display server. Locale
    // overrides are removed so the LANG set last, or a test's own LC_ALL, decides the language.
    // PELMO_* variables are removed so the data folder and signing inputs come only from what a
    // test adds.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "PELMO_DATA_DIR",
                          "LC_ALL", "LC_MESSAGES", "LANGUAGE", "PELMO_EDS_KEYFILE",
                          "PELMO_EDS_PASSWORD_FILE", "PELMO_EDS_CAFILE"})
        env.remove(v);
    env.insert("HOME", Home);
    for (const char* v :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        // Each XDG folder lies under Home and is named by its variable in lower case.
        // XDG_DATA_HOME, for example, becomes Home/xdg_data_home, the path the portable test
        // checks.
        const QString dir = Home + u'/' + QString::fromLatin1(v).toLower();
        QDir().mkpath(dir);
        env.insert(v, dir);
    }
    env.insert("LANG", "C.UTF-8");
    return env;
}

TRun RunProgram(const QString& Program, const QStringList& Args, const QProcessEnvironment& Env) {
    QProcess p;
    p.setProcessEnvironment(Env);
    p.start(Program, Args);
    TRun r;
    // After 180 s the process is killed and reaped. The result then keeps code -1, and err names
    // the program.
    if (!p.waitForFinished(180000)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("did not finish: ") + Program;
        return r;
    }
    // A crash gives -1 rather than whatever exit code QProcess reports for it.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

bool Tool(const QString& Program, const QStringList& Args, QString* Output = nullptr) {
    QProcess p;
    // Merged channels, so Output holds stdout and stderr together for failure messages.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(Program, Args);
    // Success needs all three: finished within 120 s, a normal exit, and status 0. Output is
    // filled even on failure.
    const bool ok =
        p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (Output) *Output = QString::fromUtf8(p.readAll());
    return ok;
}

std::string Str(const TRun& r) {
    // Both streams joined into one std::string, for gtest failure messages.
    return (r.out + r.err).toStdString();
}

// A copy of one program in a tree of its own, with or without the signing library.
QString CopyProgram(const QString& Tree, const QString& Name, bool WithLibrary) {
    // The copy mirrors the package layout under Tree, so the program finds usr/lib/pelmo/EDS at
    // the same place relative to its own usr/bin. EXPECT is used because this helper returns a
    // value.
    QDir().mkpath(Tree + QStringLiteral("/usr/bin"));
    const QString program = Tree + QStringLiteral("/usr/bin/") + Name;
    EXPECT_TRUE(QFile::copy(kRoot + QStringLiteral("/usr/bin/") + Name, program));
    if (WithLibrary) {
        QDir().mkpath(Tree + QStringLiteral("/usr/lib/pelmo/EDS"));
        EXPECT_TRUE(QFile::copy(kRoot + QStringLiteral("/usr/lib/pelmo/EDS/libEUCustom.so"),
                                Tree + QStringLiteral("/usr/lib/pelmo/EDS/libEUCustom.so")));
    }
    return program;
}

} // namespace

TEST(DebPackage, HoldsTheProgramsLibraryDataAndDesktopFiles) {
    // Every later test relies on kRoot, so a missing tree stops here with a clear message.
    ASSERT_TRUE(QFileInfo(kRoot).isDir()) << "the fixture deb_pack did not run";
    const char* files[] = {
        "usr/bin/pelmo",
        "usr/bin/pelmo-admin",
        "usr/lib/pelmo/EDS/libEUCustom.so",
        "usr/share/pelmo/exchange.xml",
        "usr/share/applications/ua.pelmo.Pelmo.desktop",
        "usr/share/metainfo/ua.pelmo.Pelmo.metainfo.xml",
        "usr/share/icons/hicolor/scalable/apps/ua.pelmo.Pelmo.svg",
        "usr/share/doc/pelmo/copyright",
        "usr/share/doc/pelmo/changelog.gz",
        "usr/share/man/man1/pelmo.1.gz",
        "usr/share/man/man1/pelmo-admin.1.gz",
    };
    // A zero size also fails, so an empty placeholder file does not count as packaged.
    for (const char* f : files)
        EXPECT_GT(QFileInfo(kRoot + u'/' + QLatin1String(f)).size(), 0) << f;
    for (const char* f : {"usr/bin/pelmo", "usr/bin/pelmo-admin"})
        EXPECT_TRUE(QFileInfo(kRoot + u'/' + QLatin1String(f)).isExecutable()) << f;
    // Nothing else of the build tree travels: no test programs, no tools.
    QStringList all;
    // Hidden files are counted too; directories are not. The count must equal the list above, so
    // any extra file fails, and all files are printed for the diagnosis.
    for (QDirIterator it(kRoot, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();)
        all << QDir(kRoot).relativeFilePath(it.next());
    EXPECT_EQ(all.size(), int(std::size(files))) << all.join(u' ').toStdString();

    // The same sample configuration the program carries compiled in.
    QFile sample(kRoot + QStringLiteral("/usr/share/pelmo/exchange.xml")),
        source(QStringLiteral(PELMO_SOURCE_DIR "/data/exchange.xml"));
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly) && source.open(QIODevice::ReadOnly));
    EXPECT_EQ(sample.readAll(), source.readAll());

    // Dependencies: those dpkg-shlibdeps found and those Qt loads at run time.
    QString control;
    // dpkg-deb -f prints the control fields of the built .deb. The multiline regex then takes the
    // rest of the Depends line.
    ASSERT_TRUE(Tool("dpkg-deb", {"-f", PELMO_DEB_DIR "/out/pelmo.deb"}, &control))
        << control.toStdString();
    const auto depends =
        QRegularExpression(QStringLiteral("(?m)^Depends: (.*)$")).match(control).captured(1);
    // Entries ending in "(>=" must carry a version constraint; the others only need to be named.
    for (const char* d : {"libc6 (>=", "libqt6widgets6 (>=", "libssl3", "libpugixml1v5",
                          "qt6-qpa-plugins", "libqt6sql6-sqlite", "qt6-translations-l10n"})
        EXPECT_TRUE(depends.contains(QLatin1String(d))) << d << " in " << depends.toStdString();
    // The trailing newline makes the match exact, so a longer version sharing this prefix fails.
    EXPECT_TRUE(control.contains(QStringLiteral("Version: " PELMO_VERSION "\n")))
        << control.toStdString();
    // The changelog's latest entry is this version.
    QString changelog;
    // gzip -dc writes the decompressed text to stdout. The first line names the package and this
    // version.
    ASSERT_TRUE(Tool("gzip", {"-dc", kRoot + QStringLiteral("/usr/share/doc/pelmo/changelog.gz")},
                     &changelog));
    EXPECT_TRUE(changelog.startsWith(QStringLiteral("pelmo (" PELMO_VERSION ") ")))
        << changelog.toStdString();
}

TEST(DebPackage, DesktopEntryAndAppStreamDataValidate) {
    QString out;
    const QString desktop =
        kRoot + QStringLiteral("/usr/share/applications/ua.pelmo.Pelmo.desktop");
    // The validator says nothing about a clean file; warnings count too.
    EXPECT_TRUE(Tool("desktop-file-validate", {desktop}, &out)) << out.toStdString();
    // Exit status 0 alone is not enough: any warning text also fails the test.
    EXPECT_TRUE(out.trimmed().isEmpty()) << out.toStdString();
    // --no-net keeps validation offline, and --strict turns pedantic issues into failures.
    EXPECT_TRUE(Tool("appstreamcli",
                     {"validate", "--no-net", "--strict",
                      kRoot + QStringLiteral("/usr/share/metainfo/ua.pelmo.Pelmo.metainfo.xml")},
                     &out))
        << out.toStdString();
}

TEST(DebPackage, VersionAndHelpWithoutADisplay) {
    QTemporaryDir home;
    const QString pelmo = kRoot + QStringLiteral("/usr/bin/pelmo");
    // Our texts and Qt's own words of the help in the language of the locale.
    const QStringList uk{"Показати версію", "Застосування:", "Опції:"},
        ru{"Показать версию", "Использование:"};
    // The whole version line is matched, including its newline.
    const QStringList version{"pelmo " PELMO_VERSION "\n"};
    struct Case {
        const char* arg;
        const char* lang;  // LANG
        const char* lcAll; // LC_ALL, when set it wins
        QStringList expect;
    } cases[] = {
        {"--version", "C.UTF-8", nullptr, version}, {"-v", "uk_UA.UTF-8", nullptr, version},
        {"--help", "uk_UA.UTF-8", nullptr, uk},     {"--help", "ru_RU.UTF-8", nullptr, ru},
        {"--help", "C.UTF-8", nullptr, ru},         {"-h", "ru_RU.UTF-8", "uk_UA.UTF-8", uk},
    };
    for (const Case& c : cases) {
        // A fresh environment for each case, so an LC_ALL set in one case does not carry into the
        // next.
        QProcessEnvironment env = Env(home.path());
        env.insert("LANG", c.lang);
        if (c.lcAll) env.insert("LC_ALL", c.lcAll);
        const TRun r = RunProgram(pelmo, {c.arg}, env);
        EXPECT_EQ(r.code, 0) << c.arg << ' ' << c.lang << ": " << Str(r);
        for (const QString& e : c.expect)
            EXPECT_TRUE(r.out.contains(e)) << c.arg << ' ' << c.lang << ": " << Str(r);
    }
    // Wrong usage: exit status 2 and Qt's message in the language too.
    QProcessEnvironment env = Env(home.path());
    env.insert("LANG", "uk_UA.UTF-8");
    const TRun wrong = RunProgram(pelmo, {"--bogus"}, env);
    // Unknown options end with status 2 and a Ukrainian message on stderr.
    EXPECT_EQ(wrong.code, 2) << Str(wrong);
    EXPECT_TRUE(wrong.err.contains(QStringLiteral("Невідома опція"))) << Str(wrong);
    // No settings were read or written anywhere.
    QStringList left;
    // Env created the XDG folders themselves, so only files count here. Any file means a setting
    // or cache was written.
    for (QDirIterator it(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();)
        left << it.next();
    EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
}

// Certificate 1000 with its exporter and one goods line.
static void InsertSampleCertificate(TTestDatabase& db) {
    // ASSERT works here because the function returns void. Callers wrap it in
    // ASSERT_NO_FATAL_FAILURE so a failed insert stops the test.
    ASSERT_TRUE(db.Ok());
    ASSERT_TRUE(InsertRow(db.Db(), "cert_client",
                          {{"cor_cli_id", 1001},
                           {"cor_cli_name", "EXPORTER LLC"},
                           {"cor_cli_code", "12345678"},
                           {"cor_cli_adr", "1 Main St, Kyiv"},
                           {"cor_cli_cnt_name", "UKRAINE"}}));
    // The exporter is linked through cor_cli1_id = 1001. Fill place and date print as "KYIV,
    // 15.03.2026", the phrase checked in the PDF.
    ASSERT_TRUE(InsertRow(db.Db(), "cert",
                          {{"cor_id", 1000},
                           {"cor_type", 1},
                           {"cor_number", "UA 123456"},
                           {"cor_lang", "EN"},
                           {"cor_cli1_id", 1001},
                           {"cor_orig_name", "UKRAINE"},
                           {"cor_dest_code", "DE"},
                           {"cor_dest_name", "GERMANY"},
                           {"cor_fill_place", "KYIV"},
                           {"cor_fill_date", QDate(2026, 3, 15)}}));
    // Quantity 20000 with unit kg prints as "20000 kg".
    ASSERT_TRUE(InsertRow(db.Db(), "cert_goods",
                          {{"cor_id", 1000},
                           {"cor_g_num", 1},
                           {"cor_g_name", "WHEATFLOUR"},
                           {"cor_g_quant", 20000},
                           {"cor_g_unit_name", "kg"}}));
}

TEST(DebPackage, AdminPrintsACertificateFromTheUnpackedTree) {
    TTestDatabase db(TEngine::SQLite);
    ASSERT_NO_FATAL_FAILURE(InsertSampleCertificate(db));
    QTemporaryDir home, out;
    QProcessEnvironment env = Env(home.path());
    env.insert("PELMO_DATA_DIR", db.DataDir());
    const QString pdf = out.filePath("cert.pdf");
    // Run from kRoot, so the program finds its library and data from the unpacked tree. The
    // database comes from PELMO_DATA_DIR.
    const TRun r = RunProgram(kRoot + QStringLiteral("/usr/bin/pelmo-admin"),
                              {"print-pdf", "--cert", "1000", "--mode", "1", "--out", pdf}, env);
    ASSERT_EQ(r.code, 0) << Str(r);
    QString text;
    // pdftotext with "-" writes the text to stdout, which Tool captures.
    ASSERT_TRUE(Tool("pdftotext", {pdf, "-"}, &text)) << text.toStdString();
    for (const char* word :
         {"EXPORTER LLC", "WHEATFLOUR", "20000 kg", "GERMANY", "KYIV, 15.03.2026"})
        EXPECT_TRUE(text.contains(QLatin1String(word))) << word << " in\n" << text.toStdString();
}

TEST(DebPackage, SigningLibraryFoundInItsInstalledFolder) {
    TTestDatabase db(TEngine::SQLite);
    ASSERT_NO_FATAL_FAILURE(InsertSampleCertificate(db));
    // A signer from a test authority, given for unattended use.
    QTemporaryDir work, home;
    auto path = [&](const char* name) { return work.filePath(QLatin1String(name)); };
    QString log;
    // A self-signed test CA valid for 2 days, then a signer key and request, then the signer
    // certificate issued by that CA, then a PKCS#12 bundle. The signer is exported with the
    // password stored in the password file below.
    ASSERT_TRUE(Tool("openssl",
                     {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", path("ca.key"),
                      "-out", path("ca.pem"), "-days", "2", "-subj", "/CN=Pelmo Package Test CA"},
                     &log))
        << log.toStdString();
    ASSERT_TRUE(Tool("openssl",
                     {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", path("s.key"), "-out",
                      path("s.csr"), "-subj", "/CN=Exporter"},
                     &log))
        << log.toStdString();
    ASSERT_TRUE(Tool("openssl",
                     {"x509", "-req", "-in", path("s.csr"), "-CA", path("ca.pem"), "-CAkey",
                      path("ca.key"), "-CAcreateserial", "-out", path("s.pem"), "-days", "2"},
                     &log))
        << log.toStdString();
    ASSERT_TRUE(Tool("openssl",
                     {"pkcs12", "-export", "-inkey", path("s.key"), "-in", path("s.pem"), "-out",
                      path("s.p12"), "-passout", "pass:secret"},
                     &log))
        << log.toStdString();
    {
        QFile pass(path("pass.txt"));
        ASSERT_TRUE(pass.open(QIODevice::WriteOnly));
        // The password file ends with a newline, as a file written by hand usually does.
        pass.write("secret\n");
    }
    QProcessEnvironment env = Env(home.path());
    env.insert("PELMO_DATA_DIR", db.DataDir());
    env.insert("PELMO_EDS_KEYFILE", path("s.p12"));
    env.insert("PELMO_EDS_PASSWORD_FILE", path("pass.txt"));
    auto exportSigned = [&](const QString& Program, const QString& File) {
        return RunProgram(Program, {"export-imfx", "--cert", "1000", "--out", File, "--signed"},
                          env);
    };

    // From the unpacked package: the library in usr/lib/pelmo/EDS signs every member.
    const QString signedFile = path("signed.imfx");
    TRun r = exportSigned(kRoot + QStringLiteral("/usr/bin/pelmo-admin"), signedFile);
    ASSERT_EQ(r.code, 0) << Str(r);
    TSafeZipReader zip;
    ASSERT_TRUE(zip.OpenFile(signedFile)) << zip.ErrorText().toStdString();
    QByteArray list, sig;
    // The signed archive must contain both the document list and its detached-name signature file.
    ASSERT_EQ(zip.Read("doclist.xml", list), TSafeZipReader::zsOk)
        << zip.MemberNames().join(u' ').toStdString();
    ASSERT_EQ(zip.Read("doclist.p7s", sig), TSafeZipReader::zsOk)
        << zip.MemberNames().join(u' ').toStdString();
    {
        QFile f(path("doclist.p7s"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(sig);
    }
    // Verifying against the test CA with -out writes the content embedded in the CMS structure. It
    // must equal doclist.xml, so the signature carries the list itself and chains to the CA.
    ASSERT_TRUE(Tool("openssl",
                     {"cms", "-verify", "-binary", "-inform", "DER", "-in", path("doclist.p7s"),
                      "-CAfile", path("ca.pem"), "-out", path("doclist.out")},
                     &log))
        << log.toStdString();
    QFile content(path("doclist.out"));
    ASSERT_TRUE(content.open(QIODevice::ReadOnly));
    EXPECT_EQ(content.readAll(), list);

    // The lookup is relative to the program: the same program moved to a tree
    // without the library cannot sign (and writes nothing); beside it again, it can.
    const QString bare = CopyProgram(path("bare"), QStringLiteral("pelmo-admin"), false);
    r = exportSigned(bare, path("bare.imfx"));
    EXPECT_EQ(r.code, 1) << Str(r);
    EXPECT_TRUE(r.err.contains(QStringLiteral("бібліотеку цифрового електронного підпису")) ||
                r.err.contains(QStringLiteral("библиотеку цифровой электронной подписи")))
        << Str(r);
    EXPECT_FALSE(QFileInfo::exists(path("bare.imfx")));
    // The same program with the library beside it in the mirrored layout signs again, so the
    // library is located relative to the program.
    const QString moved = CopyProgram(path("moved"), QStringLiteral("pelmo-admin"), true);
    r = exportSigned(moved, path("moved.imfx"));
    EXPECT_EQ(r.code, 0) << Str(r);
}

TEST(DebPackage, PortableFolderBesideTheUnpackedProgram) {
    // A writable database folder beside the program is its data folder.
    QTemporaryDir tree, home, out;
    // The usr/bin/database folder beside the copied program is used instead of the XDG data
    // folder.
    const QString admin = CopyProgram(tree.path(), QStringLiteral("pelmo-admin"), true);
    const QString portable = tree.filePath(QStringLiteral("usr/bin/database"));
    ASSERT_TRUE(QDir().mkpath(portable));
    const TRun r = RunProgram(
        admin, {"print-pdf", "--cert", "1", "--out", out.filePath("none.pdf")}, Env(home.path()));
    // Status 1 is expected: the database is new and holds no certificate 1. The run still creates
    // certdata.db.
    EXPECT_EQ(r.code, 1) << "no certificate 1 in a new database: " << Str(r);
    EXPECT_TRUE(QFileInfo::exists(portable + QStringLiteral("/certdata.db"))) << Str(r);
    // Nothing may be created under the user's data folder when the portable folder is used.
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("xdg_data_home/pelmo"))));
}
