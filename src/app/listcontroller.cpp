#include "listcontroller.h"

#include "certlistmodel.h"
#include "certlistpage.h"
#include "dmremote.h"
#include "editorpage.h"
#include "langtext.h"
#include "mainfrm.h"
#include "replyreport.h"
#include "ribbon.h"

#include <QSqlDatabase>
#include <QStackedWidget>

TListController::TListController(TMainFrm& Frm, QStackedWidget* Pages) : QObject(&Frm), F(Frm) {
    FPage = new TCertListPage(Pages);
    connect(FPage->Model(), &TCertListModel::CertCountReady, this, [this] {
        // Said where the count was left blank: the list's own status, nothing else.
        if (F.FWndState == TWndState::wsList && F.Detail().isEmpty()) ShowCount();
    });
    connect(FPage, &TCertListPage::SearchApplied, this, [this](const QString& Error) {
        // Said in the status bar: a box on every keystroke would stop the typing.
        if (!Error.isEmpty())
            F.SetDetail(Error);
        else if (F.FWndState == TWndState::wsList)
            ShowCount();
    });
    connect(FPage, &TCertListPage::CommandRequested, &F, &TMainFrm::Execute);
    connect(FPage, &TCertListPage::StateActivated, this, &TListController::OpenLatestReply);
    connect(FPage, &TCertListPage::OrderChanged, &F, &TMainFrm::UpdateCommands);
    connect(FPage, &TCertListPage::SelectionChanged, this, [this] {
        if (F.FWndState == TWndState::wsList) ShowCount();
    });
    Pages->addWidget(FPage);
}

void TListController::Attach() {
    FAttached = true;
    FPage->Attach(F.tblCert.Active() ? F.tblCert.Database() : QSqlDatabase(), true);
    F.UpdateCommands();
}

void TListController::Detach() {
    FPage->Attach(QSqlDatabase());
}

void TListController::ShowStatus(const char* Format) {
    F.SetStatus(GetLangText("Сертификаты: список|Сертифікати: перелік"));
    FStatusFormat = Format;
    ShowCount();
}

void TListController::ShowCount() {
    // The count the list read when it was attached or refreshed; blank while a
    // long list is still being counted.
    const int count = FPage->Model()->KnownCertCount();
    const QString format = FPage->Searching()
                               ? QStringLiteral("найдено: %d|знайдено: %d")
                               : QString::fromUtf8(FStatusFormat ? FStatusFormat : "");
    QString detail = F.tblCert.Active() && count >= 0 && !format.isEmpty()
                         ? LangFormat(format, {count})
                         : QString();
    // Several chosen: the batch commands work on that many.
    if (const int chosen = FPage->SelectedCount(); chosen > 1 && F.tblCert.Active())
        detail += (detail.isEmpty() ? QString() : QStringLiteral(", ")) +
                  LangFormat(QStringLiteral("выделено: %d|виділено: %d"), {chosen});
    F.SetDetail(detail);
}

void TListController::ApplyOrder() {
    FPage->ApplyOrder();
    F.UpdateCommands();
}

bool TListController::Locate(int CorId) {
    const bool found = FPage->Locate(CorId);
    F.UpdateCommands();
    return found;
}

int TListController::CurrentCorId() const {
    return FPage->CurrentCorId();
}

bool TListController::HasCerts() const {
    return FPage->Model()->HasCerts();
}

void TListController::NewCertificate() {
    if (!F.tblCert.Active()) return;
    if (!F.LeaveEditor()) return;
    F.Editor()->NewCertificate();
    F.FCorId = 0;
    F.FWndState = TWndState::wsNew;
    if (F.FRibbon->ActiveTab() == ribEdit)
        F.SetStatus(GetLangText("Сертификаты: новый|Сертифікати: новий"));
    else
        F.FRibbon->SetActiveTab(ribEdit);
}

void TListController::OpenCurrent(bool Copy) {
    if (!F.tblCert.Active() || !HasCerts()) return;
    const int id = CurrentCorId();
    // A certificate locked elsewhere is refused with its warning; the list stays.
    if (id <= 0 || !F.Editor()->EditCertificate(id, Copy)) return;
    F.FCorId = F.Editor()->CorId();
    F.FWndState = Copy ? TWndState::wsNew : TWndState::wsEdit;
    F.FRibbon->SetActiveTab(ribEdit);
}

void TListController::DeleteCurrent() {
    if (!F.tblCert.Active() || !HasCerts()) return;
    const int id = CurrentCorId();
    const int row = FPage->CurrentRow();
    if (id <= 0) return;
    F.Editor()->DeleteCertificate(id);
    // Whatever came of it, the list shows the table as it is now.
    FPage->Refresh(row);
    ShowStatus("записей: %d|записів: %d");
    F.UpdateCommands();
}

void TListController::OpenLatestReply(int CorId) {
    TdmRemote* remote = TdmRemote::Instance();
    if (!F.tblCert.Active() || CorId <= 0 || !remote) return;
    // Nothing came back yet: the state is the certificate's, as a double click on the row.
    if (ShowLatestReplyReport(&F, *remote, CorId) == TReplyOpen::NoReply) F.Execute(TCmd::EditCert);
}
