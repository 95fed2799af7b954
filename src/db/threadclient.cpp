/*
 * Captures the connection settings of an open TdmRemote on its own thread, then opens an
 * independent TdmRemote from them on the calling thread.
 */
#include "threadclient.h"

#include <QSqlDatabase>
#include <atomic>

TThreadClientParams ThreadClientParams(TdmRemote& Remote) {
    TThreadClientParams p;
    p.ServerType = Remote.ServerType();
    p.Transport = Remote.TransportType();
    p.ServerName = Remote.ServerName();
    p.DefaultAlias = Remote.DefaultAlias();
    p.Login = Remote.Login();
    const QSqlDatabase db = Remote.GetDatabase(kCertAlias);
    const QString name = db.databaseName();
    // Shared is true for PostgreSQL and for SQLite files. It is false for SQLite with an empty
    // name, ":memory:", or a name containing mode=memory.
    p.Shared = db.driverName() == QLatin1String("QPSQL") ||
               (db.driverName() == QLatin1String("QSQLITE") && !name.isEmpty() &&
                name != QLatin1String(":memory:") && !name.contains(QLatin1String("mode=memory")));
    return p;
}

std::unique_ptr<TdmRemote> OpenThreadClient(const TThreadClientParams& P) {
    // The atomic counter gives each client its own connection name, even when several threads open
    // clients at once.
    static std::atomic<int> serial{0};
    auto c = std::make_unique<TdmRemote>(QStringLiteral("pelmo-worker-%1").arg(++serial));
    c->SetLogin(P.Login);
    c->SetConnectionParams(P.ServerType, P.Transport, P.ServerName);
    if (!P.DefaultAlias.isEmpty()) c->SetDefaultAlias(P.DefaultAlias);
    c->SetActive(true);
    return c;
}
