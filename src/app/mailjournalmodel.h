// The journal of exchanged files (table mail_files) in one direction, as the
// import manager's grid shows it. The file bytes are read only when a row is opened.
#pragma once

#include "exchangestate.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QSqlDatabase>
#include <QStringList>
#include <vector>

class TMailJournalModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum { colUserAddr, colFileName, colAttach, colTime, ColumnCount };

    explicit TMailJournalModel(QObject* Parent = nullptr);

    // Uses the database; false when it is not open.
    bool Open(QSqlDatabase Db);
    bool Active() const { return FActive; }
    QSqlDatabase Database() const { return FDb; }
    void Close();
    // Rows of direction Dir (0 sent, 1 received), oldest first.
    bool SetDirection(int Dir);
    void SetCaptions(const QStringList& Captions) {
        FCaptions = Captions;
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
    }

    QString FileName(int Row) const;
    QString Description(int Row) const;
    QByteArray Attach(int Row) const;
    // The row's key with its direction: where its stored verdict is found.
    QDateTime Time(int Row) const;
    int Direction() const { return FDir; }
    int CorId(int Row) const;
    int SentBy(int Row) const; // 1 mail, 2 the web service
    // How a sent row's send stands over all its tries (None for received rows).
    TSendState Outcome(int Row) const;
    bool DeleteRow(int Row, QString* Error = nullptr);

    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;

private:
    struct TRow {
        QString Description, FileName;
        qint64 Size = 0;
        QDateTime Time;
        int CorId = 0, SentBy = 0;
        TSendState Outcome = TSendState::None;
    };
    QSqlDatabase FDb;
    bool FActive = false;
    int FDir = 0;
    std::vector<TRow> FRows;
    QStringList FCaptions;
};
