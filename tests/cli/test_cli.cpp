// The conventions every pelmo-admin command keeps: the command list, per
// command help, exit status 2 with the usage for wrong usage, 1 with one line
// for a failure.
#include "testenv.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct TRun {
    int code = -1;
    QString out, err;
};

TRun Admin(const QStringList& args, const QString& dataDir = TestDataDir()) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Qt's own warning about a missing runtime folder is not ours to count.
    static QTemporaryDir runtime;
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("PELMO_DATA_DIR"), dataDir);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(PELMO_ADMIN_EXE), args);
    EXPECT_TRUE(p.waitForFinished(120000));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

TEST(AdminCommandLine, HelpListsEveryCommand) {
    const TRun r = Admin({QStringLiteral("--help")});
    EXPECT_EQ(r.code, 0);
    for (const char* c : {"create-schema", "print-pdf"})
        EXPECT_TRUE(r.out.contains(QLatin1String(c))) << c;
    const TRun one = Admin({QStringLiteral("print-pdf"), QStringLiteral("--help")});
    EXPECT_EQ(one.code, 0);
    EXPECT_TRUE(one.out.startsWith(QLatin1String("usage: pelmo-admin print-pdf --cert ID")));
}

TEST(AdminCommandLine, WrongUsageGivesTwoAndTheUsage) {
    struct Case {
        QStringList args;
        const char* usage;
    };
    const Case cases[] = {
        {{}, "usage: pelmo-admin COMMAND"},
        {{"no-such-command"}, "unknown command"},
        {{"print-pdf", "--cert"}, "usage: pelmo-admin print-pdf"},
        {{"print-pdf", "--cert", "1", "--cert", "2", "--out", "x.pdf"}, "usage: pelmo-admin print-pdf"},
        {{"print-pdf", "--cert", "x", "--out", "x.pdf"}, "usage: pelmo-admin print-pdf"},
        {{"print-pdf", "stray", "--cert", "1", "--out", "x.pdf"}, "usage: pelmo-admin print-pdf"},
        {{"create-schema", "--host", "h"}, "usage: pelmo-admin create-schema"},
    };
    for (const Case& c : cases) {
        const TRun r = Admin(c.args);
        EXPECT_EQ(r.code, 2) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.usage))) << r.err.toStdString();
    }
}

TEST(AdminCommandLine, FailureIsOneLineWithTheReason) {
    // A fresh data folder: the embedded database is made, the certificate is not there.
    QTemporaryDir data;
    const TRun r = Admin({QStringLiteral("print-pdf"), QStringLiteral("--cert"), QStringLiteral("4242"),
                          QStringLiteral("--out"), data.filePath(QStringLiteral("x.pdf"))},
                         data.path());
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.count(u'\n'), 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.startsWith(QLatin1String("pelmo-admin: print-pdf: "))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QLatin1String("4242")));
}

} // namespace
