// The send command of the list: the certificate saved or checked, the send
// dialog, the signed package built, then delivered by mail or by the web
// service on a worker behind a modal progress with a cancel, and what happened
// told once. One send at a time.
#pragma once

#include "imfxpackage.h"
#include "senddialog.h"
#include "sendpackage.h"
#include "worker.h"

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
    ~TSendCommand() override;

    void SetRemote(TdmRemote* Remote) { FRemote = Remote; }
    // What the command is made of; tests put their own in.
    std::function<bool(TSendChoice& Choice)> AskChoice;
    TImfxSigner Signer;
    // The status bar's line after a delivery.
    std::function<void(const QString& Text)> Status;

    // The program's own parts: the send dialog with the directory picker at
    // Zoom and the signing library.
    void UseInstalledParts(std::function<int()> Zoom);

    // Sends certificate CorId; Params take the dialog's office codes and
    // channel once a package was built. True when it was delivered. Nothing
    // happens while a send runs.
    bool Run(int CorId, TMailParams& Params, const QString& PackageFolder);
    bool Busy() const { return FBusy; }
    // The worker that delivers; tests watch it.
    TWorker& Worker() { return FWorker; }

Q_SIGNALS:
    void BusyChanged(bool Busy);

private:
    TdmRemote& Remote() const;
    void SetBusy(bool Busy);
    QWidget* FParent;
    std::function<TEditorPage*()> FEditor;
    TdmRemote* FRemote = nullptr;
    TWorker FWorker;
    bool FBusy = false;
};
