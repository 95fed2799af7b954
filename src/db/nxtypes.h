// Field types of a schema descriptor, written as the type names of the
// original engine ("nxtWideString"), and the SQL types they stand for.
#pragma once

#include "schema.h"

#include <QString>

struct TSqlFieldType {
    QString sql;    // as written in ALTER TABLE ... TYPE
    QString addSql; // as written for a new field (an automatic number numbers itself)
    QString canon;  // as the engine's catalog reports it, for comparing
};

// False for a type name that is not one of the engine's.
bool MapNxtType(const QString& NxtName, int Units, int Decimals, TEngine Engine, TSqlFieldType& Type);

// The SQL literal of a new field's default value by its type: empty when the
// type takes no default. Numbers that do not read as numbers give 0.
QString NxtDefaultLiteral(const QString& NxtName, const QString& Text, TEngine Engine);

// A declared SQLite type in the form MapNxtType compares with ("varchar (30)" -> "VARCHAR(30)").
QString CanonicalSqliteType(const QString& Declared);
