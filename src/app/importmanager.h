// The import manager: the customs replies of the mailbox, listed on a worker
// thread and opened on demand, the journals of sent and received files, and an
// exchange file opened from disk, each shown as a report. Processed replies are
// answered with a receipt notice and removed from the mailbox when the window
// goes, as the settings say.
#pragma once

#include "mailboxlock.h"
#include "mailmessage.h"
#include "mailparams.h"
#include "replyprocessor.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QTableView;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TWorker;
class THtmlPanel;
class TMailJournalModel;
class TdmRemote;

class TfrmImportManager : public QDialog {
    Q_OBJECT
public:
    // Addresses: the customs senders; the settings' extra sender is added.
    TfrmImportManager(QWidget* Owner, const TMailParams& Params, const QStringList& Addresses,
                      TdmRemote* Remote = nullptr);
    ~TfrmImportManager() override;

    // Folder numbers.
    enum { fldInbox = 1, fldSent = 2, fldReceived = 3, fldFile = 4 };

    QStringList MailAddList() const { return FMailAddList; }
    bool Reading() const;
    int FocusedFolder() const;
    void FocusFolder(int Folder);
    // The message of a tree row; nullptr for none.
    TEDSMailMessage* Message(QTreeWidgetItem* Item) const;
    bool Opened(QTreeWidgetItem* Item) const;
    TReplyProcessor& Processor() { return FProcessor; }
    // The folder focused at start (-1: the one of the last showing, else the inbox).
    void SetInitialFolder(int Folder) { InitNodeIndex = Folder; }
    // Run on the reader's thread after each message's progress; lets a test
    // hold the reader at a given message.
    void SetReaderStep(std::function<void(TWorker& Reader, int Total, int Index)> Step) {
        ReaderStep = std::move(Step);
    }

protected:
    bool event(QEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void changeEvent(QEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;

public Q_SLOTS:
    void done(int Result) override;

private:
    // The controls, by the names the tests find them by.
    QTreeWidget* tlFolders;
    QLabel* lbPageCaption;
    QStackedWidget* PageControl;
    QWidget* tabView;
    QWidget* tabSelect;
    QLabel* lbMailTo;
    QLabel* lbAttach;
    QStackedWidget* MailBoxPages;
    QWidget* tsMail;
    QWidget* tsSendReceive;
    QTreeWidget* MailTreeList;
    QTableView* GridMailView;
    TMailJournalModel* MailArchTable;
    THtmlPanel* HtmlPanel;
    QSplitter* LeftSplitter;
    QSplitter* BotSplitter;
    QProgressBar* ProgressBar;
    QLabel* lbFileName;
    QLineEdit* edFileName;
    QToolButton* btnBrowse;
    QPushButton* ButtonLoad;
    QMenu* PopupMenu1;
    QAction* OpenMessageAction;
    QAction* DeleteMessageAction;
    // Sent folder: a package without an answer sent again as it went.
    QAction* ResendAction;

    QString InitialFileDir;
    int InitNodeIndex = -1;
    std::function<void(TWorker& Reader, int Total, int Index)> ReaderStep;
    static constexpr int kFolderRole = Qt::UserRole;

    void BuildLayout();
    void SetTexts();
    void LoadSettings();
    void SaveSettings();
    void tlFoldersFocusedNodeChanged(QTreeWidgetItem* Current, QTreeWidgetItem* Previous);
    void MailTreeListFocusedNodeChanged();
    void JournalRowFocused();
    void ReadInbox();
    void MailProgress(int Total, int Index);
    void MailDone();
    void OpenMessageActionExecute();
    void DeleteMessageActionExecute();
    void OpenMailMessage(QTreeWidgetItem* Item);
    void OpenJournalFile();
    void DeleteJournalRow();
    void ResendJournalRow();
    void ButtonLoadClick();
    void BrowseFile();
    void ShowPopup(QWidget* View, const QPoint& Pos);
    QString JournalCaption(int Folder, int Column) const;
    // Stops the reader and waits for it; what it read is dropped.
    void StopReader();
    // The reader's end, on this thread: its results shown unless the window goes.
    void ReaderEnded();

    QObject* FOwnerHandle;
    TMailParams FParams;
    TdmRemote* FRemote;
    QStringList FMailAddList;
    TReplyProcessor FProcessor;
    QList<TEDSMailMessage> AReceiveMailList;
    QString AMailReceiceMsg;
    std::array<QString, 5> FMessageStrings;
    struct TReadResult {
        QList<TEDSMailMessage> Messages;
        QString Answer;
    };
    TWorker* FReader = nullptr;
    TWorker* FSender = nullptr;
    std::shared_ptr<TReadResult> FReadResult;
    TMailboxLock FMailboxLock; // held from the first reading until the window closes
    bool FReading = false;
    bool FClosing = false;
    int FShownFolder = -1;
};

// Opens the window modally for the main window, with the customs addresses.
void ShowImportManager(QWidget* Owner, const TMailParams& Params, const QStringList& Addresses);
