/*
 * Sends one certificate. Run checks the editor and earlier sends, asks for the channel and office
 * codes, and reads the exchange configuration. It then builds the signed package under the wait
 * cursor and hands delivery to a worker behind a modal progress dialog. A connection cutter is
 * shared by the mail account, the web service options and the worker's stop action, so a cancel
 * breaks whichever link is open. When the database can be seen by a second connection, the worker
 * journals on its own clone of the main connection; otherwise the main thread writes the journal
 * after the worker ends.
 */
#include "sendcommand.h"

#include "connectioncutter.h"
#include "dmremote.h"
#include "editorpage.h"
#include "edslibrary.h"
#include "exchangeconfig.h"
#include "freedir.h"
#include "langtext.h"
#include "mailaccount.h"
#include "mailparams.h"
#include "mailtransport.h"
#include "msgbox.h"
#include "soapsend.h"
#include "workerdialog.h"

#include <QApplication>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <atomic>
#include <memory>

namespace {

// The journal's connection on the worker's thread: a copy of the program's,
// opened there. A database only one connection sees gets none.
class TThreadConnection {
public:
    // Without sharing nothing is opened and Db() stays a closed default, which Run takes as the
    // sign to journal itself.
    TThreadConnection(const QString& Source, bool Shared) {
        if (!Shared) return;
        // The counter gives each clone its own connection name, so two sends in one run never
        // clash.
        static std::atomic<int> serial{0};
        FName = QStringLiteral("pelmo-send-%1").arg(++serial);
        FDb = QSqlDatabase::cloneDatabase(Source, FName);
        FDb.open();
    }
    ~TThreadConnection() {
        if (FName.isEmpty()) return;
        FDb.close();
        // The handle is dropped before removeDatabase, which otherwise warns that the connection
        // is still in use.
        FDb = QSqlDatabase();
        QSqlDatabase::removeDatabase(FName);
    }
    QSqlDatabase Db() const { return FDb; }

private:
    QString FName;
    QSqlDatabase FDb;
};

bool SeenByOtherConnections(const QSqlDatabase& Db) {
    // For SQLite only a named file counts, since an in-memory database, plain or in URI form,
    // lives in its one connection. Any other driver gives false.
    if (Db.driverName() == QLatin1String("QPSQL")) return true;
    const QString name = Db.databaseName();
    return Db.driverName() == QLatin1String("QSQLITE") && !name.isEmpty() &&
           name != QLatin1String(":memory:") && !name.contains(QLatin1String("mode=memory"));
}

} // namespace

TSendCommand::TSendCommand(QWidget* Parent, std::function<TEditorPage*()> Editor)
    : QObject(Parent), FParent(Parent), FEditor(std::move(Editor)) {}

TSendCommand::~TSendCommand() {
    // Stopping and then waiting keeps the worker from running on after the command is gone.
    FWorker.Stop();
    FWorker.Wait();
}

TdmRemote& TSendCommand::Remote() const {
    // Falls back to the program-wide instance when no remote was set.
    return FRemote ? *FRemote : *TdmRemote::Instance();
}

void TSendCommand::SetBusy(bool Busy) {
    // BusyChanged fires only on a real change.
    if (FBusy == Busy) return;
    FBusy = Busy;
    Q_EMIT BusyChanged(Busy);
}

void TSendCommand::UseInstalledParts(std::function<int()> Zoom) {
    AskChoice = [this, Zoom](TSendChoice& Choice) {
        return AskSendChoice(
            FParent, Choice,
            [Zoom](int DirId, QObject* AnswerTo, const QString& Search, const QString& Filter) {
                // Zoom is read each time the picker opens, not when the parts are installed.
                OpenDirectoryPicker(Zoom(), DirId, AnswerTo, Search, Filter);
            });
    };
    Signer = EdsSignFiles;
}

bool TSendCommand::Run(int CorId, TMailParams& Params, const QString& PackageFolder) {
    // A second send while one runs would put two packages on the way at once.
    if (FBusy) return false;
    SetBusy(true);
    // Clears the busy state on every return below.
    const auto idle = qScopeGuard([this] { SetBusy(false); });
    TEditorPage* editor = FEditor ? FEditor() : nullptr;
    // If the editor cannot save or check the certificate, the send ends before anything is asked.
    if (editor && !editor->SaveOrCheckCertificate(CorId)) return false;
    if (CorId <= 0) return false;
    // Sent before: asked first, with when and how it went and whether customs answered.
    const QString earlier = EarlierSendsQuestion(Remote().GetDatabase(kCertAlias), CorId);
    // An empty question means no earlier send; otherwise any answer but Yes stops here.
    if (!earlier.isEmpty() &&
        MessageBoxText(FParent, earlier, GetLangText("Предупреждение|Попередження"),
                       MB_YESNO | MB_ICONQUESTION) != IDYES)
        return false;
    // The dialog starts from the stored choices, and Params take them back only once a package
    // exists.
    TSendChoice choice{Params.SmtpMailAddr, Params.DuaneCode, Params.AddDuaneCode, Params.UseSoap};
    if (!AskChoice || !AskChoice(choice)) return false;
    TSendRequest request;
    request.CorId = CorId;
    request.PackageFolder = PackageFolder;
    request.DialogSender = choice.Sender;
    request.Pop3User = Params.POP3User;
    request.Receiver = choice.AddDuaneCode;
    request.UseSoap = choice.UseSoap;
    const QString warn = GetLangText("Предупреждение|Попередження");
    // A configuration that does not read, or the sample, stops before anything is built.
    TExchangeConfig config;
    QString error;
    if (!LoadExchangeConfig(&config, &error) || !ExchangeConfigReadyToSend(config, &error)) {
        MessageBoxText(FParent, error, warn, MB_OK | MB_ICONWARNING);
        return false;
    }
    request.ReceptionAddresses = config.ReceptionAddresses;

    TSendResult out;
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The signing library may ask for the key's password: no hourglass over it.
        const TImfxSigner signer = [this](const QStringList& Files, const QString& Ext,
                                          QString* Error) {
            // The wait cursor is lifted while the signer runs and put back after. With no Signer
            // set, signing reports failure.
            QApplication::restoreOverrideCursor();
            const bool ok = Signer && Signer(Files, Ext, Error);
            QApplication::setOverrideCursor(Qt::WaitCursor);
            return ok;
        };
        out = BuildSendPackage(Remote(), request, signer);
        QApplication::restoreOverrideCursor();
    }
    if (out.Stage == TSendResult::NotBuilt) {
        // A signer that has told the user itself leaves no text.
        if (!out.Error.isEmpty())
            MessageBoxText(FParent, ImfxBuildErrorText(out.Error), warn, MB_OK | MB_ICONWARNING);
        return false;
    }
    // Reached only with a built package, so a cancelled or failed build leaves the stored codes as
    // they were.
    Params.DuaneCode = choice.DuaneCode;
    Params.AddDuaneCode = choice.AddDuaneCode;
    Params.UseSoap = choice.UseSoap;

    // The delivery runs on the worker; a cancel cuts its connection.
    auto cutter = std::make_shared<TConnectionCutter>();
    auto mailReport = std::make_shared<TMailReport>();
    TMailAccount account = OutgoingAccount(Params);
    account.End.Cutter = cutter;
    const QString from = Params.SmtpMailAddr;
    // mailReport is shared so that, after the worker ends, the main thread can show the mail
    // transport's own text and caption.
    const TMailDelivery mail = [account, from, mailReport](
                                   const QString& File, const QString& Recipient, QString* Error) {
        *mailReport =
            SendMailMessage(account, false, {File}, QFileInfo(File).fileName(), Recipient, from);
        *Error = mailReport->Error;
        return MailDeliveryResult(*mailReport);
    };
    TImfxCallOptions options;
    options.Cutter = cutter;
    options.Progress = [this](qint64 Sent, qint64 Total) {
        FWorker.SetProgress(Sent, Total);
        // Returning false tells the transfer to stop once a cancel has been requested.
        return !FWorker.StopRequested();
    };
    const TSoapDelivery soap = MakeSoapDelivery(config, options);
    const QSqlDatabase main = Remote().GetDatabase(kCertAlias);
    const QString source = main.connectionName();
    const bool shared = SeenByOtherConnections(main);
    // The dialog's cancel cuts the connection through the same cutter that the mail account and
    // the SOAP options hold.
    FWorker.SetStopAction([cutter] { cutter->Cut(); });
    TWorkerDialog progress(
        FParent, FWorker, GetLangText("Отправка сообщения|Відправлення повідомлення"),
        request.UseSoap ? GetLangText("Отправка через WEB-сервис…|Відправлення через WEB-сервіс…")
                        : LangFormat("Отправка на %s…|Відправлення на %s…", {account.End.Host}));
    bool journalled = false; // by the worker, on its own connection
    // The lambda runs on the worker and writes out and journalled by reference; both are read only
    // after Run returns.
    progress.Run([&](TWorker&) {
        TThreadConnection journal(source, shared);
        journalled = journal.Db().isOpen();
        DeliverSendPackage(journal.Db(), request, out, mail, soap);
    });
    // A database no second connection sees is written here.
    if (!journalled) {
        // The journal is written for a delivered package or an unknown outcome, and the send
        // result is recorded in every case.
        if (out.Stage == TSendResult::Delivered || out.Result == TDelivery::Unknown)
            out.JournalWritten =
                WriteExchangeJournal(main, out.Journal, &out.JournalError, &out.JournalTime);
        RecordSendResult(main, request, out);
    }

    const QString file = QFileInfo(out.PackageFile).fileName();
    // A service code stands in for an empty error: an empty Error with ServiceCode 500 gives
    // "500".
    const QString reason =
        out.Error.isEmpty() && out.ServiceCode != 0 ? QString::number(out.ServiceCode) : out.Error;
    // Added to the success box only when the package went out but its journal row was not written.
    const QString journalLost =
        out.Stage == TSendResult::Delivered && !out.JournalWritten
            ? QStringLiteral("\n\n") +
                  LangFormat("Запись в журнал не сделана: %s|Запис до журналу не зроблено: %s",
                             {out.JournalError})
            : QString();
    switch (out.Result) {
    case TDelivery::NotSent:
        MessageBoxText(FParent, NotSentText(reason), warn, MB_OK | MB_ICONWARNING);
        return false;
    case TDelivery::Unknown:
        MessageBoxText(FParent, UnknownOutcomeText(reason), warn, MB_OK | MB_ICONWARNING);
        return false;
    case TDelivery::Refused:
        // A web service refusal has its own text, while a mail refusal shows the transport's
        // report in an error box.
        if (request.UseSoap)
            MessageBoxText(FParent, ServiceRefusedText(reason), warn, MB_OK | MB_ICONWARNING);
        else
            MessageBoxText(FParent, mailReport->Text, mailReport->Caption, MB_OK | MB_ICONERROR);
        return false;
    case TDelivery::Delivered:
        break;
    }
    if (request.UseSoap) {
        MessageBoxText(FParent,
                       GetLangText("Сообщение отправлено|Повідомлення відправлено.") + journalLost,
                       GetLangText("WEB-сервис|WEB-сервіс"), MB_OK | MB_ICONINFORMATION);
        if (Status)
            Status(LangFormat(
                QStringLiteral("%s отправлен через WEB-сервис|%s відправлено через WEB-сервіс"),
                {file}));
        return true;
    }
    MessageBoxText(FParent, mailReport->Text + journalLost, mailReport->Caption,
                   MB_OK | MB_ICONINFORMATION);
    // The status line names the package file and the recipient the delivery reached.
    if (Status)
        Status(LangFormat(QStringLiteral("%s отправлен на %s|%s відправлено на %s"),
                          {file, out.Recipient}));
    return true;
}
