/*
 * Shows one worksheet as a read-only table. TSheetModel sizes the grid from the sheet's used range
 * plus spare rows and columns, and answers display and alignment queries one cell at a time: it
 * reads the cell from the sheet and has the workbook format its text. TSheetView owns the model
 * and scales its fonts and default section sizes by a zoom percent. It also turns double clicks
 * and right clicks on cells and headers into its own signals, recording what was hit in FLastHit.
 * SelectedBlock, FocusedCell and HitTest let callers read the selection and map widget points to
 * cells or headers.
 */
#include "sheetview.h"

#include "loadxlsitem.h"
#include "workbook.h"

#include <QHeaderView>
#include <algorithm>

namespace {
// Empty rows and columns shown past the used range, as a spreadsheet shows them.
constexpr int kSpareRows = 20;
constexpr int kMinRows = 100;
constexpr int kSpareColumns = 4;
constexpr int kMinColumns = 26;
} // namespace

TSheetModel::TSheetModel(const TWorkbook* Book, const TWorksheet* Sheet, QObject* parent)
    : QAbstractTableModel(parent), FBook(Book), FSheet(Sheet) {
    // Used range plus spare, raised to the minimum, capped at the sheet limit: a sheet whose last
    // row is 9 gets max(100, 9+1+20) = 100 rows, and one whose last row is 499 gets 520.
    FRows = std::min(kMaxSheetRows, std::max(kMinRows, Sheet->LastRow() + 1 + kSpareRows));
    FColumns =
        std::min(kMaxSheetColumns, std::max(kMinColumns, Sheet->LastColumn() + 1 + kSpareColumns));
}

int TSheetModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : FRows;
}
int TSheetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : FColumns;
}

QVariant TSheetModel::data(const QModelIndex& index, int role) const {
    // Only text and alignment are served; other roles and empty cells return an invalid QVariant,
    // so the view falls back to its defaults.
    if (role != Qt::DisplayRole && role != Qt::TextAlignmentRole) return {};
    const TXlsCell* cell = FSheet->Cell(index.row(), index.column());
    if (!cell) return {};
    // Text sits left, numbers sit right and any other cell type is centred, all vertically
    // centred.
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignVCenter |
                                   (cell->Type == TCellType::Text     ? Qt::AlignLeft
                                    : cell->Type == TCellType::Number ? Qt::AlignRight
                                                                      : Qt::AlignHCenter));
    return FBook->CellText(*cell);
}

QVariant TSheetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignCenter);
    if (role != Qt::DisplayRole) return {};
    // Headers count from 1 while model indices stay 0-based: section 0 shows ColumnLetters(1) and
    // row number 1.
    return orientation == Qt::Horizontal ? ColumnLetters(section + 1)
                                         : QString::number(section + 1);
}

TSheetView::TSheetView(const TWorkbook* Book, const TWorksheet* Sheet, QWidget* parent)
    : QTableView(parent), FModel(new TSheetModel(Book, Sheet, this)) {
    setModel(FModel);
    setEditTriggers(NoEditTriggers);
    setSelectionMode(ContiguousSelection);
    setSelectionBehavior(SelectItems);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);
    // Fixed row heights: the view never measures rows it does not show.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(true);
    verticalHeader()->setHighlightSections(true);
    // The unzoomed font is kept once, before the first SetZoomFactor, and every zoom scales from
    // it, so repeated zooms never compound.
    FBaseFont = font();
    SetZoomFactor(100);
    connect(horizontalHeader(), &QHeaderView::sectionDoubleClicked, this, [this](int c) {
        FLastHit = TSheetHit::ColumnHeader;
        Q_EMIT ColumnHeaderDoubleClicked(c);
    });
    connect(verticalHeader(), &QHeaderView::sectionDoubleClicked, this, [this](int r) {
        FLastHit = TSheetHit::RowHeader;
        Q_EMIT RowHeaderDoubleClicked(r);
    });
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& i) {
        FLastHit = TSheetHit::Cell;
        Q_EMIT CellDoubleClicked(i.row(), i.column());
    });
    setContextMenuPolicy(Qt::CustomContextMenu);
    // A right click in the cell area passes Section -1, so ContextMenu leaves the selection alone;
    // empty space past the last cell reports None.
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        const QModelIndex i = indexAt(p);
        ContextMenu(i.isValid() ? TSheetHit::Cell : TSheetHit::None, -1,
                    viewport()->mapToGlobal(p));
    });
    for (QHeaderView* h : {horizontalHeader(), verticalHeader()}) {
        h->setContextMenuPolicy(Qt::CustomContextMenu);
        // Capturing h lets one lambda serve both headers; logicalIndexAt gives -1 past the last
        // section, which skips the reselection in ContextMenu.
        connect(h, &QWidget::customContextMenuRequested, this, [this, h](const QPoint& p) {
            const bool columns = h->orientation() == Qt::Horizontal;
            ContextMenu(columns ? TSheetHit::ColumnHeader : TSheetHit::RowHeader,
                        h->logicalIndexAt(p), h->mapToGlobal(p));
        });
    }
}

void TSheetView::ContextMenu(TSheetHit Hit, int Section, const QPoint& GlobalPos) {
    // A right click on a header outside the selection selects that column or row.
    if (Section >= 0) {
        const TSheetBlock b = SelectedBlock();
        const bool inside = Hit == TSheetHit::ColumnHeader
                                ? (Section >= b.FirstCol && Section <= b.LastCol)
                                : (Section >= b.FirstRow && Section <= b.LastRow);
        if (!b.IsValid() || !inside) {
            if (Hit == TSheetHit::ColumnHeader)
                selectColumn(Section);
            else
                selectRow(Section);
        }
    }
    // FLastHit is set before the signal, so a handler that calls LastHit sees this click.
    FLastHit = Hit;
    Q_EMIT PopupRequested(Hit, GlobalPos);
}

void TSheetView::SetZoomFactor(int Percent) {
    // Zero or negative percents are ignored and the current zoom stays.
    if (Percent <= 0) return;
    FZoom = Percent;
    QFont f = FBaseFont;
    // A font sized in pixels reports a point size of -1, so 9 points is used as the base; the
    // result never drops below 4 points (30% of 9 gives 2.7, raised to 4).
    const qreal base = FBaseFont.pointSizeF() > 0 ? FBaseFont.pointSizeF() : 9;
    f.setPointSizeF(std::max<qreal>(4, base * Percent / 100.0));
    setFont(f);
    horizontalHeader()->setFont(f);
    verticalHeader()->setFont(f);
    const QFontMetrics m(f);
    // Rows fit one text line plus 4 px, columns fit eleven digit widths plus 6 px, and the row
    // header is wide enough for seven digits.
    verticalHeader()->setDefaultSectionSize(m.height() + 4);
    horizontalHeader()->setDefaultSectionSize(m.horizontalAdvance(QLatin1Char('0')) * 11 + 6);
    verticalHeader()->setMinimumWidth(m.horizontalAdvance(QStringLiteral("0000000")));
}

TSheetBlock TSheetView::SelectedBlock() const {
    TSheetBlock b;
    const QItemSelection sel = selectionModel()->selection();
    if (sel.isEmpty()) return b;
    // The range that holds the focused cell, else the last one made.
    QItemSelectionRange range = sel.last();
    const QModelIndex cur = currentIndex();
    for (const QItemSelectionRange& r : sel)
        if (cur.isValid() && r.contains(cur)) range = r;
    b.FirstRow = range.top();
    b.LastRow = range.bottom();
    b.FirstCol = range.left();
    b.LastCol = range.right();
    return b;
}

bool TSheetView::FocusedCell(int& Row, int& Col) const {
    const QModelIndex cur = currentIndex();
    if (!cur.isValid()) return false;
    Row = cur.row();
    Col = cur.column();
    return true;
}

TSheetHit TSheetView::HitTest(const QPoint& Pos, int& Row, int& Col) const {
    // Both outputs start at -1 and only the hit part is filled: a column header sets Col only, a
    // row header sets Row only.
    Row = Col = -1;
    const QPoint inH = horizontalHeader()->mapFrom(this, Pos);
    if (horizontalHeader()->rect().contains(inH)) {
        Col = horizontalHeader()->logicalIndexAt(inH);
        return Col >= 0 ? TSheetHit::ColumnHeader : TSheetHit::None;
    }
    const QPoint inV = verticalHeader()->mapFrom(this, Pos);
    if (verticalHeader()->rect().contains(inV)) {
        Row = verticalHeader()->logicalIndexAt(inV);
        return Row >= 0 ? TSheetHit::RowHeader : TSheetHit::None;
    }
    // Pos is in the view's own coordinates, so it is mapped into each header and into the viewport
    // before testing.
    const QModelIndex i = indexAt(viewport()->mapFrom(this, Pos));
    if (!i.isValid()) return TSheetHit::None;
    Row = i.row();
    Col = i.column();
    return TSheetHit::Cell;
}
