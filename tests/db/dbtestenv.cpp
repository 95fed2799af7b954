#include "dbtestenv.h"

#include "refdata.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// Administrative work goes through the superuser over the socket (trust).
template <typename Fn> bool asSuperuser(Fn fn) {
    const QString name = QStringLiteral("pg-superuser");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(TPgTestServer::SocketDir());
        db.setPort(TPgTestServer::Port());
        db.setUserName(QStringLiteral("postgres"));
        db.setDatabaseName(QStringLiteral("postgres"));
        if (db.open()) {
            ok = fn(db);
            db.close();
        } else {
            qWarning("superuser connection failed: %s", qPrintable(db.lastError().text()));
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

} // namespace

QString EngineName(TEngine e) {
    return e == TEngine::PostgreSQL ? QStringLiteral("PostgreSQL") : QStringLiteral("SQLite");
}

// The server started by the suite's fixture; PELMO_TEST_PG_DIR/PORT point elsewhere.
bool TPgTestServer::Configured() {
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
    const QString name = QStringLiteral("t_") + QUuid::createUuid().toString(QUuid::Id128).left(16);
    const bool ok = asSuperuser([&](QSqlDatabase& db) {
        QSqlQuery q(db);
        return q.exec(QStringLiteral("CREATE DATABASE %1 OWNER pelmo").arg(name));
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
    qputenv("PELMO_DATA_DIR", FDir.path().toUtf8());
    FRemote = std::make_unique<TdmRemote>(Prefix);
    if (Engine == TEngine::SQLite) {
        TdmServer::ReleaseEmbeddedServer();
        TdmServer* server = TdmServer::StartEmbeddedServer(DefaultAliases(), 0);
        if (!server || !server->Active()) return;
        FRemote->SetConnectionParams(0, 0, server->ServerName());
        FRemote->SetActive(true);
        return;
    }
    if (!TPgTestServer::Configured()) return;
    FPgDatabase = TPgTestServer::CreateDatabase();
    if (FPgDatabase.isEmpty()) return;
    FRemote->SetLogin(TPgTestServer::Login(FPgDatabase));
    FRemote->SetConnectionParams(1, 1, TPgTestServer::TcpServerName());
    FRemote->SetActive(true);
    QSqlDatabase db = FRemote->GetDatabase(kCertAlias);
    QString error;
    if (!db.isValid() || !CreateCertDatabase(db, &error)) {
        qWarning("creating the test database failed: %s", qPrintable(error));
        FRemote->SetActive(false);
    }
}

TTestDatabase::~TTestDatabase() {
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
        ASSERT_TRUE(TPgTestServer::Configured()) << "the PostgreSQL fixture did not run";
    }
    Db = std::make_unique<TTestDatabase>(Engine);
    ASSERT_TRUE(Db->Ok()) << Db->Remote().LastError().toStdString();
}
