// Creating the certificate database: the schema and the reference data that
// comes with the program (data/refdata/*.tsv, compiled in).
#pragma once

#include "schema.h"

#include <QSqlDatabase>
#include <QString>

// Creates every table that comes with the database and loads the delivered
// rows, in one transaction: on failure nothing is left behind and Error says why.
bool CreateCertDatabase(QSqlDatabase& Db, QString* Error = nullptr);

// Loads data/refdata/<table>.tsv into Table (already created). False when the
// file is missing or a row cannot be written.
bool LoadDeliveredRows(QSqlDatabase& Db, const TTableDef& Table, QString* Error = nullptr);

// Parses one line of a delivered data file into its values (escapes undone).
QStringList ParseTsvLine(const QString& Line);
