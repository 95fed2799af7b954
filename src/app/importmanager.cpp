/*
 * Drives the mail exchange dialog. A folder tree switches between the inbox, the sent and received
 * journal views, and a select page, while the right side shows messages or reports in an HTML
 * panel. Inbox reading runs on the FReader worker with copies of what it needs; progress and
 * completion come back as WM_MAILPROGRESS and WM_MAILDONE. ReaderEnded moves the results into
 * AReceiveMailList, and MailDone turns them into tree rows. The mailbox lock is taken on the first
 * read and released in done, after the processor has finished. Journal rows can be opened,
 * deleted, or resent through the FSender worker, whose outcome is recorded in the journal.
 */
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

// Column indexes of the message tree; the check state of clnState marks a message as opened.
enum { clnState, clnSender, clnSubj, clnDate };

// A message row owns its message; removing the row frees it.
class TMailNode : public QTreeWidgetItem {
public:
    // The check box is only a marker: user checking is removed, so only SetOpened changes it. The
    // sender column shows the display name, or the address when there is no name.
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

// Every top-level item of MailTreeList is created as a TMailNode in MailDone, which this unchecked
// cast relies on.
TMailNode* Node(QTreeWidgetItem* Item) {
    return static_cast<TMailNode*>(Item);
}

} // namespace

TfrmImportManager::TfrmImportManager(QWidget* Owner, const TMailParams& Params,
                                     const QStringList& Addresses, TdmRemote* Remote)
    : QDialog(Owner), FOwnerHandle(Owner), FParams(Params), FRemote(Remote),
      FProcessor(Params, Remote) {
    setObjectName(QStringLiteral("TfrmImportManager"));
    setWindowIcon(CommandIcon(QStringLiteral("maillist")));
    // An empty FMailAddList later makes ReadInbox return before reading anything.
    FMailAddList = ReplySenders(Addresses, Params);
    FProcessor.Countries = TDataCache::Instance();
    // Whom replies must be signed by; without the file no reply is genuine.
    TExchangeConfig config;
    if (LoadExchangeConfig(&config, nullptr)) FProcessor.Trust = config.Trust;
    // Received files are journaled by the main window, which answers whether the row was written.
    if (Owner)
        FProcessor.Journal = [this](const TExchangeLogEntry& Entry, QString* Error) {
            // The owner answers WM_LOGEXCHANGE with 1 when the row was written. Any other answer,
            // or a null FOwnerHandle, counts as failure and fills Error when it is given.
            const bool ok =
                FOwnerHandle && SendAppMessage(FOwnerHandle, WM_LOGEXCHANGE, 0, 0,
                                               ExchangeLogText(Entry), Entry.Bytes) == 1;
            if (!ok && Error)
                *Error = GetLangText("ошибка записи в журнал|помилка запису до журналу");
            return ok;
        };
    // Progress is turned into WM_MAILPROGRESS with Total as WParam and Done as LParam, matching
    // MailProgress(Total, Index). Finished calls ReaderEnded in this object's thread.
    FReader = new TWorker(this);
    connect(FReader, &TWorker::Progress, this, [this](qint64 Done, qint64 Total) {
        SendAppMessage(this, WM_MAILPROGRESS, Total, Done);
    });
    connect(FReader, &TWorker::Finished, this, &TfrmImportManager::ReaderEnded);
    FSender = new TWorker(this);
    BuildLayout();
    LoadSettings();
    // The filter is application-wide, so keys are seen before the focused widget handles them.
    // eventFilter acts only on key presses aimed at widgets of this window.
    qApp->installEventFilter(this);
}

// Repeats the stop-and-finish steps of done for a window destroyed while open. FClosing is set
// first, so ReaderEnded keeps no results and MailDone returns early.
TfrmImportManager::~TfrmImportManager() {
    qApp->removeEventFilter(this);
    FClosing = true;
    StopReader();
    // Notices and removal are background work: their failures are not shown.
    FProcessor.Finish();
    MailArchTable->Close();
}

int TfrmImportManager::FocusedFolder() const {
    QTreeWidgetItem* cur = tlFolders->currentItem();
    // -1 when nothing in the folder tree is current.
    return cur ? cur->data(0, kFolderRole).toInt() : -1;
}

void TfrmImportManager::FocusFolder(int Folder) {
    QTreeWidgetItem* top = tlFolders->topLevelItem(0);
    // Out-of-range folders fall back to the inbox value. A disabled entry, such as a journal
    // folder when the archive did not open, falls back to the first child.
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
    // Only TAppEvent messages are handled here; other events and unknown app messages go to
    // QDialog.
    auto* e = dynamic_cast<TAppEvent*>(Event);
    if (!e) return QDialog::event(Event);
    switch (e->Message()) {
    // Sent once by ShowImportManager before exec: texts are set, then WM_MAILSTART opens the
    // archive.
    case WM_IMPORTINIT:
        SetTexts();
        SendAppMessage(this, WM_MAILSTART);
        return true;
    case WM_MAILSTART: {
        TdmRemote* remote = FRemote ? FRemote : TdmRemote::Instance();
        // The sent and received journal folders are enabled only when the archive table opened on
        // the certificate database; otherwise they cannot be selected or focused.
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
        // The caption and the wait cursor wrap ReadInbox, which returns once the job is started.
        // They cover the lock attempt and the start, not the whole read.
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
        // WParam carries Total and LParam the index, as sent by the Progress connection in the
        // constructor.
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
    // The filter sees every object of the application, so only widgets whose window is this dialog
    // are handled.
    if (Event->type() == QEvent::KeyPress && Watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(Watched);
        if (w->window() == this) {
            auto* k = static_cast<QKeyEvent*>(Event);
            // Esc is consumed, so it never closes the dialog; it only stops a running read.
            if (k->key() == Qt::Key_Escape) {
                if (FReading) FReader->Stop(); // after the message being read
                return true;
            }
            // Enter in the message tree opens the current message, and the key is consumed.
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
            // Enter, Return, or Down in the file name field moves focus to the next control.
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
    // Closing only asks a running read to stop.
    if (FReading) FReader->Stop();
    QDialog::closeEvent(Event);
}

// FClosing blocks reentry while the reader is waited for and the processor finishes. It also makes
// ReaderEnded drop results and MailDone return early. It is cleared at the end, so the dialog can
// be shown again.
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
    // Without a running read nothing happens. Otherwise ReaderEnded is called directly, because
    // the queued Finished call may arrive later; ReaderEnded's own FReading check turns that later
    // call into a no-op.
    if (!FReading) return;
    FReader->Stop();
    FReader->Wait(); // the job asks nothing of this thread, so this cannot hang on us
    ReaderEnded();
}

void TfrmImportManager::ReaderEnded() {
    if (!FReading) return; // already ended by StopReader
    FReading = false;
    // Results are taken only while the window is not closing; FReadResult is released either way.
    if (!FClosing && FReadResult) {
        AReceiveMailList = std::move(FReadResult->Messages);
        AMailReceiceMsg = FReadResult->Answer;
    }
    FReadResult.reset();
    // WM_MAILDONE follows every ended read, stopped ones included, so the progress bar is hidden.
    SendAppMessage(this, WM_MAILDONE);
}

// ---- folders -------------------------------------------------------------------------

void TfrmImportManager::tlFoldersFocusedNodeChanged(QTreeWidgetItem* Current,
                                                    QTreeWidgetItem* Previous) {
    // Top-level items are the tree root. The previous item is restored through a queued call, so
    // the change happens after this handler returns.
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
    // The panel HTML of the folder being left is kept in FMessageStrings for folder values 0 to 4.
    // Only folders that are not cleared below, those on the select page, get it back on return.
    if (Previous && Previous->parent()) {
        const int old = Previous->data(0, kFolderRole).toInt();
        if (old >= 0 && old < 5) FMessageStrings[old] = HtmlPanel->toHtml();
    }
    const int folder = Current ? Current->data(0, kFolderRole).toInt() : -1;
    FShownFolder = folder;
    // Folder values below the inbox and from fldFile on use the select page; the others show the
    // mail view.
    if (folder < fldInbox || folder >= fldFile) {
        PageControl->setCurrentWidget(tabSelect);
    } else {
        PageControl->setCurrentWidget(tabView);
        if (folder == fldInbox) {
            MailBoxPages->setCurrentWidget(tsMail);
            FMessageStrings[folder].clear();
            // Posted, so the read starts after this handler has returned.
            PostAppMessage(this, WM_READINBOX);
        } else {
            FMessageStrings[folder].clear();
            // UniqueConnection keeps repeated visits to the journal folders from connecting the
            // handler more than once.
            connect(GridMailView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                    &TfrmImportManager::JournalRowFocused, Qt::UniqueConnection);
            // Direction 0 lists sent packages and 1 received ones; the first row is focused when
            // there is one.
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
    // A running read is not restarted.
    if (Reading()) return;
    HtmlPanel->clear();
    lbMailTo->clear();
    lbAttach->clear();
    AMailReceiceMsg.clear();
    AReceiveMailList.clear();
    // With no senders, the tree keeps its rows and no WM_MAILDONE is sent.
    if (FMailAddList.isEmpty()) return;
    MailTreeList->clear();
    // The mailbox is this window's until it closes; a watch round of this
    // program lets go of it, another program's reading is not waited for.
    if (!FMailboxLock.Locked()) {
        TMailWatch::CutAllRounds();
        QString error;
        const TMailboxLock::TState state = FMailboxLock.TryLock(&error);
        // Any state other than Taken ends here. Held shows the standard text, and other failures
        // show the lock's error, both through MailDone's empty-list page.
        if (state != TMailboxLock::TState::Taken) {
            AMailReceiceMsg =
                state == TMailboxLock::TState::Held ? TMailboxLock::HeldText() : error;
            SendAppMessage(this, WM_MAILDONE);
            return;
        }
    }
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    // The Esc hint stays as the bar's text until MailProgress clears it on a non-positive Total.
    ProgressBar->setFormat(GetLangText(
        "[Esc] - остановить получение сообщений|[Esc] - зупинити отримання повідомлень"));
    ProgressBar->show();
    // The job gets copies of all it needs and hands back its results when it ends.
    auto result = std::make_shared<TReadResult>();
    const TMailParams params = FParams;
    const QStringList senders = FMailAddList;
    const auto step = ReaderStep;
    FReadResult = result;
    // Start's result tells whether the job began. When it did not, nothing will call ReaderEnded,
    // so the result is dropped and the bar hidden here.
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
    // Index 1 starts a count, setting the maximum to Total. Later values are capped, so with Total
    // 10 an Index of 12 shows 10. A Total of zero or less hides the bar and clears its text.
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
    // The bar is hidden even while closing; everything after it runs only for an open window.
    ProgressBar->hide();
    if (FClosing) return;
    HtmlPanel->clear();
    // With no messages, a one-cell page shows the reader's answer, escaped and with line breaks
    // turned into <br>. Without an answer, it shows a text that no new messages came from the
    // sender or senders.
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
            // FormatText gets the single sender twice, one for each %s of the two-language
            // pattern.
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
    // Inserting each message at index 0, from the last back to the first, keeps the list's order
    // in the tree. first holds the node of the list's last message.
    for (qsizetype i = AReceiveMailList.size() - 1; i >= 0; --i) {
        auto* node = new TMailNode(AReceiveMailList[i]);
        MailTreeList->insertTopLevelItem(0, node);
        if (!first) first = node;
    }
    // The list is emptied, so a later read starts from nothing.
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
    // An opened message shows its loaded HTML, or its raw stream when reading it failed. An
    // unopened one leaves the panel empty until OpenMailMessage runs.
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
    // Nothing opens while the processor is loading a file.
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
    // An opened message that loaded without error is shown from memory; one whose reading failed
    // is loaded again.
    if (Opened(Item) && !m->ReadError) {
        HtmlPanel->setHtml(m->LoadMessage);
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString html;
    // The node is marked opened whatever the load's outcome, and the attachment label is set again
    // after the load.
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
    // The labels and the resend action are refreshed only when the row was actually deleted.
    if (row >= 0 && MailArchTable->DeleteRow(row)) JournalRowFocused();
}

void TfrmImportManager::ResendJournalRow() {
    const int row = GridMailView->currentIndex().row();
    // The enabled-state conditions are checked again here, together with a sender that is already
    // running.
    if (row < 0 || MailArchTable->Direction() != 0 ||
        MailArchTable->Outcome(row) != TSendState::Unknown || FSender->Running())
        return;
    const QString warn = GetLangText("Предупреждение|Попередження");
    TExchangeConfig config;
    QString error;
    // Either check fills error, which is shown as is.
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
    // The temporary folder handed to ResendJournalPackage is removed along with folder when this
    // method returns.
    QTemporaryDir folder;
    if (!folder.isValid()) {
        MessageBoxText(this, NotSentText(folder.errorString()), warn, MB_OK | MB_ICONWARNING);
        return;
    }
    // The delivery runs on the worker; a cancel cuts its connection.
    auto cutter = std::make_shared<TConnectionCutter>();
    // Shared, so the mail callback on the worker can leave the mail report for the messages shown
    // below.
    auto mailReport = std::make_shared<TMailReport>();
    TMailAccount account = OutgoingAccount(FParams);
    account.End.Cutter = cutter;
    const QString from = FParams.SmtpMailAddr;
    // Sends the file as the only attachment, named by its file name, and copies the report's error
    // into Error.
    const TMailDelivery mail = [account, from, mailReport](
                                   const QString& File, const QString& Recipient, QString* Error) {
        *mailReport =
            SendMailMessage(account, false, {File}, QFileInfo(File).fileName(), Recipient, from);
        *Error = mailReport->Error;
        return MailDeliveryResult(*mailReport);
    };
    TImfxCallOptions options;
    options.Cutter = cutter;
    // Runs on the worker: it reports bytes sent and returns false once a stop was requested.
    options.Progress = [this](qint64 Sent, qint64 Total) {
        FSender->SetProgress(Sent, Total);
        return !FSender->StopRequested();
    };
    const TSoapDelivery soap = MakeSoapDelivery(config, options);
    // Stopping the worker also cuts the connection, so a blocked send or call returns.
    FSender->SetStopAction([cutter] { cutter->Cut(); });
    TWorkerDialog progress(
        this, *FSender, GetLangText("Отправка сообщения|Відправлення повідомлення"),
        request.SentBy == 2
            ? GetLangText("Отправка через WEB-сервис…|Відправлення через WEB-сервіс…")
            : LangFormat("Отправка на %s…|Відправлення на %s…", {account.End.Host}));
    TDelivery result = TDelivery::NotSent;
    int code = 0;
    const QString dir = folder.path();
    // When Run returns false, the method ends here and no outcome is recorded.
    if (!progress.Run([&](TWorker&) {
            result = ResendJournalPackage(request, dir, mail, soap, &error, &code);
        }))
        return;
    // Each delivery result maps onto the journal state of the same name; anything else counts as
    // NotSent.
    const TSendState state = result == TDelivery::Delivered ? TSendState::Delivered
                             : result == TDelivery::Refused ? TSendState::Refused
                             : result == TDelivery::Unknown ? TSendState::Unknown
                                                            : TSendState::NotSent;
    QString recordError;
    // The outcome is recorded against the original journal time, with a SHA-256 of the package
    // bytes and the error text.
    const bool recorded =
        RecordSendOutcome(MailArchTable->Database(), corId, request.FileName, request.Recipient,
                          state, journalTime, Sha256Hex(request.Bytes), error, &recordError);
    // The sent journal is reloaded, and the same row is focused again if it still exists.
    MailArchTable->SetDirection(0);
    if (row < MailArchTable->rowCount())
        GridMailView->setCurrentIndex(MailArchTable->index(row, 0));
    JournalRowFocused();
    // The reason is the error text, or the code as a number when there is no text and the code is
    // nonzero.
    const QString reason = error.isEmpty() && code != 0 ? QString::number(code) : error;
    // A failed journal write appends its reason to whichever message box follows.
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
        // A mail refusal shows the mail report with its own caption and an error icon.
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
    // On the journal page, Delete removes the journal row. In the inbox, the message is deleted on
    // the POP3/IMAP server or in the maildir.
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
    // The row is removed only when at least one message was removed. Deleting the item also frees
    // its message.
    if (removed > 0) delete item;
}

void TfrmImportManager::ShowPopup(QWidget* View, const QPoint& Pos) {
    // The menu entries depend on whether the clicked view has a current row. Resend shows only in
    // the sent journal, and no menu opens without a row.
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
    // The next browse starts in the chosen file's folder.
    InitialFileDir = QFileInfo(file).absolutePath();
    edFileName->setText(QDir::toNativeSeparators(file));
}

void TfrmImportManager::ButtonLoadClick() {
    const QString file = edFileName->text();
    // A path that is not an existing file, or a load already in progress, does nothing.
    if (!QFileInfo(file).isFile() || FProcessor.InLoadProgress()) return;
    THtmlProducer report;
    const QString error = FProcessor.ProcessExchangeFile(file, nullptr, false, true, report);
    // An error text is escaped before it is shown as HTML.
    HtmlPanel->setHtml(error.isEmpty() ? report.Html() : error.toHtmlEscaped());
}

// Modal: WM_IMPORTINIT sets the texts and opens the archive before exec. The window, and with it
// the mailbox lock released in done, goes away when exec returns.
void ShowImportManager(QWidget* Owner, const TMailParams& Params, const QStringList& Addresses) {
    TfrmImportManager w(Owner, Params, Addresses);
    SendAppMessage(&w, WM_IMPORTINIT);
    w.exec();
}
