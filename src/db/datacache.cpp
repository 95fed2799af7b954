/*
 * Remembers, for each table and alias, what key lookups found, and hands out fields of the record
 * found last. FindKey splits the table name, gets or creates the item through ItemOf, and asks it
 * for the record index of a key built by CacheKey. The item looks the key up in its sorted
 * TCacheRecords and reaches the table through TdmRemote only for a key it has not seen. It stores
 * the record's values by position, with a shared name-to-position map built from the first record
 * found. FSelectedItem then points at that item, and GetValuesByName reads from its last record.
 */
#include "datacache.h"

#include "catalog.h"
#include "dmremote.h"
#include "langtext.h"
#include "schema.h"
#include "table.h"

#include <QSqlField>
#include <QSqlRecord>
#include <algorithm>

namespace {

// Set by CreateInstance and cleared only by the destructor of that same object, so FreeInstance
// leaves it null.
TDataCache* g_cache = nullptr;

// Day number of a date as the program has always counted it (days since 30.12.1899).
qint64 DayNumber(const QDate& d) {
    // For example 1900-01-01 gives 2, and dates before 1899-12-30 give negative numbers.
    return QDate(1899, 12, 30).daysTo(d);
}

// Memo and binary fields are never cached: by the schema, else by the value kind.
bool IsLargeObject(const QString& Table, const QSqlField& Field) {
    // The schema's declared type decides when both table and field are known to it; only otherwise
    // does the driver's reported value type decide.
    if (const TTableDef* def = FindTableDef(Table))
        if (const TFieldDef* f = def->field(Field.name()))
            return f->type == TFieldType::Memo || f->type == TFieldType::Blob;
    return Field.metaType().id() == QMetaType::QByteArray;
}

} // namespace

// Binary search in plain string order. It holds only while FItems stays sorted, which Insert keeps
// when it is given the index this returns.
int TCacheRecords::IndexOfKey(const QString& Key, bool& Found) const {
    const auto it =
        std::lower_bound(FItems.begin(), FItems.end(), Key,
                         [](const TCacheRec& r, const QString& k) { return r.FRecordKey < k; });
    Found = it != FItems.end() && it->FRecordKey == Key;
    return int(it - FItems.begin());
}

// At must come from IndexOfKey for the same key, or the order that the binary search relies on
// breaks.
int TCacheRecords::Insert(int At, TCacheRec Rec) {
    FItems.insert(FItems.begin() + At, std::move(Rec));
    return At;
}

TCacheItem::TCacheItem(const QString& Name, const QString& Alias) : FdsName(Name), FAlias(Alias) {}
TCacheItem::~TCacheItem() = default;

// Turning keep-active off closes an open table at once. Turning it on takes effect after the next
// lookup.
void TCacheItem::SetKeepActive(bool KeepActive) {
    FKeepActive = KeepActive;
    if (!KeepActive) FnxTable.reset();
}

// Runs once per item, on the first record found, and stays empty while no table is open. Positions
// follow the table's record layout, so every record of the item shares them.
void TCacheItem::BuildFieldNames() {
    if (!FFieldNames.isEmpty() || !FnxTable) return;
    const QSqlRecord rec = FnxTable->Record();
    for (int i = 0; i < rec.count(); ++i) {
        const QSqlField f = rec.field(i);
        FFieldNames.append({f.name().toLower(), IsLargeObject(FdsName, f) ? -1 : i});
    }
    std::sort(FFieldNames.begin(), FFieldNames.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
}

// Opens the table on first use with KeyFields as the index. On later calls it re-indexes only when
// the index fields differ. It returns false and leaves Rec untouched when the table can't be
// opened or indexed.
bool TCacheItem::Lookup(TdmRemote& Remote, const QString& KeyFields, const QDate& ADate,
                        const QVariantList& KeyValues, TCacheRec& Rec) {
    if (!FnxTable) {
        FnxTable = Remote.FullOpen(FdsName, FAlias, KeyFields, true);
        if (!FnxTable) return false;
    } else if (!SameFieldList(FnxTable->IndexFields(), SplitFieldNames(KeyFields))) {
        if (!FnxTable->SetIndexFieldNames(KeyFields)) return false;
    }
    TTable& t = *FnxTable;
    bool found = false;
    if (ADate.isValid()) {
        // Whether the table has the validity columns is checked once and remembered, and only when
        // a date is asked for.
        if (FDateSupport == 0)
            FDateSupport =
                t.HasField(QStringLiteral("date_s")) && t.HasField(QStringLiteral("date_f")) ? 2
                                                                                             : 1;
    }
    // With validity columns, the key values set a range, the date sets a filter, and the first
    // matching record counts. Otherwise an exact key search is made and the date is ignored.
    if (ADate.isValid() && FDateSupport == 2) {
        t.SetRange(KeyValues);
        t.SetFilter(ValidityCondition(t.Engine(), ADate.toString(Qt::ISODate)));
        found = t.First();
    } else {
        found = t.FindKey(KeyValues);
    }
    if (found) {
        BuildFieldNames();
        const QSqlRecord rec = t.Record();
        QVector<QVariant> values(rec.count());
        // Only non-null fields that are not large objects are copied. The other slots stay invalid
        // QVariants, which ValueByName returns as null.
        for (const auto& f : FFieldNames)
            if (f.second >= 0 && f.second < rec.count() && !rec.isNull(f.second))
                values[f.second] = rec.value(f.second);
        Rec.FRecordPtr = std::move(values);
    }
    return found;
}

// Every key looked up is stored, misses included, so each distinct key reaches the table at most
// once per item. A second lookup of id 5 returns the stored record without a query.
int TCacheItem::GetRecordIndex(TdmRemote& Remote, const QString& KeyFields, const QDate& ADate,
                               const QVariantList& KeyValues) {
    const QString key = TDataCache::CacheKey(KeyFields, KeyValues, ADate);
    bool found = false;
    int index = FCacheRecords.IndexOfKey(key, found);
    if (found) {
        FLastRecordIndex = index;
        return index;
    }
    TCacheRec rec;
    rec.FRecordKey = key;
    // Empty KeyValues skip the table and store a miss under the key.
    if (!KeyValues.isEmpty()) Lookup(Remote, KeyFields, ADate, KeyValues, rec);
    // The table is closed after the lookup unless kept active. A kept table has its filter and
    // range cleared, so the next lookup starts from the whole table.
    if (FnxTable) {
        if (!FKeepActive) {
            FnxTable.reset();
        } else {
            FnxTable->SetFilter({});
            FnxTable->CancelRange();
        }
    }
    index = FCacheRecords.Insert(index, std::move(rec));
    FLastRecordIndex = index;
    return index;
}

// Binary search over the lower-cased, sorted names. An unknown name, a large object (position -1)
// or a position past the stored values yields null.
QVariant TCacheItem::ValueByName(const QString& FieldName) const {
    if (FLastRecordIndex < 0 || FLastRecordIndex >= FCacheRecords.Count()) return {};
    const TCacheRec& rec = FCacheRecords.At(FLastRecordIndex);
    if (!rec.FRecordPtr) return {};
    const QString name = FieldName.toLower();
    const auto it = std::lower_bound(FFieldNames.begin(), FFieldNames.end(), name,
                                     [](const auto& p, const QString& n) { return p.first < n; });
    if (it == FFieldNames.end() || it->first != name || it->second < 0 ||
        it->second >= rec.FRecordPtr->size())
        return {};
    return rec.FRecordPtr->at(it->second);
}

TDataCache::TDataCache(TdmRemote* Remote) : FRemote(Remote), FAliasName(kCertAlias) {}

TDataCache::~TDataCache() {
    // Clears the global only when this is the registered object, so a cache built directly with
    // the constructor leaves Instance alone.
    if (g_cache == this) g_cache = nullptr;
}

TDataCache* TDataCache::Instance() {
    return g_cache;
}

TDataCache* TDataCache::CreateInstance(TdmRemote* Remote) {
    // A second call returns the existing cache and ignores its Remote argument.
    if (!g_cache) g_cache = new TDataCache(Remote);
    return g_cache;
}

void TDataCache::FreeInstance() {
    delete g_cache;
}

// Field names are lower-cased, the values are joined by ';', and the day number is added only for
// a valid date. Fields "ID" with values {5} give "id|5|", and with 1900-01-01 they give "id|5|2".
QString TDataCache::CacheKey(const QString& KeyFields, const QVariantList& KeyValues,
                             const QDate& ADate) {
    // Values keep their letter case: the table is searched exactly, so "ua"
    // and "UA" may have different answers.
    QStringList values;
    for (const QVariant& v : KeyValues)
        values << v.toString();
    QString key = KeyFields.toLower() + u'|' + values.join(u';') + u'|';
    if (ADate.isValid()) key += QString::number(DayNumber(ADate));
    return key;
}

// Uses the same case-insensitive order for the search and the insert, so FItems stays sorted and
// "Dirlist" and "dirlist" share one item.
TCacheItem* TDataCache::ItemOf(const QString& Name, const QString& Alias) {
    // One item per table and alias; names in any letter case.
    auto less = [](const std::unique_ptr<TCacheItem>& item, const QPair<QString, QString>& k) {
        const int c = item->FdsName.compare(k.first, Qt::CaseInsensitive);
        return c < 0 || (c == 0 && item->FAlias.compare(k.second, Qt::CaseInsensitive) < 0);
    };
    const QPair<QString, QString> key{Name, Alias};
    auto it = std::lower_bound(FItems.begin(), FItems.end(), key, less);
    if (it != FItems.end() && (*it)->FdsName.compare(Name, Qt::CaseInsensitive) == 0 &&
        (*it)->FAlias.compare(Alias, Qt::CaseInsensitive) == 0)
        return it->get();
    it = FItems.insert(it, std::make_unique<TCacheItem>(Name, Alias));
    return it->get();
}

bool TDataCache::FindKey(const QString& ATableName, const QString& KeyFields, bool KeepActive,
                         const QDate& ADate, const QVariantList& KeyValues) {
    // Cleared first, so after any failure GetValuesByName returns null rather than a field of an
    // earlier record.
    FSelectedItem = nullptr;
    try {
        // "dirlist;other" gives table "dirlist" and alias "other". Plain "dirlist" uses the
        // cache's alias.
        const qsizetype semi = ATableName.indexOf(u';');
        const QString name = (semi < 0 ? ATableName : ATableName.left(semi)).trimmed();
        const QString alias = semi < 0 ? FAliasName : ATableName.mid(semi + 1).trimmed();
        if (name.isEmpty()) return false;
        // The client given to the constructor, else the process-wide one.
        TdmRemote* remote = FRemote ? FRemote : TdmRemote::Instance();
        TCacheItem* item = ItemOf(name, alias);
        item->SetKeepActive(KeepActive);
        const int index = item->GetRecordIndex(*remote, KeyFields, ADate, KeyValues);
        // A stored miss also returns false, without asking the table again.
        if (!item->FCacheRecords.At(index).FRecordPtr) return false;
        FSelectedItem = item;
        return true;
    } catch (...) {
        FSelectedItem = nullptr;
        return false;
    }
}

bool TDataCache::FindKey(const QString& ATableName, const QString& KeyField,
                         const QVariant& KeyValue) {
    // Wraps the single value in a one-element list and does not keep the table open.
    return FindKey(ATableName, KeyField, false, QDate(), QVariantList{KeyValue});
}

QVariant TDataCache::GetValuesByName(const QString& FieldName) const {
    return FSelectedItem ? FSelectedItem->ValueByName(FieldName) : QVariant();
}

// The NAME field goes through GetLangText before trimming. When lookup or text fails, id 7 yields
// "7".
QString GetDirectoryName(int Id) {
    TDataCache* cache = TDataCache::Instance();
    if (cache && cache->FindKey(QStringLiteral("dirlist"), QStringLiteral("id"), Id)) {
        const QString name =
            GetLangText(cache->GetValuesByName(QStringLiteral("NAME")).toString()).trimmed();
        if (!name.isEmpty()) return name;
    }
    return QString::number(Id);
}
