// The editor's picker protocol: a directory picker is opened for a field or
// the goods grid and answers later (WM_DIRSELECT); the answer fills the field
// or the grid row that asked.
#pragma once

#include <QString>
#include <functional>

class TEditorForm;

class TEditorPickers {
public:
    // Opens the picker of directory DirId with SearchText searched, in the short list or not.
    using TOpener = std::function<void(int DirId, const QString& SearchText, bool ShortView)>;
    // Check: the typed-value check of a control; GoodsReplaced: the grid's rows were replaced.
    TEditorPickers(TEditorForm& Form, TOpener Default, std::function<bool(const QString&)> Check,
                   std::function<void()> GoodsReplaced);

    // Tests replace the opener; an empty one restores the default.
    void SetOpener(TOpener Opener) { FOpener = std::move(Opener); }
    void Open(int DirId, const QString& SearchText, bool ShortView);
    // The picker button of a field (or "col3_client"); the unit picker of the goods grid.
    void FieldButton(const QString& Name);
    void UnitButton();
    // The answer of directory DirId; false when it was not applied (then it is ignored).
    bool Apply(int DirId, const QString& Xml);

private:
    TEditorForm& FForm;
    TOpener FDefault;
    TOpener FOpener;
    std::function<bool(const QString&)> FCheck;
    std::function<void()> FGoodsReplaced;
    QString FAsking; // the control whose picker is open
};
