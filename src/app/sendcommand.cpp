#include "sendcommand.h"

#include "dmremote.h"
#include "editorpage.h"
#include "edslibrary.h"
#include "exchangeconfig.h"
#include "freedir.h"
#include "langtext.h"
#include "mailaccount.h"
#include "mailparams.h"
#include "msgbox.h"
#include "soapsend.h"

#include <QApplication>
#include <QFileInfo>
#include <QProgressDialog>

TSendCommand::TSendCommand(QWidget* Parent, std::function<TEditorPage*()> Editor)
    : QObject(Parent), FParent(Parent), FEditor(std::move(Editor)) {}

TdmRemote& TSendCommand::Remote() const { return FRemote ? *FRemote : *TdmRemote::Instance(); }

void TSendCommand::UseInstalledParts(std::function<int()> Zoom) {
    AskChoice = [this, Zoom](TSendChoice& Choice) {
        return AskSendChoice(FParent, Choice,
                             [Zoom](int DirId, QObject* AnswerTo, const QString& Search, const QString& Filter) {
                                 OpenDirectoryPicker(Zoom(), DirId, AnswerTo, Search, Filter);
                             });
    };
    Signer = EdsSignFiles;
    Mail = [this](const QString& File, const QString& Recipient) {
        const TMailParams& p = *FRunParams;
        return SendMailMessage(OutgoingAccount(p), false, {File}, QFileInfo(File).fileName(), Recipient,
                               p.SmtpMailAddr);
    };
    Soap = [this](const QString& File, int* Code, QString* Error) {
        TExchangeConfig config;
        if (!LoadExchangeConfig(&config, Error))
            return false;
        TImfxCallOptions options;
        options.Progress = [this](qint64 Sent, qint64 Total) { return UploadProgress(Sent, Total); };
        return MakeSoapDelivery(config, options)(File, Code, Error);
    };
    ReceptionAddresses = [](QString* Error) {
        TExchangeConfig config;
        if (!LoadExchangeConfig(&config, Error))
            return QStringList();
        return config.ReceptionAddresses;
    };
}

bool TSendCommand::UploadProgress(qint64 Sent, qint64 Total) {
    if (!FProgress)
        return true;
    if (Total > 0) {
        FProgress->setMaximum(1000);
        FProgress->setValue(int(Sent * 1000 / Total));
    }
    QCoreApplication::processEvents();
    return !FProgress->wasCanceled();
}

bool TSendCommand::Run(int CorId, TMailParams& Params, const QString& PackageFolder) {
    TEditorPage* editor = FEditor ? FEditor() : nullptr;
    if (editor && !editor->SaveOrCheckCertificate(CorId))
        return false;
    if (CorId <= 0)
        return false;
    TSendChoice choice{Params.SmtpMailAddr, Params.DuaneCode, Params.AddDuaneCode, Params.UseSoap};
    if (!AskChoice || !AskChoice(choice))
        return false;
    TSendRequest request;
    request.CorId = CorId;
    request.PackageFolder = PackageFolder;
    request.DialogSender = choice.Sender;
    request.Pop3User = Params.POP3User;
    request.Receiver = choice.AddDuaneCode;
    request.UseSoap = choice.UseSoap;
    const QString warn = GetLangText("Предупреждение|Попередження");
    if (!request.UseSoap && ReceptionAddresses) {
        // A configuration that does not read stops before anything is built.
        QString error;
        request.ReceptionAddresses = ReceptionAddresses(&error);
        if (!error.isEmpty()) {
            MessageBoxText(FParent, error, warn, MB_OK | MB_ICONWARNING);
            return false;
        }
    }
    TMailReport mailReport;
    const TMailDelivery mail = [&](const QString& File, const QString& Recipient, QString* Error) {
        if (!Mail)
            return false;
        mailReport = Mail(File, Recipient);
        if (!mailReport.Ok && Error)
            *Error = mailReport.Error;
        return mailReport.Ok;
    };
    TSendOutcome out;
    {
        // Mail blocks until the server answers; only the upload can be stopped.
        QProgressDialog progress(GetLangText("Отправка сообщения|Відправлення повідомлення"),
                                 request.UseSoap ? GetLangText("Отменить|Скасувати") : QString(), 0, 0, FParent);
        progress.setWindowModality(Qt::WindowModal);
        progress.setMinimumDuration(0);
        progress.setValue(0);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        FProgress = &progress;
        FRunParams = &Params;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The signing library may ask for the key's password: no hourglass over it.
        const TImfxSigner signer = [this](const QStringList& Files, const QString& Ext, QString* Error) {
            QApplication::restoreOverrideCursor();
            const bool ok = Signer && Signer(Files, Ext, Error);
            QApplication::setOverrideCursor(Qt::WaitCursor);
            return ok;
        };
        out = SendCertificatePackage(Remote(), request, signer, mail, Soap);
        QApplication::restoreOverrideCursor();
        FProgress = nullptr;
        FRunParams = nullptr;
    }
    if (out.Stage == TSendOutcome::NotBuilt) {
        // A signer that has told the user itself leaves no text.
        if (!out.Error.isEmpty())
            MessageBoxText(FParent, ImfxBuildErrorText(out.Error), warn, MB_OK | MB_ICONWARNING);
        return false;
    }
    Params.DuaneCode = choice.DuaneCode;
    Params.AddDuaneCode = choice.AddDuaneCode;
    Params.UseSoap = choice.UseSoap;
    const QString file = QFileInfo(out.PackageFile).fileName();
    if (request.UseSoap) {
        if (out.Stage != TSendOutcome::Delivered) {
            const QString reason = out.ServiceCode != 0 && out.Error.isEmpty()
                                       ? QStringLiteral("%1").arg(out.ServiceCode)
                                       : out.Error;
            MessageBoxText(FParent, ServiceRefusedText(reason), warn, MB_OK | MB_ICONWARNING);
            return false;
        }
        MessageBoxText(FParent, GetLangText("Сообщение отправлено|Повідомлення відправлено."),
                       GetLangText("WEB-сервис|WEB-сервіс"), MB_OK | MB_ICONINFORMATION);
        if (Status)
            Status(LangFormat(QStringLiteral("%s отправлен через WEB-сервис|%s відправлено через WEB-сервіс"), {file}));
        return true;
    }
    if (!mailReport.Caption.isEmpty())
        MessageBoxText(FParent, mailReport.Text, mailReport.Caption,
                       MB_OK | (mailReport.Ok ? MB_ICONINFORMATION : MB_ICONERROR));
    else if (out.Stage != TSendOutcome::Delivered)
        MessageBoxText(FParent, out.Error, warn, MB_OK | MB_ICONWARNING);
    if (out.Stage != TSendOutcome::Delivered)
        return false;
    if (Status)
        Status(LangFormat(QStringLiteral("%s отправлен на %s|%s відправлено на %s"), {file, out.Recipient}));
    return true;
}
