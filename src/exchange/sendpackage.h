// Sending a certificate to customs: its signed package with the transport
// envelope, delivered by mail or by the web service, journalled when delivered.
#pragma once

#include "exchangejournal.h"
#include "imfxpackage.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>

class TdmRemote;

struct TSendRequest {
    int CorId = 0;
    QString PackageFolder; // the folder of electronic copies; the temporary folder when missing
    QString DialogSender;  // the sender typed in the send dialog
    QString Pop3User;      // takes the envelope's sender when it is an address
    QString Receiver;      // the additional customs office code
    bool UseSoap = false;
    QStringList ReceptionAddresses; // the customs mailboxes a mail may go to
};

// What became of a delivery, as far as this computer can know.
enum class TDelivery {
    NotSent,   // nothing reached customs (a local cause, no connection, a cancel before sending)
    Refused,   // the service or the mail server answered no
    Unknown,   // the package went out and no answer came: customs may hold it
    Delivered, // accepted
};

struct TMailReport;
// What a mail delivery's report says became of the package.
TDelivery MailDeliveryResult(const TMailReport& Report);

// Delivers the package file by mail to Recipient; the reason when not delivered.
using TMailDelivery =
    std::function<TDelivery(const QString& PackageFile, const QString& Recipient, QString* Error)>;
// Uploads the package file to the web service; Code is the service's answer
// (0 accepted), Error the reason when not delivered.
using TSoapDelivery =
    std::function<TDelivery(const QString& PackageFile, int* Code, QString* Error)>;

struct TSendResult {
    enum TStage { NotBuilt, Built, Delivered };
    TStage Stage = NotBuilt;
    TDelivery Result = TDelivery::NotSent; // once built
    QString PackageFile;
    QDateTime PackageTime;
    QString Recipient;   // the mailbox chosen, or empty for the web service
    int ServiceCode = 0; // the web service's non-zero answer
    QString Error;       // why the build or the delivery failed (empty: a signer that spoke itself)
    TExchangeLogEntry Journal; // the row of a delivery, or of a send without an answer
    bool JournalWritten = false;
    QString JournalError;
    QDateTime JournalTime;     // the row's time as stored
    bool StateWritten = false; // how the send ended, in the exchange state beside the journal
};

QString SendPackageFileName(const QString& Folder, int CorId,
                            const QDate& Today = QDate::currentDate());

// Builds the signed package with its envelope, readable by its owner only.
// Stage is Built, or NotBuilt with the reason.
TSendResult BuildSendPackage(TdmRemote& Remote, const TSendRequest& Request,
                             const TImfxSigner& Signer);

// Delivers a built package and journals a delivery on Db in the same step, so
// nothing that happens later can lose the row; Db must belong to the calling
// thread. Without an open Db the row waits in Out.Journal for the caller.
// The mail path removes the package once delivered, the web service path keeps it;
// a package that was not delivered stays.
void DeliverSendPackage(QSqlDatabase Db, const TSendRequest& Request, TSendResult& Out,
                        const TMailDelivery& Mail, const TSoapDelivery& Soap);

// Records how a send ended beside the journal (every outcome: only an accepted
// or unanswered one has a journal row); DeliverSendPackage does it on Db.
bool RecordSendResult(QSqlDatabase Db, const TSendRequest& Request, TSendResult& Out);

// The question before a certificate goes again: its earlier sends that went
// out (accepted, or without an answer), when and how, and whether customs
// answered since (from the journal); empty when it never went out.
QString EarlierSendsQuestion(QSqlDatabase Db, int CorId);

// Both steps on the connection of the calling thread.
TSendResult SendCertificatePackage(TdmRemote& Remote, const TSendRequest& Request,
                                   const TImfxSigner& Signer, const TMailDelivery& Mail,
                                   const TSoapDelivery& Soap);

// A journaled package sent again as it went: the same bytes (so the same
// MessageId), the same way (SentBy 2 the web service, else mail to Recipient).
struct TResendRequest {
    QString FileName;
    QString Recipient;
    int SentBy = 0;
    QByteArray Bytes;
};
// Writes the bytes to FileName in Folder (owner only) and delivers that file;
// the reason when not delivered, Code the service's non-zero answer.
TDelivery ResendJournalPackage(const TResendRequest& Request, const QString& Folder,
                               const TMailDelivery& Mail, const TSoapDelivery& Soap, QString* Error,
                               int* Code);

// The texts of the outcomes, in the interface language: nothing left this
// computer; the web service refused; sent without an answer.
QString NotSentText(const QString& Reason);
QString ServiceRefusedText(const QString& Error);
QString UnknownOutcomeText(const QString& Reason);
