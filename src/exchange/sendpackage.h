// Sending a certificate to customs: its signed package with the transport
// envelope, delivered by mail or by the web service, journalled when delivered.
#pragma once

#include "imfxpackage.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

class TdmRemote;

struct TSendRequest {
    int CorId = 0;
    QString PackageFolder;      // the folder of electronic copies; the temporary folder when missing
    QString DialogSender;       // the sender typed in the send dialog
    QString Pop3User;           // takes the envelope's sender when it is an address
    QString Receiver;           // the additional customs office code
    bool UseSoap = false;
    QStringList ReceptionAddresses; // the customs mailboxes a mail may go to
};

// Delivers the package file by mail to Recipient; false with the reason.
using TMailDelivery = std::function<bool(const QString& PackageFile, const QString& Recipient, QString* Error)>;
// Uploads the package file to the web service; Code is the service's answer
// (0 accepted); false when no answer came (Error says why).
using TSoapDelivery = std::function<bool(const QString& PackageFile, int* Code, QString* Error)>;

struct TSendOutcome {
    enum TStage { NotBuilt, Built, Delivered };
    TStage Stage = NotBuilt;
    QString PackageFile;
    QDateTime PackageTime;
    QString Recipient;   // the mailbox chosen, or empty for the web service
    int ServiceCode = 0; // the web service's non-zero answer
    QString Error;       // why the build or the delivery failed (empty: a signer that spoke itself)
    bool JournalWritten = false;
    QString JournalError;
};

QString SendPackageFileName(const QString& Folder, int CorId, const QDate& Today = QDate::currentDate());

// Builds the signed package with its envelope and delivers it. The mail path
// removes the package once delivered, the web service path keeps it.
TSendOutcome SendCertificatePackage(TdmRemote& Remote, const TSendRequest& Request, const TImfxSigner& Signer,
                                    const TMailDelivery& Mail, const TSoapDelivery& Soap);

// The warning after a refused web-service delivery, in the interface language.
QString ServiceRefusedText(const QString& Error);
