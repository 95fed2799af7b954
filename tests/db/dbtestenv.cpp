/*
 * Provides the databases the tests run on. For SQLite it starts an embedded server over a
 * temporary data folder. For PostgreSQL it has the superuser, over the server's socket, copy a new
 * database from a template whose name comes from a hash of the schema and delivered rows, and the
 * destructor drops that database again. The template is built once under an advisory lock and
 * published by a rename, so concurrent test processes wait for it instead of each building their
 * own. SecondClient reuses the first remote's login and connection parameters, and
 * OpenEngineDatabase wraps construction with the fatal checks a test starts with.
 */
#include "dbtestenv.h"

#include "refdata.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// Administrative work goes through the superuser over the socket (trust).
template <typename Fn> bool asSuperuser(Fn fn) {
    // Each call opens its own named connection and removes it afterwards, so the name is free
    // again for the next call.
    const QString name = QStringLiteral("pg-superuser");
    bool ok = false;
    {
        // The inner scope ends this handle before removeDatabase, since Qt warns about and
        // mishandles a connection removed while a QSqlDatabase copy still exists.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(TPgTestServer::SocketDir());
        db.setPort(TPgTestServer::Port());
        db.setUserName(QStringLiteral("postgres"));
        db.setDatabaseName(QStringLiteral("postgres"));
        if (db.open()) {
            // fn's result is the return value; a failed open returns false without calling fn.
            ok = fn(db);
            db.close();
        } else {
            qWarning("superuser connection failed: %s", qPrintable(db.lastError().text()));
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// Every test database is a copy of one that CreateCertDatabase made: copying
// takes a fraction of creating the tables and loading the delivered rows. Its
// name comes from what it holds, so a changed schema gets a copy of its own.
QString templateName() {
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const TTableDef& t : CertSchema()) {
        // Tables marked onDemand add nothing to the hash, so changing them leaves the template
        // name as it is.
        if (t.onDemand) continue;
        for (const QString& sql : CreateTableSql(TEngine::PostgreSQL, t))
            hash.addData(sql.toUtf8());
        QFile rows(QStringLiteral(":/data/refdata/%1.tsv").arg(t.name));
        // A table without a data file adds only its SQL to the hash.
        if (rows.open(QIODevice::ReadOnly)) hash.addData(rows.readAll());
    }
    // Only the first 16 hex digits of the SHA-1 are kept, so a name is tmpl_ followed by 16 hex
    // characters.
    return QStringLiteral("tmpl_") + QString::fromLatin1(hash.result().toHex().left(16));
}

// Made under the test role, as the tests' own databases were; published by a
// rename once complete, so a failed attempt is never copied.
bool buildTemplate(QSqlQuery& Super, const QString& Name) {
    // A _new database left by an attempt that died is dropped first; WITH (FORCE) also ends any
    // connections to it.
    const QString building = Name + QStringLiteral("_new");
    if (!Super.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(building)) ||
        !Super.exec(QStringLiteral("CREATE DATABASE %1 OWNER pelmo").arg(building)))
        return false;
    const QString conn = QStringLiteral("pg-template");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), conn);
        db.setHostName(TPgTestServer::SocketDir());
        db.setPort(TPgTestServer::Port());
        db.setUserName(QStringLiteral("pelmo"));
        db.setDatabaseName(building);
        QString error;
        // CreateCertDatabase runs only after the open succeeds.
        ok = db.open() && CreateCertDatabase(db, &error);
        if (!ok) qWarning("creating the template database failed: %s", qPrintable(error));
        db.close();
    }
    QSqlDatabase::removeDatabase(conn);
    // The rename runs only after a successful build, so the template name only ever points at a
    // complete database; a failed one stays as _new until the next attempt drops it.
    return ok && Super.exec(QStringLiteral("ALTER DATABASE %1 RENAME TO %2").arg(building, Name));
}

// The template, made by the first test that needs it; the others wait on the lock.
bool ensureTemplate(QSqlQuery& Super, const QString& Name) {
    Super.exec(QStringLiteral("SET client_min_messages = warning")); // no notice of IF EXISTS
    // The lock is held by this superuser session, so processes that check or build the template
    // take turns; failing to lock returns false without building.
    if (!Super.exec(QStringLiteral("SELECT pg_advisory_lock(hashtext('pelmo-template'))")))
        return false;
    Super.prepare(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = ?"));
    Super.addBindValue(Name);
    // A row found means the template exists; otherwise it is built while the lock is still held.
    const bool ok = Super.exec() && (Super.next() || buildTemplate(Super, Name));
    // Unlocked whether or not the check or build succeeded, so a failure does not leave other
    // tests waiting.
    Super.exec(QStringLiteral("SELECT pg_advisory_unlock(hashtext('pelmo-template'))"));
    return ok;
}

} // namespace

QString EngineName(TEngine e) {
    return e == TEngine::PostgreSQL ? QStringLiteral("PostgreSQL") : QStringLiteral("SQLite");
}

// The server started by the suite's fixture; PELMO_TEST_PG_DIR/PORT point elsewhere.
bool TPgTestServer::Configured() {
    // The socket folder existing is taken to mean the server is running.
    return QFileInfo::exists(SocketDir());
}
QString TPgTestServer::SocketDir() {
    const QString dir =
        qEnvironmentVariable("PELMO_TEST_PG_DIR", QStringLiteral(PELMO_TEST_PG_DIR));
    return dir + QStringLiteral("/sock");
}
int TPgTestServer::Port() {
    bool ok = false;
    const int port = qEnvironmentVariableIntValue("PELMO_TEST_PG_PORT", &ok);
    // An unset or non-numeric PELMO_TEST_PG_PORT falls back to the build-time PELMO_TEST_PG_PORT.
    return ok ? port : PELMO_TEST_PG_PORT;
}

TServerLogin TPgTestServer::Login(const QString& Database) {
    TServerLogin login;
    login.Database = Database;
    login.User = QStringLiteral("pelmo");
    login.Password = QStringLiteral("pelmo-test");
    return login;
}

QString TPgTestServer::CreateDatabase() {
    // The prefix t_ plus 16 hex digits of a random UUID gives each test a name of its own that
    // starts with a letter.
    const QString name = QStringLiteral("t_") + QUuid::createUuid().toString(QUuid::Id128).left(16);
    const bool ok = asSuperuser([&](QSqlDatabase& db) {
        QSqlQuery q(db);
        return q.exec(QStringLiteral("CREATE DATABASE %1 OWNER pelmo").arg(name));
    });
    // An empty name signals failure to the caller.
    return ok ? name : QString();
}

QString TPgTestServer::CreateCertificateDatabase() {
    const QString name = QStringLiteral("t_") + QUuid::createUuid().toString(QUuid::Id128).left(16);
    const QString from = templateName();
    const bool ok = asSuperuser([&](QSqlDatabase& db) {
        QSqlQuery q(db);
        // A file copy: the default strategy since 15 writes the whole copy to the log.
        const bool fileCopy = q.exec(QStringLiteral("SHOW server_version_num")) && q.next() &&
                              q.value(0).toInt() >= 150000;
        // The template check, the lock and the copy all run through this one query on the same
        // superuser session.
        return ensureTemplate(q, from) &&
               q.exec(QStringLiteral("CREATE DATABASE %1 OWNER pelmo TEMPLATE %2%3")
                          .arg(name, from,
                               fileCopy ? QStringLiteral(" STRATEGY FILE_COPY") : QString()));
    });
    return ok ? name : QString();
}

void TPgTestServer::DropDatabase(const QString& Name) {
    asSuperuser([&](QSqlDatabase& db) {
        QSqlQuery q(db);
        return q.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(Name));
    });
}

TTestDatabase::TTestDatabase(TEngine Engine, const QString& Prefix) : FEngine(Engine) {
    // Set before the embedded server starts, so its files go into FDir, which is deleted along
    // with this object.
    qputenv("PELMO_DATA_DIR", FDir.path().toUtf8());
    FRemote = std::make_unique<TdmRemote>(Prefix);
    if (Engine == TEngine::SQLite) {
        // A server left by an earlier test is released so that the new one opens this test's
        // folder.
        TdmServer::ReleaseEmbeddedServer();
        TdmServer* server = TdmServer::StartEmbeddedServer(DefaultAliases(), 0);
        // On a failed start the remote stays inactive and Ok() reports false.
        if (!server || !server->Active()) return;
        FRemote->SetConnectionParams(0, 0, server->ServerName());
        FRemote->SetActive(true);
        return;
    }
    // Without the PostgreSQL fixture the remote is never activated and Ok() is false.
    if (!TPgTestServer::Configured()) return;
    FPgDatabase = TPgTestServer::CreateCertificateDatabase();
    if (FPgDatabase.isEmpty()) return;
    FRemote->SetLogin(TPgTestServer::Login(FPgDatabase));
    FRemote->SetConnectionParams(1, 1, TPgTestServer::TcpServerName());
    FRemote->SetActive(true);
}

TTestDatabase::~TTestDatabase() {
    // The client goes first, so its connections are closed before the server is released or the
    // database is dropped.
    FRemote.reset();
    if (FEngine == TEngine::SQLite)
        TdmServer::ReleaseEmbeddedServer();
    else if (!FPgDatabase.isEmpty())
        TPgTestServer::DropDatabase(FPgDatabase);
}

std::unique_ptr<TdmRemote> TTestDatabase::SecondClient(const QString& Prefix) const {
    auto other = std::make_unique<TdmRemote>(Prefix);
    other->SetLogin(FRemote->Login());
    other->SetConnectionParams(FRemote->ServerType(), FRemote->TransportType(),
                               FRemote->ServerName());
    other->SetActive(true);
    return other;
}

void OpenEngineDatabase(TEngine Engine, std::unique_ptr<TTestDatabase>& Db) {
    if (Engine == TEngine::PostgreSQL) {
        // Stops at once with a clear message rather than a later connection error.
        ASSERT_TRUE(TPgTestServer::Configured()) << "the PostgreSQL fixture did not run";
    }
    Db = std::make_unique<TTestDatabase>(Engine);
    // A fatal assertion here only returns from this void helper; callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test.
    ASSERT_TRUE(Db->Ok()) << Db->Remote().LastError().toStdString();
}
