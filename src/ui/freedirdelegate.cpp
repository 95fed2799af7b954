/*
 * Chooses and drives the editor for each cell of the directory grid by the column's field type.
 * Long text gets a multi-line memo, short text and numbers get a line edit with limits, picker
 * columns get a line edit whose button calls back into the form, and dates get a line edit with a
 * calendar popup. createEditor asks the form to begin the cell edit and then remembers the editor
 * and its index, so CommitOpenEditor and RefreshOpenEditor can push or reload it from outside the
 * view. setEditorData and setModelData tell editors apart by dynamic type. paint marks the found
 * search text in the search column.
 */
#include "freedirdelegate.h"

#include "freedir.h"
#include "langtext.h"
#include "typedtext.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QTextLayout>
#include <QToolButton>
#include <QWidgetAction>
#include <algorithm>
#include <functional>

namespace {

// A date cell: typed with the date rules of the editor, a calendar to choose
// from, a clear button for no date.
class TDateCellEditor : public QLineEdit {
public:
    // The validator keeps typed text within the editor's date rules, and the trailing action opens
    // a calendar menu below the field.
    explicit TDateCellEditor(QWidget* parent) : QLineEdit(parent) {
        setValidator(new TDateValidator(this));
        setClearButtonEnabled(true);
        setPlaceholderText(GetLangText(kDatePlaceholder));
        QAction* pick =
            addAction(QApplication::style()->standardIcon(QStyle::SP_FileDialogDetailedView),
                      QLineEdit::TrailingPosition);
        pick->setObjectName(QStringLiteral("dateCalendar"));
        // Each click builds a fresh menu that deletes itself when closed, so repeated clicks leave
        // no menus behind.
        QObject::connect(pick, &QAction::triggered, this, [this] {
            auto* menu = new QMenu(this);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            auto* calendar = new QCalendarWidget(menu);
            // The typed date is preselected only when it parses; otherwise the calendar opens at
            // its own default.
            if (const std::optional<QDate> d = ParseUserDate(text())) calendar->setSelectedDate(*d);
            auto* holder = new QWidgetAction(menu);
            holder->setDefaultWidget(calendar);
            menu->addAction(holder);
            // Activating a day writes it as dd.MM.yyyy, the form setEditorData also uses, and
            // closes the menu.
            QObject::connect(calendar, &QCalendarWidget::activated, menu,
                             [this, menu](const QDate& d) {
                                 setText(d.toString(QStringLiteral("dd.MM.yyyy")));
                                 menu->close();
                             });
            // The menu opens just under the field's bottom-left corner.
            menu->popup(mapToGlobal(QPoint(0, height())));
        });
    }
};

// Long texts: several lines, word-wrapped; Enter ends the cell instead of a new line.
class TMemoEditor : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;
    // Runs on Return or Enter in place of a line break; when it is left empty, those keys do
    // nothing.
    std::function<void()> OnEnter;

protected:
    // Return and Enter are swallowed whether or not OnEnter is set; every other key, Tab included,
    // goes to the base editor.
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            if (OnEnter) OnEnter();
            return;
        }
        QPlainTextEdit::keyPressEvent(e);
    }
};

// Text with a button that opens a nested picker.
class TPickerEdit : public QWidget {
public:
    // The edit and the button sit edge to edge with no margins, so the pair fills the cell like
    // one editor. The button takes no focus and the widget forwards focus to the edit, so keyboard
    // input lands in the text.
    explicit TPickerEdit(QWidget* parent) : QWidget(parent) {
        auto* lay = new QHBoxLayout(this);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->setSpacing(0);
        Edit = new QLineEdit(this);
        Edit->setFrame(false);
        Button = new QToolButton(this);
        Button->setText(QStringLiteral("…"));
        Button->setFocusPolicy(Qt::NoFocus);
        Button->setObjectName(QStringLiteral("btnPicker"));
        lay->addWidget(Edit, 1);
        lay->addWidget(Button);
        setFocusProxy(Edit);
        setAutoFillBackground(true);
    }
    QLineEdit* Edit;
    QToolButton* Button;
};

} // namespace

// The form is both the delegate's QObject parent and the source of the model and the edit hooks.
TFreeDirDelegate::TFreeDirDelegate(TfrmFreeInfo* Form) : QStyledItemDelegate(Form), FForm(Form) {}

QWidget* TFreeDirDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                        const QModelIndex& index) const {
    // No editor is made when the form has no model or the column lies past the model's column
    // list.
    TDirModel* m = FForm->Model();
    if (!m || index.column() >= m->Columns().size()) return nullptr;
    const TDirColumn& c = m->Columns()[index.column()];
    // Check columns never get an editor, and neither does a cell the form refuses to start
    // editing. BeginCellEdit runs before any widget is created.
    if (c.FieldType == dftCheck || !FForm->BeginCellEdit(index)) return nullptr;
    // The lambdas below emit signals, which needs the non-const delegate behind this const
    // override.
    auto* self = const_cast<TFreeDirDelegate*>(this);
    QWidget* editor = nullptr;
    switch (c.FieldType) {
    case dftText:
    default:
        // Unknown field types fall through to this branch. Only dftText fields longer than
        // kSingleLineLimit get the memo, so an unknown type always gets a one-line edit.
        if (c.FieldType == dftText && c.FieldSize > kSingleLineLimit) {
            auto* memo = new TMemoEditor(parent);
            memo->setTabChangesFocus(true);
            memo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            // Enter commits first and then closes with NoHint, so the view does not move on to
            // another cell.
            memo->OnEnter = [self, memo] {
                Q_EMIT self->commitData(memo);
                Q_EMIT self->closeEditor(memo, QAbstractItemDelegate::NoHint);
            };
            editor = memo;
        } else {
            auto* edit = new QLineEdit(parent);
            edit->setAlignment(ColumnAlignment(c.Align));
            // A size of 0 or below leaves the length unlimited.
            if (c.FieldSize > 0) edit->setMaxLength(c.FieldSize);
            editor = edit;
        }
        break;
    case dftNumber: {
        auto* edit = new QLineEdit(parent);
        const TFieldType t = m->FieldTypeOf(m->FieldOfColumn(index.column()));
        // Integer and AutoInc fields accept an optional minus and up to 10 digits. Other numbers
        // accept up to 15 digits plus a point or comma with up to 4 decimals, so "-12,5" passes
        // and "1.23456" is refused.
        const bool whole = t == TFieldType::Integer || t == TFieldType::AutoInc;
        edit->setValidator(new QRegularExpressionValidator(
            QRegularExpression(whole ? QStringLiteral("-?\\d{0,10}")
                                     : QStringLiteral("-?\\d{0,15}([.,]\\d{0,4})?")),
            edit));
        edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        editor = edit;
        break;
    }
    case dftPicker: {
        auto* picker = new TPickerEdit(parent);
        picker->Edit->setAlignment(ColumnAlignment(c.Align));
        if (c.FieldSize > 0) picker->Edit->setMaxLength(c.FieldSize);
        // The persistent index follows the cell if rows move. If the row goes away it stops being
        // valid, and the click then does nothing.
        const QPersistentModelIndex at(index);
        TfrmFreeInfo* form = FForm;
        // The picker is the connection's context, so the connection ends when the editor is
        // destroyed.
        QObject::connect(picker->Button, &QToolButton::clicked, picker, [form, picker, at] {
            if (at.isValid()) form->OpenNestedPicker(at, picker->Edit->text());
        });
        editor = picker;
        break;
    }
    case dftDate: {
        // Typed (d.m.yy too) or chosen in a calendar, and emptied with the clear button:
        // an open end date is a valid one.
        auto* date = new TDateCellEditor(parent);
        editor = date;
        break;
    }
    }
    // FEditor is a QPointer, so it turns null once the view deletes the editor.
    FEditor = editor;
    FEditorIndex = index;
    return editor;
}

void TFreeDirDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    const QVariant v = index.data(Qt::EditRole);
    // TDateCellEditor is itself a QLineEdit, so the plain QLineEdit case must stay last, or a date
    // would be filled through toString.
    if (auto* memo = dynamic_cast<QPlainTextEdit*>(editor)) {
        memo->setPlainText(v.toString());
    } else if (auto* picker = dynamic_cast<TPickerEdit*>(editor)) {
        picker->Edit->setText(v.toString());
    } else if (auto* date = dynamic_cast<TDateCellEditor*>(editor)) {
        // A null value shows an empty field. For example, 5 March 2024 is shown as 05.03.2024.
        date->setText(v.isNull() ? QString() : v.toDate().toString(QStringLiteral("dd.MM.yyyy")));
    } else if (auto* edit = dynamic_cast<QLineEdit*>(editor)) {
        edit->setText(v.toString());
    }
}

void TFreeDirDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                    const QModelIndex& index) const {
    QVariant v;
    if (auto* memo = dynamic_cast<QPlainTextEdit*>(editor)) {
        v = memo->toPlainText();
    } else if (auto* picker = dynamic_cast<TPickerEdit*>(editor)) {
        v = picker->Edit->text();
    } else if (auto* date = dynamic_cast<TDateCellEditor*>(editor)) {
        const std::optional<QDate> d = ParseUserDate(date->text());
        // Blank text stores a null QVariant, which clears the date.
        if (!d && !date->text().trimmed().isEmpty()) return; // not a date: the stored value stays
        v = d ? QVariant(*d) : QVariant();
    } else if (auto* edit = dynamic_cast<QLineEdit*>(editor)) {
        v = edit->text();
    }
    model->setData(index, v, Qt::EditRole);
}

void TFreeDirDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                            const QModelIndex&) const {
    QRect r = option.rect;
    if (dynamic_cast<QPlainTextEdit*>(editor))
        r.setHeight(std::max(r.height(), option.fontMetrics.height() * 3 + 6));
    editor->setGeometry(r);
}

void TFreeDirDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const QString hl = FForm->HighlightText();
    TDirModel* m = FForm->Model();
    // Standard painting is used unless a highlight is active, the model exists, and the cell is a
    // data row in the search column.
    if (hl.isEmpty() || !m || index.column() != FForm->SearchColumn() ||
        !m->IsDataRow(index.row())) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    // Only the first occurrence is marked, and a cell without one is painted normally.
    const qsizetype at = text.toLower().indexOf(hl);
    if (at < 0) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // Background and selection as usual, then the text with the found part marked.
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // With its text cleared, the item is drawn by the style with background, selection and icon as
    // usual, and the layout then draws the text over it.
    opt.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    const QRect rect =
        style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget).adjusted(2, 0, -2, 0);
    QTextLayout layout(text, opt.font);
    QTextOption to(opt.displayAlignment);
    to.setWrapMode(opt.features & QStyleOptionViewItem::WrapText ? QTextOption::WordWrap
                                                                 : QTextOption::NoWrap);
    layout.setTextOption(to);
    QTextLayout::FormatRange mark;
    mark.start = int(at);
    mark.length = int(hl.size());
    mark.format.setBackground(QColor(255, 230, 120));
    mark.format.setForeground(Qt::black);
    layout.setFormats({mark});
    layout.beginLayout();
    qreal height = 0;
    // Each line gets the text rect's width, and the line heights add up to the block height used
    // for centring.
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(rect.width());
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    qreal top = rect.top();
    if (opt.displayAlignment & Qt::AlignVCenter)
        top += std::max<qreal>(0, (rect.height() - height) / 2);
    painter->save();
    painter->setClipRect(rect);
    const bool selected = opt.state & QStyle::State_Selected;
    // The pen follows the selection state so the unmarked text matches normally painted cells; the
    // marked part stays black on yellow.
    painter->setPen(
        opt.palette.color(QPalette::Normal, selected ? QPalette::HighlightedText : QPalette::Text));
    layout.draw(painter, QPointF(rect.left(), top));
    painter->restore();
}

void TFreeDirDelegate::CommitOpenEditor() {
    // Emits the same pair as the memo's Enter: the view writes the editor through setModelData and
    // then closes it. With no open editor it does nothing.
    if (QWidget* e = FEditor) {
        Q_EMIT commitData(e);
        Q_EMIT closeEditor(e, QAbstractItemDelegate::NoHint);
    }
}

void TFreeDirDelegate::RefreshOpenEditor() {
    // Both the editor and its remembered index must still be live.
    if (FEditor && FEditorIndex.isValid()) setEditorData(FEditor, FEditorIndex);
}
