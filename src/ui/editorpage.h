// The certificate editor page: a picture of the EUR.1 paper form with the
// exporter's application and its goods grid. The page keeps the change
// tracking and the checks of typed values; the form (editorform.h) builds the
// controls, the navigator (editornavigation.h) moves between them, the record
// life cycle (editorrecord.cpp), the picker protocol (editorpicker.h) and the
// text commands (editorclipboard.h) have files of their own. The records behind
// it live in certrecords.h; the main window embeds the page in its scroll box
// and drives it through the commands below.
#pragma once

#include "certrecords.h"
#include "editorclipboard.h"
#include "editordraft.h"
#include "editorpicker.h"
#include "goodsgrid.h"
#include "requiredfields.h"

#include <QFrame>
#include <QPointer>
#include <functional>
#include <memory>

class QScrollArea;
class TdmRemote;
class TEditorForm;
class TFieldNavigator;

enum class TEditorMode { emNone, emNew, emEdit };

class TEditorPage : public QFrame {
    Q_OBJECT
public:
    explicit TEditorPage(QWidget* parent = nullptr);
    ~TEditorPage() override;

    // The database client; the process-wide one when null.
    void SetRemote(TdmRemote* Remote);
    // Where WM_LOCATECERT goes after a save (the main window); none when null.
    void SetLocateTarget(QObject* Target) { FLocateTarget = Target; }
    // Lets the drag and the wheel of the page move this scroll box.
    void AttachScrollArea(QScrollArea* Area);
    // Page size follows the zoom in percent (100: 822 x 1334).
    void SetZoom(int Percent);
    int Zoom() const { return FZoom; }
    static QSize PageSize(int Percent);
    // Every caption, hint and placeholder of the page in the interface language.
    void ApplyLanguage();

    // Records.
    void NewCertificate();
    // Locked by another client (and not a copy): the warning, false.
    bool EditCertificate(int CorId, bool AsCopy);
    bool LoadCertificate(int CorId);
    bool SaveCertificate(bool Closing);
    // Asks about unsaved changes. True when the editor may be left: nothing to
    // save, saved, or declined (the changes are dropped). False: the save did
    // not happen and the editor keeps its changes.
    bool AskSaveChanges(bool Closing);
    // Unsaved changes are saved, else the stored certificate ListCorId is checked.
    bool SaveOrCheckCertificate(int ListCorId);
    TDeleteOutcome DeleteCertificate(int CorId);
    // Unsaved changes into a draft file, and back into the editor (the
    // certificate of a draft is locked as for editing; false when it cannot be).
    bool SaveDraft(const QString& File);
    bool RestoreDraft(const TEditorDraft& Draft);
    // The editor leaves the certificate (back to the list, print tab, closing).
    void LeaveEditor();

    // Change tracking.
    void SetDataChanged(bool Changed);
    void ResetChangeFlags();
    bool DataChanged() const { return FDataChanged; }
    bool CancelEnabled() const { return FCancelEnabled; }
    bool SaveEnabled() const { return FDataChanged && FMode != TEditorMode::emNone; }
    void SetDocImgChanged(bool Changed);
    TEditorMode Mode() const { return FMode; }
    int CorId() const { return cor_id; }

    // Commands of the ribbon.
    void CancelClick();
    void EditCommand(TEditCommand Command);
    void FocusNextField(bool Forward);
    void FocusControl(const QString& Name);

    // The content of the page without widgets, and back.
    TEditorContent Content() const;
    void SetContent(const TEditorContent& Content);
    QWidget* Control(const QString& Name) const;
    TGoodsGrid* GoodsGrid() const;
    bool HasErrorMark(const QString& Name) const;

    // A picker's answer (WM_DIRSELECT); false when not applied.
    bool ApplyDirAnswer(int DirId, const QString& Xml);
    // Opens a directory picker; tests replace it.
    using TPickerOpener = TEditorPickers::TOpener;
    void SetPickerOpener(TPickerOpener Opener);
    // Asks about unfilled fields; tests may replace it.
    void SetUnfilledAsk(TAskUnfilled Ask) { FAskUnfilled = std::move(Ask); }

    // Goods commands.
    void AddGoodBtnClick();
    void DblGoodBtnClick();
    void GoodFromBtnClick();
    void GoodToBtnClick();
    void DelGoodBtnClick();
    void UnitPickerClick();
    // Checks a typed unit code of the focused row; unknown codes are reverted.
    bool CheckUnitCode(int Row, const QString& Code, const QVariant& Previous);

Q_SIGNALS:
    void DataChangedChanged(bool Changed);
    void CancelEnabledChanged(bool Enabled);
    void CertificateSaved(int CorId, int ClientsCreated);
    // The page holds another certificate (0: a new one or none).
    void CertificateLoaded(int CorId);
    void ExcelImportRequested();
    void SplitRequested();
    void AddImagesRequested();

protected:
    bool event(QEvent* e) override;

private:
    // The defaults of a new certificate on the page; the lock stays as it is.
    void ClearPage();
    void ApplyZoom();
    void EditChange(QObject* Sender);
    void GridChange();
    void SetCancelEnabled(bool Enabled);
    void FieldEnter(QWidget* W);
    void FieldLeave(QWidget* W);
    bool CheckTypedValue(const QString& Control);
    void SetErrorMark(const QString& Control, bool On);
    QVariant ControlValue(const QString& Name) const;
    void SetControlValue(const QString& Name, const QVariant& Value);
    void ReleaseLock();
    TdmRemote& Remote() const;

    TEditorForm* FForm = nullptr;
    TFieldNavigator* FNavigator = nullptr;
    std::unique_ptr<TEditorPickers> FPickers;
    TdmRemote* FRemote = nullptr;
    QPointer<QObject> FLocateTarget;
    int FZoom = 100;

    TEditorMode FMode = TEditorMode::emNone;
    int cor_id = 0;
    bool Initialized = true;
    bool FDataChanged = false;
    QPointer<QObject> FEditChange;
    int FEditChangeCount = 0;
    bool FGridChange = false;
    bool FGridLock = false;
    bool FDocImgChanged = false;
    bool FCancelEnabled = false;
    QColor FPanelColor;
    QPointer<QFrame> FDarkened;
    QVariant FFocusValue; // value of the focused field when it got the focus
    TCertLock FLock;
    TFieldSizes FSizes;
    TAskUnfilled FAskUnfilled;
};
