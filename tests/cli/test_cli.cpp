// The conventions every pelmo-admin command keeps: the command list, per
// command help, exit status 2 with the usage for wrong usage, 1 with one line
// for a failure.
#include "testenv.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The result of one run: code is the exit code, or -1 when the process did not exit normally; out
// and err are read as UTF-8.
struct TRun {
    int code = -1;
    QString out, err;
};

// Each call starts a new pelmo-admin process with args and the data folder dataDir, waits up to
// two minutes, and returns what it printed. Only the files in dataDir carry over from one command
// to the next.
TRun Admin(const QStringList& args, const QString& dataDir = TestDataDir(),
           const QString& lang = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LC_ALL and LC_NUMERIC take precedence over LANG, so an inherited value would keep every run
    // on the same number locale.
    if (!lang.isEmpty()) {
        env.remove(QStringLiteral("LC_ALL"));
        env.remove(QStringLiteral("LC_NUMERIC"));
        env.insert(QStringLiteral("LANG"), lang);
    }
    // Qt's own warning about a missing runtime folder is not ours to count.
    static QTemporaryDir runtime;
    // The folder is static, so it is made on the first call and shared by every child run of this
    // test process.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("PELMO_DATA_DIR"), dataDir);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(PELMO_ADMIN_EXE), args);
    EXPECT_TRUE(p.waitForFinished(120000));
    // A crash gives -1, which cannot match the 0, 1 or 2 the tests expect.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

TEST(AdminCommandLine, HelpListsEveryCommand) {
    const TRun r = Admin({QStringLiteral("--help")});
    EXPECT_EQ(r.code, 0);
    // The top-level help must name these commands; the per-command help must begin with that
    // command's usage.
    for (const char* c : {"create-schema", "print-pdf"})
        EXPECT_TRUE(r.out.contains(QLatin1String(c))) << c;
    const TRun one = Admin({QStringLiteral("print-pdf"), QStringLiteral("--help")});
    EXPECT_EQ(one.code, 0);
    EXPECT_TRUE(one.out.startsWith(QLatin1String("usage: pelmo-admin print-pdf --cert ID")));
    // The commands over several certificates say how files are named and what the exit means.
    for (const char* c : {"print-pdf", "export-imfx", "send"}) {
        const TRun batch = Admin({QLatin1String(c), QStringLiteral("--help")});
        EXPECT_TRUE(batch.out.contains(QLatin1String("--found TEXT")) &&
                    batch.out.contains(QLatin1String("Exit status: 0 every certificate done; 1")))
            << batch.out.toStdString();
        // Expected true for print-pdf and export-imfx and false for send.
        EXPECT_EQ(batch.out.contains(QLatin1String("named ID_NUMBER.")), QLatin1String(c) != "send")
            << batch.out.toStdString();
    }
}

TEST(AdminCommandLine, WrongUsageGivesTwoAndTheUsage) {
    struct Case {
        QStringList args;
        const char* usage;
    };
    // Cases include no command, an unknown command, --cert without a value, a repeated or
    // non-numeric --cert with a single --out, a stray argument, --found with --out, --cert
    // together with --found, cert 0, the invalid date 2026-02-30, and --state with --cert.
    const Case cases[] = {
        {{}, "usage: pelmo-admin COMMAND"},
        {{"no-such-command"}, "unknown command"},
        {{"print-pdf", "--cert"}, "usage: pelmo-admin print-pdf"},
        {{"print-pdf", "--cert", "1", "--cert", "2", "--out", "x.pdf"},
         "usage: pelmo-admin print-pdf"},
        {{"print-pdf", "--cert", "x", "--out", "x.pdf"}, "usage: pelmo-admin print-pdf"},
        {{"print-pdf", "stray", "--cert", "1", "--out", "x.pdf"}, "usage: pelmo-admin print-pdf"},
        {{"create-schema", "--host", "h"}, "usage: pelmo-admin create-schema"},
        {{"print-pdf", "--found", "x", "--out", "x.pdf"}, "usage: pelmo-admin print-pdf"},
        {{"print-pdf", "--cert", "1", "--found", "x", "--out-dir", "."},
         "usage: pelmo-admin print-pdf"},
        {{"export-imfx", "--cert", "1", "--cert", "2", "--out", "x.imfx"},
         "usage: pelmo-admin export-imfx"},
        {{"export-imfx", "--cert", "1", "--cert", "0", "--out-dir", "."},
         "usage: pelmo-admin export-imfx"},
        {{"send", "--found", "x", "--from", "2026-02-30"}, "usage: pelmo-admin send"},
        {{"send", "--state", "sent", "--cert", "1"}, "usage: pelmo-admin send"},
    };
    for (const Case& c : cases) {
        // These runs use the process's shared data folder, because wrong usage must be refused
        // before any certificate is looked up.
        const TRun r = Admin(c.args);
        EXPECT_EQ(r.code, 2) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.usage))) << r.err.toStdString();
    }
}

TEST(AdminCommandLine, FailureIsOneLineWithTheReason) {
    // A fresh data folder: the embedded database is made, the certificate is not there.
    QTemporaryDir data;
    // The output file points into the same fresh folder, so the run fails only because certificate
    // 4242 is missing.
    const TRun r =
        Admin({QStringLiteral("print-pdf"), QStringLiteral("--cert"), QStringLiteral("4242"),
               QStringLiteral("--out"), data.filePath(QStringLiteral("x.pdf"))},
              data.path());
    EXPECT_EQ(r.code, 1);
    // Exactly one newline means a single terminated line of reason.
    EXPECT_EQ(r.err.count(u'\n'), 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.startsWith(QLatin1String("pelmo-admin: print-pdf: "))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QLatin1String("4242")));
}

// The goods of a workbook into a stored certificate as the import window fills
// them: weights shown "1,234" or "1 234" stored as 1234 and the 12-digit invoice
// number whole, whatever the number locale of the run; cells that read two ways
// refused and named, nothing stored then.
TEST(AdminImportGoods, WeightsAndInvoiceNumbersUnderEveryLocale) {
    QTemporaryDir data;
    const QString book = QStringLiteral(PELMO_COPIES_FIXTURES "/weights.xlsx");
    // The first run makes the embedded database; the certificate is not there yet.
    TRun r = Admin({"import-goods", "--cert", "1", book, "--rows", "2-8", "--name", "A", "--weight",
                    "B", "--hidden", "skip"},
                   data.path());
    // This run exits 1 because certificate 1 does not exist; it is made only so that certdata.db
    // exists for the insert below.
    ASSERT_EQ(r.code, 1) << r.err.toStdString();
    int cert = 0;
    {
        // The block scope destroys db and q before removeDatabase, so Qt does not find the
        // connection still in use.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("goods"));
        db.setDatabaseName(data.filePath(QStringLiteral("certdata.db")));
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery q(db);
        ASSERT_TRUE(
            q.exec("INSERT INTO cert (cor_type, cor_lang, cor_status) VALUES (1, 'UA', 'N')"))
            << q.lastError().text().toStdString();
        cert = q.lastInsertId().toInt();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("goods"));
    // The connection is reopened for each read because a child process writes the file between
    // reads. The lambda returns weight and invoice number per goods row in cor_g_num order, or an
    // empty list if the file does not open.
    auto goods = [&] {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("goods"));
        db.setDatabaseName(data.filePath(QStringLiteral("certdata.db")));
        QList<QPair<double, QString>> out;
        if (db.open()) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("SELECT cor_g_quant, cor_g_inv_num FROM cert_goods WHERE cor_id "
                                  "= %1 ORDER BY cor_g_num")
                       .arg(cert));
            while (q.next())
                out.append({q.value(0).toDouble(), q.value(1).toString()});
        }
        // Dropping the handle first lets removeDatabase release the connection cleanly.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("goods"));
        return out;
    };
    const QString id = QString::number(cert);
    // The same import is repeated under four locales, including C, whose decimal and group
    // separators differ.
    for (const char* lang : {"uk_UA.UTF-8", "ru_RU.UTF-8", "en_US.UTF-8", "C"}) {
        SCOPED_TRACE(lang);
        r = Admin({"import-goods", "--cert", id, book, "--rows", "2-8", "--name", "A", "--weight",
                   "B", "--inv-num", "C2", "--hidden", "skip"},
                  data.path(), QLatin1String(lang));
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        // Rows 2-8 are seven rows, but with --hidden skip only six weights are stored, so one of
        // them is hidden. Each locale's run leaves six rather than adding to the count, so a rerun
        // replaces the certificate's goods.
        const QList<double> weights = {1234, 2000, 1234567, 1234.5678, 1234.5, 2.5};
        const auto stored = goods();
        ASSERT_EQ(stored.size(), weights.size());
        for (int i = 0; i < stored.size(); ++i) {
            EXPECT_DOUBLE_EQ(stored[i].first, weights[i]) << i;
            // --inv-num C2 gives every row the value of cell C2, kept as all 12 digits.
            EXPECT_EQ(stored[i].second, QStringLiteral("202600000001")) << i;
        }
        // "1,234" and "12 кг" in rows 10 and 11: refused, named, nothing stored.
        r = Admin({"import-goods", "--cert", id, book, "--rows", "2-11", "--name", "A", "--weight",
                   "B", "--hidden", "include"},
                  data.path(), QLatin1String(lang));
        // The whole run is refused and both cells are named on one line; the count is still six,
        // so a refused sheet leaves the earlier goods untouched.
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err.count(u'\n'), 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("B10: ") && r.err.contains("B11: ")) << r.err.toStdString();
        EXPECT_EQ(goods().size(), weights.size());
    }
    // Hidden goods rows: batch use must say what to do with them.
    r = Admin({"import-goods", "--cert", id, book, "--rows", "2-8", "--name", "A", "--weight", "B"},
              data.path());
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("--hidden")) << r.err.toStdString();
    r = Admin({"import-goods", "--cert", id, book, "--rows", "2-8", "--name", "A", "--weight", "B",
               "--hidden", "include"},
              data.path());
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    // With include, the hidden row is stored as well: 6 + 1 = 7.
    EXPECT_EQ(goods().size(), 7);
    // Wrong usage: both ways of pointing, or neither.
    EXPECT_EQ(Admin({"import-goods", "--cert", id, book}, data.path()).code, 2);
    EXPECT_EQ(Admin({"import-goods", "--cert", id, book, "--scheme", "x", "--rows", "2-3", "--name",
                     "A", "--weight", "B"},
                    data.path())
                  .code,
              2);
}

// The certificates as lines: values with tabs and line breaks kept on their
// line, found by text, dates and state as the list finds them; a state or date
// that is none is named.
TEST(AdminList, LinesFoundAndRefused) {
    QTemporaryDir data;
    // On an empty database, list prints nothing and exits 0.
    TRun r = Admin({"list"}, data.path()); // makes the embedded database
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QString());
    QString sent, filled;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("list"));
        db.setDatabaseName(data.filePath(QStringLiteral("certdata.db")));
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery q(db);
        // The helper binds the values in order and returns the new row's id as text; a failed
        // statement marks the test failed but setup goes on.
        auto run = [&](const QString& sql, const QVariantList& binds) {
            q.prepare(sql);
            for (const QVariant& v : binds)
                q.addBindValue(v);
            EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
            return q.lastInsertId().toString();
        };
        const QString e = run("INSERT INTO cert_client (cor_cli_name) VALUES (?)",
                              {QStringLiteral("Exporter\tTab Ltd")});
        const QString i = run("INSERT INTO cert_client (cor_cli_name) VALUES (?)",
                              {QStringLiteral("Line\r\nBreak")});
        sent = run("INSERT INTO cert (cor_type, cor_number, cor_fill_date, cor_cli1_id, "
                   "cor_cli2_id) VALUES (1, ?, ?, ?, ?)",
                   {QStringLiteral("N-1"), QDate(2026, 12, 1), e, i});
        filled = run("INSERT INTO cert (cor_type, cor_number, cor_fill_date, cor_cli1_id, "
                     "cor_cli2_id) VALUES (1, ?, ?, ?, ?)",
                     {QStringLiteral("N-2"), QDate(2026, 12, 5), e, i});
        // Only the filled certificate has goods, so "МЁД" below finds it through a
        // case-insensitive match on its goods name.
        run("INSERT INTO cert_goods (cor_id, cor_g_num, cor_g_name) VALUES (?, 1, ?)",
            {filled, QStringLiteral("Мёд")});
        // Sent by a version that journaled the package only.
        run("INSERT INTO mail_files (dir, filetime, cor_id, filename, description, sentby) VALUES "
            "(0, ?, ?, 'p.imfx', "
            "'in@customs.test', 1)",
            {QDateTime(QDate(2026, 12, 2), QTime(10, 0)), sent});
    }
    QSqlDatabase::removeDatabase(QStringLiteral("list"));
    // Fields are id, number, fill date, exporter, importer and state, separated by tabs. The tab
    // inside a name becomes one space and "\r\n" becomes two, so each certificate stays on one
    // line.
    const QString lineSent = sent + "\tN-1\t2026-12-01\tExporter Tab Ltd\tLine  Break\tsent\n";
    const QString lineFilled =
        filled + "\tN-2\t2026-12-05\tExporter Tab Ltd\tLine  Break\tnot-ready\n";
    const struct {
        QStringList args;
        QString out;
    } cases[] = {
        {{}, lineFilled + lineSent},
        {{"--found", "МЁД"}, lineFilled},
        {{"--found", "tab ltd"}, lineFilled + lineSent},
        {{"--state", "sent"}, lineSent},
        {{"--state", "not-ready"}, lineFilled},
        {{"--state", "accepted"}, {}},
        {{"--from", "2026-12-02"}, lineFilled},
        {{"--to", "2026-12-01"}, lineSent},
        {{"--found", "N-", "--from", "2026-12-01", "--to", "2026-12-05", "--state", "sent"},
         lineSent},
    };
    for (const auto& c : cases) {
        r = Admin(QStringList{"list"} + c.args, data.path());
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, c.out) << c.args.join(u' ').toStdString();
    }
    // An unknown state, month 13 and a non-ISO date are usage errors; stderr must quote the bad
    // value (bad[1]) and stdout must stay empty.
    for (const QStringList& bad :
         {QStringList{"--state", "done"}, QStringList{"--from", "2026-13-01"},
          QStringList{"--to", "01.12.2026"}}) {
        r = Admin(QStringList{"list"} + bad, data.path());
        EXPECT_EQ(r.code, 2) << bad.join(u' ').toStdString();
        EXPECT_TRUE(r.err.contains(bad[1])) << r.err.toStdString();
        EXPECT_EQ(r.out, QString());
    }
}

// Packages of several certificates, one file each; one that is not there fails
// alone and is named.
TEST(AdminExportImfx, SeveralCertificatesOneFileEach) {
    QTemporaryDir data;
    ASSERT_EQ(Admin({"list"}, data.path()).code, 0); // makes the embedded database
    QStringList ids;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("export"));
        db.setDatabaseName(data.filePath(QStringLiteral("certdata.db")));
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery q(db);
        // One certificate has a number with a slash and one has an empty number, to test both
        // naming cases.
        for (const char* number : {"UA/1", ""}) {
            q.prepare("INSERT INTO cert (cor_type, cor_lang, cor_number) VALUES (1, 'UA', ?)");
            q.addBindValue(QString::fromLatin1(number));
            ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
            ids << q.lastInsertId().toString();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("export"));
    QTemporaryDir out;
    // The missing 4242 sits between two certificates that exist; the run exits 1, yet both of the
    // others are still written.
    const TRun r = Admin({"export-imfx", "--cert", ids[0], "--cert", "4242", "--cert", ids[1],
                          "--out-dir", out.path()},
                         data.path());
    EXPECT_EQ(r.code, 1);
    // The slash in "UA/1" becomes "-", and an empty number leaves just the id.
    const QStringList files = {ids[0] + "_UA-1.imfx", ids[1] + ".imfx"};
    // Hidden files are listed too, so the exact match shows there is no leftover or partial file
    // for 4242.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), files);
    for (const QString& f : files)
        EXPECT_TRUE(r.out.contains(out.filePath(f))) << r.out.toStdString();
    // Two output lines, one path per file written.
    EXPECT_EQ(r.out.count(u'\n'), 2) << r.out.toStdString();
    // Exactly one stderr line names the missing id.
    EXPECT_EQ(r.err.split(u'\n', Qt::SkipEmptyParts).filter("4242").size(), 1)
        << r.err.toStdString();
    // The old form writes the one file it is given.
    const QString one = out.filePath("one.imfx");
    EXPECT_EQ(Admin({"export-imfx", "--cert", ids[0], "--out", one}, data.path()).code, 0);
    EXPECT_TRUE(QFileInfo(one).size() > 0);
}

} // namespace
