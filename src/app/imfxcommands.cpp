/*
 * Runs the save and read commands for certificate package files. A file dialog picks the path,
 * starting in the package folder. When ThreadClientParams reports Shared, the package is built or
 * imported on the worker thread behind a progress dialog; otherwise it is done on the window's own
 * connection. A message box reports the outcome, and after an import the certificate id and the
 * added-clients count are posted to the locate target.
 */
#include "imfxcommands.h"

#include "appevents.h"
#include "dircommon.h"
#include "dmremote.h"
#include "editorpage.h"
#include "imfxcertdef.h"
#include "imfxpackage.h"
#include "langtext.h"
#include "msgbox.h"
#include "packageverifier.h"
#include "threadclient.h"
#include "workerdialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <memory>

namespace {

const char* const kCopyCaption = "Электронная копия|Електронна копія";
const char* const kWarnCaption = "Предупреждение|Попередження";

// Builds the default file dialog with an imfx filter and an all-files entry. A save dialog accepts
// any name, gets the imfx suffix added when the name has none, and preselects Proposed. An open
// dialog accepts only existing files. Cancel or an empty selection yields an empty string, which
// callers treat as no file.
QString DefaultChooser(QWidget* Parent, bool Save, const QString& Folder, const QString& Proposed) {
    const QString filter = GetLangText("Электронные копии|Електронні копії") +
                           QStringLiteral(" (*.imfx);;") + GetLangText("Все файлы|Всі файли") +
                           QStringLiteral(" (*)");
    QFileDialog dlg(Parent, QString(), Folder, filter);
    dlg.setAcceptMode(Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dlg.setDefaultSuffix(QStringLiteral("imfx"));
    if (Save) dlg.selectFile(Proposed);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
    return dlg.selectedFiles().first();
}

} // namespace

// FChooser starts as the dialog chooser; SetFileChooser replaces it.
TImfxCommands::TImfxCommands(QWidget* Parent, std::function<TEditorPage*()> Editor, QObject* Locate)
    : QObject(Parent), FParent(Parent), FEditor(std::move(Editor)), FLocate(Locate),
      FChooser(DefaultChooser) {}

// Stop asks the running job to end before Wait blocks until the worker thread has returned, so the
// wait is not for a whole package.
TImfxCommands::~TImfxCommands() {
    FWorker.Stop();
    FWorker.Wait();
}

// A remote given through SetRemote wins. Otherwise the process-wide instance is dereferenced
// without a check, so it must exist when no remote was set.
TdmRemote& TImfxCommands::Remote() const {
    return FRemote ? *FRemote : *TdmRemote::Instance();
}

namespace {
// Without the shared settings (tools, tests) the folder lives for the run.
QString gPackageFolder;
} // namespace

// Reads the shared settings, or the run-local variable when there are none. An empty path, or one
// that is not an existing directory, falls back to Documents. That fallback is written back
// through SetPackageFolder, so the next call returns it directly.
QString TImfxCommands::PackageFolder() {
    TDirCommon* common = TDirCommon::Instance();
    const QString dir = common ? common->ImfxFilesDir() : gPackageFolder;
    if (!dir.isEmpty() && QFileInfo(dir).isDir()) return dir;
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    SetPackageFolder(docs);
    return docs;
}

// Writes to the same store PackageFolder reads: the shared settings when present, the run-local
// variable otherwise.
void TImfxCommands::SetPackageFolder(const QString& Folder) {
    if (TDirCommon* common = TDirCommon::Instance())
        common->SetImfxFilesDir(Folder);
    else
        gPackageFolder = Folder;
}

QString TImfxCommands::Choose(bool Save, const QString& Proposed) {
    // The dialog may move the process's current folder; it is put back.
    const QString current = QDir::currentPath();
    // PackageFolder may reset the setting to Documents before the dialog opens.
    const QString file = FChooser(FParent, Save, PackageFolder(), Proposed);
    QDir::setCurrent(current);
    return file;
}

// CorId is called twice: once to tell the editor which certificate to save or check, and again
// after the editor is done, so the value left by its save is the one exported. With no editor, the
// save step is skipped.
bool TImfxCommands::ExportCertificate(const std::function<int()>& CorId) {
    TEditorPage* editor = FEditor ? FEditor() : nullptr;
    if (editor && !editor->SaveOrCheckCertificate(CorId())) return false;
    const int id = CorId();
    // A zero or negative id means there is no saved certificate, so nothing is exported and no
    // message is shown.
    if (id <= 0) return false;
    const QString file = Choose(true, DefaultImfxFileName(id));
    if (file.isEmpty()) return false;
    TImfxBuildResult r;
    const TThreadClientParams params = ThreadClientParams(Remote());
    // worked becomes true only once the thread client is active. If the shared connection could
    // not open, or the database is not shared, the build falls through to the window's own
    // connection below.
    bool worked = false;
    if (params.Shared) {
        TWorkerDialog progress(
            FParent, FWorker, GetLangText(kCopyCaption),
            GetLangText("Сохранение электронной копии…|Збереження електронної копії…"));
        progress.Run([&](TWorker& W) {
            const std::unique_ptr<TdmRemote> client = OpenThreadClient(params);
            if (!client->Active()) return;
            worked = true;
            // The callback feeds the dialog's progress and returns false once a stop was
            // requested.
            r = BuildImfxPackage(*client, id, file, false, {}, [&W](int Done, int Total) {
                W.SetProgress(Done, Total);
                return !W.StopRequested();
            });
        });
    }
    // A database no other connection sees is written from here.
    if (!worked) r = BuildImfxPackage(Remote(), id, file, false, {}, {});
    // A failed build shows its error text and leaves the package folder setting unchanged.
    if (!r.Ok) {
        MessageBoxText(FParent, ImfxBuildErrorText(r.Error), GetLangText(kWarnCaption),
                       MB_OK | MB_ICONWARNING);
        return false;
    }
    MessageBoxText(
        FParent,
        LangFormat(QString::fromUtf8("Электронная копия cертификатa сохраненa в файлe\r\n%s|"
                                     "Електронну копію cертификатa збережено у файлі\r\n%s"),
                   {QDir::toNativeSeparators(file)}),
        GetLangText(kCopyCaption), MB_OK | MB_ICONINFORMATION);
    // Only a successful save moves the package folder to where the file went.
    SetPackageFolder(QFileInfo(file).absolutePath());
    return true;
}

bool TImfxCommands::ImportPackage() {
    const QString file = Choose(false, {});
    if (file.isEmpty()) return false;
    // Unlike export, the folder is remembered as soon as a file is chosen, even if the import then
    // fails.
    SetPackageFolder(QFileInfo(file).absolutePath());
    TImfxImportResult r;
    TImfxImportOptions options;
    options.Verifier = PackageVerifier();
    const TThreadClientParams params = ThreadClientParams(Remote());
    bool worked = false;
    if (params.Shared) {
        TWorkerDialog progress(FParent, FWorker, GetLangText("Импорт данных|Імпорт даних"),
                               GetLangText("Чтение электронной копии…|Читання електронної копії…"));
        progress.Run([&](TWorker& W) {
            const std::unique_ptr<TdmRemote> client = OpenThreadClient(params);
            if (!client->Active()) return;
            worked = true;
            // The threaded options are a copy of the same options, with only the progress callback
            // added, so both paths use the same verifier.
            TImfxImportOptions threaded = options;
            threaded.Progress = [&W](int Done, int Total) {
                W.SetProgress(Done, Total);
                return !W.StopRequested();
            };
            r = ImportImfxPackage(*client, file, threaded);
        });
    }
    // A database no other connection sees is written from here.
    if (!worked) r = ImportImfxPackage(Remote(), file, options);
    const QString name = QDir::toNativeSeparators(file);
    // A non-positive CorId is how the import result signals failure.
    if (r.CorId <= 0) {
        // The message with its reason: what was wrong with the package, or the database.
        MessageBoxText(FParent, ImfxImportFailureText(r, name), GetLangText(kWarnCaption),
                       MB_OK | MB_ICONWARNING);
        return false;
    }
    MessageBoxText(
        FParent,
        LangFormat(QString::fromUtf8("Данные из файла %s\r\nвнесены в базу данных сертификатов|"
                                     "Дані з файлу %s\r\nвнесені до бази даних сертифікатів"),
                   {name}) +
            QStringLiteral("\r\n\r\n") + ImfxImportSummaryText(r),
        GetLangText(kCopyCaption), MB_OK | MB_ICONINFORMATION);
    // WM_LOCATECERT carries the imported certificate id and the number of added clients. Nothing
    // is posted when there is no locate target.
    if (FLocate) PostAppMessage(FLocate, WM_LOCATECERT, r.CorId, r.ClientsAdded);
    return true;
}
