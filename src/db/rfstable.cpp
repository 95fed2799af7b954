/*
 * Stores a file tree in one SQL table, one row per file or folder keyed by its slash-joined path,
 * with attributes, a modification time in seconds and the contents as bytes. The plugin works on
 * its own cloned connection. Open handles live in FActiveList, mapping a handle number to the file
 * name and open mode, and each writing open also holds a server advisory lock keyed by the name,
 * limiting each file to one writer across connections. Reads, writes and size changes go straight
 * to the row by name through SQL substring arithmetic, so nothing is cached between calls. Each
 * path is first split by SplitServerPath, and a rejected path answers EACCES.
 */
#include "rfstable.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>

#include <cerrno>

namespace {

qint64 now() {
    return QDateTime::currentSecsSinceEpoch();
}

bool isFolder(int attr) {
    return attr & faDirectory;
}

// Any failure of the server itself reads as an input/output error.
constexpr int kServerError = EIO;

// A mode above 0xFF carries creation, which always counts as writing; otherwise the low two bits
// decide, so only a plain fmOpenRead open counts as reading.
bool writes(quint16 mode) {
    return mode > 0xFF || (mode & 3) != fmOpenRead;
}

// The advisory lock of a file's writer: 64 bits of the name's hash, in the
// single-number form that record locks (pairs of numbers) never use.
qint64 writerKey(const QString& name) {
    // Each UTF-8 byte of the prefixed name is folded in by xor then multiply, wrapping at 64 bits,
    // so the same name gives the same key on every workstation.
    quint64 h = 14695981039346656037ull;
    for (const char c : (QStringLiteral("pelmo-file:") + name).toUtf8()) {
        h ^= quint8(c);
        h *= 1099511628211ull;
    }
    return qint64(h);
}

} // namespace

TTableRFSPlugin::TTableRFSPlugin(const QSqlDatabase& Source, const QString& ConnectionName)
    : FConnection(ConnectionName) {
    {
        // The clone gets its own session under FConnection, so the advisory locks this plugin
        // takes belong to that session. If opening fails, FReady stays false, and the path-taking
        // methods other than FileExists and RemoveDirectory answer kServerError.
        QSqlDatabase db = QSqlDatabase::cloneDatabase(Source, FConnection);
        if (!db.open()) {
            FLastError = db.lastError().text();
            return;
        }
        QSqlQuery q(db);
        // Two workstations may create it at the same moment: the loser's error
        // is harmless when the table is there afterwards.
        if (!q.exec(
                QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (name TEXT PRIMARY KEY, "
                               "attr INTEGER NOT NULL DEFAULT 32, mtime BIGINT NOT NULL DEFAULT 0, "
                               "data BYTEA NOT NULL DEFAULT ''::bytea)")
                    .arg(kServerFilesTable))) {
            FLastError = q.lastError().text();
            // A select of no rows only tests that the table can be queried; if it fails too,
            // FReady stays false.
            if (!q.exec(QStringLiteral("SELECT 1 FROM %1 LIMIT 0").arg(kServerFilesTable))) return;
        }
    }
    FReady = true;
}

TTableRFSPlugin::~TTableRFSPlugin() {
    {
        QSqlDatabase db = QSqlDatabase::database(FConnection, false);
        if (db.isValid()) db.close();
    }
    QSqlDatabase::removeDatabase(FConnection);
}

QSqlDatabase TTableRFSPlugin::Db() const {
    return QSqlDatabase::database(FConnection, false);
}

int TTableRFSPlugin::Lookup(const QString& Name, TRow& Row) {
    // A missing name is not an error: it returns 0 with Row.found false, so callers must test
    // found; only a failed query gives kServerError. The size is taken as length(data), so the
    // contents are not fetched.
    Row = {};
    QSqlQuery q(Db());
    q.prepare(QStringLiteral("SELECT attr, mtime, length(data) FROM %1 WHERE name = ?")
                  .arg(kServerFilesTable));
    q.addBindValue(Name);
    if (!q.exec()) {
        FLastError = q.lastError().text();
        return kServerError;
    }
    if (q.next())
        Row = {true, q.value(0).toInt(), q.value(1).toLongLong(), q.value(2).toLongLong()};
    return 0;
}

int TTableRFSPlugin::EnsureFolders(const QStringList& Segments) {
    QString path;
    for (const QString& s : Segments) {
        // Each level is checked in turn: segments a, b give "a" then "a/b". An existing folder is
        // passed over, and an existing file on the way stops with ENOTDIR.
        path = path.isEmpty() ? s : path + u'/' + s;
        TRow row;
        if (const int rc = Lookup(path, row)) return rc;
        if (row.found) {
            if (!isFolder(row.attr)) return ENOTDIR;
            continue;
        }
        QSqlQuery q(Db());
        // DO NOTHING covers a folder inserted by another connection between the lookup and this
        // insert.
        q.prepare(
            QStringLiteral(
                "INSERT INTO %1 (name, attr, mtime) VALUES (?, ?, ?) ON CONFLICT (name) DO NOTHING")
                .arg(kServerFilesTable));
        q.addBindValue(path);
        q.addBindValue(faDirectory);
        q.addBindValue(now());
        if (!q.exec()) {
            FLastError = q.lastError().text();
            return kServerError;
        }
    }
    return 0;
}

int TTableRFSPlugin::ParentExists(const QStringList& Segments) {
    // A single segment names an entry at the root, whose parent always exists.
    if (Segments.size() < 2) return 0;
    TRow row;
    if (const int rc = Lookup(Segments.mid(0, Segments.size() - 1).join(u'/'), row)) return rc;
    if (!row.found) return ENOENT;
    return isFolder(row.attr) ? 0 : ENOTDIR;
}

int TTableRFSPlugin::Open(const QString& aFileName, quint16 aMode, qint32& aHandle) {
    aHandle = 0;
    if (!FReady) return kServerError;
    QStringList segments;
    if (!SplitServerPath(aFileName, segments)) return EACCES;
    const QString name = segments.join(u'/');
    const bool create = aMode > 0xFF;
    TRow row;
    // The writer's lock is taken before any row changes, so creation never empties a file that
    // another writer holds.
    if (writes(aMode)) {
        if (const int rc = LockWriter(name)) return rc;
    }
    // A failure from here on gives the writer's lock back.
    const auto fail = [&](int rc) {
        if (writes(aMode)) UnlockWriter(name);
        return rc;
    };
    if (create) {
        if (const int rc = EnsureFolders(segments.mid(0, segments.size() - 1))) return fail(rc);
        QSqlQuery q(Db());
        // Creating empties an existing file but leaves a folder untouched, because the WHERE
        // limits the update; the lookup below then sees the folder and answers EISDIR. New files
        // get faArchive.
        q.prepare(QStringLiteral(
                      "INSERT INTO %1 AS f (name, attr, mtime, data) VALUES (?, ?, ?, ''::bytea) "
                      "ON CONFLICT (name) DO UPDATE SET data = ''::bytea, mtime = EXCLUDED.mtime "
                      "WHERE f.attr & %2 = 0")
                      .arg(kServerFilesTable)
                      .arg(faDirectory));
        q.addBindValue(name);
        q.addBindValue(faArchive);
        q.addBindValue(now());
        if (!q.exec()) {
            FLastError = q.lastError().text();
            return fail(kServerError);
        }
    }
    if (const int rc = Lookup(name, row)) return fail(rc);
    if (!row.found) return fail(ENOENT);
    if (isFolder(row.attr)) return fail(EISDIR);
    // The read-only attribute is checked only for opens without creation.
    if (!create && (aMode & 3) != fmOpenRead && (row.attr & faReadOnly)) return fail(EACCES);
    // The handle enters FActiveList only after every check, so a failed open leaves no entry and,
    // through fail, no lock.
    aHandle = FNextHandle++;
    FActiveList[aHandle] = {name, aMode};
    return 0;
}

int TTableRFSPlugin::LockWriter(const QString& Name) {
    // The server's locks count once per connection: this connection's own writers are looked at
    // here.
    for (const auto& [handle, item] : FActiveList)
        if (item.fileName == Name && writes(item.mode)) return EBUSY;
    // After this connection's own handles, the server is asked without waiting: true means the
    // lock is now held, false that another connection holds it, which gives EBUSY.
    QSqlQuery q(Db());
    q.prepare(QStringLiteral("SELECT pg_try_advisory_lock(?)"));
    q.addBindValue(writerKey(Name));
    if (!q.exec() || !q.next()) {
        FLastError = q.lastError().text();
        return kServerError;
    }
    return q.value(0).toBool() ? 0 : EBUSY;
}

void TTableRFSPlugin::UnlockWriter(const QString& Name) {
    QSqlQuery q(Db());
    q.prepare(QStringLiteral("SELECT pg_advisory_unlock(?)"));
    q.addBindValue(writerKey(Name));
    q.exec();
}

int TTableRFSPlugin::Close(qint32 aHandle) {
    auto it = FActiveList.find(aHandle);
    // An unknown or already closed handle is accepted quietly; a writing handle gives its lock
    // back before its entry is removed.
    if (it == FActiveList.end()) return 0;
    if (writes(it->second.mode)) UnlockWriter(it->second.fileName);
    FActiveList.erase(it);
    ++FStats.FilesAccessed;
    return 0;
}

int TTableRFSPlugin::GetSize(qint32 aHandle, qint64& aSize) {
    aSize = 0;
    auto it = FActiveList.find(aHandle);
    if (it == FActiveList.end()) return kRFSInvalidHandle;
    TRow row;
    // The size comes from the row each time, so it includes writes made through other handles or
    // connections.
    if (const int rc = Lookup(it->second.fileName, row)) return rc;
    if (!row.found) return ENOENT;
    aSize = row.size;
    return 0;
}

int TTableRFSPlugin::read(qint32 aHandle, QByteArray& aBuffer, qint64& aBytesRead, qint64 aCount,
                          qint64 aOffSet) {
    aBytesRead = 0;
    aBuffer.clear();
    auto it = FActiveList.find(aHandle);
    if (it == FActiveList.end()) return kRFSInvalidHandle;
    if (aCount < 0 || aOffSet < 0) return EINVAL;
    // Only a plain write-only open refuses reading; an open with creation may read.
    if (it->second.mode <= 0xFF && (it->second.mode & 3) == fmOpenWrite) return EBADF;
    QSqlQuery q(Db());
    q.prepare(QStringLiteral("SELECT substring(data FROM ? FOR ?) FROM %1 WHERE name = ?")
                  .arg(kServerFilesTable));
    // SQL substring counts from 1, so offset 0 with count 4 asks for positions 1 to 4, the first
    // four bytes; an offset at or past the end gives an empty buffer, 0 bytes read and success.
    q.addBindValue(aOffSet + 1);
    q.addBindValue(aCount);
    q.addBindValue(it->second.fileName);
    if (!q.exec()) {
        FLastError = q.lastError().text();
        return kServerError;
    }
    if (!q.next()) return ENOENT;
    aBuffer = q.value(0).toByteArray();
    aBytesRead = aBuffer.size();
    FStats.BytesRead += aBytesRead;
    return 0;
}

int TTableRFSPlugin::write(qint32 aHandle, const char* aBuffer, qint64& aBytesWritten,
                           qint64 aCount, qint64 aOffSet) {
    aBytesWritten = 0;
    auto it = FActiveList.find(aHandle);
    if (it == FActiveList.end()) return kRFSInvalidHandle;
    if (aCount < 0 || aOffSet < 0) return EINVAL;
    if (it->second.mode <= 0xFF && (it->second.mode & 3) == fmOpenRead) return EBADF;
    // One statement: the bytes before the offset (zeros where the file is
    // shorter), the new bytes, the rest.
    QSqlQuery q(Db());
    // Example: with 3 stored bytes, offset 5 and count 2, the first part keeps all 3 bytes, repeat
    // adds 5 − 3 = 2 zero bytes, then come the 2 new bytes, and substring from 8 adds nothing,
    // giving 7 bytes. A write inside the file replaces exactly count bytes.
    q.prepare(
        QStringLiteral(
            "UPDATE %1 SET data = substring(data FROM 1 FOR ?) || "
            "decode(repeat('00', greatest(0, ? - length(data))::integer), 'hex') || ?::bytea || "
            "substring(data FROM ?), mtime = ? WHERE name = ?")
            .arg(kServerFilesTable));
    q.addBindValue(aOffSet);
    q.addBindValue(aOffSet);
    q.addBindValue(QByteArray(aBuffer, aCount));
    q.addBindValue(aOffSet + aCount + 1);
    q.addBindValue(now());
    q.addBindValue(it->second.fileName);
    if (!q.exec()) {
        FLastError = q.lastError().text();
        return kServerError;
    }
    // No matching row means the file was deleted while the handle was open.
    if (q.numRowsAffected() != 1) return ENOENT;
    aBytesWritten = aCount;
    FStats.BytesWritten += aCount;
    return 0;
}

int TTableRFSPlugin::SetSize(qint32 aHandle, qint64 aSize) {
    auto it = FActiveList.find(aHandle);
    if (it == FActiveList.end()) return kRFSInvalidHandle;
    if (aSize < 0) return EINVAL;
    QSqlQuery q(Db());
    // Shrinking keeps the first aSize bytes; growing pads with zero bytes, so setting 3 bytes to a
    // size of 5 adds two zeros.
    q.prepare(QStringLiteral(
                  "UPDATE %1 SET data = substring(data FROM 1 FOR ?) || "
                  "decode(repeat('00', greatest(0, ? - length(data))::integer), 'hex'), mtime = ? "
                  "WHERE name = ?")
                  .arg(kServerFilesTable));
    q.addBindValue(aSize);
    q.addBindValue(aSize);
    q.addBindValue(now());
    q.addBindValue(it->second.fileName);
    if (!q.exec()) {
        FLastError = q.lastError().text();
        return kServerError;
    }
    return q.numRowsAffected() == 1 ? 0 : ENOENT;
}

int TTableRFSPlugin::FileExists(const QString& aFileName, bool& aExists) {
    aExists = false;
    QStringList segments;
    // Folders answer false, and a bad path or failed lookup also reads as false with success.
    if (!FReady || !SplitServerPath(aFileName, segments)) return 0;
    TRow row;
    if (Lookup(segments.join(u'/'), row) == 0) aExists = row.found && !isFolder(row.attr);
    return 0;
}

int TTableRFSPlugin::DeleteFile(const QString& aFileName) {
    QStringList segments;
    if (!SplitServerPath(aFileName, segments)) return EACCES;
    if (!FReady) return kServerError;
    const QString name = segments.join(u'/');
    TRow row;
    if (const int rc = Lookup(name, row)) return rc;
    if (!row.found) return ENOENT;
    if (isFolder(row.attr)) return EISDIR;
    QSqlQuery q(Db());
    q.prepare(QStringLiteral("DELETE FROM %1 WHERE name = ?").arg(kServerFilesTable));
    q.addBindValue(name);
    if (!q.exec()) {
        FLastError = q.lastError().text();
        return kServerError;
    }
    return 0;
}

int TTableRFSPlugin::RenameFile(const QString& aFrom, const QString& aTo) {
    QStringList from, to;
    if (!SplitServerPath(aFrom, from) || !SplitServerPath(aTo, to)) return EACCES;
    if (!FReady) return kServerError;
    const QString src = from.join(u'/');
    const QString dst = to.join(u'/');
    if (src == dst) return 0;
    TRow srcRow, dstRow;
    if (const int rc = Lookup(src, srcRow)) return rc;
    if (!srcRow.found) return ENOENT;
    if (const int rc = ParentExists(to)) return rc;
    if (const int rc = Lookup(dst, dstRow)) return rc;
    // A file may replace a file, but a folder on either side of an existing destination is
    // refused: EISDIR when the destination is a folder, ENOTDIR when only the source is.
    if (dstRow.found && (isFolder(dstRow.attr) || isFolder(srcRow.attr)))
        return dstRow.found && isFolder(dstRow.attr) ? EISDIR : ENOTDIR;
    // Moving folder a to a/b is refused with EINVAL.
    if (isFolder(srcRow.attr) && dst.startsWith(src + u'/')) return EINVAL;
    QSqlDatabase db = Db();
    // Deleting the destination and renaming run in one transaction, so a failure leaves both names
    // as they were.
    if (!db.transaction()) return kServerError;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM %1 WHERE name = ?").arg(kServerFilesTable));
    q.addBindValue(dst);
    bool ok = q.exec();
    if (ok) {
        // A folder takes what it holds along.
        q.prepare(QStringLiteral("UPDATE %1 SET name = ?::text || substr(name, ?) WHERE name = ? "
                                 "OR left(name, ?) = ?")
                      .arg(kServerFilesTable));
        // With src a and dst b, the row a becomes b, and a/x becomes b || substr(a/x, 2) = b/x;
        // testing against src plus a slash keeps names such as ab out.
        q.addBindValue(dst);
        q.addBindValue(int(src.size()) + 1);
        q.addBindValue(src);
        q.addBindValue(int(src.size()) + 1);
        q.addBindValue(src + u'/');
        ok = q.exec();
    }
    if (!ok) {
        FLastError = q.lastError().text();
        db.rollback();
        return kServerError;
    }
    return db.commit() ? 0 : (db.rollback(), kServerError);
}

int TTableRFSPlugin::CopyFile(const QString& aFrom, const QString& aTo) {
    QStringList from, to;
    if (!SplitServerPath(aFrom, from) || !SplitServerPath(aTo, to)) return EACCES;
    if (!FReady) return kServerError;
    TRow srcRow, dstRow;
    if (const int rc = Lookup(from.join(u'/'), srcRow)) return rc;
    if (!srcRow.found) return ENOENT;
    if (isFolder(srcRow.attr)) return EISDIR;
    if (const int rc = ParentExists(to)) return rc;
    if (const int rc = Lookup(to.join(u'/'), dstRow)) return rc;
    if (dstRow.found && isFolder(dstRow.attr)) return EISDIR;
    // The copy is one INSERT … SELECT that carries the attributes and contents; an existing
    // destination file is overwritten, while an existing folder is left as it is.
    QSqlQuery q(Db());
    q.prepare(QStringLiteral(
                  "INSERT INTO %1 AS f (name, attr, mtime, data) SELECT ?, attr, ?, data FROM %1 "
                  "WHERE name = ? ON CONFLICT (name) DO UPDATE SET data = EXCLUDED.data, "
                  "mtime = EXCLUDED.mtime, attr = EXCLUDED.attr WHERE f.attr & %2 = 0")
                  .arg(kServerFilesTable)
                  .arg(faDirectory));
    q.addBindValue(to.join(u'/'));
    q.addBindValue(now());
    q.addBindValue(from.join(u'/'));
    if (!q.exec()) {
        FLastError = q.lastError().text();
        return kServerError;
    }
    FStats.BytesRead += srcRow.size;
    FStats.BytesWritten += srcRow.size;
    // No affected row, such as a source removed after the lookup or a folder at the destination,
    // reads as ENOENT.
    return q.numRowsAffected() == 1 ? 0 : ENOENT;
}

int TTableRFSPlugin::GetDirectory(const QString& aPath, int aAttributes,
                                  TnxRFSRemoteDir& aDirList) {
    aDirList.clear();
    QStringList segments;
    if (!SplitServerPath(aPath, segments)) return EACCES;
    if (!FReady) return kServerError;
    // The last segment is the pattern given to MatchesPattern; the segments before it must name an
    // existing folder, or there are none for the root.
    const QString pattern = segments.takeLast();
    QString prefix;
    if (!segments.isEmpty()) {
        TRow row;
        if (const int rc = Lookup(segments.join(u'/'), row)) return rc;
        if (!row.found) return ENOENT;
        if (!isFolder(row.attr)) return ENOTDIR;
        prefix = segments.join(u'/') + u'/';
    }
    QSqlQuery q(Db());
    // The root's prefix is empty, which a driver may send as null.
    q.prepare(QStringLiteral(
                  "SELECT substr(name, ?), attr, mtime, length(data) FROM %1 WHERE left(name, ?) = "
                  "coalesce(?::text, '') AND strpos(substr(name, ?), '/') = 0 ORDER BY name")
                  .arg(kServerFilesTable));
    // With prefix docs/ (5 characters), rows whose first 5 characters are docs/ are taken, and
    // characters from 6 on form the child name; a slash left in that remainder marks a deeper
    // entry, so only direct children come back.
    q.addBindValue(int(prefix.size()) + 1);
    q.addBindValue(int(prefix.size()));
    q.addBindValue(prefix);
    q.addBindValue(int(prefix.size()) + 1);
    if (!q.exec()) {
        FLastError = q.lastError().text();
        return kServerError;
    }
    while (q.next()) {
        const QString name = q.value(0).toString();
        int attr = q.value(1).toInt();
        // Names starting with a dot count as hidden without being stored that way.
        if (name.startsWith(u'.')) attr |= faHidden;
        // Folders and hidden entries are listed only when aAttributes asks for those bits; other
        // attributes never filter.
        if (name.isEmpty() || !MatchesPattern(pattern, name) ||
            ((attr & (faDirectory | faHidden)) & ~aAttributes))
            continue;
        aDirList.append(
            {name, ToDosDateTime(q.value(2).toLongLong()), q.value(3).toLongLong(), attr});
    }
    return 0;
}

int TTableRFSPlugin::MakeDirectory(const QString& aPath) {
    QStringList segments;
    if (!SplitServerPath(aPath, segments)) return EACCES;
    if (!FReady) return kServerError;
    return EnsureFolders(segments);
}

int TTableRFSPlugin::RemoveDirectory(const QString& aPath) {
    QStringList segments;
    if (!FReady || !SplitServerPath(aPath, segments)) return 0;
    const QString name = segments.join(u'/');
    QSqlQuery q(Db());
    // A row is deleted only when it is a folder and no name starts with it plus a slash; a file, a
    // missing name or a non-empty folder leaves the table unchanged.
    q.prepare(QStringLiteral("DELETE FROM %1 WHERE name = ? AND attr & %2 <> 0 AND NOT EXISTS "
                             "(SELECT 1 FROM %1 c WHERE left(c.name, ?) = ?)")
                  .arg(kServerFilesTable)
                  .arg(faDirectory));
    q.addBindValue(name);
    q.addBindValue(int(name.size()) + 1);
    q.addBindValue(name + u'/');
    q.exec();
    return 0;
}

int TTableRFSPlugin::GetFileAttributes(const QString& aPath, int& aAttributes, qint32& aTime) {
    aAttributes = 0;
    aTime = 0;
    QStringList segments;
    if (!SplitServerPath(aPath, segments)) return EACCES;
    if (!FReady) return kServerError;
    TRow row;
    if (const int rc = Lookup(segments.join(u'/'), row)) return rc;
    if (!row.found) return ENOENT;
    aAttributes = row.attr | (segments.last().startsWith(u'.') ? faHidden : 0);
    aTime = qint32(ToDosDateTime(row.mtime));
    return 0;
}

int TTableRFSPlugin::SetFileAttributes(const QString& aPath, int aAttributes, qint32 aTime) {
    QStringList segments;
    if (!SplitServerPath(aPath, segments)) return EACCES;
    if (!FReady) return kServerError;
    const QString name = segments.join(u'/');
    TRow row;
    if (const int rc = Lookup(name, row)) return rc;
    if (!row.found) return ENOENT;
    int attr = row.attr;
    // -1 keeps a value unchanged. The folder bit stays as stored and the hidden bit is never
    // stored, so asking for faReadOnly with faDirectory on a file stores faReadOnly.
    if (aAttributes != -1)
        attr = (row.attr & faDirectory) | (aAttributes & ~(faDirectory | faHidden));
    qint64 mtime = row.mtime;
    if (aTime != -1) {
        mtime = FromDosDateTime(quint32(aTime));
        // A time that FromDosDateTime reports as negative gives EINVAL before anything is written.
        if (mtime < 0) return EINVAL;
    }
    QSqlQuery q(Db());
    q.prepare(
        QStringLiteral("UPDATE %1 SET attr = ?, mtime = ? WHERE name = ?").arg(kServerFilesTable));
    q.addBindValue(attr);
    q.addBindValue(mtime);
    q.addBindValue(name);
    if (!q.exec()) {
        FLastError = q.lastError().text();
        return kServerError;
    }
    return 0;
}

TRFSStatistics TTableRFSPlugin::Statistics() const {
    TRFSStatistics s = FStats;
    // Open files are counted from FActiveList at each call rather than kept in FStats.
    s.OpenFiles = int(FActiveList.size());
    return s;
}
