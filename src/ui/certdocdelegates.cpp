/*
 * Supplies the in-place editors for the two grids of the attached-documents window. Both delegates
 * edit through a frameless QLineEdit that fills the cell. Code cells and, outside manual mode,
 * page-file cells add a trailing "..." action whose trigger calls back into the window through a
 * std::function given at construction. The document delegate normalises dates into both a QDate
 * role and display text. The page delegate writes typed names back only when they name an existing
 * file, and otherwise empties the cell and reports the name.
 */
#include "certdocdelegates.h"

#include "langtext.h"
#include "typedtext.h"

#include <QAction>
#include <QDate>
#include <QFileInfo>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>

namespace {

// Field sizes of the documents table.
constexpr int kCodeLength = 5;
// Maximum lengths of the code and number editors. The code length matches the five characters the
// window keeps from a directory answer.
constexpr int kNumLength = 100;

// The ellipsis drawn as the button's picture.
QIcon EllipsisIcon() {
    // A 16x16 transparent pixmap with "..." drawn in black at its centre.
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(Qt::black);
    p.drawText(pm.rect(), Qt::AlignCenter, QStringLiteral("..."));
    return QIcon(pm);
}

// A line with a button at its right end; the line itself is the editor, so
// Tab, Enter and Escape work as in any cell.
QLineEdit* LineWithButton(QWidget* parent, const char* ButtonName, QAction*& Button) {
    // The action is parented to the line, so it is deleted with the editor. Button receives it so
    // the caller can connect its trigger.
    auto* line = new QLineEdit(parent);
    line->setFrame(false);
    Button = new QAction(EllipsisIcon(), QStringLiteral("..."), line);
    Button->setObjectName(QString::fromLatin1(ButtonName));
    line->addAction(Button, QLineEdit::TrailingPosition);
    return line;
}

// Null for an editor that is not a line edit, which makes the set-data methods below do nothing.
QLineEdit* LineOf(QWidget* editor) {
    return qobject_cast<QLineEdit*>(editor);
}

} // namespace

TDocRowDelegate::TDocRowDelegate(std::function<void(const QString&)> Pick, QObject* parent)
    : QStyledItemDelegate(parent), FPick(std::move(Pick)) {}

// Only code, number and date cells get an editor. Other columns return nullptr, so the view opens
// no editor there.
QWidget* TDocRowDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                       const QModelIndex& index) const {
    QLineEdit* line = nullptr;
    QWidget* editor = nullptr;
    switch (index.column()) {
    case dcCode: {
        QAction* b = nullptr;
        editor = line = LineWithButton(parent, "btnCodePick", b);
        line->setMaxLength(kCodeLength);
        // The lambda captures the line itself, so Pick receives whatever is typed at the moment
        // the button is pressed. It does nothing when no Pick was given.
        connect(b, &QAction::triggered, this, [this, line] {
            if (FPick) FPick(line->text());
        });
        break;
    }
    case dcNum:
        editor = line = new QLineEdit(parent);
        line->setMaxLength(kNumLength);
        break;
    case dcDate:
        editor = line = new QLineEdit(parent);
        line->setValidator(new TDateValidator(line));
        line->setPlaceholderText(GetLangText(kDatePlaceholder));
        break;
    default:
        return nullptr;
    }
    line->setObjectName(QStringLiteral("DocCellEdit"));
    return editor;
}

void TDocRowDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    QLineEdit* line = LineOf(editor);
    if (!line) return;
    line->setText(index.data(Qt::EditRole).toString());
}

// Text is trimmed before it is stored. A date is parsed first: a valid result is kept as a QDate
// under kDocDateRole and rewritten as dd.MM.yyyy text, while text that does not parse clears both
// the role and the text.
void TDocRowDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                   const QModelIndex& index) const {
    QLineEdit* line = LineOf(editor);
    if (!line) return;
    if (index.column() == dcDate) {
        const std::optional<QDate> d = ParseUserDate(line->text().trimmed());
        model->setData(index, d ? QVariant(*d) : QVariant(), kDocDateRole);
        model->setData(index, d ? d->toString(QStringLiteral("dd.MM.yyyy")) : QString(),
                       Qt::EditRole);
    } else {
        model->setData(index, line->text().trimmed(), Qt::EditRole);
    }
}

void TDocRowDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                           const QModelIndex&) const {
    editor->setGeometry(option.rect);
}

TPageFileDelegate::TPageFileDelegate(std::function<bool()> Manual,
                                     std::function<void(const QModelIndex&)> Browse,
                                     std::function<void(const QString&)> Reject, QObject* parent)
    : QStyledItemDelegate(parent), FManual(std::move(Manual)), FBrowse(std::move(Browse)),
      FReject(std::move(Reject)) {}

// Only the file column is editable. Manual mode is asked at each opening, so switching modes
// affects the next editor.
QWidget* TPageFileDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                         const QModelIndex& index) const {
    if (index.column() != pcFile) return nullptr;
    QLineEdit* line = nullptr;
    QWidget* editor = nullptr;
    if (FManual && FManual()) {
        editor = line = new QLineEdit(parent);
    } else {
        QAction* b = nullptr;
        editor = line = LineWithButton(parent, "btnFilePick", b);
        line->setReadOnly(true);
        // A persistent index follows the row if other rows move, and becomes invalid if the row is
        // removed, in which case the button does nothing.
        const QPersistentModelIndex at(index);
        connect(b, &QAction::triggered, this, [this, at] {
            if (FBrowse && at.isValid()) FBrowse(at);
        });
    }
    line->setObjectName(QStringLiteral("PageFileEdit"));
    return editor;
}

void TPageFileDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    if (QLineEdit* line = LineOf(editor)) line->setText(index.data(Qt::EditRole).toString());
}

// The read-only dialog-mode editor never writes, because its file comes only from Browse. Typed
// text is trimmed, and an empty name is stored as empty.
void TPageFileDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                     const QModelIndex& index) const {
    QLineEdit* line = LineOf(editor);
    if (!line || line->isReadOnly()) return;
    const QString text = line->text().trimmed();
    if (!text.isEmpty() && !QFileInfo(text).isFile()) {
        // Not a file: the cell is emptied and the row goes with it.
        model->setData(index, QString(), Qt::EditRole);
        if (FReject) FReject(text);
        return;
    }
    // An existing file is stored as an absolute path, so a relative name typed by the user does
    // not depend on the working directory later.
    model->setData(index, text.isEmpty() ? QString() : QFileInfo(text).absoluteFilePath(),
                   Qt::EditRole);
}

// The editor takes the whole cell rectangle.
void TPageFileDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                             const QModelIndex&) const {
    editor->setGeometry(option.rect);
}
