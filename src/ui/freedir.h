// The directory picker: a modeless window that shows one directory, lets the
// user search it, keep a short list, add, edit and delete entries, and sends
// the chosen entry to the window that asked for it (WM_DIRSELECT).
#pragma once

#include "dirdata.h"
#include "dirmodel.h"

#include <QComboBox>
#include <QMainWindow>
#include <QPointer>
#include <QTableView>

class QLabel;
class QToolBar;
class TdmRemote;
class TfrmFreeInfo;
class TFreeDirDelegate;

// The grid: its own keys, row indicators that toggle the short list.
class TFreeDirGrid : public QTableView {
    Q_OBJECT
public:
    explicit TFreeDirGrid(TfrmFreeInfo* Form);
    bool EditorOpen() const { return state() == QAbstractItemView::EditingState; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    TfrmFreeInfo* FForm;
};

// Search box with its history: no drop-down for an empty history.
class TSearchBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void showPopup() override;
    void hidePopup() override;
Q_SIGNALS:
    void PopupClosed();
};

class TfrmFreeInfo : public QMainWindow {
    Q_OBJECT
public:
    TfrmFreeInfo(TdmRemote& Remote, QWidget* parent = nullptr);
    ~TfrmFreeInfo() override;

    // Steps of opening before the window is shown; false with ErrorText set.
    bool Init(int Zoom, int DirId, QObject* AnswerWindow, const QString& Filter, bool ShortView,
              QString* ErrorText);
    // Shows the window and gives the grid the focus.
    void ShowPicker();
    // The caller's search: no history, the found row about in the middle.
    void InitSearch(const QString& Text);

    // The directory shown.
    int DirId() const { return FormID; }
    // 1 found at a cell's start, 2 inside; 0 nothing found.
    int SearchState() const { return FSearchState; }
    // The window of its own (a nested picker, a box) that holds the activation; null when none.
    QObject* ChildWindow() const { return ChildHandle; }
    TDirModel* Model() const { return FModel; }
    TdmRemote& Remote() const { return FRemote; }
    bool ShortViewMode() const { return FShortViewMode; }
    bool ShortViewOnInit() const { return FShortViewOnInit; }
    bool AutoShortView() const { return FAutoShortView; }
    const QStringList& ShortArray() const { return FShortArray; }
    const QStringList& History() const { return FHistory; }
    int SearchColumn() const { return FSearchColumn; }
    bool FindNextEnabled() const { return FFindNextEnabled; }
    int CurrentZoom() const { return FCurrentZoom; }
    int CaptionColumn() const { return FCaptionColumn; }
    int GroupColumn() const { return FGroupColumn; }
    // The text highlighted in the searched column; empty when none.
    QString HighlightText() const;

    int FocusedRecord() const;
    QList<int> SelectedRecords() const;
    // Focuses a grid row (selects it and scrolls it into view, or to the middle).
    void FocusRow(int Row, int Column = -1, bool Center = false);

    bool DoSearch(const QString& Text, bool Initial = false);
    void SetShortViewMode(bool Short);
    void ToggleShortValue(int Row);
    void SetZoom(int Zoom);
    // The answer XML of the selected rows; empty when there is nothing to send.
    QString BuildAnswer() const;
    // Opens the nested picker of a picker-button cell.
    void OpenNestedPicker(const QModelIndex& Index, const QString& Text);
    // The cell editor is about to open on Index: the record goes into editing.
    bool BeginCellEdit(const QModelIndex& Index);

public Q_SLOTS:
    void ActionSelectExecute();
    void ActionResetViewModeExecute();
    void ActionMoveExecute();
    void ActionNewExecute();
    void ActionEditExecute();
    void ActionDeleteExecute();
    void ActionSaveExecute();
    void ActionCancelExecute();
    void ActFindExecute();
    void ActFindNextExecute();
    void UpdateActions();
    void UpdateCaption();

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    friend class TFreeDirGrid;
    void CreateActions();
    void BuildColumns();
    void LoadSettings();
    void FitColumns();
    void FitRowHeights();
    void AfterRowsRebuilt();
    void OnCurrentChanged(const QModelIndex& Current, const QModelIndex& Previous);
    void LeaveEditRow(int TargetRecord, int Column);
    void HandleNestedAnswer(int DirId, const QString& Xml);
    void EditCurrentCell();
    void ShowRecord(int Record, int FallbackRow);
    QList<int> SearchColumns() const;
    int ShowBox(const QString& Text, const QString& Caption, unsigned Flags);

    int FormID = 0;
    QPointer<QObject> MasterHandle;
    bool FNeedResult = false;
    bool FCanDeleteAnyRec = false;
    QString FDefaultCaption;
    QString ShortFieldName;
    QString FindText;
    int FSearchState = 0;
    QPointer<QObject> ChildHandle;

    // Commands (found by object name, as the members are called).
    QAction* ActionSelect = nullptr;
    QAction* ActionResetViewMode = nullptr;
    QAction* ActionMove = nullptr;
    QAction* ActionNew = nullptr;
    QAction* ActionEdit = nullptr;
    QAction* ActionDelete = nullptr;
    QAction* ActionSave = nullptr;
    QAction* ActionCancel = nullptr;
    QAction* ActFind = nullptr;
    QAction* ActFindNext = nullptr;
    QAction* ActionClose = nullptr;
    QAction* ToExcelAct = nullptr;

    TFreeDirGrid* grdDir = nullptr;
    TSearchBox* cbContext = nullptr;
    TFreeDirDelegate* FDelegate = nullptr;
    QToolBar* tbMain = nullptr;
    QLabel* lblStateImage = nullptr;
    QLabel* lblState = nullptr;
    QLabel* lblCount = nullptr;

    TdmRemote& FRemote;
    TDirModel* FModel = nullptr;
    QStringList FShortArray;
    QStringList FHistory;
    bool FShortViewMode = false;
    bool FShortViewOnInit = false;
    bool FAutoShortView = false;
    bool FSearchOnInit = false;
    QString FInitStrParam;
    bool FFindNextEnabled = false;
    int FSearchColumn = -1;
    int FCurrentZoom = 100;
    int FCaptionColumn = 0;
    int FGroupColumn = -1;
    bool FMemoRows = false;
    bool FClosing = false;
    bool FRestoringRow = false;
    QList<int> FBaseWidths;
    QString FHighlight;
    QAction* FtbClose = nullptr;
    bool FFitting = false;
    int FNestedRecord = -1;
    int FNestedColumn = -1;
};

// Opens the picker of directory DirId for AnswerWindow, which later receives
// the choice as WM_DIRSELECT (WParam: DirId; Text: the answer XML; Data: the
// picker). SearchText is searched at once; Filter is an SQL condition on the
// directory's table written by the program; ShortView starts in the short
// list. Remote defaults to the process-wide database client. Null, after an
// error box, when the directory cannot be opened.
TfrmFreeInfo* OpenDirectoryPicker(int Zoom, int DirId, QObject* AnswerWindow,
                                  const QString& SearchText = {}, const QString& Filter = {},
                                  bool ShortView = false, TdmRemote* Remote = nullptr);

// The filter of the directories valid today (700, 900) in the dialect of the
// database the picker reads.
QString ValidTodayFilter(TdmRemote* Remote = nullptr);
// The filter of a customs office pick: offices valid today (700), or the
// offices under the main office MainCode (800; none when it is not known).
QString CustomsOfficeFilter(int DirId, const QString& MainCode);
