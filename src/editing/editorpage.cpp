/*
 * Builds and runs the certificate editor page: a fixed-size frame drawn like the paper form, with
 * framed boxes placed at base coordinates and scaled by zoom, each holding controls from the
 * editorcontent table. Values pass between widgets and TEditorContent through ControlValue,
 * SetControlValue, Content and SetContent. While Initialized is true, edits raise a change count
 * and the data-changed and cancel-enabled signals; programmatic loads clear Initialized so they
 * stay silent. An event filter on each input control tracks entry and leaving, driving panel
 * highlight, cancel and value checks, and turns Enter and arrow keys into field moves. Loading,
 * saving, locking, deleting and drafts go through the remote database and the document list.
 */
#include "editorpage.h"

#include "appevents.h"
#include "certdocuments.h"
#include "clientcodes.h"
#include "datacache.h"
#include "editordraft.h"
#include "dirdata.h"
#include "dmremote.h"
#include "docimages.h"
#include "docsync.h"
#include "freedir.h"
#include "goodsgrid.h"
#include "goodslines.h"
#include "langtext.h"
#include "msgbox.h"
#include "showerrors.h"
#include "table.h"
#include "typedtext.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

// Page size in pixels at 100% zoom; the frames' base rectangles are in the same units.
constexpr int kPageWidth = 822;
constexpr int kPageHeight = 1334;
// Font pixel size at 100%, scaled with the zoom in ApplyZoom.
constexpr int kBaseFontPx = 11;
const QColor kBoxColour(0xFA, 0xFA, 0xF5);
const QColor kApplicationColour(0xFF, 0xF4, 0xD6);

const char* const kDateFormat = "dd.MM.yyyy";
const char* const kTimeFormat = "HH:mm";
const char* const kNotSavedText = "Сертификат не сохранен.|Сертифікат не збережено.";
const char* const kDocsNotSavedText = "Сертификат сохранен, но прилагаемые документы сохранить не удалось.|"
                                      "Сертифікат збережено, але документи, що додаються, зберегти не вдалося.";
// Properties that carry a widget's bilingual texts for the language switch.
const char* const kTextProperty = "pelmoText";
const char* const kHintProperty = "pelmoHint";
const char* const kPlaceholderProperty = "pelmoPlaceholder";
const char* const kErrorMarkHint = "Ошибка в значении поля|Помилка у значенні поля";

// Country code fields by tag, with the name field of the same box.
struct TCountryField {
    const char* Code;
    const char* Name;
    int Tag;
};
// Each code field is paired with the name field of its box, which is filled after a check or a
// pick. Tag is put on the picker action as its "tag" property.
const TCountryField kCountryFields[] = {
    {"col1_cor_cli_cnt", "col1_cor_cli_cnt_name", 1}, {"ed_cor_btw2_code", "ed_cor_btw2_name", 2},
    {"col3_cor_cli_cnt", "col3_cor_cli_cnt_name", 3}, {"ed_cor_orig_code", "ed_cor_orig_name", 4},
    {"ed_cor_dest_code", "ed_cor_dest_name", 5},
};
// Returns nullptr when Code is not one of the country code fields.
const TCountryField* CountryField(const QString& Code) {
    for (const TCountryField& f : kCountryFields)
        if (Code == QLatin1String(f.Code))
            return &f;
    return nullptr;
}

// Labels shown beside the controls (the form's own words).
const char* LabelSource(const QString& Name) {
    // Controls without a side label get nullptr, and MakeLabel then leaves the label empty.
    static const QHash<QString, const char*> labels = {
        {"col1_cor_cli_code", "Код ЕДРПОУ|Код ЄДРПОУ"},
        {"col1_cor_cli_name", "name"},
        {"col1_cor_cli_adr", "address"},
        {"col1_cor_cli_cnt", "country"},
        {"ed_cor_lang", "Язык заполнения сертификата|Мова заповнення сертифікату"},
        {"ed_cor_number", "EUR.1 №"},
        {"ed_cor_btw2_code", "(code, name)"},
        {"col3_cor_cli_name", "name"},
        {"col3_cor_cli_adr", "address"},
        {"col3_cor_cli_cnt", "country"},
        {"ed_cor_orig_code", "(code, name)"},
        {"ed_cor_dest_code", "5. Country, group of countries or territory of destination (code, name)"},
        {"ed_cor_iss_place", "Place"},
        {"ed_cor_iss_date", "Date"},
        {"ed_cor_iss_name", "Signature"},
        {"ed_cor_fill_place", "Place"},
        {"ed_cor_fill_date", "Date"},
        {"ed_cor_fill_name", "Signature"},
        {"ed_order_conds", "Обстоятельства, которые позволили товарам соответствовать указанным выше условиям|"
                           "Обставини, які дозволили товарам відповідати зазначеним вище умовам"},
        {"ed_order_docs", "Документы, прилагаемые к заявке|Документи, що додаються до заяви"},
        {"ed_cor_md_num", "Номер ТД|Номер МД"},
        {"ed_cor_md_type", "Тип ТД|Тип МД"},
        {"ed_cor_md_date", "Дата ТД|Дата МД"},
        {"ed_order_place", "Место заявки|Місце заяви"},
        {"col_date", "Дата заявки|Дата заяви"},
        {"ed_order_issued", "Податель заявки|Подавач заяви"},
    };
    return labels.value(Name);
}

// Shows the bilingual caption, hint and placeholder kept on an object in the
// interface language (again at every language switch).
void ShowLangTexts(QObject* o) {
    // Each property is applied only when it was set, and only to a widget type that has that text;
    // on other types it is ignored.
    if (const QVariant text = o->property(kTextProperty); text.isValid()) {
        const QString t = GetLangText(text.toString());
        if (auto* l = qobject_cast<QLabel*>(o))
            l->setText(t);
        else if (auto* b = qobject_cast<QAbstractButton*>(o))
            b->setText(t);
        else if (auto* a = qobject_cast<QAction*>(o))
            a->setText(t);
    }
    if (const QVariant hint = o->property(kHintProperty); hint.isValid()) {
        if (auto* w = qobject_cast<QWidget*>(o))
            w->setToolTip(GetLangText(hint.toString()));
        else if (auto* a = qobject_cast<QAction*>(o))
            a->setToolTip(GetLangText(hint.toString()));
    }
    if (const QVariant placeholder = o->property(kPlaceholderProperty); placeholder.isValid())
        if (auto* e = qobject_cast<QLineEdit*>(o))
            e->setPlaceholderText(GetLangText(placeholder.toString()));
}

void SetLangText(QObject* o, const char* Text) {
    // The text is kept in a property so that ApplyLanguage can set it again after a language
    // switch.
    o->setProperty(kTextProperty, QString::fromUtf8(Text));
    ShowLangTexts(o);
}

void SetLangHint(QObject* o, const char* Text) {
    o->setProperty(kHintProperty, QString::fromUtf8(Text));
    ShowLangTexts(o);
}

QLabel* MakeLabel(const QString& Name, QWidget* Parent) {
    // The labels the main window's caption list names.
    static const QHash<QString, const char*> names = {
        {"ed_cor_lang", "lbl_language"},   {"ed_order_conds", "lbl_conditions"}, {"ed_order_docs", "lbl_documents"},
        {"ed_order_place", "lbl_place"},   {"col_date", "lbl_date"},             {"ed_order_issued", "lbl_sign"},
        {"ed_cor_md_num", "lblDeclNum"},   {"ed_cor_md_date", "lblDeclDate"},    {"ed_cor_md_type", "lblDeclType"}};
    auto* l = new QLabel(Parent);
    // Only these labels get object names; all others stay unnamed.
    if (const char* n = names.value(Name))
        l->setObjectName(QLatin1String(n));
    // The label's text is set only when LabelSource knows the control.
    if (const char* src = LabelSource(Name))
        SetLangText(l, src);
    return l;
}

bool IsCountryName(const QString& Name) {
    for (const TCountryField& f : kCountryFields)
        if (Name == QLatin1String(f.Name))
            return true;
    return false;
}

// Each channel is scaled to 95% with integer division, so 250 becomes 237 and kBoxColour (250,
// 250, 245) turns into (237, 237, 232). The result is always opaque.
QColor Darker95(const QColor& c) { return QColor(c.red() * 95 / 100, c.green() * 95 / 100, c.blue() * 95 / 100); }

} // namespace

// ---- TEditorPage: building -------------------------------------------------

TEditorPage::TEditorPage(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("EditorPage"));
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    // The controls must exist before SetZoom and ApplyLanguage, which walk the frames and children
    // that BuildPage creates.
    BuildPage();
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
    for (QWidget* w : std::as_const(FControls)) {
        w->removeEventFilter(this);
        w->disconnect(this);
    }
    if (GoodsGrid)
        GoodsGrid->Model()->disconnect(this);
    FControls.clear();
    // Cleared so that eventFilter no longer treats any object as the viewport.
    FViewport = nullptr;
    // The frames are deleted here, while FFrames and the other members still exist; their children
    // go with them.
    for (const auto& fr : std::as_const(FFrames))
        delete fr.first;
    FFrames.clear();
    GoodsGrid = nullptr;
}

// Integer scaling: at 150% the 822 × 1334 page becomes 1233 × 2001.
QSize TEditorPage::PageSize(int Percent) { return QSize(kPageWidth * Percent / 100, kPageHeight * Percent / 100); }

// Creates one box of the form with a two-column grid whose row 0 holds the caption, so controls
// start at row 1. The base rectangle is kept for ApplyZoom to place the frame.
QFrame* TEditorPage::AddFrame(const char* Name, const QRect& Base, const QString& Caption, bool Application) {
    auto* f = new QFrame(this);
    f->setObjectName(QLatin1String(Name));
    f->setFrameShape(QFrame::Box);
    f->setAutoFillBackground(true);
    QPalette p = f->palette();
    p.setColor(QPalette::Window, Application ? kApplicationColour : kBoxColour);
    f->setPalette(p);
    auto* g = new QGridLayout(f);
    g->setContentsMargins(4, 2, 4, 4);
    g->setHorizontalSpacing(4);
    g->setVerticalSpacing(2);
    if (!Caption.isEmpty()) {
        // The caption is escaped, so characters such as & or < in form text show literally inside
        // the bold markup.
        auto* l = new QLabel(QStringLiteral("<b>%1</b>").arg(Caption.toHtmlEscaped()), f);
        l->setWordWrap(true);
        g->addWidget(l, 0, 0, 1, 2);
    }
    FFrames.append({f, Base});
    return f;
}

// Creates the widget for a control's kind, wires its change signal to EditChange and registers it
// by name in FControls and the tab order. The grid kind returns nullptr, because BuildPage builds
// the goods grid itself.
QWidget* TEditorPage::MakeControl(const TEditorControl& C, QWidget* Parent) {
    const QString name = QLatin1String(C.Name);
    QWidget* w = nullptr;
    switch (C.Kind) {
    case TControlKind::Memo: {
        auto* m = new QPlainTextEdit(Parent);
        m->setTabChangesFocus(true);
        connect(m, &QPlainTextEdit::textChanged, this, [this, m] { EditChange(m); });
        w = m;
        break;
    }
    case TControlKind::Lookup: {
        auto* cb = new QComboBox(Parent);
        // A leading item with empty text and empty data stands for no value.
        cb->addItem(QString(), QString());
        connect(cb, &QComboBox::currentIndexChanged, this, [this, cb] { EditChange(cb); });
        w = cb;
        break;
    }
    case TControlKind::Grid:
        return nullptr;
    default: {
        auto* e = new QLineEdit(Parent);
        if (C.Kind == TControlKind::Date) {
            // The date placeholder goes into the property, so ShowLangTexts shows it in the
            // interface language.
            e->setValidator(new TDateValidator(e));
            e->setProperty(kPlaceholderProperty, QString::fromUtf8(kDatePlaceholder));
        } else if (C.Kind == TControlKind::Time) {
            e->setValidator(new TTimeValidator(e));
            e->setPlaceholderText(QStringLiteral("--:--"));
        } else if (C.Kind == TControlKind::UpperText) {
            // Typed text is upper-cased in the user's locale. The cursor position is put back,
            // because setText would move the cursor to the end.
            connect(e, &QLineEdit::textEdited, e, [e](const QString& t) {
                const QString up = QLocale().toUpper(t);
                if (up != t) {
                    const int pos = e->cursorPosition();
                    e->setText(up);
                    e->setCursorPosition(pos);
                }
            });
        }
        connect(e, &QLineEdit::textChanged, this, [this, e] { EditChange(e); });
        // Each line edit gets a hidden warning icon at its left edge, which SetErrorMark shows and
        // hides by control name.
        QAction* mark = e->addAction(style()->standardIcon(QStyle::SP_MessageBoxWarning), QLineEdit::LeadingPosition);
        mark->setVisible(false);
        FErrorMarks.insert(name, mark);
        w = e;
        break;
    }
    }
    // The object name is the control name: FControls, IsInputControl, NameOfFocused and the change
    // handlers all find controls by it.
    w->setObjectName(name);
    w->installEventFilter(this);
    FControls.insert(name, w);
    FTabOrder << name;
    return w;
}

void TEditorPage::AddPicker(QLineEdit* Edit, int Tag) {
    // The picker is an action inside the line edit's right edge, named after the edit plus
    // "Button".
    QAction* a = Edit->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::TrailingPosition);
    a->setObjectName(Edit->objectName() + QStringLiteral("Button"));
    a->setProperty("tag", Tag);
    SetLangHint(a, "выбрать из справочника|вибрати з довідника");
    const QString name = Edit->objectName();
    // The name is captured, because PickerButtonClick picks the directory by control name.
    connect(a, &QAction::triggered, this, [this, name] { PickerButtonClick(name); });
}

void TEditorPage::BuildPage() {
    struct TFrameDef {
        TEditorFrame Frame;
        const char* Name;
        QRect Base;
        const char* Caption;
    };
    // Base rectangles in 100% page pixels, in rows as on the paper; neighbouring boxes overlap by
    // one pixel so their borders meet.
    const TFrameDef frames[] = {
        {frBox1, "pnlBox1", {40, 40, 371, 184}, "1. Exporter (name, address, country)"},
        {frBox2, "pnlBox2", {410, 40, 371, 184}, "2. Certificate used in preferential trade between UKRAINE and"},
        {frBox3, "pnlBox3", {40, 223, 371, 177}, "3. Consignee (name, full address, country) "},
        {frBox45, "pnlBox45", {410, 223, 371, 177},
         "4. Country, group of countries or territory in which the products are considered as originating"},
        {frBox6, "pnlBox6", {40, 399, 371, 88}, "6. Transport details (optional)"},
        {frBox7, "pnlBox7", {410, 399, 371, 88}, "7. Remarks"},
        {frGoods, "pnlGoods", {40, 486, 741, 416}, "ИНФОРМАЦИЯ О ТОВАРЕ"},
        {frBox11, "pnlBox11", {40, 901, 371, 180}, "11. CUSTOMS OR COMPETENT GOVERNMENTAL AUTHORITY ENDORSEMENT"},
        {frBox12, "pnlBox12", {410, 901, 371, 180}, "12. DECLARATION BY THE EXPORTER"},
        {frApp, "pnlApp", {40, 1080, 741, 212}, ""},
    };
    for (const TFrameDef& fd : frames) {
        QFrame* f = AddFrame(fd.Name, fd.Base, QString::fromUtf8(fd.Caption), fd.Frame == frApp);
        auto* g = static_cast<QGridLayout*>(f->layout());
        // Row 0 belongs to the caption.
        int row = 1;
        if (fd.Frame == frGoods) {
            auto* bar = new QHBoxLayout;
            const struct {
                const char* Name;
                const char* Caption;
                void (TEditorPage::*Handler)();
            } buttons[] = {
                {"btnGoodAdd", "Добавить|Додати", &TEditorPage::AddGoodBtnClick},
                {"btnGoodDbl", "Дублировать|Дублювати", &TEditorPage::DblGoodBtnClick},
                {"btnGoodFrom", "Из справочника|З довідника", &TEditorPage::GoodFromBtnClick},
                {"btnGoodTo", "В справочник|У довідник", &TEditorPage::GoodToBtnClick},
                {"btnGoodDel", "Удалить|Вилучити", &TEditorPage::DelGoodBtnClick},
                {"btnGoodFromXLS", "Загрузить из MS Excel|Внести з MS Excel", nullptr},
            };
            auto* menu = new QMenu(this);
            int i = 0;
            for (const auto& b : buttons) {
                auto* tb = new QToolButton(f);
                tb->setObjectName(QLatin1String(b.Name));
                SetLangText(tb, b.Caption);
                tb->setFocusPolicy(Qt::NoFocus);
                // Every goods command is both a button and an entry in the grid's context menu,
                // both calling the same handler.
                if (b.Handler) {
                    connect(tb, &QToolButton::clicked, this, b.Handler);
                    QAction* a = menu->addAction(QString());
                    SetLangText(a, b.Caption);
                    connect(a, &QAction::triggered, this, b.Handler);
                } else {
                    // The import button only emits a request.
                    connect(tb, &QToolButton::clicked, this, &TEditorPage::ExcelImportRequested);
                    // Enabled by whoever answers the request.
                    tb->setEnabled(false);
                }
                bar->addWidget(tb);
                GoodsButtons << tb;
                // Groups: add and copy; from and to the directory; delete; Excel.
                if (i == 1 || i == 3 || i == 4)
                    bar->addSpacing(12);
                ++i;
            }
            // Goods that do not fit the print go on on a new certificate (the main window answers).
            auto* split = new QToolButton(f);
            // The split button is kept in GoodsButtons with the others but sits in a second row.
            split->setObjectName(QStringLiteral("btnGoodSplit"));
            SetLangText(split, "Продолжить на новом сертификате|Продовжити на новому сертифікаті");
            split->setFocusPolicy(Qt::NoFocus);
            connect(split, &QToolButton::clicked, this, &TEditorPage::SplitRequested);
            GoodsButtons << split;
            bar->addStretch();
            g->addLayout(bar, row++, 0, 1, 2);
            // A row of its own: the form is too narrow for its caption beside the others.
            auto* bar2 = new QHBoxLayout;
            bar2->addWidget(split);
            bar2->addStretch();
            g->addLayout(bar2, row++, 0, 1, 2);
            GoodsGrid = new TGoodsGrid(f);
            // A unit code typed in the grid is checked, and its name filled in, by CheckUnitCode.
            GoodsGrid->UnitCodeCheck = [this](int r, const QString& code) { return CheckUnitCode(r, code, {}); };
            connect(GoodsGrid, &TGoodsGrid::UnitPickerRequested, this, &TEditorPage::UnitPickerClick);
            GoodsGrid->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(GoodsGrid, &QWidget::customContextMenuRequested, this,
                    [this, menu](const QPoint& p) { menu->popup(GoodsGrid->viewport()->mapToGlobal(p)); });
            QStandardItemModel* m = GoodsGrid->Model();
            // Any model change marks the grid as changed, unless GridChange is held back by
            // FGridLock or by loading.
            connect(m, &QStandardItemModel::dataChanged, this, &TEditorPage::GridChange);
            connect(m, &QStandardItemModel::rowsInserted, this, &TEditorPage::GridChange);
            connect(m, &QStandardItemModel::rowsRemoved, this, &TEditorPage::GridChange);
            g->addWidget(GoodsGrid, row++, 0, 1, 2);
            g->setRowStretch(row - 1, 1);
            // Registered under kGoodsGrid so that the tab order and NameOfFocused find it, while
            // IsInputControl excludes it.
            FControls.insert(kGoodsGrid, GoodsGrid);
            FTabOrder << kGoodsGrid;
            // The goods frame has no other controls, so the general loop is skipped.
            continue;
        }
        if (fd.Frame == frBox11) {
            auto* l = new QLabel(QStringLiteral("is hereby certified, on the basis of control carried out, that the "
                                                "declaration by the exporter is correct"), f);
            l->setWordWrap(true);
            // Row 100 puts this text below all the control rows the loop below adds.
            g->addWidget(l, 100, 0, 1, 2);
        }
        if (fd.Frame == frBox12) {
            auto* l = new QLabel(QStringLiteral("I, the undersigned, declare that the goods described above meet the "
                                                "conditions reguired for the issue of this certificate."), f);
            l->setWordWrap(true);
            g->addWidget(l, row++, 0, 1, 2);
        }
        if (fd.Frame == frApp) {
            // The application: its two memos side by side, the short fields in rows below.
            QHash<QString, QWidget*> w;
            // The application controls are created here and placed by hand in a six-column grid;
            // the general loop below skips this frame.
            for (const TEditorControl& c : EditorControls())
                if (c.Frame == frApp)
                    w.insert(QLatin1String(c.Name), MakeControl(c, f));
            auto label = [&](const char* n) {
                auto* l = MakeLabel(QLatin1String(n), f);
                l->setWordWrap(true);
                return l;
            };
            g->addWidget(label("ed_order_conds"), 1, 0, 1, 3);
            g->addWidget(label("ed_order_docs"), 1, 3, 1, 3);
            g->addWidget(w.value("ed_order_conds"), 2, 0, 1, 3);
            g->addWidget(w.value("ed_order_docs"), 2, 3, 1, 3);
            g->setRowStretch(2, 1);
            g->addWidget(label("ed_cor_md_num"), 3, 0);
            g->addWidget(w.value("ed_cor_md_num"), 3, 1);
            g->addWidget(label("ed_cor_md_type"), 3, 2);
            g->addWidget(w.value("ed_cor_md_type"), 3, 3);
            g->addWidget(label("ed_cor_md_date"), 3, 4);
            g->addWidget(w.value("ed_cor_md_date"), 3, 5);
            g->addWidget(label("ed_order_place"), 4, 0);
            g->addWidget(w.value("ed_order_place"), 4, 1, 1, 3);
            g->addWidget(label("col_date"), 4, 4);
            auto* dt = new QHBoxLayout;
            dt->addWidget(w.value("col_date"), 3);
            dt->addWidget(w.value("col_date_time"), 2);
            g->addLayout(dt, 4, 5);
            g->addWidget(label("ed_order_issued"), 5, 0);
            g->addWidget(w.value("ed_order_issued"), 5, 1, 1, 5);
            // Field columns stretch and label columns keep their width.
            for (int col : {1, 3, 5})
                g->setColumnStretch(col, 1);
        }
        for (const TEditorControl& c : EditorControls()) {
            if (c.Frame != fd.Frame || fd.Frame == frApp)
                continue;
            const QString name = QLatin1String(c.Name);
            QWidget* w = MakeControl(c, f);
            // The label text in the current language is used only to choose the layout.
            const QString label = LabelSource(name) ? GetLangText(LabelSource(name)) : QString();
            if (c.Kind == TControlKind::Memo) {
                if (!label.isEmpty()) {
                    auto* l = MakeLabel(name, f);
                    l->setWordWrap(true);
                    g->addWidget(l, row++, 0, 1, 2);
                }
                g->addWidget(w, row, 0, 1, 2);
                // Memos take the spare height of their frame.
                g->setRowStretch(row++, 1);
            } else if (IsCountryName(name)) {
                // The country name follows its code on the same line.
                QWidget* code = nullptr;
                for (const TCountryField& cf : kCountryFields)
                    if (name == QLatin1String(cf.Name))
                        code = Control(QLatin1String(cf.Code));
                // Its cell is replaced by a row holding the code and the name, code one part and
                // name three.
                if (code && g->indexOf(code) >= 0) {
                    int r = 0, c0 = 0, rs = 1, cs = 1;
                    g->getItemPosition(g->indexOf(code), &r, &c0, &rs, &cs);
                    g->removeWidget(code);
                    auto* pair = new QHBoxLayout;
                    pair->addWidget(code, 1);
                    pair->addWidget(w, 3);
                    g->addLayout(pair, r, c0, rs, cs);
                } else {
                    g->addWidget(w, row++, 0, 1, 2);
                }
            } else if (name == QLatin1String("col_date_time")) {
                auto* h = g->itemAtPosition(row - 1, 1);
                QWidget* date = h ? h->widget() : nullptr;
                if (date) {
                    g->removeWidget(date);
                    auto* pair = new QHBoxLayout;
                    pair->addWidget(date, 2);
                    pair->addWidget(w, 1);
                    g->addLayout(pair, row - 1, 1);
                }
            } else {
                auto* l = MakeLabel(name, f);
                // Captions over 24 characters wrap above their field: the ed_cor_lang caption (27
                // characters) stands above its box, while "Place" sits beside its field.
                if (label.size() > 24) { // long captions stand above their field
                    l->setWordWrap(true);
                    g->addWidget(l, row++, 0, 1, 2);
                    g->addWidget(w, row++, 0, 1, 2);
                } else {
                    g->addWidget(l, row, 0);
                    g->addWidget(w, row++, 1);
                }
            }
            // Country code fields get a picker with their tag, and the exporter code one with tag
            // 0.
            if (auto* e = qobject_cast<QLineEdit*>(w)) {
                if (const TCountryField* cf = CountryField(name))
                    AddPicker(e, cf->Tag);
                else if (c.Kind == TControlKind::PickText)
                    AddPicker(e, 0);
            }
            if (fd.Frame == frBox1 && name == QLatin1String("col1_cor_cli_adr")) {
                auto* note = new QLabel(QStringLiteral("суммарно длина name+address не более 300 символов (до 50 символов в строке)"), f);
                note->setWordWrap(true);
                g->addWidget(note, row++, 0, 1, 2);
            }
            if (fd.Frame == frBox3 && name == QLatin1String("col3_cor_cli_name")) {
                auto* b = new QToolButton(f);
                b->setObjectName(QStringLiteral("col3_client"));
                b->setText(QStringLiteral("..."));
                b->setFocusPolicy(Qt::NoFocus);
                SetLangHint(b, "выбрать из справочника|вибрати з довідника");
                connect(b, &QToolButton::clicked, this, [this] { PickerButtonClick(QStringLiteral("col3_client")); });
                // The consignee picker button shares row 0 with the caption, aligned to the right.
                g->addWidget(b, 0, 1, Qt::AlignRight | Qt::AlignTop);
            }
        }
        if (fd.Frame == frApp) {
            auto* b = new QToolButton(f);
            b->setObjectName(QStringLiteral("btnSmallAddImages"));
            b->setText(QStringLiteral("+"));
            b->setFocusPolicy(Qt::NoFocus);
            SetLangHint(b, "Добавить скан-копии|Додати скан-копії");
            connect(b, &QToolButton::clicked, this, &TEditorPage::AddImagesRequested);
            // The scan-copy button sits at the top right of the application box, in row 0 of its
            // last column.
            g->addWidget(b, 0, 5, Qt::AlignRight | Qt::AlignTop);
        }
    }
    // Tab order of the form: box 1, 2, 3, 4/5, 6, 7, goods, 11, 12, application.
    for (int i = 1; i < FTabOrder.size(); ++i)
        QWidget::setTabOrder(FControls.value(FTabOrder[i - 1]), FControls.value(FTabOrder[i]));
    // Drop-down lists take focus by tab and click; the event filter keeps the wheel from changing
    // them.
    for (QComboBox* cb : findChildren<QComboBox*>())
        cb->setFocusPolicy(Qt::StrongFocus);
}

void TEditorPage::ApplyLanguage() {
    // Every stored text is applied again to all descendants. Error marks are not property-driven,
    // so the visible ones get their tooltip again.
    for (QObject* o : findChildren<QObject*>())
        ShowLangTexts(o);
    for (QAction* mark : std::as_const(FErrorMarks))
        if (mark->isVisible())
            mark->setToolTip(GetLangText(kErrorMarkHint));
}

void TEditorPage::SetZoom(int Percent) {
    // The zoom is clamped to 10–400%.
    FZoom = qBound(10, Percent, 400);
    ApplyZoom();
}

void TEditorPage::ApplyZoom() {
    const double z = FZoom / 100.0;
    setFixedSize(PageSize(FZoom));
    QFont f = font();
    // Rounded, with 6 px at least: 11 px at 50% gives int(5.5 + 0.5) = 6, and at 150% gives 17.
    f.setPixelSize(qMax(6, int(kBaseFontPx * z + 0.5)));
    setFont(f);
    for (const auto& [frame, base] : FFrames)
        frame->setGeometry(int(base.x() * z), int(base.y() * z), int(base.width() * z), int(base.height() * z));
}

void TEditorPage::SetRemote(TdmRemote* Remote) {
    FRemote = Remote;
    // The lock follows the same client as the page.
    FLock.SetRemote(Remote);
    // Text fields take no more than their database fields hold.
    FSizes = EditorFieldSizes(this->Remote());
    // Each line edit is limited to the length its database field holds, as EditorFieldSizes
    // reports.
    for (auto it = FSizes.Controls.cbegin(); it != FSizes.Controls.cend(); ++it)
        if (auto* e = qobject_cast<QLineEdit*>(Control(it.key())))
            e->setMaxLength(it.value());
    GoodsGrid->SetColumnSizes(FSizes.Goods);
    // The language box lists the table "language".
    auto* cb = qobject_cast<QComboBox*>(Control(QStringLiteral("ed_cor_lang")));
    if (!cb)
        return;
    // Initialized is cleared so that refilling the box sends no change through EditChange.
    const bool was = Initialized;
    Initialized = false;
    // The selection is kept by key across the reload; a key no longer listed falls back to the
    // empty item at index 0.
    const QString current = cb->currentData().toString();
    cb->clear();
    cb->addItem(QString(), QString());
    TTable t;
    if (this->Remote().OpenTable(t, QStringLiteral("language"), kCertAlias, QString(), true))
        for (bool ok = t.First(); ok && !t.Eof(); ok = t.Next())
            cb->addItem(t.AsString(QStringLiteral("lngname_orig")), t.AsString(QStringLiteral("lng")));
    cb->setCurrentIndex(qMax(0, cb->findData(current)));
    Initialized = was;
}

// Without its own client the page uses the process-wide one.
TdmRemote& TEditorPage::Remote() const { return FRemote ? *FRemote : *TdmRemote::Instance(); }

void TEditorPage::AttachScrollArea(QScrollArea* Area) {
    // The wheel filter moves from the old viewport to the new one.
    if (FScrollArea)
        FScrollArea->viewport()->removeEventFilter(this);
    FScrollArea = Area;
    FViewport = Area ? Area->viewport() : nullptr;
    if (Area)
        Area->viewport()->installEventFilter(this);
}

// ---- values ----------------------------------------------------------------

QVariant TEditorPage::ControlValue(const QString& Name) const {
    // Empty text, an empty memo or an empty key give an invalid QVariant, which SetValue drops, so
    // blank controls are absent from Content().
    QWidget* w = Control(Name);
    const TEditorControl* c = FindEditorControl(Name);
    if (!w || !c)
        return {};
    if (auto* m = qobject_cast<QPlainTextEdit*>(w)) {
        const QString t = m->toPlainText();
        return t.isEmpty() ? QVariant() : QVariant(t);
    }
    if (auto* cb = qobject_cast<QComboBox*>(w)) {
        const QString k = cb->currentData().toString();
        return k.isEmpty() ? QVariant() : QVariant(k);
    }
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        const QString t = e->text();
        if (t.trimmed().isEmpty())
            return {};
        // A date or time that is none stays the typed text: the save refuses it at the field.
        if (c->Kind == TControlKind::Date) {
            const std::optional<QDate> d = ParseUserDate(t);
            return d ? QVariant(*d) : QVariant(t);
        }
        if (c->Kind == TControlKind::Time) {
            const std::optional<QTime> tm = ParseUserTime(t);
            return tm ? QVariant(*tm) : QVariant(t);
        }
        return t;
    }
    return {};
}

void TEditorPage::SetControlValue(const QString& Name, const QVariant& Value) {
    QWidget* w = Control(Name);
    if (!w)
        return;
    if (auto* m = qobject_cast<QPlainTextEdit*>(w)) {
        // Text is set only when it differs, so applying an unchanged value fires no textChanged.
        if (m->toPlainText() != Value.toString())
            m->setPlainText(Value.toString());
    } else if (auto* cb = qobject_cast<QComboBox*>(w)) {
        int i = cb->findData(Value.toString());
        if (i < 0 && !Value.toString().isEmpty()) {
            // A key the language table lacks is kept, shown as it is.
            cb->addItem(Value.toString(), Value.toString());
            i = cb->count() - 1;
        }
        // An empty key selects the blank item at index 0.
        cb->setCurrentIndex(qMax(0, i));
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
        QString t;
        // Dates show as dd.MM.yyyy and times as HH:mm. Any other value, including an invalid date
        // kept as typed text, is shown as its text.
        if (Value.typeId() == QMetaType::QDate)
            t = Value.toDate().toString(QLatin1String(kDateFormat));
        else if (Value.typeId() == QMetaType::QTime)
            t = Value.toTime().toString(QLatin1String(kTimeFormat));
        else
            t = Value.toString();
        if (e->text() != t)
            e->setText(t);
        // A field that becomes empty loses its error mark, since an empty value is never an error.
        if (FErrorMarks.contains(Name) && t.isEmpty())
            SetErrorMark(Name, false);
    }
}

TEditorContent TEditorPage::Content() const {
    TEditorContent c;
    // Each control except the grid is read through ControlValue, so blank controls are left out.
    for (const TEditorControl& ctl : EditorControls())
        if (ctl.Kind != TControlKind::Grid)
            c.SetValue(QLatin1String(ctl.Name), ControlValue(QLatin1String(ctl.Name)));
    c.Goods = GoodsGrid->Rows();
    return c;
}

void TEditorPage::SetContent(const TEditorContent& Content) {
    const bool was = Initialized;
    // With Initialized false, none of the changes below reaches EditChange.
    Initialized = false;
    for (const TEditorControl& ctl : EditorControls())
        if (ctl.Kind != TControlKind::Grid)
            SetControlValue(QLatin1String(ctl.Name), Content.Value(QLatin1String(ctl.Name)));
    // All error marks are hidden, because the new content has not been checked yet.
    for (QAction* a : FErrorMarks)
        a->setVisible(false);
    // FGridLock keeps GridChange from counting the rows being replaced.
    FGridLock = true;
    GoodsGrid->SetRows(Content.Goods);
    FGridLock = false;
    Initialized = was;
}

bool TEditorPage::HasErrorMark(const QString& Name) const {
    QAction* a = FErrorMarks.value(Name);
    return a && a->isVisible();
}

void TEditorPage::SetErrorMark(const QString& Name, bool On) {
    if (QAction* a = FErrorMarks.value(Name)) {
        a->setVisible(On);
        a->setToolTip(On ? GetLangText(kErrorMarkHint) : QString());
    }
}

// ---- change tracking -------------------------------------------------------

void TEditorPage::EditChange(QObject* Sender) {
    // Changes made while loading, or before the page is ready, are not edits.
    if (!Initialized)
        return;
    // A run of changes in one control counts as one edit, so typing a word adds 1. FieldEnter and
    // FieldLeave reset FEditChange, so coming back to the field counts again.
    if (Sender != FEditChange) {
        FEditChange = Sender;
        ++FEditChangeCount;
        SetDataChanged(true);
        SetCancelEnabled(true);
    }
    // A change of the language box also sets the certificate's language.
    if (Sender && Sender->objectName() == QLatin1String("ed_cor_lang"))
        SetCertLanguage(static_cast<QComboBox*>(Sender)->currentData().toString());
}

void TEditorPage::GridChange() {
    if (FGridLock || !Initialized)
        return;
    FGridChange = true;
    SetDataChanged(true);
    SetCancelEnabled(true);
}

void TEditorPage::SetDataChanged(bool Changed) {
    // The flag cannot be cleared while any change remains: after one field is cancelled with
    // another still edited, FEditChangeCount is 1 and the flag stays set.
    if (!Changed && (FDocImgChanged || FGridChange || FEditChangeCount > 0))
        return;
    // The signal is sent only for a real change of state.
    if (Changed == FDataChanged)
        return;
    FDataChanged = Changed;
    Q_EMIT DataChangedChanged(Changed);
}

void TEditorPage::ResetChangeFlags() {
    FEditChangeCount = 0;
    FGridChange = false;
    FDocImgChanged = false;
    // With every counter at zero the clear goes through.
    SetDataChanged(false);
}

void TEditorPage::SetDocImgChanged(bool Changed) {
    FDocImgChanged = Changed;
    // Turning the documents change on sets the flag. Turning it off leaves the flag as it is,
    // since FDataChanged || false only repeats its value.
    SetDataChanged(FDataChanged || Changed);
}

void TEditorPage::SetCancelEnabled(bool Enabled) {
    if (FCancelEnabled == Enabled)
        return;
    FCancelEnabled = Enabled;
    Q_EMIT CancelEnabledChanged(Enabled);
}

bool TEditorPage::IsInputControl(QWidget* W) const {
    // True only for a registered control under its own name; the goods grid and its inner widgets
    // are excluded.
    return W && W != GoodsGrid && FControls.value(W->objectName()) == W;
}

QString TEditorPage::NameOfFocused() const {
    // Walks up from the focus widget, so a cell editor inside the grid maps to kGoodsGrid. The
    // walk stops at the page.
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (w == GoodsGrid)
            return kGoodsGrid;
        if (IsInputControl(w))
            return w->objectName();
        if (w == this)
            break;
    }
    return {};
}

void TEditorPage::FieldEnter(QWidget* W) {
    // Entering a field turns cancel off until its first change and records the value for
    // cancelling and for the leave check.
    SetCancelEnabled(false);
    FEditChange = nullptr;
    FFocusValue = ControlValue(W->objectName());
    // The field's own box is darkened by 5% and its colour kept for FieldLeave; widgets placed in
    // nested layouts still have the box as parent.
    auto* frame = qobject_cast<QFrame*>(W->parentWidget());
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
        // A parsed date or time typed in some other form is rewritten in the dd.MM.yyyy or HH:mm
        // form.
        if (auto* e = qobject_cast<QLineEdit*>(W); e && (value.typeId() == QMetaType::QDate || value.typeId() == QMetaType::QTime)) {
            const QString normal = value.typeId() == QMetaType::QDate ? value.toDate().toString(QLatin1String(kDateFormat))
                                                                      : value.toTime().toString(QLatin1String(kTimeFormat));
            if (e->text() != normal)
                e->setText(normal);
        }
        // The check sets or clears the field's error mark.
        CheckTypedValue(name);
    }
}

void TEditorPage::CancelClick() {
    const QString name = NameOfFocused();
    // In the grid, cancel reloads every goods row of the stored certificate, or empties the grid
    // for a new one. Other changes stay counted.
    if (name == kGoodsGrid) {
        QList<TGoodsRow> rows;
        if (cor_id > 0)
            LoadGoods(Remote(), cor_id, rows);
        FGridLock = true;
        GoodsGrid->SetRows(rows);
        FGridLock = false;
        FGridChange = false;
        SetDataChanged(false);
    } else if (!name.isEmpty() && ControlValue(name) != FFocusValue) {
        const bool was = Initialized;
        Initialized = false;
        SetControlValue(name, FFocusValue);
        Initialized = was;
        if (FEditChangeCount > 0)
            --FEditChangeCount;
        SetDataChanged(false);
        FEditChange = nullptr;
    }
    SetCancelEnabled(false);
}

// ---- checks of typed values ------------------------------------------------

bool TEditorPage::CheckTypedValue(const QString& Name) {
    // Nothing is checked while no certificate is open.
    if (FMode == TEditorMode::emNone)
        return true;
    const QVariant value = ControlValue(Name);
    const QString text = value.toString().trimmed();
    // An empty value is always accepted and clears the mark.
    if (text.isEmpty()) {
        SetErrorMark(Name, false);
        return true;
    }
    if (const TEditorControl* c = FindEditorControl(Name);
        c && (c->Kind == TControlKind::Date || c->Kind == TControlKind::Time)) {
        // ControlValue gives a QDate or QTime only for parsable text, so any other type means a
        // bad entry.
        const bool ok = value.typeId() == (c->Kind == TControlKind::Date ? QMetaType::QDate : QMetaType::QTime);
        SetErrorMark(Name, !ok);
        return ok;
    }
    if (const TCountryField* cf = CountryField(Name)) {
        // Without a cache the value is accepted unchecked.
        TDataCache* cache = TDataCache::Instance();
        if (!cache)
            return true;
        // A code missing from the cached earth table is an error. Otherwise the name field is
        // filled from the column of the certificate language: UK uses NAME_UA, RU uses NAME_RU,
        // and any other language NAME_EN.
        if (!cache->FindKey(QStringLiteral("earth"), QStringLiteral("a2code"), text)) {
            SetErrorMark(Name, true);
            return false;
        }
        const QString lang = ControlValue(QStringLiteral("ed_cor_lang")).toString();
        const QString column = lang == QLatin1String("UK")   ? QStringLiteral("NAME_UA")
                               : lang == QLatin1String("RU") ? QStringLiteral("NAME_RU")
                                                             : QStringLiteral("NAME_EN");
        SetControlValue(QLatin1String(cf->Name), cache->GetValuesByName(column).toString());
        SetErrorMark(Name, false);
        return true;
    }
    if (Name == QLatin1String("col1_cor_cli_code")) {
        // The exporter code is checked by IsValidEdrpou, and the mark follows the result.
        const bool ok = IsValidEdrpou(text);
        SetErrorMark(Name, !ok);
        return ok;
    }
    return true;
}

bool TEditorPage::CheckUnitCode(int Row, const QString& Code, const QVariant& Previous) {
    Q_UNUSED(Previous);
    if (FMode == TEditorMode::emNone)
        return true;
    TDataCache* cache = TDataCache::Instance();
    if (!cache)
        return true;
    QString name;
    // An unknown unit code is rejected. A known one writes its name, or null for an empty name,
    // into the same row's unit name column.
    if (!LookupUnitName(*cache, Code, name))
        return false;
    QStandardItemModel* m = GoodsGrid->Model();
    m->setData(m->index(Row, gcUnitName), name.isEmpty() ? QVariant() : QVariant(name), Qt::EditRole);
    return true;
}

// ---- pickers ---------------------------------------------------------------

void TEditorPage::OpenPicker(int DirId, const QString& SearchText, bool ShortView) {
    // A set FPickerOpener replaces the directory dialog.
    if (FPickerOpener)
        FPickerOpener(DirId, SearchText, ShortView);
    else
        OpenDirectoryPicker(FZoom, DirId, this, SearchText, QString(), ShortView, &Remote());
}

void TEditorPage::PickerButtonClick(const QString& Name) {
    // ObjectButton records which control asked, so that ApplyDirAnswer can route the answer to it.
    ObjectButton = Name;
    if (CountryField(Name))
        OpenPicker(DIR_COUNTRIES, ControlValue(Name).toString(), Name == QLatin1String("ed_cor_btw2_code"));
    else if (Name == QLatin1String("col1_cor_cli_code"))
        OpenPicker(DIR_CLIENTS, ControlValue(Name).toString(), false);
    else if (Name == QLatin1String("col3_client"))
        OpenPicker(DIR_CLIENTS, QString(), false);
}

void TEditorPage::UnitPickerClick() {
    ObjectButton = QString::fromLatin1(kGoodsColumnNames[gcUnitCode]);
    const QModelIndex cur = GoodsGrid->currentIndex();
    QString text;
    // The text of an open cell editor is used when focus is in one, otherwise the stored cell of
    // the current row.
    if (auto* e = qobject_cast<QLineEdit*>(QApplication::focusWidget()))
        text = e->text();
    else if (cur.isValid())
        text = GoodsCellText(gcUnitCode, GoodsGrid->Model()->index(cur.row(), gcUnitCode).data(Qt::EditRole));
    OpenPicker(DIR_UNITS, text, false);
}

bool TEditorPage::ApplyDirAnswer(int DirId, const QString& Xml) {
    bool applied = false;
    // If anything in parsing or applying throws, the answer counts as not applied.
    try {
        const QList<TDirAnswerRecord> records = ParseDirAnswer(Xml);
        if (!records.isEmpty()) {
            // Only the first record of the answer is used.
            const TDirAnswerRecord& rec = records.first();
            auto val = [&](const char* f) { return DirAnswerValue(rec, QLatin1String(f)); };
            auto set = [&](const char* control, const char* field) {
                SetControlValue(QLatin1String(control), val(field));
            };
            QStandardItemModel* m = GoodsGrid->Model();
            switch (DirId) {
            case DIR_COUNTRIES:
                if (const TCountryField* cf = CountryField(ObjectButton)) {
                    SetControlValue(ObjectButton, val("A2CODE"));
                    const QString lang = CertLanguage();
                    // The country name is taken from the answer's column for the certificate
                    // language.
                    SetControlValue(QLatin1String(cf->Name), val(lang == QLatin1String("UK")   ? "NAME_UK"
                                                                 : lang == QLatin1String("RU") ? "NAME_RU"
                                                                                               : "NAME_EN"));
                    CheckTypedValue(ObjectButton);
                    applied = true;
                }
                break;
            case DIR_CLIENTS:
                // An exporter pick fills all of box 1 from the client record, then checks the code
                // and the country.
                if (ObjectButton == QLatin1String("col1_cor_cli_code")) {
                    set("col1_cor_cli_code", "COR_CLI_CODE");
                    set("col1_cor_cli_name", "COR_CLI_NAME");
                    set("col1_cor_cli_adr", "COR_CLI_ADR");
                    set("col1_cor_cli_cnt", "COR_CLI_CNT");
                    set("col1_cor_cli_cnt_name", "COR_CLI_CNT_NAME");
                    CheckTypedValue(QStringLiteral("col1_cor_cli_code"));
                    CheckTypedValue(QStringLiteral("col1_cor_cli_cnt"));
                    applied = true;
                } else if (ObjectButton == QLatin1String("col3_client")) {
                    set("col3_cor_cli_name", "COR_CLI_NAME");
                    set("col3_cor_cli_adr", "COR_CLI_ADR");
                    set("col3_cor_cli_cnt", "COR_CLI_CNT");
                    set("col3_cor_cli_cnt_name", "COR_CLI_CNT_NAME");
                    CheckTypedValue(QStringLiteral("col3_cor_cli_cnt"));
                    applied = true;
                }
                break;
            case DIR_UNITS: {
                const QModelIndex cur = GoodsGrid->currentIndex();
                // A picked unit goes into the current row only; with no current row it is not
                // applied.
                if (cur.isValid()) {
                    m->setData(m->index(cur.row(), gcUnitCode), GoodsCellFromText(gcUnitCode, val("CODE")));
                    m->setData(m->index(cur.row(), gcUnitName), GoodsCellFromText(gcUnitName, val("LATCODE")));
                    applied = true;
                }
                break;
            }
            case DIR_GOODS: {
                TGoodsRow row;
                // A goods pick appends a row with name and unit; the other cells stay empty.
                row.Cells[gcName] = GoodsCellFromText(gcName, val("G_NAME"));
                row.Cells[gcUnitCode] = GoodsCellFromText(gcUnitCode, val("G_UNIT_CODE"));
                row.Cells[gcUnitName] = GoodsCellFromText(gcUnitName, val("G_UNIT_NAME"));
                GoodsGrid->AppendRow(row);
                applied = true;
                break;
            }
            default:
                break;
            }
        }
        // An import answer is handled apart from the records: FillGoodsFromXml merges the XML into
        // the current rows, and the grid is refilled once with painting off.
        if (DirId == DIR_EXCEL_IMPORT) {
            QList<TGoodsRow> rows = GoodsGrid->Rows();
            if (FillGoodsFromXml(Xml, rows)) {
                GoodsGrid->setUpdatesEnabled(false);
                GoodsGrid->SetRows(rows);
                GoodsGrid->setUpdatesEnabled(true);
                // GridChange marks the goods as changed, unless the page is loading.
                GridChange();
                applied = true;
            }
        }
    } catch (...) {
        applied = false; // an answer that cannot be applied is ignored
    }
    // Cleared, so a later answer is not routed to a stale control.
    ObjectButton.clear();
    return applied;
}

// ---- events ----------------------------------------------------------------

bool TEditorPage::event(QEvent* e) {
    // A directory answer carries its directory id and XML; Result tells the sender whether it was
    // applied.
    if (TAppEvent::Is(e, WM_DIRSELECT)) {
        auto* ae = static_cast<TAppEvent*>(e);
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
            m->moveCursor(QTextCursor::Start);
            m->ensureCursorVisible();
        }
        return true;
    }
    if (TAppEvent::Is(e, WM_DOCIMGCHANGED)) {
        // WParam 1 means the documents changed; any other value clears that flag.
        SetDocImgChanged(static_cast<TAppEvent*>(e)->WParam() == 1);
        return true;
    }
    if (e->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(e);
        // A left press on the page outside its controls starts drag-scrolling. A shift press only
        // records the state, without the grab cursor.
        if (me->button() == Qt::LeftButton && FScrollArea) {
            PointDown = me->position().toPoint();
            MouseState = me->modifiers() & Qt::ShiftModifier ? ms_ShiftDown : ms_Down;
            if (MouseState == ms_Down)
                setCursor(Qt::ClosedHandCursor);
            return true;
        }
    } else if (e->type() == QEvent::MouseMove) {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->buttons() == Qt::LeftButton && FScrollArea) {
            // Only a plain drag scrolls; a shift drag just resets the cursor.
            if (MouseState != ms_Down) {
                unsetCursor();
                return true;
            }
            QScrollBar* v = FScrollArea->verticalScrollBar();
            QScrollBar* h = FScrollArea->horizontalScrollBar();
            const QPoint p = me->position().toPoint();
            // The ranges of the scroll box count the whole page, Qt's maxima leave out one page step.
            if (v->value() >= 0 && v->value() + (FScrollArea->height() - 27) <= v->maximum() + v->pageStep()) {
                // The page moves with the pointer: dragging 30 px up from the press point moves
                // the scroll bar 30 px down on that move.
                v->setValue(v->value() + (PointDown.y() - p.y()));
                if (h->value() >= 0 && h->value() + (FScrollArea->width() - 27) <= h->maximum() + h->pageStep())
                    h->setValue(h->value() + (PointDown.x() - p.x()));
            }
            return true;
        }
    } else if (e->type() == QEvent::MouseButtonRelease) {
        unsetCursor();
        // Any release ends the drag.
        MouseState = ms_Up;
    }
    return QFrame::event(e);
}

bool TEditorPage::eventFilter(QObject* o, QEvent* e) {
    // From the viewport only plain wheel events are handled here; the rest are passed on
    // untouched.
    if (o == FViewport && FViewport) {
        if (e->type() != QEvent::Wheel || !FScrollArea)
            return false;
        auto* we = static_cast<QWheelEvent*>(e);
        if (we->modifiers() == Qt::NoModifier) {
            // 90 pixels a notch; touchpads and fine wheels send pixels or parts
            // of a notch, which add up instead of being dropped.
            QScrollBar* v = FScrollArea->verticalScrollBar();
            int delta = 0;
            if (!we->pixelDelta().isNull()) {
                delta = we->pixelDelta().y();
            } else {
                // A notch is 120 angle units worth 90 px, and the remainder is carried over: 50
                // units give 4500, so 37 px now and 60 kept for the next event.
                FWheelRest += we->angleDelta().y() * 90;
                delta = FWheelRest / 120;
                FWheelRest %= 120;
            }
            // The new value is clamped to the scroll bar's range.
            v->setValue(qBound(v->minimum(), v->value() - delta, v->maximum()));
            return true;
        }
        return false;
    }
    auto* w = qobject_cast<QWidget*>(o);
    // Objects that are not input controls are passed on.
    if (!w || !IsInputControl(w))
        return QFrame::eventFilter(o, e);
    switch (e->type()) {
    case QEvent::FocusIn:
    case QEvent::FocusOut: {
        // The window losing or regaining the activation, or a menu or dialog
        // over it, is no move to another field.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
            break;
        if (e->type() == QEvent::FocusIn)
            FieldEnter(w);
        else
            FieldLeave(w);
        break;
    }
    case QEvent::Wheel:
        // Drop-down lists ignore the wheel: it neither changes them nor scrolls.
        if (qobject_cast<QComboBox*>(w))
            return true;
        break;
    case QEvent::KeyPress: {
        auto* k = static_cast<QKeyEvent*>(e);
        const QString name = w->objectName();
        const bool first = name == QLatin1String("col1_cor_cli_code");
        const bool last = name == QLatin1String("ed_order_issued");
        if (auto* m = qobject_cast<QPlainTextEdit*>(w)) {
            const QTextCursor c = m->textCursor();
            // Enter on an empty memo line moves to the next field, so a blank line ends the memo
            // instead of adding lines.
            if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && c.block().text().trimmed().isEmpty() &&
                k->modifiers() == Qt::NoModifier) {
                FocusNextField(true);
                return true;
            }
            // Down on the last visual line of the last block leaves the memo forwards.
            if (k->key() == Qt::Key_Down && c.block() == m->document()->lastBlock()) {
                const QTextLine line = c.block().layout()->lineForTextPosition(c.positionInBlock());
                if (!line.isValid() || line.lineNumber() == c.block().layout()->lineCount() - 1) {
                    FocusNextField(true);
                    return true;
                }
            }
            // Up on the first visual line leaves the memo backwards, unless text is selected.
            if (k->key() == Qt::Key_Up && !c.hasSelection() && c.block() == m->document()->firstBlock()) {
                const QTextLine line = c.block().layout()->lineForTextPosition(c.positionInBlock());
                if (!line.isValid() || line.lineNumber() == 0) {
                    FocusNextField(false);
                    return true;
                }
            }
            break;
        }
        auto* cb = qobject_cast<QComboBox*>(w);
        // While a drop-down list is open, the keys go to the list.
        if (cb && cb->view()->isVisible())
            break;
        switch (k->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter in the last field is left to the widget.
            if (last)
                break;
            FocusNextField(true);
            return true;
        case Qt::Key_Up:
        // Up, Down and the page keys are always taken from single-line controls, even at the first
        // or last field, where they do nothing.
        case Qt::Key_PageUp:
            if (!first)
                FocusNextField(false);
            return true;
        case Qt::Key_Down:
        case Qt::Key_PageDown:
            if (!last)
                FocusNextField(true);
            return true;
        default:
            break;
        }
        break;
    }
    default:
        break;
    }
    return QFrame::eventFilter(o, e);
}

// ---- navigation and editing commands ---------------------------------------

void TEditorPage::FocusNextField(bool Forward) {
    // The order is rebuilt on each call from the tab order, keeping only enabled controls that
    // take tab focus, and always without the grid.
    QStringList order;
    for (const QString& n : FTabOrder) {
        QWidget* w = Control(n);
        if (w && w != GoodsGrid && w->focusPolicy() & Qt::TabFocus && w->isEnabled())
            order << n;
    }
    if (order.isEmpty())
        return;
    const QString cur = NameOfFocused();
    int i = order.indexOf(cur);
    // From the grid, navigation goes on as if from the remarks memo before it, so forward reaches
    // the first field of box 11.
    if (i < 0 && cur == kGoodsGrid)
        i = order.indexOf(QStringLiteral("ed_cor_remarks"));
    // An unknown focus starts at the first field; a step past either end does nothing.
    i = i < 0 ? 0 : (Forward ? i + 1 : i - 1);
    if (i < 0 || i >= order.size())
        return;
    FocusControl(order[i]);
}

void TEditorPage::FocusControl(const QString& Name) {
    QWidget* w = Control(Name);
    // Falls back to any child of that name, such as a button.
    if (!w)
        w = findChild<QWidget*>(Name);
    if (!w)
        return;
    // After a dialog the window may have lost the activation.
    if (!w->window()->isActiveWindow())
        w->window()->activateWindow();
    w->setFocus(Qt::OtherFocusReason);
    // The scroll area keeps 20 px of room around the focused control.
    if (FScrollArea)
        FScrollArea->ensureWidgetVisible(w, 20, 20);
}

void TEditorPage::EditCommand(TEditCommand Command) {
    if (Command == TEditCommand::FirstField) {
        // The first field gets focus and the page scrolls to the top.
        FocusControl(QStringLiteral("col1_cor_cli_code"));
        if (FScrollArea)
            FScrollArea->verticalScrollBar()->setValue(0);
        return;
    }
    if (Command == TEditCommand::NextField || Command == TEditCommand::PriorField) {
        FocusNextField(Command == TEditCommand::NextField);
        return;
    }
    QWidget* fw = QApplication::focusWidget();
    auto* line = qobject_cast<QLineEdit*>(fw);
    auto* memo = qobject_cast<QPlainTextEdit*>(fw);
    // Text commands act only on a line edit or memo that is inside this page.
    if ((!line && !memo) || !isAncestorOf(fw))
        return;
    // Case changes follow the system locale.
    const QLocale locale = QLocale::system();
    switch (Command) {
    case TEditCommand::Copy: line ? line->copy() : memo->copy(); break;
    case TEditCommand::Cut: line ? line->cut() : memo->cut(); break;
    case TEditCommand::Paste: line ? line->paste() : memo->paste(); break;
    case TEditCommand::Delete: line ? line->clear() : memo->clear(); break;
    case TEditCommand::SelectAll: line ? line->selectAll() : memo->selectAll(); break;
    case TEditCommand::DelSelection:
        if (line) {
            if (line->hasSelectedText())
                line->del();
        } else {
            QTextCursor c = memo->textCursor();
            c.removeSelectedText();
            memo->setTextCursor(c);
        }
        break;
    case TEditCommand::ToLower:
    case TEditCommand::ToUpper:
    case TEditCommand::FirstUpper: {
        auto convert = [&](const QString& t) {
            if (Command == TEditCommand::ToLower)
                return locale.toLower(t);
            if (Command == TEditCommand::ToUpper)
                return locale.toUpper(t);
            // FirstUpper lowers everything, then upper-cases the first character: "hELLO wORLD"
            // becomes "Hello world".
            QString s = locale.toLower(t);
            if (!s.isEmpty())
                s.replace(0, 1, locale.toUpper(s.left(1)));
            return s;
        };
        if (line) {
            if (line->hasSelectedText()) {
                const int start = line->selectionStart();
                const QString sel = line->selectedText();
                // The selection is replaced and sel.size() characters are selected again from its
                // start.
                line->insert(convert(sel));
                line->setSelection(start, int(sel.size()));
            } else if (Command != TEditCommand::FirstUpper) {
                line->setText(convert(line->text()));
            }
        } else {
            QTextCursor c = memo->textCursor();
            if (c.hasSelection()) {
                const int a = c.selectionStart(), b = c.selectionEnd();
                // selectedText separates paragraphs with U+2029, which is turned back into
                // newlines before inserting.
                c.insertText(convert(c.selectedText()).replace(QChar(0x2029), u'\n'));
                c.setPosition(a);
                c.setPosition(b, QTextCursor::KeepAnchor);
                memo->setTextCursor(c);
            } else if (Command != TEditCommand::FirstUpper) {
                memo->setPlainText(convert(memo->toPlainText()));
            }
        }
        fw->update();
        break;
    }
    default:
        break;
    }
}

// ---- goods commands --------------------------------------------------------

void TEditorPage::AddGoodBtnClick() { GoodsGrid->AddRow(); }

void TEditorPage::DblGoodBtnClick() { GoodsGrid->DuplicateCurrent(); }

void TEditorPage::GoodFromBtnClick() { OpenPicker(DIR_GOODS, QString(), false); }

void TEditorPage::GoodToBtnClick() {
    // The open cell edit is committed first, so the row read includes it.
    GoodsGrid->CommitOpenEditor();
    const QModelIndex cur = GoodsGrid->currentIndex();
    if (GoodsGrid->Model()->rowCount() == 0 || !cur.isValid())
        return;
    const TGoodsRow row = GoodsGrid->Rows().value(cur.row());
    StoreGoodInDirectory(Remote(), row.Cells[gcName].toString(), row.Cells[gcUnitCode].toString(),
                         row.Cells[gcUnitName].toString());
}

void TEditorPage::DelGoodBtnClick() {
    const QModelIndex cur = GoodsGrid->currentIndex();
    if (!cur.isValid())
        return;
    const QVariant name = GoodsGrid->Model()->index(cur.row(), gcName).data(Qt::EditRole);
    // The question is asked only when the row has a name; an empty row goes without one.
    if (!IsBlankValue(name) &&
        MessageBoxLang(this, QString::fromUtf8("Удалить данные о товаре?|Вилучити дані про товар ?"),
                       QString::fromUtf8(kWarningCaption), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    GoodsGrid->Model()->removeRow(cur.row());
}

// ---- records ---------------------------------------------------------------

void TEditorPage::ReleaseLock() { FLock.Release(); }

void TEditorPage::NewCertificate() {
    // The lock on the previous certificate is released before the page is cleared.
    ReleaseLock();
    ClearPage();
}

void TEditorPage::ClearPage() {
    // Change tracking is silenced while clearing. FDataChanged is set true so that the final
    // SetDataChanged(false) really changes state and signals it.
    Initialized = false;
    FEditChangeCount = 0;
    FGridChange = false;
    FDocImgChanged = false;
    FDataChanged = true;
    FEditChange = nullptr;
    FMode = TEditorMode::emNew;
    cor_id = 0;
    // The document list points at the database with no certificate.
    DocImgList().SetDatabase(Remote().GetDatabase(kCertAlias));
    DocImgList().SetCorID(0);
    TEditorContent c;
    // ClearEditor fills the empty content shown for a new certificate.
    ClearEditor(c);
    SetContent(c);
    if (FScrollArea)
        FScrollArea->verticalScrollBar()->setValue(0);
    SetDataChanged(false);
    Initialized = true;
}

bool TEditorPage::LoadCertificate(int CorId) {
    // The current content is passed to be filled from the record; on failure the page is left
    // unchanged.
    TEditorContent c = Content();
    if (!::LoadCertificate(Remote(), CorId, c))
        return false;
    const bool was = Initialized;
    Initialized = false;
    SetContent(c);
    Initialized = was;
    cor_id = CorId;
    // The certificate is open for editing under its id.
    FMode = TEditorMode::emEdit;
    // Read again even for the same certificate: unsaved edits of an earlier visit go.
    TImfxImageDocuments& docs = DocImgList();
    docs.SetDatabase(Remote().GetDatabase(kCertAlias));
    docs.SetCorID(0);
    docs.SetCorID(CorId);
    return true;
}

bool TEditorPage::EditCertificate(int CorId, bool AsCopy) {
    // Editing in place needs the lock; a copy needs none, and any lock held is dropped.
    if (!AsCopy && !FLock.Acquire(CorId)) {
        MessageBoxLang(this, QString::fromUtf8(kEditLocked), QString::fromUtf8(kWarningCaption), MB_OK | MB_ICONWARNING);
        return false;
    }
    if (AsCopy)
        ReleaseLock();
    ClearPage();
    // ClearPage left Initialized true; it is cleared again so that loading counts no edits.
    Initialized = false;
    const bool ok = LoadCertificate(CorId);
    if (AsCopy) {
        FMode = TEditorMode::emNew;
        cor_id = 0;
        // The copied documents are stored again under the new certificate.
        if (ok)
            DocImgList().SetIsNew();
        // A copy gets today's fill date; with Initialized false this is not counted as an edit.
        SetControlValue(QStringLiteral("ed_cor_fill_date"), QDate::currentDate());
    }
    Initialized = true;
    // On failure no certificate is open and the lock taken above is released.
    if (!ok) {
        if (!AsCopy)
            ReleaseLock();
        FMode = TEditorMode::emNone;
        cor_id = 0;
        MessageBoxLang(this, QString::fromUtf8(kLoadFailed), QString::fromUtf8(kWarningCaption), MB_OK | MB_ICONWARNING);
    }
    return ok;
}

// Order of steps: close the documents window, commit the grid, drop an untouched last row, refuse
// values that cannot be stored, ask about unfilled fields, save, then store the documents and
// notify. A false return leaves the page with its changes.
bool TEditorPage::SaveCertificate(bool Closing) {
    // The documents window's rows belong to this save.
    CloseCertDocuments();
    FEditChange = nullptr;
    GoodsGrid->CommitOpenEditor();
    // A new row nobody typed into is dropped, as an insertion without changes is cancelled.
    if (QStandardItemModel* m = GoodsGrid->Model(); m->rowCount() > 0 && GoodsGrid->Rows().last() == TGoodsRow{}) {
        // FGridLock keeps the removal from counting as a change.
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
            // Marks go on named controls other than the grid.
            if (FindEditorControl(w.Control) && w.Control != kGoodsGrid)
                SetErrorMark(w.Control, true);
        }
        MessageBoxText(this,
                       GetLangText(QString::fromUtf8(kNotSavedText)) + QStringLiteral("\n") + lines.join(u'\n'),
                       QString::fromUtf8(kWarningCaption), MB_OK | MB_ICONWARNING);
        // Focus goes to the first refused field.
        FocusControl(bad.first().Control);
        return false;
    }
    // A set FAskUnfilled replaces the default dialog.
    const TAskUnfilled ask = FAskUnfilled ? FAskUnfilled : [this](const QString& q, const TWarnList& w) {
        return ShowUnfilledFields(this, q, w, FZoom);
    };
    // The user may stop the save here.
    if (!CheckEditorFields(c, ask))
        return false;
    // Id 0 creates a new record; edit mode updates cor_id.
    const TSaveResult r = ::SaveCertificate(Remote(), c, FMode == TEditorMode::emEdit ? cor_id : 0);
    if (!r.Ok) {
        // The save was rolled back; the page keeps its changes.
        MessageBoxText(this, GetLangText(QString::fromUtf8(kNotSavedText)) + QStringLiteral("\n") + r.Error,
                       QString::fromUtf8(kWarningCaption), MB_OK | MB_ICONWARNING);
        return false;
    }
    cor_id = r.CorId;
    FMode = TEditorMode::emEdit;
    // The change flags are reset before the documents are stored; a documents failure sets the
    // flag again through SetDocImgChanged.
    ResetChangeFlags();
    // The lock is taken on the saved id, which is a new one for a new certificate.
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
    // After a partial write the list is reloaded keeping the unstored rows; after a complete one
    // it is reloaded unless the page is closing.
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
    // Sent on every successful save, with the count of clients the save created.
    Q_EMIT CertificateSaved(cor_id, r.ClientsCreated);
    // The list window is asked to move to the saved record, unless the page is closing.
    if (!Closing && FLocateTarget)
        PostAppMessage(FLocateTarget, WM_LOCATECERT, cor_id, r.ClientsCreated);
    return true;
}

bool TEditorPage::AskSaveChanges(bool Closing) {
    // There is nothing to ask with no certificate open or no changes.
    if (FMode == TEditorMode::emNone || !FDataChanged)
        return true;
    const QString text = GetCurrentLanguage() == 1058
                             ? QString::fromUtf8("Є незбережені дані !\r\n  Зберегти зміни ?")
                             : QString::fromUtf8("Есть несохраненные данные !\r\n  Сохранить изменения ?");
    if (MessageBoxLang(this, text, QString::fromUtf8(kWarningCaption), MB_YESNO | MB_ICONQUESTION) != IDYES) {
        // Declined: the changes go now, so no later command saves them.
        ResetChangeFlags();
        return true;
    }
    // Saved, or the editor stays with its changes (the reason was shown).
    return SaveCertificate(Closing);
}

bool TEditorPage::SaveOrCheckCertificate(int ListCorId) {
    // A changed page is saved. Otherwise the stored record ListCorId is checked for unfilled
    // fields with the same dialog.
    if (FMode != TEditorMode::emNone && FDataChanged)
        return SaveCertificate(false);
    return CheckStoredCertificate(Remote(), ListCorId, FAskUnfilled ? FAskUnfilled : [this](const QString& q, const TWarnList& w) {
        return ShowUnfilledFields(this, q, w, FZoom);
    });
}

TDeleteOutcome TEditorPage::DeleteCertificate(int CorId) {
    // A lock this page holds on the record is released for the delete and taken back unless the
    // record was deleted.
    const bool held = FLock.LockedId() == CorId && CorId > 0;
    if (held)
        FLock.Release();
    QString error;
    const TDeleteOutcome out = ::DeleteCertificate(
        Remote(), CorId,
        [this] {
            // DeleteCertificate asks for confirmation through this callback.
            return MessageBoxLang(this, QString::fromUtf8(kDeleteCertQuestion), QString::fromUtf8(kWarningCaption),
                                  MB_YESNO | MB_ICONQUESTION) == IDYES;
        },
        &error);
    if (out == TDeleteOutcome::Locked)
        MessageBoxLang(this, QString::fromUtf8(kDeleteLocked), QString::fromUtf8(kWarningCaption),
                       MB_OK | MB_ICONWARNING);
    else if (out == TDeleteOutcome::Failed)
        MessageBoxText(this, GetLangText(QString::fromUtf8(kDeleteFailed)) + QStringLiteral("\n") + error.simplified(),
                       QString::fromUtf8(kWarningCaption), MB_OK | MB_ICONWARNING);
    if (held && out != TDeleteOutcome::Deleted)
        FLock.Acquire(CorId);
    // When the deleted record is the one open here, the editor is left with no certificate.
    if (out == TDeleteOutcome::Deleted && cor_id == CorId) {
        CloseCertDocuments();
        DocImgList().SetCorID(0);
        cor_id = 0;
        FMode = TEditorMode::emNone;
    }
    return out;
}

bool TEditorPage::SaveDraft(const QString& File) {
    // The open cell edit is committed so that the draft includes it.
    GoodsGrid->CommitOpenEditor();
    TEditorDraft d;
    d.Content = Content();
    // The id is kept only in edit mode; a new certificate or no certificate gives 0.
    d.CorId = FMode == TEditorMode::emEdit ? cor_id : 0;
    return SaveEditorDraft(File, d);
}

bool TEditorPage::RestoreDraft(const TEditorDraft& Draft) {
    // An edited certificate is first reopened with its lock, and the draft content is then laid
    // over the stored record.
    if (Draft.CorId > 0) {
        if (!EditCertificate(Draft.CorId, false))
            return false;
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
    // The documents window closes and the lock is released before the mode and the flags are
    // reset.
    CloseCertDocuments();
    ReleaseLock();
    FMode = TEditorMode::emNone;
    ResetChangeFlags();
}
