// The print page's side of the main window: the preview made on first use, the
// print mode on the ribbon, the print commands of the list and the print tab,
// and the stored choices of the preview.
#pragma once

#include "lazypart.h"

#include <QObject>

class QAction;
class QButtonGroup;
class QMenu;
class QWidget;
class TMainFrm;
class TPrintPage;
struct TMainParams;
enum class TCmd;

class TPrintController : public QObject {
    Q_OBJECT
public:
    explicit TPrintController(TMainFrm& Frm);

    TPrintPage* Page() { return FPage.Get(); }
    TPrintPage* PageIfBuilt() const { return FPage.IfBuilt(); }

    // The print mode's radio buttons, a ribbon group's widget.
    QWidget* BuildModeBox();
    // The print button's menu: the table's entries, then the document masks.
    void SetMenu(QMenu* Menu) { FMenu = Menu; }
    void AddDocMaskEntries();
    int Mode() const;
    void SetMode(int Mode);

    // A print command of the list (certificate or statement) or of the print tab.
    void Execute(TCmd Id);
    // The preview of the certificate to print when the print tab is entered; false when none.
    bool ShowForTab(int CorId);
    // The stored choices into the page, and back (a page never opened changed nothing).
    void LoadParams(const TMainParams& Params);
    void StoreParams(TMainParams& Params) const;
    void ApplyLanguage();
    void SetInitialized(bool On);

private:
    TPrintPage* Build();
    void SetUp(TPrintPage* Print);
    void ApplyParams(TPrintPage* Print);

    TMainFrm& F;
    TLazyPart<TPrintPage> FPage;
    QButtonGroup* FMode = nullptr;
    QMenu* FMenu = nullptr;
    int FPrintedCorId = 0;
};
