// The goods import window: a workbook's sheets beside the scheme tree that
// tells which rows, columns and cells hold the goods, the named schemes, and
// the answer (WM_DIRSELECT, id 500) that fills the editor's goods grid.
#pragma once

#include "loadxlsitem.h"
#include "workbook.h"
#include "worker.h"
#include "xlsschemes.h"

#include <QComboBox>
#include <QMainWindow>
#include <QPointer>
#include <QStyledItemDelegate>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTabWidget;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class TSheetView;
class TfrmLoadInvoice;

inline constexpr int kExcelImportId = 500;

// The scheme box: opening its list moves the shown name to the top.
class TShemeComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void showPopup() override;
Q_SIGNALS:
    void PopupOpening();
};

// Editors of the tree's worksheet column: a spin box for rows, upper-case text
// for cells, the sheet's columns for column items.
class TXlsColDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TXlsColDelegate(TfrmLoadInvoice* Form);
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    TfrmLoadInvoice* FForm;
};

class TfrmLoadInvoice : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmLoadInvoice(QWidget* parent = nullptr);
    ~TfrmLoadInvoice() override;

    // Chooses the workbook (the file dialog unless tests replace it): title,
    // start folder, filter; an empty answer is a cancel.
    using TFileChooser = std::function<QString(QWidget* Parent, const QString& Title,
                                               const QString& Folder, const QString& Filter)>;
    static void SetFileChooser(TFileChooser Chooser);
    // Reads a workbook on the worker thread (the readers unless tests replace it).
    using TWorkbookReader =
        std::function<TWorkbookResult(const QString& FileName, const TReadProgress& Progress)>;
    static void SetWorkbookReader(TWorkbookReader Reader);

    // Opening steps (see OpenExcelImport): false when no file was chosen.
    bool OpenWorkbook(bool UseStoredFolder);
    // Starts reading a file on the worker; the window takes no command until
    // the read has ended. False while another read runs.
    bool LoadWorkbookFile(const QString& FileName);
    bool Reading() const { return FReading; }
    void BuildTree();
    void RestoreSettings(const QRect& Bounds, int Zoom);
    void SetAnswerWindow(QObject* Window) { FAnswerWindow = Window; }

    // The commands.
    void dxSpreadSheetActiveSheetChanged();
    void ActionSetXlsRowColExecute(int Item);
    void ActionSelectRangeExecute();
    void ActionLoadExecute();
    void ActionOpenFileExecute();
    void ActionSaveShemeExecute(bool AsNew);
    void ActionDeleteShemeExecute();
    void ActionDelPrevExecute();
    void LoadShemeList();
    void LoadSelectedSheme();
    // Double-clicks on the sheet with an item node focused.
    void SheetColumnDoubleClicked(int Col);
    void SheetRowDoubleClicked(int Row);
    void SheetCellDoubleClicked(int Row, int Col);
    // Prepares the sheet pop-up menu for a click that hit Hit.
    void SheetPopupMenuPopup(int Hit);
    // An edited worksheet position of item n (cxShemeTreeEdited).
    void ItemEdited(int Item, const QString& Text);
    // Flips the tick of item n when its column is set.
    void ToggleItemCheck(int Item);
    void SetZoom(int Zoom);

    // State.
    const TLoadXlsItems& Items() const { return FItems; }
    TLoadXlsItem& Item(int n) { return FItems[std::size_t(n - 1)]; }
    const TWorkbook* Book() const { return FBook.get(); }
    TSheetView* ActiveSheetView() const;
    const TWorksheet* ActiveSheet() const;
    int MinRow() const { return FMinRow; }
    int MaxRow() const { return FMaxRow; }
    const QStringList& ColumnList() const { return FColumnList; }
    const TSchemeList& Schemes() const { return FSchemes; }
    bool DeletePrevious() const;
    int Zoom() const { return FZoom; }
    QTreeWidgetItem* ItemNode(int n) const { return FNodes[std::size_t(n - 1)]; }
    // Redraws the tree's texts after a change.
    void UpdateTree();

    QTreeWidget* cxShemeTree = nullptr;
    TShemeComboBox* ShemeComboBox = nullptr;
    QTabWidget* Sheets = nullptr;
    QSplitter* Splitter = nullptr;
    QMenu* SheetPopupMenu = nullptr;
    QAction* ActionItems[kLoadXlsItems] = {};
    QAction* ActionSelectRange = nullptr;
    QAction* ActionLoad = nullptr;
    QAction* ActionOpenFile = nullptr;
    QAction* ActionClose = nullptr;
    QAction* ActionDelPrev = nullptr;
    QAction* ActionSaveSheme = nullptr;
    QAction* ActionSaveShemeAs = nullptr;
    QAction* ActionDeleteSheme = nullptr;
    QToolBar* ToolBar = nullptr;
    QProgressBar* ReadProgress = nullptr;
    QPushButton* btnStopRead = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void ShowWorkbook(std::unique_ptr<TWorkbook> Book, const QString& FileName);
    void ReadEnded();
    void SetReading(bool On);
    void ApplySchemeState();
    int FocusedItem() const;
    static QString PickedFileName(QWidget* Parent, const QString& Title, const QString& Folder,
                                  const QString& Filter);

    static TFileChooser FFileChooser;
    static TWorkbookReader FWorkbookReader;
    TWorker* FReader = nullptr;
    // Where the job puts what it read; taken when it has ended.
    std::shared_ptr<TWorkbookResult> FReadResult;
    QString FReadFile;
    bool FReading = false;
    bool FClosing = false;
    std::unique_ptr<TWorkbook> FBook;
    TLoadXlsItems FItems = DefaultLoadXlsItems();
    std::array<QTreeWidgetItem*, kLoadXlsItems> FNodes = {};
    QPointer<QObject> FAnswerWindow;
    TSchemeList FSchemes;
    QStringList FColumnList;
    int FMinRow = 0;
    int FMaxRow = 0;
    int FZoom = 100;
    bool FSuspendSheetChange = false;
    bool FTreeBuilt = false;
};

// Opens the import window (or brings the open one to the front). AnswerWindow
// receives the answer; Zoom is the interface zoom; Bounds the placement when
// none is stored. Null when no workbook was chosen; the window reads the chosen
// one and closes itself when that read fails or is stopped.
TfrmLoadInvoice* OpenExcelImport(QObject* AnswerWindow, int Zoom, const QRect& Bounds);
// The open import window, if any; closing it (the main window leaves the editor).
TfrmLoadInvoice* ExcelImportWindow();
void CloseExcelImport();
