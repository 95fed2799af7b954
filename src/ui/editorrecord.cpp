#include "editorpage.h"

#include "appevents.h"
#include "certdocuments.h"
#include "dmremote.h"
#include "docimages.h"
#include "docsync.h"
#include "editorform.h"
#include "editornavigation.h"
#include "goodsgrid.h"
#include "langtext.h"
#include "msgbox.h"
#include "showerrors.h"

namespace {

const char* const kNotSavedText = "Сертификат не сохранен.|Сертифікат не збережено.";
const char* const kDocsNotSavedText =
    "Сертификат сохранен, но прилагаемые документы сохранить не удалось.|"
    "Сертифікат збережено, але документи, що додаються, зберегти не вдалося.";

} // namespace

// The record life cycle of the page: new, load, edit or copy, save, delete,
// the lock held while editing, and drafts of unsaved changes.

void TEditorPage::ReleaseLock() {
    FLock.Release();
}

void TEditorPage::NewCertificate() {
    ReleaseLock();
    ClearPage();
    Q_EMIT CertificateLoaded(0);
}

void TEditorPage::ClearPage() {
    Initialized = false;
    FEditChangeCount = 0;
    FGridChange = false;
    FDocImgChanged = false;
    FDataChanged = true;
    FEditChange = nullptr;
    FMode = TEditorMode::emNew;
    cor_id = 0;
    DocImgList().SetDatabase(Remote().GetDatabase(kCertAlias));
    DocImgList().SetCorID(0);
    TEditorContent c;
    ClearEditor(c);
    SetContent(c);
    FNavigator->ScrollToTop();
    SetDataChanged(false);
    Initialized = true;
}

bool TEditorPage::LoadCertificate(int CorId) {
    TEditorContent c = Content();
    if (!::LoadCertificate(Remote(), CorId, c)) return false;
    const bool was = Initialized;
    Initialized = false;
    SetContent(c);
    Initialized = was;
    cor_id = CorId;
    FMode = TEditorMode::emEdit;
    // Read again even for the same certificate: unsaved edits of an earlier visit go.
    TImfxImageDocuments& docs = DocImgList();
    docs.SetDatabase(Remote().GetDatabase(kCertAlias));
    docs.SetCorID(0);
    docs.SetCorID(CorId);
    return true;
}

bool TEditorPage::EditCertificate(int CorId, bool AsCopy) {
    if (!AsCopy && !FLock.Acquire(CorId)) {
        MessageBoxLang(this, QString::fromUtf8(kEditLocked), QString::fromUtf8(kWarningCaption),
                       MB_OK | MB_ICONWARNING);
        return false;
    }
    if (AsCopy) ReleaseLock();
    ClearPage();
    Initialized = false;
    const bool ok = LoadCertificate(CorId);
    if (AsCopy) {
        FMode = TEditorMode::emNew;
        cor_id = 0;
        // The copied documents are stored again under the new certificate.
        if (ok) DocImgList().SetIsNew();
        SetControlValue(QStringLiteral("ed_cor_fill_date"), QDate::currentDate());
    }
    Initialized = true;
    if (!ok) {
        if (!AsCopy) ReleaseLock();
        FMode = TEditorMode::emNone;
        cor_id = 0;
        MessageBoxLang(this, QString::fromUtf8(kLoadFailed), QString::fromUtf8(kWarningCaption),
                       MB_OK | MB_ICONWARNING);
    }
    Q_EMIT CertificateLoaded(cor_id);
    return ok;
}

bool TEditorPage::SaveCertificate(bool Closing) {
    // The documents window's rows belong to this save.
    CloseCertDocuments();
    FEditChange = nullptr;
    GoodsGrid()->CommitOpenEditor();
    // A new row nobody typed into is dropped, as an insertion without changes is cancelled.
    if (QStandardItemModel* m = GoodsGrid()->Model();
        m->rowCount() > 0 && GoodsGrid()->Rows().last() == TGoodsRow{}) {
        FGridLock = true;
        m->removeRow(m->rowCount() - 1);
        FGridLock = false;
    }
    const TEditorContent c = Content();
    if (const TWarnList bad = InvalidEditorValues(c, FSizes); !bad.isEmpty()) {
        // These cannot be stored at all: say which, and go to the first.
        QStringList lines;
        for (const TWarnLine& w : bad) {
            lines << w.Text;
            if (FindEditorControl(w.Control) && w.Control != kGoodsGrid)
                SetErrorMark(w.Control, true);
        }
        MessageBoxText(this,
                       GetLangText(QString::fromUtf8(kNotSavedText)) + QStringLiteral("\n") +
                           lines.join(u'\n'),
                       QString::fromUtf8(kWarningCaption), MB_OK | MB_ICONWARNING);
        FocusControl(bad.first().Control);
        return false;
    }
    const TAskUnfilled ask =
        FAskUnfilled ? FAskUnfilled : [this](const QString& q, const TWarnList& w) {
            return ShowUnfilledFields(this, q, w, FZoom);
        };
    if (!CheckEditorFields(c, ask)) return false;
    const TSaveResult r = ::SaveCertificate(Remote(), c, FMode == TEditorMode::emEdit ? cor_id : 0);
    if (!r.Ok) {
        // The save was rolled back; the page keeps its changes.
        MessageBoxText(
            this, GetLangText(QString::fromUtf8(kNotSavedText)) + QStringLiteral("\n") + r.Error,
            QString::fromUtf8(kWarningCaption), MB_OK | MB_ICONWARNING);
        return false;
    }
    cor_id = r.CorId;
    FMode = TEditorMode::emEdit;
    ResetChangeFlags();
    FLock.Acquire(cor_id);
    // The documents follow the stored certificate. Read back only after a good
    // save: a failed one keeps them in memory, still counted as a change.
    QString docsError;
    TImfxImageDocuments& docs = DocImgList();
    docs.SetDatabase(Remote().GetDatabase(kCertAlias));
    // A row the database refused is left out by the list's save: what was not
    // stored stays in the list for the next save and is reported, as is a list
    // that could not be written at all.
    const bool written = docs.UpdateCorID(cor_id, false, &docsError);
    const bool complete = written && AllDocumentsStored(docs);
    if (written && !complete)
        ReloadKeepingUnstored(docs);
    else if (complete && !Closing)
        docs.Load();
    if (!complete) {
        MessageBoxText(this,
                       GetLangText(QString::fromUtf8(kDocsNotSavedText)) +
                           (docsError.isEmpty() ? QString() : QStringLiteral("\n") + docsError),
                       QString::fromUtf8(kWarningCaption), MB_OK | MB_ICONWARNING);
        SetDocImgChanged(true);
    }
    Q_EMIT CertificateSaved(cor_id, r.ClientsCreated);
    if (!Closing && FLocateTarget)
        PostAppMessage(FLocateTarget, WM_LOCATECERT, cor_id, r.ClientsCreated);
    return true;
}

bool TEditorPage::AskSaveChanges(bool Closing) {
    if (FMode == TEditorMode::emNone || !FDataChanged) return true;
    const QString text =
        GetCurrentLanguage() == 1058
            ? QString::fromUtf8("Є незбережені дані !\r\n  Зберегти зміни ?")
            : QString::fromUtf8("Есть несохраненные данные !\r\n  Сохранить изменения ?");
    if (MessageBoxLang(this, text, QString::fromUtf8(kWarningCaption),
                       MB_YESNO | MB_ICONQUESTION) != IDYES) {
        // Declined: the changes go now, so no later command saves them.
        ResetChangeFlags();
        return true;
    }
    // Saved, or the editor stays with its changes (the reason was shown).
    return SaveCertificate(Closing);
}

bool TEditorPage::SaveOrCheckCertificate(int ListCorId) {
    if (FMode != TEditorMode::emNone && FDataChanged) return SaveCertificate(false);
    return CheckStoredCertificate(
        Remote(), ListCorId,
        FAskUnfilled ? FAskUnfilled : [this](const QString& q, const TWarnList& w) {
            return ShowUnfilledFields(this, q, w, FZoom);
        });
}

TDeleteOutcome TEditorPage::DeleteCertificate(int CorId) {
    const bool held = FLock.LockedId() == CorId && CorId > 0;
    if (held) FLock.Release();
    QString error;
    const TDeleteOutcome out = ::DeleteCertificate(
        Remote(), CorId,
        [this] {
            return MessageBoxLang(this, QString::fromUtf8(kDeleteCertQuestion),
                                  QString::fromUtf8(kWarningCaption),
                                  MB_YESNO | MB_ICONQUESTION) == IDYES;
        },
        &error);
    if (out == TDeleteOutcome::Locked)
        MessageBoxLang(this, QString::fromUtf8(kDeleteLocked), QString::fromUtf8(kWarningCaption),
                       MB_OK | MB_ICONWARNING);
    else if (out == TDeleteOutcome::Failed)
        MessageBoxText(this,
                       GetLangText(QString::fromUtf8(kDeleteFailed)) + QStringLiteral("\n") +
                           error.simplified(),
                       QString::fromUtf8(kWarningCaption), MB_OK | MB_ICONWARNING);
    if (held && out != TDeleteOutcome::Deleted) FLock.Acquire(CorId);
    if (out == TDeleteOutcome::Deleted && cor_id == CorId) {
        CloseCertDocuments();
        DocImgList().SetCorID(0);
        cor_id = 0;
        FMode = TEditorMode::emNone;
    }
    return out;
}

bool TEditorPage::SaveDraft(const QString& File) {
    GoodsGrid()->CommitOpenEditor();
    TEditorDraft d;
    d.Content = Content();
    d.CorId = FMode == TEditorMode::emEdit ? cor_id : 0;
    return SaveEditorDraft(File, d);
}

bool TEditorPage::RestoreDraft(const TEditorDraft& Draft) {
    if (Draft.CorId > 0) {
        if (!EditCertificate(Draft.CorId, false)) return false;
    } else {
        NewCertificate();
    }
    const bool was = Initialized;
    Initialized = false;
    SetContent(Draft.Content);
    Initialized = was;
    // What the draft brought is unsaved, as it was when the program ended.
    ++FEditChangeCount;
    SetDataChanged(true);
    return true;
}

void TEditorPage::LeaveEditor() {
    CloseCertDocuments();
    ReleaseLock();
    FMode = TEditorMode::emNone;
    ResetChangeFlags();
}
