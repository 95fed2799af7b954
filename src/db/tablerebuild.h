// Changing field types of a SQLite table, which ALTER TABLE cannot: the table
// is built again under its definition with the new types, the rows copied,
// the old table replaced. Runs inside the caller's transaction, with foreign
// keys switched off by the caller (else dropping the old table would empty
// the tables that refer to it).
#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QString>

// NewTypes: lower-case field name -> SQL type.
bool RebuildSqliteTable(QSqlDatabase& Db, const QString& Table,
                        const QHash<QString, QString>& NewTypes, QString& Error);

// The definition of a table with the types of some fields replaced; empty
// when the statement is not one this reader understands.
QString ReplaceColumnTypes(const QString& CreateSql, const QString& NewName,
                           const QHash<QString, QString>& NewTypes);
