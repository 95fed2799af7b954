// The certificate list: one row per certificate in the order of the list
// index, its goods lines as child rows. Rows are read page by page as the view
// shows them, and the view is given the rows in growing runs (the first run
// at start, the next ones as it is scrolled to the end), so a list of 100,000
// certificates opens as fast as one of ten.
#pragma once

#include "certrepository.h"
#include "certsearch.h"
#include "certstate.h"
#include "schema.h"
#include "worker.h"

#include <QAbstractItemModel>
#include <QDate>
#include <QHash>
#include <QSqlDatabase>
#include <QVector>
#include <algorithm>
#include <future>
#include <list>
#include <optional>

class TCertListModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum TColumn {
        colNumber,
        colFillPlace,
        colExporter,
        colConsignee,
        colOrigin,
        colDestination,
        colState,
        colCount
    };
    static constexpr int gcName = 0, gcQuant = 1, gcUnit = 2, gcInvoice = 3, gcCount = 4;
    static constexpr int CorIdRole = Qt::UserRole + 1;
    static constexpr int IsGoodsRole = Qt::UserRole + 2;
    // + a goods column: the composed text of that goods cell.
    static constexpr int GoodsTextRole = Qt::UserRole + 3;

    explicit TCertListModel(QObject* parent = nullptr);

    ~TCertListModel() override;

    // Binds the list to a database (invalid: detached, the list is empty). With
    // CountInBackground a long list is counted on a connection of its own while
    // the window goes on; CertCountReady tells when the number is known. Only
    // the certificates Filter lets through are listed, in the same order.
    void Attach(const QSqlDatabase& Db, bool CountInBackground = false,
                const TCertFilter& Filter = {});
    const TCertFilter& Filter() const { return FFilter; }
    const QSqlDatabase& Database() const { return FDb; }
    bool IsAttached() const { return FDb.isValid() && FDb.isOpen(); }
    // Newest declaration first (the number column sorted ascending) or index order.
    void SetNewestFirst(bool NewestFirst);
    bool NewestFirst() const { return FNewestFirst; }
    // Reads everything again (after a save, a delete, an import).
    void Refresh();
    // The number of certificates; waits for a count under way.
    int CertCount() const;
    // The number when it is known, else -1 (counted in the background).
    int KnownCertCount() const { return FCounter ? -1 : FCount; }
    bool HasCerts() const { return FCount > 0; }
    // Rows given to the view so far; the rest come by the calls below. (Not by
    // fetchMore: the tree view asks for more on every layout, and each run given
    // makes a layout, until the whole list is there.)
    int ExposedRows() const { return FExposed; }
    // The next run: as many rows again as the view has (at least the first run's worth).
    void ExposeMore() { ExposeThrough(FExposed + std::max(kFirstRun, FExposed) - 1); }
    // Gives the view every row up to Row (all of them for Row >= CertCount()).
    void ExposeThrough(int Row);
    void ExposeAll() { ExposeThrough(CertCount() - 1); }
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
    // The first run of rows the view is given; each later run doubles what it has.
    static constexpr int kFirstRun = 1024;

Q_SIGNALS:
    void CertCountReady();

private:
    using TCertRow = TCertListRow;
    using TPage = QList<TCertRow>;
    const TCertRow* Row(int row) const;
    bool LoadPage(int page) const;
    void KeepPage(int page, TPage rows) const;
    static std::optional<TPage> ReadPage(const QSqlDatabase& Db, bool NewestFirst, int page,
                                         const TCertFilter& Filter);
    const TCertStatus* State(int page, int corId) const;
    const QList<TCertListGoods>& Goods(int corId) const;
    // Takes the background count's answer (waiting for it); false when none was under way.
    bool TakeCount() const;
    void FinishCount();

    QSqlDatabase FDb;
    TCertFilter FFilter;
    bool FNewestFirst = true;
    mutable int FCount = 0;
    int FExposed = 0;
    // The count of the whole list under way on the worker with a connection of
    // its own; FCount holds a lower bound meanwhile. The same connection reads
    // the first page first. One worker per list attached: a replaced list's
    // answer is dropped with it.
    mutable TWorker* FCounter = nullptr; // a child of the model
    mutable int FCounted = -1;           // the worker's answer, read after it has ended
    mutable std::future<std::optional<TPage>> FFirstPage;
    bool FFirstPageNewestFirst = true;
    QStringList FHeaders;
    // Pages of master rows, least recently used dropped first.
    mutable QHash<int, TPage> FPages;
    mutable std::list<int> FPageUse;
    mutable QHash<int, QList<TCertListGoods>> FGoods;
    // The customs state of each page's certificates, read with the page (one
    // query per page) and dropped with it; a page whose states could not be
    // read shows none rather than asking again on every paint.
    mutable QHash<int, QHash<int, TCertStatus>> FStates;
    static constexpr int kMaxPages = 64;
};
