/*
 * The page puts a search bar (text, state box and two date boxes) above a tree view of
 * TCertListModel, turns the boxes into a TCertFilter and attaches the model with it again on each
 * change. Selection works in two modes. In one, the rows are chosen by hand. In the other, "all
 * found", SelectFound reads every matching id at once, and rows the model gives the view later are
 * selected as they are inserted. FSelecting marks the page's own selection changes so they do not
 * end that mode. Keys, double clicks and context-menu actions become CommandRequested or
 * StateActivated signals for the main window, and scrolling to the bottom, End, SetCurrentRow and
 * Locate make the model give the view more rows.
 */
#include "certlistpage.h"

#include "exchangereport.h"
#include "langtext.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Goods lines under a certificate: a small table of their own inside the row.
class TGoodsDelegate : public QStyledItemDelegate {
public:
    // FZoom points at the page's FZoomPercent, so paint and sizeHint follow every later SetZoom
    // without the delegate being told.
    TGoodsDelegate(const int* zoom, QObject* parent) : QStyledItemDelegate(parent), FZoom(zoom) {}

    // Base pixel widths of the name, quantity, unit and invoice columns; they are multiplied by
    // the zoom and by fontScale before use.
    static constexpr int kWidths[TCertListModel::gcCount] = {200, 80, 80, 150};

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // Kind 0 is a certificate row, painted the usual way. Kind 2 rows are bold on the
        // alternate base and never highlighted. Kind 1 goods lines take the highlight when
        // selected.
        const int kind = index.data(TCertListModel::IsGoodsRole).toInt();
        if (kind == 0) {
            QStyledItemDelegate::paint(p, option, index);
            return;
        }
        // The font and pen are changed below, so the painter is restored before returning.
        p->save();
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const bool selected = opt.state & QStyle::State_Selected;
        if (kind == 2)
            p->fillRect(opt.rect, opt.palette.alternateBase());
        else if (selected)
            p->fillRect(opt.rect, opt.palette.highlight());
        QFont f = opt.font;
        f.setBold(kind == 2);
        p->setFont(f);
        p->setPen(selected && kind == 1 ? opt.palette.highlightedText().color()
                                        : opt.palette.text().color());
        int x = opt.rect.left() + 4;
        const double scale = *FZoom / 100.0 * fontScale(opt.font);
        for (int c = 0; c < TCertListModel::gcCount; ++c) {
            // The name column takes what the three others leave, but never less than its own base
            // width. For example, at scale 1 with the rect from 0 to 700: x is 4, the name gets
            // max(200, 700 - 4 - 310 - 8) = 378, then 80, 80 and 150 follow.
            const int w = c == TCertListModel::gcName
                              ? std::max(int(kWidths[c] * scale),
                                         opt.rect.right() - x - int((80 + 80 + 150) * scale) - 8)
                              : int(kWidths[c] * scale);
            // The cell is 6 px narrower than its column and 1 px in from top and bottom, so the
            // texts of neighbouring cells do not touch.
            const QRect cell(x, opt.rect.top() + 1, w - 6, opt.rect.height() - 2);
            // The model gives column c's composed text under GoodsTextRole + c.
            const QString text = index.data(TCertListModel::GoodsTextRole + c).toString();
            // Only the name wraps; the other columns stay on one line and end in an ellipsis when
            // too long.
            if (c == TCertListModel::gcName)
                p->drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text);
            else
                p->drawText(cell, Qt::AlignLeft | Qt::AlignVCenter,
                            QFontMetrics(f).elidedText(text, Qt::ElideRight, cell.width()));
            x += w;
        }
        p->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QFontMetrics fm(option.font);
        // A certificate's row is two lines high whatever it holds: the view sizes
        // rows far off the screen (the last ones, for its scroll bar) without
        // their page of rows being read.
        if (!index.parent().isValid()) return QSize(option.rect.width(), fm.lineSpacing() * 2 + 6);
        // Kind 2 rows are a single line high.
        const int kind = index.data(TCertListModel::IsGoodsRole).toInt();
        if (kind == 2) return QSize(100, fm.lineSpacing() + 6);
        // Rows grow to the height of the goods name.
        const int w = int(kWidths[0] * *FZoom / 100.0 * fontScale(option.font)) - 6;
        const QRect r = fm.boundingRect(QRect(0, 0, std::max(w, 40), 10000), Qt::TextWordWrap,
                                        index.data(TCertListModel::GoodsTextRole).toString());
        return QSize(100, std::max(r.height(), fm.lineSpacing()) + 6);
    }

private:
    // Average character width over 5 px, the same measure the page uses for its columns; it is
    // never below 1, so a small font never shrinks the columns.
    static double fontScale(const QFont& f) {
        return std::max(1.0, QFontMetrics(f).averageCharWidth() / 5.0);
    }
    const int* FZoom;
};

// The states as the filter names them: the list's own texts carry a way and a time.
QString StateFilterText(TCertState State) {
    switch (State) {
    case TCertState::NotReady:
        return GetLangText("Не заполнен|Не заповнено");
    case TCertState::Ready:
        return GetLangText("Готов к отправке|Готовий до відправлення");
    case TCertState::Sent:
        return GetLangText("Отправлен|Відправлено");
    case TCertState::Received:
        return GetLangText("Получен таможней|Отримано митницею");
    case TCertState::Unknown:
        return GetLangText("Результат неизвестен|Результат невідомий");
    default:
        // States from Accepted onward are customs decisions, numbered from 1: Accepted gives 1 and
        // the next state gives 2.
        return CustomsDecisionText(int(State) - int(TCertState::Accepted) + 1);
    }
}

} // namespace

TCertListPage::TCertListPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ListPage"));
    auto* lv = new QVBoxLayout(this);
    lv->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(4, 4, 4, 0);
    FSearch = new QLineEdit(this);
    FSearch->setObjectName(QStringLiteral("edSearch"));
    FSearch->installEventFilter(this); // its clear button comes after the first paint
    FStateFilter = new QComboBox(this);
    FStateFilter->setObjectName(QStringLiteral("cbStateFilter"));
    // This runs before currentIndexChanged is connected, and FillStateFilter blocks signals in any
    // case, so filling the box starts no search.
    FillStateFilter();
    auto dateBox = [this](const char* Name) {
        auto* e = new QDateEdit(this);
        e->setObjectName(QString::fromLatin1(Name));
        e->setCalendarPopup(true);
        e->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        // The lowest date stands for no bound: the box shows nothing.
        e->setMinimumDate(QDate(1900, 1, 1));
        // At the minimum date the box shows a blank; DateOf turns that date into an invalid QDate,
        // so the search has no bound there.
        e->setSpecialValueText(QStringLiteral(" "));
        e->setDate(e->minimumDate());
        // This is connected after setDate, so setting the empty start value triggers no search.
        connect(e, &QDateEdit::dateChanged, this, &TCertListPage::ApplySearch);
        return e;
    };
    FFrom = dateBox("edFrom");
    FTo = dateBox("edTo");
    bar->addWidget(FSearch, 1);
    bar->addWidget(FStateFilter);
    bar->addWidget(FFrom);
    bar->addWidget(new QLabel(QStringLiteral("—"), this));
    bar->addWidget(FTo);
    lv->addLayout(bar);
    connect(FSearch, &QLineEdit::textChanged, this, &TCertListPage::ApplySearch);
    connect(FStateFilter, &QComboBox::currentIndexChanged, this, &TCertListPage::ApplySearch);
    FGrid = new QTreeView(this);
    FGrid->setObjectName(QStringLiteral("ListGrid"));
    FModel = new TCertListModel(this);
    FGrid->setModel(FModel);
    // The delegate is a child of the grid and reads the zoom through the address of FZoomPercent.
    FGrid->setItemDelegate(new TGoodsDelegate(&FZoomPercent, FGrid));
    // Goods rows grow with their wrapped names, so rows cannot share one height.
    FGrid->setUniformRowHeights(false);
    FGrid->setAlternatingRowColors(true);
    FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    FGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FGrid->setWordWrap(true);
    // The actions AddContext and separator attach to the grid make up its context menu.
    FGrid->setContextMenuPolicy(Qt::ActionsContextMenu);
    FGrid->header()->setSectionsClickable(true);
    FGrid->header()->setSortIndicatorShown(true);
    // The starting indicator agrees with FSort, and ascending means newest first (see ApplyOrder).
    FGrid->header()->setSortIndicator(TCertListModel::colNumber, Qt::AscendingOrder);
    FGrid->header()->setStretchLastSection(false);
    // The widths were made for a small 8-point font; wider fonts get wider columns.
    const double scale = std::max(1.0, QFontMetrics(FGrid->font()).averageCharWidth() / 5.0);
    const int widths[] = {90, 135, 267, 268, 130, 130, 170};
    for (int c = 0; c < TCertListModel::colCount; ++c) {
        // The first column also carries the tree's indentation. For example, an average character
        // width of 7 gives scale 1.4, and the number column becomes 126 px plus the indentation.
        FBaseWidths[c] = int(widths[c] * scale) + (c == 0 ? FGrid->indentation() : 0);
        FGrid->setColumnWidth(c, FBaseWidths[c]);
    }
    // Number, origin and destination keep their width, exporter and consignee share the rest, and
    // the other columns can be resized by the user.
    FGrid->header()->setSectionResizeMode(TCertListModel::colNumber, QHeaderView::Fixed);
    FGrid->header()->setSectionResizeMode(TCertListModel::colOrigin, QHeaderView::Fixed);
    FGrid->header()->setSectionResizeMode(TCertListModel::colDestination, QHeaderView::Fixed);
    FGrid->header()->setSectionResizeMode(TCertListModel::colExporter, QHeaderView::Stretch);
    FGrid->header()->setSectionResizeMode(TCertListModel::colConsignee, QHeaderView::Stretch);
    connect(FGrid->header(), &QHeaderView::sectionClicked, this, &TCertListPage::OnHeaderClicked);
    // Spans are set per row, so each expand spans its goods lines over all columns. This lets the
    // delegate draw its own table across the whole row.
    connect(FGrid, &QTreeView::expanded, this, [this](const QModelIndex& master) {
        for (int r = 0; r < FModel->rowCount(master); ++r)
            FGrid->setFirstColumnSpanned(r, master, true);
    });
    connect(FGrid, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        // Only certificate rows react; a double click on a goods line does nothing.
        if (!index.isValid() || index.data(TCertListModel::IsGoodsRole).toInt() != 0) return;
        if (index.column() == TCertListModel::colState)
            Q_EMIT StateActivated(index.data(TCertListModel::CorIdRole).toInt());
        else
            Q_EMIT CommandRequested(TCmd::EditCert);
    });
    // Scrolled to the end of the rows it has, the grid is given the next run.
    connect(FGrid->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int Value) {
        // Value > 0 keeps an empty or unscrollable list (maximum 0) from asking for more. The row
        // check stops the calls once every certificate has been given to the view.
        if (Value > 0 && Value == FGrid->verticalScrollBar()->maximum() &&
            FModel->ExposedRows() < FModel->CertCount())
            FModel->ExposeMore();
    });
    FGrid->installEventFilter(this);
    lv->addWidget(FGrid);
    connect(FGrid->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // The page's own select calls set FSelecting, so they neither end all-found mode nor send
        // a signal here.
        if (FSelecting) return;
        // The user chose by hand: no longer everything found.
        FAllFound = false;
        FFoundIds.clear();
        Q_EMIT SelectionChanged();
    });
    // A reset (new search, order or refresh) makes the ids read for all-found out of date, so that
    // mode ends and listeners hear of it.
    connect(FModel, &QAbstractItemModel::modelReset, this, [this] {
        if (!FAllFound) return;
        FAllFound = false;
        FFoundIds.clear();
        Q_EMIT SelectionChanged();
    });
    // Rows given to the view later arrive as rowsInserted. In all-found mode they are selected
    // too, and goods children (valid parent) are skipped. FSelecting keeps this selection from
    // ending the mode.
    connect(FModel, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex& Parent, int First, int Last) {
                if (!FAllFound || Parent.isValid()) return;
                FSelecting = true;
                FGrid->selectionModel()->select(
                    QItemSelection(FModel->index(First, 0),
                                   FModel->index(Last, TCertListModel::colCount - 1)),
                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
                FSelecting = false;
            });

    // The list's own menu repeats the ribbon's commands on records.
    auto separator = [this] {
        auto* s = new QAction(FGrid);
        s->setSeparator(true);
        FGrid->addAction(s);
    };
    AddContext(TCmd::NewCert);
    AddContext(TCmd::EditCert);
    separator();
    AddContext(TCmd::DeleteCert);
    separator();
    AddContext(TCmd::SelectFound);
    separator();
    AddContext(TCmd::PrintCert);
    AddContext(TCmd::PrintStatement);
}

QAction* TCertListPage::AddContext(TCmd Mirrors) {
    auto* a = new QAction(FGrid);
    const QString name = QString::fromLatin1(CommandDef(Mirrors).name);
    // The object name is "ctx" plus the command's name without its first three characters.
    a->setObjectName(QStringLiteral("ctx") + name.mid(3));
    // The "mirrors" property marks the action for ApplyMenuTexts; separators do not have it.
    a->setProperty("mirrors", int(Mirrors));
    connect(a, &QAction::triggered, this, [this, Mirrors] { Q_EMIT CommandRequested(Mirrors); });
    FGrid->addAction(a);
    return a;
}

void TCertListPage::ApplyMenuTexts() {
    for (QAction* a : FGrid->actions()) {
        const QVariant mirrors = a->property("mirrors");
        // Separators have no "mirrors" property and keep no text.
        if (mirrors.isValid())
            a->setText(GetLangText(QString::fromUtf8(CommandDef(TCmd(mirrors.toInt())).caption)));
    }
}

void TCertListPage::SetHeaders(const QStringList& Headers) {
    // Missing captions are padded with empty strings up to colCount, and an empty state caption
    // gets a default.
    QStringList headers = Headers;
    while (headers.size() < TCertListModel::colCount)
        headers << QString();
    if (headers[TCertListModel::colState].isEmpty())
        headers[TCertListModel::colState] = GetLangText("Состояние|Стан");
    FModel->SetHeaders(headers);
    FSearch->setPlaceholderText(GetLangText("Поиск|Пошук"));
    FillStateFilter();
    // The goods level's captions follow the language; no row changes its height,
    // and every row announced as changed would be measured again, read or not.
    FGrid->viewport()->update();
}

void TCertListPage::FillStateFilter() {
    // The blocker keeps the refill from starting ApplySearch. The choice is kept by position, so
    // the chosen state survives a change of language; an empty box (-1) becomes 0, "all states".
    const QSignalBlocker quiet(FStateFilter);
    const int current = std::max(0, FStateFilter->currentIndex());
    FStateFilter->clear();
    FStateFilter->addItem(GetLangText("Все состояния|Усі стани"));
    for (const QString& word : CertStateWords())
        FStateFilter->addItem(StateFilterText(*CertStateByWord(word)), word);
    FStateFilter->setCurrentIndex(current);
}

QDate TCertListPage::DateOf(const QDateEdit* Edit) {
    return Edit->date() == Edit->minimumDate() ? QDate() : Edit->date();
}

// The condition of the search boxes; false with the engine's reason.
bool TCertListPage::SearchFilter(const QSqlDatabase& Db, TCertFilter& Filter,
                                 QString& Error) const {
    // Text and dates go to CertSearchFilter only when they ask for something, and the state
    // condition is then joined with And.
    Filter = {};
    TCertSearch search;
    search.Text = FSearch->text();
    search.From = DateOf(FFrom);
    search.To = DateOf(FTo);
    if (!search.IsEmpty() && !CertSearchFilter(Db, search, Filter, &Error)) return false;
    const QString word = FStateFilter->currentData().toString();
    if (word.isEmpty()) return true;
    TCertFilter state;
    if (!CertStateFilter(Db, *CertStateByWord(word), state, &Error)) return false;
    Filter.And(state);
    return true;
}

void TCertListPage::ApplySearch() {
    // ClearSearch changes four boxes, each of which fires this. FClearing holds those calls off,
    // so the search runs once at the end. A detached model has nothing to filter.
    if (FClearing || !FModel->IsAttached()) return;
    const QSqlDatabase db = FModel->Database();
    TCertFilter filter;
    QString error;
    // A failed search returns before Attach, so the list stays as it was.
    if (!SearchFilter(db, filter, error)) {
        Q_EMIT SearchApplied(error.isEmpty() ? GetLangText("Поиск не удался|Пошук не вдався")
                                             : error);
        return;
    }
    FGrid->scrollToTop();
    FModel->Attach(db, true, filter);
    Q_EMIT SearchApplied({});
}

void TCertListPage::ClearSearch() {
    FClearing = true;
    FSearch->clear();
    FStateFilter->setCurrentIndex(0);
    FFrom->setDate(FFrom->minimumDate());
    FTo->setDate(FTo->minimumDate());
    FClearing = false;
    ApplySearch();
}

void TCertListPage::Attach(const QSqlDatabase& Db, bool CountInBackground) {
    TCertFilter filter;
    QString error;
    const bool open = Db.isValid() && Db.isOpen();
    // A search that cannot be had on this database leaves the whole list, and says why.
    const bool searched = !open || SearchFilter(Db, filter, error);
    FModel->Attach(Db, CountInBackground, searched ? filter : TCertFilter());
    if (!searched)
        Q_EMIT SearchApplied(error.isEmpty() ? GetLangText("Поиск не удался|Пошук не вдався")
                                             : error);
}

int TCertListPage::CurrentCorId() const {
    const QModelIndex current = FGrid->currentIndex();
    // With no current index: the first certificate, or 0 for an empty list.
    if (!current.isValid()) return FModel->HasCerts() ? FModel->CorIdAt(0) : 0;
    // A Ctrl+click that unchose the current row leaves the one still chosen to work on.
    const QModelIndexList chosen = FGrid->selectionModel()->selectedRows();
    if (!FAllFound && chosen.size() == 1 && !chosen[0].parent().isValid() &&
        !FGrid->selectionModel()->isRowSelected(current.row(), current.parent()))
        return FModel->CorIdAt(chosen[0].row());
    return current.data(TCertListModel::CorIdRole).toInt();
}

QList<int> TCertListPage::SelectedCorIds() const {
    // In all-found mode the ids read by SelectFound are returned, including those of rows the view
    // has not been given.
    if (FAllFound) return FFoundIds;
    // A goods line chosen stands for its certificate.
    QList<int> rows;
    for (const QModelIndex& i : FGrid->selectionModel()->selectedRows()) {
        // A goods line counts as its certificate's row. Rows are kept once each and sorted, so the
        // ids come in list order.
        const int row = i.parent().isValid() ? i.parent().row() : i.row();
        if (!rows.contains(row)) rows << row;
    }
    std::sort(rows.begin(), rows.end());
    QList<int> ids;
    for (int row : rows)
        if (const int id = FModel->CorIdAt(row); id > 0) ids << id;
    // Nothing selected (or no id above 0): the current certificate, when there is one.
    if (ids.isEmpty())
        if (const int id = CurrentCorId(); id > 0) ids << id;
    return ids;
}

int TCertListPage::SelectedCount() const {
    if (FAllFound) return int(FFoundIds.size());
    // A set of master rows, so a certificate and one of its goods lines count once.
    QSet<int> rows;
    for (const QModelIndex& i : FGrid->selectionModel()->selectedRows())
        rows.insert(i.parent().isValid() ? i.parent().row() : i.row());
    return int(rows.size());
}

bool TCertListPage::SelectFound(QString* Error) {
    if (!FModel->IsAttached()) return false;
    QList<int> ids;
    QString error;
    // Every matching id is read in the list's current order, not only the rows the view has been
    // given.
    if (!FilteredCertIds(FModel->Database(), FModel->Filter(), ids, FModel->NewestFirst(),
                         &error)) {
        if (Error) *Error = error;
        return false;
    }
    // Only the rows the view has can be selected now; later ones follow through the rowsInserted
    // handler. FSelecting is set around the selection, and FAllFound only after it.
    FSelecting = true;
    const int rows = FModel->rowCount();
    if (rows > 0)
        FGrid->selectionModel()->select(
            QItemSelection(FModel->index(0, 0),
                           FModel->index(rows - 1, TCertListModel::colCount - 1)),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    else
        FGrid->selectionModel()->clearSelection();
    FSelecting = false;
    FAllFound = true;
    FFoundIds = ids;
    Q_EMIT SelectionChanged();
    return true;
}

int TCertListPage::CurrentRow() const {
    return FGrid->currentIndex().isValid() ? FGrid->currentIndex().row() : 0;
}

void TCertListPage::SetCurrentRow(int Row) {
    // CertCount may wait for a count running in the background. For example, Row 500 in a list of
    // 300 becomes 299.
    if (FModel->CertCount() == 0) return;
    const int row = std::clamp(Row, 0, FModel->CertCount() - 1);
    // The row must be given to the view before it can be made current.
    FModel->ExposeThrough(row);
    FGrid->setCurrentIndex(FModel->index(row, 0));
}

void TCertListPage::Refresh(int RowBefore) {
    FModel->Refresh();
    SetCurrentRow(RowBefore);
}

void TCertListPage::OnHeaderClicked(int Section) {
    if (Section != TCertListModel::colNumber) {
        // Only the number column sorts; the indicator stays where it was.
        FGrid->header()->setSortIndicator(TCertListModel::colNumber, FSort);
        return;
    }
    // Each click on the number column turns the order around.
    FSort = FSort == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    FGrid->header()->setSortIndicator(TCertListModel::colNumber, FSort);
    ApplyOrder();
}

void TCertListPage::ApplyOrder() {
    // To the top first: a view left at the bottom of its rows would ask for more
    // of the new order at once.
    FGrid->scrollToTop();
    // Sorted ascending (as at start) means newest declaration first.
    FModel->SetNewestFirst(FSort == Qt::AscendingOrder);
    // On an empty list there is no first row to make current.
    if (FModel->rowCount() > 0) {
        FGrid->setCurrentIndex(FModel->index(0, 0));
        FGrid->scrollToTop();
    }
    Q_EMIT OrderChanged();
}

bool TCertListPage::Locate(int CorId) {
    // The old current index is kept so the cursor can be put back when the certificate is not
    // found.
    const QModelIndex before = FGrid->currentIndex();
    // The list is read again first, so a certificate just written can be found.
    FModel->Refresh();
    int row = FModel->RowOfCert(CorId);
    if (row < 0 && Searching()) {
        // A certificate just written that the search leaves out is shown in the whole list.
        ClearSearch();
        row = FModel->RowOfCert(CorId);
    }
    if (row < 0) {
        // The refresh may have shortened the list, so the old row is used only while it still
        // exists.
        if (before.isValid() && before.row() < FModel->rowCount())
            FGrid->setCurrentIndex(FModel->index(before.row(), 0));
        return false;
    }
    // The row is given to the view, made current, centred and focused.
    FModel->ExposeThrough(row);
    const QModelIndex index = FModel->index(row, 0);
    FGrid->setCurrentIndex(index);
    FGrid->scrollTo(index, QAbstractItemView::PositionAtCenter);
    FGrid->setFocus();
    return true;
}

void TCertListPage::SetZoom(int Percent, int BaseFontSize) {
    FZoomPercent = Percent;
    QFont f = FGrid->font();
    // Zooms from 96 to 103 percent keep the exact base font size. For example, 125 percent with a
    // base of 9 points gives 11.25 points, and a 126 px column becomes 157 px.
    const bool natural = Percent >= 96 && Percent < 104;
    const double factor = natural ? 1.0 : Percent / 100.0;
    f.setPointSizeF(BaseFontSize * factor);
    FGrid->setFont(f);
    // The fixed columns grow with their text; the stretching ones share the rest.
    for (int c = 0; c < TCertListModel::colCount; ++c)
        FGrid->setColumnWidth(c, int(FBaseWidths[c] * factor));
}

bool TCertListPage::eventFilter(QObject* o, QEvent* e) {
    if (o == FSearch && e->type() == QEvent::Paint && !FSearch->isClearButtonEnabled())
        // Its icon is looked up in the desktop's icon theme, which takes a while.
        QTimer::singleShot(0, FSearch, [s = FSearch] { s->setClearButtonEnabled(true); });
    if (o == FSearch && (e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride) &&
        static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
        // Esc is the box's own, before any shortcut of the window.
        if (e->type() == QEvent::ShortcutOverride) {
            // Accepting the override keeps window shortcuts from taking Esc, so it arrives here as
            // a KeyPress.
            e->accept();
            return true;
        }
        if (e->type() == QEvent::KeyPress) {
            ClearSearch();
            return true;
        }
    }
    if (o == FGrid && e->type() == QEvent::KeyPress) {
        // Ctrl+A takes everything found, not only the rows read so far.
        if (static_cast<QKeyEvent*>(e)->matches(QKeySequence::SelectAll)) {
            Q_EMIT CommandRequested(TCmd::SelectFound);
            return true;
        }
        const int key = static_cast<QKeyEvent*>(e)->key();
        const QModelIndex current = FGrid->currentIndex();
        // Enter on the state cell of a certificate row asks for its latest reply, as a double
        // click does.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
            current.column() == TCertListModel::colState && !current.parent().isValid()) {
            Q_EMIT StateActivated(current.data(TCertListModel::CorIdRole).toInt());
            return true;
        }
        // CommandOfKey gives TCmd::Count for keys that have no command; those fall through.
        if (const TCmd command = CommandOfKey(key); command != TCmd::Count) {
            Q_EMIT CommandRequested(command);
            return true;
        }
        // The end of the list is its last certificate, not of the rows given so far.
        if (key == Qt::Key_End) FModel->ExposeAll();
    }
    // End is not consumed: once every row has been given to the view, the grid's own End handling
    // moves to the true last row.
    return QWidget::eventFilter(o, e);
}
