// Applies the pending schema descriptor like a starting program, so a test can
// stop it at a fail point (PELMO_FAILPOINT) and kill it there, or start several
// at once.
//   descriptorchild sqlite DATADIR
//   descriptorchild pg SERVER DATABASE      (login of the test role)
#include "dmremote.h"
#include "schemapatch.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    TdmRemote remote(QStringLiteral("child"));
    if (a.size() == 3 && a[1] == QLatin1String("sqlite")) {
        qputenv("PELMO_DATA_DIR", a[2].toUtf8());
        TdmServer::StartEmbeddedServer(DefaultAliases(), 0);
        remote.SetConnectionParams(0, 0, kEmbeddedServerName);
    } else if (a.size() == 4 && a[1] == QLatin1String("pg")) {
        TServerLogin login;
        login.Database = a[3];
        login.User = QStringLiteral("pelmo");
        login.Password = QStringLiteral("pelmo-test");
        remote.SetLogin(login);
        remote.SetConnectionParams(1, 1, a[2]);
    } else {
        return 2;
    }
    remote.SetActive(true);
    if (!remote.Active()) {
        std::puts("not connected");
        return 1;
    }
    QString error;
    TDescriptorReport report;
    bool waited = false;
    // Says once that it waits for another upgrader, so a test can let that one go.
    const auto progress = [&](const TUpgradeState& s) {
        if (s.waiting && !waited) {
            waited = true;
            std::puts("waiting");
            std::fflush(stdout);
        }
    };
    const int rc =
        ApplySchemaDescriptor(remote, kCertAlias, kSchemaDescriptorFile, &error, &report, progress);
    std::printf("changed [%s]\nresult %d %s\n", qPrintable(report.changedTables.join(u' ')), rc,
                qPrintable(error));
    return rc;
}
