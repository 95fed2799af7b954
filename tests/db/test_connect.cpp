// Choosing the database at start-up, with the settings it reads and writes back.
#include "catalog.h"
#include "datadir.h"
#include "dbtestenv.h"
#include "msghook.h"
#include "secretstore.h"
#include "xmlinifile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Checks how ConnectDatabase picks the database at start-up: the embedded database when nothing is
// configured, a configured server reached over TCP or its local socket, and the embedded database
// again, for this run only, when that server cannot be used, with 0, 3 or -1 as the result. Each
// test gets its own temporary data directory through PELMO_DATA_DIR, and a message hook catches
// anything ConnectDatabase would show. TdmRemote and the embedded server are process-wide
// instances, so a test that connects twice releases both in between, and TearDown releases them
// again.
class Connect : public ::testing::Test {
protected:
    // The variable is set before anything connects, so the embedded database file is made inside
    // this test's directory; the hook stores each request in shown and answers 1 instead of
    // opening a window, which lets tests assert that no message appeared.
    void SetUp() override {
        qputenv("PELMO_DATA_DIR", dir.path().toUtf8());
        SetMessageHook([this](const TMessageRequest& r) {
            shown << r;
            return 1;
        });
    }
    // The hook is cleared first so no later request reaches a fixture being destroyed; releasing
    // the remote instance and the embedded server lets the next test's ConnectDatabase begin from
    // nothing, and each server database serverDatabase made is dropped.
    void TearDown() override {
        SetMessageHook({});
        TdmRemote::ReleaseInstance();
        TdmServer::ReleaseEmbeddedServer();
        for (const QString& name : pgDatabases)
            TPgTestServer::DropDatabase(name);
    }

    // Writes one key through a new TXmlIniFile; tests use it to configure a server before
    // ConnectDatabase and to change a single key between two runs.
    void settings(const QString& section, const QString& key, const QString& value) {
        TXmlIniFile ini;
        ini.WriteString(section, key, value);
    }
    // A missing key comes back as the text <absent>, so a check can tell it from a key that exists
    // with an empty value, like the blank Transport one test writes.
    QString setting(const QString& section, const QString& key) {
        TXmlIniFile ini;
        return ini.KeyExists(section, key) ? ini.ReadString(section, key)
                                           : QStringLiteral("<absent>");
    }

    // A server database with the certificate tables, made by the admin tool.
    QString serverDatabase() {
        // The name is recorded before the admin tool runs, so TearDown drops the database even
        // when building the schema fails.
        const QString name = TPgTestServer::CreateDatabase();
        pgDatabases << name;
        QProcess admin;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The password reaches the tool through the PostgreSQL client variable in the child's
        // environment, not through its arguments.
        env.insert("PGPASSWORD", "pelmo-test");
        admin.setProcessEnvironment(env);
        admin.start(PELMO_ADMIN_EXE, {"create-schema", "--server", TPgTestServer::TcpServerName(),
                                      "--database", name, "--user", "pelmo"});
        // EXPECT and not ASSERT: a fatal assertion cannot be used in a function that returns a
        // value, so a failure is recorded and the name is still returned; the tool gets 60
        // seconds.
        EXPECT_TRUE(admin.waitForFinished(60000));
        EXPECT_EQ(admin.exitCode(), 0) << admin.readAllStandardError().toStdString();
        return name;
    }
    // Writes the five keys ConnectDatabase reads for a server; the transport is stored as its
    // number, and the password only in the form ProtectSecret gives it.
    void useServer(const QString& database, const QString& serverName, int transport) {
        settings("DataBaseSettings", "ServerName", serverName);
        settings("DataBaseSettings", "Transport", QString::number(transport));
        settings("DataBaseSettings", "Database", database);
        settings("DataBaseSettings", "User", "pelmo");
        settings("DataBaseSettings", "Password", ProtectSecret("pelmo-test"));
    }

    // Removed with the fixture, so each test starts without an embedded database file.
    QTemporaryDir dir;
    // Every request the hook caught, in order; tests that connect more than once clear it in
    // between.
    QList<TMessageRequest> shown;
    // Server databases to drop in TearDown.
    QStringList pgDatabases;
};

} // namespace

TEST_F(Connect, EmptySettingsStartTheEmbeddedDatabaseAndWriteTheDefaults) {
    // With nothing configured the result is 0 and no message is shown; server type 0 with
    // transport 0 is the embedded database.
    ASSERT_EQ(ConnectDatabase(DefaultAliases()), 0);
    EXPECT_TRUE(shown.isEmpty());
    TdmRemote& remote = *TdmRemote::Instance();
    EXPECT_TRUE(remote.Active());
    EXPECT_EQ(remote.ServerType(), 0);
    EXPECT_EQ(remote.TransportType(), 0);
    // The defaults are written back: transport 0 and locale 1058, but no server name, so that key
    // stays absent.
    EXPECT_EQ(setting("DataBaseSettings", "Transport"), QStringLiteral("0"));
    EXPECT_EQ(setting("ViewSettings", "Locale"), QStringLiteral("1058"));
    EXPECT_EQ(setting("DataBaseSettings", "ServerName"), QStringLiteral("<absent>"));

    // The embedded database is certdata.db in the data directory, and no certdata.db.new may
    // remain beside it after a successful start.
    const QString file = dir.path() + "/certdata.db";
    ASSERT_TRUE(QFileInfo::exists(file));
    EXPECT_FALSE(QFileInfo::exists(file + ".new"));
    EXPECT_TRUE(remote.TestOnExists("cert", kCertAlias));
    EXPECT_TRUE(remote.TestOnExists("mail_files", kCertAlias));

    // What the command-line tool sees in the file: every table with its fields.
    const QString sqlite3 = QStandardPaths::findExecutable("sqlite3");
    // Runs only where a sqlite3 program is on the path; otherwise this part is passed over without
    // failing.
    if (!sqlite3.isEmpty()) {
        for (const TTableDef& t : CertSchema()) {
            // Tables with onDemand set are left out of the comparison.
            if (t.onDemand) continue;
            QProcess p;
            p.start(
                sqlite3,
                {file, QStringLiteral("SELECT name FROM pragma_table_xinfo('%1')").arg(t.name)});
            ASSERT_TRUE(p.waitForFinished());
            QStringList expected;
            for (const TFieldDef& f : t.fields)
                expected << f.name;
            // SkipEmptyParts drops the empty piece after the final newline, so a table with two
            // fields compares as exactly two names.
            EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
                      expected)
                << t.name.toStdString();
        }
    }

    // The next start reuses the database as it is.
    TdmRemote::ReleaseInstance();
    // Both instances are released so the second ConnectDatabase opens the file anew.
    TdmServer::ReleaseEmbeddedServer();
    const QDateTime made = QFileInfo(file).lastModified();
    EXPECT_EQ(ConnectDatabase(DefaultAliases()), 0);
    // An unchanged modification time shows the existing file was used and not rebuilt.
    EXPECT_EQ(QFileInfo(file).lastModified(), made);
}

TEST_F(Connect, ConfiguredServerDownFallsBackForThisRunOnly) {
    // A local server name: the socket and then TCP, one attempt each.
    settings("DataBaseSettings", "ServerName", "127.0.0.1:1");
    // Transport 1 is the value later tests read back as the Tcp transport.
    settings("DataBaseSettings", "Transport", "1");
    // Locale 1049 decides the language of the error text checked below.
    settings("ViewSettings", "Locale", "1049");
    QString error;
    // 3 means the configured server failed and the run went on with the embedded database; the
    // reason goes into error rather than into a message.
    EXPECT_EQ(ConnectDatabase(DefaultAliases(), &error), 3);
    EXPECT_TRUE(shown.isEmpty()) << "the window that asked tells the user";
    EXPECT_TRUE(error.contains(QStringLiteral("127.0.0.1:1"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("локальной"))) << "in the language of the settings";
    // Server type 0: this run uses the embedded database.
    EXPECT_EQ(TdmRemote::Instance()->ServerType(), 0);
    EXPECT_EQ(TdmRemote::Instance()->ConnectAttempts(), 2);
    // Server name, transport and locale all keep their values after a fallback.
    EXPECT_EQ(setting("DataBaseSettings", "ServerName"), QStringLiteral("127.0.0.1:1"))
        << "tried again next time";
    EXPECT_EQ(setting("DataBaseSettings", "Transport"), QStringLiteral("1"));
    EXPECT_EQ(setting("ViewSettings", "Locale"), QStringLiteral("1049"));
    // Another computer's name: no socket, one TCP attempt.
    TdmRemote::ReleaseInstance();
    TdmServer::ReleaseEmbeddedServer();
    // Only the server name changes; the transport stays 1 from above.
    settings("DataBaseSettings", "ServerName", "127.1:1");
    EXPECT_EQ(ConnectDatabase(DefaultAliases()), 3);
    EXPECT_EQ(TdmRemote::Instance()->ConnectAttempts(), 1);
}

TEST_F(Connect, ServerNamedWithoutTransportIsReachedOverTcp) {
    // Without a configured test server this stops the test as a failure, not a skip.
    ASSERT_TRUE(TPgTestServer::Configured());
    const QString db = serverDatabase();
    // "127.1" is this computer to the network, but not a name the socket rule knows.
    useServer(db, QStringLiteral("127.1:%1").arg(TPgTestServer::Port()), 0);
    // An empty Transport, not an absent one: the key exists with no value, so the transport has to
    // follow from the server name.
    settings("DataBaseSettings", "Transport", "");
    ASSERT_EQ(ConnectDatabase(DefaultAliases()), 0);
    // Server type 1 is the server; the transport that worked, 1, is then stored.
    EXPECT_EQ(TdmRemote::Instance()->ServerType(), 1);
    EXPECT_EQ(TdmRemote::Instance()->TransportName(), QStringLiteral("Tcp"));
    EXPECT_EQ(setting("DataBaseSettings", "Transport"), QStringLiteral("1"))
        << "the transport that worked";
}

TEST_F(Connect, SharedMemoryTransportOfAServerBecomesTcp) {
    ASSERT_TRUE(TPgTestServer::Configured());
    const QString db = serverDatabase();
    // Transport 2 is stored for a server; ConnectDatabase connects over TCP instead and writes 1
    // back while keeping the server name.
    useServer(db, TPgTestServer::TcpServerName(), 2);
    ASSERT_EQ(ConnectDatabase(DefaultAliases()), 0);
    TdmRemote& remote = *TdmRemote::Instance();
    EXPECT_EQ(remote.ServerType(), 1);
    EXPECT_EQ(remote.TransportName(), QStringLiteral("Tcp"));
    EXPECT_EQ(setting("DataBaseSettings", "Transport"), QStringLiteral("1"));
    EXPECT_EQ(setting("DataBaseSettings", "ServerName"), TPgTestServer::TcpServerName());
    // The schema is found on the server, and no embedded database file is created.
    EXPECT_TRUE(remote.TestOnExists("cert", kCertAlias));
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/certdata.db"))
        << "the embedded database was not needed";
}

TEST_F(Connect, ServerThroughItsLocalSocket) {
    ASSERT_TRUE(TPgTestServer::Configured());
    const QString db = serverDatabase();
    // A server name made of the socket directory and the port, with transport 0, leads to the
    // UnixSocket transport.
    useServer(
        db, QStringLiteral("%1:%2").arg(TPgTestServer::SocketDir()).arg(TPgTestServer::Port()), 0);
    ASSERT_EQ(ConnectDatabase(DefaultAliases()), 0);
    EXPECT_EQ(TdmRemote::Instance()->TransportName(), QStringLiteral("UnixSocket"));
    EXPECT_TRUE(TdmRemote::Instance()->TestOnExists("cert", kCertAlias));
}

TEST_F(Connect, ServerWithoutTheCertificateDatabaseFallsBack) {
    ASSERT_TRUE(TPgTestServer::Configured());
    // The server answers but the named database does not exist there: still 3, and the server name
    // is kept for the next start.
    useServer("no_such_database", TPgTestServer::TcpServerName(), 1);
    EXPECT_EQ(ConnectDatabase(DefaultAliases()), 3);
    EXPECT_EQ(setting("DataBaseSettings", "ServerName"), TPgTestServer::TcpServerName());
}

TEST_F(Connect, NoDatabaseAtAllFailsWithTheTextOfTheLocale) {
    // One alias whose folder does not exist, so neither a server nor the embedded database can be
    // opened.
    const TAliasList nowhere{{kCertAlias, "/nonexistent/pelmo/database"}};
    struct Case {
        const char* locale;
        const char* text;
    } cases[] = {{"1049", "Не установлена связь с базой данных"},
                 {"1058", "Відсутнє з'єднання з базою даних"},
                 {"7", "Не установлена связь с базой данных"}};
    // Locale 1058 expects the Ukrainian text, 1049 the Russian one, and 7, which has no text of
    // its own, the Russian one too.
    for (const Case& c : cases) {
        settings("ViewSettings", "Locale", c.locale);
        shown.clear();
        QString error;
        // -1 means no database at all; the text goes only into error.
        EXPECT_EQ(ConnectDatabase(nowhere, &error), -1);
        EXPECT_TRUE(shown.isEmpty()) << "the window that asked shows it";
        EXPECT_EQ(error, QString::fromUtf8(c.text));
        // After -1 the remote is inactive and no embedded server instance is left.
        EXPECT_FALSE(TdmRemote::Instance()->Active());
        EXPECT_EQ(TdmServer::Instance(), nullptr);
        EXPECT_EQ(setting("DataBaseSettings", "Transport"), QStringLiteral("<absent>"))
            << "nothing is written after a failure";
    }
    shown.clear();
    // Without an error argument the text is still not shown as a message.
    EXPECT_EQ(ConnectDatabase(nowhere), -1);
    EXPECT_TRUE(shown.isEmpty());
}

TEST_F(Connect, TestAliasesFlags) {
    // A remote that never connected reports atNotConnected.
    TdmRemote remote("flags");
    EXPECT_EQ(TestAliases(remote, DefaultAliases()), atNotConnected);

    // An embedded server is created even when one alias folder is missing, but it is not active.
    TdmServer* server = TdmServer::StartEmbeddedServer(
        {{kCertAlias, "database"}, {"Other", "/nonexistent/other"}}, 0);
    ASSERT_TRUE(server);
    EXPECT_FALSE(server->Active()) << "an alias folder that is missing stops the server";
    TdmServer::ReleaseEmbeddedServer();

    server = TdmServer::StartEmbeddedServer(DefaultAliases(), 0);
    ASSERT_TRUE(server->Active());
    // Server type 0 and transport 0 select the embedded server, addressed by its ServerName.
    remote.SetConnectionParams(0, 0, server->ServerName());
    remote.SetActive(true);
    ASSERT_TRUE(remote.Active());
    // An empty alias list also gives atNotConnected, though the remote is active.
    EXPECT_EQ(TestAliases(remote, {}), atNotConnected);
    // An alias the server does not have gives atAliasMissing and disconnects, so the remote is
    // activated again before the next check.
    EXPECT_EQ(TestAliases(remote, {{kCertAlias, "database"}, {"Archive", "archive"}}),
              atAliasMissing);
    EXPECT_FALSE(remote.Active()) << "a failed test disconnects";
    remote.SetActive(true);
    // 0 means every alias passed, and the default alias is then kCertAlias.
    EXPECT_EQ(TestAliases(remote, DefaultAliases()), 0);
    EXPECT_EQ(remote.DefaultAlias(), kCertAlias);
    remote.SetActive(false);
    TdmServer::ReleaseEmbeddedServer();

    // A damaged database file is offered but does not open; it is left as it was.
    const QString file = dir.path() + "/certdata.db";
    // The file is replaced by 8192 bytes that are not a database.
    QFile::remove(file);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(8192, 'x'));
    }
    server = TdmServer::StartEmbeddedServer(DefaultAliases(), 0);
    remote.SetConnectionParams(0, 0, server->ServerName());
    remote.SetActive(true);
    ASSERT_TRUE(remote.Active());
    // atOpenError, and the unchanged size shows the damaged file was neither rewritten nor
    // removed.
    EXPECT_EQ(TestAliases(remote, DefaultAliases()), atOpenError);
    EXPECT_EQ(QFileInfo(file).size(), 8192);
}

TEST_F(Connect, AdminToolRefusesADatabaseThatHasTheTables) {
    ASSERT_TRUE(TPgTestServer::Configured());
    // serverDatabase already ran create-schema on this database, so this second run must exit 1
    // with "already holds" on stderr.
    const QString db = serverDatabase();
    QProcess admin;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PGPASSWORD", "pelmo-test");
    admin.setProcessEnvironment(env);
    admin.start(PELMO_ADMIN_EXE, {"create-schema", "--server", TPgTestServer::TcpServerName(),
                                  "--database", db, "--user", "pelmo"});
    ASSERT_TRUE(admin.waitForFinished(60000));
    EXPECT_EQ(admin.exitCode(), 1);
    EXPECT_TRUE(admin.readAllStandardError().contains("already holds"));
}

TEST(Discovery, WithoutAnAvahiDaemonNothingIsFound) {
    if (QFileInfo::exists("/run/avahi-daemon/socket"))
        GTEST_SKIP() << "an Avahi daemon runs here; its announcements are not ours to predict";
    // With no daemon socket present, FindServers returns an empty list.
    EXPECT_TRUE(FindServers(2000).isEmpty());
}
