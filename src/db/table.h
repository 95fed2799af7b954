// A table opened by name with index field names: ordered reading over an
// optional range and filter, key lookups, and append/edit/post/delete of the
// current record. Every value goes in as a bound parameter; table and field
// names are checked against the database before they reach SQL.
#pragma once

#include "catalog.h"
#include "schema.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <memory>
#include <optional>
#include <vector>

class TTable {
public:
    enum class TState { Inactive, Browse, Insert, Edit };

    TTable() = default;
    ~TTable();
    TTable(const TTable&) = delete;
    TTable& operator=(const TTable&) = delete;

    // Opens Table of Db ordered by IndexFields ("a;b"), which must match an
    // existing index exactly; empty orders by the primary key. False with
    // LastError() set when the table, the index or a first read fails.
    bool Open(const QSqlDatabase& Db, const QString& Table, const QString& IndexFields,
              bool ReadOnly);
    void Close();
    bool Active() const { return FState != TState::Inactive; }
    TState State() const { return FState; }
    bool ReadOnly() const { return FReadOnly; }
    QString TableName() const { return FTable; }
    QStringList IndexFields() const { return FIndexFields; }
    QStringList KeyFields() const { return FKeyFields; }
    QSqlDatabase Database() const { return FDb; }
    TEngine Engine() const { return FEngine; }
    QString LastError() const { return FLastError; }

    // Changes the order; the new field list needs an index too.
    bool SetIndexFieldNames(const QString& IndexFields);

    QStringList FieldNames() const;
    bool HasField(const QString& Field) const;
    // Type, size and nullability of the fields, asked of the engine once per opening.
    const std::vector<TFieldInfo>& FieldInfos() const;
    // One field of that list, or null.
    const TFieldInfo* FieldInfo(const QString& Field) const {
        return FindField(FieldInfos(), Field);
    }

    // Restricts reading to records whose first index fields equal Values.
    void SetRange(const QVariantList& Values);
    void CancelRange();
    // A condition written by the program (never by the user), with its parameters.
    void SetFilter(const QString& Condition, const QVariantList& Params = {});

    bool First();
    bool Next();
    bool Eof() const { return FEof; }
    // Positions on the first record (in index order) whose first index fields
    // equal Values; reading goes on from there. Unchanged position when none.
    bool FindKey(const QVariantList& Values);
    // Positions on the first record in index order whose Field equals Value.
    bool Locate(const QString& Field, const QVariant& Value);
    int RecordCount();

    QVariant Value(const QString& Field) const;   // null for NULL
    QString AsString(const QString& Field) const; // "" for NULL
    int AsInteger(const QString& Field) const;    // 0 for NULL
    QSqlRecord Record() const { return FRecord; }

    bool Append();
    bool Edit();
    void SetValue(const QString& Field, const QVariant& Value);
    bool Post();
    void Cancel();
    bool Delete();

private:
    // With the table's indexes when they are at hand (as Open has them).
    bool UseIndexFields(const QString& IndexFields, const std::vector<TIndexInfo>* Indexes);
    // One reading pass: its statement and, on a paged engine, where it stands.
    struct TCursor {
        QString sql;
        QVariantList params;
        int offset = 0;
        int pageSize = 256;
        int rowsInPage = 0;
    };
    static constexpr int kMaxPage = 16384;

    QString SelectSql(const QString& extraCondition, bool count = false) const;
    bool ForwardOnly() const;
    bool Paged() const;
    std::unique_ptr<QSqlQuery> RunPage(const TCursor& c);
    bool Fetch();
    QVariantList WhereParams() const;
    bool Exec(QSqlQuery& q);
    bool Reload(const QVariantList& keyValues);
    QVariantList CurrentKey() const;
    bool CheckedField(const QString& Field) const;
    void Fail(const QString& what, const QSqlError& e);

    QSqlDatabase FDb;
    TEngine FEngine = TEngine::SQLite;
    QString FTable;
    QStringList FIndexFields;
    QStringList FKeyFields;
    QStringList FOrderFields;
    QSqlRecord FFields;
    mutable std::optional<std::vector<TFieldInfo>> FFieldInfos;
    bool FReadOnly = false;
    TState FState = TState::Inactive;

    QVariantList FRange;
    QString FFilter;
    QVariantList FFilterParams;

    TCursor FCursor;
    std::unique_ptr<QSqlQuery> FQuery;
    QSqlRecord FRecord;
    bool FEof = true;

    QSqlRecord FBuffer;
    QStringList FChanged;
    QVariantList FEditKey;
    QString FLastError;
};

// Table and field names usable in SQL: letters, digits and "_", not starting with a digit.
bool IsPlainIdentifier(const QString& Name);
