/*
 * Presents one directory table as a Qt table model for the picker. Open reads every row through a
 * TTable into FRecords, each a vector of values by field index. LayoutRows maps view rows to
 * records in FRows, with negative entries standing for group headers; short view, grouping and
 * sorting change only FRows, through Rebuild. Edits go through one buffer: BeginEdit or
 * BeginInsert copy a record (BeginEdit also takes a record lock), SetEditValue converts and stores
 * values, Post writes them through the TTable, and CancelEdit discards them. The lock is released
 * by Post, by CancelEdit and in the destructor.
 */
#include "dirmodel.h"

#include "catalog.h"
#include "dmremote.h"
#include "langtext.h"
#include "table.h"
#include "textcrc.h"

#include <QDateTime>
#include <QFont>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>

namespace {

// Used only when the TTable has no description of the field. Any driver type not listed, such as
// strings or times, is treated as text.
TFieldType TypeOfMeta(const QSqlField& f) {
    switch (f.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return TFieldType::Integer;
    case QMetaType::Double:
    case QMetaType::Float:
        return TFieldType::Number;
    case QMetaType::QDate:
        return TFieldType::Date;
    case QMetaType::QDateTime:
        return TFieldType::DateTime;
    case QMetaType::Bool:
        return TFieldType::Boolean;
    case QMetaType::QByteArray:
        return TFieldType::Blob;
    default:
        return TFieldType::Text;
    }
}

QDate AsDate(const QVariant& v) {
    // Native dates and date-times pass through. Text is tried as ISO on its first 10 characters,
    // so an ISO timestamp still yields its day, then as dd.MM.yyyy; anything else gives an invalid
    // date.
    if (v.metaType().id() == QMetaType::QDate) return v.toDate();
    if (v.metaType().id() == QMetaType::QDateTime) return v.toDateTime().date();
    const QString s = v.toString().trimmed();
    QDate d = QDate::fromString(s.left(10), Qt::ISODate);
    if (!d.isValid()) d = QDate::fromString(s, QStringLiteral("dd.MM.yyyy"));
    return d;
}

QDateTime AsDateTime(const QVariant& v) {
    // Native values come first, then ISO with milliseconds, then dd.MM.yyyy hh:mm:ss, and last the
    // date alone at the start of its day.
    if (v.metaType().id() == QMetaType::QDateTime) return v.toDateTime();
    if (v.metaType().id() == QMetaType::QDate) return v.toDate().startOfDay();
    const QString s = v.toString().trimmed();
    QDateTime d = QDateTime::fromString(s, Qt::ISODateWithMs);
    if (!d.isValid()) d = QDateTime::fromString(s, QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    if (!d.isValid()) d = AsDate(v).startOfDay();
    return d;
}

bool IsNumeric(TFieldType t) {
    // Auto-increment fields count as numbers, both for sorting and for the lock key.
    return t == TFieldType::Integer || t == TFieldType::AutoInc || t == TFieldType::Number;
}

} // namespace

// The record being posted, as the directory checks see it.
class TDirModel::TBufferAccess : public TDirRecordAccess {
public:
    // Lets CheckBeforePost read and change the edit buffer through the field-name interface.
    explicit TBufferAccess(TDirModel& m) : FModel(m) {}
    bool HasField(const QString& Name) const override { return FModel.FieldIndex(Name) >= 0; }
    QVariant Get(const QString& Name) const override {
        const int i = FModel.FieldIndex(Name);
        // Reads the buffer, which holds values only while an edit is open, as it is during Post.
        // Unknown names read as null.
        return i < 0 ? QVariant() : FModel.FBuffer.value(i);
    }
    void Set(const QString& Name, const QVariant& Value) override {
        // Written through the model's SetEditValue by name, not into the buffer directly.
        FModel.SetEditValue(Name, Value);
    }

private:
    TDirModel& FModel;
};

TDirModel::TDirModel(TdmRemote& Remote, QObject* parent)
    : QAbstractTableModel(parent), FRemote(Remote) {}

TDirModel::~TDirModel() {
    // Releases a lock left by an edit still open when the model is destroyed.
    Unlock();
}

QString TDirModel::TableName() const {
    // Before a successful Open, or after a failed one, the name from the directory description is
    // returned.
    return FTable ? FTable->TableName() : FInfo.FileName;
}

bool TDirModel::Open(const TDirInfo& Info, const QList<TDirColumn>& Columns, const QString& Filter,
                     QString* Error) {
    // Every path, each fail() call included, ends with endResetModel to match this
    // beginResetModel.
    beginResetModel();
    FInfo = Info;
    FColumns = Columns;
    FFilter = Filter.trimmed();
    FRecords.clear();
    FTable = std::make_unique<TTable>();
    // On failure the model is left with no table and no rows, and the error is kept in FLastError.
    auto fail = [&](const QString& e) {
        FLastError = e;
        if (Error) *Error = e;
        FTable.reset();
        FRecords.clear();
        LayoutRows();
        endResetModel();
        return false;
    };
    // Ordered by the key, so that a record can be found again to write it.
    QString key;
    QSqlDatabase db = FRemote.GetDatabase(kCertAlias);
    // Only a plain identifier is looked up for its primary key. A table keyed by rowid alone is
    // treated as having no key.
    if (db.isValid() && IsPlainIdentifier(Info.FileName)) {
        const QStringList k = PrimaryKeyFields(db, Info.FileName);
        if (k != QStringList{QStringLiteral("rowid")}) key = k.join(u';');
    }
    bool opened =
        !key.isEmpty() && FRemote.OpenTable(*FTable, Info.FileName, kCertAlias, key, false);
    FCanWrite = opened;
    if (!opened) opened = FRemote.OpenTable(*FTable, Info.FileName, kCertAlias, QString(), true);
    if (!opened) return fail(FTable->LastError());

    FFieldNames.clear();
    FFieldTypes.clear();
    FReadOnly.clear();
    FAutoIncField = -1;
    QSqlQuery q(FTable->Database());
    // WHERE 1=0 returns no rows but still yields the column list with the driver's types.
    if (!q.exec(QStringLiteral("SELECT * FROM %1 WHERE 1=0").arg(FTable->TableName())))
        return fail(QStringLiteral("cannot read %1").arg(FTable->TableName()));
    const QSqlRecord fields = q.record();
    const std::vector<TFieldInfo>& infos = FTable->FieldInfos();
    for (int i = 0; i < fields.count(); ++i) {
        const QSqlField f = fields.field(i);
        const TFieldInfo* info = FindField(infos, f.name());
        // The TTable's field description wins over the driver's; without one, the driver's
        // auto-value flag decides.
        const bool autoInc = info ? info->type == TFieldType::AutoInc : f.isAutoValue();
        FFieldNames << f.name();
        FFieldTypes << (autoInc ? TFieldType::AutoInc : info ? info->type : TypeOfMeta(f));
        FReadOnly << (autoInc || (info && info->readOnly));
        // Only the first auto-increment field is remembered.
        if (autoInc && FAutoIncField < 0) FAutoIncField = i;
    }
    FKeyFields.clear();
    for (const QString& k : FTable->KeyFields())
        FKeyFields << FieldIndex(k);
    // No key, or a key field missing from the columns, makes the model read-only even when the
    // keyed open succeeded.
    if (FKeyFields.isEmpty() || FKeyFields.contains(-1)) FCanWrite = false;

    FColumnField.clear();
    FShortColumn = -1;
    for (int c = 0; c < FColumns.size(); ++c) {
        // A column whose field is not in the table maps to -1 and shows empty.
        FColumnField << FieldIndex(FColumns[c].FieldName);
        if (!FInfo.ShortField.isEmpty() &&
            FColumns[c].FieldName.compare(FInfo.ShortField, Qt::CaseInsensitive) == 0 &&
            FShortColumn < 0)
            FShortColumn = c;
    }
    // The short field is searched among all fields, so the short list works even when no column
    // shows it. FShortColumn is only the first column that does.
    FShortField = FInfo.ShortField.isEmpty() ? -1 : FieldIndex(FInfo.ShortField);

    if (!FFilter.isEmpty()) FTable->SetFilter(FFilter);
    QVector<int> map;
    for (bool ok = FTable->First(); ok; ok = FTable->Next()) {
        const QSqlRecord r = FTable->Record();
        // Field positions are looked up once, on the first row, because every row of the query has
        // the same layout.
        if (map.isEmpty()) {
            map.resize(FFieldNames.size());
            for (int i = 0; i < FFieldNames.size(); ++i)
                map[i] = r.indexOf(FFieldNames[i]);
        }
        TRec rec;
        rec.Values.resize(FFieldNames.size());
        for (int i = 0; i < map.size(); ++i)
            if (map[i] >= 0 && !r.isNull(map[i])) rec.Values[i] = r.value(map[i]);
        FRecords.push_back(std::move(rec));
    }
    // A filter the engine rejects leaves no rows and an error.
    if (!FTable->LastError().isEmpty()) return fail(FTable->LastError());
    FLastError.clear();
    LayoutRows();
    endResetModel();
    // RowsRebuilt follows every completed layout, here and in Rebuild.
    Q_EMIT RowsRebuilt();
    return true;
}

int TDirModel::FieldIndex(const QString& Name) const {
    // Case-insensitive, and the first match wins; -1 when absent.
    for (int i = 0; i < FFieldNames.size(); ++i)
        if (FFieldNames[i].compare(Name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

int TDirModel::ColumnOfField(const QString& Name) const {
    for (int c = 0; c < FColumns.size(); ++c)
        if (FColumns[c].FieldName.compare(Name, Qt::CaseInsensitive) == 0) return c;
    return -1;
}

int TDirModel::FieldOfColumn(int Column) const {
    // Out-of-range columns map to -1.
    return FColumnField.value(Column, -1);
}

TFieldType TDirModel::FieldTypeOf(int Field) const {
    return FFieldTypes.value(Field, TFieldType::Text);
}

int TDirModel::RecordOfRow(int Row) const {
    // Group header rows are stored as negative values, have no record, and give -1.
    if (Row < 0 || Row >= FRows.size()) return -1;
    const int v = FRows[Row];
    return v >= 0 ? v : -1;
}

int TDirModel::RowOfRecord(int Record) const {
    // Linear search; -1 when the record is not in the current layout, e.g. hidden by short view.
    for (int r = 0; r < FRows.size(); ++r)
        if (FRows[r] == Record) return r;
    return -1;
}

QVariant TDirModel::FieldValue(int Record, int Field) const {
    if (Record < 0 || Record >= int(FRecords.size()) || Field < 0 || Field >= FFieldNames.size())
        return {};
    // The record being edited shows its buffered, not yet posted values.
    if (Editing() && Record == FEditRecord) return FBuffer.value(Field);
    return FRecords[size_t(Record)].Values.value(Field);
}

QString TDirModel::DisplayOf(int Field, const QVariant& v) const {
    // Booleans and blobs show no text.
    if (v.isNull()) return {};
    switch (FieldTypeOf(Field)) {
    case TFieldType::Date: {
        const QDate d = AsDate(v);
        return d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : v.toString();
    }
    case TFieldType::DateTime: {
        const QDateTime d = AsDateTime(v);
        return d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")) : v.toString();
    }
    case TFieldType::Boolean:
    case TFieldType::Blob:
        return {};
    case TFieldType::Number:
        // Doubles are printed with 15 significant digits, so 0.1 + 0.2 shows as 0.3 instead of
        // 0.30000000000000004.
        if (v.metaType().id() == QMetaType::Double) return QString::number(v.toDouble(), 'g', 15);
        return v.toString();
    default:
        return v.toString();
    }
}

QString TDirModel::CellText(int Record, int Column) const {
    if (Column < 0 || Column >= FColumns.size()) return {};
    return DisplayOf(FieldOfColumn(Column), FieldValue(Record, FieldOfColumn(Column)));
}

QString TDirModel::AnswerText(int Record, int Column) const {
    // Booleans, which CellText leaves empty, are answered as "1" or "0"; null stays empty.
    const int field = FieldOfColumn(Column);
    if (FieldTypeOf(field) == TFieldType::Boolean) {
        const QVariant v = FieldValue(Record, field);
        return v.isNull() ? QString() : v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    }
    return CellText(Record, Column);
}

QString TDirModel::ShortValue(int Record) const {
    // Empty when the directory has no short field.
    return FShortField < 0 ? QString() : FieldValue(Record, FShortField).toString();
}

bool TDirModel::InShortList(int Record) const {
    return FShortField >= 0 && FShortSet.contains(ShortValue(Record));
}

void TDirModel::SetShortArray(const QStringList& ShortArray) {
    FShortArray = ShortArray;
    // The set gives quick membership tests, and the list is kept alongside it.
    FShortSet = QSet<QString>(ShortArray.begin(), ShortArray.end());
    // In short view the visible rows depend on the list, so rows are laid out again; otherwise
    // only the vertical header marks change.
    if (FShortView)
        Rebuild();
    else if (!FRows.isEmpty())
        Q_EMIT headerDataChanged(Qt::Vertical, 0, int(FRows.size()) - 1);
}

void TDirModel::SetShortView(bool On) {
    FShortView = On;
    Rebuild();
}

void TDirModel::SetGroupColumn(int Column) {
    // A column out of range turns grouping off.
    FGroupColumn = Column >= 0 && Column < FColumns.size() ? Column : -1;
    Rebuild();
}

void TDirModel::SetViewMode(bool ShortView, int GroupColumn) {
    // Sets both at once so the rows are laid out only once.
    FShortView = ShortView;
    FGroupColumn = GroupColumn >= 0 && GroupColumn < FColumns.size() ? GroupColumn : -1;
    Rebuild();
}

void TDirModel::sort(int Column, Qt::SortOrder Order) {
    // An out-of-range column turns sorting off, leaving rows in load order.
    FSortColumn = Column >= 0 && Column < FColumns.size() ? Column : -1;
    FSortOrder = Order;
    Rebuild();
}

void TDirModel::Rebuild() {
    beginResetModel();
    LayoutRows();
    endResetModel();
    Q_EMIT RowsRebuilt();
}

void TDirModel::LayoutRows() {
    // FGroups and FRows are rebuilt together, since negative FRows entries index FGroups.
    FRows.clear();
    FGroups.clear();
    std::vector<int> recs;
    recs.reserve(FRecords.size());
    for (int r = 0; r < int(FRecords.size()); ++r)
        if (!FShortView || FRecords[size_t(r)].New || InShortList(r)) recs.push_back(r);
    // Counts data rows only, without group headers.
    FDataRows = int(recs.size());

    // Typed comparison of one column's values: empty first.
    auto compare = [this](int column, int a, int b) {
        const int field = FieldOfColumn(column);
        const QVariant va = FieldValue(a, field), vb = FieldValue(b, field);
        // Nulls sort first: null against a value gives -1, and two nulls give 0.
        if (va.isNull() || vb.isNull()) return int(vb.isNull()) - int(va.isNull());
        const TFieldType t = FieldTypeOf(field);
        if (IsNumeric(t)) {
            const double x = va.toDouble(), y = vb.toDouble();
            return x < y ? -1 : x > y ? 1 : 0;
        }
        if (t == TFieldType::Date || t == TFieldType::DateTime) {
            const QDateTime x = AsDateTime(va), y = AsDateTime(vb);
            return x < y ? -1 : x > y ? 1 : 0;
        }
        if (t == TFieldType::Boolean) return int(va.toBool()) - int(vb.toBool());
        // Other types compare their display text, ignoring case.
        return DisplayOf(field, va).compare(DisplayOf(field, vb), Qt::CaseInsensitive);
    };
    if (FSortColumn >= 0) {
        const bool desc = FSortOrder == Qt::DescendingOrder;
        // Stable, so equal values keep load order. Descending flips the comparison, which also
        // moves nulls last.
        std::stable_sort(recs.begin(), recs.end(), [&](int a, int b) {
            const int c = compare(FSortColumn, a, b);
            return desc ? c > 0 : c < 0;
        });
    }
    if (FGroupColumn < 0) {
        // Without grouping, each view row is a record index.
        FRows = QVector<int>(recs.begin(), recs.end());
        return;
    }
    // Groups in the order of their values; each shows the last column's text of its first record.
    std::vector<int> firsts;
    QHash<QString, int> groupOf;
    std::vector<std::vector<int>> members;
    for (int r : recs) {
        // Groups are keyed by the displayed text of the group column, so values with the same text
        // share a group.
        const QString key = CellText(r, FGroupColumn);
        auto it = groupOf.find(key);
        if (it == groupOf.end()) {
            it = groupOf.insert(key, int(members.size()));
            members.emplace_back();
            firsts.push_back(r);
        }
        members[size_t(*it)].push_back(r);
    }
    std::vector<int> order(members.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    // Compares the first record of each group with the same typed comparison as the sort. Stable,
    // so equal groups keep the order they were first seen in.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return compare(FGroupColumn, firsts[size_t(a)], firsts[size_t(b)]) < 0;
    });
    for (int g : order) {
        // A header row is stored as -(group index + 1), so group 0 is -1 and group 2 is -3; data()
        // decodes it with -v - 1.
        FRows << -(int(FGroups.size()) + 1);
        FGroups.push_back(
            {CellText(firsts[size_t(g)], int(FColumns.size()) - 1), firsts[size_t(g)]});
        // Members follow their header in the order they had after sorting.
        for (int r : members[size_t(g)])
            FRows << r;
    }
}

TDirModel::THit TDirModel::Search(const QString& Text, const QList<int>& SearchColumns) const {
    // Text is compared against lower-cased cells, so it should already be lower case, as
    // NormalizeSearchText makes it. Empty text finds nothing.
    if (Text.isEmpty()) return {};
    // Pass 1 looks for a prefix in every listed column before pass 2 looks for a substring. Within
    // a pass, the first listed column is searched through all rows before the next, and the pass
    // of the hit is returned with it.
    for (int pass = 1; pass <= 2; ++pass)
        for (int column : SearchColumns)
            for (int row = 0; row < FRows.size(); ++row) {
                const int rec = FRows[row];
                if (rec < 0) continue;
                const QString cell = CellText(rec, column).toLower();
                if (pass == 1 ? cell.startsWith(Text) : cell.contains(Text))
                    return {row, column, pass};
            }
    return {};
}

int TDirModel::FindAnywhere(const QString& Text, int Column, int FromRow) const {
    if (Text.isEmpty()) return -1;
    // Searches downward from FromRow, taking a negative value as 0 and skipping group headers.
    // Returns -1 when nothing further matches.
    for (int row = std::max(0, FromRow); row < FRows.size(); ++row) {
        const int rec = FRows[row];
        if (rec >= 0 && CellText(rec, Column).toLower().contains(Text)) return row;
    }
    return -1;
}

bool TDirModel::ColumnEditable(int Column) const {
    const int field = FieldOfColumn(Column);
    // Needs a writable table and a mapped field that is neither read-only, auto-increment nor
    // blob. In short view the short-list column is not editable.
    return FCanWrite && field >= 0 && !FReadOnly[field] && FieldTypeOf(field) != TFieldType::Blob &&
           !(FShortView && Column == FShortColumn);
}

QVariantList TDirModel::KeyOf(int Record) const {
    QVariantList key;
    // Key values come from the stored record, not the buffer, so a record is found again even when
    // its key fields were edited.
    for (int f : FKeyFields)
        key << FRecords[size_t(Record)].Values.value(f);
    return key;
}

qint64 TDirModel::LockKeyOf(int Record) const {
    // A single numeric key locks by its own number. Any other key locks by the CRC of its texts
    // joined with '|', taken as unsigned; e.g. the key (UA, 105) locks by the checksum of
    // "UA|105".
    if (FKeyFields.size() == 1 && IsNumeric(FieldTypeOf(FKeyFields[0])))
        return FRecords[size_t(Record)].Values.value(FKeyFields[0]).toLongLong();
    QStringList parts;
    for (const QVariant& v : KeyOf(Record))
        parts << v.toString();
    return quint32(TextCrc32(parts.join(u'|')));
}

void TDirModel::SetState(TDirState State) {
    // StateChanged is emitted only on a real change.
    if (FState == State) return;
    FState = State;
    Q_EMIT StateChanged();
}

void TDirModel::Unlock() {
    // Releases only a lock this model took, and only once.
    if (FLocked) {
        FRemote.UnlockRecord(FInfo.FileName, FLockKey);
        FLocked = false;
    }
}

bool TDirModel::BeginEdit(int Record) {
    // While an edit is open, only the same record may be "edited" again, and no second lock is
    // taken.
    if (Editing()) return Record == FEditRecord;
    if (!FCanWrite || Record < 0 || Record >= int(FRecords.size())) return false;
    const qint64 key = LockKeyOf(Record);
    // A lock held elsewhere refuses the edit.
    if (!FRemote.TryLockRecord(FInfo.FileName, key)) {
        FLastError = QStringLiteral("record is locked");
        return false;
    }
    FLocked = true;
    FLockKey = key;
    FEditRecord = Record;
    FBuffer = FRecords[size_t(Record)].Values;
    // FChanged marks the fields Post writes back for an existing record.
    FChanged = QVector<bool>(FFieldNames.size(), false);
    SetState(TDirState::Edit);
    return true;
}

int TDirModel::BeginInsert() {
    // A new record is appended to FRecords and shown as the last row, whatever the sort or
    // grouping, until Post rebuilds the layout. It takes no lock.
    if (Editing() || !FCanWrite) return -1;
    TRec rec;
    rec.Values.resize(FFieldNames.size());
    rec.New = true;
    const int row = int(FRows.size());
    beginInsertRows({}, row, row);
    FRecords.push_back(rec);
    FEditRecord = int(FRecords.size()) - 1;
    FRows << FEditRecord;
    ++FDataRows;
    FBuffer = rec.Values;
    FChanged = QVector<bool>(FFieldNames.size(), false);
    endInsertRows();
    SetState(TDirState::Insert);
    return row;
}

QVariant TDirModel::Converted(int Field, const QVariant& v, bool* ok) const {
    *ok = true;
    // Null stays null and blank text becomes null, so clearing a cell clears the field; ok is true
    // in both cases.
    if (v.isNull()) return {};
    const TFieldType type = FieldTypeOf(Field);
    const bool text = v.metaType().id() == QMetaType::QString;
    const QString s = text ? v.toString().trimmed() : QString();
    if (text && s.isEmpty()) return {};
    switch (type) {
    case TFieldType::Integer:
    case TFieldType::AutoInc: {
        // "12" gives 12, while "12a" fails and leaves the buffer unchanged.
        const qlonglong n = text ? s.toLongLong(ok) : v.toLongLong(ok);
        return *ok ? QVariant(n) : QVariant();
    }
    case TFieldType::Number: {
        // A decimal comma is accepted: "3,5" gives 3.5.
        const double d = text ? QString(s).replace(u',', u'.').toDouble(ok) : v.toDouble(ok);
        return *ok ? QVariant(d) : QVariant();
    }
    case TFieldType::Date: {
        const QDate d = AsDate(v);
        *ok = d.isValid();
        return *ok ? QVariant(d) : QVariant();
    }
    case TFieldType::DateTime: {
        const QDateTime d = AsDateTime(v);
        *ok = d.isValid();
        return *ok ? QVariant(d) : QVariant();
    }
    case TFieldType::Boolean:
        // Booleans and blobs never fail; other types fall back to text.
        return v.toBool();
    case TFieldType::Blob:
        return v;
    default:
        return v.toString();
    }
}

bool TDirModel::SetEditValue(int Field, const QVariant& Value) {
    if (!Editing() || Field < 0 || Field >= FFieldNames.size()) return false;
    bool ok = false;
    const QVariant v = Converted(Field, Value, &ok);
    if (!ok) {
        FLastError = QStringLiteral("invalid value for %1").arg(FFieldNames[Field]);
        return false;
    }
    const QVariant& old = FBuffer[Field];
    // An unchanged value is not marked. On a number field, "2.50" converts to 2.5 and matches a
    // buffered 2.5, so Post will not write it.
    if (old.isNull() == v.isNull() && DisplayOf(Field, old) == DisplayOf(Field, v) &&
        old.toString() == v.toString())
        return true;
    FBuffer[Field] = v;
    FChanged[Field] = true;
    const int row = RowOfRecord(FEditRecord);
    // Nothing is repainted when the edited record is not in the current layout.
    if (row >= 0) Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
    return true;
}

void TDirModel::ReadBack(int Record) {
    // Reads the record the TTable stands on after Post, so values the database set, such as an
    // auto-increment id, reach the model.
    const QSqlRecord r = FTable->Record();
    TRec& rec = FRecords[size_t(Record)];
    for (int i = 0; i < FFieldNames.size(); ++i) {
        const int at = r.indexOf(FFieldNames[i]);
        // Fields the table record lacks keep their model values.
        if (at >= 0) rec.Values[i] = r.isNull(at) ? QVariant() : r.value(at);
    }
}

bool TDirModel::Post() {
    if (!Editing()) return true;
    TBufferAccess access(*this);
    // The directory checks run first, so values they derive, such as crc or rootkey, enter the
    // buffer as changed fields before anything is written.
    CheckBeforePost(FInfo.Id, access, FFilter, QDate::currentDate());
    TTable& t = *FTable;
    const bool inserting = FState == TDirState::Insert;
    bool ok;
    if (inserting) {
        ok = t.Append();
        // A new record writes every buffered non-null field that is not read-only, and leaves the
        // others unset.
        for (int i = 0; ok && i < FFieldNames.size(); ++i)
            if (!FReadOnly[i] && !FBuffer[i].isNull()) t.SetValue(FFieldNames[i], FBuffer[i]);
    } else {
        // An existing record is found by its stored key, and only the changed fields are written.
        ok = t.FindKey(KeyOf(FEditRecord)) && t.Edit();
        for (int i = 0; ok && i < FFieldNames.size(); ++i)
            if (FChanged[i] && !FReadOnly[i]) t.SetValue(FFieldNames[i], FBuffer[i]);
    }
    ok = ok && t.Post();
    // On failure the edit stays open with its buffer and lock, so it can be corrected and posted
    // again, or cancelled.
    if (!ok) {
        FLastError = t.LastError();
        t.Cancel();
        return false;
    }
    const int record = FEditRecord;
    ReadBack(record);
    FRecords[size_t(record)].New = false;
    Unlock();
    FBuffer.clear();
    FEditRecord = -1;
    SetState(TDirState::Browse);
    // A new record may belong elsewhere under the sort or grouping, so rows are laid out again. An
    // edited one is only repainted and keeps its place.
    if (inserting) {
        Rebuild();
    } else {
        const int row = RowOfRecord(record);
        if (row >= 0) Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
    }
    return true;
}

void TDirModel::CancelEdit() {
    if (!Editing()) return;
    const int record = FEditRecord;
    const int row = RowOfRecord(record);
    const bool inserting = FState == TDirState::Insert;
    FBuffer.clear();
    FEditRecord = -1;
    Unlock();
    // The inserted record was appended last to FRecords by BeginInsert, so erasing it leaves other
    // record indexes as they were.
    if (inserting && row >= 0) {
        beginRemoveRows({}, row, row);
        FRows.remove(row);
        FRecords.erase(FRecords.begin() + record);
        --FDataRows;
        endRemoveRows();
    } else if (row >= 0) {
        // A cancelled edit repaints the row with its stored values.
        Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
    }
    SetState(TDirState::Browse);
}

bool TDirModel::ToggleCheck(int Record, int Column) {
    const int field = FieldOfColumn(Column);
    // A check is written at once, outside the edit state, so it is refused while an edit is open.
    if (Editing() || !ColumnEditable(Column) || Record < 0 || Record >= int(FRecords.size()))
        return false;
    const qint64 key = LockKeyOf(Record);
    // The lock is held only for this write and is released whatever the outcome. A lock held
    // elsewhere returns false without setting FLastError.
    if (!FRemote.TryLockRecord(FInfo.FileName, key)) return false;
    TTable& t = *FTable;
    const bool value = !FRecords[size_t(Record)].Values.value(field).toBool();
    bool ok = t.FindKey(KeyOf(Record)) && t.Edit();
    if (ok) {
        t.SetValue(FFieldNames[field], value);
        ok = t.Post();
    }
    // On failure the stored value stays as it was, and the cell is repainted anyway.
    if (ok) {
        ReadBack(Record);
    } else {
        FLastError = t.LastError();
        t.Cancel();
    }
    FRemote.UnlockRecord(FInfo.FileName, key);
    const int row = RowOfRecord(Record);
    if (row >= 0) Q_EMIT dataChanged(index(row, Column), index(row, Column));
    return ok;
}

QString TDirModel::KeyText(int Record) const {
    // Key values joined with '/', e.g. "UA/105", name a record in failure messages.
    QStringList parts;
    for (const QVariant& v : KeyOf(Record))
        parts << v.toString();
    return parts.join(u'/');
}

QList<int> TDirModel::DeleteRecords(const QList<int>& Records, QStringList* Failed) {
    QList<int> deleted;
    if (Editing() || !FCanWrite) return deleted;
    QList<int> recs = Records;
    // Sorted high to low without repeats, so erasing a record never shifts one still to be
    // deleted: {2, 5, 2} is processed as 5 then 2.
    std::sort(recs.begin(), recs.end(), std::greater<int>());
    recs.erase(std::unique(recs.begin(), recs.end()), recs.end());
    for (int r : recs) {
        if (r < 0 || r >= int(FRecords.size())) continue;
        const qint64 key = LockKeyOf(r);
        // A record locked elsewhere is reported in Failed by its key and skipped; the others are
        // still deleted.
        if (!FRemote.TryLockRecord(FInfo.FileName, key)) {
            FLastError = QStringLiteral("record is locked");
            if (Failed)
                *Failed << KeyText(r) + QStringLiteral(": ") +
                               GetLangText("запись занята другим пользователем|запис зайнятий "
                                           "іншим користувачем");
            continue;
        }
        const bool ok = FTable->FindKey(KeyOf(r)) && FTable->Delete();
        // The lock is released right after the delete, whether it worked or not.
        FRemote.UnlockRecord(FInfo.FileName, key);
        if (!ok) {
            FLastError = FTable->LastError();
            if (Failed) *Failed << KeyText(r) + QStringLiteral(": ") + FLastError.simplified();
            continue;
        }
        FRecords.erase(FRecords.begin() + r);
        // Indexes are returned as they were before any erase, highest first.
        deleted << r;
    }
    // Rows are laid out again even when nothing was deleted.
    Rebuild();
    return deleted;
}

int TDirModel::rowCount(const QModelIndex& parent) const {
    // A flat table: no index has children.
    return parent.isValid() ? 0 : int(FRows.size());
}

int TDirModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(FColumns.size());
}

QVariant TDirModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= FRows.size()) return {};
    const int v = FRows[index.row()];
    // A group header shows its text in the first column only, and is bold in every column.
    if (v < 0) {
        if (role == Qt::DisplayRole && index.column() == 0) return FGroups[size_t(-v - 1)].Text;
        if (role == Qt::FontRole) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return {};
    }
    const int column = index.column();
    const TDirColumn& c = FColumns[column];
    switch (role) {
    case Qt::DisplayRole:
        return CellText(v, column);
    // Editors receive dates as QDate and booleans as bool. Every other type, date-times included,
    // arrives as its display text.
    case Qt::EditRole: {
        const int field = FieldOfColumn(column);
        const QVariant value = FieldValue(v, field);
        const TFieldType t = FieldTypeOf(field);
        if (t == TFieldType::Date) return value.isNull() ? QVariant() : QVariant(AsDate(value));
        if (t == TFieldType::Boolean) return value.isNull() ? QVariant() : QVariant(value.toBool());
        return value.isNull() ? QVariant() : QVariant(DisplayOf(field, value));
    }
    case Qt::CheckStateRole:
        // Check state follows the column's directory type dftCheck, not the field's type.
        if (c.FieldType == dftCheck)
            return FieldValue(v, FieldOfColumn(column)).toBool() ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(ColumnAlignment(c.Align));
    default:
        return {};
    }
}

bool TDirModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Group header rows cannot be edited.
    const int rec = RecordOfRow(index.row());
    if (rec < 0) return false;
    const int column = index.column();
    const int field = FieldOfColumn(column);
    if (!ColumnEditable(column)) return false;
    // Outside an edit, a check toggles and is written at once. Inside one, only the edited
    // record's check changes, and only in the buffer.
    if (role == Qt::CheckStateRole && FColumns[column].FieldType == dftCheck) {
        if (!Editing()) return ToggleCheck(rec, column);
        if (rec != FEditRecord) return false;
        return SetEditValue(field, !FieldValue(rec, field).toBool());
    }
    if (role != Qt::EditRole) return false;
    // A text edit opens an edit, with its lock, on the record when none is open. While another
    // record is being edited, the change is refused.
    if (!Editing() && !BeginEdit(rec)) return false;
    return rec == FEditRecord && SetEditValue(field, value);
}

Qt::ItemFlags TDirModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    const int rec = RecordOfRow(index.row());
    // Group headers are enabled but not selectable.
    if (rec < 0) return Qt::ItemIsEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const int column = index.column();
    // Editable or checkable only on an editable column, and while an edit is open only on the
    // edited record.
    if (ColumnEditable(column) && (!Editing() || rec == FEditRecord)) {
        if (FColumns[column].FieldType == dftCheck)
            f |= Qt::ItemIsUserCheckable;
        else
            f |= Qt::ItemIsEditable;
    }
    return f;
}

QVariant TDirModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= FColumns.size()) return {};
        // Captions are bilingual and are shown in the interface language through GetLangText.
        if (role == Qt::DisplayRole) return GetLangText(FColumns[section].Caption);
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
        return {};
    }
    if (role == Qt::DisplayRole) {
        const int rec = RecordOfRow(section);
        // The vertical header marks records in the short list with ShortMark; other rows and group
        // headers stay blank.
        return rec >= 0 && InShortList(rec) ? ShortMark() : QString();
    }
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    return {};
}
