// Fresh certificate databases for tests: the embedded SQLite file in a
// temporary data folder, or a new database on the suite's PostgreSQL server.
#pragma once

#include "dmremote.h"

#include <QTemporaryDir>
#include <memory>
#include <ostream>

struct TPgTestServer {
    static bool Configured();
    static QString SocketDir();
    static int Port();
    static QString TcpServerName() { return QStringLiteral("127.0.0.1:%1").arg(Port()); }
    static TServerLogin Login(const QString& Database);
    // A new empty database owned by the test role; its name.
    static QString CreateDatabase();
    // A new database holding the tables and delivered rows, as CreateCertDatabase makes it.
    static QString CreateCertificateDatabase();
    static void DropDatabase(const QString& Name);
};

class TTestDatabase {
public:
    // Prefix names the client's connections, so two clients may share a database.
    explicit TTestDatabase(TEngine Engine, const QString& Prefix = QStringLiteral("test"));
    ~TTestDatabase();

    TdmRemote& Remote() { return *FRemote; }
    // Another client of the same database.
    std::unique_ptr<TdmRemote> SecondClient(const QString& Prefix) const;
    QSqlDatabase Db() { return FRemote->GetDatabase(kCertAlias); }
    TEngine Engine() const { return FEngine; }
    QString DataDir() const { return FDir.path(); }
    QString PgDatabase() const { return FPgDatabase; }
    bool Ok() const { return FRemote && FRemote->Active(); }

private:
    TEngine FEngine;
    QTemporaryDir FDir;
    QString FPgDatabase;
    std::unique_ptr<TdmRemote> FRemote;
};

// A fresh database on Engine into Db, with the fatal checks every engine test
// starts with (the PostgreSQL fixture ran, the client is connected).
void OpenEngineDatabase(TEngine Engine, std::unique_ptr<TTestDatabase>& Db);

QString EngineName(TEngine e);
// Test names and messages show the engine by name.
inline void PrintTo(TEngine e, std::ostream* os) {
    *os << EngineName(e).toStdString();
}
