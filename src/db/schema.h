// The tables of the certificate database: one description that creates them on
// SQLite and PostgreSQL alike. Engine types are mapped here and nowhere else.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

enum class TEngine { SQLite, PostgreSQL };

enum class TFieldType { Integer, AutoInc, Text, Memo, Date, DateTime, Boolean, Blob, Number };

struct TFieldDef {
    QString name;
    TFieldType type;
    int size = 0; // text length; 0 = unlimited
    bool notNull = false;
    QString generatedFrom; // a read-only copy of another field
};

struct TIndexDef {
    QString name;
    QStringList fields;
    bool unique = false;
};

struct TTableDef {
    QString name;
    std::vector<TFieldDef> fields;
    QStringList primaryKey;
    std::vector<TIndexDef> indexes;
    // Created by the program on first write instead of with the database.
    bool onDemand = false;
    // "REFERENCES table(field) ON DELETE CASCADE" for the first primary key field.
    QString cascadeFrom;
    // Name of the primary index; "<table>_pkey" when empty.
    QString primaryName;

    QString keyName() const {
        return primaryName.isEmpty() ? name + QStringLiteral("_pkey") : primaryName;
    }

    const TFieldDef* field(const QString& name) const;
};

// Every table of the certificate database, in creation order.
const std::vector<TTableDef>& CertSchema();
const TTableDef* FindTableDef(const QString& name);

QString SqlType(TEngine engine, const TFieldDef& f, bool soleKey);
// The other way: the field type of a type as the engine reports it (declared
// type on SQLite, information_schema data_type on PostgreSQL).
TFieldType FieldTypeOfSql(TEngine engine, const QString& sqlType);
// The length in "VARCHAR(40)"; 0 when none.
int SqlTypeLength(const QString& sqlType);
// CREATE TABLE and CREATE INDEX statements for one table.
QStringList CreateTableSql(TEngine engine, const TTableDef& t);
QString CreateIndexSql(TEngine engine, const TTableDef& t, const TIndexDef& ix);

// The list index that start-up makes sure exists on "cert".
inline const QString kListIndexName = QStringLiteral("cor_fill_date");

// Certificates and clients lookups that other parts of the program run verbatim.
inline const char* const kSqlClientUsedElsewhere =
    "SELECT cor_id FROM cert WHERE (cor_cli1_id=%d OR cor_cli2_id=%d) AND (cor_id<>%d)";
inline const char* const kSqlClientsInUse =
    "SELECT cor_id  FROM cert WHERE cor_cli1_id in (%s) OR cor_cli2_id in (%s)";

// The statements that create the attachment tables on first write.
QString CreateCertDocsSql(TEngine engine);
QString CreateCertImgSql(TEngine engine);

// Records valid on a day, for directory tables with date_s and date_f
// (the date is "yyyy-mm-dd").
QString ValidityCondition(TEngine engine, const QString& isoDate);
