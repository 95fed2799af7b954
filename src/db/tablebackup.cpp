/*
 * Saves one table and puts it back, choosing the way by the connection's engine. On SQLite, the
 * table's CREATE statements, its AUTOINCREMENT counter and its rows go into a separate database
 * file. That file is attached under a fixed alias, written under a temporary name and moved into
 * place only after its transaction commits. On PostgreSQL, the rows go into a copy of the table in
 * a backup schema, and what that copy cannot carry is kept as JSON in its table comment:
 * constraints, other tables' foreign keys to it, indexes and identity counters. A restore drops
 * the live table and rebuilds it from the saved definition in one transaction, copying only
 * non-generated columns, and leaves the backup in place.
 */
#include "tablebackup.h"

#include "catalog.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// Schema that holds the PostgreSQL copies; each copy has the name of its table.
const QString kBackupSchema = QStringLiteral("pelmo_backup");
// Alias under which the SQLite backup file is attached; every statement on the file is qualified
// with it.
const QString kAttached = QStringLiteral("pelmo_bkp");

// On success q stays on the result, so callers can go on with next(); on failure the driver's
// message is kept in error.
bool run(QSqlQuery& q, const QString& sql, QString& error) {
    if (q.exec(sql)) return true;
    error = q.lastError().text();
    return false;
}

// The fields a copy carries: generated fields are computed again.
QString copiedColumns(const QSqlDatabase& db, const QString& table) {
    // The names come quoted and comma-separated, usable both as an INSERT column list and in a
    // SELECT. They are read from whatever table db has under that name at the time of the call, so
    // the restores call this only after recreating the table.
    QStringList cols;
    for (const TColumnInfo& c : TableColumns(db, table))
        if (!c.generated) cols << QuoteSqlName(c.name);
    return cols.join(QStringLiteral(", "));
}

// SQLite creates sqlite_sequence only once some table with AUTOINCREMENT exists, so reading it
// without this check could fail.
bool hasSequenceTable(QSqlDatabase& db, const QString& schema) {
    QSqlQuery q(db);
    return q.exec(QStringLiteral("SELECT 1 FROM %1.sqlite_master WHERE name = 'sqlite_sequence'")
                      .arg(schema)) &&
           q.next();
}

// The path is bound as a parameter; SQLite creates the file when it does not exist, which is how a
// backup starts empty.
bool attach(QSqlDatabase& db, const QString& file, QString& error) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral("ATTACH DATABASE ? AS %1").arg(kAttached));
    q.addBindValue(file);
    if (q.exec()) return true;
    error = q.lastError().text();
    return false;
}

// SQLite refuses DETACH while a statement on the attached file is still active, so callers finish
// their queries first.
void detach(QSqlDatabase& db) {
    QSqlQuery(db).exec(QStringLiteral("DETACH DATABASE %1").arg(kAttached));
}

// Removes the database file and the journal, WAL and shared-memory files SQLite may leave beside
// it, so no stale journal meets a new file of that name; missing files are ignored.
void removeSqliteFile(const QString& file) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(file + QLatin1String(suffix));
}

// One transaction spans main and the attached file. On any failure it is rolled back, the file is
// detached and the temporary files are removed, and an existing backup is left untouched.
bool backupSqlite(QSqlDatabase& db, const QString& table, const QString& folder, QString& error) {
    const QString file = TableBackupFile(folder, table);
    // Written under another name first: a backup that is there is a whole one.
    const QString temp = file + QStringLiteral(".new");
    // A leftover from an interrupted run would make the CREATE TABLE statements below fail.
    removeSqliteFile(temp);
    if (!attach(db, temp, error)) return false;
    QSqlQuery q(db);
    // pelmo_schema keeps each statement with its type, so the restore can run the table's CREATE
    // before the rows and everything else after them.
    bool ok = run(q, QStringLiteral("BEGIN"), error) &&
              run(q,
                  QStringLiteral("CREATE TABLE %1.pelmo_schema (type TEXT, name TEXT, sql TEXT)")
                      .arg(kAttached),
                  error);
    if (ok) {
        // Rows with NULL sql, SQLite's automatic indexes for UNIQUE and PRIMARY KEY, are left out
        // because the table's own statement makes them again. type = 'table' is 1 for the table's
        // row, so DESC puts it first; rowid then keeps creation order.
        q.prepare(QStringLiteral(
                      "INSERT INTO %1.pelmo_schema SELECT type, name, sql FROM main.sqlite_master "
                      "WHERE tbl_name = ? AND sql IS NOT NULL ORDER BY type = 'table' DESC, rowid")
                      .arg(kAttached));
        q.addBindValue(table);
        // The comma expression stores the message and yields false, so ok is false exactly when
        // exec failed.
        ok = q.exec() || (error = q.lastError().text(), false);
    }
    // The counter is copied even when it has no row for this table; restore then finds pelmo_seq
    // empty and leaves the counter as the row copy set it.
    if (ok && hasSequenceTable(db, QStringLiteral("main"))) {
        q.prepare(
            QStringLiteral(
                "CREATE TABLE %1.pelmo_seq AS SELECT seq FROM main.sqlite_sequence WHERE name = ?")
                .arg(kAttached));
        q.addBindValue(table);
        ok = q.exec() || (error = q.lastError().text(), false);
    }
    // CREATE TABLE AS copies rows but no constraints; the definition comes back from pelmo_schema
    // instead.
    ok = ok && run(q,
                   QStringLiteral("CREATE TABLE %1.%2 AS SELECT %3 FROM main.%2")
                       .arg(kAttached, QuoteSqlName(table), copiedColumns(db, table)),
                   error);
    ok = ok && run(q, QStringLiteral("COMMIT"), error);
    // When BEGIN itself failed there is no transaction, and this ROLLBACK just fails; its result
    // is not looked at.
    if (!ok) QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
    // Releases q's statement so the DETACH below is not refused.
    q.finish();
    detach(db);
    if (ok) {
        // QFile::rename does not overwrite, so the old backup and its journal files are removed
        // first.
        removeSqliteFile(file);
        ok = QFile::rename(temp, file);
        if (!ok) error = QStringLiteral("cannot rename %1").arg(temp);
    }
    if (!ok) removeSqliteFile(temp);
    return ok;
}

// Aborts before any change when the file is missing. At the end, foreign keys are always switched
// back on and the file detached, whether or not the restore worked.
bool restoreSqlite(QSqlDatabase& db, const QString& table, const QString& folder, QString& error) {
    const QString file = TableBackupFile(folder, table);
    if (!QFile::exists(file)) {
        error = QStringLiteral("no backup %1").arg(file);
        return false;
    }
    if (!attach(db, file, error)) return false;
    QSqlQuery q(db);
    // Dropping a table with foreign keys on would empty the tables that refer to it.
    q.exec(QStringLiteral("PRAGMA foreign_keys=OFF"));
    // Read into memory in full, since q is reused for every statement that follows.
    QList<QPair<QString, QString>> objects;
    bool ok = run(q, QStringLiteral("SELECT type, sql FROM %1.pelmo_schema").arg(kAttached), error);
    while (ok && q.next())
        objects.append({q.value(0).toString(), q.value(1).toString()});
    ok = ok && run(q, QStringLiteral("BEGIN IMMEDIATE"), error) &&
         run(q, QStringLiteral("DROP TABLE IF EXISTS main.%1").arg(QuoteSqlName(table)), error);
    // The table's CREATE runs first. Indexes and triggers wait until the rows are in, so the
    // copied rows fire no trigger.
    for (const auto& [type, sql] : objects)
        if (ok && type == QLatin1String("table")) ok = run(q, sql, error);
    ok = ok && run(q,
                   QStringLiteral("INSERT INTO main.%1 (%2) SELECT %2 FROM %3.%1")
                       .arg(QuoteSqlName(table), copiedColumns(db, table), kAttached),
                   error);
    for (const auto& [type, sql] : objects)
        if (ok && type != QLatin1String("table")) ok = run(q, sql, error);
    // pelmo_seq exists only when main had a counter table at backup time, so its presence decides
    // whether a counter is put back.
    bool saved = false;
    {
        QSqlQuery t(db);
        saved = t.exec(QStringLiteral("SELECT 1 FROM %1.sqlite_master WHERE name = 'pelmo_seq'")
                           .arg(kAttached)) &&
                t.next();
    }
    // Inserting the rows set the counter to the highest restored number, and the saved value
    // replaces it, so numbers of rows deleted before the backup are not given again. Example: rows
    // up to 40 restored and saved counter 55 mean the next new row gets 56.
    if (ok && saved && hasSequenceTable(db, QStringLiteral("main"))) {
        QSqlQuery seq(db);
        if (seq.exec(QStringLiteral("SELECT seq FROM %1.pelmo_seq").arg(kAttached)) && seq.next()) {
            const qint64 value = seq.value(0).toLongLong();
            // Closes the read on the attached file before q writes to sqlite_sequence.
            seq.finish();
            q.prepare(QStringLiteral("DELETE FROM main.sqlite_sequence WHERE name = ?"));
            q.addBindValue(table);
            ok = q.exec();
            q.prepare(QStringLiteral("INSERT INTO main.sqlite_sequence (name, seq) VALUES (?, ?)"));
            q.addBindValue(table);
            q.addBindValue(value);
            ok = ok && q.exec();
            if (!ok) error = q.lastError().text();
        }
    }
    ok = ok && run(q, QStringLiteral("COMMIT"), error);
    if (!ok) QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
    q.finish();
    QSqlQuery(db).exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    detach(db);
    return ok;
}

// Reads everything the LIKE copy would lose, then replaces the old copy in one transaction. A
// failed catalog query returns before any change, leaving the old backup as it was.
bool backupPg(QSqlDatabase& db, const QString& table, QString& error) {
    QSqlQuery q(db);
    // What LIKE does not copy, as statements that put it back.
    QJsonArray defs;
    // Each constraint becomes an ALTER TABLE ... ADD CONSTRAINT statement. The CASE puts primary
    // keys first, unique ones next, other kinds after and foreign keys last, so a key referring to
    // this same table finds its target already there. pg_table_is_visible limits the match to the
    // table that the unqualified name reaches on the search path.
    q.prepare(QStringLiteral(
        "SELECT 'ALTER TABLE ' || quote_ident(t.relname) || ' ADD CONSTRAINT ' || "
        "quote_ident(c.conname) || ' ' || "
        "pg_get_constraintdef(c.oid) FROM pg_constraint c JOIN pg_class t ON t.oid = c.conrelid "
        "WHERE t.relname = ? AND pg_table_is_visible(t.oid) "
        "ORDER BY CASE c.contype WHEN 'p' THEN 0 WHEN 'u' THEN 1 WHEN 'f' THEN 3 ELSE 2 END, "
        "c.conname"));
    q.addBindValue(table);
    if (!q.exec()) return (error = q.lastError().text()), false;
    while (q.next())
        defs.append(q.value(0).toString());
    // The keys of other tables that point at this one: dropping it takes them along.
    QJsonArray referrers;
    // conrelid <> confrelid leaves out keys of the table on itself, which are already among the
    // definitions above.
    q.prepare(QStringLiteral(
        "SELECT 'ALTER TABLE ' || quote_ident(o.relname) || ' ADD CONSTRAINT ' || "
        "quote_ident(c.conname) || ' ' || "
        "pg_get_constraintdef(c.oid) FROM pg_constraint c JOIN pg_class t ON t.oid = c.confrelid "
        "JOIN pg_class o ON o.oid = c.conrelid WHERE t.relname = ? AND pg_table_is_visible(t.oid) "
        "AND c.contype = 'f' AND c.conrelid <> c.confrelid ORDER BY c.conname"));
    q.addBindValue(table);
    if (!q.exec()) return (error = q.lastError().text()), false;
    while (q.next())
        referrers.append(q.value(0).toString());
    // Indexes behind a constraint are skipped, since adding the constraint makes them again. The
    // second column is a COMMENT ON INDEX statement, or '' when there is no comment, because
    // concatenating NULL gives NULL.
    q.prepare(QStringLiteral("SELECT pg_get_indexdef(ix.indexrelid), coalesce('COMMENT ON INDEX ' "
                             "|| quote_ident(i.relname) || ' IS ' "
                             "|| quote_literal(obj_description(ix.indexrelid, 'pg_class')), '') "
                             "FROM pg_index ix JOIN pg_class t ON t.oid = ix.indrelid JOIN "
                             "pg_class i ON i.oid = ix.indexrelid "
                             "WHERE t.relname = ? AND pg_table_is_visible(t.oid) "
                             "AND NOT EXISTS (SELECT 1 FROM pg_constraint c WHERE c.conindid = "
                             "ix.indexrelid) ORDER BY i.relname"));
    q.addBindValue(table);
    if (!q.exec()) return (error = q.lastError().text()), false;
    while (q.next()) {
        defs.append(q.value(0).toString());
        if (!q.value(1).toString().isEmpty()) defs.append(q.value(1).toString());
    }
    // Where each automatic number stands, so numbers once given are not given again.
    QJsonObject sequences;
    // attidentity is non-empty only for identity columns, and pg_get_serial_sequence gives each
    // one's qualified sequence name. The pairs are read in full because q is reused in the loop.
    q.prepare(QStringLiteral(
        "SELECT a.attname, pg_get_serial_sequence(quote_ident(t.relname), a.attname) "
        "FROM pg_attribute a JOIN pg_class t ON t.oid = a.attrelid "
        "WHERE t.relname = ? AND pg_table_is_visible(t.oid) AND a.attidentity <> ''"));
    q.addBindValue(table);
    if (!q.exec()) return (error = q.lastError().text()), false;
    QList<QPair<QString, QString>> identity;
    while (q.next())
        identity.append({q.value(0).toString(), q.value(1).toString()});
    // An unused sequence still holds its start value as last_value, so one less is the last number
    // given. Example: a fresh sequence starting at 1 saves 0, and one that gave 1 to 7 saves 7.
    for (const auto& [col, seq] : identity) {
        if (!run(q,
                 QStringLiteral(
                     "SELECT CASE WHEN is_called THEN last_value ELSE last_value - 1 END FROM %1")
                     .arg(seq),
                 error))
            return false;
        if (q.next()) sequences.insert(col, q.value(0).toLongLong());
    }
    QJsonObject saved{{QStringLiteral("defs"), defs},
                      {QStringLiteral("sequences"), sequences},
                      {QStringLiteral("referrers"), referrers}};
    const QString target = kBackupSchema + u'.' + QuoteSqlName(table);
    const QString cols = copiedColumns(db, table);
    // The schema is made before the transaction starts and stays even if the copy fails.
    bool ok = run(q, QStringLiteral("CREATE SCHEMA IF NOT EXISTS %1").arg(kBackupSchema), error) &&
              db.transaction();
    // PostgreSQL DDL is transactional, so a failed copy also keeps the dropped old copy.
    // OVERRIDING SYSTEM VALUE lets GENERATED ALWAYS identity columns take the copied numbers. The
    // JSON goes into the comment as a quoted literal, so it lives and dies with the copy.
    ok = ok && run(q, QStringLiteral("DROP TABLE IF EXISTS %1").arg(target), error) &&
         run(q,
             QStringLiteral("CREATE TABLE %1 (LIKE %2 INCLUDING DEFAULTS INCLUDING GENERATED "
                            "INCLUDING IDENTITY)")
                 .arg(target, QuoteSqlName(table)),
             error) &&
         run(q,
             QStringLiteral("INSERT INTO %1 (%2) OVERRIDING SYSTEM VALUE SELECT %2 FROM %3")
                 .arg(target, cols, QuoteSqlName(table)),
             error) &&
         run(q,
             QStringLiteral("COMMENT ON TABLE %1 IS %2")
                 .arg(target, QuoteSqlText(QString::fromUtf8(
                                  QJsonDocument(saved).toJson(QJsonDocument::Compact)))),
             error);
    if (!ok) {
        db.rollback();
        return false;
    }
    // If COMMIT fails, the driver's message is kept and a rollback attempted; the result is false
    // either way.
    return db.commit() || (error = db.lastError().text(), db.rollback(), false);
}

// All steps share one transaction: drop, recreate by LIKE, copy the rows, replay the saved
// statements, set the identity sequences. Any failure rolls back, leaving the current table as it
// was.
bool restorePg(QSqlDatabase& db, const QString& table, QString& error) {
    const QString source = kBackupSchema + u'.' + QuoteSqlName(table);
    QSqlQuery q(db);
    // to_regclass takes the qualified, quoted name as text.
    q.prepare(QStringLiteral("SELECT obj_description(to_regclass(?), 'pg_class')"));
    q.addBindValue(source);
    if (!q.exec() || !q.next())
        return (error = QStringLiteral("no backup of %1").arg(table)), false;
    // A comment that is not JSON gives an empty object, whose arrays and counters read as empty.
    const QJsonObject saved = QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object();
    const QJsonArray defs = saved.value(QStringLiteral("defs")).toArray();
    const QJsonObject sequences = saved.value(QStringLiteral("sequences")).toObject();
    const QJsonArray referrers = saved.value(QStringLiteral("referrers")).toArray();
    if (!db.transaction()) return (error = db.lastError().text()), false;
    // The keys pointing at it go with it and are made again below.
    bool ok =
        run(q, QStringLiteral("DROP TABLE IF EXISTS %1 CASCADE").arg(QuoteSqlName(table)), error) &&
        run(q,
            QStringLiteral("CREATE TABLE %1 (LIKE %2 INCLUDING DEFAULTS INCLUDING GENERATED "
                           "INCLUDING IDENTITY)")
                .arg(QuoteSqlName(table), source),
            error);
    // Read from the recreated table, whose columns match the copy's.
    const QString cols = ok ? copiedColumns(db, table) : QString();
    ok = ok && run(q,
                   QStringLiteral("INSERT INTO %1 (%2) OVERRIDING SYSTEM VALUE SELECT %2 FROM %3")
                       .arg(QuoteSqlName(table), cols, source),
                   error);
    // Constraints are added after the rows, so each one checks the restored data and fails the
    // restore if the data breaks it. Other tables' keys come last because they need this table's
    // keys in place.
    for (const QJsonValue& def : defs)
        if (ok) ok = run(q, def.toString(), error);
    for (const QJsonValue& def : referrers)
        if (ok) ok = run(q, def.toString(), error);
    // The numbering goes on after the highest number restored.
    if (ok) {
        // Identity columns are looked up on the recreated table. A column missing from the saved
        // counters reads as 0 below.
        q.prepare(QStringLiteral(
            "SELECT a.attname FROM pg_attribute a JOIN pg_class t ON t.oid = a.attrelid "
            "WHERE t.relname = ? AND pg_table_is_visible(t.oid) AND a.attidentity <> ''"));
        q.addBindValue(table);
        QStringList identity;
        ok = q.exec() || (error = q.lastError().text(), false);
        while (ok && q.next())
            identity << q.value(0).toString();
        // setval with false makes the next value exactly one past the larger of the saved counter
        // and the highest restored value. Example: saved 120 and highest row 100 give 121.
        // pg_get_serial_sequence parses its table argument as an identifier, hence the quoted name
        // inside the literal, but takes the column name as written.
        for (const QString& col : identity)
            if (ok)
                ok = run(q,
                         QStringLiteral(
                             "SELECT setval(pg_get_serial_sequence(%1, %2), "
                             "greatest(coalesce((SELECT max(%3) FROM %4), 0), %5) + 1, false)")
                             .arg(QuoteSqlText(QuoteSqlName(table)), QuoteSqlText(col),
                                  QuoteSqlName(col), QuoteSqlName(table))
                             .arg(qint64(sequences.value(col).toDouble())),
                         error);
    }
    if (!ok) {
        db.rollback();
        return false;
    }
    return db.commit() || (error = db.lastError().text(), db.rollback(), false);
}

} // namespace

// Table is used as given, so its spelling decides the file name.
QString TableBackupFile(const QString& Folder, const QString& Table) {
    return Folder + u'/' + Table + QStringLiteral(".bkp");
}

// Any engine other than PostgreSQL takes the SQLite path.
bool BackupTable(QSqlDatabase& Db, const QString& Table, const QString& Folder, QString& Error) {
    if (EngineOf(Db) == TEngine::PostgreSQL) return backupPg(Db, Table, Error);
    return backupSqlite(Db, Table, Folder, Error);
}

// A failed query reads as no backup.
bool HasTableBackup(const QSqlDatabase& Db, const QString& Table, const QString& Folder) {
    if (EngineOf(Db) == TEngine::SQLite) return QFile::exists(TableBackupFile(Folder, Table));
    QSqlQuery q(Db);
    q.prepare(QStringLiteral("SELECT to_regclass(?) IS NOT NULL"));
    q.addBindValue(kBackupSchema + u'.' + QuoteSqlName(Table));
    return q.exec() && q.next() && q.value(0).toBool();
}

// Also true when there was no file to begin with.
bool DropTableBackup(QSqlDatabase& Db, const QString& Table, const QString& Folder) {
    if (EngineOf(Db) == TEngine::SQLite) {
        removeSqliteFile(TableBackupFile(Folder, Table));
        return !QFile::exists(TableBackupFile(Folder, Table));
    }
    QSqlQuery q(Db);
    if (!q.exec(
            QStringLiteral("DROP TABLE IF EXISTS %1.%2").arg(kBackupSchema, QuoteSqlName(Table))))
        return false;
    // The schema goes with its last backup.
    q.exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 RESTRICT").arg(kBackupSchema));
    // RESTRICT makes the schema drop fail while other copies remain in it; that failure is
    // ignored.
    return true;
}

// Same dispatch as BackupTable.
bool RestoreTable(QSqlDatabase& Db, const QString& Table, const QString& Folder, QString& Error) {
    if (EngineOf(Db) == TEngine::PostgreSQL) return restorePg(Db, Table, Error);
    return restoreSqlite(Db, Table, Folder, Error);
}
