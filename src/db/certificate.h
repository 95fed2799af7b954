// A certificate as one model: its own fields, its two parties (the exporter
// and the consignee) and its goods lines, every value by the name of the field
// that stores it. Fields a descriptor added to a table travel by name with the
// rest.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>
#include <array>

// A cell or field without a value: null, or text that is blank.
bool IsBlankValue(const QVariant& Value);
// A value held as a number (not as text that may look like one).
bool IsNumberValue(const QVariant& Value);

// The values of one record by field name (kept in lower case, as both engines
// compare names). A field present with a null value is one a save sets to
// null; an absent one a save leaves as it is.
class TFieldValues {
public:
    bool Has(const QString& Field) const { return FValues.contains(Field.toLower()); }
    QVariant Value(const QString& Field) const { return FValues.value(Field.toLower()); }
    QString Text(const QString& Field) const { return Value(Field).toString(); }
    // A date, also of a field that holds a date and time.
    QDate Date(const QString& Field) const;
    bool IsBlank(const QString& Field) const { return IsBlankValue(Value(Field)); }
    void SetValue(const QString& Field, const QVariant& Value) {
        FValues.insert(Field.toLower(), Value);
    }
    void Remove(const QString& Field) { FValues.remove(Field.toLower()); }
    bool IsEmpty() const { return FValues.isEmpty(); }
    const QMap<QString, QVariant>& Values() const { return FValues; }
    bool operator==(const TFieldValues& o) const { return FValues == o.FValues; }

private:
    QMap<QString, QVariant> FValues;
};

// The goods columns and the field each one is stored in: the only place the
// two are tied.
enum TGoodsColumn { gcName, gcQuant, gcUnitCode, gcUnitName, gcInvNum, gcInvDate };
inline constexpr int kGoodsColumns = 6;
enum class TGoodsKind { Text, Number, Date };
struct TGoodsColumnDef {
    const char* Field;
    TGoodsKind Kind;
};
extern const std::array<TGoodsColumnDef, kGoodsColumns> kGoodsColumnFields;
// The key of a goods line: its certificate and its number.
inline constexpr const char* kGoodsCertField = "cor_id";
inline constexpr const char* kGoodsNumField = "cor_g_num";
// The column of a field; -1 for a field that is no column.
int GoodsColumnOf(const QString& Field);
// A stored value as its column holds it: numbers and dates parsed when they can be.
QVariant GoodsValueFromStored(int Column, const QVariant& Stored);

// One goods line: the columns' values, and the fields a descriptor added.
struct TGoodsLine {
    std::array<QVariant, kGoodsColumns> Cells; // by TGoodsColumn
    TFieldValues Extra;
    // The number it is stored under (0: not read from the database). Where it
    // stands, not what it holds: equality leaves it out.
    int Num = 0;

    // A field's value by name, a column's, the number or an added one.
    QVariant Value(const QString& Field) const;
    QString Text(const QString& Field) const { return Value(Field).toString(); }
    void SetValue(const QString& Field, const QVariant& Value);
    bool operator==(const TGoodsLine& o) const { return Cells == o.Cells && Extra == o.Extra; }
};

// A client of box 1 or 3 (cert_client).
struct TCertParty {
    int Id = 0; // the stored record; 0: none
    TFieldValues Fields;
    bool operator==(const TCertParty& o) const { return Id == o.Id && Fields == o.Fields; }
};

class TCertificate {
public:
    int Id = 0; // cor_id; 0: not stored
    // Of cert; as loaded also the key and the parties' ids, which a save takes
    // from Id and the parties instead.
    TFieldValues Fields;
    TCertParty Exporter;  // box 1
    TCertParty Consignee; // box 3
    QList<TGoodsLine> Goods;

    QString Number() const { return Fields.Text(QStringLiteral("cor_number")); }
    QString Status() const { return Fields.Text(QStringLiteral("cor_status")); }
    int Type() const { return Fields.Value(QStringLiteral("cor_type")).toInt(); }
    bool operator==(const TCertificate& o) const {
        return Id == o.Id && Fields == o.Fields && Exporter == o.Exporter &&
               Consignee == o.Consignee && Goods == o.Goods;
    }
};

// A field a descriptor added to Table: the table's, not one of the program's
// own schema.
bool IsAddedField(const QString& Table, const QString& Field);

// The fields of cert that name its parties.
inline constexpr const char* kExporterIdField = "cor_cli1_id";
inline constexpr const char* kConsigneeIdField = "cor_cli2_id";
