/*
 * Drives the print page of the main window. The page is made on first use into the stack's third
 * place and is then wired up, given the stored choices and given its captions. A group of three
 * radio buttons holds the print mode (1 to 3, with 3 when none is checked), and a click on it
 * rebuilds the preview of the certificate printed last. Print commands take the list's current
 * certificate and build its certificate or statement pages. The page's PagesBuilt signal then puts
 * the window into the print state and brings up the print tab. Choices go from the parameters into
 * the page through ApplyParams and back through StoreParams, and the page choices move only once
 * the page exists.
 */
#include "printcontroller.h"

#include "commands.h"
#include "dmremote.h"
#include "docmaskedit.h"
#include "goodsfit.h"
#include "langtext.h"
#include "listcontroller.h"
#include "mainfrm.h"
#include "printerinfo.h"
#include "printpage.h"
#include "ribbon.h"

#include <QAction>
#include <QButtonGroup>
#include <QMenu>
#include <QRadioButton>
#include <QVBoxLayout>

TPrintController::TPrintController(TMainFrm& Frm) : QObject(&Frm), F(Frm) {
    // Build makes the page and SetUp wires it when it is first needed; uses through FPage-> may
    // make it, while IfBuilt below only asks.
    FPage = TLazyPart<TPrintPage>([this] { return Build(); }, [this](TPrintPage* p) { SetUp(p); });
}

QWidget* TPrintController::BuildModeBox() {
    auto* blank = new QWidget;
    auto* bv = new QVBoxLayout(blank);
    bv->setContentsMargins(4, 2, 4, 2);
    FMode = new QButtonGroup(&F);
    FMode->setObjectName(QStringLiteral("rgPrintBlank"));
    for (int i = 0; i < 3; ++i) {
        auto* rb = new QRadioButton(blank);
        rb->setObjectName(QStringLiteral("rgPrintBlank%1").arg(i));
        // Ids start at 1, so the -1 that checkedId gives with nothing checked is never taken for a
        // mode.
        FMode->addButton(rb, i + 1); // print modes 1, 2, 3
        bv->addWidget(rb);
    }
    // Mode 3 is the starting choice, the same as the fallback in Mode.
    FMode->button(3)->setChecked(true);
    connect(FMode, &QButtonGroup::idClicked, this, [this](int mode) {
        // A new print mode redraws the certificate being previewed.
        if (F.FWndState == TWndState::wsPrint && FPrintedCorId > 0)
            FPage->BuildCertificatePages(FPrintedCorId, mode);
    });
    return blank;
}

int TPrintController::Mode() const {
    // checkedId is -1 when no button is checked; that case answers 3.
    return FMode->checkedId() > 0 ? FMode->checkedId() : 3;
}

void TPrintController::SetMode(int Mode) {
    // An id outside 1 to 3 finds no button, so the current choice stays.
    if (QAbstractButton* mode = FMode->button(Mode)) mode->setChecked(true);
}

TPrintPage* TPrintController::Build() {
    // The preview of the page images and its controls.
    auto* print = new TPrintPage(F.Slot(2));
    print->setObjectName(QStringLiteral("PrintPage"));
    // Slot 2 is the print place of the page stack.
    F.PutIntoSlot(2, print);
    return print;
}

void TPrintController::SetUp(TPrintPage* Print) {
    // Every build of pages, whether from a command or a tab change, ends here and shows the page's
    // own mode in the radio group.
    connect(Print, &TPrintPage::PagesBuilt, this, [this] {
        F.FWndState = TWndState::wsPrint;
        F.SetDetail(GoodsLeftOutText(FPage->GoodsLeftOut()));
        FMode->blockSignals(true);
        SetMode(FPage->PrintMode());
        FMode->blockSignals(false);
        // The tab is set only when it differs, so a build started from the print tab does not
        // change tabs a second time.
        if (F.FRibbon->ActiveTab() != ribPrint) F.FRibbon->SetActiveTab(ribPrint);
    });
    F.StopWheel(Print);
    // As start-up leaves it: the stored choices, the language, then its handlers on.
    ApplyParams(Print);
    F.ApplyCaptions(Print, nullptr);
    Print->ApplyLanguage();
    Print->SetInitialized(F.FInitialized);
}

void TPrintController::Execute(TCmd Id) {
    // CertPrint and Printer go straight to the page, the four build commands fall through to the
    // shared steps below, and any other id does nothing.
    switch (Id) {
    case TCmd::CertPrint:
        FPage->btnCertPrintClick();
        return;
    case TCmd::Printer:
        FPage->btnPrinterClick();
        return;
    case TCmd::PrintCert:
    case TCmd::PrintStatement:
    case TCmd::PrintEFTAStatement:
    case TCmd::PrintEUStatement:
        break;
    default:
        return;
    }
    const int id = F.FList->CurrentCorId();
    // With no selected certificate (id 0 or below) or a closed certificate table, nothing is
    // built.
    if (id <= 0 || !F.tblCert.Active()) return;
    // The print tab says it when there is no printer; once is enough.
    if (F.FRibbon->ActiveTab() == ribPrint) WarnIfNoDefaultPrinter(&F);
    // Remembered so that a later mode click rebuilds this certificate.
    FPrintedCorId = id;
    if (Id == TCmd::PrintCert)
        FPage->BuildCertificatePages(id, Mode());
    else
        FPage->BuildStatementPages(id, Id == TCmd::PrintStatement       ? 0
                                       : Id == TCmd::PrintEFTAStatement ? 1
                                                                        : 2);
}

bool TPrintController::ShowForTab(int CorId) {
    // A new certificate (id 0) has nothing to preview.
    if (CorId <= 0) return false;
    FPrintedCorId = CorId;
    FPage->blockSignals(true); // the tab change is under way already
    FPage->BuildCertificatePages(CorId, Mode());
    FPage->blockSignals(false);
    return true;
}

void TPrintController::AddDocMaskEntries() {
    TTable docMask;
    // If doc_mask cannot be opened or lacks the id or name field, the menu is left as it is.
    if (!TdmRemote::Instance()->OpenTable(docMask, QStringLiteral("doc_mask"), kCertAlias,
                                          QStringLiteral("id"), true))
        return;
    if (!docMask.HasField(QStringLiteral("id")) || !docMask.HasField(QStringLiteral("name")))
        return;
    bool first = true;
    FMenu->setUpdatesEnabled(false);
    for (bool ok = docMask.First(); ok; ok = docMask.Next()) {
        if (docMask.Value(QStringLiteral("name")).isNull()) continue;
        // The separator goes in only before the first row with a name, so a table of null names
        // adds nothing.
        if (first) FMenu->addSeparator();
        first = false;
        QAction* a = FMenu->addAction(GetLangText(docMask.AsString(QStringLiteral("name"))));
        a->setObjectName(QStringLiteral("docmask%1").arg(docMask.AsInteger(QStringLiteral("id"))));
        a->setData(docMask.AsInteger(QStringLiteral("id")));
        connect(a, &QAction::triggered, this,
                [this, a] { EditDocMask(&F, a->data().toInt(), a->text()); });
    }
    FMenu->setUpdatesEnabled(true);
}

void TPrintController::LoadParams(const TMainParams& Params) {
    SetMode(Params.PrintBlank);
    // The print page takes its choices when it is made.
    if (TPrintPage* print = FPage.IfBuilt()) ApplyParams(print);
}

void TPrintController::ApplyParams(TPrintPage* Print) {
    const TMainParams& p = F.FParams;
    Print->ApplyChoices({p.ZoomPage, p.Pages, p.Grid, p.Cursor, p.MarginTop, p.MarginRight,
                         p.MarginBot, p.MarginLeft});
}

void TPrintController::StoreParams(TMainParams& Params) const {
    Params.PrintBlank = Mode();
    TPrintPage* print = FPage.IfBuilt();
    // Without a made page, only the mode is written and the stored page choices keep their old
    // values.
    if (!print) return;
    const TPrintChoices c = print->Choices();
    Params.ZoomPage = c.ZoomPage;
    Params.Pages = c.Pages;
    Params.Grid = c.Grid;
    Params.Cursor = c.Cursor;
    Params.MarginTop = c.MarginTop;
    Params.MarginRight = c.MarginRight;
    Params.MarginBot = c.MarginBot;
    Params.MarginLeft = c.MarginLeft;
}

void TPrintController::ApplyLanguage() {
    if (TPrintPage* print = FPage.IfBuilt()) print->ApplyLanguage();
}

void TPrintController::SetInitialized(bool On) {
    if (TPrintPage* print = FPage.IfBuilt()) print->SetInitialized(On);
}
