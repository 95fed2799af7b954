// The parameters page's side of the main window: the page made on first use in
// its scroll box, filled from the run's settings when its tab opens, taken back
// by "save", and the customs office picks it asks for.
#pragma once

#include "lazypart.h"

#include <QLineEdit>
#include <QObject>
#include <QPointer>

class QScrollArea;
class TAppEvent;
class TMainFrm;
class TSettingsPage;

class TSettingsController : public QObject {
    Q_OBJECT
public:
    explicit TSettingsController(TMainFrm& Frm);

    TSettingsPage* Page() { return FPage.Get(); }
    TSettingsPage* PageIfBuilt() const { return FPage.IfBuilt(); }

    // The settings of the run into the page, shown from its top.
    void Show();
    // The page's values into the settings in memory; the file is written when the window closes.
    void Store();
    void SetPickTarget(QLineEdit* Field) { FPickTarget = Field; }
    // A pick of the directory window for the customs office field; false when it is not one.
    bool TakePick(TAppEvent& Message);

private:
    TSettingsPage* Build();
    void SetUp(TSettingsPage* Settings);
    void PickCustoms(QLineEdit* Field, int DirId);

    TMainFrm& F;
    TLazyPart<TSettingsPage> FPage;
    QScrollArea* FScroll = nullptr;
    // The field of the page that a directory pick fills.
    QPointer<QLineEdit> FPickTarget;
};
