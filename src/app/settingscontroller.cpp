/*
 * Places the parameters page, made on first use, centred in a scroll area in slot 3 of the main
 * frame, and moves settings between it and the frame's parameters. Show fills it from
 * F.FParams.Mail and the directory object's folder, Store copies it back, and PickCustoms
 * remembers the field so that TakePick can write the picked code into it.
 */
#include "settingscontroller.h"

#include "appevents.h"
#include "dircommon.h"
#include "dirdata.h"
#include "freedir.h"
#include "mainfrm.h"
#include "settingspage.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

TSettingsController::TSettingsController(TMainFrm& Frm) : QObject(&Frm), F(Frm) {
    // Build makes the page and SetUp connects it; SetUp uses FScroll, which only Build sets.
    FPage = TLazyPart<TSettingsPage>([this] { return Build(); },
                                     [this](TSettingsPage* p) { SetUp(p); });
}

TSettingsPage* TSettingsController::Build() {
    // The panel stands in the middle of the page.
    FScroll = new QScrollArea(F.Slot(3));
    FScroll->setObjectName(QStringLiteral("sbSet"));
    FScroll->setWidgetResizable(true);
    auto* holder = new QWidget;
    auto* h = new QHBoxLayout(holder);
    auto* settings = new TSettingsPage(holder);
    // Stretches of 1, 4 and 1 give the page two thirds of the width, up to 820 pixels, so it stays
    // centred on a wide window.
    settings->setMaximumWidth(820);
    h->addStretch(1);
    h->addWidget(settings, 4);
    h->addStretch(1);
    FScroll->setWidget(holder);
    F.PutIntoSlot(3, FScroll);
    return settings;
}

void TSettingsController::SetUp(TSettingsPage* Settings) {
    connect(Settings, &TSettingsPage::PickCustoms, this, &TSettingsController::PickCustoms);
    F.StopWheel(FScroll);
    F.ApplyCaptions(FScroll, nullptr);
}

void TSettingsController::Show() {
    FPage->Load(F.FParams.Mail,
                TDirCommon::Instance() ? TDirCommon::Instance()->ImfxFilesDir() : QString());
    FScroll->verticalScrollBar()->setValue(0);
}

void TSettingsController::Store() {
    QString imfx;
    FPage->Store(F.FParams.Mail, imfx);
    if (TDirCommon* common = TDirCommon::Instance()) common->SetImfxFilesDir(imfx);
}

void TSettingsController::PickCustoms(QLineEdit* Field, int DirId) {
    FPickTarget = Field;
    const auto* main = FPage->findChild<QLineEdit*>(QStringLiteral("edDuaneCode"));
    OpenDirectoryPicker(F.FZoomPercent, DirId, &F, Field->text(),
                        CustomsOfficeFilter(DirId, main ? main->text() : QString()));
}

bool TSettingsController::TakePick(TAppEvent& Message) {
    // Picks of the parameters page: the customs office code.
    if ((Message.WParam() != 700 && Message.WParam() != 800) || !FPickTarget) return false;
    const auto records = ParseDirAnswer(Message.Text());
    if (!records.isEmpty())
        FPickTarget->setText(DirAnswerValue(records.first(), QStringLiteral("CODE")));
    Message.Result = 1;
    return true;
}
