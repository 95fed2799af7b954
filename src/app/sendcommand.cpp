#include "sendcommand.h"

#include "dmremote.h"
#include "editorpage.h"
#include "langtext.h"
#include "mailparams.h"
#include "msgbox.h"

#include <QApplication>
#include <QFileInfo>
#include <QProgressDialog>

TSendCommand::TSendCommand(QWidget* Parent, TEditorPage* Editor) : QObject(Parent), FParent(Parent), FEditor(Editor) {}

TdmRemote& TSendCommand::Remote() const { return FRemote ? *FRemote : *TdmRemote::Instance(); }

bool TSendCommand::Run(int CorId, TMailParams& Params, const QString& PackageFolder) {
    if (FEditor && !FEditor->SaveOrCheckCertificate(CorId))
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
    request.ReceptionAddresses = ReceptionAddresses ? ReceptionAddresses() : QStringList();
    TSendOutcome out;
    {
        QProgressDialog progress(GetLangText("Отправка сообщения|Відправлення повідомлення"), QString(), 0, 0, FParent);
        progress.setWindowModality(Qt::WindowModal);
        progress.setMinimumDuration(300);
        progress.setValue(0);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        out = SendCertificatePackage(Remote(), request, Signer, Mail, Soap);
    }
    const QString warn = GetLangText("Предупреждение|Попередження");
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
    if (out.Stage != TSendOutcome::Delivered) {
        MessageBoxText(FParent, out.Error, warn, MB_OK | MB_ICONWARNING);
        return false;
    }
    if (Status)
        Status(LangFormat(QStringLiteral("%s отправлен на %s|%s відправлено на %s"), {file, out.Recipient}));
    return true;
}
