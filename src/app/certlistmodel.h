// The certificate list: one row per certificate in the order of the list
// index, its goods lines as child rows. Rows are read page by page as the view
// shows them, so a list of 100,000 certificates opens as fast as one of ten.
#pragma once

#include "schema.h"

#include <QAbstractItemModel>
#include <QDate>
#include <QHash>
#include <QSqlDatabase>
#include <QVector>
#include <list>

struct TGoodsLine {
    int num = 0;
    QString name, quant, unitCode, unitName, invNum;
    QDate invDate;
};

class TCertListModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum TColumn { colNumber, colFillPlace, colExporter, colConsignee, colOrigin, colDestination, colCount };
    static constexpr int gcName = 0, gcQuant = 1, gcUnit = 2, gcInvoice = 3, gcCount = 4;
    static constexpr int CorIdRole = Qt::UserRole + 1;
    static constexpr int IsGoodsRole = Qt::UserRole + 2;
    // + a goods column: the composed text of that goods cell.
    static constexpr int GoodsTextRole = Qt::UserRole + 3;

    explicit TCertListModel(QObject* parent = nullptr);

    // Binds the list to a database (invalid: detached, the list is empty).
    void Attach(const QSqlDatabase& Db);
    bool IsAttached() const { return FDb.isValid() && FDb.isOpen(); }
    // Newest declaration first (the number column sorted ascending) or index order.
    void SetNewestFirst(bool NewestFirst);
    bool NewestFirst() const { return FNewestFirst; }
    // Reads everything again (after a save, a delete, an import).
    void Refresh();
    int CertCount() const { return FCount; }
    // Pages of rows read and held at the moment.
    int LoadedPages() const { return int(FPages.size()); }
    // The row of a certificate in the current order, -1 when it is not there.
    int RowOfCert(int CorId);
    int CorIdAt(int Row);

    // Composed texts of the list, as the grid shows them.
    static QString NumberText(const QString& Number, const QDate& FillDate);
    static QString PlaceText(const QString& Place, const QString& Signatory);
    static QString UnitText(const QString& UnitName, const QString& UnitCode);
    static QString InvoiceText(const QString& InvNum, const QDate& InvDate);
    static QString DateText(const QDate& d);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Header captions, set by the window in the interface language.
    void SetHeaders(const QStringList& Headers);
    static constexpr int kPageSize = 128;

private:
    struct TCertRow {
        int corId = 0;
        QString number, place, signatory, exporter, consignee, origin, destination;
        QDate fillDate;
    };
    const TCertRow* Row(int row) const;
    bool LoadPage(int page) const;
    const QVector<TGoodsLine>& Goods(int corId) const;
    QString OrderBy() const;

    QSqlDatabase FDb;
    TEngine FEngine = TEngine::SQLite;
    bool FNewestFirst = true;
    int FCount = 0;
    QStringList FHeaders;
    // Pages of master rows, least recently used dropped first.
    mutable QHash<int, QVector<TCertRow>> FPages;
    mutable std::list<int> FPageUse;
    mutable QHash<int, QVector<TGoodsLine>> FGoods;
    static constexpr int kMaxPages = 64;
};
