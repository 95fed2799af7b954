// The commands of electronic copies on the list and editor ribbons: a
// certificate saved as a package file, a package file read into the database.
#pragma once

#include "worker.h"

#include <QObject>
#include <QString>
#include <functional>

class QWidget;
class TEditorPage;
class TdmRemote;

class TImfxCommands : public QObject {
    Q_OBJECT
public:
    // Parent: the window the dialogs and boxes belong to; Editor: the editor
    // (made when asked for); Locate: where WM_LOCATECERT goes after an import
    // (the main window).
    TImfxCommands(QWidget* Parent, std::function<TEditorPage*()> Editor, QObject* Locate);
    // A package still being written or read is stopped and waited for.
    ~TImfxCommands() override;

    void SetRemote(TdmRemote* Remote) { FRemote = Remote; }

    // Saves or checks the certificate first, then asks for a file. CorId
    // answers the certificate to save once the editor is done.
    bool ExportCertificate(const std::function<int()>& CorId);
    // Asks for a package and imports it.
    bool ImportPackage();

    // The file dialog; tests answer it. Save: a save dialog proposing Proposed.
    using TFileChooser = std::function<QString(QWidget* Parent, bool Save, const QString& Folder,
                                               const QString& Proposed)>;
    void SetFileChooser(TFileChooser Chooser) { FChooser = std::move(Chooser); }

    // The package folder: the setting when it is an existing folder, else the
    // user's Documents folder, which then becomes the setting.
    static QString PackageFolder();
    static void SetPackageFolder(const QString& Folder);

private:
    TdmRemote& Remote() const;
    QString Choose(bool Save, const QString& Proposed);

    QWidget* FParent;
    std::function<TEditorPage*()> FEditor;
    QObject* FLocate;
    TdmRemote* FRemote = nullptr;
    TFileChooser FChooser;
    // Packages are written and read here, off the window's thread.
    TWorker FWorker;
};
