#include "certlistmodel.h"

#include "catalog.h"
#include "langtext.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {
// A master row has internal id 0; a goods row carries its master's row + 1.
constexpr quintptr kMaster = 0;
} // namespace

TCertListModel::TCertListModel(QObject* parent) : QAbstractItemModel(parent) {}

QString TCertListModel::DateText(const QDate& d) {
    return d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

QString TCertListModel::NumberText(const QString& Number, const QDate& FillDate) {
    if (Number.isEmpty())
        return DateText(FillDate);
    return QStringLiteral("№ ") + Number + u'\n' + DateText(FillDate);
}

QString TCertListModel::PlaceText(const QString& Place, const QString& Signatory) {
    if (Place.isEmpty())
        return Signatory;
    return Place + u'\n' + Signatory;
}

QString TCertListModel::UnitText(const QString& UnitName, const QString& UnitCode) {
    if (UnitName.isEmpty())
        return UnitCode;
    if (UnitCode.isEmpty())
        return UnitName;
    return FormatText(QStringLiteral("%s (%s)"), {UnitName, UnitCode});
}

QString TCertListModel::InvoiceText(const QString& InvNum, const QDate& InvDate) {
    if (!InvDate.isValid())
        return InvNum;
    QString text = InvNum;
    if (!InvNum.trimmed().isEmpty())
        text += GetLangText(" от | від ");
    return text + DateText(InvDate);
}

void TCertListModel::Attach(const QSqlDatabase& Db) {
    beginResetModel();
    FDb = Db;
    FEngine = Db.isValid() ? EngineOf(Db) : TEngine::SQLite;
    FPages.clear();
    FPageUse.clear();
    FGoods.clear();
    FCount = 0;
    if (IsAttached()) {
        QSqlQuery q(FDb);
        if (q.exec(QStringLiteral("SELECT count(*) FROM cert")) && q.next())
            FCount = q.value(0).toInt();
    }
    endResetModel();
}

void TCertListModel::Refresh() { Attach(FDb); }

void TCertListModel::SetNewestFirst(bool NewestFirst) {
    if (NewestFirst == FNewestFirst)
        return;
    beginResetModel();
    FNewestFirst = NewestFirst;
    FPages.clear();
    FPageUse.clear();
    endResetModel();
}

QString TCertListModel::OrderBy() const {
    // Along the list index: the engine reads it forwards or backwards.
    return FNewestFirst ? QStringLiteral("c.cor_fill_date DESC, c.cor_id DESC")
                        : QStringLiteral("c.cor_fill_date, c.cor_id");
}

bool TCertListModel::LoadPage(int page) const {
    if (!FDb.isValid() || !FDb.isOpen())
        return false;
    QSqlQuery q(FDb);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral(
                  "SELECT c.cor_id, c.cor_number, c.cor_fill_date, c.cor_fill_place, c.cor_fill_name, "
                  "c.cor_orig_name, c.cor_dest_name, e.cor_cli_name, i.cor_cli_name "
                  "FROM cert c LEFT JOIN cert_client e ON e.cor_cli_id = c.cor_cli1_id "
                  "LEFT JOIN cert_client i ON i.cor_cli_id = c.cor_cli2_id "
                  "ORDER BY %1 LIMIT %2 OFFSET %3")
                  .arg(OrderBy())
                  .arg(kPageSize)
                  .arg(page * kPageSize));
    if (!q.exec())
        return false;
    QVector<TCertRow> rows;
    rows.reserve(kPageSize);
    while (q.next()) {
        TCertRow r;
        r.corId = q.value(0).toInt();
        r.number = q.value(1).toString();
        r.fillDate = q.value(2).toDate();
        r.place = q.value(3).toString();
        r.signatory = q.value(4).toString();
        r.origin = q.value(5).toString();
        r.destination = q.value(6).toString();
        r.exporter = q.value(7).toString();
        r.consignee = q.value(8).toString();
        rows.append(r);
    }
    FPages.insert(page, rows);
    FPageUse.push_front(page);
    while (int(FPageUse.size()) > kMaxPages) {
        FPages.remove(FPageUse.back());
        FPageUse.pop_back();
    }
    return true;
}

const TCertListModel::TCertRow* TCertListModel::Row(int row) const {
    if (row < 0 || row >= FCount)
        return nullptr;
    const int page = row / kPageSize;
    auto it = FPages.find(page);
    if (it == FPages.end()) {
        if (!LoadPage(page))
            return nullptr;
        it = FPages.find(page);
    } else if (FPageUse.front() != page) {
        FPageUse.remove(page);
        FPageUse.push_front(page);
    }
    const int at = row % kPageSize;
    return at < it->size() ? &(*it)[at] : nullptr;
}

int TCertListModel::CorIdAt(int row) {
    const TCertRow* r = Row(row);
    return r ? r->corId : 0;
}

int TCertListModel::RowOfCert(int CorId) {
    if (!IsAttached())
        return -1;
    QSqlQuery q(FDb);
    q.prepare(QStringLiteral("SELECT cor_fill_date FROM cert WHERE cor_id = ?"));
    q.addBindValue(CorId);
    if (!q.exec() || !q.next())
        return -1;
    const QVariant date = q.value(0);
    const bool dateNull = q.isNull(0);
    q.finish();
    // Rows that come before it in the list order. SQLite puts empty dates
    // below every date, PostgreSQL above.
    const QString op = FNewestFirst ? QStringLiteral(">") : QStringLiteral("<");
    const bool nullSmallest = FEngine == TEngine::SQLite;
    const bool nullsBefore = FNewestFirst ? !nullSmallest : nullSmallest;
    QString where;
    QVariantList params;
    if (!dateNull) {
        where = QStringLiteral("%1cor_fill_date %2 ? OR (cor_fill_date = ? AND cor_id %2 ?)")
                    .arg(nullsBefore ? QStringLiteral("cor_fill_date IS NULL OR ") : QString(), op);
        params << date << date << CorId;
    } else {
        where = QStringLiteral("%1(cor_fill_date IS NULL AND cor_id %2 ?)")
                    .arg(nullsBefore ? QString() : QStringLiteral("cor_fill_date IS NOT NULL OR "), op);
        params << CorId;
    }
    QSqlQuery count(FDb);
    count.prepare(QStringLiteral("SELECT count(*) FROM cert WHERE ") + where);
    for (const QVariant& v : params)
        count.addBindValue(v);
    if (!count.exec() || !count.next())
        return -1;
    const int row = count.value(0).toInt();
    return row < FCount ? row : -1;
}

const QVector<TGoodsLine>& TCertListModel::Goods(int corId) const {
    auto it = FGoods.find(corId);
    if (it != FGoods.end())
        return *it;
    QVector<TGoodsLine> lines;
    if (IsAttached()) {
        QSqlQuery q(FDb);
        q.prepare(QStringLiteral("SELECT cor_g_num, cor_g_name, cor_g_quant, cor_g_unit_code, cor_g_unit_name, "
                                 "cor_g_inv_num, cor_g_inv_date FROM cert_goods WHERE cor_id = ? "
                                 "ORDER BY cor_g_num"));
        q.addBindValue(corId);
        if (q.exec())
            while (q.next())
                lines.append({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(),
                              q.value(3).toString(), q.value(4).toString(), q.value(5).toString(),
                              q.value(6).toDate()});
    }
    return *FGoods.insert(corId, lines);
}

QModelIndex TCertListModel::index(int row, int column, const QModelIndex& parent) const {
    if (column < 0 || column >= colCount || row < 0)
        return {};
    if (!parent.isValid())
        return row < FCount ? createIndex(row, column, kMaster) : QModelIndex();
    if (parent.internalId() != kMaster)
        return {};
    return createIndex(row, column, quintptr(parent.row()) + 1);
}

QModelIndex TCertListModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == kMaster)
        return {};
    return createIndex(int(child.internalId() - 1), 0, kMaster);
}

int TCertListModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid())
        return FCount;
    if (parent.internalId() != kMaster || parent.column() != 0)
        return 0;
    const TCertRow* r = Row(parent.row());
    if (!r)
        return 0;
    return int(Goods(r->corId).size()) + 1; // the goods level's caption row first
}

int TCertListModel::columnCount(const QModelIndex&) const { return colCount; }

bool TCertListModel::hasChildren(const QModelIndex& parent) const {
    if (!parent.isValid())
        return FCount > 0;
    // Every certificate has its goods level, as a master-detail grid shows it;
    // answering from the data would read every page just to draw the arrows.
    return parent.internalId() == kMaster && parent.column() == 0;
}

Qt::ItemFlags TCertListModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QVariant TCertListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    if (index.internalId() == kMaster) {
        const TCertRow* r = Row(index.row());
        if (!r)
            return {};
        if (role == CorIdRole)
            return r->corId;
        if (role == IsGoodsRole)
            return 0;
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
            return {};
        switch (index.column()) {
        case colNumber: return NumberText(r->number, r->fillDate);
        case colFillPlace: return PlaceText(r->place, r->signatory);
        case colExporter: return r->exporter;
        case colConsignee: return r->consignee;
        case colOrigin: return r->origin;
        case colDestination: return r->destination;
        default: return {};
        }
    }
    const int masterRow = int(index.internalId() - 1);
    const TCertRow* m = Row(masterRow);
    if (!m)
        return {};
    if (role == CorIdRole)
        return m->corId;
    if (index.row() == 0) { // caption row of the goods level
        if (role == IsGoodsRole)
            return 2;
        if (role == Qt::DisplayRole && index.column() == 0)
            return GetLangText("Товары|Товари");
        if (role >= GoodsTextRole && role < GoodsTextRole + gcCount) {
            static const char* const heads[] = {"Название товара|Назва товара", "Количество|Кількість",
                                                "Ед. измерения|Од. виміру", "Инвойс|Інвойс"};
            return GetLangText(heads[role - GoodsTextRole]);
        }
        return {};
    }
    const QVector<TGoodsLine>& goods = Goods(m->corId);
    if (index.row() - 1 >= goods.size())
        return {};
    const TGoodsLine& g = goods[index.row() - 1];
    if (role == IsGoodsRole)
        return 1;
    if (role >= GoodsTextRole && role < GoodsTextRole + gcCount) {
        switch (role - GoodsTextRole) {
        case gcName: return g.name;
        case gcQuant: return g.quant;
        case gcUnit: return UnitText(g.unitName, g.unitCode);
        case gcInvoice: return InvoiceText(g.invNum, g.invDate);
        }
    }
    if ((role == Qt::DisplayRole || role == Qt::ToolTipRole) && index.column() == 0)
        return g.name;
    return {};
}

void TCertListModel::SetHeaders(const QStringList& Headers) {
    FHeaders = Headers;
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, colCount - 1);
}

QVariant TCertListModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < FHeaders.size())
        return FHeaders[section];
    return QAbstractItemModel::headerData(section, o, role);
}
