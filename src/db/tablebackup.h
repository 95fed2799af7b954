// A copy of one table (its definition, indexes and rows) taken before the
// table's structure is changed, and the table put back from it.
// SQLite: the file "<table>.bkp" in the database's folder. PostgreSQL: a table
// of the same name in the schema "pelmo_backup" of the server database.
#pragma once

#include <QSqlDatabase>
#include <QString>

// Table: the name as the database spells it. Folder: the folder of the
// database (SQLite only). A backup already there is replaced.
bool BackupTable(QSqlDatabase& Db, const QString& Table, const QString& Folder, QString& Error);
bool HasTableBackup(const QSqlDatabase& Db, const QString& Table, const QString& Folder);
bool DropTableBackup(QSqlDatabase& Db, const QString& Table, const QString& Folder);
// Replaces the table by the backup in one transaction; the backup stays.
bool RestoreTable(QSqlDatabase& Db, const QString& Table, const QString& Folder, QString& Error);

// "<table>.bkp" in Folder.
QString TableBackupFile(const QString& Folder, const QString& Table);
