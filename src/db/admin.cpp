// pelmo-admin: tasks of the database administrator.
//
//   pelmo-admin create-schema [--server HOST[:PORT]|/SOCKET/DIR[:PORT]]
//                             [--database NAME] [--user NAME]
//
// Creates the tables and reference data of the certificate database on an empty
// PostgreSQL database. Without options the server, database and user come from
// the "DataBaseSettings" of the program's settings file. The password is taken
// the libpq way (PGPASSWORD, ~/.pgpass), never from the command line.
#include "catalog.h"
#include "datadir.h"
#include "refdata.h"
#include "secretstore.h"
#include "xmlinifile.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <cstdio>

namespace {

int usage() {
    std::fputs("usage: pelmo-admin create-schema [--server HOST[:PORT]|/SOCKET/DIR[:PORT]]\n"
               "                                 [--database NAME] [--user NAME]\n",
               stderr);
    return 2;
}

void fail(const QString& text) { std::fprintf(stderr, "pelmo-admin: %s\n", qPrintable(text)); }

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pelmo"));
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.first() != QLatin1String("create-schema"))
        return usage();
    args.removeFirst();

    TXmlIniFile ini(DataDir() + QStringLiteral("/pelmo.ini"), QStringLiteral("pelmo"));
    const QString section = QStringLiteral("DataBaseSettings");
    QString server = ini.ReadString(section, QStringLiteral("ServerName"));
    QString database = ini.ReadString(section, QStringLiteral("Database"), QStringLiteral("certdata"));
    QString user = ini.ReadString(section, QStringLiteral("User"));
    const QString password = UnprotectSecret(ini.ReadString(section, QStringLiteral("Password")));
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
    const qsizetype colon = server.lastIndexOf(u':');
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
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("admin"));
        db.setHostName(host);
        if (port > 0)
            db.setPort(port);
        db.setDatabaseName(database);
        if (!user.isEmpty())
            db.setUserName(user);
        if (!password.isEmpty())
            db.setPassword(password);
        db.setConnectOptions(QStringLiteral("connect_timeout=10;application_name=pelmo-admin"));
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
