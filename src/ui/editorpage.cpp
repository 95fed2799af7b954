/*
 * Lays out the certificate page and wires its form, field navigator, pickers and goods grid
 * together, then keeps the page-level rules: zoom-driven size and font, change tracking behind the
 * save and cancel buttons, and checks of typed values. Edits reach EditChange from the form and
 * GridChange from the grid model. FieldEnter and FieldLeave bracket each visit to a field, and the
 * value saved on entry drives both Cancel and the check on leaving. The Initialized flag and
 * FGridLock mute change tracking while the code itself fills controls or rows, and every
 * programmatic fill below sets and restores them around the writes.
 */
#include "editorpage.h"

#include "appevents.h"
#include "certdocuments.h"
#include "clientcodes.h"
#include "datacache.h"
#include "dirdata.h"
#include "dmremote.h"
#include "docimages.h"
#include "editorform.h"
#include "editornavigation.h"
#include "freedir.h"
#include "goodsgrid.h"
#include "goodslines.h"
#include "langtext.h"
#include "msgbox.h"
#include "table.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

constexpr int kPageWidth = 822;
constexpr int kPageHeight = 1334;
constexpr int kBaseFontPx = 11;

// Integer scaling of each channel, so (200, 100, 50) becomes (190, 95, 47); the fractions are
// dropped.
QColor Darker95(const QColor& c) {
    return QColor(c.red() * 95 / 100, c.green() * 95 / 100, c.blue() * 95 / 100);
}

} // namespace

TEditorPage::TEditorPage(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("EditorPage"));
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    FForm = new TEditorForm(this);
    connect(FForm, &TEditorForm::Edited, this, &TEditorPage::EditChange);
    // The default opener opens the directory picker at the current zoom, the check callback runs
    // the page's own value check, and a replaced goods list counts as a grid change.
    FPickers = std::make_unique<TEditorPickers>(
        *FForm,
        [this](int DirId, const QString& SearchText, bool ShortView) {
            OpenDirectoryPicker(FZoom, DirId, this, SearchText, QString(), ShortView, &Remote());
        },
        [this](const QString& Name) { return CheckTypedValue(Name); }, [this] { GridChange(); });
    connect(FForm, &TEditorForm::PickerClicked, this,
            [this](const QString& Name) { FPickers->FieldButton(Name); });
    // Rows added, removed or edited in the model all go through GridChange, which ignores them
    // while FGridLock or a cleared Initialized is set.
    QStandardItemModel* m = GoodsGrid()->Model();
    connect(m, &QStandardItemModel::dataChanged, this, &TEditorPage::GridChange);
    connect(m, &QStandardItemModel::rowsInserted, this, &TEditorPage::GridChange);
    connect(m, &QStandardItemModel::rowsRemoved, this, &TEditorPage::GridChange);
    FNavigator = new TFieldNavigator(this, FForm);
    connect(FNavigator, &TFieldNavigator::FieldEntered, this, &TEditorPage::FieldEnter);
    connect(FNavigator, &TFieldNavigator::FieldLeft, this, &TEditorPage::FieldLeave);
    // Zoom first, so the page size and font exist before the captions are applied.
    SetZoom(100);
    ApplyLanguage();
}

TEditorPage::~TEditorPage() {
    // The documents list follows this page and holds its database: it goes
    // with the page, not at the end of the process after the SQL drivers. An
    // open documents window goes first, unsynchronised: nobody is left to ask.
    delete CertDocumentsWindow();
    FreeDocImgList();
    // The children go first, while the members their signals reach still exist.
    FNavigator->Detach();
    FNavigator->disconnect(this);
    // Each control is cut from both the form and the page, so destroying it cannot reach
    // EditChange or other handlers of a half-destroyed page.
    for (QWidget* w : FForm->Controls()) {
        w->disconnect(FForm);
        w->disconnect(this);
    }
    GoodsGrid()->Model()->disconnect(this);
    FForm->disconnect(this);
    FForm->Destroy();
}

QSize TEditorPage::PageSize(int Percent) {
    // At 50 percent this gives 411 x 667; the integer division truncates.
    return QSize(kPageWidth * Percent / 100, kPageHeight * Percent / 100);
}

QWidget* TEditorPage::Control(const QString& Name) const {
    return FForm->Control(Name);
}

TGoodsGrid* TEditorPage::GoodsGrid() const {
    return FForm->Goods();
}

void TEditorPage::ApplyLanguage() {
    FForm->ApplyLanguage();
}

void TEditorPage::SetZoom(int Percent) {
    // Values outside 10..400 are clamped, so SetZoom(500) gives 400 percent.
    FZoom = qBound(10, Percent, 400);
    ApplyZoom();
}

void TEditorPage::ApplyZoom() {
    const double z = FZoom / 100.0;
    setFixedSize(PageSize(FZoom));
    QFont f = font();
    // Rounded to the nearest pixel with a floor of 6: 150 percent gives 17 px, while 10 percent
    // gives 1.6, which is raised to 6.
    f.setPixelSize(qMax(6, int(kBaseFontPx * z + 0.5)));
    setFont(f);
    FForm->ApplyZoom(FZoom);
}

void TEditorPage::SetRemote(TdmRemote* Remote) {
    FRemote = Remote;
    FLock.SetRemote(Remote);
    // Text fields take no more than their database fields hold.
    FSizes = EditorFieldSizes(this->Remote());
    for (auto it = FSizes.Controls.cbegin(); it != FSizes.Controls.cend(); ++it)
        if (auto* e = qobject_cast<QLineEdit*>(Control(it.key()))) e->setMaxLength(it.value());
    GoodsGrid()->SetColumnSizes(FSizes.Goods);
    // The language box lists the table "language".
    auto* cb = qobject_cast<QComboBox*>(Control(QStringLiteral("ed_cor_lang")));
    if (!cb) return;
    const bool was = Initialized;
    // Refilling the box would otherwise look like a user edit in EditChange.
    Initialized = false;
    const QString current = cb->currentData().toString();
    cb->clear();
    // An empty first entry with empty data allows no language.
    cb->addItem(QString(), QString());
    TTable t;
    if (this->Remote().OpenTable(t, QStringLiteral("language"), kCertAlias, QString(), true))
        for (bool ok = t.First(); ok && !t.Eof(); ok = t.Next())
            cb->addItem(t.AsString(QStringLiteral("lngname_orig")),
                        t.AsString(QStringLiteral("lng")));
    // The previous selection is kept by its data; if it is no longer listed, findData gives -1 and
    // the empty first entry is chosen.
    cb->setCurrentIndex(qMax(0, cb->findData(current)));
    Initialized = was;
}

TdmRemote& TEditorPage::Remote() const {
    return FRemote ? *FRemote : *TdmRemote::Instance();
}

void TEditorPage::AttachScrollArea(QScrollArea* Area) {
    FNavigator->AttachScrollArea(Area);
}

void TEditorPage::FocusNextField(bool Forward) {
    FNavigator->FocusNextField(Forward);
}

void TEditorPage::FocusControl(const QString& Name) {
    FNavigator->FocusControl(Name);
}

void TEditorPage::EditCommand(TEditCommand Command) {
    if (Command == TEditCommand::FirstField) {
        FocusControl(QStringLiteral("col1_cor_cli_code"));
        // The first field is the client code, and the page scrolls back to its top.
        FNavigator->ScrollToTop();
    } else if (Command == TEditCommand::NextField || Command == TEditCommand::PriorField) {
        FocusNextField(Command == TEditCommand::NextField);
    } else {
        RunTextCommand(this, Command);
    }
}

// ---- values ----------------------------------------------------------------

QVariant TEditorPage::ControlValue(const QString& Name) const {
    return FForm->Value(Name);
}

void TEditorPage::SetControlValue(const QString& Name, const QVariant& Value) {
    FForm->SetValue(Name, Value);
}

TEditorContent TEditorPage::Content() const {
    TEditorContent c;
    // The grid is not a value control; its rows are taken in one piece below.
    for (const TEditorControl& ctl : EditorControls())
        if (ctl.Kind != TControlKind::Grid)
            c.SetValue(QLatin1String(ctl.Name), ControlValue(QLatin1String(ctl.Name)));
    c.Goods = GoodsGrid()->Rows();
    return c;
}

void TEditorPage::SetContent(const TEditorContent& Content) {
    const bool was = Initialized;
    // With Initialized cleared and FGridLock set, filling the controls and rows does not count as
    // an edit.
    Initialized = false;
    for (const TEditorControl& ctl : EditorControls())
        if (ctl.Kind != TControlKind::Grid)
            SetControlValue(QLatin1String(ctl.Name), Content.Value(QLatin1String(ctl.Name)));
    FForm->ClearErrorMarks();
    FGridLock = true;
    GoodsGrid()->SetRows(Content.Goods);
    FGridLock = false;
    Initialized = was;
}

bool TEditorPage::HasErrorMark(const QString& Name) const {
    return FForm->HasErrorMark(Name);
}

void TEditorPage::SetErrorMark(const QString& Name, bool On) {
    FForm->SetErrorMark(Name, On);
}

// ---- change tracking -------------------------------------------------------

void TEditorPage::EditChange(QObject* Sender) {
    // Consecutive edits from the same control count once: FEditChange is cleared when a field is
    // entered or left, so typing five characters into one field raises FEditChangeCount by one.
    if (!Initialized) return;
    if (Sender != FEditChange) {
        FEditChange = Sender;
        ++FEditChangeCount;
        SetDataChanged(true);
        SetCancelEnabled(true);
    }
    // A change of the language box also switches the certificate language.
    if (Sender && Sender->objectName() == QLatin1String("ed_cor_lang"))
        SetCertLanguage(static_cast<QComboBox*>(Sender)->currentData().toString());
}

void TEditorPage::GridChange() {
    if (FGridLock || !Initialized) return;
    FGridChange = true;
    SetDataChanged(true);
    SetCancelEnabled(true);
}

void TEditorPage::SetDataChanged(bool Changed) {
    // Clearing is refused while any source of change is still pending, so Cancel on one field
    // cannot clear the flag while the grid or another field is still changed.
    if (!Changed && (FDocImgChanged || FGridChange || FEditChangeCount > 0)) return;
    if (Changed == FDataChanged) return;
    FDataChanged = Changed;
    Q_EMIT DataChangedChanged(Changed);
}

void TEditorPage::ResetChangeFlags() {
    FEditChangeCount = 0;
    FGridChange = false;
    FDocImgChanged = false;
    SetDataChanged(false);
}

void TEditorPage::SetDocImgChanged(bool Changed) {
    FDocImgChanged = Changed;
    // Raising the image flag sets the data flag, but clearing it leaves FDataChanged as it was;
    // only ResetChangeFlags clears all sources together.
    SetDataChanged(FDataChanged || Changed);
}

void TEditorPage::SetCancelEnabled(bool Enabled) {
    if (FCancelEnabled == Enabled) return;
    FCancelEnabled = Enabled;
    Q_EMIT CancelEnabledChanged(Enabled);
}

void TEditorPage::FieldEnter(QWidget* W) {
    // Cancel stays off until this field is edited, and the value on entry is what Cancel restores
    // and what FieldLeave compares against.
    SetCancelEnabled(false);
    FEditChange = nullptr;
    FFocusValue = ControlValue(W->objectName());
    auto* frame = qobject_cast<QFrame*>(W->parentWidget());
    // Only a panel frame is tinted, not the page itself; its own colour is kept so FieldLeave can
    // put it back.
    if (frame && frame != this) {
        FDarkened = frame;
        FPanelColor = frame->palette().color(QPalette::Window);
        QPalette p = frame->palette();
        p.setColor(QPalette::Window, Darker95(FPanelColor));
        frame->setPalette(p);
    }
}

void TEditorPage::FieldLeave(QWidget* W) {
    FEditChange = nullptr;
    // FDarkened is a guarded pointer, so a panel destroyed meanwhile is skipped.
    if (FDarkened) {
        QPalette p = FDarkened->palette();
        p.setColor(QPalette::Window, FPanelColor);
        FDarkened->setPalette(p);
        FDarkened = nullptr;
    }
    // Checked only when the value changed: tabbing through a field leaves it as it is.
    const QString name = W->objectName();
    const QVariant value = ControlValue(name);
    if (value != FFocusValue) {
        FForm->ShowNormalized(name, value);
        CheckTypedValue(name);
    }
}

void TEditorPage::CancelClick() {
    const QString name = FNavigator->NameOfFocused();
    // For the grid, Cancel reloads the stored goods of the certificate, or empties the grid for a
    // certificate not yet stored (cor_id 0).
    if (name == kGoodsGrid) {
        QList<TGoodsRow> rows;
        if (cor_id > 0) LoadGoods(Remote(), cor_id, rows);
        FGridLock = true;
        GoodsGrid()->SetRows(rows);
        FGridLock = false;
        FGridChange = false;
        // This clears the data flag only if no field edits or image changes are still pending.
        SetDataChanged(false);
    } else if (!name.isEmpty() && ControlValue(name) != FFocusValue) {
        const bool was = Initialized;
        Initialized = false;
        // The entry value is written back with tracking off, and one counted edit is taken back,
        // never going below zero.
        SetControlValue(name, FFocusValue);
        Initialized = was;
        if (FEditChangeCount > 0) --FEditChangeCount;
        SetDataChanged(false);
        FEditChange = nullptr;
    }
    SetCancelEnabled(false);
}

// ---- checks of typed values ------------------------------------------------

bool TEditorPage::CheckTypedValue(const QString& Name) {
    // With no record open, nothing is checked and every value passes.
    if (FMode == TEditorMode::emNone) return true;
    const QVariant value = ControlValue(Name);
    const QString text = value.toString().trimmed();
    // An empty or blank value is accepted and its mark removed.
    if (text.isEmpty()) {
        SetErrorMark(Name, false);
        return true;
    }
    if (const TEditorControl* c = FindEditorControl(Name);
        c && (c->Kind == TControlKind::Date || c->Kind == TControlKind::Time)) {
        // A date or time field passes only when its value carries the date or time type.
        const bool ok =
            value.typeId() == (c->Kind == TControlKind::Date ? QMetaType::QDate : QMetaType::QTime);
        SetErrorMark(Name, !ok);
        return ok;
    }
    if (const TCountryField* cf = CountryField(Name)) {
        TDataCache* cache = TDataCache::Instance();
        // Without the data cache the code cannot be checked and is accepted.
        if (!cache) return true;
        if (!cache->FindKey(QStringLiteral("earth"), QStringLiteral("a2code"), text)) {
            SetErrorMark(Name, true);
            return false;
        }
        const QString lang = ControlValue(QStringLiteral("ed_cor_lang")).toString();
        // The paired name field is filled from the cache in the certificate language, English for
        // any language other than UK or RU.
        const QString column = lang == QLatin1String("UK")   ? QStringLiteral("NAME_UA")
                               : lang == QLatin1String("RU") ? QStringLiteral("NAME_RU")
                                                             : QStringLiteral("NAME_EN");
        SetControlValue(QLatin1String(cf->Name), cache->GetValuesByName(column).toString());
        SetErrorMark(Name, false);
        return true;
    }
    if (Name == QLatin1String("col1_cor_cli_code")) {
        // The client code must pass IsValidEdrpou.
        const bool ok = IsValidEdrpou(text);
        SetErrorMark(Name, !ok);
        return ok;
    }
    return true;
}

bool TEditorPage::CheckUnitCode(int Row, const QString& Code, const QVariant& Previous) {
    Q_UNUSED(Previous);
    if (FMode == TEditorMode::emNone) return true;
    TDataCache* cache = TDataCache::Instance();
    if (!cache) return true;
    QString name;
    // An unknown code returns false and leaves the row as it is.
    if (!LookupUnitName(*cache, Code, name)) return false;
    QStandardItemModel* m = GoodsGrid()->Model();
    // The unit name cell is filled from the lookup, or emptied when the name is blank; the model
    // change then reaches GridChange.
    m->setData(m->index(Row, gcUnitName), name.isEmpty() ? QVariant() : QVariant(name),
               Qt::EditRole);
    return true;
}

// ---- goods commands --------------------------------------------------------

void TEditorPage::AddGoodBtnClick() {
    GoodsGrid()->AddRow();
}

void TEditorPage::DblGoodBtnClick() {
    GoodsGrid()->DuplicateCurrent();
}

void TEditorPage::GoodFromBtnClick() {
    FPickers->Open(DIR_GOODS, QString(), false);
}

void TEditorPage::UnitPickerClick() {
    FPickers->UnitButton();
}

// ---- pickers ---------------------------------------------------------------

void TEditorPage::SetPickerOpener(TPickerOpener Opener) {
    FPickers->SetOpener(std::move(Opener));
}

bool TEditorPage::ApplyDirAnswer(int DirId, const QString& Xml) {
    return FPickers->Apply(DirId, Xml);
}

void TEditorPage::GoodToBtnClick() {
    // The open cell editor is committed first so that the text just typed is in the row that gets
    // stored.
    GoodsGrid()->CommitOpenEditor();
    const QModelIndex cur = GoodsGrid()->currentIndex();
    if (GoodsGrid()->Model()->rowCount() == 0 || !cur.isValid()) return;
    const TGoodsRow row = GoodsGrid()->Rows().value(cur.row());
    StoreGoodInDirectory(Remote(), row.Cells[gcName].toString(), row.Cells[gcUnitCode].toString(),
                         row.Cells[gcUnitName].toString());
}

void TEditorPage::DelGoodBtnClick() {
    const QModelIndex cur = GoodsGrid()->currentIndex();
    if (!cur.isValid()) return;
    const QVariant name = GoodsGrid()->Model()->index(cur.row(), gcName).data(Qt::EditRole);
    // A row with a blank name is removed without asking; any other row needs a Yes.
    if (!IsBlankValue(name) &&
        MessageBoxLang(this,
                       QString::fromUtf8("Удалить данные о товаре?|Вилучити дані про товар ?"),
                       QString::fromUtf8(kWarningCaption), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    // The removal reaches GridChange through rowsRemoved.
    GoodsGrid()->Model()->removeRow(cur.row());
}

// ---- events ----------------------------------------------------------------

bool TEditorPage::event(QEvent* e) {
    if (TAppEvent::Is(e, WM_DIRSELECT)) {
        auto* ae = static_cast<TAppEvent*>(e);
        // WParam carries the directory id; Result is 1 when the answer was applied and 0
        // otherwise.
        ae->Result = ApplyDirAnswer(int(ae->WParam()), ae->Text()) ? 1 : 0;
        return true;
    }
    if (TAppEvent::Is(e, WM_FOCUSCONTROL)) {
        FocusControl(static_cast<TAppEvent*>(e)->Text());
        return true;
    }
    if (TAppEvent::Is(e, WM_SETORDERDOCS)) {
        if (auto* m = qobject_cast<QPlainTextEdit*>(Control(QStringLiteral("ed_order_docs")))) {
            m->setPlainText(static_cast<TAppEvent*>(e)->Text());
            // After the text is set, the memo is scrolled back to its start.
            m->moveCursor(QTextCursor::Start);
            m->ensureCursorVisible();
        }
        return true;
    }
    if (TAppEvent::Is(e, WM_DOCIMGCHANGED)) {
        // Only a WParam of 1 marks the images as changed; any other value clears the image flag.
        SetDocImgChanged(static_cast<TAppEvent*>(e)->WParam() == 1);
        return true;
    }
    // Events not handled above may be a drag of the page, which the navigator takes before the
    // frame sees them.
    if (FNavigator && FNavigator->PageMouseEvent(e)) return true;
    return QFrame::event(e);
}
