/*
 * Manages the page grid: the list of page files for the document row FPagesOf. That list lives on
 * the row's code item under kFilesRole. LoadPages copies it into PagesModel and StorePages writes
 * it back when it differs. Each command that changes pages sets FLoadingPages while it edits, so
 * StorePages and the page model's change handler stay quiet until the command calls StorePages
 * itself. Files come from a chooser, which is a replaceable function or the open-file dialog, or
 * are typed in manual mode. A failed chooser switches to manual mode.
 */
#include "certdocuments.h"

#include "certdocdelegates.h"
#include "certdocshared.h"
#include "langtext.h"
#include "msgbox.h"
#include "openassociated.h"
#include "pageimage.h"
#include "pageviewer.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolButton>

// The page grid of the attached-documents window: the page files of the
// focused document, chosen in the picture dialog or typed, with their sizes,
// thumbnails and the preview.

using namespace certdocs;

namespace {

// When set through SetFileChooser, it replaces the file dialog for every window.
TfrmCertDocuments::TFileChooser gChooser;

// Graphic kinds offered by the picture dialog, all together and each alone.
const char* const kGraphicExt[] = {"pdf", "gif", "png_old", "jpg", "jpeg", "png",
                                   "bmp", "ico", "emf",     "wmf", "tif",  "tiff"};

// The default chooser. It never sets Failed, and a cancelled dialog returns an empty list.
TPictureChoice DialogChoice(QWidget* Parent, const QString& Title, const QString& Folder,
                            const QString& Filter) {
    TPictureChoice c;
    c.Files = QFileDialog::getOpenFileNames(Parent, Title, Folder, Filter);
    return c;
}

} // namespace

void TfrmCertDocuments::SetFileChooser(TFileChooser Chooser) {
    gChooser = std::move(Chooser);
}

// Builds the file and size cells of one page row. Size text, the byte count in kSizeRole and a
// thumbnail are set only for an existing file; an empty or missing name gets a blank size cell
// that counts as 0 in the footer.
QList<QStandardItem*> TfrmCertDocuments::PageRow(const QString& File, int Decimals) const {
    auto* name = new QStandardItem(File);
    auto* size = new QStandardItem;
    size->setEditable(false);
    size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const QFileInfo info(File);
    if (!File.isEmpty() && info.isFile()) {
        size->setText(Megabytes(info.size(), Decimals));
        size->setData(info.size(), kSizeRole);
        name->setData(QIcon(QPixmap::fromImage(LoadPageImage(File, kThumb))), Qt::DecorationRole);
    }
    name->setToolTip(File);
    return {name, size};
}

// Rebuilds the page grid from the stored list of row FPagesOf, or empties it when no document is
// focused. The first page becomes current so the preview shows it.
void TfrmCertDocuments::LoadPages() {
    FLoadingPages = true;
    PagesModel->removeRows(0, PagesModel->rowCount());
    if (FPagesOf >= 0)
        for (const QString& f : DocItem(FPagesOf, dcCode)->data(kFilesRole).toStringList())
            PagesModel->appendRow(PageRow(f, 3));
    FLoadingPages = false;
    if (PagesModel->rowCount() > 0) ImagesView->setCurrentIndex(PagesModel->index(0, pcFile));
    UpdateFooter();
    UpdatePreview();
}

// Returns early for no row, a row index past the end, or a load in progress. Writes only when the
// list changed. A new row that gains content this way counts as posted, so DropUnchangedNewRow
// keeps it.
void TfrmCertDocuments::StorePages() {
    if (FPagesOf < 0 || FPagesOf >= DocsModel->rowCount() || FLoadingPages) return;
    QStringList files;
    for (int r = 0; r < PagesModel->rowCount(); ++r)
        files << PagesModel->item(r, pcFile)->text();
    if (files != DocItem(FPagesOf, dcCode)->data(kFilesRole).toStringList()) {
        SetFilesOf(FPagesOf, files);
        if (FPagesOf == FInsertingRow && !RowIsEmpty(FPagesOf)) FInsertingRow = -1;
    }
    UpdateFooter();
}

// The files are appended first and stored in one step, then the last added page becomes current.
void TfrmCertDocuments::AppendPages(const QStringList& Files) {
    FLoadingPages = true;
    for (const QString& f : Files)
        PagesModel->appendRow(PageRow(f, 3));
    FLoadingPages = false;
    StorePages();
    if (PagesModel->rowCount() > 0)
        ImagesView->setCurrentIndex(PagesModel->index(PagesModel->rowCount() - 1, pcFile));
    UpdatePreview();
}

// Runs from the bottom up so removing a row does not shift rows still to be checked. StorePages
// runs only if something went.
void TfrmCertDocuments::CleanEmptyPages() {
    if (OpenEditor(ImagesView)) return; // the name is still being typed
    bool removed = false;
    FLoadingPages = true;
    for (int r = PagesModel->rowCount() - 1; r >= 0; --r)
        if (PagesModel->item(r, pcFile)->text().isEmpty()) {
            PagesModel->removeRow(r);
            removed = true;
        }
    FLoadingPages = false;
    if (removed) StorePages();
}

// Adds up kSizeRole over all pages; rows without a file add 0. For example, 1048576 and 524288
// bytes give 1572864, shown as "1.5". An empty grid shows no text.
void TfrmCertDocuments::UpdateFooter() {
    qint64 sum = 0;
    for (int r = 0; r < PagesModel->rowCount(); ++r)
        sum += PagesModel->item(r, pcSize)->data(kSizeRole).toLongLong();
    lblFooter->setText(PagesModel->rowCount() > 0 ? Megabytes(sum, 3) : QString());
}

// The full-size button is enabled only when the current page gave a preview image.
void TfrmCertDocuments::UpdatePreview() {
    const QModelIndex i = ImagesView->currentIndex();
    const QString file = i.isValid() ? PagesModel->item(i.row(), pcFile)->text() : QString();
    const QImage image = file.isEmpty() ? QImage() : LoadPageImage(file, kPreview);
    Preview->setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
    Preview->setToolTip(file);
    btnFullSize->setEnabled(!image.isNull());
}

// Builds the dialog filter: one entry with all graphic masks, then one per kind (for example "JPG
// (*.jpg)"), then Word, Excel and all files, joined by ";;".
QString TfrmCertDocuments::PictureFilter() const {
    QStringList all;
    QStringList each;
    for (const char* ext : kGraphicExt) {
        const QString e = QString::fromLatin1(ext);
        all << QStringLiteral("*.") + e;
        each << QStringLiteral("%1 (*.%2)").arg(e.toUpper(), e);
    }
    QStringList filters;
    filters << GetLangText("Все графические|Всі графічні") + QStringLiteral(" (") + all.join(u' ') +
                   u')';
    filters << each;
    filters << QStringLiteral("Microsoft Word (*.docx *.doc)")
            << QStringLiteral("Microsoft Excel (*.xlsx *.xls)");
    filters << FormatText(QStringLiteral("%s (*.*)"), {GetLangText("Все файлы|Всі файли")});
    return filters.join(QStringLiteral(";;"));
}

// After a failure the error is shown and manual mode is switched on, but the returned files are
// still filtered and returned with Failed set, so callers decide what to do.
TPictureChoice TfrmCertDocuments::ChoosePictures() {
    const QString title = GetLangText("Прилагаемые изображения|Приєднані зображення");
    const TFileChooser chooser = gChooser ? gChooser : DialogChoice;
    TPictureChoice c = chooser(this, title, FImagesFolder, PictureFilter());
    if (c.Failed) {
        MessageBoxText(
            this,
            IsUkrainian()
                ? QStringLiteral(
                      "При відображенні теки виникла помилка при спробі перегляду файлу "
                      "(налаштування "
                      "асоціації розширення файлу з програмою перегляду). Змініть налаштування або "
                      "зазначте у рядку повний шлях та і'мя файлу")
                : QStringLiteral(
                      "При отображении папки возникла ошибка при попытке просмотра файла "
                      "(настройка "
                      "ассоциации расширения файла с программой просмотра) Измените настройки либо "
                      "укажите в строке полный путь и имя файла)"),
            GetLangText("Ошибка|Помилка"), MB_OK | MB_ICONERROR);
        SetManualMode(true);
    }
    // Names too long for the images table are refused with the reason.
    QStringList ok;
    for (const QString& f : std::as_const(c.Files)) {
        const QString path = QFileInfo(f).absoluteFilePath();
        // A path over kMaxFileName (200) characters is reported in the status line and left out.
        if (path.size() > kMaxFileName)
            ShowStatus(LangFormat(
                QStringLiteral("Полное имя файла длиннее %d символов: %s|Повне ім'я файлу довше "
                               "за %d символів: %s"),
                {kMaxFileName, path}));
        else
            ok << path;
    }
    c.Files = ok;
    // The folder of the last accepted file is remembered, so the next dialog opens there.
    if (!ok.isEmpty()) FImagesFolder = QFileInfo(ok.last()).absolutePath();
    return c;
}

// Pending edits are committed first. Shift forces manual mode, and Ctrl leaves it. When the
// chooser fails, control falls through to the manual empty row below.
void TfrmCertDocuments::btnAddImagesClick() {
    PostOrCancelEdit();
    if (FPagesOf < 0) return;
    const Qt::KeyboardModifiers mods = QGuiApplication::keyboardModifiers();
    if (mods & Qt::ShiftModifier)
        SetManualMode(true);
    else if (FManualMode && (mods & Qt::ControlModifier))
        SetManualMode(false);
    if (!FManualMode) {
        const TPictureChoice c = ChoosePictures();
        if (!c.Failed) {
            AppendPages(c.Files);
            return;
        }
    }
    // Manual mode: an empty page row to type the name into.
    FLoadingPages = true;
    // The empty row is added under the guard so it is not stored before a name is typed. Editing
    // opens at once on its file cell.
    PagesModel->appendRow(PageRow(QString(), 3));
    FLoadingPages = false;
    const QModelIndex at = PagesModel->index(PagesModel->rowCount() - 1, pcFile);
    ImagesView->setFocus();
    ImagesView->setCurrentIndex(at);
    ImagesView->edit(at);
}

// Several chosen files replace the row and follow it in order: row 2 with three files becomes rows
// 2, 3 and 4.
void TfrmCertDocuments::ReplacePageFile(const QModelIndex& Index) {
    const int row = Index.row();
    const TPictureChoice c = ChoosePictures();
    if (c.Failed || c.Files.isEmpty()) return;
    // The editor holds the old name: it goes before the cell changes.
    if (OpenEditor(ImagesView)) ImagesView->closePersistentEditor(Index);
    ImagesView->setFocus();
    FLoadingPages = true;
    const QList<QStandardItem*> first = PageRow(c.Files.first(), 2);
    PagesModel->setItem(row, pcFile, first[0]);
    PagesModel->setItem(row, pcSize, first[1]);
    for (int i = 1; i < c.Files.size(); ++i)
        PagesModel->insertRow(row + i, PageRow(c.Files[i], 3));
    FLoadingPages = false;
    StorePages();
    UpdatePreview();
}

// The focus is read before PostOrCancelEdit closes editors, which can move the focus. With the
// page grid focused, only the current page goes. Otherwise all pages go, after a yes/no question
// when there is more than one.
void TfrmCertDocuments::btnDelImagesClick() {
    const bool pageRow = PageViewFocused();
    PostOrCancelEdit();
    if (FPagesOf < 0) return;
    if (pageRow) {
        const QModelIndex i = ImagesView->currentIndex();
        if (!i.isValid()) return;
        FLoadingPages = true;
        PagesModel->removeRow(i.row());
        FLoadingPages = false;
    } else {
        if (PagesModel->rowCount() == 0) return;
        if (PagesModel->rowCount() > 1) {
            const QString num = DocItem(FPagesOf, dcNum)->text();
            const QString question =
                GetLangText("Удалить все прилагаемые изображения к |Вилучити всі прикладені "
                            "зображення до ") +
                (num.isEmpty() ? QStringLiteral("документу") : num) + QStringLiteral(" ?");
            // Any answer other than Yes keeps the pages.
            if (MessageBoxText(this, question, GetLangText("Предупреждение|Попередження"),
                               MB_YESNO | MB_ICONQUESTION) != IDYES)
                return;
        }
        FLoadingPages = true;
        PagesModel->removeRows(0, PagesModel->rowCount());
        FLoadingPages = false;
    }
    StorePages();
    UpdatePreview();
}

void TfrmCertDocuments::btnViewClick() {
    const QModelIndex i = ImagesView->currentIndex();
    if (!i.isValid()) return;
    OpenWithAssociatedProgram(PagesModel->item(i.row(), pcFile)->text());
}

// Toggles the page grid's header. The action is checked while captions show, which is also what
// SaveSettings reads.
void TfrmCertDocuments::btnHideCaptionClick() {
    QHeaderView* h = ImagesView->horizontalHeader();
    h->setVisible(h->isHidden());
    btnHideCaption->setChecked(h->isVisible());
}

// Opens a separate non-modal viewer owned by this window. Pages with no images open nothing.
void TfrmCertDocuments::ShowPageViewer() {
    const QModelIndex i = ImagesView->currentIndex();
    if (!i.isValid()) return;
    const QString file = PagesModel->item(i.row(), pcFile)->text();
    if (PageImageCount(file) == 0) return;
    auto* viewer = new TfrmPageViewer(file, this);
    viewer->setWindowModality(Qt::NonModal);
    viewer->show();
}
