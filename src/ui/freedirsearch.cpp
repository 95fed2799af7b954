/*
 * Handles the picker grid's keys and resizing, the search box popup, and the form's search over
 * the visible columns. DoSearch normalizes the text, adds it to the history shown in the box, asks
 * the model for a hit, and sets the state that painting and Find Next read: FSearchState,
 * FSearchColumn, FHighlight and FFindNextEnabled. ActFindNextExecute carries on below the current
 * row in the last hit column, then goes through the later visible columns from the top. No search
 * runs while the model is editing.
 */
#include "freedir.h"

#include <QKeyEvent>
#include <QLineEdit>

// The picker's grid and search box, and the search over the shown columns.

// ---------------------------------------------------------------- grid

TFreeDirGrid::TFreeDirGrid(TfrmFreeInfo* Form) : QTableView(Form), FForm(Form) {}

void TFreeDirGrid::keyPressEvent(QKeyEvent* e) {
    const bool editing = FForm->Model() && FForm->Model()->Editing();
    const bool editorOpen = state() == QAbstractItemView::EditingState;
    // Enter selects only when no record is being edited and no cell editor is open. The key is
    // consumed even when the select action is disabled.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !editing && !editorOpen) {
        if (FForm->ActionSelect->isEnabled()) FForm->ActionSelect->trigger();
        e->accept();
        return;
    }
    // Escape with no modifier cancels a record edit, or closes the form when nothing is being
    // edited. With a cell editor open, the key goes to the view so that editor closes.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier && !editorOpen) {
        if (editing)
            FForm->ActionCancel->trigger();
        else
            FForm->close();
        e->accept();
        return;
    }
    // Ctrl+F moves to the search box and selects its text for overtyping, but not during a record
    // edit.
    if (e->key() == Qt::Key_F && e->modifiers() == Qt::ControlModifier && !editing) {
        FForm->cbContext->setFocus(Qt::ShortcutFocusReason);
        if (FForm->cbContext->lineEdit()) FForm->cbContext->lineEdit()->selectAll();
        e->accept();
        return;
    }
    QTableView::keyPressEvent(e);
}

void TFreeDirGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    FForm->OnCurrentChanged(current, previous);
}

void TFreeDirGrid::resizeEvent(QResizeEvent* e) {
    QTableView::resizeEvent(e);
    FForm->FitColumns();
    FForm->FitRowHeights();
}

void TFreeDirGrid::scrollContentsBy(int dx, int dy) {
    QTableView::scrollContentsBy(dx, dy);
    // Only vertical scrolling refits the row heights.
    if (dy != 0) FForm->FitRowHeights();
}

// ---------------------------------------------------------------- search box

void TSearchBox::showPopup() {
    // An empty history opens no popup.
    if (count() == 0) return;
    QComboBox::showPopup();
}

void TSearchBox::hidePopup() {
    QComboBox::hidePopup();
    // Every close emits PopupClosed, whatever closed the popup.
    Q_EMIT PopupClosed();
}

// ---------------------------------------------------------------- search

void TfrmFreeInfo::InitSearch(const QString& Text) {
    FSearchOnInit = true;
    FInitStrParam = Text;
    // The initial search records no history and leaves Find Next off.
    DoSearch(FInitStrParam, true);
}

QString TfrmFreeInfo::HighlightText() const {
    // The highlight applies only while FSearchState is above 0; a failed search resets it to 0.
    return FSearchState > 0 ? FHighlight : QString();
}

QList<int> TfrmFreeInfo::SearchColumns() const {
    QList<int> cols;
    for (int c = 0; c < FModel->columnCount(); ++c)
        if (!grdDir->isColumnHidden(c)) cols << c;
    return cols;
}

bool TfrmFreeInfo::DoSearch(const QString& Text, bool Initial) {
    const QString text = NormalizeSearchText(Text);
    // Text that is empty after normalizing, or an edit in progress, changes nothing and returns
    // false.
    if (text.isEmpty() || FModel->Editing()) return false;
    if (!Initial) {
        const QString boxText = cbContext->currentText();
        PushHistory(FHistory, boxText);
        // Signals are blocked while the box is refilled from the history, so clearing it fires no
        // change handlers. The typed text is then put back with no item chosen.
        const QSignalBlocker block(cbContext);
        cbContext->clear();
        cbContext->addItems(FHistory);
        cbContext->setCurrentIndex(-1);
        cbContext->setEditText(boxText);
        FindText = text;
    }
    // The focused record and row are kept so a failed search can show them again.
    const int before = FocusedRecord();
    const int beforeRow = grdDir->currentIndex().row();
    const TDirModel::THit hit = FModel->Search(text, SearchColumns());
    if (hit.Row < 0) {
        FSearchState = 0;
        FHighlight.clear();
        FFindNextEnabled = false;
        if (before >= 0) ShowRecord(before, beforeRow);
        grdDir->viewport()->update();
        UpdateActions();
        return false;
    }
    FSearchState = hit.Pass;
    FSearchColumn = hit.Column;
    FHighlight = text;
    FocusRow(hit.Row, hit.Column, Initial);
    // Find Next is enabled only after a search the user started.
    FFindNextEnabled = !Initial;
    grdDir->setFocus(Qt::OtherFocusReason);
    grdDir->viewport()->update();
    UpdateActions();
    return true;
}

void TfrmFreeInfo::ActFindExecute() {
    DoSearch(cbContext->currentText(), false);
}

void TfrmFreeInfo::ActFindNextExecute() {
    if (!FFindNextEnabled || FindText.isEmpty() || FModel->Editing()) return;
    const QList<int> cols = SearchColumns();
    // The search resumes one row below the current one, in the last hit column.
    int row = FModel->FindAnywhere(FindText, FSearchColumn, grdDir->currentIndex().row() + 1);
    int col = FSearchColumn;
    // Later visible columns are searched from row 0; earlier ones are not revisited. With shown
    // columns {1,3,4} and a last hit in 3, only column 4 is tried. When the last hit column is
    // hidden, indexOf gives -1, i starts at 0 and the loop does not run.
    for (qsizetype i = cols.indexOf(FSearchColumn) + 1; row < 0 && i > 0 && i < cols.size(); ++i) {
        row = FModel->FindAnywhere(FindText, cols[i], 0);
        col = cols[i];
    }
    if (row < 0) {
        // Without a further hit, Find Next turns off until the next search, while the current
        // highlight stays.
        FFindNextEnabled = false;
        UpdateActions();
        return;
    }
    FSearchColumn = col;
    // Every Find Next hit sets the state to 2.
    FSearchState = 2;
    FHighlight = FindText;
    FocusRow(row, col);
    grdDir->viewport()->update();
    UpdateActions();
}
