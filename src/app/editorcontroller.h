// The editor page's side of the main window: the page made on first use in its
// scroll box, its commands, the save question on the way out, the draft left by
// an end from outside, and the windows that answer into it (attached documents,
// goods from a workbook, the split of goods that do not fit).
#pragma once

#include "lazypart.h"

#include <QObject>

class QScrollArea;
class TCertStatePanel;
class TEditorPage;
class TGoodsFitStatus;
class TMainFrm;
enum class TCmd;

class TEditorController : public QObject {
    Q_OBJECT
public:
    explicit TEditorController(TMainFrm& Frm);
    ~TEditorController() override;

    TEditorPage* Page() { return FPage.Get(); }
    TEditorPage* PageIfBuilt() const { return FPage.IfBuilt(); }
    // The scroll box around the page; made with it.
    QScrollArea* Scroll() { return FPage.Get() ? FScroll : nullptr; }
    TGoodsFitStatus* GoodsFit() const { return FGoodsFit; }
    // The customs state and history beside the page; made with it.
    TCertStatePanel* StatePanel() const { return FState; }
    // Reads them again (a reply came in).
    void RefreshState();
    // Before the window goes: the count no longer reports into it.
    void DropGoodsFit();

    // A command of the editor tab (clipboard, case, fields, save, cancel, documents).
    void Execute(TCmd Id);
    // The commands that act on the field with the focus, which their buttons never take.
    static bool IsTextCommand(TCmd Id);
    bool SaveEnabled() const { return FSaveEnabled; }
    bool CancelEnabled() const { return FCancelEnabled; }

    bool AskSaveChanges(bool Closing);
    bool Leave();
    void ResetChangeFlags();
    void SetDataChanged(bool Changed);
    bool DataChanged() const { return FDataChanged; }
    bool OfferDraft();
    // The page as the window is closed: a draft when nobody can answer, then let go.
    void SaveDraftIfChanged();
    void LeaveIfBuilt();

    void ApplyLanguage(bool Captions);
    void SetZoom(int Percent);
    void OpenDocuments();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    TEditorPage* Build();
    void Wire(TEditorPage* Page);
    void PlacePage();
    void SetSaveEnabled(bool Enabled);

    TMainFrm& F;
    TLazyPart<TEditorPage> FPage;
    QScrollArea* FScroll = nullptr;
    TCertStatePanel* FState = nullptr;
    TGoodsFitStatus* FGoodsFit = nullptr;
    bool FDataChanged = false;
    bool FSaveEnabled = false;
    bool FCancelEnabled = false;
};
