// pelmo-admin: tasks of the database administrator.
//
//   pelmo-admin create-schema [--server HOST[:PORT]|/SOCKET/DIR[:PORT]]
//                             [--database NAME] [--user NAME]
//
// Creates the tables and reference data of the certificate database on an empty
// PostgreSQL database. Without options the server, database and user come from
// the "DataBaseSettings" of the program's settings file. The password is taken
// the libpq way (PGPASSWORD, ~/.pgpass), never from the command line.
//
//   pelmo-admin print-pdf --cert ID [--mode 1|2|3 | --statement 0|1|2] --out FILE.pdf
//
// Renders a stored certificate (mode 1 data only, 2 blank only, 3 data on the
// blank, the default) or its statement (0 by destination, 1 EFTA, 2 EU) to a
// PDF at true size, on the configured database, without a display.
#include "catalog.h"
#include "datadir.h"
#include "refdata.h"
#include "secretstore.h"
#include "xmlinifile.h"
#include "dmremote.h"
#include "langtext.h"
#include "msghook.h"
#include "previewprinter.h"
#include "render.h"

#include <QApplication>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <climits>
#include <cstdio>
#include <string_view>

namespace {

// Prints the synopsis of both commands to standard error; 2 is the exit status of every malformed
// command line, while connection, rendering and writing failures end with 1.
int usage() {
    std::fputs("usage: pelmo-admin create-schema [--server HOST[:PORT]|/SOCKET/DIR[:PORT]]\n"
               "                                 [--database NAME] [--user NAME]\n"
               "       pelmo-admin print-pdf --cert ID [--mode 1|2|3 | --statement 0|1|2] --out FILE.pdf\n",
               stderr);
    return 2;
}

// Every failure message goes to standard error with the program name in front; only the success
// lines go to standard output.
void fail(const QString& text) { std::fprintf(stderr, "pelmo-admin: %s\n", qPrintable(text)); }

// Parses the options, connects to the configured certificate database, renders the certificate or
// statement into pages and saves them as one PDF; returns 0 on success, 2 on a bad command line
// and 1 on any other failure.
int printPdf(int argc, char** argv) {
    // Rendering needs fonts, not a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform variable is read when the application object is made, so the offscreen fallback
    // has to come first; a GUI application is made here, unlike create-schema, because rendering
    // needs fonts.
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pelmo"));
    // Skips the program path and the print-pdf word itself.
    const QStringList args = app.arguments().mid(2);
    // statement stays -1 unless --statement is given, and that value alone later chooses a
    // statement over a certificate; mode defaults to 3.
    int cert = 0, mode = 3, statement = -1;
    QString out;
    // Accepts only a whole integer within lo..hi inclusive; v is written even when the check
    // fails, but each caller then returns usage.
    auto number = [](const QString& s, int lo, int hi, int& v) {
        bool ok = false;
        v = s.toInt(&ok);
        return ok && v >= lo && v <= hi;
    };
    bool modeGiven = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Every option takes a value, so an option in last place, such as a lone --out, is a usage
        // error rather than an empty value.
        if (i + 1 >= args.size())
            return usage();
        const QString v = args[++i];
        if (a == QLatin1String("--cert")) {
            if (!number(v, 1, INT_MAX, cert))
                return usage();
        } else if (a == QLatin1String("--mode")) {
            if (!number(v, 1, 3, mode))
                return usage();
            modeGiven = true;
        } else if (a == QLatin1String("--statement")) {
            if (!number(v, 0, 2, statement))
                return usage();
        } else if (a == QLatin1String("--out")) {
            out = v;
        } else {
            return usage();
        }
    }
    // Both a certificate id and an output file are required; --mode together with --statement is
    // rejected, while a statement without --mode is accepted and the default mode is then ignored.
    if (cert <= 0 || out.isEmpty() || (modeGiven && statement >= 0))
        return usage();
    // Messages of the rendering go to the terminal.
    SetMessageHook([](const TMessageRequest& r) {
        fail(r.text);
        return 1;
    });
    // The program's own connection settings; unlike the program, no fallback
    // to another database: a batch run prints from the one configured or fails.
    {
        // The ini object lives only in this block, so it is closed before rendering starts; the
        // connection settings go into the shared TdmRemote instance, which outlives it.
        TXmlIniFile ini(DataDir() + QStringLiteral("/pelmo.ini"), QStringLiteral("pelmo"));
        const QString section = QStringLiteral("DataBaseSettings");
        const QString server = ini.ReadString(section, QStringLiteral("ServerName")).trimmed();
        int transport = ini.ReadInteger(section, QStringLiteral("Transport"), 0);
        TServerLogin login;
        // When the key is absent, TServerLogin's own Database default stays.
        login.Database = ini.ReadString(section, QStringLiteral("Database"), login.Database);
        login.User = ini.ReadString(section, QStringLiteral("User"));
        login.Password = UnprotectSecret(ini.ReadString(section, QStringLiteral("Password")));
        TdmRemote& remote = *TdmRemote::Instance();
        remote.SetLogin(login);
        remote.SetStartImmediate(true);
        // An empty ServerName selects the embedded server started with the default aliases;
        // otherwise the configured server is used, with any nonzero Transport passed on as 1.
        if (server.isEmpty()) {
            TdmServer* embedded = TdmServer::StartEmbeddedServer(DefaultAliases(), 0);
            if (!embedded) {
                fail(QStringLiteral("cannot open the embedded database"));
                return 1;
            }
            // An inactive embedded server gets transport mode -1 before that mode is read back for
            // the connection parameters.
            if (!embedded->Active())
                embedded->SetTransportMode(-1);
            remote.SetConnectionParams(0, embedded->TransportMode(), embedded->ServerName());
        } else {
            remote.SetConnectionParams(1, transport == 0 ? 0 : 1, server);
        }
        // A nonzero result of TestAliases, or a connection still inactive afterwards, ends the run
        // with status 1 and the remote's last error.
        if (TestAliases(remote, DefaultAliases()) != 0 || !remote.Active()) {
            fail(QStringLiteral("cannot connect to the certificate database: %1").arg(remote.LastError()));
            return 1;
        }
    }
    TCertRenderer renderer(*TdmRemote::Instance(), cert);
    TPrintPages pages;
    bool ok = false;
    // Example: --cert 7 --statement 1 builds statement pages with the default geometry, while
    // --cert 7 alone builds certificate pages in mode 3.
    if (statement >= 0) {
        TStatementGeometry g; // A4, 10 mm margins
        ok = BuildStatementPages(renderer, pages, statement, g);
    } else {
        ok = BuildCertificatePages(renderer, pages, mode);
    }
    if (!ok) {
        fail(QStringLiteral("certificate %1 not rendered: %2").arg(cert).arg(GetLangText(renderer.LastError())));
        return 1;
    }
    QString error;
    // SavePagesAsPdf reports its reason through error, which passes through GetLangText like the
    // renderer's error.
    if (!SavePagesAsPdf(pages, out, &error)) {
        fail(GetLangText(error));
        return 1;
    }
    std::printf("pelmo-admin: %d page(s) written to %s\n", int(pages.size()), qPrintable(out));
    return 0;
}

} // namespace

// print-pdf is dispatched before any application object exists, because it makes its own
// QApplication and a process holds only one; any other first argument must be create-schema.
int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "print-pdf")
        return printPdf(argc, argv);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pelmo"));
    // Drops the program path; the command word is checked and then removed, leaving only option
    // pairs.
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.first() != QLatin1String("create-schema"))
        return usage();
    args.removeFirst();

    // Settings are read first so that each command-line option overrides only its own value; the
    // database falls back to certdata when the settings name none.
    TXmlIniFile ini(DataDir() + QStringLiteral("/pelmo.ini"), QStringLiteral("pelmo"));
    const QString section = QStringLiteral("DataBaseSettings");
    QString server = ini.ReadString(section, QStringLiteral("ServerName"));
    QString database = ini.ReadString(section, QStringLiteral("Database"), QStringLiteral("certdata"));
    QString user = ini.ReadString(section, QStringLiteral("User"));
    const QString password = UnprotectSecret(ini.ReadString(section, QStringLiteral("Password")));
    // As in print-pdf, each option needs a following value; an unknown option or a missing value
    // returns the usage status.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (i + 1 >= args.size())
            return usage();
        if (a == QLatin1String("--server"))
            server = args[++i];
        else if (a == QLatin1String("--database"))
            database = args[++i];
        else if (a == QLatin1String("--user"))
            user = args[++i];
        else
            return usage();
    }

    QString host = server;
    int port = -1;
    // Splits a trailing :PORT off when what follows the last colon is an integer. Examples:
    // dbhost:5433 gives host dbhost and port 5433; /run/postgresql:5432 gives that socket
    // directory and 5432; dbhost alone keeps port -1, so the driver default applies.
    const qsizetype colon = server.lastIndexOf(u':');
    // A colon at position 0, or a server beginning with [, is never split, so a bracketed address
    // stays whole as the host.
    if (colon > 0 && !server.startsWith(u'[')) {
        bool ok = false;
        const int p = server.mid(colon + 1).toInt(&ok);
        if (ok) {
            host = server.left(colon);
            port = p;
        }
    }
    int rc = 0;
    {
        // The named connection admin lives in a block so that this QSqlDatabase handle is gone
        // before removeDatabase, which Qt needs to remove a connection without warning that it is
        // still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("admin"));
        db.setHostName(host);
        if (port > 0)
            db.setPort(port);
        db.setDatabaseName(database);
        if (!user.isEmpty())
            db.setUserName(user);
        // An empty password is not set, leaving libpq to look in PGPASSWORD or ~/.pgpass.
        if (!password.isEmpty())
            db.setPassword(password);
        db.setConnectOptions(QStringLiteral("connect_timeout=10;application_name=pelmo-admin"));
        // A failed open ends with status 1; otherwise the schema is created only when no visible
        // cert table exists, so a second run changes nothing and also ends with status 1.
        if (!db.open()) {
            fail(QStringLiteral("cannot connect: %1").arg(db.lastError().text()));
            rc = 1;
        } else if (TableExists(db, QStringLiteral("cert"))) {
            fail(QStringLiteral("database %1 already holds the certificate tables").arg(database));
            rc = 1;
        } else {
            QString error;
            if (CreateCertDatabase(db, &error)) {
                std::printf("pelmo-admin: created the certificate database in %s\n", qPrintable(database));
            } else {
                fail(QStringLiteral("cannot create the tables: %1").arg(error));
                rc = 1;
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("admin"));
    return rc;
}
