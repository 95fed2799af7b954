/*
 * A directory picker window: a grid over a TDirModel for one directory, with browsing, in-place
 * editing of one record at a time, a search box with history, and a short list of chosen records
 * toggled from the row headers. OpenDirectoryPicker builds the window, runs Init (directory info,
 * model open, saved settings, columns, zoom, short view) and ShowPicker, and on any failure
 * deletes the window and shows an error. Model signals and grid selection changes call
 * UpdateActions, which recomputes the actions' enabled state, texts and the status bar.
 * OnCurrentChanged and LeaveEditRow make a row change during an edit post the record first, losing
 * activation closes the window, and closeEvent discards an open edit and saves placement, history
 * and short list.
 */
#include "freedir.h"

#include "appevents.h"
#include "datacache.h"
#include "dmremote.h"
#include "formsettings.h"
#include "freedirdelegate.h"
#include "langtext.h"
#include "msgbox.h"
#include "schema.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QTextLayout>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <functional>

namespace {

QIcon StdIcon(QStyle::StandardPixmap p) {
    return QApplication::style()->standardIcon(p);
}

} // namespace

// ---------------------------------------------------------------- window

TfrmFreeInfo::TfrmFreeInfo(TdmRemote& Remote, QWidget* parent)
    : QMainWindow(parent, Qt::Window), FRemote(Remote) {
    // Closing frees the window, so a pointer to it is dangling once it has closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmFreeInfo"));
    FModel = new TDirModel(FRemote, this);
    grdDir = new TFreeDirGrid(this);
    grdDir->setObjectName(QStringLiteral("grdDir"));
    FDelegate = new TFreeDirDelegate(this);
    grdDir->setItemDelegate(FDelegate);
    grdDir->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Typing, the edit key or a click on a selected cell start editing; a double click is kept for
    // selecting a record.
    grdDir->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::SelectedClicked);
    grdDir->setAlternatingRowColors(true);
    grdDir->setWordWrap(false);
    grdDir->setContextMenuPolicy(Qt::CustomContextMenu);
    grdDir->horizontalHeader()->setSectionsMovable(false);
    grdDir->horizontalHeader()->setHighlightSections(false);
    grdDir->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    grdDir->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grdDir->verticalHeader()->setMinimumWidth(18);
    grdDir->verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    // Row height is the font height plus 6 pixels; SetZoom recomputes it by the same rule.
    grdDir->verticalHeader()->setDefaultSectionSize(grdDir->fontMetrics().height() + 6);
    setCentralWidget(grdDir);

    cbContext = new TSearchBox(this);
    cbContext->setObjectName(QStringLiteral("cbContext"));
    cbContext->setEditable(true);
    cbContext->setInsertPolicy(QComboBox::NoInsert);
    cbContext->setMinimumContentsLength(18);
    cbContext->setToolTip(GetLangText("Контекст поиска|Контекст пошуку"));

    CreateActions();

    lblStateImage = new QLabel(this);
    lblState = new QLabel(this);
    lblCount = new QLabel(this);
    lblState->setObjectName(QStringLiteral("lblState"));
    lblCount->setObjectName(QStringLiteral("lblCount"));
    lblState->setMinimumWidth(70);
    statusBar()->addWidget(lblStateImage);
    statusBar()->addWidget(lblState);
    statusBar()->addWidget(lblCount, 1);

    // Editing one record while several rows are selected (possible when the directory has a short
    // field) would leave Move and Delete acting on others, so the selection collapses to the
    // current row.
    connect(FModel, &TDirModel::StateChanged, this, [this] {
        if (FModel->Editing()) {
            // One record at a time: a selection of several rows goes.
            const QModelIndex cur = grdDir->currentIndex();
            if (cur.isValid())
                grdDir->selectionModel()->select(cur, QItemSelectionModel::ClearAndSelect |
                                                          QItemSelectionModel::Rows);
        }
        UpdateActions();
    });
    connect(FModel, &TDirModel::RowsRebuilt, this, [this] { AfterRowsRebuilt(); });
    connect(FModel, &QAbstractItemModel::dataChanged, this, [this] { UpdateActions(); });
    grdDir->setModel(FModel);
    connect(grdDir->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { UpdateActions(); });
    // A double click selects only outside an edit, on a data row rather than a spanning row, and
    // only when Select is enabled, that is with exactly one record selected.
    connect(grdDir, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (!FModel->Editing() && FModel->IsDataRow(index.row()) && ActionSelect->isEnabled())
            ActionSelect->trigger();
    });
    // A click on a row header toggles that row's short-list membership; nothing happens while the
    // right mouse button is held.
    connect(grdDir->verticalHeader(), &QHeaderView::sectionClicked, this, [this](int row) {
        if (QApplication::mouseButtons() & Qt::RightButton) return;
        ToggleShortValue(row);
    });
    // The context menu reuses the window's actions, so their enabled state is the one
    // UpdateActions last set; null entries become separators.
    connect(grdDir, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        QMenu menu(this);
        for (QAction* a :
             {ActionSelect, static_cast<QAction*>(nullptr), ActionNew, ActionEdit, ActionDelete,
              ActionSave, ActionCancel, static_cast<QAction*>(nullptr), ActionResetViewMode,
              ActionMove, static_cast<QAction*>(nullptr), ActFind, ActFindNext})
            if (a)
                menu.addAction(a);
            else
                menu.addSeparator();
        menu.exec(grdDir->viewport()->mapToGlobal(p));
    });
    connect(cbContext, &QComboBox::editTextChanged, this, [this] { UpdateActions(); });
    // Closing the search box's popup turns Find Next off.
    connect(cbContext, &TSearchBox::PopupClosed, this, [this] {
        FFindNextEnabled = false;
        UpdateActions();
    });
    // Enter in the search box runs a search only when Find is enabled: not editing and the
    // normalized text is not empty.
    if (cbContext->lineEdit())
        connect(cbContext->lineEdit(), &QLineEdit::returnPressed, this, [this] {
            if (ActFind->isEnabled()) ActFindExecute();
        });
    // The corner above the row indicators shows the short-list mark.
    if (auto* corner = grdDir->findChild<QAbstractButton*>()) corner->installEventFilter(this);
}

TfrmFreeInfo::~TfrmFreeInfo() {
    // The children outlive this part of the window: they must not call back.
    FClosing = true;
    // Each signal source still alive after this point is disconnected from the window so no slot
    // runs on a half-destroyed object; null entries are skipped.
    for (QObject* o :
         std::initializer_list<QObject*>{cbContext, cbContext->lineEdit(), FModel, grdDir,
                                         grdDir->selectionModel(), grdDir->verticalHeader()})
        if (o) disconnect(o, nullptr, this, nullptr);
    if (auto* corner = grdDir->findChild<QAbstractButton*>()) corner->removeEventFilter(this);
}

void TfrmFreeInfo::CreateActions() {
    // Builds one action: a standard icon, the localized caption reused as tooltip and status tip,
    // an optional shortcut and slot, and the action added to the window so its shortcut works
    // without a menu.
    auto make = [this](const char* caption, QStyle::StandardPixmap icon, const QKeySequence& key,
                       void (TfrmFreeInfo::*slot)()) {
        auto* a = new QAction(StdIcon(icon), GetLangText(caption), this);
        a->setToolTip(a->text());
        a->setStatusTip(a->text());
        if (!key.isEmpty()) a->setShortcut(key);
        if (slot) connect(a, &QAction::triggered, this, slot);
        addAction(a);
        return a;
    };
    ActionSelect =
        make("Выбор|Вибір", QStyle::SP_DialogApplyButton, {}, &TfrmFreeInfo::ActionSelectExecute);
    ActionResetViewMode = make("Краткий список|Скорочений перелік", QStyle::SP_FileDialogListView,
                               QKeySequence(Qt::Key_F5), &TfrmFreeInfo::ActionResetViewModeExecute);
    ActionMove =
        make("Внести в краткий список|Внести до скороченого переліку", QStyle::SP_ArrowRight,
             QKeySequence(Qt::Key_F8), &TfrmFreeInfo::ActionMoveExecute);
    ActionNew = make("Новая|Нова", QStyle::SP_FileIcon, QKeySequence(Qt::Key_Insert),
                     &TfrmFreeInfo::ActionNewExecute);
    ActionEdit = make("Правка|Правка", QStyle::SP_FileDialogContentsView, QKeySequence(Qt::Key_F4),
                      &TfrmFreeInfo::ActionEditExecute);
    ActionDelete = make("Удалить|Вилучити", QStyle::SP_TrashIcon, QKeySequence(Qt::Key_Delete),
                        &TfrmFreeInfo::ActionDeleteExecute);
    ActionSave = make("Сохранить|Записати", QStyle::SP_DialogSaveButton,
                      QKeySequence(Qt::CTRL | Qt::Key_S), &TfrmFreeInfo::ActionSaveExecute);
    ActionCancel = make("Отменить|Скасувати", QStyle::SP_DialogCancelButton, {},
                        &TfrmFreeInfo::ActionCancelExecute);
    ActFind = make("Поиск|Пошук", QStyle::SP_FileDialogContentsView, QKeySequence(Qt::Key_F7),
                   &TfrmFreeInfo::ActFindExecute);
    ActFindNext = make("Поиск далее от курсора|Пошук далі від курсору", QStyle::SP_ArrowDown,
                       QKeySequence(Qt::Key_F3), &TfrmFreeInfo::ActFindNextExecute);
    // Exit has no slot of its own and closes the window directly; FtbClose is a separate toolbar
    // copy so it can be hidden in picker mode while the menu entry stays.
    ActionClose = make("Выход|Вихід", QStyle::SP_DialogCloseButton, {}, nullptr);
    connect(ActionClose, &QAction::triggered, this, &QWidget::close);
    FtbClose = new QAction(ActionClose->icon(), ActionClose->text(), this);
    FtbClose->setToolTip(ActionClose->text());
    connect(FtbClose, &QAction::triggered, this, &QWidget::close);
    ToExcelAct = make("Экспорт данных в MS Excel|Експорт даних в MS Excel", QStyle::SP_DriveFDIcon,
                      {}, nullptr);
    // The export action has no slot and is created disabled.
    ToExcelAct->setEnabled(false);
    for (QAction* a : {ActionSelect, ActionResetViewMode, ActionMove, ActionNew, ActionEdit,
                       ActionDelete, ActionSave, ActFind, ActFindNext})
        a->setShortcutContext(Qt::WindowShortcut);
    const std::pair<QAction*, const char*> names[] = {
        {ActionSelect, "ActionSelect"}, {ActionResetViewMode, "ActionResetViewMode"},
        {ActionMove, "ActionMove"},     {ActionNew, "ActionNew"},
        {ActionEdit, "ActionEdit"},     {ActionDelete, "ActionDelete"},
        {ActionSave, "ActionSave"},     {ActionCancel, "ActionCancel"},
        {ActFind, "ActFind"},           {ActFindNext, "ActFindNext"},
        {ActionClose, "ActionClose"},   {ToExcelAct, "ToExcelAct"}};
    for (const auto& [action, name] : names)
        action->setObjectName(QLatin1String(name));

    QMenu* file = menuBar()->addMenu(GetLangText("Файл|Файл"));
    file->addAction(ActionSelect);
    file->addAction(ToExcelAct);
    file->addSeparator();
    file->addAction(ActionClose);
    QMenu* edit = menuBar()->addMenu(GetLangText("Правка|Правка"));
    for (QAction* a : {ActionNew, ActionEdit, ActionDelete})
        edit->addAction(a);
    edit->addSeparator();
    edit->addAction(ActionSave);
    edit->addAction(ActionCancel);
    edit->addSeparator();
    edit->addAction(ActionResetViewMode);
    edit->addAction(ActionMove);
    QMenu* search = menuBar()->addMenu(GetLangText("Поиск|Пошук"));
    search->addAction(ActFind);
    search->addAction(ActFindNext);

    tbMain = addToolBar(QStringLiteral("tbMain"));
    tbMain->setObjectName(QStringLiteral("tbMain"));
    tbMain->setMovable(false);
    tbMain->setToolButtonStyle(Qt::ToolButtonIconOnly);
    tbMain->addAction(ActionSelect);
    tbMain->addSeparator();
    tbMain->addAction(ActionResetViewMode);
    tbMain->addAction(ActionMove);
    tbMain->addSeparator();
    for (QAction* a : {ActionNew, ActionEdit, ActionDelete, ActionSave, ActionCancel})
        tbMain->addAction(a);
    tbMain->addSeparator();
    // The search label and box sit in the toolbar between the edit actions and Find.
    auto* lbl = new QLabel(GetLangText("Поиск|Пошук") + QStringLiteral(": "), this);
    tbMain->addWidget(lbl);
    tbMain->addWidget(cbContext);
    tbMain->addAction(ActFind);
    tbMain->addAction(ActFindNext);
    tbMain->addSeparator();
    tbMain->addAction(FtbClose);
}

bool TfrmFreeInfo::Init(int Zoom, int DirId, QObject* AnswerWindow, const QString& Filter,
                        bool ShortView, QString* ErrorText) {
    // This size applies until LoadSettings restores a stored placement; with nothing stored
    // LoadFormSettings keeps it and centres the window.
    resize(630, 470);
    MasterHandle = AnswerWindow;
    FormID = DirId;
    TDirInfo info;
    // ErrorText must point to a string: each failure fills it and returns false before the window
    // is shown.
    if (!ReadDirInfo(FRemote, DirId, info)) {
        *ErrorText =
            GetLangText("Невозможно открыть классификатор:|Неможливо відкрити класифікатор:") +
            QStringLiteral("\n") + GetDirectoryName(DirId);
        return false;
    }
    FCanDeleteAnyRec = info.IsActive;
    FDefaultCaption = GetLangText(info.Name);
    ShortFieldName = info.ShortField;
    if (!FModel->Open(info, ReadDirColumns(FRemote, DirId), Filter)) {
        *ErrorText =
            GetLangText(QStringLiteral("Невозможно открыть файл базы данных: ") + info.FileName +
                        QStringLiteral(" |Неможливо відкрити файл бази даних: ") + info.FileName);
        return false;
    }
    // Settings are read after the model is open because LoadSettings hands the short array to the
    // model, and before the short-view decision below, which needs FShortViewOnInit.
    LoadSettings();
    FNeedResult = true;
    BuildColumns();
    SetZoom(Zoom);
    // FAutoShortView marks a short view asked for by the caller rather than by the stored setting.
    // Example: ShortView true and stored false gives true; a stored true always gives false. It is
    // saved on close.
    FAutoShortView = ShortView && !FShortViewOnInit;
    if (ShortView || FShortViewOnInit) SetShortViewMode(true);
    if (!FShortViewMode) UpdateCaption();
    UpdateActions();
    return true;
}

void TfrmFreeInfo::LoadSettings() {
    QStringList pairs;
    try {
        // A settings read that throws is treated as empty settings, so the picker still opens.
        pairs = LoadFormSettings(this, FreeDirSection(FormID));
    } catch (...) {
        pairs.clear();
    }
    const TFreeDirSettings s = ParseFreeDirSettings(FormID, pairs);
    FHistory = s.History;
    cbContext->clear();
    cbContext->addItems(FHistory);
    // No history line is preselected and the edit text is emptied, so a search starts only from
    // what the user types.
    cbContext->setCurrentIndex(-1);
    cbContext->setEditText(QString());
    FShortArray = s.ShortArray;
    FShortViewOnInit = s.ShortViewOnInit;
    FModel->SetShortArray(FShortArray);
}

void TfrmFreeInfo::BuildColumns() {
    const QList<TDirColumn>& cols = FModel->Columns();
    QHeaderView* h = grdDir->horizontalHeader();
    h->setSectionResizeMode(QHeaderView::Interactive);
    // Column -1 clears the sort indicator, so enabling sorting at the end of this method does not
    // reorder the rows.
    h->setSortIndicator(-1, Qt::AscendingOrder);
    // FBaseWidths starts from the column definitions; SetZoom scales it and FitColumns distributes
    // space from it.
    FBaseWidths.clear();
    FMemoRows = false;
    for (int c = 0; c < cols.size(); ++c) {
        FBaseWidths << cols[c].Width;
        grdDir->setColumnHidden(c, !cols[c].Visible);
        h->resizeSection(c, cols[c].Width);
        // Rows wrap only when a visible text column can hold more than kSingleLineLimit
        // characters.
        if (cols[c].Visible && cols[c].FieldType == dftText && cols[c].FieldSize > kSingleLineLimit)
            FMemoRows = true;
    }
    FCaptionColumn = 0;
    grdDir->setWordWrap(FMemoRows);
    const bool shortField = FModel->HasShortField();
    // Several rows can be selected only with a short field, because Move and Delete then act on
    // all selected records; the row header showing the short marks is visible only in that case.
    grdDir->setSelectionMode(shortField ? QAbstractItemView::ExtendedSelection
                                        : QAbstractItemView::SingleSelection);
    grdDir->verticalHeader()->setVisible(shortField);
    ActionResetViewMode->setVisible(shortField);
    ActionMove->setVisible(shortField);
    // Column 0 becomes the group column only for DIR_CUSTOMS when its first column is rootkey; the
    // value is passed to SetViewMode.
    if (FormID == DIR_CUSTOMS && !cols.isEmpty() &&
        cols[0].FieldName.compare(QLatin1String("rootkey"), Qt::CaseInsensitive) == 0)
        FGroupColumn = 0;
    FModel->SetViewMode(false, FGroupColumn);
    grdDir->setSortingEnabled(true);
}

void TfrmFreeInfo::ShowPicker() {
    // The toolbar close button is hidden while picking; UpdateActions shows it again when editing
    // or when no result is needed.
    FtbClose->setVisible(false);
    show();
    raise();
    activateWindow();
    grdDir->setFocus(Qt::OtherFocusReason);
    // With no current cell the first data row is focused.
    if (!grdDir->currentIndex().isValid()) ShowRecord(-1, 0);
    // Fitting is done after show because the viewport width is still 0 before layout and
    // FitColumns then does nothing.
    FitColumns();
    FitRowHeights();
    UpdateActions();
}

int TfrmFreeInfo::FocusedRecord() const {
    return FModel->RecordOfRow(grdDir->currentIndex().row());
}

QList<int> TfrmFreeInfo::SelectedRecords() const {
    // Selection ranges may overlap, so rows are sorted and deduplicated before mapping to records.
    // Example: ranges 2–4 and 3–5 give rows 2, 3, 4, 5; rows whose record is negative are dropped.
    QList<int> rows;
    for (const QItemSelectionRange& r : grdDir->selectionModel()->selection())
        for (int row = r.top(); row <= r.bottom(); ++row)
            rows << row;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QList<int> recs;
    for (int row : rows) {
        const int rec = FModel->RecordOfRow(row);
        if (rec >= 0) recs << rec;
    }
    return recs;
}

void TfrmFreeInfo::FocusRow(int Row, int Column, bool Center) {
    // Rows outside the model are ignored.
    if (Row < 0 || Row >= FModel->rowCount()) return;
    int col = Column >= 0 ? Column : grdDir->currentIndex().column();
    const int n = FModel->columnCount();
    auto focusable = [&](int c) {
        return c >= 0 && c < n && !grdDir->isColumnHidden(c) &&
               !(FShortViewMode && c == FModel->ShortColumn());
    };
    // Falls back from the requested or current column to the first visible column that is not the
    // short column in short view, then to 0. Example: current column 0 is the short column in
    // short view, column 1 hidden, column 2 visible: column 2 is used.
    if (!focusable(col)) {
        col = -1;
        for (int c = 0; c < n && col < 0; ++c)
            if (focusable(c)) col = c;
        if (col < 0) col = 0;
    }
    const QModelIndex idx = FModel->index(Row, col);
    // ClearAndSelect with Rows makes focusing a row also collapse any multiple selection to it.
    grdDir->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect |
                                                       QItemSelectionModel::Rows);
    grdDir->scrollTo(idx, Center ? QAbstractItemView::PositionAtCenter
                                 : QAbstractItemView::EnsureVisible);
}

void TfrmFreeInfo::ShowRecord(int Record, int FallbackRow) {
    // Uses the record's row when present; otherwise scans down from FallbackRow, clamped into
    // range, for a data row, then up. Example: 10 rows, FallbackRow 12, row 9 a spanning row: the
    // downward scan starts at 9 and finds nothing, the upward scan finds 8.
    int row = Record >= 0 ? FModel->RowOfRecord(Record) : -1;
    const int rows = FModel->rowCount();
    if (row < 0) {
        // std::max keeps the clamp range valid for an empty model; with 0 rows neither scan runs
        // and nothing is focused.
        for (int r = std::clamp(FallbackRow, 0, std::max(rows - 1, 0)); r < rows && row < 0; ++r)
            if (FModel->IsDataRow(r)) row = r;
        for (int r = std::min(FallbackRow, rows - 1); r >= 0 && row < 0; --r)
            if (FModel->IsDataRow(r)) row = r;
    }
    if (row >= 0) FocusRow(row);
}

void TfrmFreeInfo::OnCurrentChanged(const QModelIndex& Current, const QModelIndex& Previous) {
    // FRestoringRow is set while LeaveEditRow puts the focus back on the edited row, so that move
    // does not start another leave.
    if (FRestoringRow || !Current.isValid()) return;
    // In the short view the short column takes no focus.
    if (FShortViewMode && Current.column() == FModel->ShortColumn()) {
        // The refocus is queued so the current index is not changed inside the selection model's
        // own change notification.
        QMetaObject::invokeMethod(
            this, [this, row = Current.row()] { FocusRow(row, -1); }, Qt::QueuedConnection);
        return;
    }
    if (FModel->Editing()) {
        const int rec = FModel->RecordOfRow(Current.row());
        // Moving to another record's row goes through LeaveEditRow, which posts first; moving
        // within the edited record only opens an editor in the new cell.
        if (rec != FModel->EditRecord()) {
            QMetaObject::invokeMethod(
                this, [this, rec, col = Current.column()] { LeaveEditRow(rec, col); },
                Qt::QueuedConnection);
        } else {
            QMetaObject::invokeMethod(
                this, [this] { EditCurrentCell(); }, Qt::QueuedConnection);
        }
    }
    // Actions depend on the row, not the column, so column moves within a row skip the refresh.
    if (Current.row() != Previous.row()) UpdateActions();
}

// Moving to another row while editing writes the record first; a record that
// cannot be written keeps the focus.
void TfrmFreeInfo::LeaveEditRow(int TargetRecord, int Column) {
    if (!FModel->Editing()) return;
    const int editRec = FModel->EditRecord();
    // The call is queued, so the current row is checked again; if it is back on the edited record
    // there is nothing to leave.
    if (FModel->RecordOfRow(grdDir->currentIndex().row()) == editRec) return;
    // The value in an open editor is committed before Post so typed text is part of the written
    // record.
    FDelegate->CommitOpenEditor();
    // A record that cannot be posted takes the focus back, in the column the user was moving to,
    // and its editor reopens.
    if (!FModel->Post()) {
        FRestoringRow = true;
        FocusRow(FModel->RowOfRecord(editRec), Column);
        FRestoringRow = false;
        EditCurrentCell();
        return;
    }
    // The target row is looked up by record after the post rather than keeping the old row number.
    const int row = FModel->RowOfRecord(TargetRecord);
    if (row >= 0) FocusRow(row, Column);
    UpdateActions();
}

void TfrmFreeInfo::EditCurrentCell() {
    // Does nothing outside an edit or while an editor is already open, and opens editors only in
    // editable cells of the edited record.
    if (!FModel->Editing() || grdDir->EditorOpen()) return;
    const QModelIndex idx = grdDir->currentIndex();
    if (!idx.isValid() || FModel->RecordOfRow(idx.row()) != FModel->EditRecord()) return;
    if (idx.flags() & Qt::ItemIsEditable) grdDir->edit(idx);
}

// Decides whether an editor may open: never on a non-data row or a read-only column, during an
// edit only on the edited record, otherwise only if the model starts editing that record; a
// refusal beeps.
bool TfrmFreeInfo::BeginCellEdit(const QModelIndex& Index) {
    const int rec = FModel->RecordOfRow(Index.row());
    if (rec < 0 || !FModel->ColumnEditable(Index.column())) return false;
    if (FModel->Editing()) return rec == FModel->EditRecord();
    if (!FModel->BeginEdit(rec)) {
        QApplication::beep();
        return false;
    }
    return true;
}

bool TfrmFreeInfo::event(QEvent* e) {
    // A WM_DIRSELECT answer is passed to HandleNestedAnswer with its WParam and text, and Result 1
    // marks it handled.
    if (TAppEvent::Is(e, WM_DIRSELECT)) {
        auto* ae = static_cast<TAppEvent*>(e);
        HandleNestedAnswer(int(ae->WParam()), ae->Text());
        ae->Result = 1;
        return true;
    }
    return QMainWindow::event(e);
}

void TfrmFreeInfo::changeEvent(QEvent* e) {
    QMainWindow::changeEvent(e);
    if (e->type() != QEvent::ActivationChange) return;
    if (isActiveWindow()) {
        // Regaining activation clears ChildHandle, so the next deactivation closes the window
        // again.
        ChildHandle = nullptr;
        return;
    }
    // Losing the activation closes the picker, unless a window of its own took it.
    if (!ChildHandle && !FClosing && isVisible())
        QTimer::singleShot(0, this, [this] {
            if (!isActiveWindow() && !ChildHandle && !FClosing && isVisible()) close();
        });
}

bool TfrmFreeInfo::eventFilter(QObject* watched, QEvent* e) {
    auto* corner = qobject_cast<QAbstractButton*>(watched);
    // Only with a short field is the corner painted as a header holding the short mark; returning
    // true suppresses the button's own painting.
    if (corner && e->type() == QEvent::Paint && FModel->HasShortField()) {
        QPainter p(corner);
        QStyleOptionHeader opt;
        opt.initFrom(corner);
        opt.rect = corner->rect();
        opt.text = TDirModel::ShortMark();
        opt.textAlignment = Qt::AlignCenter;
        opt.position = QStyleOptionHeader::OnlyOneSection;
        corner->style()->drawControl(QStyle::CE_Header, &opt, &p, corner);
        return true;
    }
    return QMainWindow::eventFilter(watched, e);
}

void TfrmFreeInfo::closeEvent(QCloseEvent* e) {
    FClosing = true;
    // An open edit is discarded on close, not posted: the editor closes with its cached value
    // reverted and the model cancels the edit.
    if (FModel->Editing()) {
        if (QWidget* ed = FDelegate->OpenEditor())
            Q_EMIT FDelegate->closeEditor(ed, QAbstractItemDelegate::RevertModelCache);
        FModel->CancelEdit();
    }
    // Only history and short array go into the settings; FreeDirPrivateList adds the short-view
    // state and FAutoShortView.
    TFreeDirSettings s;
    s.History = FHistory;
    s.ShortArray = FShortArray;
    SaveFormSettings(this, FreeDirSection(FormID),
                     FreeDirPrivateList(s, FShortViewMode, FAutoShortView));
    e->accept();
}

void TfrmFreeInfo::UpdateCaption() {
    QString caption = FDefaultCaption + u' ';
    if (FShortViewMode)
        caption += FormatText(QStringLiteral(" (%s)"), {GetLangText("краткий|скорочений")});
    setWindowTitle(caption);
}

void TfrmFreeInfo::UpdateActions() {
    // Signals may arrive before the actions exist; until then there is nothing to update.
    if (!ActionSelect) return;
    const bool editing = FModel->Editing();
    const bool shortField = FModel->HasShortField();
    const bool canWrite = FModel->CanWrite();
    const QList<int> selected = SelectedRecords();
    const int focused = FocusedRecord();

    ActionSave->setVisible(editing);
    ActionSave->setEnabled(editing);
    ActionCancel->setVisible(editing);
    ActionCancel->setEnabled(editing);
    // The toolbar close button shows while editing or when the window returns no result.
    FtbClose->setVisible(editing || !FNeedResult);
    FtbClose->setEnabled(true);
    ActionSelect->setVisible(FNeedResult);
    // Select needs a focused record and exactly one selected record.
    ActionSelect->setEnabled(!editing && focused >= 0 && selected.size() == 1);
    // New records cannot be added while the short view is shown.
    ActionNew->setEnabled(!editing && canWrite && !FShortViewMode);
    ActionEdit->setEnabled(!editing && canWrite && focused >= 0);
    ActionDelete->setEnabled(!editing && canWrite && !selected.isEmpty());
    ActionResetViewMode->setVisible(shortField);
    ActionMove->setVisible(shortField);
    ActionResetViewMode->setEnabled(!editing && shortField && !FShortArray.isEmpty());
    ActionMove->setEnabled(!editing && shortField && !selected.isEmpty());
    ActionResetViewMode->setText(GetLangText(FShortViewMode ? "Полный список|Повний перелік"
                                                            : "Краткий список|Скорочений перелік"));
    ActionMove->setText(GetLangText(
        FShortViewMode ? "Исключить из краткого списка|Виключити із скороченого переліку"
                       : "Внести в краткий список|Внести до скороченого переліку"));
    for (QAction* a : {ActionResetViewMode, ActionMove}) {
        a->setToolTip(a->text());
        a->setStatusTip(a->text());
    }
    // Find needs a search text that is not empty after normalizing.
    ActFind->setEnabled(!editing && !NormalizeSearchText(cbContext->currentText()).isEmpty());
    ActFindNext->setEnabled(!editing && FFindNextEnabled);
    cbContext->setEnabled(!editing);
    // Header clicks would re-sort rows under the edited record, so sorting by click is off during
    // an edit.
    grdDir->horizontalHeader()->setSectionsClickable(!editing);

    switch (FModel->State()) {
    case TDirState::Edit:
        lblStateImage->setPixmap(StdIcon(QStyle::SP_FileDialogDetailedView).pixmap(16, 16));
        lblState->setText(GetLangText("правка|правка"));
        break;
    case TDirState::Insert:
        lblStateImage->setPixmap(StdIcon(QStyle::SP_FileIcon).pixmap(16, 16));
        lblState->setText(GetLangText("новая|нова"));
        break;
    case TDirState::Browse:
        lblStateImage->setPixmap(StdIcon(QStyle::SP_FileDialogListView).pixmap(16, 16));
        lblState->setText(GetLangText("просмотр|перегляд"));
        break;
    }
    // During an edit the status bar shows the edited record's caption-column text, otherwise the
    // number of data rows.
    if (editing)
        lblCount->setText(FModel->CellText(FModel->EditRecord(), FCaptionColumn));
    else
        lblCount->setText(
            LangFormat(QStringLiteral("Позиций: %d|Позицій: %d"), {FModel->DataRowCount()}));
}

void TfrmFreeInfo::AfterRowsRebuilt() {
    // Spans are cleared first because rebuilding changes which rows are data rows; each non-data
    // row then spans all columns when there is more than one.
    grdDir->clearSpans();
    const int n = FModel->columnCount();
    for (int r = 0; r < FModel->rowCount() && n > 1; ++r)
        if (!FModel->IsDataRow(r)) grdDir->setSpan(r, 0, 1, n);
    // Heights are fitted after the event loop runs, once the view has laid out the new rows.
    QTimer::singleShot(0, this, [this] { FitRowHeights(); });
    UpdateActions();
}

void TfrmFreeInfo::SetZoom(int Zoom) {
    // Zero, negative or unchanged zoom does nothing. The scale is relative to the current zoom:
    // from 100 to 125 the factor is 1.25, so a base width of 80 becomes 100.
    if (Zoom <= 0 || Zoom == FCurrentZoom) return;
    const double factor = double(Zoom) / FCurrentZoom;
    QFont f = grdDir->font();
    if (f.pointSizeF() > 0) f.setPointSizeF(f.pointSizeF() * factor);
    // A zoom from 96 to 103 sets the font to 8 points whatever the factor gave.
    if (Zoom >= 96 && Zoom <= 103) f.setPointSize(8);
    grdDir->setFont(f);
    grdDir->horizontalHeader()->setFont(f);
    grdDir->verticalHeader()->setFont(f);
    for (int& w : FBaseWidths)
        w = std::max(10, int(w * factor + 0.5));
    for (int c = 0; c < FBaseWidths.size(); ++c)
        grdDir->horizontalHeader()->resizeSection(c, FBaseWidths[c]);
    grdDir->verticalHeader()->setDefaultSectionSize(QFontMetrics(f).height() + 6);
    FCurrentZoom = Zoom;
    FitColumns();
}

// Columns that are not fixed share the width the fixed ones leave.
void TfrmFreeInfo::FitColumns() {
    // Runs only once BuildColumns has filled widths for each model column.
    if (!FModel || FBaseWidths.size() != FModel->columnCount()) return;
    const int avail = grdDir->viewport()->width();
    if (avail <= 0) return;
    const QList<TDirColumn>& cols = FModel->Columns();
    int fixed = 0, flex = 0;
    for (int c = 0; c < cols.size(); ++c) {
        if (!cols[c].Visible) continue;
        (cols[c].Fixed ? fixed : flex) += FBaseWidths[c];
    }
    // Only visible non-fixed columns stretch; with none there is nothing to fit.
    if (flex <= 0) return;
    const int room = avail - fixed;
    for (int c = 0; c < cols.size(); ++c) {
        if (!cols[c].Visible) continue;
        // Example: viewport 600, fixed 100, flexible 400 gives room 500, so a base width of 80
        // becomes 100. If room is at most half the flexible total, base widths stay; stretched
        // columns are at least 30 pixels; qint64 keeps the product from overflowing.
        const int w = cols[c].Fixed || room <= flex / 2
                          ? FBaseWidths[c]
                          : std::max(30, int(qint64(FBaseWidths[c]) * room / flex));
        grdDir->horizontalHeader()->resizeSection(c, w);
    }
}

// Long texts wrap: the rows in sight grow to show them.
void TfrmFreeInfo::FitRowHeights() {
    // FFitting blocks re-entry while rows are being resized.
    if (!FMemoRows || FFitting || !FModel) return;
    FFitting = true;
    const int first = grdDir->rowAt(0);
    if (first >= 0) {
        int last = grdDir->rowAt(grdDir->viewport()->height() - 1);
        if (last < 0) last = FModel->rowCount() - 1;
        // Only rows in sight, at most 201 from the first, and only data rows are resized; rowAt
        // gives -1 when the view extends past the last row, so the last row is used.
        for (int r = first; r <= std::min(last, first + 200); ++r)
            if (FModel->IsDataRow(r)) grdDir->resizeRowToContents(r);
    }
    FFitting = false;
}

// ---------------------------------------------------------------- opening

TfrmFreeInfo* OpenDirectoryPicker(int Zoom, int DirId, QObject* AnswerWindow,
                                  const QString& SearchText, const QString& Filter, bool ShortView,
                                  TdmRemote* Remote) {
    // A null Remote means the shared TdmRemote instance.
    TdmRemote& remote = Remote ? *Remote : *TdmRemote::Instance();
    QWidget* owner = qobject_cast<QWidget*>(AnswerWindow);
    // The picker's parent is the asking window's top-level window; a non-widget or null answer
    // object gives a window without parent.
    auto* w = new TfrmFreeInfo(remote, owner ? owner->window() : nullptr);
    QString error;
    bool ok = false;
    try {
        // Exceptions from Init, showing or the first search are caught so every failure ends in
        // the error box below.
        ok = w->Init(Zoom, DirId, AnswerWindow, Filter, ShortView, &error);
        if (ok) {
            w->ShowPicker();
            if (!SearchText.isEmpty()) w->InitSearch(SearchText);
        }
    } catch (const std::exception& ex) {
        ok = false;
        error = QString::fromLocal8Bit(ex.what());
    } catch (...) {
        ok = false;
    }
    if (!ok) {
        // A failed window is never left open: it is deleted here and nullptr is returned.
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        delete w;
        // Without an exception message the generic cannot-open text with the directory name is
        // used.
        if (error.isEmpty())
            error =
                GetLangText("Невозможно открыть классификатор:|Неможливо відкрити класифікатор:") +
                QStringLiteral("\n") + GetDirectoryName(DirId);
        MessageBoxLang(nullptr, error, QStringLiteral("Ошибка|Помилка"),
                       MB_OK | MB_ICONERROR | MB_TASKMODAL);
        return nullptr;
    }
    return w;
}

QString ValidTodayFilter(TdmRemote* Remote) {
    TdmRemote& remote = Remote ? *Remote : *TdmRemote::Instance();
    // Builds the remote engine's validity condition for today's date in ISO form.
    return ValidityCondition(remote.Engine(), QDate::currentDate().toString(Qt::ISODate));
}

QString CustomsOfficeFilter(int DirId, const QString& MainCode) {
    // DirId 700 gets today's validity filter instead of a customs filter.
    if (DirId == 700) return ValidTodayFilter();
    TDataCache* cache = TDataCache::Instance();
    const QString main = MainCode.trimmed();
    // Otherwise the filter is the rootkey of the main code's row in the "duane" cache, for example
    // rootkey 5 gives "rootkey=5"; no cache, a blank code, a code not found or a rootkey of 0 or
    // less give an empty filter.
    if (cache && !main.isEmpty() &&
        cache->FindKey(QStringLiteral("duane"), QStringLiteral("code"), main)) {
        const int rootkey = cache->GetValuesByName(QStringLiteral("rootkey")).toInt();
        if (rootkey > 0) return FormatText(QStringLiteral("rootkey=%d"), {rootkey});
    }
    return {};
}
