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

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QProgressDialog>
#include <QStandardPaths>

namespace {

const char* const kCopyCaption = "Электронная копия|Електронна копія";
const char* const kWarnCaption = "Предупреждение|Попередження";

// A progress window that shows itself only when the work takes a while.
class TProgress {
public:
    TProgress(QWidget* Parent, const QString& Text) : FDialog(Text, GetLangText("Отмена|Скасувати"), 0, 0, Parent) {
        FDialog.setWindowModality(Qt::WindowModal);
        FDialog.setMinimumDuration(500);
        FDialog.setAutoClose(false);
        FDialog.setAutoReset(false);
    }
    bool Step(int Done, int Total) {
        FDialog.setMaximum(Total);
        FDialog.setValue(Done);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return !FDialog.wasCanceled();
    }

private:
    QProgressDialog FDialog;
};

QString DefaultChooser(QWidget* Parent, bool Save, const QString& Folder, const QString& Proposed) {
    const QString filter = GetLangText("Электронные копии|Електронні копії") + QStringLiteral(" (*.imfx);;") +
                           GetLangText("Все файлы|Всі файли") + QStringLiteral(" (*)");
    QFileDialog dlg(Parent, QString(), Folder, filter);
    dlg.setAcceptMode(Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dlg.setDefaultSuffix(QStringLiteral("imfx"));
    if (Save)
        dlg.selectFile(Proposed);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    return dlg.selectedFiles().first();
}



} // namespace

TImfxCommands::TImfxCommands(QWidget* Parent, std::function<TEditorPage*()> Editor, QObject* Locate)
    : QObject(Parent), FParent(Parent), FEditor(std::move(Editor)), FLocate(Locate), FChooser(DefaultChooser) {}

TdmRemote& TImfxCommands::Remote() const { return FRemote ? *FRemote : *TdmRemote::Instance(); }

namespace {
// Without the shared settings (tools, tests) the folder lives for the run.
QString gPackageFolder;
} // namespace

QString TImfxCommands::PackageFolder() {
    TDirCommon* common = TDirCommon::Instance();
    const QString dir = common ? common->ImfxFilesDir() : gPackageFolder;
    if (!dir.isEmpty() && QFileInfo(dir).isDir())
        return dir;
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    SetPackageFolder(docs);
    return docs;
}

void TImfxCommands::SetPackageFolder(const QString& Folder) {
    if (TDirCommon* common = TDirCommon::Instance())
        common->SetImfxFilesDir(Folder);
    else
        gPackageFolder = Folder;
}

QString TImfxCommands::Choose(bool Save, const QString& Proposed) {
    // The dialog may move the process's current folder; it is put back.
    const QString current = QDir::currentPath();
    const QString file = FChooser(FParent, Save, PackageFolder(), Proposed);
    QDir::setCurrent(current);
    return file;
}

bool TImfxCommands::ExportCertificate(const std::function<int()>& CorId) {
    TEditorPage* editor = FEditor ? FEditor() : nullptr;
    if (editor && !editor->SaveOrCheckCertificate(CorId()))
        return false;
    const int id = CorId();
    if (id <= 0)
        return false;
    const QString file = Choose(true, DefaultImfxFileName(id));
    if (file.isEmpty())
        return false;
    TImfxBuildResult r;
    {
        TProgress progress(FParent, GetLangText("Электронная копия|Електронна копія"));
        r = BuildImfxPackage(Remote(), id, file, false, {}, [&](int Done, int Total) { return progress.Step(Done, Total); });
    }
    if (!r.Ok) {
        MessageBoxText(FParent, ImfxBuildErrorText(r.Error), GetLangText(kWarnCaption), MB_OK | MB_ICONWARNING);
        return false;
    }
    MessageBoxText(FParent,
                   LangFormat(QString::fromUtf8("Электронная копия cертификатa сохраненa в файлe\r\n%s|"
                                                "Електронну копію cертификатa збережено у файлі\r\n%s"),
                              {QDir::toNativeSeparators(file)}),
                   GetLangText(kCopyCaption), MB_OK | MB_ICONINFORMATION);
    SetPackageFolder(QFileInfo(file).absolutePath());
    return true;
}

bool TImfxCommands::ImportPackage() {
    const QString file = Choose(false, {});
    if (file.isEmpty())
        return false;
    SetPackageFolder(QFileInfo(file).absolutePath());
    TImfxImportResult r;
    {
        TProgress progress(FParent, GetLangText("Импорт данных|Імпорт даних"));
        TImfxImportOptions options;
        options.Progress = [&](int Done, int Total) { return progress.Step(Done, Total); };
        options.Verifier = PackageVerifier();
        r = ImportImfxPackage(Remote(), file, options);
    }
    const QString name = QDir::toNativeSeparators(file);
    if (r.CorId <= 0) {
        // The message with its reason: what was wrong with the package, or the database.
        MessageBoxText(FParent, ImfxImportFailureText(r, name), GetLangText(kWarnCaption), MB_OK | MB_ICONWARNING);
        return false;
    }
    MessageBoxText(FParent,
                   LangFormat(QString::fromUtf8("Данные из файла %s\r\nвнесены в базу данных сертификатов|"
                                                "Дані з файлу %s\r\nвнесені до бази даних сертифікатів"),
                              {name}) +
                       QStringLiteral("\r\n\r\n") + ImfxImportSummaryText(r),
                   GetLangText(kCopyCaption), MB_OK | MB_ICONINFORMATION);
    if (FLocate)
        PostAppMessage(FLocate, WM_LOCATECERT, r.CorId, r.ClientsAdded);
    return true;
}
