// The import manager's form: its controls, their texts in the interface
// language and the placement kept between showings.
#include "importmanager.h"

#include "formsettings.h"
#include "htmlpanel.h"
#include "langtext.h"
#include "mailjournalmodel.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const QString kSection = QStringLiteral("importmanager");

QString Documents() {
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

} // namespace

// Builds every control as a child of the dialog or of its layouts, so Qt owns and frees them all.
// The object names are set because the tests find the controls by them. This must run before
// SetTexts and LoadSettings, since those use the folder items, the actions and the splitters made
// here.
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
    // The top node has only the enabled flag, so it cannot be selected, and it carries folder 0,
    // which is below every folder number. SaveSettings stores it as such if it is current.
    auto* top = new QTreeWidgetItem(tlFolders);
    top->setFlags(Qt::ItemIsEnabled);
    top->setData(0, kFolderRole, 0);
    // The children are made in fldInbox..fldFile order, so child(i) holds folder i+1. The names
    // array in SetTexts relies on this order.
    for (int n = fldInbox; n <= fldFile; ++n) {
        auto* item = new QTreeWidgetItem(top);
        item->setData(0, kFolderRole, n);
    }
    // The items cannot be collapsed and have no root decoration, so once expanded here the four
    // folders stay in view.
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

    // BotSplitter puts the pages above HtmlPanel. LoadSettings and SaveSettings treat its second
    // size as the bottom height.
    BotSplitter = new QSplitter(Qt::Vertical, right);
    BotSplitter->setObjectName(QStringLiteral("BotSplitter"));
    BotSplitter->setChildrenCollapsible(false);
    rl->addWidget(BotSplitter);
    PageControl = new QStackedWidget(BotSplitter);
    PageControl->setObjectName(QStringLiteral("PageControl"));

    // The mailbox page has the recipient and attachment labels over MailBoxPages, which switches
    // between the inbox tree and the journal grid.
    tabView = new QWidget(PageControl);
    tabView->setObjectName(QStringLiteral("tabView"));
    auto* vl = new QVBoxLayout(tabView);
    vl->setContentsMargins(0, 0, 0, 0);
    lbMailTo = new QLabel(tabView);
    lbMailTo->setObjectName(QStringLiteral("lbMailTo"));
    // Plain text, so an address or file name that looks like markup is shown as it is.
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
    // Four columns, matching the headers SetTexts gives: an untitled first one, then sender,
    // subject and received time.
    MailTreeList->setColumnCount(4);
    MailTreeList->setRootIsDecorated(false);
    MailTreeList->setContextMenuPolicy(Qt::CustomContextMenu);
    ml->addWidget(MailTreeList);
    MailBoxPages->addWidget(tsMail);

    tsSendReceive = new QWidget(MailBoxPages);
    tsSendReceive->setObjectName(QStringLiteral("tsSendReceive"));
    auto* jl = new QVBoxLayout(tsSendReceive);
    jl->setContentsMargins(0, 0, 0, 0);
    // The journal model is parented to the dialog, not to the grid. The grid shows it read-only,
    // one whole row selected at a time.
    MailArchTable = new TMailJournalModel(this);
    MailArchTable->setObjectName(QStringLiteral("MailArchTable"));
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

    // The file page holds a path field, a browse button and the load button.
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
    // Disabled until edFileName holds the path of an existing file (see the textChanged handler
    // below). Without auto-default, focus on the button does not make it the button that Enter
    // presses.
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
    // Only the right pane (index 1) grows when the dialog is resized. The folder tree keeps its
    // width.
    LeftSplitter->setStretchFactor(1, 1);

    // One popup menu serves both the inbox tree and the journal grid, shown through ShowPopup.
    // ResendAction starts disabled.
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
    // These lambdas drop the signals' arguments, because the handlers take none.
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
    // Rechecked on every edit. Empty text is refused without asking the file system. A directory
    // or a missing path also leaves the button disabled, so typing "C:/in" for a folder gives a
    // disabled button.
    connect(edFileName, &QLineEdit::textChanged, this, [this](const QString& t) {
        ButtonLoad->setEnabled(!t.isEmpty() && QFileInfo(t).isFile());
    });
    connect(btnBrowse, &QToolButton::clicked, this, &TfrmImportManager::BrowseFile);
    connect(ButtonLoad, &QPushButton::clicked, this, &TfrmImportManager::ButtonLoadClick);
    // A starting size. LoadSettings derives the splitter sizes from the width and height the
    // dialog has when it runs.
    resize(900, 640);
}

// The journal captions and the page caption depend on the focused folder. They are right only for
// the folder that is focused when this runs.
void TfrmImportManager::SetTexts() {
    setWindowTitle(GetLangText("Загрузка электронных сообщений|Отримання електронних повідомлень"));
    ButtonLoad->setText(GetLangText("Открыть|Відкрити"));
    lbFileName->setText(
        GetLangText("Имя файла для загрузки :|І'мя файлу - електронного повідомлення"));
    OpenMessageAction->setText(
        GetLangText("Открыть приложения к сообщению|Відкрити додатки до повідомлення"));
    // Each tooltip is its action's text in lower case.
    OpenMessageAction->setToolTip(OpenMessageAction->text().toLower());
    DeleteMessageAction->setText(GetLangText("Удалить сообщение|Вилучити повідомлення"));
    DeleteMessageAction->setToolTip(DeleteMessageAction->text().toLower());
    ResendAction->setText(GetLangText("Отправить повторно|Відправити повторно"));
    QTreeWidgetItem* top = tlFolders->topLevelItem(0);
    top->setText(0, GetLangText("Электронные сообщения|Електронні повідомлення"));
    const char* names[] = {"Bходящие|Bхідні", "Отправленные|Bідправлені", "Полученные|Отримані",
                           "Получить из файла|Отримати з файлу"};
    // Four names, one for each child made in BuildLayout, in folder order.
    for (int i = 0; i < 4; ++i)
        top->child(i)->setText(0, GetLangText(names[i]));
    MailTreeList->setHeaderLabels({QString(), GetLangText("Отправитель|Відправник"),
                                   GetLangText("Тема"), GetLangText("Получено|Отримано")});
    const int folder = FocusedFolder();
    // The first and last journal columns depend on the folder. The attachment and size captions
    // are the same for every folder.
    MailArchTable->SetCaptions({JournalCaption(folder, TMailJournalModel::colUserAddr),
                                GetLangText("Приложение|Додаток"), GetLangText("Размер|Розмір"),
                                JournalCaption(folder, TMailJournalModel::colTime)});
    // When the folder number is below fldInbox, the caption is left as it was. Otherwise the
    // current folder item's text is read, which needs a current item. For the inbox, the caption
    // is the mailbox text followed by the folder name in parentheses.
    if (folder == fldFile)
        lbPageCaption->setText(
            GetLangText("Получение сообщения из файла|Отримання повідомлення з файлу"));
    else if (folder >= fldInbox)
        lbPageCaption->setText(
            GetLangText("Сообщения в почтовом ящике|Повідомлення в поштовій скриньці") +
            QStringLiteral(" (%1)").arg(tlFolders->currentItem()->text(0)));
    // Only while a reading runs does the progress bar get the Esc hint as its format.
    if (Reading())
        ProgressBar->setFormat(
            GetLangText("[Esc] - остановить получение сообщений|[Esc] - зупинити отримання "
                        "повідомлень"));
}

// Gives the caption for the user column when Column is colUserAddr, and the time caption for any
// other column. fldSent gets recipient/sent, fldReceived gets sender/received, and every other
// folder gets the fixed text.
QString TfrmImportManager::JournalCaption(int Folder, int Column) const {
    const bool user = Column == TMailJournalModel::colUserAddr;
    if (Folder == fldSent)
        return GetLangText(user ? "Получатель|Отримувач" : "Отправлено|Відправлено");
    if (Folder == fldReceived)
        return GetLangText(user ? "Отправитель|Відправник" : "Получено|Отримано");
    return GetLangText(user ? "Отправитель" : "Получено");
}

// Each stored entry is "name=value". The name is the text before the first '=' and the value is
// everything after it, so "ImportDir=D:/a=b" gives "D:/a=b". Unknown names are ignored, and
// numbers that do not parse become 0.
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
    // A saved left width gives the right pane the rest, at least 1: with a width of 900 and a left
    // of 250 the sizes are {250, 650}. Without a saved width, 220 and 680 are used, which fill the
    // default 900.
    if (left > 0)
        LeftSplitter->setSizes({left, qMax(1, width() - left)});
    else
        LeftSplitter->setSizes({220, 680});
    // A saved bottom height goes to HtmlPanel and the upper pane gets the rest. A missing or zero
    // height leaves the splitter as it is.
    if (bottom > 0) BotSplitter->setSizes({qMax(1, height() - bottom), bottom});
}

// An empty import directory becomes Documents. A path that is not an existing directory, such as a
// chosen file "/home/u/in/a.xml", is replaced by its folder "/home/u/in".
void TfrmImportManager::SaveSettings() {
    QString dir = InitialFileDir;
    if (dir.isEmpty())
        dir = Documents();
    else if (!QFileInfo(dir).isDir())
        dir = QFileInfo(QDir::cleanPath(dir)).path();
    dir = QDir::cleanPath(dir);
    // A trailing slash is chopped unless the path is a single character, so "/" stays.
    if (dir.size() > 1 && dir.endsWith(u'/')) dir.chop(1);
    QTreeWidgetItem* cur = tlFolders->currentItem();
    // The folder of the current tree row, or -1 when there is none. LoadSettings reads it back
    // into InitNodeIndex.
    const int state = cur ? cur->data(0, kFolderRole).toInt() : -1;
    // sizes().value() gives 0 for a missing pane, and LoadSettings ignores a 0 through its checks
    // for positive values.
    SaveFormSettings(this, kSection,
                     {QStringLiteral("LeftWidth=%1").arg(LeftSplitter->sizes().value(0)),
                      QStringLiteral("BottomHeight=%1").arg(BotSplitter->sizes().value(1)),
                      QStringLiteral("ImportDir=%1").arg(dir),
                      QStringLiteral("StateIndex=%1").arg(state)});
}
