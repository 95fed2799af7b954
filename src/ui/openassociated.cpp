/*
 * Opens an existing file through a replaceable opener, by default the desktop's handler for its
 * local URL, and shows a top-most error box when opening fails.
 */
#include "openassociated.h"

#include "msgbox.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace {

TAssociatedOpener& Opener() {
    static TAssociatedOpener opener;
    return opener;
}

} // namespace

void SetAssociatedOpener(TAssociatedOpener Opener_) {
    Opener() = std::move(Opener_);
}

bool OpenWithAssociatedProgram(const QString& FileName) {
    const QFileInfo info(FileName);
    // An empty or blank name, or a path that is not a regular file, opens nothing and returns
    // true, so no warning appears.
    if (FileName.trimmed().isEmpty() || !info.isFile()) return true;
    const QString path = info.absoluteFilePath();
    // The stored opener is used only while it holds a function.
    const bool ok =
        Opener() ? Opener()(path) : QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    if (!ok)
        MessageBoxLang(
            nullptr,
            QStringLiteral("Просмотр изображений документов|Перегляд зображень документів"),
            QStringLiteral("Внимание|Увага"), MB_OK | MB_ICONERROR | MB_TOPMOST | MB_TASKMODAL);
    return ok;
}
