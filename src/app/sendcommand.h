// The send command of the list: the certificate saved or checked, the send
// dialog, the signed package delivered by mail or by the web service, and
// what happened told once.
#pragma once

#include "imfxpackage.h"
#include "mailtransport.h"
#include "senddialog.h"
#include "sendpackage.h"

#include <QObject>
#include <functional>

class QWidget;
class TEditorPage;
class TdmRemote;
struct TMailParams;

class TSendCommand : public QObject {
    Q_OBJECT
public:
    // Editor: the editor, made when asked for.
    TSendCommand(QWidget* Parent, std::function<TEditorPage*()> Editor);

    void SetRemote(TdmRemote* Remote) { FRemote = Remote; }
    // What the command is made of; tests put their own in.
    std::function<bool(TSendChoice& Choice)> AskChoice;
    TImfxSigner Signer;
    // Mails the package to the recipient with the package's name as subject;
    // its report is shown whatever the outcome.
    std::function<TMailReport(const QString& PackageFile, const QString& Recipient)> Mail;
    TSoapDelivery Soap;
    // The customs mailboxes; an empty list with Error when the configuration does not read.
    std::function<QStringList(QString* Error)> ReceptionAddresses;
    // The status bar's line after a delivery.
    std::function<void(const QString& Text)> Status;

    // The program's own parts: the send dialog with the directory picker at
    // Zoom, the signing library, mail with the settings of the run, the web
    // service and the customs mailboxes of the installation configuration.
    void UseInstalledParts(std::function<int()> Zoom);

    // Sends certificate CorId; Params take the dialog's office codes and
    // channel once a package was built. True when it was delivered.
    bool Run(int CorId, TMailParams& Params, const QString& PackageFolder);

private:
    TdmRemote& Remote() const;
    bool UploadProgress(qint64 Sent, qint64 Total);
    const TMailParams* FRunParams = nullptr;
    class QProgressDialog* FProgress = nullptr;
    QWidget* FParent;
    std::function<TEditorPage*()> FEditor;
    TdmRemote* FRemote = nullptr;
};
