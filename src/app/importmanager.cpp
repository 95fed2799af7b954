#include "importmanager.h"

#include "appevents.h"
#include "connectioncutter.h"
#include "datacache.h"
#include "dmremote.h"
#include "exchangeconfig.h"
#include "formsettings.h"
#include "htmlpanel.h"
#include "icons.h"
#include "langtext.h"
#include "mailaccount.h"
#include "mailboxlock.h"
#include "maildirclient.h"
#include "mailjournalmodel.h"
#include "mailtransport.h"
#include "mailwatch.h"
#include "msgbox.h"
#include "sendpackage.h"
#include "soapsend.h"
#include "worker.h"
#include "workerdialog.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const QString kSection = QStringLiteral("importmanager");
enum { clnState, clnSender, clnSubj, clnDate };
constexpr int kFolderRole = Qt::UserRole;

// A message row owns its message; removing the row frees it.
class TMailNode : public QTreeWidgetItem {
public:
    explicit TMailNode(const TEDSMailMessage& M) : Message(M) {
        setCheckState(clnState, Qt::Unchecked);
        setFlags(flags() & ~Qt::ItemIsUserCheckable);
        setText(clnSender, M.FromName.isEmpty() ? M.FromAddr : M.FromName);
        setText(clnSubj, M.Subject);
        setText(clnDate, M.DateTimeStr);
    }
    TEDSMailMessage Message;
    bool Opened() const { return checkState(clnState) == Qt::Checked; }
    void SetOpened(bool Value) { setCheckState(clnState, Value ? Qt::Checked : Qt::Unchecked); }
};

TMailNode* Node(QTreeWidgetItem* Item) {
    return static_cast<TMailNode*>(Item);
}

QString Documents() {
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

} // namespace

TfrmImportManager::TfrmImportManager(QWidget* Owner, const TMailParams& Params,
                                     const QStringList& Addresses, TdmRemote* Remote)
    : QDialog(Owner), FOwnerHandle(Owner), FParams(Params), FRemote(Remote),
      FProcessor(Params, Remote) {
    setObjectName(QStringLiteral("TfrmImportManager"));
    setWindowIcon(CommandIcon(QStringLiteral("maillist")));
    FMailAddList = ReplySenders(Addresses, Params);
    FProcessor.Countries = TDataCache::Instance();
    // Whom replies must be signed by; without the file no reply is genuine.
    TExchangeConfig config;
    if (LoadExchangeConfig(&config, nullptr)) FProcessor.Trust = config.Trust;
    // Received files are journaled by the main window, which answers whether the row was written.
    if (Owner)
        FProcessor.Journal = [this](const TExchangeLogEntry& Entry, QString* Error) {
            const bool ok =
                FOwnerHandle && SendAppMessage(FOwnerHandle, WM_LOGEXCHANGE, 0, 0,
                                               ExchangeLogText(Entry), Entry.Bytes) == 1;
            if (!ok && Error)
                *Error = GetLangText("ошибка записи в журнал|помилка запису до журналу");
            return ok;
        };
    FReader = new TWorker(this);
    connect(FReader, &TWorker::Progress, this, [this](qint64 Done, qint64 Total) {
        SendAppMessage(this, WM_MAILPROGRESS, Total, Done);
    });
    connect(FReader, &TWorker::Finished, this, &TfrmImportManager::ReaderEnded);
    FSender = new TWorker(this);
    BuildLayout();
    LoadSettings();
    qApp->installEventFilter(this);
}

TfrmImportManager::~TfrmImportManager() {
    qApp->removeEventFilter(this);
    FClosing = true;
    StopReader();
    // Notices and removal are background work: their failures are not shown.
    FProcessor.Finish();
    MailArchTable->Close();
}

void TfrmImportManager::BuildLayout() {
    auto* root = new QHBoxLayout(this);
    LeftSplitter = new QSplitter(Qt::Horizontal, this);
    LeftSplitter->setObjectName(QStringLiteral("LeftSplitter"));
    LeftSplitter->setChildrenCollapsible(false);
    root->addWidget(LeftSplitter);

    tlFolders = new QTreeWidget(LeftSplitter);
    tlFolders->setObjectName(QStringLiteral("tlFolders"));
    tlFolders->setHeaderHidden(true);
    tlFolders->setItemsExpandable(false);
    tlFolders->setRootIsDecorated(false);
    auto* top = new QTreeWidgetItem(tlFolders);
    top->setFlags(Qt::ItemIsEnabled);
    top->setData(0, kFolderRole, 0);
    for (int n = fldInbox; n <= fldFile; ++n) {
        auto* item = new QTreeWidgetItem(top);
        item->setData(0, kFolderRole, n);
    }
    tlFolders->expandAll();

    auto* right = new QWidget(LeftSplitter);
    auto* rl = new QVBoxLayout(right);
    rl->setContentsMargins(0, 0, 0, 0);
    lbPageCaption = new QLabel(right);
    lbPageCaption->setObjectName(QStringLiteral("lbPageCaption"));
    QFont bold = lbPageCaption->font();
    bold.setBold(true);
    lbPageCaption->setFont(bold);
    rl->addWidget(lbPageCaption);

    BotSplitter = new QSplitter(Qt::Vertical, right);
    BotSplitter->setObjectName(QStringLiteral("BotSplitter"));
    BotSplitter->setChildrenCollapsible(false);
    rl->addWidget(BotSplitter);
    PageControl = new QStackedWidget(BotSplitter);
    PageControl->setObjectName(QStringLiteral("PageControl"));

    tabView = new QWidget(PageControl);
    tabView->setObjectName(QStringLiteral("tabView"));
    auto* vl = new QVBoxLayout(tabView);
    vl->setContentsMargins(0, 0, 0, 0);
    lbMailTo = new QLabel(tabView);
    lbMailTo->setObjectName(QStringLiteral("lbMailTo"));
    lbMailTo->setTextFormat(Qt::PlainText);
    lbAttach = new QLabel(tabView);
    lbAttach->setObjectName(QStringLiteral("lbAttach"));
    lbAttach->setTextFormat(Qt::PlainText);
    vl->addWidget(lbMailTo);
    vl->addWidget(lbAttach);
    MailBoxPages = new QStackedWidget(tabView);
    MailBoxPages->setObjectName(QStringLiteral("MailBoxPages"));
    vl->addWidget(MailBoxPages);

    tsMail = new QWidget(MailBoxPages);
    tsMail->setObjectName(QStringLiteral("tsMail"));
    auto* ml = new QVBoxLayout(tsMail);
    ml->setContentsMargins(0, 0, 0, 0);
    MailTreeList = new QTreeWidget(tsMail);
    MailTreeList->setObjectName(QStringLiteral("MailTreeList"));
    MailTreeList->setColumnCount(4);
    MailTreeList->setRootIsDecorated(false);
    MailTreeList->setContextMenuPolicy(Qt::CustomContextMenu);
    ml->addWidget(MailTreeList);
    MailBoxPages->addWidget(tsMail);

    tsSendReceive = new QWidget(MailBoxPages);
    tsSendReceive->setObjectName(QStringLiteral("tsSendReceive"));
    auto* jl = new QVBoxLayout(tsSendReceive);
    jl->setContentsMargins(0, 0, 0, 0);
    MailArchTable = new TMailJournalModel(this);
    GridMailView = new QTableView(tsSendReceive);
    GridMailView->setObjectName(QStringLiteral("GridMailView"));
    GridMailView->setModel(MailArchTable);
    GridMailView->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridMailView->setSelectionMode(QAbstractItemView::SingleSelection);
    GridMailView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridMailView->setAlternatingRowColors(true);
    GridMailView->horizontalHeader()->setStretchLastSection(true);
    GridMailView->verticalHeader()->hide();
    GridMailView->setContextMenuPolicy(Qt::CustomContextMenu);
    jl->addWidget(GridMailView);
    MailBoxPages->addWidget(tsSendReceive);
    PageControl->addWidget(tabView);

    tabSelect = new QWidget(PageControl);
    tabSelect->setObjectName(QStringLiteral("tabSelect"));
    auto* sl = new QVBoxLayout(tabSelect);
    lbFileName = new QLabel(tabSelect);
    lbFileName->setObjectName(QStringLiteral("lbFileName"));
    sl->addWidget(lbFileName);
    auto* fl = new QHBoxLayout;
    edFileName = new QLineEdit(tabSelect);
    edFileName->setObjectName(QStringLiteral("edFileName"));
    btnBrowse = new QToolButton(tabSelect);
    btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    btnBrowse->setText(QStringLiteral("..."));
    fl->addWidget(edFileName);
    fl->addWidget(btnBrowse);
    sl->addLayout(fl);
    ButtonLoad = new QPushButton(tabSelect);
    ButtonLoad->setObjectName(QStringLiteral("ButtonLoad"));
    ButtonLoad->setEnabled(false);
    ButtonLoad->setAutoDefault(false);
    sl->addWidget(ButtonLoad, 0, Qt::AlignLeft);
    sl->addStretch();
    PageControl->addWidget(tabSelect);

    HtmlPanel = new THtmlPanel(BotSplitter);
    HtmlPanel->setObjectName(QStringLiteral("HtmlPanel"));
    ProgressBar = new QProgressBar(right);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setTextVisible(true);
    ProgressBar->hide();
    rl->addWidget(ProgressBar);
    LeftSplitter->setStretchFactor(1, 1);

    PopupMenu1 = new QMenu(this);
    OpenMessageAction = PopupMenu1->addAction(QString());
    OpenMessageAction->setObjectName(QStringLiteral("OpenMessageAction"));
    DeleteMessageAction = PopupMenu1->addAction(QString());
    DeleteMessageAction->setObjectName(QStringLiteral("DeleteMessageAction"));
    ResendAction = PopupMenu1->addAction(QString());
    ResendAction->setObjectName(QStringLiteral("ResendAction"));
    ResendAction->setEnabled(false);
    connect(ResendAction, &QAction::triggered, this, &TfrmImportManager::ResendJournalRow);

    connect(tlFolders, &QTreeWidget::currentItemChanged, this,
            &TfrmImportManager::tlFoldersFocusedNodeChanged);
    connect(MailTreeList, &QTreeWidget::currentItemChanged, this,
            [this] { MailTreeListFocusedNodeChanged(); });
    connect(MailTreeList, &QTreeWidget::itemDoubleClicked, this,
            [this] { OpenMessageActionExecute(); });
    connect(GridMailView, &QAbstractItemView::doubleClicked, this, [this] { OpenJournalFile(); });
    connect(OpenMessageAction, &QAction::triggered, this,
            &TfrmImportManager::OpenMessageActionExecute);
    connect(DeleteMessageAction, &QAction::triggered, this,
            &TfrmImportManager::DeleteMessageActionExecute);
    connect(MailTreeList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { ShowPopup(MailTreeList, p); });
    connect(GridMailView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { ShowPopup(GridMailView, p); });
    connect(edFileName, &QLineEdit::textChanged, this, [this](const QString& t) {
        ButtonLoad->setEnabled(!t.isEmpty() && QFileInfo(t).isFile());
    });
    connect(btnBrowse, &QToolButton::clicked, this, &TfrmImportManager::BrowseFile);
    connect(ButtonLoad, &QPushButton::clicked, this, &TfrmImportManager::ButtonLoadClick);
    resize(900, 640);
}

void TfrmImportManager::SetTexts() {
    setWindowTitle(GetLangText("Загрузка электронных сообщений|Отримання електронних повідомлень"));
    ButtonLoad->setText(GetLangText("Открыть|Відкрити"));
    lbFileName->setText(
        GetLangText("Имя файла для загрузки :|І'мя файлу - електронного повідомлення"));
    OpenMessageAction->setText(
        GetLangText("Открыть приложения к сообщению|Відкрити додатки до повідомлення"));
    OpenMessageAction->setToolTip(OpenMessageAction->text().toLower());
    DeleteMessageAction->setText(GetLangText("Удалить сообщение|Вилучити повідомлення"));
    DeleteMessageAction->setToolTip(DeleteMessageAction->text().toLower());
    ResendAction->setText(GetLangText("Отправить повторно|Відправити повторно"));
    QTreeWidgetItem* top = tlFolders->topLevelItem(0);
    top->setText(0, GetLangText("Электронные сообщения|Електронні повідомлення"));
    const char* names[] = {"Bходящие|Bхідні", "Отправленные|Bідправлені", "Полученные|Отримані",
                           "Получить из файла|Отримати з файлу"};
    for (int i = 0; i < 4; ++i)
        top->child(i)->setText(0, GetLangText(names[i]));
    MailTreeList->setHeaderLabels({QString(), GetLangText("Отправитель|Відправник"),
                                   GetLangText("Тема"), GetLangText("Получено|Отримано")});
    const int folder = FocusedFolder();
    MailArchTable->SetCaptions({JournalCaption(folder, TMailJournalModel::colUserAddr),
                                GetLangText("Приложение|Додаток"), GetLangText("Размер|Розмір"),
                                JournalCaption(folder, TMailJournalModel::colTime)});
    if (folder == fldFile)
        lbPageCaption->setText(
            GetLangText("Получение сообщения из файла|Отримання повідомлення з файлу"));
    else if (folder >= fldInbox)
        lbPageCaption->setText(
            GetLangText("Сообщения в почтовом ящике|Повідомлення в поштовій скриньці") +
            QStringLiteral(" (%1)").arg(tlFolders->currentItem()->text(0)));
    if (Reading())
        ProgressBar->setFormat(
            GetLangText("[Esc] - остановить получение сообщений|[Esc] - зупинити отримання "
                        "повідомлень"));
}

QString TfrmImportManager::JournalCaption(int Folder, int Column) const {
    const bool user = Column == TMailJournalModel::colUserAddr;
    if (Folder == fldSent)
        return GetLangText(user ? "Получатель|Отримувач" : "Отправлено|Відправлено");
    if (Folder == fldReceived)
        return GetLangText(user ? "Отправитель|Відправник" : "Получено|Отримано");
    return GetLangText(user ? "Отправитель" : "Получено");
}

void TfrmImportManager::LoadSettings() {
    int left = 0, bottom = 0;
    for (const QString& pair : LoadFormSettings(this, kSection, false)) {
        const QString name = pair.section(u'=', 0, 0), value = pair.section(u'=', 1);
        if (name == QLatin1String("LeftWidth"))
            left = value.toInt();
        else if (name == QLatin1String("BottomHeight"))
            bottom = value.toInt();
        else if (name == QLatin1String("ImportDir"))
            InitialFileDir = value;
        else if (name == QLatin1String("StateIndex"))
            InitNodeIndex = value.toInt();
    }
    if (InitialFileDir.isEmpty()) InitialFileDir = Documents();
    if (left > 0)
        LeftSplitter->setSizes({left, qMax(1, width() - left)});
    else
        LeftSplitter->setSizes({220, 680});
    if (bottom > 0) BotSplitter->setSizes({qMax(1, height() - bottom), bottom});
}

void TfrmImportManager::SaveSettings() {
    QString dir = InitialFileDir;
    if (dir.isEmpty())
        dir = Documents();
    else if (!QFileInfo(dir).isDir())
        dir = QFileInfo(QDir::cleanPath(dir)).path();
    dir = QDir::cleanPath(dir);
    if (dir.size() > 1 && dir.endsWith(u'/')) dir.chop(1);
    QTreeWidgetItem* cur = tlFolders->currentItem();
    const int state = cur ? cur->data(0, kFolderRole).toInt() : -1;
    SaveFormSettings(this, kSection,
                     {QStringLiteral("LeftWidth=%1").arg(LeftSplitter->sizes().value(0)),
                      QStringLiteral("BottomHeight=%1").arg(BotSplitter->sizes().value(1)),
                      QStringLiteral("ImportDir=%1").arg(dir),
                      QStringLiteral("StateIndex=%1").arg(state)});
}

int TfrmImportManager::FocusedFolder() const {
    QTreeWidgetItem* cur = tlFolders->currentItem();
    return cur ? cur->data(0, kFolderRole).toInt() : -1;
}

void TfrmImportManager::FocusFolder(int Folder) {
    QTreeWidgetItem* top = tlFolders->topLevelItem(0);
    if (Folder < fldInbox || Folder > fldFile) Folder = fldInbox;
    QTreeWidgetItem* item = top->child(Folder - 1);
    if (!(item->flags() & Qt::ItemIsEnabled)) item = top->child(0);
    tlFolders->setCurrentItem(item);
}

bool TfrmImportManager::Reading() const {
    return FReading;
}

TEDSMailMessage* TfrmImportManager::Message(QTreeWidgetItem* Item) const {
    return Item ? &Node(Item)->Message : nullptr;
}

bool TfrmImportManager::Opened(QTreeWidgetItem* Item) const {
    return Item && Node(Item)->Opened();
}

// ---- messages ----------------------------------------------------------------------

bool TfrmImportManager::event(QEvent* Event) {
    auto* e = dynamic_cast<TAppEvent*>(Event);
    if (!e) return QDialog::event(Event);
    switch (e->Message()) {
    case WM_IMPORTINIT:
        SetTexts();
        SendAppMessage(this, WM_MAILSTART);
        return true;
    case WM_MAILSTART: {
        TdmRemote* remote = FRemote ? FRemote : TdmRemote::Instance();
        const bool open = remote && MailArchTable->Open(remote->GetDatabase(kCertAlias));
        QTreeWidgetItem* top = tlFolders->topLevelItem(0);
        for (int n : {fldSent, fldReceived}) {
            QTreeWidgetItem* item = top->child(n - 1);
            item->setFlags(open ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags);
        }
        FocusFolder(InitNodeIndex);
        return true;
    }
    case WM_READINBOX: {
        const QString caption = windowTitle();
        setWindowTitle(GetLangText(
            "Подключение к серверу входящей почты|Підключення до серверу вхідної пошти"));
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ReadInbox();
        QApplication::restoreOverrideCursor();
        setWindowTitle(caption);
        return true;
    }
    case WM_MAILPROGRESS:
        MailProgress(int(e->WParam()), int(e->LParam()));
        return true;
    case WM_MAILDONE:
        MailDone();
        return true;
    default:
        return QDialog::event(Event);
    }
}

bool TfrmImportManager::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::KeyPress && Watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(Watched);
        if (w->window() == this) {
            auto* k = static_cast<QKeyEvent*>(Event);
            if (k->key() == Qt::Key_Escape) {
                if (FReading) FReader->Stop(); // after the message being read
                return true;
            }
            if (w == MailTreeList && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) {
                OpenMessageActionExecute();
                return true;
            }
            if (w == GridMailView) {
                if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
                    OpenJournalFile();
                    return true;
                }
                if (k->key() == Qt::Key_Delete && (k->modifiers() & Qt::ControlModifier)) {
                    DeleteJournalRow();
                    return true;
                }
            }
            if (w == edFileName && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter ||
                                    k->key() == Qt::Key_Down)) {
                focusNextChild();
                return true;
            }
        }
    }
    return QDialog::eventFilter(Watched, Event);
}

void TfrmImportManager::changeEvent(QEvent* Event) {
    if (Event->type() == QEvent::LanguageChange) SetTexts();
    QDialog::changeEvent(Event);
}

void TfrmImportManager::closeEvent(QCloseEvent* Event) {
    if (FReading) FReader->Stop();
    QDialog::closeEvent(Event);
}

void TfrmImportManager::done(int Result) {
    if (FClosing) return;
    FClosing = true;
    StopReader();
    SaveSettings();
    // Notices and removal while the mailbox is still this window's.
    FProcessor.Finish();
    FMailboxLock.Unlock();
    QDialog::done(Result);
    FClosing = false;
}

void TfrmImportManager::StopReader() {
    if (!FReading) return;
    FReader->Stop();
    FReader->Wait(); // the job asks nothing of this thread, so this cannot hang on us
    ReaderEnded();
}

void TfrmImportManager::ReaderEnded() {
    if (!FReading) return; // already ended by StopReader
    FReading = false;
    if (!FClosing && FReadResult) {
        AReceiveMailList = std::move(FReadResult->Messages);
        AMailReceiceMsg = FReadResult->Answer;
    }
    FReadResult.reset();
    SendAppMessage(this, WM_MAILDONE);
}

// ---- folders -------------------------------------------------------------------------

void TfrmImportManager::tlFoldersFocusedNodeChanged(QTreeWidgetItem* Current,
                                                    QTreeWidgetItem* Previous) {
    if (Current && !Current->parent()) {
        // The root cannot be focused: back to where the focus was.
        if (Previous)
            QMetaObject::invokeMethod(
                this, [this, Previous] { tlFolders->setCurrentItem(Previous); },
                Qt::QueuedConnection);
        return;
    }
    lbMailTo->clear();
    lbAttach->clear();
    if (Previous && Previous->parent()) {
        const int old = Previous->data(0, kFolderRole).toInt();
        if (old >= 0 && old < 5) FMessageStrings[old] = HtmlPanel->toHtml();
    }
    const int folder = Current ? Current->data(0, kFolderRole).toInt() : -1;
    FShownFolder = folder;
    if (folder < fldInbox || folder >= fldFile) {
        PageControl->setCurrentWidget(tabSelect);
    } else {
        PageControl->setCurrentWidget(tabView);
        if (folder == fldInbox) {
            MailBoxPages->setCurrentWidget(tsMail);
            FMessageStrings[folder].clear();
            PostAppMessage(this, WM_READINBOX);
        } else {
            FMessageStrings[folder].clear();
            connect(GridMailView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                    &TfrmImportManager::JournalRowFocused, Qt::UniqueConnection);
            MailArchTable->SetDirection(folder == fldSent ? 0 : 1);
            if (MailArchTable->rowCount() > 0)
                GridMailView->setCurrentIndex(MailArchTable->index(0, 0));
            MailBoxPages->setCurrentWidget(tsSendReceive);
        }
    }
    SetTexts();
    if (folder >= 0 && folder < 5)
        HtmlPanel->setHtml(FMessageStrings[folder]);
    else
        HtmlPanel->clear();
}

// ---- reading the mailbox ---------------------------------------------------------------

void TfrmImportManager::ReadInbox() {
    if (Reading()) return;
    HtmlPanel->clear();
    lbMailTo->clear();
    lbAttach->clear();
    AMailReceiceMsg.clear();
    AReceiveMailList.clear();
    if (FMailAddList.isEmpty()) return;
    MailTreeList->clear();
    // The mailbox is this window's until it closes; a watch round of this
    // program lets go of it, another program's reading is not waited for.
    if (!FMailboxLock.Locked()) {
        TMailWatch::CutAllRounds();
        QString error;
        const TMailboxLock::TState state = FMailboxLock.TryLock(&error);
        if (state != TMailboxLock::TState::Taken) {
            AMailReceiceMsg = state == TMailboxLock::TState::Held ? TMailboxLock::HeldText() : error;
            SendAppMessage(this, WM_MAILDONE);
            return;
        }
    }
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setFormat(GetLangText(
        "[Esc] - остановить получение сообщений|[Esc] - зупинити отримання повідомлень"));
    ProgressBar->show();
    // The job gets copies of all it needs and hands back its results when it ends.
    auto result = std::make_shared<TReadResult>();
    const TMailParams params = FParams;
    const QStringList senders = FMailAddList;
    const auto step = ReaderStep;
    FReadResult = result;
    FReading = FReader->Start([result, params, senders, step](TWorker& Self) {
        result->Messages = ReadReplyHeaders(
            params, senders,
            [&](int Total, int Index, bool& Stop) {
                Self.SetProgress(Index, Total);
                if (step) step(Self, Total, Index);
                Stop = Self.StopRequested();
            },
            result->Answer);
    });
    if (!FReading) {
        FReadResult.reset();
        ProgressBar->hide();
    }
}

void TfrmImportManager::MailProgress(int Total, int Index) {
    if (Total > 0) {
        if (Index == 1) {
            ProgressBar->setMaximum(Total);
            ProgressBar->setValue(1);
        } else {
            ProgressBar->setValue(qMin(Index, Total));
        }
    } else {
        ProgressBar->hide();
        ProgressBar->setFormat(QString());
    }
}

void TfrmImportManager::MailDone() {
    ProgressBar->hide();
    if (FClosing) return;
    HtmlPanel->clear();
    if (AReceiveMailList.isEmpty()) {
        THtmlProducer page;
        page.FBgColor = GridMailView->palette().color(QPalette::AlternateBase).name().toUpper();
        page.Open();
        page.BeginSection(true);
        page.OpenTable({100}, false);
        page.InsHeader(
            1, GetLangText("Подключение к почтовому серверу|Підключeння до поштового серверу"));
        QString text;
        if (!AMailReceiceMsg.isEmpty()) {
            text = AMailReceiceMsg.toHtmlEscaped();
            text.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
            text.replace(u'\n', QStringLiteral("<br>"));
        } else {
            if (FMailAddList.size() == 1)
                AMailReceiceMsg = GetLangText(FormatText(
                    QStringLiteral("Новые сообщения от отправителя '%s' отсутствуют") +
                        QStringLiteral("|Нові повідомлення від відправника '%s' відсутні"),
                    {FMailAddList.first(), FMailAddList.first()}));
            else
                AMailReceiceMsg =
                    GetLangText("Новые сообщения от отправителей отсутствуют|Нові повідомлення від "
                                "відправників відсутні");
            text = AMailReceiceMsg.toHtmlEscaped();
        }
        page.InsSingleRow(1, text);
        page.EndSection();
        page.append(QStringLiteral("</body></html>"));
        HtmlPanel->setHtml(page.Html());
        return;
    }
    QTreeWidgetItem* first = nullptr;
    for (qsizetype i = AReceiveMailList.size() - 1; i >= 0; --i) {
        auto* node = new TMailNode(AReceiveMailList[i]);
        MailTreeList->insertTopLevelItem(0, node);
        if (!first) first = node;
    }
    AReceiveMailList.clear();
    lbMailTo->setText(QStringLiteral("Кому : ") + Message(first)->MailTo);
    MailTreeList->setCurrentItem(MailTreeList->topLevelItem(0));
    for (int c = 0; c < MailTreeList->columnCount(); ++c)
        MailTreeList->resizeColumnToContents(c);
}

// ---- messages and files ----------------------------------------------------------------

void TfrmImportManager::MailTreeListFocusedNodeChanged() {
    QTreeWidgetItem* item = MailTreeList->currentItem();
    TEDSMailMessage* m = Message(item);
    lbMailTo->clear();
    lbAttach->clear();
    HtmlPanel->clear();
    if (!m) return;
    lbMailTo->setText(QStringLiteral("Кому : ") + m->MailTo);
    if (!m->Attachment.isEmpty())
        lbAttach->setText(GetLangText("Приложение : |Додаток : ") + m->Attachment);
    if (Opened(item))
        HtmlPanel->setHtml(m->ReadError ? QString::fromUtf8(m->Stream) : m->LoadMessage);
}

void TfrmImportManager::JournalRowFocused() {
    const int row = GridMailView->currentIndex().row();
    lbMailTo->clear();
    lbAttach->clear();
    HtmlPanel->clear();
    // Only a package customs may not have: one they accepted is never sent twice from here.
    ResendAction->setEnabled(row >= 0 && MailArchTable->Direction() == 0 &&
                             MailArchTable->Outcome(row) == TSendState::Unknown);
    if (row < 0) return;
    const QString who = MailArchTable->Description(row), file = MailArchTable->FileName(row);
    if (!who.isEmpty()) lbMailTo->setText(QStringLiteral("Кому : %1").arg(who));
    if (!file.isEmpty()) lbAttach->setText(GetLangText("Приложение : |Вкладення : ") + file);
}

void TfrmImportManager::OpenMessageActionExecute() {
    if (FProcessor.InLoadProgress()) return;
    if (MailBoxPages->currentWidget() == tsMail && PageControl->currentWidget() == tabView)
        OpenMailMessage(MailTreeList->currentItem());
    else if (MailBoxPages->currentWidget() == tsSendReceive &&
             PageControl->currentWidget() == tabView)
        OpenJournalFile();
}

void TfrmImportManager::OpenMailMessage(QTreeWidgetItem* Item) {
    TEDSMailMessage* m = Message(Item);
    if (!m) return;
    lbMailTo->setText(QStringLiteral("Кому : ") + m->MailTo);
    if (!m->Attachment.isEmpty())
        lbAttach->setText(GetLangText("Приложение : |Додаток : ") + m->Attachment);
    repaint();
    if (Opened(Item) && !m->ReadError) {
        HtmlPanel->setHtml(m->LoadMessage);
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString html;
    FProcessor.OpenMailMessage(*m, html);
    QApplication::restoreOverrideCursor();
    Node(Item)->SetOpened(true);
    if (!m->Attachment.isEmpty())
        lbAttach->setText(GetLangText("Приложение : |Додаток : ") + m->Attachment);
    HtmlPanel->setHtml(html);
}

void TfrmImportManager::OpenJournalFile() {
    if (FProcessor.InLoadProgress()) return;
    const int row = GridMailView->currentIndex().row();
    if (row < 0) return;
    HtmlPanel->setHtml(
        FProcessor.OpenJournalFile(MailArchTable->FileName(row), MailArchTable->Attach(row),
                                   MailArchTable->Direction(), MailArchTable->Time(row)));
}

void TfrmImportManager::DeleteJournalRow() {
    const int row = GridMailView->currentIndex().row();
    if (row >= 0 && MailArchTable->DeleteRow(row)) JournalRowFocused();
}

void TfrmImportManager::ResendJournalRow() {
    const int row = GridMailView->currentIndex().row();
    if (row < 0 || MailArchTable->Direction() != 0 ||
        MailArchTable->Outcome(row) != TSendState::Unknown || FSender->Running())
        return;
    const QString warn = GetLangText("Предупреждение|Попередження");
    TExchangeConfig config;
    QString error;
    if (!LoadExchangeConfig(&config, &error) || !ExchangeConfigReadyToSend(config, &error)) {
        MessageBoxText(this, error, warn, MB_OK | MB_ICONWARNING);
        return;
    }
    TResendRequest request;
    request.FileName = MailArchTable->FileName(row);
    request.Recipient = MailArchTable->Description(row);
    request.SentBy = MailArchTable->SentBy(row);
    request.Bytes = MailArchTable->Attach(row);
    const QDateTime journalTime = MailArchTable->Time(row);
    const int corId = MailArchTable->CorId(row);
    QTemporaryDir folder;
    if (!folder.isValid()) {
        MessageBoxText(this, NotSentText(folder.errorString()), warn, MB_OK | MB_ICONWARNING);
        return;
    }
    // The delivery runs on the worker; a cancel cuts its connection.
    auto cutter = std::make_shared<TConnectionCutter>();
    auto mailReport = std::make_shared<TMailReport>();
    TMailAccount account = OutgoingAccount(FParams);
    account.End.Cutter = cutter;
    const QString from = FParams.SmtpMailAddr;
    const TMailDelivery mail = [account, from, mailReport](
                                   const QString& File, const QString& Recipient, QString* Error) {
        *mailReport =
            SendMailMessage(account, false, {File}, QFileInfo(File).fileName(), Recipient, from);
        *Error = mailReport->Error;
        switch (mailReport->Failure) {
        case TSmtpFailure::None:
            return mailReport->Ok ? TDelivery::Delivered : TDelivery::NotSent;
        case TSmtpFailure::Refused:
            return TDelivery::Refused;
        case TSmtpFailure::Unknown:
            return TDelivery::Unknown;
        case TSmtpFailure::NotSent:
            break;
        }
        return TDelivery::NotSent;
    };
    TImfxCallOptions options;
    options.Cutter = cutter;
    options.Progress = [this](qint64 Sent, qint64 Total) {
        FSender->SetProgress(Sent, Total);
        return !FSender->StopRequested();
    };
    const TSoapDelivery soap = MakeSoapDelivery(config, options);
    FSender->SetStopAction([cutter] { cutter->Cut(); });
    TWorkerDialog progress(
        this, *FSender, GetLangText("Отправка сообщения|Відправлення повідомлення"),
        request.SentBy == 2
            ? GetLangText("Отправка через WEB-сервис…|Відправлення через WEB-сервіс…")
            : LangFormat("Отправка на %s…|Відправлення на %s…", {account.End.Host}));
    TDelivery result = TDelivery::NotSent;
    int code = 0;
    const QString dir = folder.path();
    if (!progress.Run([&](TWorker&) {
            result = ResendJournalPackage(request, dir, mail, soap, &error, &code);
        }))
        return;
    const TSendState state = result == TDelivery::Delivered ? TSendState::Delivered
                             : result == TDelivery::Refused ? TSendState::Refused
                             : result == TDelivery::Unknown ? TSendState::Unknown
                                                            : TSendState::NotSent;
    QString recordError;
    const bool recorded =
        RecordSendOutcome(MailArchTable->Database(), corId, request.FileName, request.Recipient,
                          state, journalTime, Sha256Hex(request.Bytes), error, &recordError);
    MailArchTable->SetDirection(0);
    if (row < MailArchTable->rowCount())
        GridMailView->setCurrentIndex(MailArchTable->index(row, 0));
    JournalRowFocused();
    const QString reason = error.isEmpty() && code != 0 ? QString::number(code) : error;
    const QString lost =
        recorded ? QString()
                 : QStringLiteral("\n\n") +
                       LangFormat("Запись в журнал не сделана: %s|Запис до журналу не зроблено: %s",
                                  {recordError});
    switch (result) {
    case TDelivery::NotSent:
        MessageBoxText(this, NotSentText(reason) + lost, warn, MB_OK | MB_ICONWARNING);
        break;
    case TDelivery::Unknown:
        MessageBoxText(this, UnknownOutcomeText(reason) + lost, warn, MB_OK | MB_ICONWARNING);
        break;
    case TDelivery::Refused:
        if (request.SentBy == 2)
            MessageBoxText(this, ServiceRefusedText(reason) + lost, warn, MB_OK | MB_ICONWARNING);
        else
            MessageBoxText(this, mailReport->Text + lost, mailReport->Caption,
                           MB_OK | MB_ICONERROR);
        break;
    case TDelivery::Delivered:
        if (request.SentBy == 2)
            MessageBoxText(this,
                           GetLangText("Сообщение отправлено|Повідомлення відправлено.") + lost,
                           GetLangText("WEB-сервис|WEB-сервіс"), MB_OK | MB_ICONINFORMATION);
        else
            MessageBoxText(this, mailReport->Text + lost, mailReport->Caption,
                           MB_OK | MB_ICONINFORMATION);
        break;
    }
}

void TfrmImportManager::DeleteMessageActionExecute() {
    if (FProcessor.InLoadProgress() || PageControl->currentWidget() != tabView) return;
    if (MailBoxPages->currentWidget() == tsSendReceive) {
        DeleteJournalRow();
        return;
    }
    QTreeWidgetItem* item = MailTreeList->currentItem();
    TEDSMailMessage* m = Message(item);
    if (!m) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int removed =
        FParams.ReadFromPOP3
            ? DeleteMailMessages(IncomingAccount(FParams), FParams.UseImap, {m->MessageID})
            : DeleteMaildirMessages(FParams.MaildirPath, {m->MessageID});
    QApplication::restoreOverrideCursor();
    if (removed > 0) delete item;
}

void TfrmImportManager::ShowPopup(QWidget* View, const QPoint& Pos) {
    const bool any = View == MailTreeList ? MailTreeList->currentItem() != nullptr
                                          : GridMailView->currentIndex().isValid();
    OpenMessageAction->setVisible(any);
    DeleteMessageAction->setVisible(any);
    ResendAction->setVisible(any && View == GridMailView && MailArchTable->Direction() == 0);
    if (any) PopupMenu1->popup(View->mapToGlobal(Pos));
}

void TfrmImportManager::BrowseFile() {
    const QString filter =
        IsUkrainian()
            ? QStringLiteral("p7s-файл (*.p7s);;zip-файл (*.zip);;xml-файл (*.xml);;Всі файли (*)")
            : QStringLiteral("p7s-файл (*.p7s);;zip-файл (*.zip);;xml-файл (*.xml);;Все файлы (*)");
    const QString file = QFileDialog::getOpenFileName(
        this, GetLangText("Электронные сообщения|Електронні повідомлення"), InitialFileDir, filter);
    if (file.isEmpty()) return;
    InitialFileDir = QFileInfo(file).absolutePath();
    edFileName->setText(QDir::toNativeSeparators(file));
}

void TfrmImportManager::ButtonLoadClick() {
    const QString file = edFileName->text();
    if (!QFileInfo(file).isFile() || FProcessor.InLoadProgress()) return;
    THtmlProducer report;
    const QString error = FProcessor.ProcessExchangeFile(file, nullptr, false, true, report);
    HtmlPanel->setHtml(error.isEmpty() ? report.Html() : error.toHtmlEscaped());
}

void ShowImportManager(QWidget* Owner, const TMailParams& Params, const QStringList& Addresses) {
    TfrmImportManager w(Owner, Params, Addresses);
    SendAppMessage(&w, WM_IMPORTINIT);
    w.exec();
}
