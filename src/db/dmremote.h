// The database connection of the program: the embedded database (TdmServer,
// a SQLite file per alias in the data folder) and the one client (TdmRemote)
// through which every table, query and record lock is reached, on the embedded
// database or on a PostgreSQL server.
#pragma once

#include "rfscommon.h"
#include "rfsstream.h"
#include "schema.h"
#include "table.h"

#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <memory>

// (alias, folder) pairs; elements without exactly two strings are ignored.
using TAliasList = QList<QStringList>;

inline const QString kCertAlias = QStringLiteral("CertData");
inline const QString kEmbeddedServerName = QStringLiteral("int_AppServer");

class TdmServer : public QObject {
    Q_OBJECT
public:
    TdmServer();
    ~TdmServer() override;

    // The registered instance, if any.
    static TdmServer* Instance();
    // The existing instance, or a new one with these aliases started on
    // Transport (-2: not started). Null when it cannot be created.
    static TdmServer* StartEmbeddedServer(const TAliasList& AliasAndPath, int Transport);
    static void ReleaseEmbeddedServer();

    void SetAliasAndPath(const TAliasList& AliasAndPath);
    // Ignored while active; otherwise stored, and the server starts when
    // StartImmediate is set. The embedded database has no transport of its
    // own: it takes the one asked for (-1 gives 0).
    void SetTransportMode(int Transport);
    int TransportMode() const { return FSelectedTransport; }
    bool StartImmediate() const { return FStartImmediate; }
    void SetStartImmediate(bool b) { FStartImmediate = b; }
    bool Active() const { return FActive; }
    void SetActive(bool Active);
    QString ServerName() const { return kEmbeddedServerName; }
    int SessionCount() const { return FSessions; }

    // Aliases whose database file is there (created with the delivered data
    // when missing), sorted without regard to case.
    QStringList AliasNames() const;
    QString AliasPath(const QString& Alias) const;
    QString DatabaseFile(const QString& Alias) const;
    QString LastError() const { return FLastError; }

    void AddSession() { ++FSessions; }
    void RemoveSession() {
        if (FSessions > 0) --FSessions;
    }

    // The file that holds the database of an alias folder.
    static QString DatabaseFileIn(const QString& Folder, const QString& Alias);

private:
    bool PrepareAlias(const QString& Alias, const QString& Folder);

    QList<QPair<QString, QString>> FAliases; // alias, absolute folder
    QStringList FServed;
    int FSelectedTransport = -1;
    bool FStartImmediate = true;
    bool FActive = false;
    int FSessions = 0;
    QString FLastError;
};

// PostgreSQL login beyond libpq's own conventions (PGUSER, ~/.pgpass, service files).
struct TServerLogin {
    QString Database = QStringLiteral("certdata"); // the database of alias "CertData"
    QString User;
    QString Password;
};

class TdmRemote : public QObject {
    Q_OBJECT
public:
    // Prefix names the Qt SQL connections of this client; a second client in
    // one process (tests, tools) needs its own.
    explicit TdmRemote(const QString& Prefix = QStringLiteral("pelmo"));
    ~TdmRemote() override;

    // The process-wide client, created on first use.
    static TdmRemote* Instance();
    static void ReleaseInstance();

    void SetConnectionParams(int AServerType, int ATranspMode, const QString& ASrvName);
    void SetLogin(const TServerLogin& Login) { FLogin = Login; }
    TServerLogin Login() const { return FLogin; }
    QString ServerName() const { return FServerName; }
    void SetServerName(const QString& Name);
    bool Active() const { return FConnected; }
    void SetActive(bool Active);
    bool StartImmediate() const { return FStartImmediate; }
    void SetStartImmediate(bool b) { FStartImmediate = b; }
    int TransportType() const { return FTransportType; }
    int ServerType() const { return FServerType; }
    // Connection attempts to a server so far (each costs up to the connect time-out).
    int ConnectAttempts() const { return FConnectAttempts; }
    QString TransportName() const;
    QStringList AliasNames() const { return FAliasNames; }
    QString DefaultAlias() const { return FDefaultAliasName; }
    void SetDefaultAlias(const QString& Alias) { FDefaultAliasName = Alias; }
    TEngine Engine() const { return FServerType == 1 ? TEngine::PostgreSQL : TEngine::SQLite; }
    int DatabaseCount() const { return FConnected ? int(FDatabases.size()) : 0; }
    QString LastError() const { return FLastError; }

    // The open database of an alias; invalid when the alias is empty, not
    // offered or cannot be opened.
    QSqlDatabase GetDatabase(const QString& Alias);
    QString GetDatabaseAbsPath(const QString& Alias);
    bool IsAliasOffered(const QString& Alias) const;

    bool OpenTable(TTable& Table, const QString& ATableName, const QString& AliasName,
                   const QString& AIndexFieldsName, bool AReadOnly);
    std::unique_ptr<TTable> FullOpen(const QString& ATableName, const QString& AliasName,
                                     const QString& AIndexFieldsName, bool AReadOnly);
    bool TestOnExists(const QString& ATableName, const QString& AliasName);
    bool InitQuery(QSqlQuery& Query, const QString& AliasName);
    // Runs a script (statements separated by ";") in one transaction.
    bool RunSQL(const QString& SQL, const QString& AliasName = kCertAlias);
    // Rebuilds the indexes of a table (and re-creates any of its own that went missing).
    bool RepairTable(const QString& ATableName, const QString& AliasName);

    // Record locks seen by every other client of the same database, released
    // when this client disconnects or its process ends.
    bool TryLockRecord(const QString& Table, qint64 Key, const QString& AliasName = kCertAlias);
    void UnlockRecord(const QString& Table, qint64 Key, const QString& AliasName = kCertAlias);
    // The one schema upgrader of a database among all its clients (an
    // advisory lock on the server, a file lock beside the embedded database),
    // released with the connection. 1 taken, 0 another client holds it, -1
    // failed (Error says why).
    int TryLockSchemaUpgrade(const QString& AliasName, QString& Error);
    void UnlockSchemaUpgrade(const QString& AliasName);

    // The file service of this connection: the data folder of the embedded
    // database, or the files table of the server database. Null when not
    // connected. Its open files are closed when the connection ends.
    std::shared_ptr<TpsnxRFSPlugin> RFSPlugin();
    // The service's name of a file in the folder of an alias; empty when the
    // folder cannot be reached through the service.
    QString RemoteFileName(const QString& AliasName, const QString& FileName);
    // A stream on a file in the folder of an alias. Unless RFSOpenMode is
    // fmCreate the file must exist. Null on any failure.
    std::unique_ptr<TpsnxRemoteFileStream> CreateRemoteFileStream(const QString& AliasName,
                                                                  const QString& ADestFileName,
                                                                  quint16 RFSOpenMode);

    // How many times an open may repair a table and try again.
    static constexpr int kMaxRepairs = 3;

private:
    bool ConnectEmbedded();
    bool ConnectServer();
    static bool DatabaseMissing(const QString& Error);
    bool OpenServerConnection(const QString& Name, const QString& Database, int Transport);
    void SetDBConnected(bool Connected);
    void Disconnect();
    // The lock file beside the embedded database of an alias; -1 when it cannot be opened.
    int LockFile(const QString& AliasName, const QSqlDatabase& Db);
    QString ConnectionName(const QString& Alias) const;
    QString SessionName() const;
    QString DatabaseNameOf(const QString& Alias) const;

    QString FPrefix;
    QStringList FDatabases; // Qt connection names opened so far
    int FTransportType = -1;
    int FServerType = 0;
    bool FConnected = false;
    QString FServerName;
    QStringList FAliasNames;
    bool FStartImmediate = false;
    QString FDefaultAliasName;
    QString FSessionDatabase; // PostgreSQL: the database the session is on
    TServerLogin FLogin;
    int FConnectAttempts = 0;
    QString FLastError;
    struct TLockFiles;
    std::unique_ptr<TLockFiles> FLocks;
    std::shared_ptr<TpsnxRFSPlugin> FRFSPlugin;
};

// Orders the certificate table by its list index, creating the index first
// when the database lacks it.
bool EnsureListIndex(TTable& Cert);

// The connection routine of start-up. 0 connected as configured, 3 connected to
// the embedded database after the configured server failed, -1 not connected
// (Error then says so, in the language of the stored "Locale"; the caller shows it).
int ConnectDatabase(const TAliasList& AliasAndPath, QString* Error = nullptr);

enum TAliasTestFlag { atNotConnected = 1, atOpenError = 2, atAliasMissing = 4 };
// 0 when every alias is offered and the first one opens.
int TestAliases(TdmRemote& Remote, const TAliasList& AliasAndPath);

struct TFoundServer {
    QString Name;  // "host:port"
    int Transport; // transport + 1
};
// PostgreSQL servers announced on the local network (DNS-SD "_postgresql._tcp"),
// waiting at most WaitMs; empty when no Avahi daemon runs. This computer's own
// server is left out.
QList<TFoundServer> FindServers(int WaitMs = 2000);

// Resolves the folder of an (alias, folder) pair: "database" is the data folder.
QString AliasFolder(const QString& Folder);

// The program's one pair: alias "CertData" in the data folder.
TAliasList DefaultAliases();
