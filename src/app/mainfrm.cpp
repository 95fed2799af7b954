#include "mainfrm.h"

#include "about.h"
#include "appevents.h"
#include "captions.h"
#include "certdocuments.h"
#include "certlistpage.h"
#include "certsplitcommand.h"
#include "datadir.h"
#include "dircommon.h"
#include "dmremote.h"
#include "exchangejournal.h"
#include "formsettings.h"
#include "goodsfit.h"
#include "goodsfitstatus.h"
#include "icons.h"
#include "imfxcommands.h"
#include "exchangeconfig.h"
#include "importmanager.h"
#include "datacache.h"
#include "langtext.h"
#include "loadinvoice.h"
#include "localizer.h"
#include "msgbox.h"
#include "printerinfo.h"
#include "printpage.h"
#include "editorpage.h"
#include "dirdata.h"
#include "docmaskedit.h"
#include "freedir.h"
#include "settingspage.h"
#include "ribbon.h"
#include "schemapatch.h"
#include "upgradewindow.h"
#include "sendcommand.h"
#include "signalclose.h"
#include "skins.h"
#include "xmlinifile.h"

#include <QActionGroup>
#include <QFileInfo>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolButton>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <functional>

namespace {

bool g_splashEnabled = true;


// Combo boxes, spin boxes and the like do not take wheel turns meant for the page.
class TNoWheelFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Wheel && (qobject_cast<QComboBox*>(o) || qobject_cast<QAbstractSpinBox*>(o))) {
            e->ignore();
            return true;
        }
        return QObject::eventFilter(o, e);
    }
};

} // namespace

void TMainFrm::SetSplashEnabled(bool Enabled) { g_splashEnabled = Enabled; }

// A quarter of the free space to the left and top, not a half.
QRect TMainFrm::InitialGeometry(const QSize& Screen) {
    int w, h, left, top;
    if (Screen.width() <= 1200) {
        w = Screen.width() - 30;
        left = 15;
    } else {
        w = 1200;
        left = (Screen.width() - w) / 4;
    }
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
    Initialized = false;
    setObjectName(QStringLiteral("MainFrm"));
    // The pages the user has not opened yet are made on first use.
    Editor = TLazyPart<TEditorPage>([this] { return BuildEditorPage(); }, [this](TEditorPage* e) { WireEditor(e); });
    PrintPage = TLazyPart<TPrintPage>([this] { return BuildPrintPage(); },
                                      [this](TPrintPage* p) { SetUpPrintPage(p); });
    SettingsPanel = TLazyPart<TSettingsPage>([this] { return BuildSettingsPage(); },
                                             [this](TSettingsPage* p) { SetUpSettingsPage(p); });
    sbPage = TLazyPart<QScrollArea>([this] { return Editor.Get() ? FEditScroll : nullptr; });
    Page = TLazyPart<QFrame>([this] { return static_cast<QFrame*>(Editor.Get()); });
    sbSet = TLazyPart<QScrollArea>([this] { return SettingsPanel.Get() ? FSetScroll : nullptr; });
    cbZoom = TLazyPart<QComboBox>([this] { return PrintPage->cbZoom; });
    rbFitPage = TLazyPart<QRadioButton>([this] { return PrintPage->rbFitPage; });
    rbFitWidth = TLazyPart<QRadioButton>([this] { return PrintPage->rbFitWidth; });
    rbOnePage = TLazyPart<QRadioButton>([this] { return PrintPage->rbOnePage; });
    rbTwoPages = TLazyPart<QRadioButton>([this] { return PrintPage->rbTwoPages; });
    rbZoomCursor = TLazyPart<QRadioButton>([this] { return PrintPage->rbZoomCursor; });
    rbHandCursor = TLazyPart<QRadioButton>([this] { return PrintPage->rbHandCursor; });
    edTopMargin = TLazyPart<QSpinBox>([this] { return PrintPage->edTopMargin; });
    edBotMargin = TLazyPart<QSpinBox>([this] { return PrintPage->edBotMargin; });
    edLeftMargin = TLazyPart<QSpinBox>([this] { return PrintPage->edLeftMargin; });
    edRightMargin = TLazyPart<QSpinBox>([this] { return PrintPage->edRightMargin; });
    FNativeStyle = QApplication::style() ? QApplication::style()->name() : QString();
    FBaseFontSize = QApplication::font().pointSize() > 0 ? QApplication::font().pointSize() : 9;
    setWindowIcon(AppIcon());

    const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry()
                                                          : QRect(0, 0, 1280, 1024);
    setGeometry(InitialGeometry(screen.size()));

    auto* central = new QWidget(this);
    auto* v = new QVBoxLayout(central);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    Ribbon = new TRibbon(central);
    pages = new QStackedWidget(central);
    pages->setObjectName(QStringLiteral("pages"));
    v->addWidget(Ribbon);
    v->addWidget(pages, 1);
    setCentralWidget(central);

    BuildRibbon();
    BuildPages();
    BuildStatusBar();
    WireEditorCommands();
    FNoWheel = new TNoWheelFilter(this);
    StopWheel(this);

    pages->setCurrentIndex(0);
    Ribbon->SetTabVisible(ribSet, false);
    Ribbon->TabChanging = [this](int tab) { return ribTabChanging(tab); };
    connect(Ribbon, &TRibbon::TabChanged, this, &TMainFrm::OnTabChanged);
    connect(pages, &QStackedWidget::currentChanged, this, &TMainFrm::pagesChange);

    ZoomBar->blockSignals(true);
    ZoomBar->setRange(50, 150);
    ZoomBar->setValue(50);
    ZoomBar->blockSignals(false);
    FZoomPercent = 100;
    Zoom = 1.0;
    cbLanguage->addItem(QStringLiteral("Українська"), 1058);
    cbLanguage->addItem(QStringLiteral("Русский"), 1049);
    cbLanguage->setCurrentIndex(GetCurrentLanguage() == LANG_UKRAINIAN ? 0 : 1);
    FSkinName = QStringLiteral("Office2010Silver");
}

TMainFrm::~TMainFrm() {
    // The pages go after this body. An open goods cell commits its text as it
    // goes; nothing the pages send on the way may reach this half-destroyed window.
    delete GoodsFit;
    GoodsFit = nullptr;
    TEditorPage* editor = Editor.IfBuilt();
    for (QObject* page : {static_cast<QObject*>(editor), static_cast<QObject*>(ListPage),
                          static_cast<QObject*>(PrintPage.IfBuilt()), static_cast<QObject*>(SettingsPanel.IfBuilt())})
        if (page)
            page->disconnect(this);
    if (editor && editor->GoodsGrid())
        editor->GoodsGrid()->Model()->disconnect(this);
    TDataCache::FreeInstance();
}

QToolButton* TMainFrm::Button(const QString& Name) const { return findChild<QToolButton*>(Name); }

void TMainFrm::BuildRibbon() {
    auto icon = [](const char* name) { return CommandIcon(QString::fromLatin1(name)); };
    Ribbon->AddTab(QStringLiteral("ribList"));
    Ribbon->AddTab(QStringLiteral("ribEdit"));
    Ribbon->AddTab(QStringLiteral("ribPrint"));
    Ribbon->AddTab(QStringLiteral("ribSet"));

    TRibbonGroup* g = Ribbon->AddGroup(ribList, QStringLiteral("barmanagerBar10"));
    connect(g->AddButton(QStringLiteral("btnClose"), icon("close")), &QToolButton::clicked, this,
            &QWidget::close);
    g = Ribbon->AddGroup(ribList, QStringLiteral("barmanagerBar2"));
    connect(g->AddButton(QStringLiteral("btnNewCert"), icon("new")), &QToolButton::clicked, this,
            &TMainFrm::NewCertificate);
    connect(g->AddButton(QStringLiteral("btnNewBy"), icon("newby")), &QToolButton::clicked, this,
            [this] { OpenCurrent(true); });
    connect(g->AddButton(QStringLiteral("btnEditCert"), icon("edit")), &QToolButton::clicked, this,
            [this] { OpenCurrent(false); });
    g->AddSeparator();
    g->AddButton(QStringLiteral("btnDeleteCert"), icon("delete"));

    g = Ribbon->AddGroup(ribList, QStringLiteral("barmanagerBar1"));
    QToolButton* print = g->AddButton(QStringLiteral("btnPrint"), icon("print"));
    PrintMenu = new QMenu(print);
    PrintMenu->setObjectName(QStringLiteral("PrintMenu"));
    for (const char* name : {"btnPrintCert", "btnPrintStatement", "btnPrintEFTAStatement", "btnPrintEUStatement"}) {
        QAction* a = PrintMenu->addAction(QString());
        a->setObjectName(QString::fromLatin1(name));
    }
    print->setMenu(PrintMenu);
    connect(PrintMenu, &QMenu::triggered, this, &TMainFrm::PrintCommand);
    print->setPopupMode(QToolButton::InstantPopup);
    g->AddSeparator();
    g->AddButton(QStringLiteral("btnIMFX"), icon("export"));
    g->AddButton(QStringLiteral("btnImportIMFX"), icon("import"));
    g->AddSeparator();
    g->AddButton(QStringLiteral("btnSendMail"), icon("sendmail"));
    g->AddButton(QStringLiteral("btnMailList"), icon("maillist"));
    connect(g->AddButton(QStringLiteral("btnSettings"), icon("settings")), &QToolButton::clicked, this,
            &TMainFrm::btnSettingsClick);

    g = Ribbon->AddGroup(ribList, QStringLiteral("barmanagerBar6"));
    auto* langBox = new QWidget;
    auto* lv = new QVBoxLayout(langBox);
    lv->setContentsMargins(2, 4, 2, 4);
    auto* langLabel = new QLabel(langBox);
    langLabel->setObjectName(QStringLiteral("btnLanguage"));
    langLabel->setAlignment(Qt::AlignCenter);
    cbLanguage = new QComboBox(langBox);
    cbLanguage->setObjectName(QStringLiteral("cbLanguage"));
    lv->addWidget(langLabel);
    lv->addWidget(cbLanguage);
    lv->addStretch(1);
    g->AddWidget(langBox);
    connect(cbLanguage, &QComboBox::currentIndexChanged, this, [this](int) {
        // The language switch; ignored while the window is being set up.
        if (!Initialized)
            return;
        SetCurrentLanguage(std::uint16_t(cbLanguage->currentData().toInt()));
        ApplyLanguage();
        if (TDirCommon* common = TDirCommon::Instance())
            common->Localizer()->SetLocale(GetCurrentLanguage());
    });
    QToolButton* skins = g->AddButton(QStringLiteral("btnSkins"), icon("skins"));
    auto* skinMenu = new QMenu(skins);
    auto* skinGroup = new QActionGroup(skinMenu);
    for (const QString& name : SkinNames()) {
        QAction* a = skinMenu->addAction(name.isEmpty() ? QStringLiteral("(system)") : name);
        a->setCheckable(true);
        a->setData(name);
        skinGroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, name] { ApplySkin(name); });
    }
    skins->setMenu(skinMenu);
    skins->setPopupMode(QToolButton::InstantPopup);
    connect(skinMenu, &QMenu::aboutToShow, this, [this, skinMenu] {
        for (QAction* a : skinMenu->actions())
            a->setChecked(a->data().toString() == FSkinName);
    });
    connect(g->AddButton(QStringLiteral("btnAbout"), icon("about")), &QToolButton::clicked, this, [this] {
        TfrmAbout about(false, nullptr, this);
        about.Execute();
    });

    g = Ribbon->AddGroup(ribEdit, QStringLiteral("barmanagerBar3"));
    connect(g->AddButton(QStringLiteral("btnBack"), icon("back")), &QToolButton::clicked, this,
            &TMainFrm::btnBackClick);
    g->AddSeparator();
    g->AddButton(QStringLiteral("btnSave"), icon("save"))->setEnabled(false);
    g->AddButton(QStringLiteral("btnCancel"), icon("cancel"));
    g->AddSeparator();
    // The export button sits on both tabs; the editor's is its twin.
    g->AddButton(QStringLiteral("btnIMFX2"), icon("export"));
    g = Ribbon->AddGroup(ribEdit, QStringLiteral("barmanagerBar4"));
    g->AddButton(QStringLiteral("btnAddImages"), icon("addimages"));
    g->AddSeparator();
    g->AddButton(QStringLiteral("btnEditCopy"), icon("copy"));
    g->AddButton(QStringLiteral("btnEditCut"), icon("cut"));
    g->AddButton(QStringLiteral("btnEditPaste"), icon("paste"));
    g->AddSeparator();
    g->AddButton(QStringLiteral("btnEditDelete"), icon("delete"));
    g->AddButton(QStringLiteral("btnEditSelectAll"), icon("selectall"));
    g->AddButton(QStringLiteral("btnEditDelSelection"), icon("delselection"));
    g->AddSeparator();
    g->AddButton(QStringLiteral("btnEditToLower"), icon("tolower"));
    g->AddButton(QStringLiteral("btnEditToUpper"), icon("toupper"));
    g->AddButton(QStringLiteral("btnFirstUpper"), icon("firstupper"));
    g = Ribbon->AddGroup(ribEdit, QStringLiteral("barmanagerBar7"));
    g->AddButton(QStringLiteral("btnFirstField"), icon("firstfield"));
    g->AddButton(QStringLiteral("btnNextField"), icon("nextfield"));
    g->AddButton(QStringLiteral("btnPriorField"), icon("priorfield"));

    g = Ribbon->AddGroup(ribPrint, QStringLiteral("barmanagerBar5"));
    connect(g->AddButton(QStringLiteral("btnPrintBack"), icon("back")), &QToolButton::clicked, this,
            [this] { Ribbon->SetActiveTab(ribList); });
    g->AddSeparator();
    connect(g->AddButton(QStringLiteral("btnCertPrint"), icon("print")), &QToolButton::clicked, this,
            [this] { PrintPage->btnCertPrintClick(); });
    connect(g->AddButton(QStringLiteral("btnPrinter"), icon("printer")), &QToolButton::clicked, this,
            [this] { PrintPage->btnPrinterClick(); });
    g = Ribbon->AddGroup(ribPrint, QStringLiteral("barmanagerBar8"));
    auto* blank = new QWidget;
    auto* bv = new QVBoxLayout(blank);
    bv->setContentsMargins(4, 2, 4, 2);
    rgPrintBlank = new QButtonGroup(this);
    rgPrintBlank->setObjectName(QStringLiteral("rgPrintBlank"));
    for (int i = 0; i < 3; ++i) {
        auto* rb = new QRadioButton(blank);
        rb->setObjectName(QStringLiteral("rgPrintBlank%1").arg(i));
        rgPrintBlank->addButton(rb, i + 1); // print modes 1, 2, 3
        bv->addWidget(rb);
    }
    rgPrintBlank->button(3)->setChecked(true);
    g->AddWidget(blank);
    connect(rgPrintBlank, &QButtonGroup::idClicked, this, [this](int mode) {
        // A new print mode redraws the certificate being previewed.
        if (WndState == TWndState::wsPrint && FPrintedCorId > 0)
            PrintPage->BuildCertificatePages(FPrintedCorId, mode);
    });

    g = Ribbon->AddGroup(ribSet, QStringLiteral("barmanagerBar9"));
    connect(g->AddButton(QStringLiteral("btnSaveParams"), icon("save")), &QToolButton::clicked, this, [this] {
        // Into the settings in memory; the file is written when the window closes.
        QString imfx;
        SettingsPanel->Store(FParams.Mail, imfx);
        if (TDirCommon* common = TDirCommon::Instance())
            common->SetImfxFilesDir(imfx);
        CloseParameters();
    });
    connect(g->AddButton(QStringLiteral("btnCancelParams"), icon("cancel")), &QToolButton::clicked, this,
            &TMainFrm::CloseParameters);
}

void TMainFrm::BuildPages() {
    // List page.
    ListPage = new TCertListPage(pages);
    ListGrid = ListPage->Grid();
    ListModel = ListPage->Model();
    connect(ListModel, &TCertListModel::CertCountReady, this, [this] {
        // Said where the count was left blank: the list's own status, nothing else.
        if (WndState == TWndState::wsList && StatusPanel1->text().isEmpty())
            ShowListCount();
    });
    connect(ListPage, &TCertListPage::NewRequested, this, &TMainFrm::NewCertificate);
    connect(ListPage, &TCertListPage::OpenRequested, this, [this] { OpenCurrent(false); });
    connect(ListPage, &TCertListPage::DeleteRequested, this, &TMainFrm::DeleteCurrent);
    connect(ListPage, &TCertListPage::PrintRequested, this, [this](const QString& name) {
        if (auto* a = findChild<QAction*>(name))
            a->trigger();
    });
    connect(ListPage, &TCertListPage::OrderChanged, this, &TMainFrm::UpdateCommands);
    pages->addWidget(ListPage);

    // The other pages take their places in the stack when first used.
    const char* const slotNames[] = {"EditPage", "PrintPageSlot", "SettingsPage"};
    for (int i = 1; i < 4; ++i) {
        auto* slot = new QWidget(pages);
        slot->setObjectName(QString::fromLatin1(slotNames[i - 1]));
        auto* v = new QVBoxLayout(slot);
        v->setContentsMargins(0, 0, 0, 0);
        pages->addWidget(slot);
        FSlots[i] = slot;
    }
}

void TMainFrm::PutIntoSlot(int Slot, QWidget* Page) {
    FSlots[Slot]->layout()->addWidget(Page);
    if (FSlots[Slot]->isVisible())
        Page->show();
}

void TMainFrm::StopWheel(QWidget* Root) {
    for (QWidget* child : Root->findChildren<QWidget*>())
        if (qobject_cast<QComboBox*>(child) || qobject_cast<QAbstractSpinBox*>(child))
            child->installEventFilter(FNoWheel);
}

TEditorPage* TMainFrm::BuildEditorPage() {
    // The paper form in a scroll box.
    FEditScroll = new QScrollArea(FSlots[1]);
    FEditScroll->setObjectName(QStringLiteral("sbPage"));
    FEditScroll->setWidgetResizable(false);
    auto* pageHolder = new QWidget;
    pageHolder->setObjectName(QStringLiteral("PageHolder"));
    auto* editor = new TEditorPage(pageHolder);
    editor->setObjectName(QStringLiteral("Page"));
    editor->move(20, 20);
    pageHolder->resize(editor->width() + 40, editor->height() + 40);
    FEditScroll->setWidget(pageHolder);
    FEditScroll->viewport()->installEventFilter(this);
    PutIntoSlot(1, FEditScroll);
    return editor;
}

TPrintPage* TMainFrm::BuildPrintPage() {
    // The preview of the page images and its controls.
    auto* print = new TPrintPage(FSlots[2]);
    print->setObjectName(QStringLiteral("PrintPage"));
    PutIntoSlot(2, print);
    return print;
}

void TMainFrm::SetUpPrintPage(TPrintPage* Print) {
    connect(Print, &TPrintPage::PagesBuilt, this, [this] {
        WndState = TWndState::wsPrint;
        StatusPanel1->setText(GoodsLeftOutText(PrintPage->GoodsLeftOut()));
        rgPrintBlank->blockSignals(true);
        if (QAbstractButton* mode = rgPrintBlank->button(PrintPage->PrintMode()))
            mode->setChecked(true);
        rgPrintBlank->blockSignals(false);
        if (Ribbon->ActiveTab() != ribPrint)
            Ribbon->SetActiveTab(ribPrint);
    });
    StopWheel(Print);
    // As start-up leaves it: the stored choices, the language, then its handlers on.
    ApplyPrintParams(Print);
    ApplyCaptions(Print, nullptr);
    Print->ApplyLanguage();
    Print->SetInitialized(Initialized);
}

TSettingsPage* TMainFrm::BuildSettingsPage() {
    // The panel stands in the middle of the page.
    FSetScroll = new QScrollArea(FSlots[3]);
    FSetScroll->setObjectName(QStringLiteral("sbSet"));
    FSetScroll->setWidgetResizable(true);
    auto* setHolder = new QWidget;
    auto* seth = new QHBoxLayout(setHolder);
    auto* settings = new TSettingsPage(setHolder);
    settings->setMaximumWidth(820);
    seth->addStretch(1);
    seth->addWidget(settings, 4);
    seth->addStretch(1);
    FSetScroll->setWidget(setHolder);
    PutIntoSlot(3, FSetScroll);
    return settings;
}

void TMainFrm::SetUpSettingsPage(TSettingsPage* Settings) {
    connect(Settings, &TSettingsPage::PickCustoms, this, &TMainFrm::PickCustoms);
    StopWheel(FSetScroll);
    ApplyCaptions(FSetScroll, nullptr);
}

void TMainFrm::BuildStatusBar() {
    StatusPanel0 = new QLabel(this);
    StatusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
    StatusPanel0->setMinimumWidth(220);
    StatusPanel1 = new QLabel(this);
    StatusPanel1->setObjectName(QStringLiteral("StatusPanel1"));
    StatusPanel1->setMinimumWidth(140);
    statusBar()->addWidget(StatusPanel0);
    statusBar()->addWidget(StatusPanel1);
    lblLocalDatabase = new QLabel(this);
    lblLocalDatabase->setObjectName(QStringLiteral("lblLocalDatabase"));
    lblLocalDatabase->setVisible(false);
    statusBar()->addPermanentWidget(lblLocalDatabase);
    ZoomContainer = new QWidget(this);
    ZoomContainer->setObjectName(QStringLiteral("ZoomContainer"));
    auto* h = new QHBoxLayout(ZoomContainer);
    h->setContentsMargins(0, 0, 0, 0);
    ZoomBar = new QSlider(Qt::Horizontal, ZoomContainer);
    ZoomBar->setObjectName(QStringLiteral("ZoomBar"));
    ZoomBar->setFixedWidth(160);
    lblZoom = new QLabel(QStringLiteral("100%"), ZoomContainer);
    lblZoom->setObjectName(QStringLiteral("lblZoom"));
    lblZoom->setMinimumWidth(44);
    h->addWidget(ZoomBar);
    h->addWidget(lblZoom);
    statusBar()->addPermanentWidget(ZoomContainer);
    connect(ZoomBar, &QSlider::valueChanged, this, &TMainFrm::ZoomBarChange);
}

// ---- start-up ----------------------------------------------------------------------

bool TMainFrm::Startup() {
    QString connectError;
    const int connected = ConnectDatabase(DefaultAliases(), &connectError);
    if (connected < 0)
        MessageBoxLang(this, connectError, ProgramBaseName(), MB_OK | MB_ICONWARNING | MB_TOPMOST);
    // A descriptor that failed stays for the next start; the user learns why.
    // While it is applied a small window says so, before the main window.
    QString descriptorError;
    if (ApplyStartupUpgrade(*TdmRemote::Instance(), &descriptorError) != 0)
        ShowMessageBoxDlg(descriptorError, "Предупреждение|Попередження");
    LoadParameters();
    if (connected == 3) {
        // Said once; the status bar keeps saying it for the whole run.
        lblLocalDatabase->setToolTip(connectError);
        lblLocalDatabase->setVisible(true);
        MessageBoxText(this, connectError, ProgramBaseName(), MB_OK | MB_ICONWARNING | MB_TOPMOST);
    }
    // Asking the print system can take a while (a remote server): the window comes first.
    FChecksAfterFirstPaint = true;
    ApplyLanguage();

    TdmRemote& remote = *TdmRemote::Instance();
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
        if (!remote.OpenTable(*t.table, QString::fromLatin1(t.name), kCertAlias, QString::fromLatin1(t.index),
                              t.readOnly)) {
            ok = false;
            break;
        }
    }
    if (ok)
        ok = EnsureListIndex(tblCert);
    if (!ok) {
        MessageBoxLang(this, "Невозможно получить доступ к базе данных!|Неможливо отримати доступ до бази даних!",
                       "Предупреждение|Попередження", MB_OK | MB_ICONERROR | MB_TASKMODAL);
        close();
        return false;
    }

    if (CloseRequested())
        return false;
    if (g_splashEnabled) {
        TfrmAbout splash(true, this);
        splash.Execute();
    }
    // The splash attaches the list on its first tick; a splash closed sooner did not.
    if (!FListAttached)
        AttachList();
    ShowListStatus("позиций: %d|позицій: %d");
    ZoomBarChange(ZoomBar->value());
    if (Ribbon->ActiveTab() == ribList)
        pages->setCurrentIndex(0);
    else
        Ribbon->SetActiveTab(ribList);
    ApplyListOrder();
    Initialized = true;
    if (TPrintPage* print = PrintPage.IfBuilt())
        print->SetInitialized(true);
    UpdateCommands();
    OfferDraft();
    return true;
}

QString TMainFrm::DraftFile() { return DataDir() + QStringLiteral("/editor-draft.xml"); }

bool TMainFrm::OfferDraft() {
    const QString file = DraftFile();
    if (!QFileInfo::exists(file))
        return false;
    TEditorDraft draft;
    QString error;
    if (!LoadEditorDraft(file, draft, &error)) {
        MessageBoxText(this,
                       FormatText(GetLangText("Черновик сертификата не прочитан: %s|Чернетку сертифіката не прочитано: %s"),
                                  {error}),
                       "Предупреждение|Попередження", MB_OK | MB_ICONWARNING);
        QFile::remove(file);
        return false;
    }
    if (MessageBoxLang(this, kDraftQuestion, "Предупреждение|Попередження", MB_YESNO | MB_ICONQUESTION) != IDYES) {
        QFile::remove(file);
        return false;
    }
    // A certificate locked elsewhere keeps its draft for the next start.
    if (!Editor->RestoreDraft(draft))
        return false;
    QFile::remove(file);
    cor_id = Editor->CorId();
    WndState = Editor->Mode() == TEditorMode::emEdit ? TWndState::wsEdit : TWndState::wsNew;
    Ribbon->SetActiveTab(ribEdit);
    return true;
}

void TMainFrm::CloseUnattended() {
    FUnattended = true;
    close();
}

void TMainFrm::PrintCommand(QAction* Action) {
    const QString name = Action->objectName();
    if (name.startsWith(QLatin1String("docmask"))) {
        btnEditFileMaskClick(Action);
        return;
    }
    const int id = CurrentCorId();
    if (id <= 0 || !tblCert.Active())
        return;
    // The print tab says it when there is no printer; once is enough.
    if (Ribbon->ActiveTab() == ribPrint)
        WarnIfNoDefaultPrinter(this);
    FPrintedCorId = id;
    if (name == QLatin1String("btnPrintCert"))
        PrintPage->BuildCertificatePages(id, rgPrintBlank->checkedId() > 0 ? rgPrintBlank->checkedId() : 3);
    else if (name == QLatin1String("btnPrintStatement"))
        PrintPage->BuildStatementPages(id, 0);
    else if (name == QLatin1String("btnPrintEFTAStatement"))
        PrintPage->BuildStatementPages(id, 1);
    else if (name == QLatin1String("btnPrintEUStatement"))
        PrintPage->BuildStatementPages(id, 2);
}

void TMainFrm::btnEditFileMaskClick(QAction* Sender) {
    EditDocMask(this, Sender->data().toInt(), Sender->text());
}

void TMainFrm::AttachList() {
    FListAttached = true;
    // The first screen does not wait for the list to be counted.
    ListPage->Attach(tblCert.Active() ? tblCert.Database() : QSqlDatabase(), true);
    UpdateCommands();
}

void TMainFrm::ShowListStatus(const char* Format) {
    StatusPanel0->setText(GetLangText("Сертификаты: список|Сертифікати: перелік"));
    FListStatusFormat = Format;
    ShowListCount();
}

void TMainFrm::ShowListCount() {
    // The count the list read when it was attached or refreshed; blank while a
    // long list is still being counted.
    const int count = ListModel->KnownCertCount();
    StatusPanel1->setText(tblCert.Active() && count >= 0 && FListStatusFormat
                              ? LangFormat(QString::fromUtf8(FListStatusFormat), {count})
                              : QString());
}

void TMainFrm::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    PostAppMessage(this, WM_AFTERSHOW);
}

void TMainFrm::paintEvent(QPaintEvent* e) {
    QMainWindow::paintEvent(e);
    if (!FChecksAfterFirstPaint)
        return;
    FChecksAfterFirstPaint = false;
    FChecksQueued = true;
    QTimer::singleShot(0, this, [this] {
        FChecksQueued = false;
        if (Initialized && !FClosing)
            WarnIfNoDefaultPrinter(this);
    });
}

void TMainFrm::AfterShow() {
    // Once: the cache exists from then on.
    if (TDataCache::Instance())
        return;
    TDataCache::CreateInstance();
    AddDocMaskEntries();
    // The signing library folder, read with the parameters; looking it up when
    // it is missing comes with the signing library.
}

void TMainFrm::AddDocMaskEntries() {
    TTable docMask;
    if (!TdmRemote::Instance()->OpenTable(docMask, QStringLiteral("doc_mask"), kCertAlias, QStringLiteral("id"), true))
        return;
    if (!docMask.HasField(QStringLiteral("id")) || !docMask.HasField(QStringLiteral("name")))
        return;
    bool first = true;
    PrintMenu->setUpdatesEnabled(false);
    for (bool ok = docMask.First(); ok; ok = docMask.Next()) {
        if (docMask.Value(QStringLiteral("name")).isNull())
            continue;
        if (first)
            PrintMenu->addSeparator();
        first = false;
        QAction* a = PrintMenu->addAction(GetLangText(docMask.AsString(QStringLiteral("name"))));
        a->setObjectName(QStringLiteral("docmask%1").arg(docMask.AsInteger(QStringLiteral("id"))));
        a->setData(docMask.AsInteger(QStringLiteral("id")));
    }
    PrintMenu->setUpdatesEnabled(true);
}

// ---- parameters ----------------------------------------------------------------------

void TMainFrm::LoadParameters() {
    FParams = LoadMainParams(this);
    SetCurrentLanguage(FParams.Language);
    cbLanguage->setCurrentIndex(GetCurrentLanguage() == LANG_UKRAINIAN ? 0 : 1);
    SetZoomPosition(FParams.CurrentZoom);
    if (QAbstractButton* mode = rgPrintBlank->button(FParams.PrintBlank))
        mode->setChecked(true);
    // The print page takes its choices when it is made.
    if (TPrintPage* print = PrintPage.IfBuilt())
        ApplyPrintParams(print);
    // The first start looks as every later one: the default skin is applied too.
    ApplySkin(FParams.ApplySkin ? FParams.AppSkinName : FSkinName);
}

void TMainFrm::ApplyPrintParams(TPrintPage* Print) {
    // The zoom item itself: the fit buttons follow it at every layout.
    Print->cbZoom->setCurrentIndex(std::clamp(FParams.ZoomPage, 0, Print->cbZoom->count() - 1));
    Print->rbFitPage->setChecked(FParams.ZoomPage == 0);
    Print->rbFitWidth->setChecked(FParams.ZoomPage == 1);
    (FParams.Pages == 2 ? Print->rbTwoPages : Print->rbOnePage)->setChecked(true);
    Print->cbGrid->setChecked(FParams.Grid);
    (FParams.Cursor == 2 ? Print->rbHandCursor : Print->rbZoomCursor)->setChecked(true);
    Print->SetCursors();
    Print->edTopMargin->setValue(FParams.MarginTop);
    Print->edRightMargin->setValue(FParams.MarginRight);
    Print->edBotMargin->setValue(FParams.MarginBot);
    Print->edLeftMargin->setValue(FParams.MarginLeft);
}

void TMainFrm::SaveParameters() {
    FParams.Language = GetCurrentLanguage();
    FParams.CurrentZoom = ZoomBar->value();
    FParams.PrintBlank = rgPrintBlank->checkedId() > 0 ? rgPrintBlank->checkedId() : 3;
    // A print page never opened changed nothing: its stored choices are written back.
    if (TPrintPage* print = PrintPage.IfBuilt()) {
        if (print->rbFitPage->isChecked())
            FParams.ZoomPage = 0;
        else if (print->rbFitWidth->isChecked())
            FParams.ZoomPage = 1;
        else
            FParams.ZoomPage = std::max(print->cbZoom->currentIndex(), 2);
        FParams.Pages = print->rbTwoPages->isChecked() ? 2 : 1;
        FParams.Grid = print->cbGrid->isChecked();
        FParams.Cursor = print->rbHandCursor->isChecked() ? 2 : 1;
        FParams.MarginTop = print->edTopMargin->value();
        FParams.MarginRight = print->edRightMargin->value();
        FParams.MarginBot = print->edBotMargin->value();
        FParams.MarginLeft = print->edLeftMargin->value();
    }
    FParams.AppSkinName = FSkinName;
    SaveMainParams(this, FParams);
}

// ---- language, skin, zoom ---------------------------------------------------------------

void TMainFrm::ApplyLanguage() {
    const bool visible = isVisible();
    if (visible)
        setUpdatesEnabled(false);
    QStringList headers(TCertListModel::colCount);
    headers[TCertListModel::colNumber] = QStringLiteral("Номер / Дата");
    ApplyCaptions(this, &headers);
    // Written once, in both languages alike.
    if (auto* g = findChild<TRibbonGroup*>(QStringLiteral("barmanagerBar8")))
        g->SetCaption(QStringLiteral("Бланк"));
    if (auto* twin = Button(QStringLiteral("btnIMFX2")))
        TRibbonGroup::SetButtonText(twin, GetLangText("Экспорт данных|Експорт даних"));
    ListPage->ApplyMenuTexts([this](const QString& mirrors) {
        if (auto* b = Button(mirrors))
            return b->toolTip();
        if (auto* src = findChild<QAction*>(mirrors))
            return src->text();
        return QString();
    });
    ListPage->SetHeaders(headers);
    // Pages not made yet take the language when they are.
    if (TPrintPage* print = PrintPage.IfBuilt())
        print->ApplyLanguage();
    if (TEditorPage* editor = Editor.IfBuilt())
        ApplyEditorLanguage(editor, false);
    if (TfrmCertDocuments* docs = CertDocumentsWindow())
        docs->ApplyLanguage();
    lblLocalDatabase->setText(GetLangText("Локальная база данных|Локальна база даних"));
    if (visible)
        setUpdatesEnabled(true);
}

void TMainFrm::ApplyCaptions(QObject* Root, QStringList* Headers) {
    static const QStringList columns{QString(), QStringLiteral("cor_fill_place"), QStringLiteral("cor_cli1_id"),
                                     QStringLiteral("cor_cli2_id"), QStringLiteral("cor_orig_name"),
                                     QStringLiteral("cor_dest_name")};
    for (const TCaption& c : MainCaptions()) {
        const QString name = QString::fromLatin1(c.control);
        const QString text = GetLangText(QString::fromUtf8(c.text));
        // The window's own captions: its title, the tabs, the list's columns.
        const int tab = Ribbon->TabIndex(name);
        const qsizetype col = columns.indexOf(name);
        if (name == objectName() || tab >= 0 || col > 0) {
            if (!Headers)
                continue;
            if (name == objectName())
                setWindowTitle(text);
            else if (tab >= 0)
                Ribbon->SetTabText(tab, text);
            else
                (*Headers)[col] = text;
            continue;
        }
        if (name == QLatin1String("lbBrowse"))
            lbBrowseCaption = text;
        QObject* o = Root->findChild<QObject*>(name);
        if (!o)
            continue; // a control of a page that is not built yet
        if (c.hint) {
            if (auto* w = qobject_cast<QWidget*>(o))
                w->setToolTip(text);
        } else if (auto* g = qobject_cast<TRibbonGroup*>(o)) {
            g->SetCaption(text);
        } else if (auto* tb = qobject_cast<QToolButton*>(o); tb && qobject_cast<TRibbonGroup*>(tb->parent())) {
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

void TMainFrm::ApplyEditorLanguage(TEditorPage* Page, bool Captions) {
    if (Captions)
        ApplyCaptions(Page, nullptr);
    if (auto* small = Page->findChild<QWidget*>(QStringLiteral("btnSmallAddImages")))
        small->setToolTip(GetLangText("Добавить скан-копии|Додати скан-копії"));
    Page->ApplyLanguage();
}

void TMainFrm::ApplySkin(const QString& Name) {
    FSkinName = Name;
    ApplyAppSkin(Name, FNativeStyle);
}

void TMainFrm::SetZoomPosition(int Position) { ZoomBar->setValue(std::clamp(Position, 50, 150)); }

void TMainFrm::ZoomBarChange(int Position) {
    FZoomPercent = Position + 50;
    Zoom = FZoomPercent / 100.0;
    if (TDirCommon* common = TDirCommon::Instance())
        common->SetCurrentZoom(FZoomPercent);
    lblZoom->setText(FormatText(QStringLiteral("%d%%"), {FZoomPercent}));
    const bool visible = isVisible();
    if (visible)
        pages->currentWidget()->setUpdatesEnabled(false);
    if (TEditorPage* editor = Editor.IfBuilt()) {
        FEditScroll->verticalScrollBar()->setValue(0);
        editor->SetZoom(FZoomPercent);
        sbPageResize();
    }
    ListPage->SetZoom(FZoomPercent, FBaseFontSize);
    if (visible)
        pages->currentWidget()->setUpdatesEnabled(true);
}

void TMainFrm::sbPageResize() {
    TEditorPage* page = Editor.IfBuilt();
    if (!page)
        return;
    QWidget* holder = FEditScroll->widget();
    const int client = FEditScroll->viewport()->width();
    const int left = page->width() < client ? (client - page->width()) / 2 : 20;
    page->move(left, 20);
    holder->resize(std::max(client, page->width() + 40), page->height() + 40);
}

// ---- tabs and pages ---------------------------------------------------------------------

bool TMainFrm::ribTabChanging(int NewTab) {
    if (!tblCert.Active())
        return false;
    if (NewTab != ribSet)
        Ribbon->SetTabVisible(ribSet, false);
    // The documents window's rows count before the editor is left or saved.
    if (NewTab != ribEdit)
        CloseCertDocuments();
    switch (NewTab) {
    case ribList:
        if (!LeaveEditor())
            return false;
        pages->setCurrentIndex(0);
        WndState = TWndState::wsList;
        ShowListStatus("записей: %d|записів: %d");
        return true;
    case ribEdit: {
        if (WndState == TWndState::wsList || WndState == TWndState::wsPrint) {
            const bool was = Initialized;
            Initialized = false;
            const int current = CurrentCorId();
            bool ok = true;
            if (ListModel->HasCerts() && current > 0) {
                ok = Editor->EditCertificate(current, false);
                cor_id = Editor->CorId();
                WndState = TWndState::wsEdit;
            } else {
                Editor->NewCertificate();
                cor_id = 0;
                WndState = TWndState::wsNew;
            }
            Initialized = was;
            if (!ok) {
                WndState = TWndState::wsList;
                return false;
            }
        }
        pages->setCurrentIndex(1);
        StatusPanel0->setText(GetLangText(WndState == TWndState::wsNew ? "Сертификаты: новый|Сертифікати: новий"
                                                                       : "Сертификаты: редактирование|Сертифікати: редагування"));
        return true;
    }
    case ribPrint: {
        // Without a printer the warning is shown, and the preview still offers Save as PDF.
        WarnIfNoDefaultPrinter(this);
        const bool fromEditor = Ribbon->ActiveTab() == ribEdit;
        if (fromEditor && (!AskSaveChanges(false) || !ListModel->HasCerts()))
            return false;
        if (WndState != TWndState::wsPrint) {
            const int id = fromEditor && cor_id > 0 ? cor_id : CurrentCorId();
            if (id <= 0)
                return false;
            // The editor lets the certificate go: printing holds no lock.
            if (fromEditor)
                LeaveEditor();
            FPrintedCorId = id;
            PrintPage->blockSignals(true); // the tab change is under way already
            PrintPage->BuildCertificatePages(id, rgPrintBlank->checkedId() > 0 ? rgPrintBlank->checkedId() : 3);
            PrintPage->blockSignals(false);
        }
        pages->setCurrentIndex(2);
        WndState = TWndState::wsPrint;
        StatusPanel0->setText(GetLangText("Сертификаты: печать|Сертифікати: друк"));
        StatusPanel1->setText(GoodsLeftOutText(PrintPage->GoodsLeftOut()));
        return true;
    }
    case ribSet:
        SettingsPanel->Load(FParams.Mail, TDirCommon::Instance() ? TDirCommon::Instance()->ImfxFilesDir() : QString());
        sbSet->verticalScrollBar()->setValue(0);
        pages->setCurrentIndex(3);
        WndState = TWndState::wsSettings;
        StatusPanel0->setText(GetLangText("Сертификаты: параметры|Сертифікати: параметри"));
        return true;
    }
    return false;
}

void TMainFrm::OnTabChanged(int) {
    if (Ribbon->ActiveTab() != ribEdit) {
        CloseExcelImport(); // it belongs to the editor page
        CloseCertDocuments();
    }
    UpdateCommands();
}

void TMainFrm::pagesChange(int PageIndex) {
    if (PageIndex != 0)
        StatusPanel1->clear();
    ZoomContainer->setVisible(PageIndex == 0 || PageIndex == 1);
}

void TMainFrm::btnSettingsClick() {
    Ribbon->SetTabVisible(ribSet, true);
    if (Ribbon->ActiveTab() != ribSet && !Ribbon->SetActiveTab(ribSet))
        Ribbon->SetTabVisible(ribSet, false);
}

void TMainFrm::PickCustoms(QLineEdit* Field, int DirId) {
    ObjectButton = Field;
    OpenDirectoryPicker(FZoomPercent, DirId, this, Field->text(),
                        CustomsOfficeFilter(DirId, SettingsPanel->edDuaneCode->text()));
}

void TMainFrm::CloseParameters() {
    Ribbon->SetActiveTab(ribList);
    Ribbon->SetTabVisible(ribSet, false);
}

void TMainFrm::btnBackClick() {
    if (!LeaveEditor())
        return;
    Ribbon->SetActiveTab(ribList);
}

bool TMainFrm::LeaveEditor() {
    if (WndState != TWndState::wsNew && WndState != TWndState::wsEdit)
        return true;
    if (!AskSaveChanges(false))
        return false;
    Editor->LeaveEditor();
    ResetChangeFlags();
    WndState = TWndState::wsList;
    return true;
}

int TMainFrm::CurrentCorId() const { return ListPage->CurrentCorId(); }

void TMainFrm::NewCertificate() {
    if (!tblCert.Active())
        return;
    if (!LeaveEditor())
        return;
    Editor->NewCertificate();
    cor_id = 0;
    WndState = TWndState::wsNew;
    if (Ribbon->ActiveTab() == ribEdit)
        StatusPanel0->setText(GetLangText("Сертификаты: новый|Сертифікати: новий"));
    else
        Ribbon->SetActiveTab(ribEdit);
}

void TMainFrm::OpenCurrent(bool Copy) {
    if (!tblCert.Active() || !ListModel->HasCerts())
        return;
    const int id = CurrentCorId();
    // A certificate locked elsewhere is refused with its warning; the list stays.
    if (id <= 0 || !Editor->EditCertificate(id, Copy))
        return;
    cor_id = Editor->CorId();
    WndState = Copy ? TWndState::wsNew : TWndState::wsEdit;
    Ribbon->SetActiveTab(ribEdit);
}

void TMainFrm::DeleteCurrent() {
    if (!tblCert.Active() || !ListModel->HasCerts())
        return;
    const int id = CurrentCorId();
    const int row = ListPage->CurrentRow();
    if (id <= 0)
        return;
    Editor->DeleteCertificate(id);
    // Whatever came of it, the list shows the table as it is now.
    ListPage->Refresh(row);
    ShowListStatus("записей: %d|записів: %d");
    UpdateCommands();
}

void TMainFrm::WireEditorCommands() {
    // The editor tab's commands make the editor when it is not there yet.
    const struct {
        const char* button;
        TEditCommand command;
    } commands[] = {{"btnEditCopy", TEditCommand::Copy},           {"btnEditCut", TEditCommand::Cut},
                    {"btnEditPaste", TEditCommand::Paste},         {"btnEditDelete", TEditCommand::Delete},
                    {"btnEditSelectAll", TEditCommand::SelectAll}, {"btnEditDelSelection", TEditCommand::DelSelection},
                    {"btnEditToLower", TEditCommand::ToLower},     {"btnEditToUpper", TEditCommand::ToUpper},
                    {"btnFirstUpper", TEditCommand::FirstUpper},   {"btnFirstField", TEditCommand::FirstField},
                    {"btnNextField", TEditCommand::NextField},     {"btnPriorField", TEditCommand::PriorField}};
    for (const auto& c : commands)
        if (QToolButton* b = Button(QString::fromLatin1(c.button))) {
            const TEditCommand command = c.command;
            b->setFocusPolicy(Qt::NoFocus); // the command acts on the field that has the focus
            connect(b, &QToolButton::clicked, this, [this, command] { Editor->EditCommand(command); });
        }
    connect(Button(QStringLiteral("btnSave")), &QToolButton::clicked, this, [this] { Editor->SaveCertificate(false); });
    connect(Button(QStringLiteral("btnCancel")), &QToolButton::clicked, this, [this] { Editor->CancelClick(); });
    connect(Button(QStringLiteral("btnDeleteCert")), &QToolButton::clicked, this, &TMainFrm::DeleteCurrent);
    ImfxCommands = new TImfxCommands(this, [this] { return Editor.Get(); }, this);
    connect(Button(QStringLiteral("btnIMFX")), &QToolButton::clicked, this,
            [this] { ImfxCommands->ExportCertificate([this] { return CurrentCorId(); }); });
    connect(Button(QStringLiteral("btnIMFX2")), &QToolButton::clicked, this,
            [this] { ImfxCommands->ExportCertificate([this] { return Editor->CorId() > 0 ? Editor->CorId() : CurrentCorId(); }); });
    connect(Button(QStringLiteral("btnImportIMFX")), &QToolButton::clicked, this, [this] { ImfxCommands->ImportPackage(); });
    SendCommand = new TSendCommand(this, [this] { return Editor.Get(); });
    SendCommand->UseInstalledParts([this] { return FZoomPercent; });
    SendCommand->Status = [this](const QString& Text) { StatusPanel1->setText(Text); };
    // One send at a time: the command is off while one runs.
    connect(SendCommand, &TSendCommand::BusyChanged, this, [this] { UpdateCommands(); });
    connect(Button(QStringLiteral("btnSendMail")), &QToolButton::clicked, this, &TMainFrm::btnSendMailClick);
    connect(Button(QStringLiteral("btnMailList")), &QToolButton::clicked, this, [this] {
        TExchangeConfig config;
        QString error;
        if (!LoadExchangeConfig(&config, &error))
            MessageBoxText(this, error, GetLangText("Предупреждение|Попередження"), MB_OK | MB_ICONERROR);
        else
            ShowImportManager(this, MailParams(), config.CustomsAddresses());
    });
    Button(QStringLiteral("btnCancel"))->setEnabled(false);
    // Attached documents: the window over the editor's area, answering here.
    if (QToolButton* b = Button(QStringLiteral("btnAddImages")))
        connect(b, &QToolButton::clicked, this, &TMainFrm::OpenDocuments);
}

void TMainFrm::WireEditor(TEditorPage* Page) {
    // What start-up gave the editor before it was made on first use.
    Page->SetRemote(TdmRemote::Instance());
    Page->AttachScrollArea(FEditScroll);
    Page->SetLocateTarget(this);
    StopWheel(FEditScroll);
    connect(Page, &TEditorPage::DataChangedChanged, this, [this](bool changed) {
        FDataChanged = changed;
        Button(QStringLiteral("btnSave"))->setEnabled(Editor->SaveEnabled());
    });
    connect(Page, &TEditorPage::CancelEnabledChanged, this,
            [this](bool enabled) { Button(QStringLiteral("btnCancel"))->setEnabled(enabled); });
    connect(Page, &TEditorPage::CertificateSaved, this, [this](int id, int) {
        cor_id = id;
        WndState = TWndState::wsEdit;
        if (Ribbon->ActiveTab() == ribEdit)
            StatusPanel0->setText(GetLangText("Сертификаты: редактирование|Сертифікати: редагування"));
    });
    // Goods from Excel: the import window answers here (WM_DIRSELECT, 500).
    connect(Page, &TEditorPage::ExcelImportRequested, this, [this] {
        OpenExcelImport(this, FZoomPercent, QRect(ListGrid->mapToGlobal(QPoint()), ListGrid->size()));
    });
    if (auto* xls = Page->findChild<QToolButton*>(QStringLiteral("btnGoodFromXLS")))
        xls->setEnabled(true);
    connect(Page, &TEditorPage::AddImagesRequested, this, &TMainFrm::OpenDocuments);
    // Goods that do not fit the printed box go on on a new certificate, opened here.
    connect(Page, &TEditorPage::SplitRequested, this, [this, Page] {
        TdmRemote& remote = *TdmRemote::Instance();
        const int id = RunSplitCommand(*Page, remote, [&remote](int CorId, QString* Error) -> std::optional<int> {
            const std::optional<TStoredGoodsFit> fit = StoredGoodsFit(remote, CorId, Error);
            return fit ? std::optional<int>(fit->Fitted) : std::nullopt;
        });
        if (id <= 0)
            return;
        cor_id = id;
        WndState = TWndState::wsEdit;
        PostAppMessage(this, WM_LOCATECERT, id, 0);
    });
    // Goods that will not fit into their box are counted while they are typed.
    GoodsFit = new TGoodsFitStatus(Page, [this](const QString& Text) {
        if (Ribbon->ActiveTab() == ribEdit)
            StatusPanel1->setText(Text);
    }, this);
    // The language and zoom of the moment.
    ApplyEditorLanguage(Page, true);
    Page->SetZoom(FZoomPercent);
    sbPageResize();
}

void TMainFrm::OpenDocuments() {
    QWidget* area = sbPage->viewport();
    OpenAttachedDocuments(this, FZoomPercent, QRect(area->mapToGlobal(QPoint()), area->size()));
}

void TMainFrm::btnSendMailClick() {
    TDirCommon* common = TDirCommon::Instance();
    SendCommand->Run(CurrentCorId(), FParams.Mail, common ? common->ImfxFilesDir() : QString());
}

void TMainFrm::UpdateCommands() {
    const bool open = tblCert.Active();
    const bool any = open && ListModel->HasCerts();
    if (auto* b = Button(QStringLiteral("btnNewCert")))
        b->setEnabled(open);
    for (const char* n : {"btnEditCert", "btnDeleteCert", "btnPrint", "btnNewBy", "btnIMFX", "btnIMFX2", "btnSendMail"})
        if (auto* b = Button(QString::fromLatin1(n)))
            b->setEnabled(any);
    if (auto* b = Button(QStringLiteral("btnSendMail")); b && SendCommand && SendCommand->Busy())
        b->setEnabled(false);
    if (auto* b = Button(QStringLiteral("btnImportIMFX")))
        b->setEnabled(open);
    if (auto* b = Button(QStringLiteral("btnMailList")))
        b->setEnabled(open);
}

// ---- list order and position --------------------------------------------------------------

void TMainFrm::ApplyListOrder() {
    ListPage->ApplyOrder();
    UpdateCommands();
}

bool TMainFrm::LocateCert(int CorId, bool RefreshClients) {
    Q_UNUSED(RefreshClients); // client names are read with the rows
    const bool found = ListPage->Locate(CorId);
    UpdateCommands();
    return found;
}

// ---- the editor's side (filled in with the editor) --------------------------------------------

bool TMainFrm::AskSaveChanges(bool Closing) {
    if (WndState != TWndState::wsNew && WndState != TWndState::wsEdit)
        return true;
    return Editor->AskSaveChanges(Closing);
}

void TMainFrm::ResetChangeFlags() {
    if (TEditorPage* editor = Editor.IfBuilt())
        editor->ResetChangeFlags();
    FDataChanged = false;
    if (auto* save = Button(QStringLiteral("btnSave")))
        save->setEnabled(false);
}

void TMainFrm::SetDataChanged(bool Changed) {
    Editor->SetDataChanged(Changed);
    FDataChanged = Changed;
    if (auto* save = Button(QStringLiteral("btnSave")))
        save->setEnabled(Editor->SaveEnabled());
}

// ---- messages, keys, closing ----------------------------------------------------------------

bool TMainFrm::event(QEvent* e) {
    // Clicking the main window ends the document editing.
    if (e->type() == QEvent::WindowActivate && FActivateArmed)
        CloseCertDocuments();
    if (e->type() >= QEvent::User && e->type() < QEvent::MaxUser) {
        if (auto* m = dynamic_cast<TAppEvent*>(e)) {
            switch (m->Message()) {
            case WM_LISTCONTROL:
                if (m->WParam() == 0)
                    AttachList();
                else
                    FActivateArmed = m->LParam() > 0;
                return true;
            case WM_AFTERSHOW: AfterShow(); return true;
            case WM_LOCATECERT: LocateCert(int(m->WParam()), m->LParam() > 0); return true;
            case WM_DIRSELECT:
                // Goods from Excel go to the editor's goods grid.
                if (m->WParam() == kExcelImportId) {
                    m->Result = SendAppMessage(Editor.Get(), WM_DIRSELECT, m->WParam(), m->LParam(), m->Text(), m->Data());
                    return true;
                }
                // Picks of the parameters page: the customs office code.
                if ((m->WParam() == 700 || m->WParam() == 800) && ObjectButton) {
                    const auto records = ParseDirAnswer(m->Text());
                    if (!records.isEmpty())
                        ObjectButton->setText(DirAnswerValue(records.first(), QStringLiteral("CODE")));
                    m->Result = 1;
                    return true;
                }
                break;
            case WM_DOCIMGCHANGED:
                Editor->SetDocImgChanged(m->WParam() == 1);
                SetDataChanged(FDataChanged || m->WParam() == 1);
                return true;
            case WM_SETORDERDOCS:
                m->Result = SendAppMessage(Editor.Get(), WM_SETORDERDOCS, m->WParam(), m->LParam(), m->Text(), m->Data());
                return true;
            case WM_LOGEXCHANGE: {
                // The journal never reports: a row that cannot be written is dropped.
                TExchangeLogEntry entry;
                const QByteArray bytes = m->Data().toByteArray();
                if (!bytes.isEmpty() && ParseExchangeLogText(m->Text(), entry)) {
                    entry.Bytes = bytes;
                    m->Result = WriteExchangeJournal(TdmRemote::Instance()->GetDatabase(kCertAlias), entry) ? 1 : 0;
                }
                return true;
            }
            default: break;
            }
        }
    }
    return QMainWindow::event(e);
}

bool TMainFrm::eventFilter(QObject* o, QEvent* e) {
    // The page's wheel is the editor's; the box only keeps the page placed.
    if (FEditScroll && o == FEditScroll->viewport() && e->type() == QEvent::Resize)
        sbPageResize();
    return QMainWindow::eventFilter(o, e);
}

void TMainFrm::closeEvent(QCloseEvent* e) {
    if (FClosing) {
        e->accept();
        return;
    }
    CloseCertDocuments(); // its changes are asked about with the rest
    if (CloseRequested() || FUnattended) {
        // Nobody can answer now: unsaved changes wait in a draft for the next start.
        TEditorPage* editor = Editor.IfBuilt();
        if ((WndState == TWndState::wsNew || WndState == TWndState::wsEdit) && editor && editor->DataChanged())
            editor->SaveDraft(DraftFile());
    } else if (!AskSaveChanges(true)) {
        // The save did not happen: the window stays with the changes.
        e->ignore();
        return;
    }
    FClosing = true;
    CloseExcelImport();
    // Closing makes no page that was never opened.
    if (TEditorPage* editor = Editor.IfBuilt())
        editor->LeaveEditor();
    for (TTable* t : {&tblLanguage, &tblCertTypes, &tblExporter, &tblImporter, &tblGoods, &tblCert})
        t->Close();
    ListPage->Attach(QSqlDatabase());
    SaveParameters();
    e->accept();
}
