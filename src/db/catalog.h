// What a database holds: tables, fields and indexes, asked of the engine itself.
#pragma once

#include "schema.h"

#include <QSqlDatabase>
#include <QStringList>
#include <vector>

struct TIndexInfo {
    QString name;
    QStringList fields;
    bool unique = false;
    bool primary = false;
    // Backs a constraint of the table (a UNIQUE or key constraint): not an index of its own.
    bool constraint = false;
    // Condition of a partial index as the program wrote it; "?" followed by
    // the engine's text for one the program did not write.
    QString filter;
};

struct TColumnInfo {
    QString name;
    // SQLite: the declared type; PostgreSQL: the type as the server writes it
    // ("character varying(30)").
    QString type;
    bool generated = false;
};

// A field as the engine holds it.
struct TFieldInfo {
    QString name;
    TFieldType type = TFieldType::Text; // Memo for text without a length
    int size = 0;                       // longest text; 0 = unlimited
    bool nullable = true;
    bool readOnly = false; // numbered by the engine or computed from other fields
};

TEngine EngineOf(const QSqlDatabase& db);
// A name in double quotes and a text in single quotes, as SQL writes them
// (the quote inside doubled); for names checked before and texts the program writes.
QString QuoteSqlName(const QString& name);
QString QuoteSqlText(const QString& text);
// The fields of a table in table order, asked of the engine (so fields added
// after the database was made count too); empty when there is no such table.
std::vector<TFieldInfo> TableFields(const QSqlDatabase& db, const QString& table);
// The field of that list by name (case does not matter), or null.
const TFieldInfo* FindField(const std::vector<TFieldInfo>& fields, const QString& name);
bool TableExists(const QSqlDatabase& db, const QString& table);
std::vector<TIndexInfo> TableIndexes(const QSqlDatabase& db, const QString& table);
// The columns in table order, with their names as the database spells them.
std::vector<TColumnInfo> TableColumns(const QSqlDatabase& db, const QString& table);
// The table's name as the database spells it; empty when there is no such table.
QString CatalogTableName(const QSqlDatabase& db, const QString& table);
// The primary key fields; for a SQLite table without one, its "rowid".
QStringList PrimaryKeyFields(const QSqlDatabase& db, const QString& table);
QStringList PrimaryKeyFields(const std::vector<TIndexInfo>& indexes, TEngine engine);
// An index on exactly these fields in this order (compared without regard to case).
bool HasIndexOn(const QSqlDatabase& db, const QString& table, const QStringList& fields);
bool HasIndexOn(const std::vector<TIndexInfo>& indexes, const QStringList& fields);
bool SameFieldList(const QStringList& a, const QStringList& b);
// Splits "a;b;c" into field names, dropping blanks.
QStringList SplitFieldNames(const QString& names);
// Splits a script into statements at semicolons outside quotes and comments.
QStringList SplitSqlStatements(const QString& script);
