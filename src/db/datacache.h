// The process-wide cache of directory records: which record of a table has
// given key values, and then the value of a named field of that record. A key
// once looked up is remembered for the whole run, also when nothing was found.
#pragma once

#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVector>
#include <memory>
#include <optional>
#include <vector>

class TdmRemote;
class TTable;

struct TCacheRec {
    QString FRecordKey;
    // Every field of the record (null for null and large-object fields);
    // none when the table has no such record.
    std::optional<QVector<QVariant>> FRecordPtr;
};

// Records of one table, sorted by key (plain comparison of the built keys).
class TCacheRecords {
public:
    // Index of Key, or the index where it belongs with Found false.
    int IndexOfKey(const QString& Key, bool& Found) const;
    int Insert(int At, TCacheRec Rec);
    int Count() const { return int(FItems.size()); }
    const TCacheRec& At(int i) const { return FItems[size_t(i)]; }
    TCacheRec& At(int i) { return FItems[size_t(i)]; }

private:
    std::vector<TCacheRec> FItems;
};

class TCacheItem {
public:
    TCacheItem(const QString& Name, const QString& Alias);
    ~TCacheItem();

    // Index of the record for these key values (looked up in the table when new).
    int GetRecordIndex(TdmRemote& Remote, const QString& KeyFields, const QDate& ADate,
                       const QVariantList& KeyValues);
    void SetKeepActive(bool KeepActive);
    // The named field (any letter case) of the last looked-up record; null when unknown.
    QVariant ValueByName(const QString& FieldName) const;

    QString FdsName;
    QString FAlias;
    // (lower-case field name, position) sorted by name; position -1 for large objects.
    QVector<QPair<QString, int>> FFieldNames;
    int FDateSupport = 0; // 0 not yet known, 1 no, 2 the table has date_s and date_f
    TCacheRecords FCacheRecords;
    int FLastRecordIndex = -1;
    bool FKeepActive = false;
    std::unique_ptr<TTable> FnxTable;

private:
    bool Lookup(TdmRemote& Remote, const QString& KeyFields, const QDate& ADate,
                const QVariantList& KeyValues, TCacheRec& Rec);
    void BuildFieldNames();
};

class TDataCache {
public:
    // Remote: the database client; the process-wide one when null.
    explicit TDataCache(TdmRemote* Remote = nullptr);
    ~TDataCache();
    TDataCache(const TDataCache&) = delete;
    TDataCache& operator=(const TDataCache&) = delete;

    // The process-wide cache; null before CreateInstance and after FreeInstance.
    static TDataCache* Instance();
    // Creates the process-wide cache when there is none; the deferred start-up
    // step of the main window calls this, the main window frees it.
    static TDataCache* CreateInstance(TdmRemote* Remote = nullptr);
    static void FreeInstance();

    // Looks up the record of ATableName ("table" or "table;alias") whose
    // KeyFields ("a;b") hold KeyValues; with a valid ADate on a table with
    // date_s and date_f, only records valid on that day count. Never throws.
    bool FindKey(const QString& ATableName, const QString& KeyFields, bool KeepActive,
                 const QDate& ADate, const QVariantList& KeyValues);
    // The usual form: one key field, no date, table closed after the lookup.
    bool FindKey(const QString& ATableName, const QString& KeyField, const QVariant& KeyValue);

    // A field of the record found by the last successful FindKey (any letter
    // case); null when that lookup failed, the field is unknown or a large object.
    QVariant GetValuesByName(const QString& FieldName) const;

    QString AliasName() const { return FAliasName; }
    void SetAliasName(const QString& Alias) { FAliasName = Alias; }
    int ItemCount() const { return int(FItems.size()); }

    // The key under which a lookup is remembered.
    static QString CacheKey(const QString& KeyFields, const QVariantList& KeyValues,
                            const QDate& ADate);

private:
    TCacheItem* ItemOf(const QString& Name, const QString& Alias);

    TdmRemote* FRemote;
    QString FAliasName;
    std::vector<std::unique_ptr<TCacheItem>> FItems; // sorted by table name, any letter case
    TCacheItem* FSelectedItem = nullptr;
};

// The interface-language name of a directory ("dirlist"), trimmed; the id in
// decimal when there is no cache yet or no such directory.
QString GetDirectoryName(int Id);
