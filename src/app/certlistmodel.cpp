/*
 * A lazily paged, two-level Qt item model over the certificate list: each certificate is a
 * top-level row, and its goods lines are its children, headed by a caption row. Rows are read a
 * page at a time, with their statuses, when the view first asks for them, and at most kMaxPages
 * pages are kept, least recently used dropped first. Attach resets the model; for a file or server
 * database with more than kFirstRun rows it starts a TWorker that reads the first page and the
 * full count on a cloned connection, and TakeCount later joins that worker and takes its count.
 * The view sees only FExposed rows, which ExposeThrough widens up to the count.
 */
#include "certlistmodel.h"

#include "catalog.h"
#include "langtext.h"

#include <QIcon>

#include <algorithm>
#include <atomic>
#include <memory>
#include <system_error>

namespace {

// A master row has internal id 0; a goods row carries its master's row + 1.
constexpr quintptr kMaster = 0;

// A connection of this thread, a copy of the list's; removed with the object.
class TOwnConnection {
public:
    // Each object takes a unique connection name from a process-wide atomic counter, so clones
    // made on several threads at once never clash; a failed open is left for callers to see
    // through isOpen().
    explicit TOwnConnection(const QString& Source) {
        static std::atomic<int> serial{0};
        FName = QStringLiteral("pelmo-list-%1").arg(++serial);
        FDb = QSqlDatabase::cloneDatabase(Source, FName);
        FDb.open();
    }
    // The handle is emptied before removeDatabase so that no QSqlDatabase with this name is still
    // alive when Qt removes it.
    ~TOwnConnection() {
        FDb.close();
        FDb = QSqlDatabase();
        QSqlDatabase::removeDatabase(FName);
    }
    const QSqlDatabase& Db() const { return FDb; }

private:
    QString FName;
    QSqlDatabase FDb;
};

// Attach passes a bound of kFirstRun + 1 where it only needs to know whether the list is longer;
// -1 is used here for the full count.
int countCerts(const QSqlDatabase& Db, const TCertFilter& Filter) {
    return CertList::Count(Db, -1, Filter);
}

// A second connection sees the same data only for a database in a file or on a server.
bool countableElsewhere(const QSqlDatabase& Db) {
    // A connection without a name cannot be cloned by name, so its list is counted on its own
    // thread.
    if (Db.connectionName().isEmpty()) return false;
    if (Db.driverName() == QLatin1String("QPSQL")) return true;
    const QString name = Db.databaseName();
    // An in-memory SQLite clone would open a separate, empty database and count nothing.
    return Db.driverName() == QLatin1String("QSQLITE") && !name.isEmpty() &&
           name != QLatin1String(":memory:") && !name.contains(QLatin1String("mode=memory"));
}

} // namespace

TCertListModel::TCertListModel(QObject* parent) : QAbstractItemModel(parent) {}

TCertListModel::~TCertListModel() {
    // The count's job writes into this model: it ends first.
    delete FCounter;
}

// A page whose statuses fail to read is still kept, with no statuses, so its state column stays
// blank. With a limit of 3 and a use order of 5,2,0, keeping page 7 makes it 7,5,2,0, and page 0
// is dropped.
void TCertListModel::KeepPage(int page, TPage rows) const {
    QList<int> ids;
    ids.reserve(rows.size());
    for (const TCertRow& r : rows)
        ids << r.corId;
    QHash<int, TCertStatus> states;
    if (IsAttached() && !CertStates(FDb, ids, states)) states.clear();
    FStates.insert(page, std::move(states));
    FPages.insert(page, std::move(rows));
    FPageUse.push_front(page);
    while (int(FPageUse.size()) > kMaxPages) {
        FPages.remove(FPageUse.back());
        FStates.remove(FPageUse.back());
        FPageUse.pop_back();
    }
}

QString TCertListModel::DateText(const QDate& d) {
    return d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

// Without a number only the date shows; an invalid date leaves the second line empty.
QString TCertListModel::NumberText(const QString& Number, const QDate& FillDate) {
    if (Number.isEmpty()) return DateText(FillDate);
    return QStringLiteral("№ ") + Number + u'\n' + DateText(FillDate);
}

QString TCertListModel::PlaceText(const QString& Place, const QString& Signatory) {
    if (Place.isEmpty()) return Signatory;
    return Place + u'\n' + Signatory;
}

QString TCertListModel::UnitText(const QString& UnitName, const QString& UnitCode) {
    if (UnitName.isEmpty()) return UnitCode;
    if (UnitCode.isEmpty()) return UnitName;
    // A name "kg" with code "166" gives "kg (166)"; either part alone is shown bare.
    return FormatText(QStringLiteral("%s (%s)"), {UnitName, UnitCode});
}

QString TCertListModel::InvoiceText(const QString& InvNum, const QDate& InvDate) {
    // The connective is added only before a non-blank number, so a date with no number shows
    // alone.
    if (!InvDate.isValid()) return InvNum;
    QString text = InvNum;
    if (!InvNum.trimmed().isEmpty()) text += GetLangText(" от | від ");
    return text + DateText(InvDate);
}

void TCertListModel::Attach(const QSqlDatabase& Db, bool CountInBackground,
                            const TCertFilter& Filter) {
    // Answers about the list being replaced are dropped; a count under way is
    // stopped rather than waited for (typing on must not queue up counts).
    if (FCounter) FCounter->Stop();
    if (FFirstPage.valid()) FFirstPage.get();
    delete FCounter;
    FCounter = nullptr;
    beginResetModel();
    FDb = Db;
    FFilter = Filter;
    FPages.clear();
    FStates.clear();
    FPageUse.clear();
    FGoods.clear();
    FCount = 0;
    if (IsAttached()) {
        if (CountInBackground && countableElsewhere(FDb)) {
            // Counting walks the whole list; the first run of rows needs only to
            // know the list is longer than that.
            FCount = std::max(0, CertList::Count(FDb, kFirstRun + 1, FFilter));
            if (FCount > kFirstRun) {
                const QString source = FDb.connectionName();
                // The promise is shared by the model's future and the worker's lambda, so either
                // side may finish first.
                auto page = std::make_shared<std::promise<std::optional<TPage>>>();
                FFirstPage = page->get_future();
                // The order the first page is read in is recorded, so LoadPage can discard it if
                // SetNewestFirst changes the order meanwhile.
                FFirstPageNewestFirst = FNewestFirst;
                FCounter = new TWorker(this);
                // -1 marks "no count yet"; if the worker is stopped or its connection fails,
                // TakeCount counts on this connection instead.
                FCounted = -1;
                connect(FCounter, &TWorker::Finished, this, &TCertListModel::FinishCount);
                bool started = false;
                try {
                    // Source, order and filter are captured by value, so a later Attach cannot
                    // change what the worker reads; the worker writes only the promise and
                    // FCounted.
                    started = FCounter->Start([this, source, page, newestFirst = FNewestFirst,
                                               filter = FFilter](TWorker& Self) {
                        TOwnConnection own(source);
                        // The stop action lets Stop cancel the query under way.
                        Self.SetStopAction(CertList::Canceller(own.Db()));
                        page->set_value(own.Db().isOpen() && !Self.StopRequested()
                                            ? ReadPage(own.Db(), newestFirst, 0, filter)
                                            : std::nullopt);
                        if (!Self.StopRequested()) FCounted = countCerts(own.Db(), filter);
                        Self.SetStopAction({}); // before the connection goes
                    });
                } catch (const std::system_error&) {
                }
                // Start either returned false or threw std::system_error; in both cases the count
                // is taken synchronously and no first page is waited for.
                if (!started) { // no thread to be had: counted here
                    delete FCounter;
                    FCounter = nullptr;
                    FFirstPage = {};
                    FCount = std::max(0, countCerts(FDb, FFilter));
                }
            }
        } else {
            FCount = std::max(0, countCerts(FDb, FFilter));
        }
    }
    // The view is given at most kFirstRun rows at first, even when the count is larger.
    FExposed = std::min(FCount, kFirstRun);
    endResetModel();
}

// Both FinishCount and CertCount call this; whichever comes first joins the worker, and the other
// finds FCounter null and returns false.
bool TCertListModel::TakeCount() const {
    if (!FCounter) return false;
    FCounter->Wait();
    int count = FCounted;
    // May be in the worker's own Finished: it goes when control is back in the
    // loop, or with the model.
    FCounter->deleteLater();
    FCounter = nullptr;
    if (count < 0 && IsAttached()) // the second connection failed: this one counts
        count = countCerts(FDb, FFilter);
    // Rows the view has stay; the list only grows past them.
    FCount = std::max(count, FExposed);
    return true;
}

void TCertListModel::FinishCount() {
    if (TakeCount()) Q_EMIT CertCountReady();
}

int TCertListModel::CertCount() const {
    // The signal is queued because CertCount may be called from within the view's own requests,
    // and a direct emission would re-enter the view.
    if (TakeCount())
        // Told after the caller has its answer, as the queued call would have.
        QMetaObject::invokeMethod(const_cast<TCertListModel*>(this),
                                  &TCertListModel::CertCountReady, Qt::QueuedConnection);
    return FCount;
}

void TCertListModel::Refresh() {
    // The view keeps the rows it had, so its place in the list stays valid.
    const int exposed = FExposed;
    // The refresh counts synchronously, so FCount is final before rows are re-exposed.
    Attach(FDb, false, FFilter);
    // If the view had 250 rows and the reset gives 100, ExposeThrough(249) restores them, bounded
    // by the new count.
    if (exposed > FExposed) ExposeThrough(exposed - 1);
}

void TCertListModel::SetNewestFirst(bool NewestFirst) {
    if (NewestFirst == FNewestFirst) return;
    beginResetModel();
    FNewestFirst = NewestFirst;
    FPages.clear();
    FStates.clear();
    FPageUse.clear();
    // The count is unchanged; only the pages go, because a new order changes which rows each page
    // holds.
    FExposed = std::min(FCount, kFirstRun);
    endResetModel();
}

void TCertListModel::ExposeThrough(int Row) {
    // CertCount may first join the background count, so the bound is the full count rather than
    // the first estimate.
    const int last = std::min(Row, CertCount() - 1);
    if (last < FExposed) return;
    beginInsertRows({}, FExposed, last);
    FExposed = last + 1;
    endInsertRows();
}

bool TCertListModel::LoadPage(int page) const {
    // The future can be read only once, so this branch runs only for the first load of page 0; a
    // failed read or a changed order falls through to reading on this connection.
    if (page == 0 && FFirstPage.valid()) {
        // Read beside the window's start-up, in the order of that moment.
        std::optional<TPage> rows = FFirstPage.get();
        if (rows && FFirstPageNewestFirst == FNewestFirst) {
            KeepPage(0, std::move(*rows));
            return true;
        }
    }
    if (!FDb.isValid() || !FDb.isOpen()) return false;
    std::optional<TPage> rows = ReadPage(FDb, FNewestFirst, page, FFilter);
    if (!rows) return false;
    KeepPage(page, std::move(*rows));
    return true;
}

std::optional<TCertListModel::TPage> TCertListModel::ReadPage(const QSqlDatabase& Db,
                                                              bool NewestFirst, int page,
                                                              const TCertFilter& Filter) {
    // Page numbers become offsets: page 3 starts at row 3 * kPageSize.
    return CertList::ReadPage(Db, NewestFirst, page * kPageSize, kPageSize, Filter);
}

const TCertStatus* TCertListModel::State(int page, int corId) const {
    auto states = FStates.constFind(page);
    if (states == FStates.constEnd()) return nullptr;
    auto it = states->constFind(corId);
    return it == states->constEnd() ? nullptr : &*it;
}

const TCertListModel::TCertRow* TCertListModel::Row(int row) const {
    if (row < 0 || row >= FCount) return nullptr;
    // With a page size of 100, row 250 is on page 2 at place 50.
    const int page = row / kPageSize;
    auto it = FPages.find(page);
    if (it == FPages.end()) {
        if (!LoadPage(page)) return nullptr;
        it = FPages.find(page);
    } else if (FPageUse.front() != page) {
        FPageUse.remove(page);
        FPageUse.push_front(page);
    }
    const int at = row % kPageSize;
    // A short last page, or a failed load, gives null for rows past its end.
    return at < it->size() ? &(*it)[at] : nullptr;
}

int TCertListModel::CorIdAt(int row) {
    const TCertRow* r = Row(row);
    return r ? r->corId : 0;
}

int TCertListModel::RowOfCert(int CorId) {
    if (!IsAttached()) return -1;
    int row = -1;
    // Without a filter, the position is the count of rows before the certificate; with one, all
    // matching ids are read in list order and searched.
    if (FFilter.IsEmpty()) {
        row = CertList::RowsBefore(FDb, CorId, FNewestFirst);
    } else {
        QList<int> ids;
        if (FilteredCertIds(FDb, FFilter, ids, FNewestFirst)) row = int(ids.indexOf(CorId));
    }
    // -1 when the certificate is not in the list or lies beyond the count.
    return row >= 0 && row < CertCount() ? row : -1;
}

// Goods are cached per certificate until the next Attach; a detached model caches an empty list.
const QList<TCertListGoods>& TCertListModel::Goods(int corId) const {
    auto it = FGoods.find(corId);
    if (it != FGoods.end()) return *it;
    const QList<TCertListGoods> lines =
        IsAttached() ? CertList::Goods(FDb, corId) : QList<TCertListGoods>();
    return *FGoods.insert(corId, lines);
}

QModelIndex TCertListModel::index(int row, int column, const QModelIndex& parent) const {
    if (column < 0 || column >= colCount || row < 0) return {};
    // Top-level rows past FExposed get no index, so the view sees only exposed rows.
    if (!parent.isValid())
        return row < FExposed ? createIndex(row, column, kMaster) : QModelIndex();
    if (parent.internalId() != kMaster) return {};
    // Goods indexes carry their master's row + 1, keeping 0 for masters: goods of row 4 carry 5,
    // and parent() gives back row 4.
    return createIndex(row, column, quintptr(parent.row()) + 1);
}

QModelIndex TCertListModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == kMaster) return {};
    return createIndex(int(child.internalId() - 1), 0, kMaster);
}

int TCertListModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return FExposed;
    if (parent.internalId() != kMaster || parent.column() != 0) return 0;
    const TCertRow* r = Row(parent.row());
    if (!r) return 0;
    // A certificate with 3 goods lines has 4 child rows.
    return int(Goods(r->corId).size()) + 1; // the goods level's caption row first
}

int TCertListModel::columnCount(const QModelIndex&) const {
    return colCount;
}

bool TCertListModel::hasChildren(const QModelIndex& parent) const {
    if (!parent.isValid()) return FExposed > 0;
    // Every certificate has its goods level, as a master-detail grid shows it;
    // answering from the data would read every page just to draw the arrows.
    return parent.internalId() == kMaster && parent.column() == 0;
}

Qt::ItemFlags TCertListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QVariant TCertListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    if (index.internalId() == kMaster) {
        const TCertRow* r = Row(index.row());
        if (!r) return {};
        if (role == CorIdRole) return r->corId;
        if (role == IsGoodsRole) return 0;
        if (index.column() == colState) {
            // Row() has read the page, and its states with it.
            const TCertStatus* state = State(index.row() / kPageSize, r->corId);
            if (!state) return {};
            if (role == Qt::DecorationRole) return QIcon::fromTheme(state->IconName());
            if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return state->Text();
            return {};
        }
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
        switch (index.column()) {
        case colNumber:
            return NumberText(r->number, r->fillDate);
        case colFillPlace:
            return PlaceText(r->place, r->signatory);
        case colExporter:
            return r->exporter;
        case colConsignee:
            return r->consignee;
        case colOrigin:
            return r->origin;
        case colDestination:
            return r->destination;
        default:
            return {};
        }
    }
    const int masterRow = int(index.internalId() - 1);
    const TCertRow* m = Row(masterRow);
    if (!m) return {};
    if (role == CorIdRole) return m->corId;
    // IsGoodsRole answers 0 for a certificate, 1 for a goods line and 2 for this caption row.
    if (index.row() == 0) { // caption row of the goods level
        if (role == IsGoodsRole) return 2;
        if (role == Qt::DisplayRole && index.column() == 0) return GetLangText("Товары|Товари");
        // The range check keeps the index below gcCount, so heads needs at least gcCount entries.
        if (role >= GoodsTextRole && role < GoodsTextRole + gcCount) {
            static const char* const heads[] = {"Название товара|Назва товара",
                                                "Количество|Кількість", "Ед. измерения|Од. виміру",
                                                "Инвойс|Інвойс"};
            return GetLangText(heads[role - GoodsTextRole]);
        }
        return {};
    }
    const QList<TCertListGoods>& goods = Goods(m->corId);
    // Child row r shows goods[r - 1], because row 0 is the caption.
    if (index.row() - 1 >= goods.size()) return {};
    const TCertListGoods& g = goods[index.row() - 1];
    if (role == IsGoodsRole) return 1;
    if (role >= GoodsTextRole && role < GoodsTextRole + gcCount) {
        switch (role - GoodsTextRole) {
        case gcName:
            return g.name;
        case gcQuant:
            return g.quant;
        case gcUnit:
            return UnitText(g.unitName, g.unitCode);
        case gcInvoice:
            return InvoiceText(g.invNum, g.invDate);
        }
    }
    if ((role == Qt::DisplayRole || role == Qt::ToolTipRole) && index.column() == 0) return g.name;
    return {};
}

void TCertListModel::SetHeaders(const QStringList& Headers) {
    FHeaders = Headers;
    // All columns are announced as changed; sections beyond the given headers fall back to the
    // base class text.
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, colCount - 1);
}

QVariant TCertListModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < FHeaders.size())
        return FHeaders[section];
    return QAbstractItemModel::headerData(section, o, role);
}
