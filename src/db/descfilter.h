// The filter of an index in a schema descriptor: accepted only as a simple
// condition (comparisons of fields with constants or fields, IS [NOT] NULL,
// joined by AND, OR, NOT and brackets), read into SQL written by the program
// itself, never copied from the descriptor.
#pragma once

#include "schema.h"

#include <QString>
#include <QStringList>

// Value: the descriptor's text, an expression or an SQL filter of the form
// "TnxSqlFilter.Create('condition')", either one in single quotes or not.
// Columns: the table's fields as the database spells them (matched without
// regard to case). False with Error (what was not understood) otherwise.
bool ParseIndexFilter(const QString& Value, const QStringList& Columns, TEngine Engine,
                      QString& Sql, QString& Error);
