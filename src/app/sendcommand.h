// The send command of the list: the certificate saved or checked, the send
// dialog, the signed package delivered by mail or by the web service, and
// what happened told once.
#pragma once

#include "imfxpackage.h"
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
    TSendCommand(QWidget* Parent, TEditorPage* Editor);

    void SetRemote(TdmRemote* Remote) { FRemote = Remote; }
    // What the command is made of; tests put their own in.
    std::function<bool(TSendChoice& Choice)> AskChoice;
    TImfxSigner Signer;
    TMailDelivery Mail;
    TSoapDelivery Soap;
    std::function<QStringList()> ReceptionAddresses;
    // The status bar's line after a delivery.
    std::function<void(const QString& Text)> Status;

    // Sends certificate CorId; Params take the dialog's office codes and
    // channel once a package was built. True when it was delivered.
    bool Run(int CorId, TMailParams& Params, const QString& PackageFolder);

private:
    TdmRemote& Remote() const;
    QWidget* FParent;
    TEditorPage* FEditor;
    TdmRemote* FRemote = nullptr;
};
