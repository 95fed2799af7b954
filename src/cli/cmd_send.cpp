// send: a stored certificate to customs as the send command of the list does
// it, unattended: the signed package with its envelope, mailed to a customs
// reception mailbox or uploaded to the web service, and journalled. The way, the
// sender and the additional office code come from the settings unless given.
// A certificate with unfilled required fields is refused unless --allow-unfilled.
// Several (--cert again and again, or --found) are sent one by one with one key
// read; one that went before goes again, as a single send does, and is told.
#include "clibatch.h"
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
TImfxSigner CliBatchSigner();

namespace {

// What the batch shares: the way, the addresses, the delivery and the signer.
struct TSendJob {
    TSendRequest Request; // without the certificate
    bool Soap = false;
    bool AllowUnfilled = false;
    TImfxSigner Signer;
    TMailDelivery Mail;
    TSoapDelivery Service;
};

// Sends certificate Cert; Done gets the line of a delivery, the result the
// reason it failed (also after a delivery whose journal row was not written).
QString sendOne(int Cert, const TSendJob& Job, QString& Done) {
    // The window lists unfilled fields and asks; here only the option says yes.
    TWarnList unfilled;
    if (!CollectStoredWarnings(*TdmRemote::Instance(), Cert, unfilled))
        return QStringLiteral("no certificate %1").arg(Cert);
    if (!unfilled.isEmpty() && !Job.AllowUnfilled) {
        QString list;
        for (const TWarnLine& w : unfilled)
            list += QStringLiteral("\n  ") + w.Text;
        return QStringLiteral(
                   "certificate %1 has %2 unfilled fields (--allow-unfilled sends it anyway):%3")
            .arg(Cert)
            .arg(unfilled.size())
            .arg(list);
    }
    TSendRequest request = Job.Request;
    request.CorId = Cert;
    const TSendResult out =
        SendCertificatePackage(*TdmRemote::Instance(), request, Job.Signer, Job.Mail, Job.Service);
    const QString file = QFileInfo(out.PackageFile).fileName();
    if (out.Stage == TSendResult::NotBuilt)
        return out.Error.isEmpty() ? QStringLiteral("signing failed")
                                   : ImfxBuildErrorText(out.Error);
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
            text = Job.Soap ? ServiceRefusedText(reason).simplified() : reason;
            break;
        }
        return QStringLiteral("%1: %2 (the package is kept in %3)")
            .arg(file, text, QDir::toNativeSeparators(QFileInfo(out.PackageFile).absolutePath()));
    }
    Done = Job.Soap ? QStringLiteral("pelmo-admin: certificate %1 sent as %2 through the web "
                                     "service")
                          .arg(Cert)
                          .arg(file)
                    : QStringLiteral("pelmo-admin: certificate %1 sent as %2 to %3")
                          .arg(Cert)
                          .arg(file, out.Recipient);
    if (!out.JournalWritten)
        return QStringLiteral("%1 was delivered but its journal row was not written: %2")
            .arg(file, out.JournalError);
    return {};
}

// What the question before a second send says, without the question.
QString earlierSends(int Cert) {
    QStringList lines =
        EarlierSendsQuestion(TdmRemote::Instance()->GetDatabase(kCertAlias), Cert).split(u'\n');
    lines.removeLast();
    return lines.join(u' ');
}

int sendBatch(const TCliSelection& Selection, const TSendJob& Job) {
    QList<TBatchItem> certs;
    if (!Selection.Resolve(certs)) return cliFailed;
    TCliBatch batch;
    return batch.Run(certs, [&](TBatchItem& Cert) {
        const QString before = earlierSends(Cert.CorId);
        QString done;
        Cert.Reason = sendOne(Cert.CorId, Job, done);
        if (!done.isEmpty()) TCliBatch::Done(done);
        if (!Cert.Reason.isEmpty()) return false;
        if (!before.isEmpty())
            batch.Note(Cert, LangFormat("отправлен ещё раз. %s|відправлено ще раз. %s", {before}));
        return true;
    });
}

} // namespace

int RunSend(const QStringList& args) {
    const TCliArgs a(
        args,
        TCliSelection::Options() +
            QStringList{QStringLiteral("--sender"), QStringLiteral("--add-office")},
        {QStringLiteral("--soap"), QStringLiteral("--mail"), QStringLiteral("--allow-unfilled")},
        false, {QStringLiteral("--cert")});
    if (!a.Valid() || (a.Has(QStringLiteral("--soap")) && a.Has(QStringLiteral("--mail"))))
        return CliUsage();
    CliFailOnMessages();
    TCliSelection selection;
    if (!selection.Read(a)) return CliUsage();
    TMainParams params = CliMainParams();
    TMailParams& mail = params.Mail;
    TSendJob job;
    job.Soap =
        a.Has(QStringLiteral("--soap")) || (mail.UseSoap && !a.Has(QStringLiteral("--mail")));
    job.AllowUnfilled = a.Has(QStringLiteral("--allow-unfilled"));
    TSendRequest& request = job.Request;
    request.DialogSender = a.Value(QStringLiteral("--sender"), mail.SmtpMailAddr).trimmed();
    request.Pop3User = mail.POP3User;
    request.Receiver = a.Value(QStringLiteral("--add-office"), mail.AddDuaneCode).trimmed();
    request.UseSoap = job.Soap;
    const QString stored = TDirCommon::StoredImfxFilesDir();
    request.PackageFolder = QFileInfo(stored).isDir() ? stored : QString();
    // The same rules as the send dialog's.
    if (request.Receiver.size() < 5) {
        CliFail(QStringLiteral("no additional customs office code (--add-office or the settings)"));
        return cliFailed;
    }
    if (!job.Soap && !IsValidEmail(request.DialogSender)) {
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
    if (!job.Soap && mail.SmtpServer.isEmpty()) {
        CliFail(QStringLiteral("no outgoing mail server in the settings"));
        return cliFailed;
    }
    if (!job.Soap && mail.SmtpPasswordLost) {
        CliFail(QStringLiteral(
            "the stored outgoing mail password cannot be read by this user; enter it again"));
        return cliFailed;
    }
    if (!CliConnectConfigured(error)) {
        CliFail(error);
        return cliFailed;
    }

    const TMailAccount account = OutgoingAccount(mail);
    job.Mail = [&](const QString& File, const QString& Recipient, QString* Error) {
        const TMailReport r = SendMailMessage(account, false, {File}, QFileInfo(File).fileName(),
                                              Recipient, mail.SmtpMailAddr);
        *Error = r.Error;
        return MailDeliveryResult(r);
    };
    job.Service = MakeSoapDelivery(config);
    if (selection.IsBatch()) {
        job.Signer = CliBatchSigner();
        return sendBatch(selection, job);
    }
    job.Signer = CliSigner();
    QString done;
    error = sendOne(selection.FirstId(), job, done);
    if (!done.isEmpty()) std::printf("%s\n", qPrintable(done));
    if (!error.isEmpty()) {
        CliFail(error);
        return cliFailed;
    }
    return cliDone;
}
