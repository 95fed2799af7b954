// Holds one record lock until killed: lets the tests see that a lock of a
// program that died is released.
//   lockholder sqlite DATADIR TABLE KEY
//   lockholder pg SERVER DATABASE TABLE KEY      (login of the test role)
#include "dmremote.h"

#include <QCoreApplication>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    TdmRemote remote(QStringLiteral("holder"));
    QString table;
    qint64 key = 0;
    if (a.size() == 5 && a[1] == QLatin1String("sqlite")) {
        qputenv("PELMO_DATA_DIR", a[2].toUtf8());
        TdmServer::StartEmbeddedServer(DefaultAliases(), 0);
        remote.SetConnectionParams(0, 0, kEmbeddedServerName);
        table = a[3];
        key = a[4].toLongLong();
    } else if (a.size() == 6 && a[1] == QLatin1String("pg")) {
        TServerLogin login;
        login.Database = a[3];
        login.User = QStringLiteral("pelmo");
        login.Password = QStringLiteral("pelmo-test");
        remote.SetLogin(login);
        remote.SetConnectionParams(1, 1, a[2]);
        table = a[4];
        key = a[5].toLongLong();
    } else {
        return 2;
    }
    remote.SetActive(true);
    if (!remote.Active() || !remote.TryLockRecord(table, key)) {
        std::puts("failed");
        return 1;
    }
    std::puts("locked");
    std::fflush(stdout);
    for (;;)
        ::pause();
}
