// The rows of one directory as the picker shows them: read from the
// directory's table, shown in full or as the short list, grouped or sorted,
// searched, and edited one record at a time.
#pragma once

#include "dirdata.h"
#include "schema.h"

#include <QAbstractTableModel>
#include <QSet>
#include <QVector>
#include <memory>
#include <vector>

class TdmRemote;
class TTable;

enum class TDirState { Browse, Edit, Insert };

class TDirModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TDirModel(TdmRemote& Remote, QObject* parent = nullptr);
    ~TDirModel() override;

    // Opens the directory's table for writing (with Filter, a condition written
    // by the program) and reads its records. False with Error set when it cannot.
    bool Open(const TDirInfo& Info, const QList<TDirColumn>& Columns, const QString& Filter,
              QString* Error = nullptr);

    const TDirInfo& Info() const { return FInfo; }
    const QList<TDirColumn>& Columns() const { return FColumns; }
    QString Filter() const { return FFilter; }
    QString TableName() const;
    QString LastError() const { return FLastError; }

    // Fields of the table (any letter case) and the grid columns bound to them.
    int FieldIndex(const QString& Name) const;
    int ColumnOfField(const QString& Name) const;
    int FieldOfColumn(int Column) const;
    TFieldType FieldTypeOf(int Field) const;
    bool HasShortField() const { return FShortField >= 0; }
    int ShortColumn() const { return FShortColumn; }
    // The first field the engine numbers itself; -1 when none.
    int AutoIncField() const { return FAutoIncField; }
    bool CanWrite() const { return FCanWrite; }

    // Rows of the grid: records, and in a grouped view the group rows.
    int RecordCount() const { return int(FRecords.size()); }
    int DataRowCount() const { return FDataRows; }
    int RecordOfRow(int Row) const;
    int RowOfRecord(int Record) const;
    bool IsDataRow(int Row) const { return RecordOfRow(Row) >= 0; }
    QString CellText(int Record, int Column) const;
    // The cell as the answer of a pick carries it (check boxes as 1 or 0).
    QString AnswerText(int Record, int Column) const;
    QVariant FieldValue(int Record, int Field) const;
    QVariant FieldValue(int Record, const QString& Name) const {
        return FieldValue(Record, FieldIndex(Name));
    }
    QString ShortValue(int Record) const;

    // The short list (sorted) and which rows are shown.
    void SetShortArray(const QStringList& ShortArray);
    const QStringList& ShortArray() const { return FShortArray; }
    bool InShortList(int Record) const;
    void SetShortView(bool On);
    bool ShortView() const { return FShortView; }
    void SetGroupColumn(int Column);
    int GroupColumn() const { return FGroupColumn; }
    // Both at once, with one new layout of the rows.
    void SetViewMode(bool ShortView, int GroupColumn);
    void sort(int Column, Qt::SortOrder Order = Qt::AscendingOrder) override;

    // Search over the columns given, in their order: first rows whose text
    // begins with Text, then, when none, rows that contain it. Text is normalised.
    struct THit {
        int Row = -1;
        int Column = -1;
        int Pass = 0; // 1 prefix, 2 anywhere
    };
    THit Search(const QString& Text, const QList<int>& SearchColumns) const;
    // The first row from FromRow on whose cell in Column contains Text; -1.
    int FindAnywhere(const QString& Text, int Column, int FromRow) const;

    // Editing of one record.
    TDirState State() const { return FState; }
    bool Editing() const { return FState != TDirState::Browse; }
    int EditRecord() const { return FEditRecord; }
    bool ColumnEditable(int Column) const;
    // Starts editing; false when the table is read-only or another user holds the record.
    bool BeginEdit(int Record);
    // Appends an empty record being inserted; its row, -1 when impossible.
    int BeginInsert();
    // Sets a field of the record being edited (value converted to the field's type).
    bool SetEditValue(int Field, const QVariant& Value);
    bool SetEditValue(const QString& Name, const QVariant& Value) {
        return SetEditValue(FieldIndex(Name), Value);
    }
    // Runs the directory's checks and writes the record; false keeps it in editing.
    bool Post();
    void CancelEdit();
    // Flips a check-box cell of a record that is not edited and writes it at once.
    bool ToggleCheck(int Record, int Column);
    // Deletes records from the table. The records deleted (by their index
    // before the call); a record locked elsewhere or refused by the database
    // stays, with a line in Failed saying which and why.
    QList<int> DeleteRecords(const QList<int>& Records, QStringList* Failed = nullptr);
    // A record's key as text, to name it in messages.
    QString KeyText(int Record) const;

    // QAbstractTableModel
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // Mark of a row in the short list (row indicator).
    static QString ShortMark() { return QStringLiteral("\u2713"); }

Q_SIGNALS:
    void StateChanged();
    // The rows were laid out anew (view switched, sorted, records added or deleted).
    void RowsRebuilt();

private:
    struct TRec {
        QVector<QVariant> Values;
        bool New = false;
    };
    struct TGroup {
        QString Text;
        int FirstRecord = -1;
    };
    class TBufferAccess;

    QString DisplayOf(int Field, const QVariant& v) const;
    QVariant Converted(int Field, const QVariant& v, bool* ok) const;
    QVariantList KeyOf(int Record) const;
    qint64 LockKeyOf(int Record) const;
    void ReadBack(int Record);
    void Rebuild();
    void LayoutRows();
    void SetState(TDirState State);
    void Unlock();

    TdmRemote& FRemote;
    std::unique_ptr<TTable> FTable;
    TDirInfo FInfo;
    QList<TDirColumn> FColumns;
    QVector<int> FColumnField;
    QString FFilter;
    QStringList FFieldNames;
    QVector<TFieldType> FFieldTypes;
    QVector<bool> FReadOnly;
    QVector<int> FKeyFields;
    int FShortField = -1;
    int FShortColumn = -1;
    int FAutoIncField = -1;
    bool FCanWrite = false;
    QString FLastError;

    std::vector<TRec> FRecords;
    QVector<int> FRows; // record index, or -(group + 1)
    std::vector<TGroup> FGroups;
    int FDataRows = 0;
    QStringList FShortArray;
    QSet<QString> FShortSet;
    bool FShortView = false;
    int FGroupColumn = -1;
    int FSortColumn = -1;
    Qt::SortOrder FSortOrder = Qt::AscendingOrder;

    TDirState FState = TDirState::Browse;
    int FEditRecord = -1;
    QVector<QVariant> FBuffer;
    QVector<bool> FChanged;
    bool FLocked = false;
    qint64 FLockKey = 0;
};
