/*
 * Runs the program's main window: a ribbon over a stack of four pages and a status bar with a zoom
 * slider. The list page is built at once. The editor, print and settings pages are built by their
 * controllers when first used and put into placeholder widgets. After construction, Startup must
 * run: it connects the database, loads the parameters, opens the tables, shows the splash,
 * attaches the list and starts the mail watch. Showing the window then posts a message that
 * creates the data cache. Tab changes go through TabChanging, which can refuse one. Program
 * messages arrive as TAppEvent in event(). closeEvent asks about or saves unsaved work, stops the
 * watch, closes the tables and writes the parameters; the destructor cuts the pages' signals
 * before the controllers go.
 */
#include "mainfrm.h"

#include "about.h"
#include "appevents.h"
#include "captions.h"
#include "certdocuments.h"
#include "certlistmodel.h"
#include "certlistpage.h"
#include "datacache.h"
#include "datadir.h"
#include "dircommon.h"
#include "dmremote.h"
#include "editorcontroller.h"
#include "editorpage.h"
#include "exchangejournal.h"
#include "formsettings.h"
#include "goodsfit.h"
#include "goodsfitstatus.h"
#include "icons.h"
#include "langtext.h"
#include "listcontroller.h"
#include "loadinvoice.h"
#include "localizer.h"
#include "mailwatchcontroller.h"
#include "msgbox.h"
#include "printcontroller.h"
#include "printerinfo.h"
#include "printpage.h"
#include "ribbon.h"
#include "schemapatch.h"
#include "settingscontroller.h"
#include "settingspage.h"
#include "signalclose.h"
#include "skins.h"
#include "upgradewindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Read by Startup; SetSplashEnabled must be called before it to have any effect.
bool g_splashEnabled = true;

// Combo boxes, spin boxes and the like do not take wheel turns meant for the page.
class TNoWheelFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* o, QEvent* e) override {
        // Only wheel events on combo and spin boxes are filtered; everything else goes on to the
        // normal handling.
        if (e->type() == QEvent::Wheel &&
            (qobject_cast<QComboBox*>(o) || qobject_cast<QAbstractSpinBox*>(o))) {
            e->ignore();
            // Returning true means the box never sees the wheel turn, so its value cannot change
            // by accident.
            return true;
        }
        return QObject::eventFilter(o, e);
    }
};

} // namespace

void TMainFrm::SetSplashEnabled(bool Enabled) {
    g_splashEnabled = Enabled;
}

// A quarter of the free space to the left and top, not a half.
QRect TMainFrm::InitialGeometry(const QSize& Screen) {
    int w, h, left, top;
    // Wide screens get a 1200-pixel window. For 1920 wide, left = (1920 - 1200) / 4 = 180. A
    // 1024-wide screen gets 994 pixels at left 15.
    if (Screen.width() <= 1200) {
        w = Screen.width() - 30;
        left = 15;
    } else {
        w = 1200;
        left = (Screen.width() - w) / 4;
    }
    // Height works the same way with 800. For 1080 high, top = (1080 - 800) / 4 = 70. A 768-high
    // screen gets 728 at top 15.
    if (Screen.height() < 800) {
        h = Screen.height() - 40;
        top = 15;
    } else {
        h = 800;
        top = (Screen.height() - h) / 4;
    }
    return QRect(left, top, w, h);
}

// ---- creation --------------------------------------------------------------------

TMainFrm::TMainFrm(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("MainFrm"));
    // The starting style's name is kept so that ApplySkin can return to it for the system skin.
    FNativeStyle = QApplication::style() ? QApplication::style()->name() : QString();
    // pointSize is -1 when the font size is given in pixels; 9 is used then.
    FBaseFontSize = QApplication::font().pointSize() > 0 ? QApplication::font().pointSize() : 9;
    setWindowIcon(AppIcon());

    // Without a primary screen, the size is worked out for a 1280 x 1024 screen.
    const QRect screen = QGuiApplication::primaryScreen()
                             ? QGuiApplication::primaryScreen()->geometry()
                             : QRect(0, 0, 1280, 1024);
    setGeometry(InitialGeometry(screen.size()));

    auto* central = new QWidget(this);
    auto* v = new QVBoxLayout(central);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    FRibbon = new TRibbon(central);
    FPages = new QStackedWidget(central);
    FPages->setObjectName(QStringLiteral("pages"));
    v->addWidget(FRibbon);
    v->addWidget(FPages, 1);
    setCentralWidget(central);

    // The pages other than the list are made when first used, into their places.
    FEdit = new TEditorController(*this);
    FPrint = new TPrintController(*this);
    FSettings = new TSettingsController(*this);
    BuildRibbon();
    FList = new TListController(*this, FPages);
    // Index 0 is the list page. Placeholders 1 to 3 take the editor, print and settings pages,
    // matching the setCurrentIndex calls in TabChanging.
    const char* const slotNames[] = {"EditPage", "PrintPageSlot", "SettingsPage"};
    FSlots[0] = FList->Page();
    for (int i = 1; i < 4; ++i) {
        // Each placeholder gets a margin-free layout; PutIntoSlot adds the real page to it later.
        auto* slot = new QWidget(FPages);
        slot->setObjectName(QString::fromLatin1(slotNames[i - 1]));
        auto* layout = new QVBoxLayout(slot);
        layout->setContentsMargins(0, 0, 0, 0);
        FPages->addWidget(slot);
        FSlots[i] = slot;
    }
    BuildStatusBar();
    // The filter reaches only widgets that exist now; pages built later have to be passed to
    // StopWheel themselves.
    FNoWheel = new TNoWheelFilter(this);
    StopWheel(this);

    FPages->setCurrentIndex(0);
    // The settings tab stays hidden until ShowSettings.
    FRibbon->SetTabVisible(ribSet, false);
    FRibbon->TabChanging = [this](int tab) { return TabChanging(tab); };
    connect(FRibbon, &TRibbon::TabChanged, this, &TMainFrm::OnTabChanged);
    connect(FPages, &QStackedWidget::currentChanged, this, &TMainFrm::PagesChange);

    // Signals are blocked so ZoomBarChange does not run yet; slider value 50 means 100 percent,
    // which FZoomPercent is set to by hand.
    FZoomBar->blockSignals(true);
    FZoomBar->setRange(50, 150);
    FZoomBar->setValue(50);
    FZoomBar->blockSignals(false);
    FZoomPercent = 100;
    // Each item carries its language code as data, which the language handler reads back; index 0
    // is the Ukrainian entry.
    FLanguage->addItem(QStringLiteral("Українська"), 1058);
    FLanguage->addItem(QStringLiteral("Русский"), 1049);
    FLanguage->setCurrentIndex(GetCurrentLanguage() == LANG_UKRAINIAN ? 0 : 1);
}

TMainFrm::~TMainFrm() {
    // The pages go after this body. An open goods cell commits its text as it
    // goes; nothing the pages send on the way may reach this half-destroyed window.
    FEdit->DropGoodsFit();
    // Only a page already built is handled, so destruction never creates the editor.
    TEditorPage* editor = FEdit->PageIfBuilt();
    const QObject* receivers[] = {this, FList, FEdit, FPrint, FSettings};
    // Each page, when built, is cut off from the window and all four controllers, so signals sent
    // while it is destroyed reach nothing.
    for (QObject* page : {static_cast<QObject*>(editor), static_cast<QObject*>(FList->Page()),
                          static_cast<QObject*>(FPrint->PageIfBuilt()),
                          static_cast<QObject*>(FSettings->PageIfBuilt())})
        if (page)
            for (const QObject* r : receivers)
                page->disconnect(r);
    // The goods grid's model is disconnected as well, since it may send on its own.
    if (editor && editor->GoodsGrid())
        for (const QObject* r : receivers)
            editor->GoodsGrid()->Model()->disconnect(r);
    // Nor do the controllers see the pages go (the editor's box reports its resizes).
    for (QObject* controller : {static_cast<QObject*>(FList), static_cast<QObject*>(FEdit),
                                static_cast<QObject*>(FPrint), static_cast<QObject*>(FSettings)})
        delete controller;
    // Null pointers let late calls such as UpdateCommands return early.
    FList = nullptr;
    FEdit = nullptr;
    FPrint = nullptr;
    FSettings = nullptr;
    // The cache made in AfterShow is freed with the window.
    TDataCache::FreeInstance();
}

TCertListPage* TMainFrm::ListPage() const {
    return FList->Page();
}
TCertListModel* TMainFrm::ListModel() const {
    return FList->Page()->Model();
}
TEditorPage* TMainFrm::Editor() {
    return FEdit->Page();
}
TEditorPage* TMainFrm::EditorIfBuilt() const {
    return FEdit->PageIfBuilt();
}
TPrintPage* TMainFrm::PrintPage() {
    return FPrint->Page();
}
TPrintPage* TMainFrm::PrintPageIfBuilt() const {
    return FPrint->PageIfBuilt();
}
TSettingsPage* TMainFrm::SettingsPanel() {
    return FSettings->Page();
}
TSettingsPage* TMainFrm::SettingsPanelIfBuilt() const {
    return FSettings->PageIfBuilt();
}
TGoodsFitStatus* TMainFrm::GoodsFit() const {
    return FEdit->GoodsFit();
}
void TMainFrm::SetPickTarget(QLineEdit* Field) {
    FSettings->SetPickTarget(Field);
}

void TMainFrm::PutIntoSlot(int Index, QWidget* Page) {
    // The page becomes a child of the placeholder's layout.
    FSlots[Index]->layout()->addWidget(Page);
    // Added to a visible placeholder, the page has to be shown explicitly; in a hidden one it
    // appears along with the placeholder.
    if (FSlots[Index]->isVisible()) Page->show();
}

void TMainFrm::StopWheel(QWidget* Root) {
    // Searches all descendants of Root, not only its direct children.
    for (QWidget* child : Root->findChildren<QWidget*>())
        if (qobject_cast<QComboBox*>(child) || qobject_cast<QAbstractSpinBox*>(child))
            child->installEventFilter(FNoWheel);
}

void TMainFrm::BuildStatusBar() {
    FStatus = new QLabel(this);
    FStatus->setObjectName(QStringLiteral("StatusPanel0"));
    FStatus->setMinimumWidth(220);
    FDetail = new QLabel(this);
    FDetail->setObjectName(QStringLiteral("StatusPanel1"));
    FDetail->setMinimumWidth(140);
    statusBar()->addWidget(FStatus);
    statusBar()->addWidget(FDetail);
    // Shown while the run works on the embedded database because the server did not answer.
    FLocalDatabase = new QLabel(this);
    FLocalDatabase->setObjectName(QStringLiteral("lblLocalDatabase"));
    FLocalDatabase->setVisible(false);
    statusBar()->addPermanentWidget(FLocalDatabase);
    FZoomContainer = new QWidget(this);
    FZoomContainer->setObjectName(QStringLiteral("ZoomContainer"));
    auto* h = new QHBoxLayout(FZoomContainer);
    h->setContentsMargins(0, 0, 0, 0);
    FZoomBar = new QSlider(Qt::Horizontal, FZoomContainer);
    FZoomBar->setObjectName(QStringLiteral("ZoomBar"));
    FZoomBar->setFixedWidth(160);
    FZoomLabel = new QLabel(QStringLiteral("100%"), FZoomContainer);
    FZoomLabel->setObjectName(QStringLiteral("lblZoom"));
    FZoomLabel->setMinimumWidth(44);
    h->addWidget(FZoomBar);
    h->addWidget(FZoomLabel);
    statusBar()->addPermanentWidget(FZoomContainer);
    // Every slider move goes through ZoomBarChange, which resizes both the list page and the
    // editor.
    connect(FZoomBar, &QSlider::valueChanged, this, &TMainFrm::ZoomBarChange);
}

void TMainFrm::SetStatus(const QString& Text) {
    FStatus->setText(Text);
}
void TMainFrm::SetDetail(const QString& Text) {
    FDetail->setText(Text);
}
QString TMainFrm::Detail() const {
    return FDetail->text();
}

// ---- start-up ----------------------------------------------------------------------

bool TMainFrm::Startup() {
    QString connectError;
    // A negative result shows a warning but start-up goes on; opening the tables below decides
    // whether the window can run.
    const int connected = ConnectDatabase(DefaultAliases(), &connectError);
    if (connected < 0)
        MessageBoxLang(this, connectError, ProgramBaseName(), MB_OK | MB_ICONWARNING | MB_TOPMOST);
    // A descriptor that failed stays for the next start; the user learns why.
    // While it is applied a small window says so, before the main window.
    QString descriptorError;
    // A nonzero result shows the error and start-up continues.
    if (ApplyStartupUpgrade(*TdmRemote::Instance(), &descriptorError) != 0)
        ShowMessageBoxDlg(descriptorError, "Предупреждение|Попередження");
    // Parameters are loaded before ApplyLanguage so that the stored language is the one applied.
    LoadParameters();
    // 3 is the connection result for which the local-database label is shown for the whole run.
    if (connected == 3) {
        // Said once; the status bar keeps saying it for the whole run.
        FLocalDatabase->setToolTip(connectError);
        FLocalDatabase->setVisible(true);
        MessageBoxText(this, connectError, ProgramBaseName(), MB_OK | MB_ICONWARNING | MB_TOPMOST);
    }
    // Asking the print system can take a while (a remote server): the window comes first.
    FChecksAfterFirstPaint = true;
    ApplyLanguage();

    TdmRemote& remote = *TdmRemote::Instance();
    // The list is opened in this order and stops at the first failure; the certificates table is
    // the only one opened for writing.
    const struct {
        TTable* table;
        const char* name;
        const char* index;
        bool readOnly;
    } tables[] = {{&tblLanguage, "language", "lng", true},
                  {&tblCertTypes, "cert_types", "cor_type", true},
                  {&tblExporter, "cert_client", "cor_cli_id", true},
                  {&tblImporter, "cert_client", "cor_cli_id", true},
                  {&tblGoods, "cert_goods", "cor_id;cor_g_num", true},
                  {&tblCert, "cert", "cor_id", false}};
    bool ok = true;
    for (const auto& t : tables) {
        if (!remote.OpenTable(*t.table, QString::fromLatin1(t.name), kCertAlias,
                              QString::fromLatin1(t.index), t.readOnly)) {
            ok = false;
            break;
        }
    }
    // The list index is checked only when every table opened.
    if (ok) ok = EnsureListIndex(tblCert);
    if (!ok) {
        MessageBoxLang(
            this,
            "Невозможно получить доступ к базе данных!|Неможливо отримати доступ до бази даних!",
            "Предупреждение|Попередження", MB_OK | MB_ICONERROR | MB_TASKMODAL);
        // close() goes through closeEvent, so tables are closed and parameters written on this
        // path too.
        close();
        return false;
    }

    // A terminate signal received during start-up stops the run before the splash is shown.
    if (CloseRequested()) return false;
    if (g_splashEnabled) {
        // The splash runs modally; while it runs it attaches the list.
        TfrmAbout splash(true, this);
        splash.Execute();
    }
    // The splash attaches the list on its first tick; a splash closed sooner did not.
    if (!FList->Attached()) FList->Attach();
    // Shows the count of rows in the list's status text.
    FList->ShowStatus("позиций: %d|позицій: %d");
    // Called directly because the slider may not have emitted: loading a stored value equal to the
    // current one changes nothing.
    ZoomBarChange(FZoomBar->value());
    // SetActiveTab would go through TabChanging; when the list tab is already active, only the
    // page is switched.
    if (FRibbon->ActiveTab() == ribList)
        FPages->setCurrentIndex(0);
    else
        FRibbon->SetActiveTab(ribList);
    // Applies the list's stored ordering once the list is attached.
    FList->ApplyOrder();
    // From here on the language combo's handler acts on changes.
    FInitialized = true;
    FPrint->SetInitialized(true);
    UpdateCommands();
    // Replies read in the background while the parameters ask for it.
    FMailWatch = new TMailWatchController(this, [this] {
        if (TCertListModel* m = ListModel()) m->Refresh();
        FEdit->RefreshState();
    });
    connect(FMailWatch, &TMailWatchController::Told, this, &TMainFrm::SetStatus);
    // An interval that cannot run leaves the reason in the status bar; start-up still succeeds.
    if (!FMailWatch->Apply(MailParams())) SetStatus(FMailWatch->LastError());
    // Offers the saved editor draft left from an unattended close.
    OfferDraft();
    return true;
}

QString TMainFrm::DraftFile() {
    // The draft is kept in the data folder as editor-draft.xml.
    return DataDir() + QStringLiteral("/editor-draft.xml");
}

bool TMainFrm::OfferDraft() {
    return FEdit->OfferDraft();
}

void TMainFrm::CloseUnattended() {
    // Marks the close as one without a user to ask, so closeEvent saves a draft instead of asking.
    FUnattended = true;
    close();
}

void TMainFrm::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    // Posted rather than called, so AfterShow runs from the event loop once showing is done,
    // through WM_AFTERSHOW in event().
    PostAppMessage(this, WM_AFTERSHOW);
}

void TMainFrm::paintEvent(QPaintEvent* e) {
    QMainWindow::paintEvent(e);
    // The flag set by Startup makes this run only on the first paint after it.
    if (!FChecksAfterFirstPaint) return;
    FChecksAfterFirstPaint = false;
    FChecksQueued = true;
    // The zero timer delays the printer check until after painting; a window already closing or
    // not yet initialized skips it.
    QTimer::singleShot(0, this, [this] {
        FChecksQueued = false;
        if (FInitialized && !FClosing) WarnIfNoDefaultPrinter(this);
    });
}

void TMainFrm::AfterShow() {
    // Once: the cache exists from then on.
    if (TDataCache::Instance()) return;
    TDataCache::CreateInstance();
    // The document mask entries are added once, together with the cache.
    FPrint->AddDocMaskEntries();
    // The signing library folder, read with the parameters; looking it up when
    // it is missing comes with the signing library.
}

// ---- parameters ----------------------------------------------------------------------

void TMainFrm::LoadParameters() {
    FParams = LoadMainParams(this);
    // The language is set before the combo moves; the combo handler ignores the change because
    // FInitialized is still false here.
    SetCurrentLanguage(FParams.Language);
    FLanguage->setCurrentIndex(GetCurrentLanguage() == LANG_UKRAINIAN ? 0 : 1);
    // Out-of-range stored values are clamped by SetZoomPosition.
    SetZoomPosition(FParams.CurrentZoom);
    FPrint->LoadParams(FParams);
    // The first start looks as every later one: the default skin is applied too.
    ApplySkin(FParams.ApplySkin ? FParams.AppSkinName : FSkinName);
}

void TMainFrm::SaveParameters() {
    // The current language and slider value are written back rather than what was loaded.
    FParams.Language = GetCurrentLanguage();
    FParams.CurrentZoom = FZoomBar->value();
    // A print page never opened changed nothing: its stored choices are written back.
    FPrint->StoreParams(FParams);
    FParams.AppSkinName = FSkinName;
    // Called from closeEvent after the tables are closed.
    SaveMainParams(this, FParams);
}

// ---- language, skin, zoom ---------------------------------------------------------------

void TMainFrm::ApplyLanguage() {
    const bool visible = isVisible();
    // Redrawing is paused only while visible, so the many caption changes appear at once.
    if (visible) setUpdatesEnabled(false);
    // One header per list column. The number column's text is fixed, and the others are filled by
    // ApplyCaptions from the captions table.
    QStringList headers(TCertListModel::colCount);
    headers[TCertListModel::colNumber] = QStringLiteral("Номер / Дата");
    ApplyCaptions(this, &headers);
    // Written once, in both languages alike.
    if (auto* g = findChild<TRibbonGroup*>(QStringLiteral("barmanagerBar8")))
        g->SetCaption(QStringLiteral("Бланк"));
    FList->Page()->ApplyMenuTexts();
    FList->Page()->SetHeaders(headers);
    // Pages not made yet take the language when they are.
    FPrint->ApplyLanguage();
    FEdit->ApplyLanguage(false);
    // The documents window follows the language only while it is open.
    if (TfrmCertDocuments* docs = CertDocumentsWindow()) docs->ApplyLanguage();
    FLocalDatabase->setText(GetLangText("Локальная база данных|Локальна база даних"));
    if (visible) setUpdatesEnabled(true);
}

void TMainFrm::ApplyCaptions(QObject* Root, QStringList* Headers) {
    // The position in this list is the header column it fills, e.g. "cor_orig_name" at 4 sets
    // header 4. Position 0 is empty and skipped by the col > 0 test.
    static const QStringList columns{QString(),
                                     QStringLiteral("cor_fill_place"),
                                     QStringLiteral("cor_cli1_id"),
                                     QStringLiteral("cor_cli2_id"),
                                     QStringLiteral("cor_orig_name"),
                                     QStringLiteral("cor_dest_name")};
    for (const TCaption& c : MainCaptions()) {
        const QString name = QString::fromLatin1(c.control);
        const QString text = GetLangText(QString::fromUtf8(c.text));
        // The window's own captions: its title, the tabs, the list's columns.
        const int tab = FRibbon->TabIndex(name);
        const qsizetype col = columns.indexOf(name);
        // Window title, tab and column captions are applied only when Headers is given; for a page
        // root they are skipped.
        if (name == objectName() || tab >= 0 || col > 0) {
            if (!Headers) continue;
            if (name == objectName())
                setWindowTitle(text);
            else if (tab >= 0)
                FRibbon->SetTabText(tab, text);
            else
                (*Headers)[col] = text;
            continue;
        }
        // Kept even when the control is missing, for use later.
        if (name == QLatin1String("lbBrowse")) FBrowseCaption = text;
        QObject* o = Root->findChild<QObject*>(name);
        // Captions for pages not built yet are skipped; those pages apply them when they are made.
        if (!o) continue; // a control of a page that is not built yet
        // Hint entries only set the tooltip, never the text.
        if (c.hint) {
            if (auto* w = qobject_cast<QWidget*>(o)) w->setToolTip(text);
        } else if (auto* g = qobject_cast<TRibbonGroup*>(o)) {
            g->SetCaption(text);
        } else if (auto* tb = qobject_cast<QToolButton*>(o);
                   tb && qobject_cast<TRibbonGroup*>(tb->parent())) {
            TRibbonGroup::SetButtonText(tb, text);
        } else if (auto* b = qobject_cast<QAbstractButton*>(o)) {
            b->setText(text);
        } else if (auto* l = qobject_cast<QLabel*>(o)) {
            l->setText(text);
        } else if (auto* box = qobject_cast<QGroupBox*>(o)) {
            box->setTitle(text);
        } else if (auto* a = qobject_cast<QAction*>(o)) {
            a->setText(text);
        }
    }
}

void TMainFrm::ApplySkin(const QString& Name) {
    // Remembered for SaveParameters and for the skin menu's check marks.
    FSkinName = Name;
    ApplyAppSkin(Name, FNativeStyle);
}

void TMainFrm::SetZoomPosition(int Position) {
    // Stored values are kept in the slider's range, e.g. 200 becomes 150, which is 200 percent.
    FZoomBar->setValue(std::clamp(Position, 50, 150));
}

void TMainFrm::ZoomBarChange(int Position) {
    // Slider 50 to 150 maps to 100 to 200 percent, e.g. 75 gives 125.
    FZoomPercent = Position + 50;
    if (TDirCommon* common = TDirCommon::Instance()) common->SetCurrentZoom(FZoomPercent);
    FZoomLabel->setText(FormatText(QStringLiteral("%d%%"), {FZoomPercent}));
    const bool visible = isVisible();
    // Redrawing of the visible page is paused while both pages are resized.
    if (visible) FPages->currentWidget()->setUpdatesEnabled(false);
    FEdit->SetZoom(FZoomPercent);
    FList->Page()->SetZoom(FZoomPercent, FBaseFontSize);
    if (visible) FPages->currentWidget()->setUpdatesEnabled(true);
}

// ---- tabs and pages ---------------------------------------------------------------------

bool TMainFrm::TabChanging(int NewTab) {
    // No tab can be entered without the certificates table open.
    if (!tblCert.Active()) return false;
    // Leaving for any other tab hides the settings tab again.
    if (NewTab != ribSet) FRibbon->SetTabVisible(ribSet, false);
    // The documents window's rows count before the editor is left or saved.
    if (NewTab != ribEdit) CloseCertDocuments();
    switch (NewTab) {
    case ribList:
        // The list is shown only when the editor can be left.
        if (!LeaveEditor()) return false;
        FPages->setCurrentIndex(0);
        FWndState = TWndState::wsList;
        FList->ShowStatus("записей: %d|записів: %d");
        return true;
    case ribEdit: {
        // The editor loads a certificate only when coming from the list or print; coming back from
        // settings keeps what it holds.
        if (FWndState == TWndState::wsList || FWndState == TWndState::wsPrint) {
            const bool was = FInitialized;
            // FInitialized is cleared while loading so that handlers that check it ignore the
            // changes; it is restored afterwards.
            FInitialized = false;
            const int current = FList->CurrentCorId();
            bool ok = true;
            if (FList->HasCerts() && current > 0) {
                ok = Editor()->EditCertificate(current, false);
                FCorId = Editor()->CorId();
                FWndState = TWndState::wsEdit;
            } else {
                Editor()->NewCertificate();
                FCorId = 0;
                FWndState = TWndState::wsNew;
            }
            FInitialized = was;
            // A certificate that could not be opened returns the window to the list state and
            // refuses the tab.
            if (!ok) {
                FWndState = TWndState::wsList;
                return false;
            }
        }
        FPages->setCurrentIndex(1);
        SetStatus(GetLangText(FWndState == TWndState::wsNew
                                  ? "Сертификаты: новый|Сертифікати: новий"
                                  : "Сертификаты: редактирование|Сертифікати: редагування"));
        return true;
    }
    case ribPrint: {
        // Without a printer the warning is shown, and the preview still offers Save as PDF.
        WarnIfNoDefaultPrinter(this);
        const bool fromEditor = FRibbon->ActiveTab() == ribEdit;
        // From the editor, changes must be saved or dropped first, and there must be certificates
        // to print.
        if (fromEditor && (!AskSaveChanges(false) || !FList->HasCerts())) return false;
        if (FWndState != TWndState::wsPrint) {
            // From the editor its own saved certificate is printed; otherwise the list's current
            // row.
            const int id = fromEditor && FCorId > 0 ? FCorId : FList->CurrentCorId();
            // Without a certificate the tab is refused.
            if (id <= 0) return false;
            // The editor lets the certificate go: printing holds no lock.
            if (fromEditor) LeaveEditor();
            FPrint->ShowForTab(id);
        }
        // Already on print, the preview is shown again without being rebuilt.
        FPages->setCurrentIndex(2);
        FWndState = TWndState::wsPrint;
        SetStatus(GetLangText("Сертификаты: печать|Сертифікати: друк"));
        // The detail panel says how many goods did not fit into the print.
        SetDetail(GoodsLeftOutText(PrintPage()->GoodsLeftOut()));
        return true;
    }
    case ribSet:
        FSettings->Show();
        FPages->setCurrentIndex(3);
        FWndState = TWndState::wsSettings;
        SetStatus(GetLangText("Сертификаты: параметры|Сертифікати: параметри"));
        return true;
    }
    // An unknown tab is refused.
    return false;
}

void TMainFrm::OnTabChanged(int) {
    if (FRibbon->ActiveTab() != ribEdit) {
        // Both windows belong to the editor, so any other tab closes them.
        CloseExcelImport(); // it belongs to the editor page
        CloseCertDocuments();
    }
    UpdateCommands();
}

void TMainFrm::PagesChange(int PageIndex) {
    // Only the list keeps its detail text; the zoom slider is shown on the list and editor pages
    // only.
    if (PageIndex != 0) FDetail->clear();
    FZoomContainer->setVisible(PageIndex == 0 || PageIndex == 1);
}

void TMainFrm::ShowSettings() {
    FRibbon->SetTabVisible(ribSet, true);
    // When the switch is refused, the tab that was just made visible is hidden again.
    if (FRibbon->ActiveTab() != ribSet && !FRibbon->SetActiveTab(ribSet))
        FRibbon->SetTabVisible(ribSet, false);
}

void TMainFrm::CloseParameters() {
    // The list tab is activated before the settings tab is hidden.
    FRibbon->SetActiveTab(ribList);
    FRibbon->SetTabVisible(ribSet, false);
}

bool TMainFrm::LeaveEditor() {
    return FEdit->Leave();
}

bool TMainFrm::LocateCert(int CorId, bool RefreshClients) {
    // The argument is accepted and ignored.
    Q_UNUSED(RefreshClients); // client names are read with the rows
    return FList->Locate(CorId);
}

bool TMainFrm::AskSaveChanges(bool Closing) {
    return FEdit->AskSaveChanges(Closing);
}

void TMainFrm::ResetChangeFlags() {
    FEdit->ResetChangeFlags();
}

void TMainFrm::SetDataChanged(bool Changed) {
    FEdit->SetDataChanged(Changed);
}

// ---- messages, keys, closing ----------------------------------------------------------------

bool TMainFrm::event(QEvent* e) {
    // Clicking the main window ends the document editing.
    if (e->type() == QEvent::WindowActivate && FActivateArmed) CloseCertDocuments();
    // Only events in the user range are checked for program messages.
    if (e->type() >= QEvent::User && e->type() < QEvent::MaxUser) {
        if (auto* m = dynamic_cast<TAppEvent*>(e)) {
            switch (m->Message()) {
            case WM_LISTCONTROL:
                // WParam 0 attaches the list; any other value arms or disarms closing the
                // documents window on activation, by LParam.
                if (m->WParam() == 0)
                    FList->Attach();
                else
                    FActivateArmed = m->LParam() > 0;
                return true;
            case WM_AFTERSHOW:
                AfterShow();
                return true;
            case WM_LOCATECERT:
                LocateCert(int(m->WParam()), m->LParam() > 0);
                return true;
            case WM_DIRSELECT:
                // Goods from Excel go to the editor's goods grid.
                if (m->WParam() == kExcelImportId) {
                    // Handled synchronously by the editor, whose result is passed back to the
                    // sender.
                    m->Result = SendAppMessage(Editor(), WM_DIRSELECT, m->WParam(), m->LParam(),
                                               m->Text(), m->Data());
                    return true;
                }
                // A pick the settings page does not take goes on to the base handling.
                if (FSettings->TakePick(*m)) return true;
                break;
            case WM_DOCIMGCHANGED:
                Editor()->SetDocImgChanged(m->WParam() == 1);
                // A data change already marked stays marked; only WParam 1 can add one.
                SetDataChanged(FEdit->DataChanged() || m->WParam() == 1);
                return true;
            case WM_SETORDERDOCS:
                m->Result = SendAppMessage(Editor(), WM_SETORDERDOCS, m->WParam(), m->LParam(),
                                           m->Text(), m->Data());
                return true;
            case WM_LOGEXCHANGE: {
                // The journal never reports: a row that cannot be written is dropped.
                TExchangeLogEntry entry;
                const QByteArray bytes = m->Data().toByteArray();
                // An empty payload or text that does not parse leaves Result untouched.
                if (!bytes.isEmpty() && ParseExchangeLogText(m->Text(), entry)) {
                    entry.Bytes = bytes;
                    // Result is 1 when the row was written and 0 when it was not; the event counts
                    // as handled either way.
                    m->Result =
                        WriteExchangeJournal(TdmRemote::Instance()->GetDatabase(kCertAlias), entry)
                            ? 1
                            : 0;
                }
                // Also returned when nothing was written, so the message never reaches the base
                // handler.
                return true;
            }
            default:
                break;
            }
        }
    }
    return QMainWindow::event(e);
}

void TMainFrm::closeEvent(QCloseEvent* e) {
    // A second close during teardown is accepted at once.
    if (FClosing) {
        e->accept();
        return;
    }
    CloseCertDocuments(); // its changes are asked about with the rest
    // A terminate signal or a session end cannot wait for a dialog, so unsaved changes are kept as
    // a draft instead.
    if (CloseRequested() || FUnattended) {
        // Nobody can answer now: unsaved changes wait in a draft for the next start.
        FEdit->SaveDraftIfChanged();
    } else if (!AskSaveChanges(true)) {
        // The save did not happen: the window stays with the changes.
        e->ignore();
        return;
    }
    // Set before teardown, so the deferred printer check and later closes see it.
    FClosing = true;
    // Stopped before the tables close, so no round writes to them afterwards.
    if (FMailWatch) FMailWatch->Stop(); // no round outlives the window
    CloseExcelImport();
    // Closing makes no page that was never opened.
    FEdit->LeaveIfBuilt();
    // The certificates table is closed last.
    for (TTable* t : {&tblLanguage, &tblCertTypes, &tblExporter, &tblImporter, &tblGoods, &tblCert})
        t->Close();
    FList->Detach();
    // Written after the editor is left, so its final settings are included.
    SaveParameters();
    e->accept();
}
