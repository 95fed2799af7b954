/*
 * A modal editor window that joins a paged text editor, a ribbon of commands and a status bar that
 * shows the page and the zoom. The constructor builds the widgets, connects the ribbon's New, Save
 * As, Print and Preview actions and the editor's page and zoom signals, and restores the stored
 * zoom; the destructor stores it again. LoadFromStream fills the document and marks it unmodified.
 * Edits then set the document's modified flag, which CanDropChanges checks before NewDocument
 * replaces the text and before done closes the window. Saving, printing and previewing all take
 * their page setup from the editor.
 */
#include "srveditor.h"

#include "doctemplate.h"
#include "formsettings.h"
#include "langtext.h"
#include "msgbox.h"
#include "pagetextedit.h"
#include "srvcommands.h"
#include "xmlinifile.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QSlider>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTextTable>
#include <QVBoxLayout>

namespace {

// The settings section and key under which the constructor reads the zoom and the destructor
// writes it.
const QString kSection = QStringLiteral("editor");
const QString kZoomKey = QStringLiteral("CurrentZoom");
// File filters in the two-language form passed to GetLangText; SaveAs compares the selected filter
// with the translated PDF text to choose the output format.
const char* kOdtFilter = "Документ ODF (*.odt)|Документ ODF (*.odt)";
const char* kPdfFilter = "Документ PDF (*.pdf)|Документ PDF (*.pdf)";

} // namespace

TfrmModalSRVEdit::TfrmModalSRVEdit(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmModalSRVEdit"));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    setSizeGripEnabled(true);
    resize(900, 700);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The editor is created before the ribbon because the ribbon takes it as the widget its
    // commands act on. It gets stretch 1, so it fills whatever height the ribbon and the status
    // bar leave.
    RichViewEdit = new TPageTextEdit(this);
    Ribbon = new TSRVCommands(RichViewEdit, this);
    layout->addWidget(Ribbon);
    layout->addWidget(RichViewEdit, 1);
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    lblPages = new QLabel(StatusBar);
    lblPages->setObjectName(QStringLiteral("lblPages"));
    StatusBar->addWidget(lblPages, 1);
    // The slider's range is the editor's own zoom limits, so slider positions stay inside the zoom
    // range the editor declares.
    tbZoom = new QSlider(Qt::Horizontal, StatusBar);
    tbZoom->setObjectName(QStringLiteral("tbZoom"));
    tbZoom->setRange(TPageTextEdit::kMinZoom, TPageTextEdit::kMaxZoom);
    tbZoom->setFixedWidth(160);
    lblZoom = new QLabel(StatusBar);
    lblZoom->setObjectName(QStringLiteral("lblZoom"));
    StatusBar->addPermanentWidget(tbZoom);
    StatusBar->addPermanentWidget(lblZoom);
    layout->addWidget(StatusBar);

    // Editor to status bar: page and zoom changes update the labels. Slider to editor: moving the
    // slider sets the zoom. ShowZoom then sets the slider back without a loop because it blocks
    // the slider's signals.
    connect(RichViewEdit, &TPageTextEdit::PageChanged, this, &TfrmModalSRVEdit::ShowPages);
    connect(RichViewEdit, &TPageTextEdit::ZoomChanged, this, &TfrmModalSRVEdit::ShowZoom);
    connect(tbZoom, &QSlider::valueChanged, RichViewEdit, &TPageTextEdit::SetZoom);
    connect(Ribbon->Action(QStringLiteral("actNew")), &QAction::triggered, this,
            &TfrmModalSRVEdit::NewDocument);
    connect(Ribbon->Action(QStringLiteral("actSaveAs")), &QAction::triggered, this,
            &TfrmModalSRVEdit::SaveAs);
    connect(Ribbon->Action(QStringLiteral("actPrint")), &QAction::triggered, this,
            &TfrmModalSRVEdit::Print);
    connect(Ribbon->Action(QStringLiteral("actPreview")), &QAction::triggered, this,
            &TfrmModalSRVEdit::Preview);
    RichViewEdit->setContextMenuPolicy(Qt::CustomContextMenu);
    // Each right click builds a fresh menu, and WA_DeleteOnClose frees it once it closes. The
    // position is in viewport coordinates, so it is mapped to global coordinates through the
    // viewport.
    connect(RichViewEdit, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu* menu = CreateContextMenu(pos);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(RichViewEdit->viewport()->mapToGlobal(pos));
    });
    // The shortcuts work from the text too.
    addAction(Ribbon->Action(QStringLiteral("actNew")));
    addAction(Ribbon->Action(QStringLiteral("actPrint")));

    setWindowTitle(GetLangText("Документ|Документ"));
    // A stored zoom that does not parse as a number, or is 0 or less, falls back to 100 percent.
    const QStringList pairs = LoadFormSettings(this, kSection, false);
    bool ok = false;
    const int zoom = ValueByName(pairs, kZoomKey).toInt(&ok);
    RichViewEdit->SetZoom(ok && zoom > 0 ? zoom : 100);
    // The labels are filled here directly instead of waiting for a signal from the editor.
    ShowZoom(RichViewEdit->Zoom());
    ShowPages(RichViewEdit->CaretPage(), RichViewEdit->PageCount());
    Ribbon->setCurrentIndex(0);
    RichViewEdit->setFocus();
}

// Writes the zoom as one "CurrentZoom=<percent>" pair, for example "CurrentZoom=125", into the
// section the constructor reads.
TfrmModalSRVEdit::~TfrmModalSRVEdit() {
    SaveFormSettings(this, kSection,
                     {QStringLiteral("%1=%2").arg(kZoomKey).arg(RichViewEdit->Zoom())});
}

// DocName goes through GetLangText, so it may carry the two-language form, and its file-name part
// becomes the caption. An empty Stream leaves the current document in place, but the document is
// still marked unmodified.
void TfrmModalSRVEdit::LoadFromStream(const QByteArray& Stream, const QString& DocName) {
    FDocName = GetLangText(DocName);
    if (!FDocName.isEmpty())
        setWindowTitle(LangFormat("Документ - %s|Документ - %s", {QFileInfo(FDocName).fileName()}));
    if (!Stream.isEmpty()) {
        // Clearing the undo stacks stops Undo from stepping back to the document that was there
        // before loading.
        LoadDocTemplate(*RichViewEdit->document(), Stream);
        RichViewEdit->document()->clearUndoRedoStacks();
        RichViewEdit->Relayout();
    }
    // The document is unmodified after loading, so closing straight away asks no question about
    // changes.
    RichViewEdit->document()->setModified(false);
    RichViewEdit->moveCursor(QTextCursor::Start);
    Ribbon->UpdateState();
}

QString TfrmModalSRVEdit::DocTitle() const {
    return FDocName.isEmpty() ? GetLangText("Документ|Документ") : QFileInfo(FDocName).fileName();
}

// Returns true only after a file was written. The modified flag is then cleared, so a later close
// or New asks nothing.
bool TfrmModalSRVEdit::SaveAs() {
    QFileDialog dlg(this, GetLangText("Сохранить как|Зберегти як"));
    dlg.setObjectName(QStringLiteral("dlgSaveAs"));
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    const QString odt = GetLangText(kOdtFilter);
    const QString pdf = GetLangText(kPdfFilter);
    dlg.setNameFilters({odt, pdf});
    dlg.setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    QString base = DocTitle();
    base.replace(QRegularExpression(QStringLiteral(R"([\\/:*?"<>|])")), QStringLiteral("_"));
    dlg.selectFile(base);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return false;
    QString file = dlg.selectedFiles().constFirst();
    // A typed .pdf or .odt suffix, in any case, decides the format. Any other name takes the
    // format of the selected filter and gets its extension appended: "report" with the PDF filter
    // becomes "report.pdf", and "report.txt" with the ODT filter becomes "report.txt.odt".
    const QString suffix = QFileInfo(file).suffix().toLower();
    bool asPdf = suffix == QLatin1String("pdf");
    if (suffix != QLatin1String("pdf") && suffix != QLatin1String("odt")) {
        asPdf = dlg.selectedNameFilter() == pdf;
        file += asPdf ? QStringLiteral(".pdf") : QStringLiteral(".odt");
    }
    QString error;
    const bool ok =
        asPdf ? SaveDocumentPdf(*RichViewEdit->document(), RichViewEdit->PageSetup(), file, &error)
              : SaveDocumentOdt(*RichViewEdit->document(), RichViewEdit->PageSetup(), file, &error);
    if (!ok) {
        MessageBoxText(this, error, GetLangText("Предупреждение|Попередження"),
                       MB_OK | MB_ICONWARNING);
        return false;
    }
    RichViewEdit->document()->setModified(false);
    return true;
}

// Paper size and orientation come from the editor's page setup with zero margins. After the
// dialog, full-page mode puts the printer's origin at the paper corner, and the page setup is
// passed on to PrintTextDocument.
bool TfrmModalSRVEdit::Print() {
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(DocTitle());
    printer.setPageLayout(QPageLayout(QPageSize(RichViewEdit->PageSetup().PageSize),
                                      RichViewEdit->PageSetup().Orientation, QMarginsF()));
    QPrintDialog dlg(&printer, this);
    dlg.setObjectName(QStringLiteral("dlgPrint"));
    if (dlg.exec() != QDialog::Accepted) return false;
    printer.setFullPage(true);
    QString error;
    if (!PrintTextDocument(*RichViewEdit->document(), RichViewEdit->PageSetup(), printer, &error)) {
        MessageBoxText(this, error, GetLangText("Предупреждение|Попередження"),
                       MB_OK | MB_ICONWARNING);
        return false;
    }
    return true;
}

// The preview calls the lambda each time it needs pages and renders with the current page setup.
// No error string is passed, so a failed rendering shows no message here.
void TfrmModalSRVEdit::Preview() {
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(DocTitle());
    QPrintPreviewDialog dlg(&printer, this);
    dlg.setObjectName(QStringLiteral("dlgPreview"));
    connect(&dlg, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) {
        p->setFullPage(true);
        PrintTextDocument(*RichViewEdit->document(), RichViewEdit->PageSetup(), *p, nullptr);
    });
    dlg.exec();
}

// Does nothing when the user keeps the changes. FDocName is not touched, so the caption and the
// name SaveAs suggests stay those of the last loaded document.
void TfrmModalSRVEdit::NewDocument() {
    if (!CanDropChanges()) return;
    RichViewEdit->document()->clear();
    RichViewEdit->document()->clearUndoRedoStacks();
    RichViewEdit->Relayout();
    RichViewEdit->document()->setModified(false);
    RichViewEdit->setFocus();
    RichViewEdit->SetZoom(100);
    Ribbon->setCurrentIndex(0);
    Ribbon->UpdateState();
}

// Yes saves through SaveAs and returns its result, so a cancelled or failed save keeps the
// document. No allows the document to be dropped, and any other answer refuses.
bool TfrmModalSRVEdit::CanDropChanges() {
    if (!RichViewEdit->document()->isModified()) return true;
    const int answer = MessageBoxText(
        this,
        LangFormat("Сохранить изменения в документе \"%s\"?|Зберегти зміни в документі \"%s\"?",
                   {DocTitle()}),
        GetLangText("Предупреждение|Попередження"), MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer == IDYES) return SaveAs();
    return answer == IDNO;
}

// Accept, reject and closing the window all end here in QDialog, so the question about changes
// guards each way out. A refusal keeps the dialog open.
void TfrmModalSRVEdit::done(int r) {
    if (!CanDropChanges()) return;
    QDialog::done(r);
}

// The caller owns the returned menu. The cell submenus come from the ribbon and appear only when
// the caret, after the move above, is inside a table.
QMenu* TfrmModalSRVEdit::CreateContextMenu(const QPoint& Pos) {
    // A right click outside the selection moves the caret there first.
    const QTextCursor at = RichViewEdit->cursorForPosition(Pos);
    QTextCursor c = RichViewEdit->textCursor();
    if (!c.hasSelection() || at.position() < c.selectionStart() || at.position() > c.selectionEnd())
        RichViewEdit->setTextCursor(at);
    QMenu* menu = RichViewEdit->createStandardContextMenu(Pos);
    menu->setObjectName(QStringLiteral("mnuContext"));
    if (RichViewEdit->textCursor().currentTable()) {
        menu->addSeparator();
        menu->addMenu(Ribbon->CellAlignMenu());
        menu->addMenu(Ribbon->CellBorderMenu());
    }
    return menu;
}

// Page fills the first %d and Pages the second. The two leading spaces set the text off from the
// edge of the status bar.
void TfrmModalSRVEdit::ShowPages(int Page, int Pages) {
    lblPages->setText(QStringLiteral("  ") +
                      LangFormat("Страница %d из %d|Сторінка %d з %d", {Page, Pages}));
}

// The blocker keeps setValue from emitting valueChanged, which would otherwise call SetZoom again
// from inside the editor's own ZoomChanged. The ribbon's page state is refreshed on every zoom
// change.
void TfrmModalSRVEdit::ShowZoom(int Percent) {
    const QSignalBlocker block(tbZoom);
    tbZoom->setValue(Percent);
    lblZoom->setText(QStringLiteral("%1%").arg(Percent));
    Ribbon->UpdatePageState();
}
