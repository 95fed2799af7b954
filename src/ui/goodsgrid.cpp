/*
 * Shows goods lines in a table over a QStandardItemModel with a fixed set of columns. A delegate
 * converts cell text to and from each column's stored type. Rows, AppendRow and SetRows translate
 * between model rows and TGoodsRow values, and carry fields outside the columns as a map on each
 * row's first cell. Commands that read rows call CommitOpenEditor first, so text still in an open
 * editor reaches the model. Quantities or dates that could not be stored as such are drawn in red.
 */
#include "goodsgrid.h"

#include "goodslines.h"
#include "langtext.h"
#include "typedtext.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>
#include <QStyledItemDelegate>

namespace {

// The font pixel size at which resizeEvent's minimum column widths apply unscaled.
constexpr int kBaseFontPx = 11;

// Cells edited as text and stored as their column's type.
class TGoodsDelegate : public QStyledItemDelegate {
public:
    explicit TGoodsDelegate(TGoodsGrid* Grid) : QStyledItemDelegate(Grid), FGrid(Grid) {}

    // Doubles use the quantity format and dates use the invoice-date format, whatever column they
    // sit in; everything else shows as a plain string.
    QString displayText(const QVariant& value, const QLocale&) const override {
        // The column is not known here; numbers and dates carry their type.
        if (value.typeId() == QMetaType::Double) return GoodsCellText(gcQuant, value);
        if (value.typeId() == QMetaType::QDate) return GoodsCellText(gcInvDate, value);
        return value.toString();
    }
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex& index) const override {
        if (index.column() == gcName) {
            // The name column gets a multi-line editor in which Tab moves focus instead of
            // inserting a tab.
            auto* e = new QPlainTextEdit(parent);
            e->setTabChangesFocus(true);
            return e;
        }
        auto* e = new QLineEdit(parent);
        // Only what the column can store: a number, a date, text within the field's size.
        if (index.column() == gcQuant) {
            e->setValidator(new TNumberValidator(e));
        } else if (index.column() == gcInvDate) {
            e->setValidator(new TDateValidator(e));
            e->setPlaceholderText(GetLangText(kDatePlaceholder));
        }
        // A size of 0 means no limit, also for columns outside the known range.
        if (const int size = FGrid->ColumnSize(index.column()); size > 0) e->setMaxLength(size);
        if (index.column() == gcUnitCode) {
            QAction* a =
                e->addAction(QApplication::style()->standardIcon(QStyle::SP_FileDialogContentsView),
                             QLineEdit::TrailingPosition);
            a->setObjectName(QStringLiteral("cln_g_unit_codeButton"));
            // The button only emits the grid's signal; whoever listens does the picking.
            QObject::connect(a, &QAction::triggered, FGrid, &TGoodsGrid::UnitPickerRequested);
        }
        return e;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        const QString t = GoodsCellText(index.column(), index.data(Qt::EditRole));
        if (auto* p = qobject_cast<QPlainTextEdit*>(editor))
            p->setPlainText(t);
        else if (auto* l = qobject_cast<QLineEdit*>(editor))
            l->setText(t);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override {
        QString t;
        if (auto* p = qobject_cast<QPlainTextEdit*>(editor))
            t = p->toPlainText();
        else if (auto* l = qobject_cast<QLineEdit*>(editor))
            t = l->text();
        const QVariant previous = index.data(Qt::EditRole);
        const QVariant v = GoodsCellFromText(index.column(), t);
        // An unchanged value is not written, so entering and leaving a cell leaves the model
        // untouched.
        if (v == previous) return;
        // A non-blank unit code goes through UnitCodeCheck when that is set. A blank code is
        // always written.
        if (index.column() == gcUnitCode && !t.trimmed().isEmpty() && FGrid->UnitCodeCheck &&
            !FGrid->UnitCodeCheck(index.row(), t.trimmed()))
            return; // unknown unit: the previous code stays
        model->setData(index, v, Qt::EditRole);
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        // A quantity or date kept as typed text cannot be stored: shown in red until mended.
        if (!TGoodsGrid::CellValid(index.column(), index.data(Qt::EditRole))) {
            option->palette.setColor(QPalette::Text, Qt::red);
            option->palette.setColor(QPalette::HighlightedText, QColor(255, 200, 200));
        }
    }

private:
    TGoodsGrid* FGrid;
};

} // namespace

TGoodsGrid::TGoodsGrid(QWidget* parent)
    : QTableView(parent), FModel(new QStandardItemModel(0, kGoodsColumns, this)) {
    setObjectName(kGoodsGrid);
    // The caption order must match the column constants; each header also keeps its column's field
    // name under Qt::UserRole.
    const char* captions[kGoodsColumns] = {
        "8. Item marks and numbers; number and kind of packages; description of goods",
        "9. Gross weigh",
        "9. Other measure (code)",
        "9. Other measure (name)",
        "10. Invoices No.",
        "10. Invoices date"};
    for (int j = 0; j < kGoodsColumns; ++j) {
        auto* h = new QStandardItem(QString::fromLatin1(captions[j]));
        h->setData(QString::fromLatin1(kGoodsColumnNames[size_t(j)]), Qt::UserRole);
        FModel->setHorizontalHeaderItem(j, h);
    }
    setModel(FModel);
    setItemDelegate(new TGoodsDelegate(this));
    setSortingEnabled(false);
    setWordWrap(true);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // One cell is selected at a time, and any key press starts editing it.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setDefaultAlignment(
        Qt::Alignment(Qt::AlignCenter | Qt::TextWordWrap)); // long captions take several lines
    horizontalHeader()->setMinimumHeight(48);
    // Rows grow to fit wrapped content.
    verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
}

void TGoodsGrid::resizeEvent(QResizeEvent* e) {
    QTableView::resizeEvent(e);
    // The columns fill the width; the name column takes what the others leave.
    const int mins[kGoodsColumns] = {240, 80, 90, 90, 80, 80};
    // The minimums scale with a pixel-sized font: at 13 pixels the scale is 13/11, so column 1
    // gets int(80 × 1.18) = 94. A point-sized font reports no pixel size and keeps the listed
    // widths.
    const double scale = font().pixelSize() > 0 ? font().pixelSize() / double(kBaseFontPx) : 1.0;
    int others = 0;
    for (int j = 1; j < kGoodsColumns; ++j) {
        setColumnWidth(j, int(mins[j] * scale));
        others += columnWidth(j);
    }
    // Column 0 takes the rest of the viewport but never less than its scaled minimum, so a narrow
    // view scrolls sideways.
    setColumnWidth(0, qMax(int(mins[0] * scale), viewport()->width() - others));
}

void TGoodsGrid::keyPressEvent(QKeyEvent* e) {
    // Rows come and go only through the commands.
    if (e->key() == Qt::Key_Insert ||
        (e->key() == Qt::Key_Delete && e->modifiers() & Qt::ControlModifier))
        return;
    QTableView::keyPressEvent(e);
}

QList<TGoodsRow> TGoodsGrid::Rows() const {
    QList<TGoodsRow> rows;
    for (int r = 0; r < FModel->rowCount(); ++r) {
        TGoodsRow row;
        // A missing item leaves that cell at its default.
        for (int j = 0; j < kGoodsColumns; ++j)
            if (QStandardItem* it = FModel->item(r, j))
                row.Cells[size_t(j)] = it->data(Qt::EditRole);
        if (QStandardItem* it = FModel->item(r, 0)) {
            // Extra fields are read from the first cell only, which is where AppendRow stores
            // them.
            const QVariantMap extra = it->data(kExtraFieldsRole).toMap();
            for (auto e = extra.cbegin(); e != extra.cend(); ++e)
                row.Extra.SetValue(e.key(), e.value());
        }
        rows << row;
    }
    return rows;
}

void TGoodsGrid::AppendRow(const TGoodsRow& Row) {
    QList<QStandardItem*> items;
    for (int j = 0; j < kGoodsColumns; ++j) {
        auto* it = new QStandardItem;
        // Null cells stay unset, so a blank cell reads back as null.
        if (!Row.Cells[size_t(j)].isNull()) it->setData(Row.Cells[size_t(j)], Qt::EditRole);
        items << it;
    }
    // Fields a descriptor added ride on the row, so a save keeps them.
    if (!Row.Extra.IsEmpty()) items[0]->setData(QVariantMap(Row.Extra.Values()), kExtraFieldsRole);
    FModel->appendRow(items);
}

void TGoodsGrid::SetRows(const QList<TGoodsRow>& Rows) {
    // Every existing row is removed before the new ones are appended.
    FModel->removeRows(0, FModel->rowCount());
    for (const TGoodsRow& r : Rows)
        AppendRow(r);
}

void TGoodsGrid::CommitOpenEditor() {
    if (state() != QAbstractItemView::EditingState) return;
    // The open editor is a child of the viewport; the focus may sit inside it.
    // commitData ignores any widget that is not one of the view's editors.
    QWidget* w = QApplication::focusWidget();
    // Climbs from the focused widget to the viewport's direct child. When the focus lies outside
    // the view, w ends as null and nothing is committed.
    while (w && w->parentWidget() != viewport())
        w = w->parentWidget();
    if (w) commitData(w);
}

bool TGoodsGrid::CellValid(int Column, const QVariant& Value) {
    if (IsBlankValue(Value)) return true;
    if (Column == gcQuant) return IsNumberValue(Value);
    if (Column == gcInvDate) return Value.typeId() == QMetaType::QDate;
    return true;
}

void TGoodsGrid::SetColumnSizes(const std::array<int, kGoodsColumns>& Sizes) {
    FSizes = Sizes;
}

int TGoodsGrid::CurrentRow() const {
    return currentIndex().isValid() ? currentIndex().row() : -1;
}

void TGoodsGrid::AddRow() {
    const QList<TGoodsRow> rows = Rows();
    // A new row nobody typed into yet is not added twice.
    if (!rows.isEmpty() && rows.last() == TGoodsRow{} &&
        currentIndex().row() == FModel->rowCount() - 1)
        return;
    setFocus();
    AppendRow(TGoodsRow{});
    const QModelIndex idx = FModel->index(FModel->rowCount() - 1, 0);
    setCurrentIndex(idx);
    // Editing opens at column 0 of the new row.
    edit(idx);
}

bool TGoodsGrid::DuplicateCurrent() {
    // Committing first makes the copy include text still being typed.
    CommitOpenEditor();
    const QModelIndex cur = currentIndex();
    if (!cur.isValid()) return false;
    AppendRow(DuplicateGoodsRow(Rows().value(cur.row())));
    // The cursor moves to the same column on the copied row.
    setCurrentIndex(FModel->index(FModel->rowCount() - 1, cur.column()));
    setFocus();
    return true;
}
