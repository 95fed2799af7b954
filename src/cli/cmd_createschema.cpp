// create-schema: the tables and reference data of the certificate database on
// an empty PostgreSQL database. Server, database and user default to the
// "DataBaseSettings" of the settings file; the password is taken the libpq way
// (PGPASSWORD, ~/.pgpass) or from the settings, never from the command line.
#include "catalog.h"
#include "cli.h"
#include "datadir.h"
#include "refdata.h"
#include "secretstore.h"
#include "xmlinifile.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <cstdio>

// Command-line --server, --database and --user win over the settings file. When neither gives a
// database, "certdata" is used. The password can come only from the settings.
int RunCreateSchema(const QStringList& args) {
    const TCliArgs a(
        args, {QStringLiteral("--server"), QStringLiteral("--database"), QStringLiteral("--user")});
    if (!a.Valid()) return CliUsage();

    TXmlIniFile ini(DataDir() + QStringLiteral("/pelmo.ini"), QStringLiteral("pelmo"));
    const QString section = QStringLiteral("DataBaseSettings");
    const QString server =
        a.Value(QStringLiteral("--server"), ini.ReadString(section, QStringLiteral("ServerName")));
    const QString database =
        a.Value(QStringLiteral("--database"),
                ini.ReadString(section, QStringLiteral("Database"), QStringLiteral("certdata")));
    const QString user =
        a.Value(QStringLiteral("--user"), ini.ReadString(section, QStringLiteral("User")));
    const QString password = UnprotectSecret(ini.ReadString(section, QStringLiteral("Password")));

    QString host = server;
    int port = -1;
    const qsizetype colon = server.lastIndexOf(u':');
    if (colon > 0 && !server.startsWith(u'[')) {
        bool ok = false;
        const int p = server.mid(colon + 1).toInt(&ok);
        if (ok) {
            host = server.left(colon);
            port = p;
        }
    }
    int rc = cliDone;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("admin"));
        db.setHostName(host);
        if (port > 0) db.setPort(port);
        db.setDatabaseName(database);
        if (!user.isEmpty()) db.setUserName(user);
        if (!password.isEmpty()) db.setPassword(password);
        db.setConnectOptions(QStringLiteral("connect_timeout=10;application_name=pelmo-admin"));
        if (!db.open()) {
            CliFail(QStringLiteral("cannot connect: %1").arg(db.lastError().text()));
            rc = cliFailed;
        } else if (TableExists(db, QStringLiteral("cert"))) {
            CliFail(
                QStringLiteral("database %1 already holds the certificate tables").arg(database));
            rc = cliFailed;
        } else {
            QString error;
            if (CreateCertDatabase(db, &error)) {
                std::printf("pelmo-admin: created the certificate database in %s\n",
                            qPrintable(database));
            } else {
                CliFail(QStringLiteral("cannot create the tables: %1").arg(error));
                rc = cliFailed;
            }
        }
        db.close();
    }
    // The named "admin" connection is dropped on every path: failed open, existing tables,
    // success.
    QSqlDatabase::removeDatabase(QStringLiteral("admin"));
    return rc;
}
