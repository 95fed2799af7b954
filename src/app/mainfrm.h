// The main window: a shell of the ribbon with four tabs, the page stack and the
// status bar with the zoom. Each page has a controller of its own (list,
// editor, print, parameters); the commands come from one table (commands.h).
#pragma once

#include "commands.h"
#include "mainparams.h"
#include "table.h"

#include <QMainWindow>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QSlider;
class QStackedWidget;
class QToolButton;
class TBatchCommands;
class TCertListModel;
class TCertListPage;
class TEditorController;
class TEditorPage;
class TGoodsFitStatus;
class TImfxCommands;
class TListController;
class TPrintController;
class TPrintPage;
class TRibbon;
class TSendCommand;
class TSettingsController;
class TMailWatchController;
class TSettingsPage;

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
    // Runs a command of the table as its button or menu entry does.
    void Execute(TCmd Id);
    // Every command's enabled state after its rule.
    void UpdateCommands();
    bool RuleHolds(TCmdRule Rule) const;
    // The exchange settings of the whole run.
    TMailParams& MailParams() { return FParams.Mail; }
    // Moves the list to a certificate; with RefreshClients the client names are read again.
    bool LocateCert(int CorId, bool RefreshClients);
    void SetZoomPosition(int Position);
    int ZoomPercent() const { return FZoomPercent; }

    static constexpr int ribList = ::ribList, ribEdit = ::ribEdit, ribPrint = ::ribPrint,
                         ribSet = ::ribSet;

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

    bool Initialized() const { return FInitialized; }
    // The start-up checks made once the window is drawn have not run yet.
    bool StartupChecksPending() const { return FChecksAfterFirstPaint || FChecksQueued; }
    TWndState WndState() const { return FWndState; }
    // The certificate the editor holds (0: a new one).
    int CorId() const { return FCorId; }

    // The parts; the editor, print and parameters pages are made on first use
    // (the *IfBuilt forms answer without making them).
    TRibbon* Ribbon() const { return FRibbon; }
    TCertListPage* ListPage() const;
    TCertListModel* ListModel() const;
    TEditorPage* Editor();
    TEditorPage* EditorIfBuilt() const;
    TPrintPage* PrintPage();
    TPrintPage* PrintPageIfBuilt() const;
    TSettingsPage* SettingsPanel();
    TSettingsPage* SettingsPanelIfBuilt() const;
    TImfxCommands* ImfxCommands() const { return FImfxCommands; }
    TSendCommand* SendCommand() const { return FSendCommand; }
    TBatchCommands* BatchCommands() const { return FBatch; }
    // The mailbox watch; null before start-up.
    TMailWatchController* MailWatch() const { return FMailWatch; }
    // Made with the editor; null before.
    TGoodsFitStatus* GoodsFit() const;
    // The print page's page-turning caption in the interface language.
    QString BrowseCaption() const { return FBrowseCaption; }
    // The field of the parameters page that the next directory pick fills.
    void SetPickTarget(QLineEdit* Field);

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    friend class TListController;
    friend class TEditorController;
    friend class TPrintController;
    friend class TSettingsController;

    void BuildRibbon();
    void BuildStatusBar();
    // The control of a command: its ribbon button, else its menu entry.
    QToolButton* Button(TCmd Id) const;
    void SetCommandEnabled(TCmd Id, bool Enabled);
    // A page's place in the stack, which keeps all four; a made page goes into it.
    QWidget* Slot(int Index) const { return FSlots[Index]; }
    void PutIntoSlot(int Index, QWidget* Page);
    // Combo and spin boxes under Root leave wheel turns to the page.
    void StopWheel(QWidget* Root);
    // The captions of the table for the controls under Root; with Headers, the
    // window's title, tabs and list columns too.
    void ApplyCaptions(QObject* Root, QStringList* Headers);
    void AfterShow();
    bool TabChanging(int NewTab);
    void OnTabChanged(int Tab);
    void PagesChange(int Page);
    void ZoomBarChange(int Position);
    void LoadParameters();
    void SaveParameters();
    void ShowSettings();
    void CloseParameters();
    void SetStatus(const QString& Text);
    void SetDetail(const QString& Text);
    QString Detail() const;

    TRibbon* FRibbon = nullptr;
    QStackedWidget* FPages = nullptr;
    QWidget* FSlots[4] = {};
    QLabel* FStatus = nullptr;
    QLabel* FDetail = nullptr;
    QLabel* FLocalDatabase = nullptr;
    QWidget* FZoomContainer = nullptr;
    QSlider* FZoomBar = nullptr;
    QLabel* FZoomLabel = nullptr;
    QComboBox* FLanguage = nullptr;
    TListController* FList = nullptr;
    TEditorController* FEdit = nullptr;
    TPrintController* FPrint = nullptr;
    TSettingsController* FSettings = nullptr;
    TImfxCommands* FImfxCommands = nullptr;
    TSendCommand* FSendCommand = nullptr;
    TBatchCommands* FBatch = nullptr;
    TMailWatchController* FMailWatch = nullptr; // made by start-up
    QObject* FNoWheel = nullptr;

    bool FInitialized = false;
    TWndState FWndState = TWndState::wsList;
    int FCorId = 0;
    QString FBrowseCaption;
    bool FActivateArmed = false;
    // Start-up checks that need not hold up the first screen (the printer's): made
    // once the window has been drawn.
    bool FChecksAfterFirstPaint = false, FChecksQueued = false;
    bool FClosing = false;
    bool FUnattended = false;
    int FZoomPercent = 100;
    int FBaseFontSize = 9;
    QString FSkinName = QStringLiteral("Office2010Silver");
    QString FNativeStyle;
    TMainParams FParams;
    // The tables start-up opens; the list reads the certificates' one.
    TTable tblLanguage, tblCertTypes, tblExporter, tblImporter, tblGoods, tblCert;
};
