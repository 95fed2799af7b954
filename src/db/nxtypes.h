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
bool MapNxtType(const QString& NxtName, int Units, int Decimals, TEngine Engine,
                TSqlFieldType& Type);

// The SQL literal of a new field's default value by its type: empty when the
// type takes no default. Numbers that do not read as numbers give 0.
QString NxtDefaultLiteral(const QString& NxtName, const QString& Text, TEngine Engine);

// Whether a stored value, in the text the engine gives for it (CAST AS TEXT),
// survives a change of its field to the type NxtName with Units and Decimals
// unaltered: not longer than the size, a whole number in range, no more
// decimals than kept, a date without a time of day, and so on. Both engines
// answer alike because the answer does not come from the engine.
bool NxtValueFits(const QString& NxtName, int Units, int Decimals, const QString& Text);
// Binary types hold bytes: no value passes between them and the other types unaltered.
bool IsNxtBinaryType(const QString& NxtName);

// A declared SQLite type in the form MapNxtType compares with ("varchar (30)" -> "VARCHAR(30)").
QString CanonicalSqliteType(const QString& Declared);
