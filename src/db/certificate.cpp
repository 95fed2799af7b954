/*
 * Implements the value rules of the certificate model: when a QVariant counts as blank or as a
 * number, how a date is read, and how goods fields map to line cells. kGoodsColumnFields is the
 * one table every goods lookup goes through: GoodsColumnOf finds a field's column by name,
 * GoodsValueFromStored turns a database value into the column's kind, and TGoodsLine::Value and
 * SetValue send a field name to a cell, the line number or Extra. IsAddedField compares a field
 * against the program's schema definition of its table.
 */
#include "certificate.h"

#include "schema.h"

// The order must match TGoodsColumn, since cells are indexed by it: gcName is 0 and cor_g_name,
// gcInvDate is 5 and cor_g_inv_date.
const std::array<TGoodsColumnDef, kGoodsColumns> kGoodsColumnFields = {{
    {"cor_g_name", TGoodsKind::Text},
    {"cor_g_quant", TGoodsKind::Number},
    {"cor_g_unit_code", TGoodsKind::Text},
    {"cor_g_unit_name", TGoodsKind::Text},
    {"cor_g_inv_num", TGoodsKind::Text},
    {"cor_g_inv_date", TGoodsKind::Date},
}};

// Text counts as blank after trimming, so "  " is blank; dates and times count as blank when
// invalid; any other type is judged by its text, so the number 0 gives "0" and is not blank.
bool IsBlankValue(const QVariant& Value) {
    if (Value.isNull() || !Value.isValid()) return true;
    switch (Value.typeId()) {
    case QMetaType::QString:
        return Value.toString().trimmed().isEmpty();
    case QMetaType::QDate:
        return !Value.toDate().isValid();
    case QMetaType::QTime:
        return !Value.toTime().isValid();
    case QMetaType::QDateTime:
        return !Value.toDateTime().isValid();
    default:
        return Value.toString().trimmed().isEmpty();
    }
}

// Only these metatypes count: a QString "12" is false, and so is any integer width or type not
// listed here.
bool IsNumberValue(const QVariant& Value) {
    switch (Value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// A date-and-time value yields its date part; an absent field gives a null QVariant and so an
// invalid QDate.
QDate TFieldValues::Date(const QString& Field) const {
    const QVariant v = Value(Field);
    return v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
}

// Linear search over the six columns, ignoring case, so "COR_G_QUANT" gives 1 and "cor_g_num"
// gives -1.
int GoodsColumnOf(const QString& Field) {
    for (int j = 0; j < kGoodsColumns; ++j)
        if (Field.compare(QLatin1String(kGoodsColumnFields[size_t(j)].Field),
                          Qt::CaseInsensitive) == 0)
            return j;
    return -1;
}

// Column must lie in 0..5, as it indexes the array unchecked. A Number column parses the text:
// "12.5" becomes the double 12.5, while "abc" stays the text "abc" so nothing stored is lost; null
// stays null.
QVariant GoodsValueFromStored(int Column, const QVariant& Stored) {
    if (Stored.isNull()) return {};
    switch (kGoodsColumnFields[size_t(Column)].Kind) {
    case TGoodsKind::Number: {
        bool ok = false;
        const double d = Stored.toString().toDouble(&ok);
        return ok ? QVariant(d) : QVariant(Stored.toString());
    }
    case TGoodsKind::Date:
        return Stored.typeId() == QMetaType::QDateTime ? QVariant(Stored.toDateTime().date())
                                                       : QVariant(Stored.toDate());
    default:
        return Stored.toString();
    }
}

// A column wins first, then cor_g_num, then the added fields; a line with Num 0 was never read, so
// its number is null rather than 0.
QVariant TGoodsLine::Value(const QString& Field) const {
    const int j = GoodsColumnOf(Field);
    if (j >= 0) return Cells[size_t(j)];
    if (Field.compare(QLatin1String(kGoodsNumField), Qt::CaseInsensitive) == 0)
        return Num > 0 ? QVariant(Num) : QVariant();
    return Extra.Value(Field);
}

// A name that is no column goes to Extra, which keeps it under its lower-case form.
void TGoodsLine::SetValue(const QString& Field, const QVariant& Value) {
    const int j = GoodsColumnOf(Field);
    if (j >= 0)
        Cells[size_t(j)] = Value;
    else
        Extra.SetValue(Field, Value);
}

// An unknown table gives false; names are compared ignoring case, and any field absent from the
// table's definition counts as added.
bool IsAddedField(const QString& Table, const QString& Field) {
    const TTableDef* def = FindTableDef(Table);
    if (!def) return false;
    for (const TFieldDef& f : def->fields)
        if (f.name.compare(Field, Qt::CaseInsensitive) == 0) return false;
    return true;
}
