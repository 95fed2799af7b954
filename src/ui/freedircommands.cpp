/*
 * Commands that change the short list change FShortArray, then pass it to the model with
 * SetShortArray; an emptied list seen in the short view switches back to the full view through
 * SetShortViewMode(false). Commands that change rows end with ShowRecord, which puts the focus
 * back on a record or on a fallback row, and then with UpdateActions. Editing runs through the
 * model: BeginInsert or BeginEdit, then Post or CancelEdit. While the model is editing, list
 * changes, new, delete and select do nothing. ChildHandle is set while ShowBox's boxes and the
 * nested picker are open.
 */
#include "freedir.h"

#include "appevents.h"
#include "freedirdelegate.h"
#include "langtext.h"
#include "msgbox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHash>
#include <QHeaderView>

// The picker's commands on its records: the short list, new, edit, save,
// cancel and delete, and the answer sent to the window that asked (or taken
// from a nested picker).

void TfrmFreeInfo::SetShortViewMode(bool Short) {
    // Without a short field there is no list to switch to.
    if (!FModel->HasShortField() || FModel->Editing()) return;
    // An empty list would give an empty short view, so entering it is refused; leaving it is not.
    if (Short && FShortArray.isEmpty()) return;
    // Record and row are read before SetViewMode rebuilds the rows; a missing current index (-1)
    // becomes row 0.
    const int rec = FocusedRecord();
    const int row = std::max(grdDir->currentIndex().row(), 0);
    FShortViewMode = Short;
    // The short view has no grouping (-1); the full view brings back FGroupColumn.
    FModel->SetViewMode(Short, Short ? -1 : FGroupColumn);
    grdDir->verticalHeader()->setVisible(!Short);
    // In the short view the fallback is row 0, since the old row number belongs to the longer full
    // list.
    ShowRecord(rec, Short ? 0 : row);
    UpdateCaption();
    UpdateActions();
}

void TfrmFreeInfo::ActionResetViewModeExecute() {
    SetShortViewMode(!FShortViewMode);
}

void TfrmFreeInfo::ActionMoveExecute() {
    if (!FModel->HasShortField() || FModel->Editing()) return;
    const QList<int> recs = SelectedRecords();
    const int focused = FocusedRecord();
    const int row = std::max(grdDir->currentIndex().row(), 0);
    bool changed = false;
    // In the full view the selected rows' values are added to the list; in the short view they are
    // removed.
    for (int rec : recs) {
        const QString v = FModel->ShortValue(rec);
        if (!FShortViewMode) {
            if (AddShortValue(FShortArray, v)) {
                changed = true;
                FAutoShortView = false;
            }
        } else if (RemoveShortValue(FShortArray, v)) {
            changed = true;
        }
    }
    // Nothing added or removed: selection and view stay as they are.
    if (!changed) return;
    grdDir->clearSelection();
    FModel->SetShortArray(FShortArray);
    // Removing the last value while in the short view leaves it for the full view.
    if (FShortViewMode && FShortArray.isEmpty()) {
        SetShortViewMode(false);
    } else {
        ShowRecord(focused, row);
        grdDir->viewport()->update();
    }
    UpdateActions();
}

void TfrmFreeInfo::ToggleShortValue(int Row) {
    if (!FModel->HasShortField() || FModel->Editing()) return;
    const int rec = FModel->RecordOfRow(Row);
    if (rec < 0) return;
    const QString v = FModel->ShortValue(rec);
    // Toggles: the value is removed when present, otherwise added.
    if (!RemoveShortValue(FShortArray, v)) AddShortValue(FShortArray, v);
    FModel->SetShortArray(FShortArray);
    if (FShortViewMode && FShortArray.isEmpty())
        SetShortViewMode(false);
    else if (FShortViewMode)
        ShowRecord(rec, Row);
    grdDir->viewport()->update();
    if (auto* corner = grdDir->findChild<QAbstractButton*>()) corner->update();
    UpdateActions();
}

void TfrmFreeInfo::ActionNewExecute() {
    if (FModel->Editing() || FShortViewMode) return;
    const int row = FModel->BeginInsert();
    // A negative row means no row was inserted.
    if (row < 0) return;
    FocusRow(row, -1);
    EditCurrentCell();
}

void TfrmFreeInfo::ActionEditExecute() {
    if (FModel->Editing()) return;
    const int rec = FocusedRecord();
    if (rec < 0) return;
    // A record that cannot go into editing gets a beep and no editor.
    if (!FModel->BeginEdit(rec)) {
        QApplication::beep();
        return;
    }
    EditCurrentCell();
}

void TfrmFreeInfo::ActionSaveExecute() {
    if (!FModel->Editing()) return;
    // The open editor's text is written into the record first, or Post would miss the last typed
    // value.
    FDelegate->CommitOpenEditor();
    // Taken before Post ends the editing, to find the saved record again afterwards.
    const int rec = FModel->EditRecord();
    if (!FModel->Post()) {
        // Left in editing, as the user left it.
        EditCurrentCell();
        return;
    }
    ShowRecord(rec, grdDir->currentIndex().row());
    grdDir->setFocus(Qt::OtherFocusReason);
    UpdateActions();
}

void TfrmFreeInfo::ActionCancelExecute() {
    if (!FModel->Editing()) return;
    const int row = grdDir->currentIndex().row();
    if (QWidget* e = FDelegate->OpenEditor())
        Q_EMIT FDelegate->closeEditor(e, QAbstractItemDelegate::RevertModelCache);
    FModel->CancelEdit();
    // Cancelling can shrink the rows; with 11 rows and row 10 current, 10 rows leave min(10, 9) =
    // 9.
    ShowRecord(FocusedRecord(), std::min(row, FModel->rowCount() - 1));
    grdDir->setFocus(Qt::OtherFocusReason);
    UpdateActions();
}

int TfrmFreeInfo::ShowBox(const QString& Text, const QString& Caption, unsigned Flags) {
    // A box of our own must not close the picker by taking the activation.
    ChildHandle = this;
    const int answer = MessageBoxLang(this, Text, Caption, Flags);
    ChildHandle = nullptr;
    return answer;
}

void TfrmFreeInfo::ActionDeleteExecute() {
    if (FModel->Editing() || !FModel->CanWrite()) return;
    const QList<int> recs = SelectedRecords();
    if (recs.isEmpty()) return;
    // For cert_client records, unless FCanDeleteAnyRec, the short values are checked as client ids
    // and nothing is deleted when any is in use.
    if (!FCanDeleteAnyRec &&
        FModel->TableName().compare(QLatin1String("cert_client"), Qt::CaseInsensitive) == 0 &&
        FModel->ShortColumn() >= 0) {
        QStringList ids;
        for (int rec : recs)
            ids << FModel->ShortValue(rec);
        if (ClientsInUse(FRemote, ids)) {
            ShowBox(QString::fromUtf8(kClientInUse), QStringLiteral("Предупреждение|Попередження"),
                    MB_OK | MB_ICONWARNING | MB_TASKMODAL);
            return;
        }
    }
    const int answer = ShowBox(DeleteQuestion(int(recs.size())), FDefaultCaption,
                               MB_ICONQUESTION | MB_YESNO | MB_TASKMODAL);
    // On any answer but yes, a multi-row selection is cleared; a single row stays selected.
    if (answer != IDYES) {
        if (recs.size() > 1) grdDir->clearSelection();
        UpdateActions();
        return;
    }
    const int row = grdDir->currentIndex().row();
    // Deleted first; only what is gone leaves the short list.
    QHash<int, QString> shortValues;
    for (int rec : recs)
        shortValues.insert(rec, FModel->ShortValue(rec));
    QStringList failed;
    const QList<int> deleted = FModel->DeleteRecords(recs, &failed);
    bool listChanged = false;
    for (int rec : deleted)
        listChanged |= RemoveShortValue(FShortArray, shortValues.value(rec));
    if (listChanged) FModel->SetShortArray(FShortArray);
    // The count of failures comes first, then one failed entry per line.
    if (!failed.isEmpty())
        MessageBoxText(this,
                       FormatText(GetLangText("Не удалены записи (%d):|Не вилучено записи (%d):"),
                                  {int(failed.size())}) +
                           QStringLiteral("\n") + failed.join(u'\n'),
                       QStringLiteral("Предупреждение|Попередження"), MB_OK | MB_ICONWARNING);
    if (FShortViewMode && FShortArray.isEmpty())
        SetShortViewMode(false);
    else
        ShowRecord(-1, row);
    UpdateActions();
}

QString TfrmFreeInfo::BuildAnswer() const {
    QList<TDirAnswerRecord> records;
    const QList<TDirColumn>& cols = FModel->Columns();
    // One answer record per selected row, holding a field name and answer text pair for each
    // column.
    for (int rec : SelectedRecords()) {
        TDirAnswerRecord r;
        for (int c = 0; c < cols.size(); ++c)
            r << qMakePair(cols[c].FieldName, FModel->AnswerText(rec, c));
        records << r;
    }
    return BuildDirAnswer(records);
}

void TfrmFreeInfo::ActionSelectExecute() {
    // Only one selected row with a focused record can be sent.
    if (FModel->Editing() || FocusedRecord() < 0 || SelectedRecords().size() != 1) return;
    try {
        const QString xml = BuildAnswer();
        if (!xml.isEmpty())
            SendAppMessage(MasterHandle, WM_DIRSELECT, FormID, 0, xml,
                           QVariant::fromValue(static_cast<QObject*>(this)));
    } catch (...) {
        // The picker closes all the same.
    }
    // Closes whether the answer was sent, empty or failed.
    close();
}

void TfrmFreeInfo::OpenNestedPicker(const QModelIndex& Index, const QString& Text) {
    const int rec = FModel->RecordOfRow(Index.row());
    // Only the cell of the record in editing opens a nested picker; record and column are kept for
    // HandleNestedAnswer.
    if (!FModel->Editing() || rec != FModel->EditRecord()) return;
    FNestedRecord = rec;
    FNestedColumn = Index.column();
    // Holds the activation while OpenDirectoryPicker may show an error box; afterwards it is the
    // nested picker, or null when none opened.
    ChildHandle = this;
    TfrmFreeInfo* nested = OpenDirectoryPicker(FCurrentZoom, NestedDirectoryOf(FormID), this, Text,
                                               QString(), false, &FRemote);
    ChildHandle = nested;
}

void TfrmFreeInfo::HandleNestedAnswer(int DirId, const QString& Xml) {
    // The answer is dropped unless the same record is still in editing.
    if (!FModel->Editing() || FNestedRecord != FModel->EditRecord() || FNestedColumn < 0) return;
    const QList<TDirAnswerRecord> recs = ParseDirAnswer(Xml);
    if (recs.isEmpty()) return;
    // Only the first answered record is used.
    const TDirAnswerRecord& r = recs.first();
    const int field = FModel->FieldOfColumn(FNestedColumn);
    auto setColumn = [this](const char* name, const QString& value) {
        const int c = FModel->ColumnOfField(QString::fromLatin1(name));
        if (c >= 0) FModel->SetEditValue(FModel->FieldOfColumn(c), value);
    };
    // Countries write A2CODE into the picked field and NAME_EN into COR_CLI_CNT_NAME when that
    // column exists; units write CODE and LATCODE into G_UNIT_NAME; other directories write
    // nothing.
    if (DirId == DIR_COUNTRIES) {
        FModel->SetEditValue(field, DirAnswerValue(r, QStringLiteral("A2CODE")));
        setColumn("COR_CLI_CNT_NAME", DirAnswerValue(r, QStringLiteral("NAME_EN")));
    } else if (DirId == DIR_UNITS) {
        FModel->SetEditValue(field, DirAnswerValue(r, QStringLiteral("CODE")));
        setColumn("G_UNIT_NAME", DirAnswerValue(r, QStringLiteral("LATCODE")));
    }
    // The open editor reloads so it shows the written value.
    FDelegate->RefreshOpenEditor();
}
