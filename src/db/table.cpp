/*
 * Wraps one SQL table as a cursor with a browse, insert and edit state. Open checks the table,
 * reads its columns and key fields and picks the index fields that set the order. First, Next and
 * FindKey build one SELECT from the range, the filter and that order, and read it row by row; on
 * PostgreSQL it is read in pages. Append or Edit must come before SetValue, and Post or Cancel
 * ends the change. Post writes only the fields that were set and then reads the row back by its
 * key. Changing the range, filter or index drops the running query, so First has to be called
 * again.
 */
#include "table.h"

#include "catalog.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>

// Table and field names are pasted into SQL text, so they must be non-empty, at most 63
// characters, ASCII letters, digits or underscores, and must not start with a digit: "a1_b"
// passes, "1a" and "é" fail.
bool IsPlainIdentifier(const QString& Name) {
    if (Name.isEmpty() || Name.size() > 63 || Name.at(0).isDigit()) return false;
    for (QChar c : Name)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'_') return false;
    return true;
}

namespace {
// A database value against a value given by the program: SQLite hands dates
// and numbers back as text, so compare by the given value's kind.
bool SameValue(const QVariant& have, const QVariant& want) {
    // A null matches only a null, so a missing value never equals 0 or "".
    if (have.isNull() || want.isNull()) return have.isNull() && want.isNull();
    switch (want.metaType().id()) {
    case QMetaType::QDate:
        return have.toDate() == want.toDate();
    case QMetaType::Bool:
        return have.toBool() == want.toBool();
    case QMetaType::QDateTime:
        return have.toDateTime() == want.toDateTime();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double: {
        bool ok = false;
        // The stored value is parsed from its text: "12.50" against 12.5 gives true, while text
        // that is not a number gives false.
        const double h = have.toString().toDouble(&ok);
        return ok && h == want.toDouble();
    }
    default:
        // Every other kind is compared as text.
        return have.toString() == want.toString();
    }
}
} // namespace

TTable::~TTable() {
    Close();
}

void TTable::Fail(const QString& what, const QSqlError& e) {
    FLastError = what;
    // The driver's message is appended only when there is one.
    if (e.isValid()) FLastError += QStringLiteral(": ") + e.text();
}

bool TTable::Open(const QSqlDatabase& Db, const QString& Table, const QString& IndexFields,
                  bool ReadOnly) {
    // Reopening first drops any earlier cursor, buffer, range and filter.
    Close();
    FLastError.clear();
    if (!Db.isValid() || !Db.isOpen()) {
        FLastError = QStringLiteral("database is not open");
        return false;
    }
    // The name is checked before it is used in any statement.
    if (!IsPlainIdentifier(Table) || !TableExists(Db, Table)) {
        FLastError = QStringLiteral("table %1 does not exist").arg(Table);
        return false;
    }
    FDb = Db;
    FEngine = EngineOf(Db);
    FTable = Table;
    FReadOnly = ReadOnly;
    // The fields as a query returns them: generated fields included.
    {
        QSqlQuery q(Db);
        // The query returns no rows, only the column list. If it fails, FFields is left as it was,
        // and an empty list stops Open just below.
        if (q.exec(QStringLiteral("SELECT * FROM %1 WHERE 1=0").arg(Table))) FFields = q.record();
    }
    const std::vector<TIndexInfo> indexes = TableIndexes(Db, Table);
    FKeyFields = PrimaryKeyFields(indexes, FEngine);
    if (FFields.isEmpty()) {
        FLastError = QStringLiteral("table %1 has no fields").arg(Table);
        return false;
    }
    FState = TState::Browse;
    // A field or index that does not fit closes the table again, so it is left inactive.
    if (!UseIndexFields(IndexFields, &indexes)) {
        const QString error = FLastError;
        Close();
        FLastError = error;
        return false;
    }
    // A first read proves the table and its index can be used.
    QSqlQuery probe(FDb);
    probe.setForwardOnly(true);
    // The full SELECT, with its ORDER BY, is run once, so that a broken order or table shows up in
    // Open and not on the first First.
    if (!probe.exec(SelectSql({}) + QStringLiteral(" LIMIT 1"))) {
        Fail(QStringLiteral("cannot read %1").arg(Table), probe.lastError());
        const QString error = FLastError;
        Close();
        FLastError = error;
        return false;
    }
    return true;
}

// Resets the cursor, buffer, range, filter and connection. FTable, FFields and the key fields keep
// their values until the next Open.
void TTable::Close() {
    FQuery.reset();
    FFieldInfos.reset();
    FState = TState::Inactive;
    FRecord = QSqlRecord();
    FBuffer = QSqlRecord();
    FChanged.clear();
    FRange.clear();
    FFilter.clear();
    FFilterParams.clear();
    FEof = true;
    FDb = QSqlDatabase();
}

bool TTable::SetIndexFieldNames(const QString& IndexFields) {
    return UseIndexFields(IndexFields, nullptr);
}

// Open passes the index list it has already read; SetIndexFieldNames passes null, and then the
// database is asked. Empty IndexFields needs no index and orders by the key alone. The key fields
// are appended to the order so that it is total: index "Name" with key {"Id"} gives ORDER BY Name,
// Id. This keeps OFFSET paging and FindKey consistent.
bool TTable::UseIndexFields(const QString& IndexFields, const std::vector<TIndexInfo>* Indexes) {
    const QStringList fields = SplitFieldNames(IndexFields);
    for (const QString& f : fields)
        if (!CheckedField(f)) {
            FLastError = QStringLiteral("no field %1 in %2").arg(f, FTable);
            return false;
        }
    if (!fields.isEmpty() &&
        !(Indexes ? HasIndexOn(*Indexes, fields) : HasIndexOn(FDb, FTable, fields))) {
        FLastError = QStringLiteral("no index on %1 (%2)").arg(FTable, fields.join(u';'));
        return false;
    }
    FIndexFields = fields;
    FOrderFields = fields;
    for (const QString& k : FKeyFields)
        if (!FOrderFields.contains(k, Qt::CaseInsensitive)) FOrderFields << k;
    // The old query read the old order, so it is dropped and First must be called again.
    FQuery.reset();
    FEof = true;
    return true;
}

QStringList TTable::FieldNames() const {
    QStringList names;
    for (int i = 0; i < FFields.count(); ++i)
        names << FFields.fieldName(i);
    return names;
}

bool TTable::HasField(const QString& Field) const {
    return FFields.indexOf(Field) >= 0;
}

const std::vector<TFieldInfo>& TTable::FieldInfos() const {
    // Read once per object and cached; an inactive table caches an empty list.
    if (!FFieldInfos) FFieldInfos = Active() ? TableFields(FDb, FTable) : std::vector<TFieldInfo>();
    return *FFieldInfos;
}

bool TTable::CheckedField(const QString& Field) const {
    return IsPlainIdentifier(Field) &&
           (FFields.indexOf(Field) >= 0 ||
            (Field == QLatin1String("rowid") && FEngine == TEngine::SQLite));
}

void TTable::SetRange(const QVariantList& Values) {
    // The range matches the leading index fields, so surplus values are cut off: three values on a
    // two-field index keep the first two.
    FRange = Values.mid(0, FIndexFields.size());
    FQuery.reset();
    FEof = true;
}

void TTable::CancelRange() {
    SetRange({});
}

void TTable::SetFilter(const QString& Condition, const QVariantList& Params) {
    FFilter = Condition;
    FFilterParams = Params;
    FQuery.reset();
    FEof = true;
}

QString TTable::SelectSql(const QString& extra, bool count) const {
    QString sql = QStringLiteral("SELECT ");
    if (count)
        sql += QStringLiteral("count(*)");
    else if (FKeyFields == QStringList{QStringLiteral("rowid")})
        sql += QStringLiteral("rowid, *");
    else
        sql += u'*';
    sql += QStringLiteral(" FROM ") + FTable;
    QStringList where;
    for (qsizetype i = 0; i < FRange.size(); ++i)
        where << (FRange[i].isNull() ? FIndexFields[i] + QStringLiteral(" IS NULL")
                                     : FIndexFields[i] + QStringLiteral(" = ?"));
    if (!FFilter.isEmpty()) where << u'(' + FFilter + u')';
    if (!extra.isEmpty()) where << extra;
    if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    if (!count && !FOrderFields.isEmpty()) {
        // Plain ascending order, so that the engine reads along the index
        // (empty values come first on SQLite, last on PostgreSQL).
        sql += QStringLiteral(" ORDER BY ") + FOrderFields.join(QStringLiteral(", "));
    }
    return sql;
}

// The parameters follow the placeholders of SelectSql: the range first, then the filter. FindKey
// appends its own after these, in the same order as its extra clause.
QVariantList TTable::WhereParams() const {
    QVariantList params;
    for (const QVariant& v : FRange)
        if (!v.isNull()) params << v;
    params << FFilterParams;
    return params;
}

bool TTable::Exec(QSqlQuery& q) {
    if (!q.exec()) {
        Fail(QStringLiteral("query on %1 failed").arg(FTable), q.lastError());
        return false;
    }
    return true;
}

// SQLite steps through rows as they are read and lets several statements run
// side by side. The PostgreSQL driver streams a result only while no other
// statement runs on the connection, so there rows come in pages of growing
// size: the first rows of a large table arrive at once, and reading it all
// takes few statements.
bool TTable::ForwardOnly() const {
    return FEngine == TEngine::SQLite;
}
bool TTable::Paged() const {
    return FEngine == TEngine::PostgreSQL;
}

std::unique_ptr<QSqlQuery> TTable::RunPage(const TCursor& c) {
    auto q = std::make_unique<QSqlQuery>(FDb);
    q->setForwardOnly(ForwardOnly());
    QString sql = c.sql;
    // Only PostgreSQL gets LIMIT and OFFSET; on SQLite the whole result is stepped through.
    if (Paged()) sql += QStringLiteral(" LIMIT %1 OFFSET %2").arg(c.pageSize).arg(c.offset);
    q->prepare(sql);
    for (const QVariant& v : c.params)
        q->addBindValue(v);
    // A failed query gives null, with FLastError set by Exec.
    if (!Exec(*q)) return nullptr;
    return q;
}

bool TTable::Fetch() {
    if (!FQuery) return false;
    if (FQuery->next()) {
        ++FCursor.rowsInPage;
        FRecord = FQuery->record();
        return true;
    }
    // A full page means more rows may follow. For example, 100 rows read from a page of 100 at
    // offset 0 fetch the next page at offset 100 with 200 rows, and the size doubles until
    // kMaxPage. A short page ends the table.
    if (Paged() && FCursor.rowsInPage == FCursor.pageSize) {
        FCursor.offset += FCursor.pageSize;
        FCursor.pageSize = std::min(FCursor.pageSize * 2, kMaxPage);
        FCursor.rowsInPage = 0;
        FQuery = RunPage(FCursor);
        if (FQuery && FQuery->next()) {
            ++FCursor.rowsInPage;
            FRecord = FQuery->record();
            return true;
        }
    }
    return false;
}

bool TTable::First() {
    if (!Active()) return false;
    // Any unposted insert or edit is discarded.
    Cancel();
    FCursor = {SelectSql({}), WhereParams()};
    FQuery = RunPage(FCursor);
    // An empty result leaves no current record and Eof set.
    FEof = !Fetch();
    if (FEof) FRecord = QSqlRecord();
    return !FEof;
}

bool TTable::Next() {
    if (!FQuery || FEof) return false;
    // Moving on discards any unposted changes, just as First does.
    Cancel();
    FEof = !Fetch();
    if (FEof) FRecord = QSqlRecord();
    return !FEof;
}

bool TTable::FindKey(const QVariantList& Values) {
    // Needs between one value and as many values as there are index fields.
    if (!Active() || Values.isEmpty() || Values.size() > FIndexFields.size()) return false;
    // Unposted changes are discarded even when the key is not found.
    Cancel();
    // Row-value comparison keeps the index order, so reading goes on from the match.
    const QStringList fields = FIndexFields.mid(0, Values.size());
    const QString marks = QStringList(Values.size(), QStringLiteral("?")).join(u',');
    TCursor c{SelectSql(QStringLiteral("(%1) >= (%2)").arg(fields.join(u','), marks)),
              WhereParams() + Values};
    std::unique_ptr<QSqlQuery> q = RunPage(c);
    if (!q || !q->next()) return false;
    const QSqlRecord rec = q->record();
    for (qsizetype i = 0; i < Values.size(); ++i)
        if (!SameValue(rec.value(fields[i]), Values[i])) return false;
    // One row of this page is already consumed, so the page counter in Fetch stays right for
    // paging.
    c.rowsInPage = 1;
    FCursor = c;
    FQuery = std::move(q);
    FRecord = rec;
    FEof = false;
    return true;
}

bool TTable::Locate(const QString& Field, const QVariant& Value) {
    if (!Active() || !CheckedField(Field)) return false;
    // Scans from First through every row in the range and filter. It stops on the first match, or
    // at Eof with no record.
    for (bool ok = First(); ok; ok = Next())
        if (SameValue(FRecord.value(Field), Value)) return true;
    return false;
}

int TTable::RecordCount() {
    if (!Active()) return 0;
    QSqlQuery q(FDb);
    q.prepare(SelectSql({}, true));
    for (const QVariant& v : WhereParams())
        q.addBindValue(v);
    // Failure and an empty count both give 0.
    return Exec(q) && q.next() ? q.value(0).toInt() : 0;
}

QVariant TTable::Value(const QString& Field) const {
    // During Insert or Edit, reads see the values being entered, not the stored row.
    const QSqlRecord& rec =
        (FState == TState::Insert || FState == TState::Edit) ? FBuffer : FRecord;
    const int i = rec.indexOf(Field);
    // An unknown field and a null both give an invalid QVariant.
    if (i < 0 || rec.isNull(i)) return {};
    return rec.value(i);
}

QString TTable::AsString(const QString& Field) const {
    return Value(Field).toString();
}
int TTable::AsInteger(const QString& Field) const {
    return Value(Field).toInt();
}

bool TTable::Append() {
    if (!Active() || FReadOnly) {
        FLastError = QStringLiteral("%1 is read-only").arg(FTable);
        return false;
    }
    // The buffer copies the columns with no values, so fields never set are left to the database's
    // defaults.
    FBuffer = FFields;
    FBuffer.clearValues();
    FChanged.clear();
    FState = TState::Insert;
    return true;
}

bool TTable::Edit() {
    if (!Active() || FReadOnly || FRecord.isEmpty()) {
        FLastError = FReadOnly ? QStringLiteral("%1 is read-only").arg(FTable)
                               : QStringLiteral("no current record in %1").arg(FTable);
        return false;
    }
    FBuffer = FRecord;
    FChanged.clear();
    // The key is taken before any change, so Post still finds the row when key fields are edited.
    FEditKey = CurrentKey();
    FState = TState::Edit;
    return true;
}

void TTable::SetValue(const QString& Field, const QVariant& Value) {
    // Ignored outside Insert or Edit, or for a field the table lacks.
    if ((FState != TState::Insert && FState != TState::Edit) || !CheckedField(Field)) return;
    FBuffer.setValue(Field, Value);
    // A null value is marked null in the record explicitly.
    if (Value.isNull()) FBuffer.setNull(Field);
    if (!FChanged.contains(Field, Qt::CaseInsensitive))
        FChanged << FFields.fieldName(FFields.indexOf(Field));
}

QVariantList TTable::CurrentKey() const {
    QVariantList key;
    for (const QString& k : FKeyFields)
        key << FRecord.value(k);
    return key;
}

// Reads the row by key into the current record; the cursor is not moved.
bool TTable::Reload(const QVariantList& keyValues) {
    QStringList eq;
    for (const QString& k : FKeyFields)
        eq << k + QStringLiteral(" = ?");
    QSqlQuery q(FDb);
    const QString cols = FKeyFields == QStringList{QStringLiteral("rowid")}
                             ? QStringLiteral("rowid, *")
                             : QStringLiteral("*");
    q.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3")
                  .arg(cols, FTable, eq.join(QStringLiteral(" AND "))));
    for (const QVariant& v : keyValues)
        q.addBindValue(v);
    if (!Exec(q) || !q.next()) return false;
    FRecord = q.record();
    return true;
}

bool TTable::Post() {
    // Nothing pending counts as success.
    if (FState != TState::Insert && FState != TState::Edit) return true;
    QSqlQuery q(FDb);
    if (FState == TState::Insert) {
        QString sql;
        if (FChanged.isEmpty()) {
            // Nothing set: every column takes its default.
            sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(FTable);
        } else {
            sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(FTable, FChanged.join(u','),
                           QStringList(FChanged.size(), QStringLiteral("?")).join(u','));
        }
        // PostgreSQL returns the stored key. On SQLite each key field comes from the buffer when
        // it was set, or otherwise from lastInsertId.
        const bool returning = FEngine == TEngine::PostgreSQL && !FKeyFields.isEmpty();
        if (returning) sql += QStringLiteral(" RETURNING ") + FKeyFields.join(u',');
        q.prepare(sql);
        for (const QString& f : FChanged)
            q.addBindValue(FBuffer.value(f));
        // On failure the state stays Insert, so the caller can correct the values or Cancel.
        if (!Exec(q)) return false;
        QVariantList key;
        if (returning && q.next()) {
            for (int i = 0; i < FKeyFields.size(); ++i)
                key << q.value(i);
        } else {
            for (const QString& k : FKeyFields) {
                const bool given = FChanged.contains(k, Qt::CaseInsensitive);
                key << (given ? FBuffer.value(k) : q.lastInsertId());
            }
        }
        FState = TState::Browse;
        FChanged.clear();
        // If the row cannot be read back, the buffer stands in as the current record.
        if (!Reload(key)) FRecord = FBuffer;
        return true;
    }
    // Edit: only the changed fields, found by the key the record had.
    if (FChanged.isEmpty()) {
        FState = TState::Browse;
        return true;
    }
    QStringList sets, eq;
    for (const QString& f : FChanged)
        sets << f + QStringLiteral(" = ?");
    for (const QString& k : FKeyFields)
        eq << k + QStringLiteral(" = ?");
    q.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                  .arg(FTable, sets.join(QStringLiteral(", ")), eq.join(QStringLiteral(" AND "))));
    for (const QString& f : FChanged)
        q.addBindValue(FBuffer.value(f));
    for (const QVariant& v : FEditKey)
        q.addBindValue(v);
    // On failure the state stays Edit.
    if (!Exec(q)) return false;
    QVariantList key;
    // The row is read back under its new key values, which may have been edited.
    for (const QString& k : FKeyFields)
        key << FBuffer.value(k);
    FState = TState::Browse;
    FChanged.clear();
    if (!Reload(key)) FRecord = FBuffer;
    return true;
}

void TTable::Cancel() {
    if (FState == TState::Insert || FState == TState::Edit) FState = TState::Browse;
    FChanged.clear();
    // The stored record and the cursor stay as they were.
    FBuffer = QSqlRecord();
}

bool TTable::Delete() {
    if (!Active() || FReadOnly || FRecord.isEmpty()) {
        FLastError = QStringLiteral("nothing to delete in %1").arg(FTable);
        return false;
    }
    // Any pending change is dropped before the delete.
    Cancel();
    QStringList eq;
    for (const QString& k : FKeyFields)
        eq << k + QStringLiteral(" = ?");
    QSqlQuery q(FDb);
    q.prepare(
        QStringLiteral("DELETE FROM %1 WHERE %2").arg(FTable, eq.join(QStringLiteral(" AND "))));
    for (const QVariant& v : CurrentKey())
        q.addBindValue(v);
    // The row is deleted by its current key.
    if (!Exec(q)) return false;
    // The cursor is not moved, so Next goes on with the rows after the deleted one.
    FRecord = QSqlRecord();
    return true;
}
