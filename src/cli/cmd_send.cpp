// send: a stored certificate to customs as the send command of the list does
// it, unattended: the signed package with its envelope, mailed to a customs
// reception mailbox or uploaded to the web service, and journalled. The way, the
// sender and the additional office code come from the settings unless given.
// A certificate with unfilled required fields is refused unless --allow-unfilled.
#include "cli.h"
#include "dircommon.h"
#include "dmremote.h"
#include "exchangeconfig.h"
#include "langtext.h"
#include "mailaccount.h"
#include "mailtransport.h"
#include "mainparams.h"
#include "msghook.h"
#include "requiredlist.h"
#include "sendpackage.h"
#include "soapsend.h"

#include <QDir>
#include <QFileInfo>
#include <climits>
#include <cstdio>

TImfxSigner CliSigner();

int RunSend(const QStringList& args) {
    const TCliArgs a(
        args,
        {QStringLiteral("--cert"), QStringLiteral("--sender"), QStringLiteral("--add-office")},
        {QStringLiteral("--soap"), QStringLiteral("--mail"), QStringLiteral("--allow-unfilled")});
    int cert = 0;
    if (!a.Valid() || !a.Number(QStringLiteral("--cert"), 1, INT_MAX, cert) ||
        (a.Has(QStringLiteral("--soap")) && a.Has(QStringLiteral("--mail"))))
        return CliUsage();
    CliFailOnMessages();
    TMainParams params = CliMainParams();
    TMailParams& mail = params.Mail;
    const bool soap =
        a.Has(QStringLiteral("--soap")) || (mail.UseSoap && !a.Has(QStringLiteral("--mail")));
    TSendRequest request;
    request.CorId = cert;
    request.DialogSender = a.Value(QStringLiteral("--sender"), mail.SmtpMailAddr).trimmed();
    request.Pop3User = mail.POP3User;
    request.Receiver = a.Value(QStringLiteral("--add-office"), mail.AddDuaneCode).trimmed();
    request.UseSoap = soap;
    const QString stored = TDirCommon::StoredImfxFilesDir();
    request.PackageFolder = QFileInfo(stored).isDir() ? stored : QString();
    // The same rules as the send dialog's.
    if (request.Receiver.size() < 5) {
        CliFail(QStringLiteral("no additional customs office code (--add-office or the settings)"));
        return cliFailed;
    }
    if (!soap && !IsValidEmail(request.DialogSender)) {
        CliFail(QStringLiteral("no valid sender address (--sender or the settings)"));
        return cliFailed;
    }
    TExchangeConfig config;
    QString error;
    if (!LoadExchangeConfig(&config, &error) || !ExchangeConfigReadyToSend(config, &error)) {
        CliFail(error);
        return cliFailed;
    }
    request.ReceptionAddresses = config.ReceptionAddresses;
    if (!soap && mail.SmtpServer.isEmpty()) {
        CliFail(QStringLiteral("no outgoing mail server in the settings"));
        return cliFailed;
    }
    if (!soap && mail.SmtpPasswordLost) {
        CliFail(QStringLiteral(
            "the stored outgoing mail password cannot be read by this user; enter it again"));
        return cliFailed;
    }
    if (!CliConnectConfigured(error)) {
        CliFail(error);
        return cliFailed;
    }
    // The window lists unfilled fields and asks; here only the option says yes.
    TWarnList unfilled;
    if (!CollectStoredWarnings(*TdmRemote::Instance(), cert, unfilled)) {
        CliFail(QStringLiteral("no certificate %1").arg(cert));
        return cliFailed;
    }
    if (!unfilled.isEmpty() && !a.Has(QStringLiteral("--allow-unfilled"))) {
        QString list;
        for (const TWarnLine& w : unfilled)
            list += QStringLiteral("\n  ") + w.Text;
        CliFail(QStringLiteral(
                    "certificate %1 has %2 unfilled fields (--allow-unfilled sends it anyway):%3")
                    .arg(cert)
                    .arg(unfilled.size())
                    .arg(list));
        return cliFailed;
    }

    const TMailAccount account = OutgoingAccount(mail);
    const TMailDelivery deliverByMail = [&](const QString& File, const QString& Recipient,
                                            QString* Error) {
        const TMailReport r = SendMailMessage(account, false, {File}, QFileInfo(File).fileName(),
                                              Recipient, mail.SmtpMailAddr);
        *Error = r.Error;
        switch (r.Failure) {
        case TSmtpFailure::None:
            return r.Ok ? TDelivery::Delivered : TDelivery::NotSent;
        case TSmtpFailure::Refused:
            return TDelivery::Refused;
        case TSmtpFailure::Unknown:
            return TDelivery::Unknown;
        case TSmtpFailure::NotSent:
            break;
        }
        return TDelivery::NotSent;
    };
    const TSendResult out = SendCertificatePackage(*TdmRemote::Instance(), request, CliSigner(),
                                                   deliverByMail, MakeSoapDelivery(config));
    const QString file = QFileInfo(out.PackageFile).fileName();
    if (out.Stage == TSendResult::NotBuilt) {
        CliFail(out.Error.isEmpty() ? QStringLiteral("signing failed")
                                    : ImfxBuildErrorText(out.Error));
        return cliFailed;
    }
    if (out.Stage != TSendResult::Delivered) {
        const QString reason = out.ServiceCode != 0 && out.Error.isEmpty()
                                   ? QString::number(out.ServiceCode)
                                   : out.Error;
        QString text;
        switch (out.Result) {
        case TDelivery::NotSent:
            text = NotSentText(reason);
            break;
        case TDelivery::Unknown:
            text = UnknownOutcomeText(reason);
            break;
        default:
            text = soap ? ServiceRefusedText(reason).simplified() : reason;
            break;
        }
        CliFail(QStringLiteral("%1: %2 (the package is kept in %3)")
                    .arg(file, text,
                         QDir::toNativeSeparators(QFileInfo(out.PackageFile).absolutePath())));
        return cliFailed;
    }
    if (soap)
        std::printf("pelmo-admin: certificate %d sent as %s through the web service\n", cert,
                    qPrintable(file));
    else
        std::printf("pelmo-admin: certificate %d sent as %s to %s\n", cert, qPrintable(file),
                    qPrintable(out.Recipient));
    if (!out.JournalWritten) {
        CliFail(QStringLiteral("%1 was delivered but its journal row was not written: %2")
                    .arg(file, out.JournalError));
        return cliFailed;
    }
    return cliDone;
}
