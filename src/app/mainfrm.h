// The main window: ribbon with four tabs, the pages they show (list, editor,
// print preview, parameters) and the status bar with the zoom.
#pragma once

#include "certlistmodel.h"
#include "lazypart.h"
#include "mainparams.h"
#include "table.h"

#include <QMainWindow>
#include <QPointer>
#include <memory>

class QAction;
class QButtonGroup;
class QComboBox;
class QDoubleSpinBox;
class QFrame;
class QLabel;
class QMenu;
class QRadioButton;
class QScrollArea;
class QSlider;
class QSpinBox;
class QStackedWidget;
class QToolButton;
class QTreeView;
class TCertListPage;
class TImfxCommands;
class TSendCommand;
class TEditorPage;
class TGoodsFitStatus;
class TPrintPage;
class TSettingsPage;
class QLineEdit;
class TRibbon;

enum class TWndState { wsList, wsNew, wsEdit, wsPrint, wsSettings };

class TMainFrm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainFrm(QWidget* parent = nullptr);
    ~TMainFrm() override;

    // Steps after the window is made: connect, load parameters, captions,
    // tables, splash. False when the database could not be used; the window
    // has then been closed and must not be shown.
    bool Startup();

    // Size and place of a new window on a screen of this size, before any saved placement.
    static QRect InitialGeometry(const QSize& Screen);

    // The splash waits 2.5 s; tests and benchmarks switch it off.
    static void SetSplashEnabled(bool Enabled);

    void ApplyLanguage();
    void ApplySkin(const QString& Name);
    QString SkinName() const { return FSkinName; }
    void UpdateCommands();
    // The exchange settings of the whole run.
    TMailParams& MailParams() { return FParams.Mail; }
    // Moves the list to a certificate; with RefreshClients the client names are read again.
    bool LocateCert(int CorId, bool RefreshClients);
    void SetZoomPosition(int Position);
    int ZoomPercent() const { return FZoomPercent; }

    // Tab indexes of the ribbon.
    enum { ribList = 0, ribEdit = 1, ribPrint = 2, ribSet = 3 };
    bool ribTabChanging(int NewTab);

    // The editor's side of the window. AskSaveChanges: true when the editor may be left.
    bool AskSaveChanges(bool Closing);
    // Leaves the editor after the save question; false when it must stay.
    bool LeaveEditor();
    // Closing when nobody can answer a question (end of the desktop session).
    void CloseUnattended();
    // Where unsaved editor changes wait when the program is ended from outside.
    static QString DraftFile();
    // Offers a draft left by the last run; true when it was taken into the editor.
    bool OfferDraft();
    void ResetChangeFlags();
    void SetDataChanged(bool Changed);

    bool Initialized = false;
    // The start-up checks made once the window is drawn have not run yet.
    bool StartupChecksPending() const { return FChecksAfterFirstPaint || FChecksQueued; }
    double Zoom = 1.0;
    TWndState WndState = TWndState::wsList;
    bool FDataChanged = false;
    int cor_id = 0;
    QString lbBrowseCaption;

    // Controls other parts of the program and the tests reach by name too.
    TRibbon* Ribbon = nullptr;
    QStackedWidget* pages = nullptr;
    TCertListPage* ListPage = nullptr;
    // The list page's grid and model.
    QTreeView* ListGrid = nullptr;
    TCertListModel* ListModel = nullptr;
    QLabel* StatusPanel0 = nullptr;
    QLabel* StatusPanel1 = nullptr;
    // Shown while the run works on the embedded database because the server did not answer.
    QLabel* lblLocalDatabase = nullptr;
    QWidget* ZoomContainer = nullptr;
    QSlider* ZoomBar = nullptr;
    QLabel* lblZoom = nullptr;
    QComboBox* cbLanguage = nullptr;
    QMenu* PrintMenu = nullptr;
    // The editor, print and parameters pages are made when first used (see
    // lazypart.h); so are the names below that reach into them.
    TLazyPart<TEditorPage> Editor;
    TLazyPart<TPrintPage> PrintPage;
    TLazyPart<TSettingsPage> SettingsPanel;
    // The editor page's scroll box and the paper form in it (the editor).
    TLazyPart<QScrollArea> sbPage;
    TLazyPart<QFrame> Page;
    TLazyPart<QScrollArea> sbSet;
    // Controls of the print page.
    TLazyPart<QComboBox> cbZoom;
    TLazyPart<QRadioButton> rbFitPage, rbFitWidth, rbOnePage, rbTwoPages, rbZoomCursor, rbHandCursor;
    TLazyPart<QSpinBox> edTopMargin, edBotMargin, edLeftMargin, edRightMargin;
    TImfxCommands* ImfxCommands = nullptr;
    TSendCommand* SendCommand = nullptr;
    // Made with the editor; null before.
    TGoodsFitStatus* GoodsFit = nullptr;
    // The field of the parameters page that a directory pick fills.
    QPointer<QLineEdit> ObjectButton;
    QButtonGroup* rgPrintBlank = nullptr;

    TTable tblLanguage, tblCertTypes, tblExporter, tblImporter, tblGoods, tblCert;

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void BuildRibbon();
    void BuildPages();
    // The pages made on first use (Build*), then wired and given the language,
    // zoom and stored choices of the moment (WireEditor, SetUp*).
    TEditorPage* BuildEditorPage();
    TPrintPage* BuildPrintPage();
    TSettingsPage* BuildSettingsPage();
    void SetUpPrintPage(TPrintPage* Print);
    void SetUpSettingsPage(TSettingsPage* Settings);
    // A made page goes into its place of the page stack, which keeps all four.
    void PutIntoSlot(int Slot, QWidget* Page);
    // Combo and spin boxes under Root leave wheel turns to the page.
    void StopWheel(QWidget* Root);
    // The captions of the table for the controls under Root; with Headers, the
    // window's title, tabs and list columns too.
    void ApplyCaptions(QObject* Root, QStringList* Headers);
    void ApplyPrintParams(TPrintPage* Print);
    void ApplyEditorLanguage(TEditorPage* Page, bool Captions);
    void OpenDocuments();
    void BuildStatusBar();
    void AfterShow();
    void AttachList();
    void ShowListStatus(const char* Format);
    void ShowListCount();
    void ApplyListOrder();
    void OnTabChanged(int Tab);
    void pagesChange(int Page);
    void ZoomBarChange(int Position);
    void sbPageResize();
    void LoadParameters();
    void SaveParameters();
    void AddDocMaskEntries();
    void PrintCommand(QAction* Action);
    void btnEditFileMaskClick(QAction* Sender);
    void OpenCurrent(bool Copy);
    void DeleteCurrent();
    void WireEditorCommands();
    void WireEditor(TEditorPage* Page);
    void btnSendMailClick();
    void NewCertificate();
    void btnSettingsClick();
    void btnBackClick();
    void CloseParameters();
    void PickCustoms(QLineEdit* Field, int DirId);

    QToolButton* Button(const QString& Name) const;
    int CurrentCorId() const;

    QObject* FNoWheel = nullptr;
    QScrollArea* FEditScroll = nullptr;
    QScrollArea* FSetScroll = nullptr;
    QWidget* FSlots[4] = {};
    bool FListAttached = false;
    int FPrintedCorId = 0;
    bool FActivateArmed = false;
    // Start-up checks that need not hold up the first screen (the printer's): made
    // once the window has been drawn.
    bool FChecksAfterFirstPaint = false, FChecksQueued = false;
    // The list status the status bar shows, for a count that comes later.
    const char* FListStatusFormat = nullptr;
    bool FClosing = false;
    bool FUnattended = false;
    int FZoomPercent = 100;
    int FBaseFontSize = 9;
    QString FSkinName = QStringLiteral("Office2010Silver");
    QString FNativeStyle;
    TMainParams FParams;
};
