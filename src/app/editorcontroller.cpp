/*
 * Drives the main window's editor tab. The editor page is made on first use through a lazy holder,
 * which calls Build for the widgets and then Wire for their connections. Build puts the page in a
 * hand-sized holder inside a scroll area, with the certificate state panel beside it in a
 * splitter. Wire ties the page's change, load, save, import and split signals to the window's
 * command states, the state panel and the window's FCorId and FWndState. Methods that only tidy
 * up, relabel or rezoom go through IfBuilt and do nothing while there is no page.
 */
#include "editorcontroller.h"

#include "appevents.h"
#include "certdocuments.h"
#include "certlistpage.h"
#include "certsplitcommand.h"
#include "certstatepanel.h"
#include "commands.h"
#include "dmremote.h"
#include "editorpage.h"
#include "goodsfit.h"
#include "goodsfitstatus.h"
#include "langtext.h"
#include "listcontroller.h"
#include "loadinvoice.h"
#include "mainfrm.h"
#include "msgbox.h"
#include "ribbon.h"
#include "sendcommand.h"

#include <QFile>
#include <QFileInfo>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTreeView>
#include <optional>

namespace {

// Maps the clipboard, case and field commands to the page's text commands; every other command,
// Save and Cancel included, gives nullopt, which is also how IsTextCommand decides.
std::optional<TEditCommand> TextCommand(TCmd Id) {
    switch (Id) {
    case TCmd::EditCopy:
        return TEditCommand::Copy;
    case TCmd::EditCut:
        return TEditCommand::Cut;
    case TCmd::EditPaste:
        return TEditCommand::Paste;
    case TCmd::EditDelete:
        return TEditCommand::Delete;
    case TCmd::EditSelectAll:
        return TEditCommand::SelectAll;
    case TCmd::EditDelSelection:
        return TEditCommand::DelSelection;
    case TCmd::EditToLower:
        return TEditCommand::ToLower;
    case TCmd::EditToUpper:
        return TEditCommand::ToUpper;
    case TCmd::FirstUpper:
        return TEditCommand::FirstUpper;
    case TCmd::FirstField:
        return TEditCommand::FirstField;
    case TCmd::NextField:
        return TEditCommand::NextField;
    case TCmd::PriorField:
        return TEditCommand::PriorField;
    default:
        return std::nullopt;
    }
}

} // namespace

TEditorController::TEditorController(TMainFrm& Frm) : QObject(&Frm), F(Frm) {
    // Build runs first and makes the widgets, then Wire connects them; FScroll and FState stay
    // null until the page is made.
    FPage = TLazyPart<TEditorPage>([this] { return Build(); }, [this](TEditorPage* p) { Wire(p); });
}

TEditorController::~TEditorController() = default;

void TEditorController::DropGoodsFit() {
    delete FGoodsFit;
    FGoodsFit = nullptr;
}

bool TEditorController::IsTextCommand(TCmd Id) {
    return TextCommand(Id).has_value();
}

TEditorPage* TEditorController::Build() {
    // The paper form in a scroll box, the certificate's customs state beside it.
    auto* split = new QSplitter(Qt::Horizontal, F.Slot(1));
    split->setObjectName(QStringLiteral("EditSplit"));
    split->setChildrenCollapsible(false);
    FScroll = new QScrollArea(split);
    FScroll->setObjectName(QStringLiteral("sbPage"));
    // The holder is sized by hand, as the page plus a 20 pixel margin on each side, and PlacePage
    // resizes it, so the scroll area must not stretch it.
    FScroll->setWidgetResizable(false);
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("PageHolder"));
    auto* editor = new TEditorPage(holder);
    editor->setObjectName(QStringLiteral("Page"));
    editor->move(20, 20);
    holder->resize(editor->width() + 40, editor->height() + 40);
    FScroll->setWidget(holder);
    // Resizes of the viewport reach eventFilter, which places the page again.
    FScroll->viewport()->installEventFilter(this);
    FState = new TCertStatePanel(split);
    split->addWidget(FScroll);
    split->addWidget(FState);
    // Extra width goes to the form; the state panel keeps its own width.
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 0);
    F.PutIntoSlot(1, split);
    return editor;
}

void TEditorController::Wire(TEditorPage* Page) {
    // What start-up gave the editor before it was made on first use.
    Page->SetRemote(TdmRemote::Instance());
    Page->AttachScrollArea(FScroll);
    Page->SetLocateTarget(&F);
    F.StopWheel(FScroll);
    connect(Page, &TEditorPage::DataChangedChanged, this, [this](bool changed) {
        FDataChanged = changed;
        // Save follows the page's own SaveEnabled, not the changed flag alone.
        SetSaveEnabled(FPage->SaveEnabled());
    });
    connect(Page, &TEditorPage::CancelEnabledChanged, this, [this](bool enabled) {
        FCancelEnabled = enabled;
        F.SetCommandEnabled(TCmd::Cancel, enabled);
    });
    connect(Page, &TEditorPage::CertificateLoaded, FState, &TCertStatePanel::ShowCert);
    // After a save the id may be new, so the panel reads that id and the window switches to
    // editing it; the status text changes only while the edit tab is showing.
    connect(Page, &TEditorPage::CertificateSaved, this, [this](int id, int) {
        FState->ShowCert(id);
        F.FCorId = id;
        F.FWndState = TWndState::wsEdit;
        if (F.FRibbon->ActiveTab() == ribEdit)
            F.SetStatus(GetLangText("Сертификаты: редактирование|Сертифікати: редагування"));
    });
    // A send (from wherever it was asked) leaves a line in the history, gone or not.
    if (F.FSendCommand)
        connect(F.FSendCommand, &TSendCommand::BusyChanged, this, [this](bool Busy) {
            // The state is read again only when a send ends, not when one starts.
            if (!Busy) RefreshState();
        });
    // Goods from Excel: the import window answers to the main window (WM_DIRSELECT, 500).
    connect(Page, &TEditorPage::ExcelImportRequested, this, [this] {
        QTreeView* grid = F.ListPage()->Grid();
        // The import window is placed over the list grid's screen rectangle, at the window's zoom.
        OpenExcelImport(&F, F.FZoomPercent, QRect(grid->mapToGlobal(QPoint()), grid->size()));
    });
    // The button is enabled only if the page has one; without it the step is skipped.
    if (auto* xls = Page->findChild<QToolButton*>(QStringLiteral("btnGoodFromXLS")))
        xls->setEnabled(true);
    connect(Page, &TEditorPage::AddImagesRequested, this, &TEditorController::OpenDocuments);
    // Goods that do not fit the printed box go on on a new certificate, opened here.
    connect(Page, &TEditorPage::SplitRequested, this, [this, Page] {
        TdmRemote& remote = *TdmRemote::Instance();
        const int id = RunSplitCommand(
            *Page, remote, [&remote](int CorId, QString* Error) -> std::optional<int> {
                const std::optional<TStoredGoodsFit> fit = StoredGoodsFit(remote, CorId, Error);
                return fit ? std::optional<int>(fit->Fitted) : std::nullopt;
            });
        // A result of 0 or less means no new certificate was made; otherwise the window takes its
        // id, switches to editing and posts WM_LOCATECERT with that id.
        if (id <= 0) return;
        F.FCorId = id;
        F.FWndState = TWndState::wsEdit;
        PostAppMessage(&F, WM_LOCATECERT, id, 0);
    });
    // Goods that will not fit into their box are counted while they are typed.
    FGoodsFit = new TGoodsFitStatus(
        Page,
        [this](const QString& Text) {
            if (F.FRibbon->ActiveTab() == ribEdit) F.SetDetail(Text);
        },
        &F);
    // The language and zoom of the moment.
    ApplyLanguage(true);
    Page->SetZoom(F.FZoomPercent);
    // The page is placed after the zoom, because its size depends on it.
    PlacePage();
}

void TEditorController::Execute(TCmd Id) {
    // Text commands go to the page and return before the switch.
    if (const std::optional<TEditCommand> text = TextCommand(Id)) {
        FPage->EditCommand(*text);
        return;
    }
    switch (Id) {
    case TCmd::Save:
        FPage->SaveCertificate(false);
        break;
    case TCmd::Cancel:
        FPage->CancelClick();
        break;
    case TCmd::AddImages:
        OpenDocuments();
        break;
    default:
        break;
    }
}

void TEditorController::SetSaveEnabled(bool Enabled) {
    FSaveEnabled = Enabled;
    F.SetCommandEnabled(TCmd::Save, Enabled);
}

bool TEditorController::AskSaveChanges(bool Closing) {
    // Outside the new and edit modes there is nothing to ask about, so leaving is allowed.
    if (F.FWndState != TWndState::wsNew && F.FWndState != TWndState::wsEdit) return true;
    return FPage->AskSaveChanges(Closing);
}

bool TEditorController::Leave() {
    if (F.FWndState != TWndState::wsNew && F.FWndState != TWndState::wsEdit) return true;
    // A refused question keeps the window in the editor; otherwise the page is left, its flags are
    // cleared and the window goes back to the list.
    if (!AskSaveChanges(false)) return false;
    FPage->LeaveEditor();
    ResetChangeFlags();
    F.FWndState = TWndState::wsList;
    return true;
}

void TEditorController::ResetChangeFlags() {
    // The page's flags are cleared only if it exists, but Save is switched off either way.
    if (TEditorPage* editor = FPage.IfBuilt()) editor->ResetChangeFlags();
    FDataChanged = false;
    SetSaveEnabled(false);
}

void TEditorController::SetDataChanged(bool Changed) {
    FPage->SetDataChanged(Changed);
    FDataChanged = Changed;
    // Save again follows the page's own rule once the flag is set.
    SetSaveEnabled(FPage->SaveEnabled());
}

bool TEditorController::OfferDraft() {
    const QString file = TMainFrm::DraftFile();
    // With no draft file there is nothing to offer.
    if (!QFileInfo::exists(file)) return false;
    TEditorDraft draft;
    QString error;
    if (!LoadEditorDraft(file, draft, &error)) {
        MessageBoxText(
            &F,
            FormatText(
                GetLangText(
                    "Черновик сертификата не прочитан: %s|Чернетку сертифіката не прочитано: %s"),
                {error}),
            "Предупреждение|Попередження", MB_OK | MB_ICONWARNING);
        // An unreadable draft is deleted after the warning, so it is not offered again.
        QFile::remove(file);
        return false;
    }
    if (MessageBoxLang(&F, kDraftQuestion, "Предупреждение|Попередження",
                       MB_YESNO | MB_ICONQUESTION) != IDYES) {
        // Declining the offer deletes the draft as well.
        QFile::remove(file);
        return false;
    }
    // A certificate locked elsewhere keeps its draft for the next start.
    if (!FPage->RestoreDraft(draft)) return false;
    QFile::remove(file);
    F.FCorId = FPage->CorId();
    // The restored page's mode decides the window's state: editing a stored certificate or a new
    // one.
    F.FWndState = FPage->Mode() == TEditorMode::emEdit ? TWndState::wsEdit : TWndState::wsNew;
    F.FRibbon->SetActiveTab(ribEdit);
    return true;
}

void TEditorController::SaveDraftIfChanged() {
    TEditorPage* editor = FPage.IfBuilt();
    // A draft is written only for a page that exists, is in the new or edit mode and has changes.
    if ((F.FWndState == TWndState::wsNew || F.FWndState == TWndState::wsEdit) && editor &&
        editor->DataChanged())
        editor->SaveDraft(TMainFrm::DraftFile());
}

void TEditorController::LeaveIfBuilt() {
    if (TEditorPage* editor = FPage.IfBuilt()) editor->LeaveEditor();
}

void TEditorController::RefreshState() {
    if (FState) FState->Refresh();
}

void TEditorController::ApplyLanguage(bool Captions) {
    TEditorPage* page = FPage.IfBuilt();
    if (!page) return;
    // FState is made in Build, so once the page exists it is not null.
    FState->ApplyLanguage();
    if (Captions) F.ApplyCaptions(page, nullptr);
    if (auto* small = page->findChild<QWidget*>(QStringLiteral("btnSmallAddImages")))
        small->setToolTip(GetLangText("Добавить скан-копии|Додати скан-копії"));
    page->ApplyLanguage();
}

void TEditorController::SetZoom(int Percent) {
    TEditorPage* editor = FPage.IfBuilt();
    if (!editor) return;
    // The scroll position goes back to the top before the zoom changes the page's height.
    FScroll->verticalScrollBar()->setValue(0);
    editor->SetZoom(Percent);
    PlacePage();
}

void TEditorController::OpenDocuments() {
    // The documents window is placed over the viewport's screen rectangle.
    QWidget* area = Scroll()->viewport();
    OpenAttachedDocuments(&F, F.FZoomPercent, QRect(area->mapToGlobal(QPoint()), area->size()));
}

bool TEditorController::eventFilter(QObject* o, QEvent* e) {
    // The page's wheel is the editor's; the box only keeps the page placed.
    if (FScroll && o == FScroll->viewport() && e->type() == QEvent::Resize) PlacePage();
    // The event is never consumed, so the viewport still handles its own resize.
    return QObject::eventFilter(o, e);
}

void TEditorController::PlacePage() {
    TEditorPage* page = FPage.IfBuilt();
    if (!page) return;
    QWidget* holder = FScroll->widget();
    const int client = FScroll->viewport()->width();
    // A page narrower than the viewport is centred, otherwise it sits 20 pixels from the left; a
    // 600 pixel page in an 800 pixel viewport moves to x 100.
    const int left = page->width() < client ? (client - page->width()) / 2 : 20;
    page->move(left, 20);
    // The holder is at least as wide as the viewport and 40 pixels larger than the page in each
    // direction; a 900 pixel page in an 800 pixel viewport gives a 940 pixel holder.
    holder->resize(std::max(client, page->width() + 40), page->height() + 40);
}
