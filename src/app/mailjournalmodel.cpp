/*
 * Presents the rows of the mail_files table for one direction as a read-only table. Open checks
 * that the table exists, SetDirection loads that direction's rows, and the accessors read those
 * cached rows by index, giving empty values for an index out of range. Attach and DeleteRow go
 * back to the database, matching the record by the current direction and the row's file time,
 * which therefore serves as the row key. Close drops the rows and the connection together.
 */
#include "mailjournalmodel.h"

#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>

TMailJournalModel::TMailJournalModel(QObject* Parent) : QAbstractTableModel(Parent) {}

// Loads no rows and does not reset the model. The table name is matched without regard to case. If
// the model is inactive, later calls to SetDirection give an empty list.
bool TMailJournalModel::Open(QSqlDatabase Db) {
    FDb = Db;
    FActive = Db.isValid() && Db.isOpen() &&
              Db.tables().contains(QStringLiteral("mail_files"), Qt::CaseInsensitive);
    return FActive;
}

void TMailJournalModel::Close() {
    beginResetModel();
    FRows.clear();
    FActive = false;
    FDb = QSqlDatabase();
    endResetModel();
}

// The rows are cleared first, so an inactive model or a failed query leaves an empty list, and
// false is returned. Only the attachment's length is read, not the attachment itself, and the rows
// come ordered by file time.
bool TMailJournalModel::SetDirection(int Dir) {
    beginResetModel();
    FRows.clear();
    FDir = Dir;
    bool ok = false;
    if (FActive) {
        QSqlQuery q(FDb);
        q.prepare(
            QStringLiteral("SELECT description, filename, length(attach), filetime, cor_id, sentby "
                           "FROM mail_files WHERE dir = ? ORDER BY filetime"));
        q.addBindValue(Dir);
        ok = q.exec();
        while (ok && q.next())
            FRows.push_back({q.value(0).toString(), q.value(1).toString(), q.value(2).toLongLong(),
                             q.value(3).toDateTime(), q.value(4).toInt(), q.value(5).toInt()});
        // Only direction 0 rows get a send outcome, looked up by each row's time.
        if (Dir == 0)
            for (TRow& r : FRows)
                r.Outcome = JournalSendOutcome(FDb, r.Time);
    }
    endResetModel();
    return ok;
}

QString TMailJournalModel::FileName(int Row) const {
    return Row >= 0 && Row < int(FRows.size()) ? FRows[Row].FileName : QString();
}

QString TMailJournalModel::Description(int Row) const {
    return Row >= 0 && Row < int(FRows.size()) ? FRows[Row].Description : QString();
}

int TMailJournalModel::CorId(int Row) const {
    return Row >= 0 && Row < int(FRows.size()) ? FRows[Row].CorId : 0;
}

int TMailJournalModel::SentBy(int Row) const {
    return Row >= 0 && Row < int(FRows.size()) ? FRows[Row].SentBy : 0;
}

TSendState TMailJournalModel::Outcome(int Row) const {
    return Row >= 0 && Row < int(FRows.size()) ? FRows[Row].Outcome : TSendState::None;
}

// The attachment is fetched anew on each call. It is empty when the model is inactive, the index
// is out of range, the query fails or no record matches.
QByteArray TMailJournalModel::Attach(int Row) const {
    if (!FActive || Row < 0 || Row >= int(FRows.size())) return {};
    QSqlQuery q(FDb);
    q.prepare(QStringLiteral("SELECT attach FROM mail_files WHERE dir = ? AND filetime = ?"));
    q.addBindValue(FDir);
    q.addBindValue(FRows[Row].Time);
    return q.exec() && q.next() ? q.value(0).toByteArray() : QByteArray();
}

// The database record is deleted first, and the model row is removed only if that succeeds. Error
// is filled only when it is given and the query failed. An inactive model or a bad index returns
// false with Error untouched.
bool TMailJournalModel::DeleteRow(int Row, QString* Error) {
    if (!FActive || Row < 0 || Row >= int(FRows.size())) return false;
    QSqlQuery q(FDb);
    q.prepare(QStringLiteral("DELETE FROM mail_files WHERE dir = ? AND filetime = ?"));
    q.addBindValue(FDir);
    q.addBindValue(FRows[Row].Time);
    if (!q.exec()) {
        if (Error) *Error = q.lastError().text();
        return false;
    }
    beginRemoveRows({}, Row, Row);
    FRows.erase(FRows.begin() + Row);
    endRemoveRows();
    return true;
}

int TMailJournalModel::rowCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : int(FRows.size());
}

int TMailJournalModel::columnCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : ColumnCount;
}

QVariant TMailJournalModel::data(const QModelIndex& Index, int Role) const {
    // Only the display role is answered, and rows past the end give nothing.
    if (!Index.isValid() || Index.row() >= int(FRows.size()) || Role != Qt::DisplayRole) return {};
    const TRow& r = FRows[Index.row()];
    switch (Index.column()) {
    case colUserAddr:
        return r.Description;
    case colFileName:
        return r.FileName;
    case colAttach:
        // The stored length in bytes is shown as a data size formatted for the current locale.
        return QLocale().formattedDataSize(r.Size);
    case colTime:
        return r.Time.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    }
    return {};
}

// The captions come from SetCaptions. Sections beyond them fall back to the base class's headers.
QVariant TMailJournalModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    if (Orientation == Qt::Horizontal && Role == Qt::DisplayRole && Section < FCaptions.size())
        return FCaptions[Section];
    return QAbstractTableModel::headerData(Section, Orientation, Role);
}

QDateTime TMailJournalModel::Time(int Row) const {
    return Row >= 0 && Row < int(FRows.size()) ? FRows[size_t(Row)].Time : QDateTime();
}
