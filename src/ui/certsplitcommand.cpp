#include "certsplitcommand.h"

#include "certsplit.h"
#include "editorpage.h"
#include "langtext.h"
#include "msgbox.h"

int RunSplitCommand(TEditorPage& Editor, TdmRemote& Remote, const TGoodsThatFit& Fit) {
    const QString caption = QString::fromUtf8(kWarningCaption);
    if (Editor.Mode() == TEditorMode::emNone) return 0;
    // The goods to move are the stored ones: what is typed is stored first.
    if (Editor.DataChanged() && !Editor.SaveCertificate(false)) return 0;
    const int id = Editor.CorId();
    if (id <= 0) return 0;
    QString error;
    const std::optional<int> keep = Fit(id, &error);
    if (!keep) {
        MessageBoxLang(&Editor, error, caption, MB_OK | MB_ICONWARNING);
        return 0;
    }
    // The editor holds the lock of the certificate it edits.
    const TSplitResult r =
        SplitCertificate(Remote, id, *keep, Editor.Mode() == TEditorMode::emEdit);
    const QString text = SplitOutcomeText(r, id);
    if (r.Outcome != TSplitOutcome::Split) {
        const bool info = r.Outcome == TSplitOutcome::NothingToMove;
        MessageBoxText(&Editor, text, caption,
                       MB_OK | (info ? MB_ICONINFORMATION : MB_ICONWARNING));
        return 0;
    }
    // The original's goods in the editor are stale now: the new one is shown.
    if (!Editor.EditCertificate(r.NewCorId, false)) return 0;
    MessageBoxText(&Editor, text, caption, MB_OK | MB_ICONINFORMATION);
    return r.NewCorId;
}
