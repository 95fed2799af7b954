/*
 * Runs the database layer. TdmServer keeps the embedded aliases, each a folder holding one SQLite
 * file, and creates the certificate database on activation. TdmRemote connects either to that
 * embedded server or to a PostgreSQL server, lists the aliases on offer, and hands out one named
 * QSqlDatabase connection per alias, reusing open ones. On top of that connection it opens tables
 * with repair retries, runs SQL in transactions, takes record and schema-upgrade locks, and serves
 * remote files. The embedded server must be active before an embedded client connects, and
 * GetDatabase yields connections only while the client is connected.
 */
#include "dmremote.h"

#include "catalog.h"
#include "datadir.h"
#include "refdata.h"
#include "rfslocal.h"
#include "rfstable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Set by the TdmServer constructor and cleared by its destructor.
TdmServer* g_server = nullptr;
// Created lazily by TdmRemote::Instance and cleared by ReleaseInstance or the destructor.
TdmRemote* g_remote = nullptr;

// Sorted this way so containsCaseInsensitive can search it by halves.
void sortCaseInsensitive(QStringList& list) {
    std::sort(list.begin(), list.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
}

bool containsCaseInsensitive(const QStringList& sorted, const QString& name) {
    // The list is sorted without regard to case, so a binary search finds it.
    auto it = std::lower_bound(
        sorted.begin(), sorted.end(), name,
        [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return it != sorted.end() && it->compare(name, Qt::CaseInsensitive) == 0;
}

// A stable hash (Qt's is seeded per process): lock numbers must agree between programs.
quint32 fnv1a(const QString& text) {
    // Lower-cases first, so "Cert" and "cert" give the same lock number in every program.
    quint32 h = 2166136261u;
    for (char c : text.toLower().toUtf8()) {
        h ^= quint8(c);
        h *= 16777619u;
    }
    return h;
}

struct THostPort {
    QString host;
    // -1 when the name carries no port.
    int port = -1;
};

// "host", "host:port", "[v6]:port", "/socket/dir" or "/socket/dir:port".
THostPort parseServerName(const QString& name) {
    // "db:5433" gives host db and port 5433, and "[::1]:5432" gives host ::1 and port 5432.
    // "fe80::1" has several colons and stays whole as the host, and "host:abc" has no numeric port
    // and also stays whole.
    THostPort hp;
    QString s = name.trimmed();
    if (s.startsWith(u'[')) {
        const qsizetype close = s.indexOf(u']');
        hp.host = s.mid(1, close - 1);
        if (close >= 0 && s.mid(close + 1).startsWith(u':')) hp.port = s.mid(close + 2).toInt();
        return hp;
    }
    const qsizetype colon = s.lastIndexOf(u':');
    if (colon > 0 && s.indexOf(u':') == colon) {
        bool ok = false;
        const int port = s.mid(colon + 1).toInt(&ok);
        if (ok) {
            hp.host = s.left(colon);
            hp.port = port;
            return hp;
        }
    }
    hp.host = s;
    return hp;
}

bool isLocalHost(const QString& host) {
    // Empty names and socket folders count as local, as do the loopback names and this machine's
    // own host name.
    return host.isEmpty() || host.startsWith(u'/') || host == QLatin1String("localhost") ||
           host == QLatin1String("127.0.0.1") || host == QLatin1String("::1") ||
           host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0;
}

void closeConnection(const QString& name) {
    {
        // Inner scope: the handle must be gone before removeDatabase, or Qt finds the connection
        // still in use.
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isValid()) db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace

// ---- folders ---------------------------------------------------------------------

QString AliasFolder(const QString& Folder) {
    // Trailing slashes are removed. An absolute path is cleaned, and "database" maps to the data
    // folder. Another relative name such as "backup" becomes a sibling of the data folder.
    QString f = Folder.trimmed();
    while (f.endsWith(u'/') || f.endsWith(u'\\'))
        f.chop(1);
    if (QDir::isAbsolutePath(f)) return QDir::cleanPath(f);
    if (f == QLatin1String("database")) return DataDir();
    // Other folders sit beside the data folder, as they would beside the program.
    return QDir::cleanPath(DataDir() + QStringLiteral("/../") + f);
}

TAliasList DefaultAliases() {
    return {{kCertAlias, QStringLiteral("database")}};
}

// ---- TdmServer -----------------------------------------------------------------

TdmServer::TdmServer() {
    // The latest constructed server becomes the process-wide one.
    g_server = this;
}

TdmServer::~TdmServer() {
    // Deactivates first so the served list is cleared.
    SetActive(false);
    if (g_server == this) g_server = nullptr;
}

TdmServer* TdmServer::Instance() {
    return g_server;
}

TdmServer* TdmServer::StartEmbeddedServer(const TAliasList& AliasAndPath, int Transport) {
    // An existing server is returned as it is, with the arguments ignored. An empty alias list
    // keeps the defaults, and Transport -2 keeps the transport.
    if (g_server) return g_server;
    auto* server = new TdmServer;
    if (!AliasAndPath.isEmpty()) server->SetAliasAndPath(AliasAndPath);
    if (Transport != -2) server->SetTransportMode(Transport);
    return server;
}

void TdmServer::ReleaseEmbeddedServer() {
    delete g_server;
}

QString TdmServer::DatabaseFileIn(const QString& Folder, const QString& Alias) {
    // Folder "/data" with alias "Main" gives "/data/main.db".
    return Folder + u'/' + Alias.toLower() + QStringLiteral(".db");
}

void TdmServer::SetAliasAndPath(const TAliasList& AliasAndPath) {
    // Deactivate, rebuild and reactivate, so every new alias is prepared again. Pairs that are not
    // of size two, or whose alias is blank, are dropped.
    const bool wasActive = FActive;
    SetActive(false);
    FAliases.clear();
    for (const QStringList& pair : AliasAndPath)
        if (pair.size() == 2 && !pair[0].trimmed().isEmpty())
            FAliases.append({pair[0].trimmed(), AliasFolder(pair[1])});
    if (wasActive) SetActive(true);
}

void TdmServer::SetTransportMode(int Transport) {
    // Ignored while active; it applies at the next activation.
    if (FActive) return;
    FSelectedTransport = Transport;
    if (FStartImmediate) SetActive(true);
}

// Fails only for a missing folder or a failed creation. Only the certificate alias gets its
// database built here.
bool TdmServer::PrepareAlias(const QString& Alias, const QString& Folder) {
    if (!QFileInfo(Folder).isDir()) {
        FLastError = QStringLiteral("folder %1 does not exist").arg(Folder);
        return false;
    }
    const QString file = DatabaseFileIn(Folder, Alias);
    if (QFileInfo::exists(file)) return true;
    if (Alias.compare(kCertAlias, Qt::CaseInsensitive) != 0)
        return true; // an empty database is made when first opened
    // Build the new database beside its final name and rename it into place,
    // so an interrupted first start never leaves a half-made database.
    const QString temp = file + QStringLiteral(".new");
    // Removes a leftover from an earlier interrupted attempt.
    QFile::remove(temp);
    // The name is unique to this server object, so it never clashes with client connections.
    const QString conn = QStringLiteral("pelmo-create-%1").arg(quintptr(this));
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
        db.setDatabaseName(temp);
        if (db.open()) {
            // With DELETE journaling, the closed database lives wholly in the one file that is
            // renamed.
            QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
            ok = CreateCertDatabase(db, &FLastError);
            db.close();
        } else {
            FLastError = db.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(conn);
    // The rename runs only after a successful build; any failure removes the partial file.
    ok = ok && QFile::rename(temp, file);
    if (!ok) QFile::remove(temp);
    return ok;
}

// Activation prepares every alias and serves those that succeed. A single missing folder leaves
// the whole server inactive with nothing served. A transport outside 0..2 becomes 0.
void TdmServer::SetActive(bool Active) {
    if (Active == FActive) return;
    if (!Active) {
        FActive = false;
        FServed.clear();
        return;
    }
    FServed.clear();
    bool foldersOk = true;
    for (const auto& [alias, folder] : FAliases) {
        if (!QFileInfo(folder).isDir()) foldersOk = false;
        if (PrepareAlias(alias, folder)) FServed << alias;
    }
    sortCaseInsensitive(FServed);
    FActive = foldersOk;
    if (!FActive) {
        FServed.clear();
        return;
    }
    if (FSelectedTransport < 0 || FSelectedTransport > 2) FSelectedTransport = 0;
}

QStringList TdmServer::AliasNames() const {
    // Empty while inactive, whatever aliases are set.
    return FActive ? FServed : QStringList();
}

QString TdmServer::AliasPath(const QString& Alias) const {
    // First alias matching without regard to case; empty when none does.
    for (const auto& [alias, folder] : FAliases)
        if (alias.compare(Alias, Qt::CaseInsensitive) == 0) return folder;
    return {};
}

QString TdmServer::DatabaseFile(const QString& Alias) const {
    const QString folder = AliasPath(Alias);
    return folder.isEmpty() ? QString() : DatabaseFileIn(folder, Alias);
}

// ---- record locks ----------------------------------------------------------------

struct TdmRemote::TLockFiles {
    // Closing these files drops every lock taken through them, so replacing TLockFiles releases
    // all SQLite locks at once.
    QHash<QString, int> fds; // alias -> lock file (SQLite)
    // Identities of the locks this client holds, on either engine.
    QSet<QString> held;      // "alias|table|key"
    ~TLockFiles() {
        for (int fd : fds)
            ::close(fd);
    }
};

// ---- TdmRemote -------------------------------------------------------------------

TdmRemote::TdmRemote(const QString& Prefix)
    : FPrefix(Prefix), FLocks(std::make_unique<TLockFiles>()) {}

TdmRemote::~TdmRemote() {
    Disconnect();
    if (g_remote == this) g_remote = nullptr;
}

TdmRemote* TdmRemote::Instance() {
    // The client is created on first request, with the default prefix.
    if (!g_remote) g_remote = new TdmRemote;
    return g_remote;
}

void TdmRemote::ReleaseInstance() {
    delete g_remote;
    g_remote = nullptr;
}

void TdmRemote::SetConnectionParams(int AServerType, int ATranspMode, const QString& ASrvName) {
    // Always disconnects first. It reconnects only when FStartImmediate is set, otherwise a later
    // SetActive(true) is needed.
    SetActive(false);
    FServerType = AServerType;
    FTransportType = ATranspMode;
    FServerName = ASrvName;
    if (FStartImmediate) SetActive(true);
}

void TdmRemote::SetServerName(const QString& Name) {
    SetActive(false);
    FServerName = Name;
    if (FStartImmediate) SetActive(true);
}

QString TdmRemote::TransportName() const {
    // Empty while disconnected. Embedded, Unix socket or TCP otherwise.
    if (!FConnected) return {};
    if (FServerType == 0) return QStringLiteral("Embedded");
    return FTransportType == 0 ? QStringLiteral("UnixSocket") : QStringLiteral("Tcp");
}

void TdmRemote::SetActive(bool Active) {
    if (Active == FConnected) return;
    if (!Active) {
        Disconnect();
        return;
    }
    // Without a server name, activation does nothing and sets no error.
    if (FServerName.isEmpty()) return;
    FLastError.clear();
    const bool ok = FServerType == 0 ? ConnectEmbedded() : ConnectServer();
    if (!ok) {
        Disconnect();
        // After any failure the transport is forgotten, so the next attempt begins from the
        // default order.
        FTransportType = -1; // the next attempt tries every transport
        return;
    }
    SetDBConnected(true);
}

bool TdmRemote::ConnectEmbedded() {
    TdmServer* server = TdmServer::Instance();
    if (!server || !server->Active()) {
        FLastError = QStringLiteral("the embedded database is not running");
        return false;
    }
    // An unknown transport is taken from the server. AddSession here pairs with RemoveSession in
    // Disconnect.
    if (FTransportType < 0) FTransportType = server->TransportMode();
    server->AddSession();
    FConnected = true;
    return true;
}

QString TdmRemote::ConnectionName(const QString& Alias) const {
    // Prefix "app" with alias "Cert" gives "app:cert", so aliases differing only in case share one
    // connection.
    return FPrefix + u':' + Alias.toLower();
}

QString TdmRemote::SessionName() const {
    return FPrefix + QStringLiteral("#session");
}

QString TdmRemote::DatabaseNameOf(const QString& Alias) const {
    // The certificate alias maps to the login's database when one is set. Every other alias is its
    // own database name.
    if (Alias.compare(kCertAlias, Qt::CaseInsensitive) == 0 && !FLogin.Database.isEmpty())
        return FLogin.Database;
    return Alias;
}

bool TdmRemote::OpenServerConnection(const QString& Name, const QString& Database, int Transport) {
    const THostPort hp = parseServerName(FServerName);
    // Drops any connection of that name first, so a retry starts clean.
    closeConnection(Name);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), Name);
        if (Transport == 0)
            db.setHostName(hp.host.startsWith(u'/') ? hp.host : QString()); // libpq's socket folder
        else
            db.setHostName(hp.host);
        if (hp.port > 0) db.setPort(hp.port);
        db.setDatabaseName(Database);
        if (!FLogin.User.isEmpty()) db.setUserName(FLogin.User);
        if (!FLogin.Password.isEmpty()) db.setPassword(FLogin.Password);
        // libpq's shortest wait: a server that is off costs seconds, not a minute.
        // The server's notices ("... does not exist, skipping") are no news to anyone.
        db.setConnectOptions(QStringLiteral(
            "connect_timeout=2;application_name=pelmo;options='-c client_min_messages=warning'"));
        ++FConnectAttempts;
        ok = db.open();
        if (!ok) FLastError = db.lastError().text();
    }
    // A failed connection is removed, so its name can be added again.
    if (!ok) QSqlDatabase::removeDatabase(Name);
    return ok;
}

bool TdmRemote::ConnectServer() {
    const THostPort hp = parseServerName(FServerName);
    // The configured transport first, then the other one, as the client of
    // any server does after a failure.
    const QList<int> transports = FTransportType == 1 ? QList<int>{1, 0} : QList<int>{0, 1};
    const QString session = SessionName();
    for (int t : transports) {
        // A socket reaches only this computer: never try it for another host,
        // which could land on a different local server.
        if (t == 0 && !isLocalHost(hp.host)) continue;
        if (t == 1 && hp.host.startsWith(u'/')) continue;
        // One attempt per transport; the maintenance databases only when the
        // server answered that the certificate database is not there.
        for (const QString& dbName : {DatabaseNameOf(kCertAlias), QStringLiteral("postgres"),
                                      QStringLiteral("template1")}) {
            if (OpenServerConnection(session, dbName, t)) {
                FTransportType = t;
                FSessionDatabase = dbName;
                FDatabases << session;
                FConnected = true;
                return true;
            }
            // Any other error, such as a refused login, moves on to the next transport.
            if (!DatabaseMissing(FLastError)) break;
        }
    }
    return false;
}

bool TdmRemote::DatabaseMissing(const QString& Error) {
    // The server's own words (3D000), in the languages its messages may have.
    for (const char* words : {"does not exist", "не существует", "не існує"})
        if (Error.contains(QString::fromUtf8(words))) return true;
    return false;
}

void TdmRemote::SetDBConnected(bool Connected) {
    if (!Connected) {
        Disconnect();
        return;
    }
    // The embedded server's served aliases, or the databases this login may connect to. The
    // certificate database is shown as the certificate alias.
    FAliasNames.clear();
    if (FServerType == 0) {
        if (TdmServer* server = TdmServer::Instance()) FAliasNames = server->AliasNames();
    } else {
        QSqlQuery q(QSqlDatabase::database(SessionName(), false));
        if (q.exec(
                QStringLiteral("SELECT datname FROM pg_database WHERE datallowconn AND NOT "
                               "datistemplate AND has_database_privilege(datname, 'CONNECT')"))) {
            const QString certDb = DatabaseNameOf(kCertAlias);
            while (q.next()) {
                const QString name = q.value(0).toString();
                FAliasNames << (name.compare(certDb, Qt::CaseInsensitive) == 0 ? kCertAlias : name);
            }
        } else {
            FLastError = q.lastError().text();
        }
    }
    sortCaseInsensitive(FAliasNames);
    // A connection that offers no alias counts as failed and is dropped. The default alias is the
    // first in sorted order, unless already set.
    if (FAliasNames.isEmpty()) {
        Disconnect();
        return;
    }
    if (FDefaultAliasName.isEmpty()) FDefaultAliasName = FAliasNames.first();
}

void TdmRemote::Disconnect() {
    // Closing the connections also ends PostgreSQL advisory locks, since they belong to the
    // session. A fresh TLockFiles closes the lock files, which drops the SQLite locks.
    FRFSPlugin.reset();
    for (const QString& name : std::as_const(FDatabases))
        closeConnection(name);
    FDatabases.clear();
    FAliasNames.clear();
    FDefaultAliasName.clear();
    FSessionDatabase.clear();
    FLocks = std::make_unique<TLockFiles>();
    // RemoveSession only balances the AddSession made by ConnectEmbedded.
    if (FConnected && FServerType == 0)
        if (TdmServer* server = TdmServer::Instance()) server->RemoveSession();
    FConnected = false;
}

bool TdmRemote::IsAliasOffered(const QString& Alias) const {
    return FConnected && containsCaseInsensitive(FAliasNames, Alias);
}

QSqlDatabase TdmRemote::GetDatabase(const QString& Alias) {
    // Yields an invalid database for a blank alias, while disconnected, or for an alias not on
    // offer.
    if (Alias.trimmed().isEmpty() || !FConnected) return {};
    if (!IsAliasOffered(Alias)) return {};
    // An alias whose database is already the session's reuses that connection instead of opening a
    // second one.
    if (FServerType == 1 &&
        DatabaseNameOf(Alias).compare(FSessionDatabase, Qt::CaseInsensitive) == 0)
        return QSqlDatabase::database(SessionName(), false);
    const QString name = ConnectionName(Alias);
    if (FDatabases.contains(name)) {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isOpen()) return db;
    }
    // Other server aliases get their own connection over the transport that worked for the
    // session.
    if (FServerType == 1) {
        if (!OpenServerConnection(name, DatabaseNameOf(Alias), FTransportType)) return {};
        FDatabases << name;
        return QSqlDatabase::database(name, false);
    }
    TdmServer* server = TdmServer::Instance();
    if (!server) return {};
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(server->DatabaseFile(Alias));
        // Waits up to 5000 ms for another writer before failing.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (db.open()) {
            QSqlQuery q(db);
            // A file that is not a database fails here, not at the first table.
            ok = q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) &&
                 q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) &&
                 q.exec(QStringLiteral("PRAGMA foreign_keys=ON")) &&
                 q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
            if (!ok) FLastError = q.lastError().text();
            // Finishes the query before a possible close, so no statement stays active on the
            // connection.
            q.finish();
            if (!ok) db.close();
        } else {
            FLastError = db.lastError().text();
        }
    }
    // A failed open is removed, so the next call tries again from scratch.
    if (!ok) {
        QSqlDatabase::removeDatabase(name);
        return {};
    }
    FDatabases << name;
    return QSqlDatabase::database(name, false);
}

QString TdmRemote::GetDatabaseAbsPath(const QString& Alias) {
    // For embedded aliases this is the folder; for server aliases it is the database name, and
    // only for offered aliases.
    if (!FConnected) return {};
    if (FServerType == 0) {
        TdmServer* server = TdmServer::Instance();
        return server ? server->AliasPath(Alias) : QString();
    }
    return IsAliasOffered(Alias) ? DatabaseNameOf(Alias) : QString();
}

bool TdmRemote::OpenTable(TTable& Table, const QString& ATableName, const QString& AliasName,
                          const QString& AIndexFieldsName, bool AReadOnly) {
    Table.Close();
    // Opens, and after each failed open repairs the table and tries again, up to kMaxRepairs
    // repairs. A failed repair ends the attempts at once.
    for (int attempt = 0; attempt <= kMaxRepairs; ++attempt) {
        QSqlDatabase db = GetDatabase(AliasName);
        if (db.isValid() && Table.Open(db, ATableName, AIndexFieldsName, AReadOnly)) return true;
        if (!RepairTable(ATableName, AliasName)) return false;
    }
    return false;
}

std::unique_ptr<TTable> TdmRemote::FullOpen(const QString& ATableName, const QString& AliasName,
                                            const QString& AIndexFieldsName, bool AReadOnly) {
    // Null when OpenTable fails.
    auto table = std::make_unique<TTable>();
    if (!OpenTable(*table, ATableName, AliasName, AIndexFieldsName, AReadOnly)) return nullptr;
    return table;
}

bool TdmRemote::TestOnExists(const QString& ATableName, const QString& AliasName) {
    QSqlDatabase db = GetDatabase(AliasName);
    return db.isValid() && TableExists(db, ATableName);
}

bool TdmRemote::InitQuery(QSqlQuery& Query, const QString& AliasName) {
    QSqlDatabase db = GetDatabase(AliasName);
    if (!db.isValid()) return false;
    Query = QSqlQuery(db);
    return true;
}

bool TdmRemote::RunSQL(const QString& SQL, const QString& AliasName) {
    QSqlDatabase db = GetDatabase(AliasName);
    if (!db.isValid()) return false;
    // All statements run in one transaction: any failure rolls back every statement before it.
    // Text with no statement returns false.
    const QStringList statements = SplitSqlStatements(SQL);
    if (statements.isEmpty()) return false;
    if (!db.transaction()) return false;
    QSqlQuery q(db);
    for (const QString& sql : statements) {
        if (!q.exec(sql)) {
            FLastError = q.lastError().text();
            q.finish();
            db.rollback();
            return false;
        }
    }
    q.finish();
    // A failed commit is rolled back and reported as false.
    return db.commit() || (db.rollback(), false);
}

bool TdmRemote::RepairTable(const QString& ATableName, const QString& AliasName) {
    QSqlDatabase db = GetDatabase(AliasName);
    // The name is spliced into the REINDEX text, so it must pass IsPlainIdentifier and the table
    // must exist.
    if (!db.isValid() || !IsPlainIdentifier(ATableName) || !TableExists(db, ATableName))
        return false;
    const TEngine engine = EngineOf(db);
    QSqlQuery q(db);
    // Indexes the program relies on are part of the table: put back any that went missing.
    if (const TTableDef* def = FindTableDef(ATableName))
        for (const TIndexDef& ix : def->indexes)
            if (!HasIndexOn(db, ATableName, ix.fields) &&
                !q.exec(CreateIndexSql(engine, *def, ix))) {
                FLastError = q.lastError().text();
                return false;
            }
    // PostgreSQL needs the TABLE keyword; the SQLite form takes the name alone.
    const QString sql = engine == TEngine::PostgreSQL
                            ? QStringLiteral("REINDEX TABLE %1").arg(ATableName)
                            : QStringLiteral("REINDEX %1").arg(ATableName);
    if (!q.exec(sql)) {
        FLastError = q.lastError().text();
        return false;
    }
    return true;
}

bool TdmRemote::TryLockRecord(const QString& Table, qint64 Key, const QString& AliasName) {
    // Lower-cased identity, so one lock covers a table and alias in any letter case.
    const QString id = AliasName.toLower() + u'|' + Table.toLower() + u'|' + QString::number(Key);
    // A lock already held returns true without asking again, and a single UnlockRecord releases
    // it.
    if (FLocks->held.contains(id)) return true;
    QSqlDatabase db = GetDatabase(AliasName);
    if (!db.isValid()) return false;
    bool locked = false;
    if (EngineOf(db) == TEngine::PostgreSQL) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT pg_try_advisory_lock(?, ?)"));
        // Both numbers are passed as 32-bit integers for the two-argument advisory lock.
        q.addBindValue(qint32(fnv1a(Table)));
        q.addBindValue(qint32(Key));
        locked = q.exec() && q.next() && q.value(0).toBool();
    } else {
        const int fd = LockFile(AliasName, db);
        if (fd < 0) return false;
        // Open-file-description locks: held per client, not per process, and
        // dropped by the system when the holder ends.
        struct flock fl = {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        // One byte per record: the low 24 bits of the table hash above the key's low 32 bits. Hash
        // 0x12ABCDEF with key 7 gives offset 0x00ABCDEF00000007.
        fl.l_start = off_t((quint64(fnv1a(Table) & 0xFFFFFF) << 32) | quint32(Key));
        fl.l_len = 1;
        locked = ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
    }
    if (locked) FLocks->held.insert(id);
    return locked;
}

int TdmRemote::LockFile(const QString& AliasName, const QSqlDatabase& Db) {
    // One lock file per alias, named "<database file>.locks". It stays open until Disconnect,
    // since closing it would drop its locks.
    const QString alias = AliasName.toLower();
    int fd = FLocks->fds.value(alias, -1);
    if (fd < 0) {
        const QString file = Db.databaseName() + QStringLiteral(".locks");
        fd = ::open(QFile::encodeName(file).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return -1;
        FLocks->fds.insert(alias, fd);
    }
    return fd;
}

namespace {

// Far above every record lock's byte (24 bits of table, 32 of key).
constexpr off_t kUpgradeLockByte = off_t(1) << 62;
// The single-number form of advisory locks: apart from the record locks' pairs.
constexpr qint64 kUpgradeLockKey = 0x50454C4D4F555047; // "PELMOUPG"

} // namespace

// 1 when the lock is taken, 0 when another client holds it, and -1 with Error set when it can't be
// tried.
int TdmRemote::TryLockSchemaUpgrade(const QString& AliasName, QString& Error) {
    QSqlDatabase db = GetDatabase(AliasName);
    if (!db.isValid()) {
        Error = FLastError;
        return -1;
    }
    if (EngineOf(db) == TEngine::PostgreSQL) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT pg_try_advisory_lock(?)"));
        q.addBindValue(kUpgradeLockKey);
        if (!q.exec() || !q.next()) {
            Error = q.lastError().text();
            return -1;
        }
        return q.value(0).toBool() ? 1 : 0;
    }
    const int fd = LockFile(AliasName, db);
    if (fd < 0) {
        Error = QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kUpgradeLockByte;
    fl.l_len = 1;
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return 1;
    // These two mean another holder; any other error is reported.
    if (errno == EAGAIN || errno == EACCES) return 0;
    Error = QString::fromLocal8Bit(std::strerror(errno));
    return -1;
}

void TdmRemote::UnlockSchemaUpgrade(const QString& AliasName) {
    QSqlDatabase db = GetDatabase(AliasName);
    if (!db.isValid()) return;
    // Advisory locks pair lock and unlock per session, so this releases one hold taken by
    // TryLockSchemaUpgrade.
    if (EngineOf(db) == TEngine::PostgreSQL) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT pg_advisory_unlock(?)"));
        q.addBindValue(kUpgradeLockKey);
        q.exec();
        return;
    }
    // Without an open lock file this client can hold no lock, so there is nothing to release.
    const int fd = FLocks->fds.value(AliasName.toLower(), -1);
    if (fd < 0) return;
    struct flock fl = {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kUpgradeLockByte;
    fl.l_len = 1;
    ::fcntl(fd, F_OFD_SETLK, &fl);
}

void TdmRemote::UnlockRecord(const QString& Table, qint64 Key, const QString& AliasName) {
    const QString id = AliasName.toLower() + u'|' + Table.toLower() + u'|' + QString::number(Key);
    // Only locks recorded as held are released; the identity is forgotten first.
    if (!FLocks->held.remove(id)) return;
    QSqlDatabase db = GetDatabase(AliasName);
    if (!db.isValid()) return;
    if (EngineOf(db) == TEngine::PostgreSQL) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT pg_advisory_unlock(?, ?)"));
        q.addBindValue(qint32(fnv1a(Table)));
        q.addBindValue(qint32(Key));
        q.exec();
        return;
    }
    const int fd = FLocks->fds.value(AliasName.toLower(), -1);
    if (fd < 0) return;
    struct flock fl = {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t((quint64(fnv1a(Table) & 0xFFFFFF) << 32) | quint32(Key));
    fl.l_len = 1;
    ::fcntl(fd, F_OFD_SETLK, &fl);
}

std::shared_ptr<TpsnxRFSPlugin> TdmRemote::RFSPlugin() {
    // Built once per connection and reset by Disconnect. Embedded clients serve files from the
    // certificate alias's folder. Server clients keep files in a table of the certificate
    // database, on a connection of their own.
    if (!FConnected) return nullptr;
    if (FRFSPlugin) return FRFSPlugin;
    if (FServerType == 0) {
        TdmServer* server = TdmServer::Instance();
        const QString root = server ? server->AliasPath(kCertAlias) : QString();
        if (root.isEmpty()) return nullptr;
        FRFSPlugin = std::make_shared<TLocalRFSPlugin>(root);
        return FRFSPlugin;
    }
    QSqlDatabase db = GetDatabase(kCertAlias);
    if (!db.isValid()) return nullptr;
    auto plugin = std::make_shared<TTableRFSPlugin>(db, FPrefix + QStringLiteral("#files"));
    // A plugin that isn't ready is not cached, so the next call tries again.
    if (!plugin->Ready()) {
        FLastError = plugin->LastError();
        return nullptr;
    }
    FRFSPlugin = plugin;
    return FRFSPlugin;
}

QString TdmRemote::RemoteFileName(const QString& AliasName, const QString& FileName) {
    // Certificate-alias names pass unchanged. For root "/d/cert", alias folder "/d/cert/sub" and
    // file "a.txt", the result is "sub/a.txt". "/d/certx" lacks the slash and is refused.
    if (!IsAliasOffered(AliasName)) return {};
    if (AliasName.compare(kCertAlias, Qt::CaseInsensitive) == 0) return FileName;
    // Another alias is reachable only when its folder lies below the service's.
    if (FServerType != 0) return {};
    TdmServer* server = TdmServer::Instance();
    if (!server) return {};
    const QString root = server->AliasPath(kCertAlias);
    const QString folder = server->AliasPath(AliasName);
    if (root.isEmpty() || !folder.startsWith(root + u'/')) return {};
    return folder.mid(root.size() + 1) + u'/' + FileName;
}

std::unique_ptr<TpsnxRemoteFileStream>
TdmRemote::CreateRemoteFileStream(const QString& AliasName, const QString& ADestFileName,
                                  quint16 RFSOpenMode) {
    const std::shared_ptr<TpsnxRFSPlugin> plugin = RFSPlugin();
    const QString name = RemoteFileName(AliasName, ADestFileName);
    if (!plugin || name.isEmpty()) return nullptr;
    // Any mode except fmCreate requires the file to exist first.
    if (RFSOpenMode != fmCreate) {
        bool exists = false;
        if (plugin->FileExists(name, exists) != 0 || !exists) return nullptr;
    }
    auto stream = std::make_unique<TpsnxRemoteFileStream>(plugin, RFSOpenMode, name);
    // A stream that did not open is discarded and null is returned.
    if (!stream->IsOpen()) return nullptr;
    return stream;
}

bool EnsureListIndex(TTable& Cert) {
    if (!Cert.Active()) return false;
    QSqlDatabase db = Cert.Database();
    // The index is looked for by name. When absent, it is built from the schema's cert definition
    // on cor_fill_date before that order is selected.
    bool present = false;
    for (const TIndexInfo& ix : TableIndexes(db, Cert.TableName()))
        present = present || ix.name.compare(kListIndexName, Qt::CaseInsensitive) == 0;
    if (!present) {
        const TTableDef* def = FindTableDef(QStringLiteral("cert"));
        QSqlQuery q(db);
        if (!def || !q.exec(CreateIndexSql(EngineOf(db), *def,
                                           {kListIndexName, {QStringLiteral("cor_fill_date")}})))
            return false;
    }
    return Cert.SetIndexFieldNames(QStringLiteral("cor_fill_date"));
}
