#include "sendpackage.h"

#include "dmremote.h"
#include "envelope.h"
#include "exchangejournal.h"
#include "imfxcertdef.h"
#include "langtext.h"
#include "mailparams.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

QString SendPackageFileName(const QString& Folder, int CorId, const QDate& Today) {
    const QString dir = !Folder.isEmpty() && QFileInfo(Folder).isDir() ? Folder : QDir::tempPath();
    return QDir(dir).filePath(DefaultImfxFileName(CorId, Today));
}

QString ServiceRefusedText(const QString& Error) {
    QString text = GetLangText("При обработке сообщения на стороне сервера получено сообщение об ошибке:|"
                               "При обробці повідомленя на стороні сервера отримано повідомлення про помилку:");
    if (!Error.trimmed().isEmpty())
        text += QStringLiteral("\r\n") + Error.trimmed();
    return text + QStringLiteral("\r\n\r\n") + GetLangText("Сообщение не принято.|Повідомлення відхилено.");
}

TSendOutcome SendCertificatePackage(TdmRemote& Remote, const TSendRequest& R, const TImfxSigner& Signer,
                                    const TMailDelivery& Mail, const TSoapDelivery& Soap) {
    TSendOutcome out;
    out.PackageFile = SendPackageFileName(R.PackageFolder, R.CorId);
    const TImfxBuildResult built = BuildImfxPackage(Remote, R.CorId, out.PackageFile, true, Signer);
    out.PackageTime = built.Moment;
    if (!built.Ok) {
        out.Error = built.Error;
        return out;
    }
    const QString sender = IsValidEmail(R.Pop3User) ? R.Pop3User : R.DialogSender;
    QString error;
    if (!AddEnvelopeToPackage(out.PackageFile, BuildEnvelopeXml(built.Moment, R.CorId, sender, R.Receiver), &error)) {
        QFile::remove(out.PackageFile);
        out.Error = error;
        return out;
    }
    out.Stage = TSendOutcome::Built;
    TExchangeLogEntry log;
    log.Dir = 0;
    log.CorId = R.CorId;
    log.FileName = QFileInfo(out.PackageFile).fileName();
    auto journal = [&] {
        QFile f(out.PackageFile);
        if (!f.open(QIODevice::ReadOnly)) {
            out.JournalError = f.errorString();
            return;
        }
        log.Bytes = f.readAll();
        out.JournalWritten = WriteExchangeJournal(Remote.GetDatabase(kCertAlias), log, &out.JournalError);
    };
    if (R.UseSoap) {
        // The package stays in its folder whatever the service answers.
        int code = -1;
        if (!Soap || !Soap(out.PackageFile, &code, &out.Error))
            return out;
        if (code != 0) {
            out.ServiceCode = code;
            return out;
        }
        out.Stage = TSendOutcome::Delivered;
        log.Description = QStringLiteral("WEB-сервіс ДМСУ");
        log.Time = built.Moment;
        log.SentBy = 2;
        journal();
        return out;
    }
    QStringList reception = R.ReceptionAddresses.mid(0, 3);
    reception.removeAll(QString());
    if (!reception.isEmpty())
        out.Recipient = reception.at(int(QRandomGenerator::global()->bounded(quint32(reception.size()))));
    if (!IsValidEmail(out.Recipient)) {
        out.Error = GetLangText("Не задан адрес таможни|Не задано адресу митниці");
    } else if (Mail && Mail(out.PackageFile, out.Recipient, &out.Error)) {
        out.Stage = TSendOutcome::Delivered;
        log.Description = out.Recipient;
        log.Time = QDateTime::currentDateTime();
        log.SentBy = 1;
        journal(); // the journal row keeps the package's bytes
        QFile::remove(out.PackageFile);
    }
    // A failed delivery keeps the package: the failure report names it as kept in its folder.
    return out;
}
