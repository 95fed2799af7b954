/*
 * Builds the certificate editor's paper form on a page and keeps the map from control names to
 * widgets, which the rest of the editor uses to read and write values. Build lays out each framed
 * box from a fixed list of frame definitions and creates each box's controls from EditorControls.
 * Because of this order, FControls and FTabOrder fill in the same order that the tab chain later
 * follows. Bilingual captions and hints are kept as dynamic properties on each object and shown
 * through GetLangText, so ApplyLanguage can show them all again by walking the page's children.
 * Frames remember their rectangle on paper and get their geometry only from ApplyZoom. Destroy
 * deletes the frames together with everything they own.
 */
#include "editorform.h"

#include "editorpage.h"
#include "goodsgrid.h"
#include "langtext.h"
#include "typedtext.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStyle>
#include <QToolButton>

namespace {

// These are the frame backgrounds: every certificate box takes the first colour, and the
// application frame takes the second.
const QColor kBoxColour(0xFA, 0xFA, 0xF5);
const QColor kApplicationColour(0xFF, 0xF4, 0xD6);

// SetValue and ShowNormalized write dates and times in these formats; for example, a time of 9:05
// shows as "09:05".
const char* const kDateFormat = "dd.MM.yyyy";
const char* const kTimeFormat = "HH:mm";
// Properties that carry a widget's bilingual texts for the language switch.
const char* const kTextProperty = "pelmoText";
const char* const kHintProperty = "pelmoHint";
const char* const kPlaceholderProperty = "pelmoPlaceholder";
// This is the tooltip of a shown error mark. ApplyLanguage refreshes it only on the marks that are
// visible.
const char* const kErrorMarkHint = "Ошибка в значении поля|Помилка у значенні поля";

// Each entry holds a box's country code field, the name field placed beside it, and the tag that
// the code field's picker button carries. BuildBox uses it to put code and name on one line.
const TCountryField kCountryFields[] = {
    {"col1_cor_cli_cnt", "col1_cor_cli_cnt_name", 1}, {"ed_cor_btw2_code", "ed_cor_btw2_name", 2},
    {"col3_cor_cli_cnt", "col3_cor_cli_cnt_name", 3}, {"ed_cor_orig_code", "ed_cor_orig_name", 4},
    {"ed_cor_dest_code", "ed_cor_dest_name", 5},
};

// Labels shown beside the controls (the form's own words).
const char* LabelSource(const QString& Name) {
    // A name without an entry gets a null pointer from value(), so its label stays without text
    // and BuildBox treats the caption as empty.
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
        {"ed_cor_dest_code",
         "5. Country, group of countries or territory of destination (code, name)"},
        {"ed_cor_iss_place", "Place"},
        {"ed_cor_iss_date", "Date"},
        {"ed_cor_iss_name", "Signature"},
        {"ed_cor_fill_place", "Place"},
        {"ed_cor_fill_date", "Date"},
        {"ed_cor_fill_name", "Signature"},
        {"ed_order_conds",
         "Обстоятельства, которые позволили товарам соответствовать указанным выше условиям|"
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
    // Each property is optional. An object carries only the properties set on it, and objects of
    // other types are skipped.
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

// Keeping the source text on the object lets ShowLangTexts show it again at each language switch;
// the text also appears at once.
void SetLangText(QObject* o, const char* Text) {
    o->setProperty(kTextProperty, QString::fromUtf8(Text));
    ShowLangTexts(o);
}

void SetLangHint(QObject* o, const char* Text) {
    o->setProperty(kHintProperty, QString::fromUtf8(Text));
    ShowLangTexts(o);
}

// Creates the label for a control. The label gets an object name when the list below names the
// control, and a caption when LabelSource knows it.
QLabel* MakeLabel(const QString& Name, QWidget* Parent) {
    // The labels the main window's caption list names.
    static const QHash<QString, const char*> names = {
        {"ed_cor_lang", "lbl_language"},    {"ed_order_conds", "lbl_conditions"},
        {"ed_order_docs", "lbl_documents"}, {"ed_order_place", "lbl_place"},
        {"col_date", "lbl_date"},           {"ed_order_issued", "lbl_sign"},
        {"ed_cor_md_num", "lblDeclNum"},    {"ed_cor_md_date", "lblDeclDate"},
        {"ed_cor_md_type", "lblDeclType"}};
    auto* l = new QLabel(Parent);
    if (const char* n = names.value(Name)) l->setObjectName(QLatin1String(n));
    if (const char* src = LabelSource(Name)) SetLangText(l, src);
    return l;
}

bool IsCountryName(const QString& Name) {
    for (const TCountryField& f : kCountryFields)
        if (Name == QLatin1String(f.Name)) return true;
    return false;
}

} // namespace

// Returns a pointer into the static table, which stays valid for the whole run.
const TCountryField* CountryField(const QString& Code) {
    for (const TCountryField& f : kCountryFields)
        if (Code == QLatin1String(f.Code)) return &f;
    return nullptr;
}

// The form is a child of the page, so ApplyLanguage reaches the page's objects through parent().
TEditorForm::TEditorForm(TEditorPage* Page) : QObject(Page) {
    Build(Page);
}

// Deleting a frame deletes every widget it owns, including the controls, labels and goods grid.
// The maps are emptied so that no lookup returns a deleted widget.
void TEditorForm::Destroy() {
    FControls.clear();
    for (const auto& fr : std::as_const(FFrames))
        delete fr.first;
    FFrames.clear();
    FErrorMarks.clear();
    FGoods = nullptr;
}

// Here the frame only remembers Base; it gets its geometry later from ApplyZoom. A caption, when
// given, takes row 0 across both columns, which is why the builders start at row 1.
QFrame* TEditorForm::AddFrame(QWidget* Page, const char* Name, const QRect& Base,
                              const QString& Caption, bool Application) {
    auto* f = new QFrame(Page);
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
        // Escaping keeps characters of the caption from being read as markup inside the bold tag.
        auto* l = new QLabel(QStringLiteral("<b>%1</b>").arg(Caption.toHtmlEscaped()), f);
        l->setWordWrap(true);
        g->addWidget(l, 0, 0, 1, 2);
    }
    FFrames.append({f, Base});
    return f;
}

// Creates the widget for one control entry, registers it by name in FControls and appends it to
// FTabOrder. Grid entries make nothing here, because BuildGoods makes the grid.
QWidget* TEditorForm::MakeControl(const TEditorControl& C, QWidget* Parent) {
    const QString name = QLatin1String(C.Name);
    QWidget* w = nullptr;
    switch (C.Kind) {
    case TControlKind::Memo: {
        auto* m = new QPlainTextEdit(Parent);
        // This makes Tab move to the next field instead of typing a tab character.
        m->setTabChangesFocus(true);
        connect(m, &QPlainTextEdit::textChanged, this, [this, m] { Q_EMIT Edited(m); });
        w = m;
        break;
    }
    case TControlKind::Lookup: {
        auto* cb = new QComboBox(Parent);
        // The first item, with empty text and an empty key, stands for no choice; Value reads it
        // as null.
        cb->addItem(QString(), QString());
        connect(cb, &QComboBox::currentIndexChanged, this, [this, cb] { Q_EMIT Edited(cb); });
        w = cb;
        break;
    }
    case TControlKind::Grid:
        return nullptr;
    default: {
        auto* e = new QLineEdit(Parent);
        if (C.Kind == TControlKind::Date) {
            e->setValidator(new TDateValidator(e));
            // The placeholder is only stored here, in both languages. Nothing shows it until the
            // next ApplyLanguage.
            e->setProperty(kPlaceholderProperty, QString::fromUtf8(kDatePlaceholder));
        } else if (C.Kind == TControlKind::Time) {
            e->setValidator(new TTimeValidator(e));
            e->setPlaceholderText(QStringLiteral("--:--"));
        } else if (C.Kind == TControlKind::UpperText) {
            // Only typed edits are upper-cased, because textEdited does not fire for setText, so
            // the setText inside does not call this handler again. The cursor is put back because
            // setText moves it to the end.
            connect(e, &QLineEdit::textEdited, e, [e](const QString& t) {
                const QString up = QLocale().toUpper(t);
                if (up != t) {
                    const int pos = e->cursorPosition();
                    e->setText(up);
                    e->setCursorPosition(pos);
                }
            });
        }
        // Edited fires for every text change, including changes made by the program. SetValue
        // compares before writing so that unchanged values stay quiet.
        connect(e, &QLineEdit::textChanged, this, [this, e] { Q_EMIT Edited(e); });
        // Each line edit gets a hidden warning icon at its start, which SetErrorMark shows or
        // hides. Memos and combos get no mark.
        QAction* mark = e->addAction(e->style()->standardIcon(QStyle::SP_MessageBoxWarning),
                                     QLineEdit::LeadingPosition);
        mark->setVisible(false);
        FErrorMarks.insert(name, mark);
        w = e;
        break;
    }
    }
    // The object name must equal the map key, because TFieldNavigator counts a widget as an input
    // control only when Control(objectName()) returns that widget.
    w->setObjectName(name);
    FControls.insert(name, w);
    FTabOrder << name;
    return w;
}

// Adds a directory button at the end of the field. Its click reports the field's name through
// PickerClicked, and the tag rides on the action as a property.
void TEditorForm::AddPicker(QLineEdit* Edit, int Tag) {
    QAction* a = Edit->addAction(Edit->style()->standardIcon(QStyle::SP_FileDialogContentsView),
                                 QLineEdit::TrailingPosition);
    a->setObjectName(Edit->objectName() + QStringLiteral("Button"));
    a->setProperty("tag", Tag);
    SetLangHint(a, "выбрать из справочника|вибрати з довідника");
    const QString name = Edit->objectName();
    connect(a, &QAction::triggered, this, [this, name] { Q_EMIT PickerClicked(name); });
}

// Frames are built in this order, which is also the order in which their controls enter FTabOrder
// and so form the tab chain.
void TEditorForm::Build(TEditorPage* Page) {
    struct TFrameDef {
        TEditorFrame Frame;
        const char* Name;
        QRect Base;
        const char* Caption;
    };
    const TFrameDef frames[] = {
        {frBox1, "pnlBox1", {40, 40, 371, 184}, "1. Exporter (name, address, country)"},
        {frBox2,
         "pnlBox2",
         {410, 40, 371, 184},
         "2. Certificate used in preferential trade between UKRAINE and"},
        {frBox3, "pnlBox3", {40, 223, 371, 177}, "3. Consignee (name, full address, country) "},
        {frBox45,
         "pnlBox45",
         {410, 223, 371, 177},
         "4. Country, group of countries or territory in which the products are considered as "
         "originating"},
        {frBox6, "pnlBox6", {40, 399, 371, 88}, "6. Transport details (optional)"},
        {frBox7, "pnlBox7", {410, 399, 371, 88}, "7. Remarks"},
        {frGoods, "pnlGoods", {40, 486, 741, 416}, "ИНФОРМАЦИЯ О ТОВАРЕ"},
        {frBox11,
         "pnlBox11",
         {40, 901, 371, 180},
         "11. CUSTOMS OR COMPETENT GOVERNMENTAL AUTHORITY ENDORSEMENT"},
        {frBox12, "pnlBox12", {410, 901, 371, 180}, "12. DECLARATION BY THE EXPORTER"},
        {frApp, "pnlApp", {40, 1080, 741, 212}, ""},
    };
    for (const TFrameDef& fd : frames) {
        QFrame* f =
            AddFrame(Page, fd.Name, fd.Base, QString::fromUtf8(fd.Caption), fd.Frame == frApp);
        // AddFrame gives every frame a QGridLayout, so this cast holds.
        auto* g = static_cast<QGridLayout*>(f->layout());
        if (fd.Frame == frGoods)
            BuildGoods(Page, f, g);
        else if (fd.Frame == frApp)
            BuildApplication(Page, f, g);
        else
            BuildBox(fd.Frame, f, g);
    }
    // Tab order of the form: box 1, 2, 3, 4/5, 6, 7, goods, 11, 12, application.
    for (int i = 1; i < FTabOrder.size(); ++i)
        QWidget::setTabOrder(FControls.value(FTabOrder[i - 1]), FControls.value(FTabOrder[i]));
    // Strong focus removes the wheel from the ways a combo box can take the focus.
    for (QComboBox* cb : Page->findChildren<QComboBox*>())
        cb->setFocusPolicy(Qt::StrongFocus);
}

// The goods commands above the grid, and the grid.
void TEditorForm::BuildGoods(TEditorPage* Page, QFrame* f, QGridLayout* g) {
    // Row 0 holds the frame caption, so the button rows start at 1.
    int row = 1;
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
    auto* menu = new QMenu(Page);
    int i = 0;
    for (const auto& b : buttons) {
        auto* tb = new QToolButton(f);
        tb->setObjectName(QLatin1String(b.Name));
        SetLangText(tb, b.Caption);
        // The buttons take no focus, so clicking one leaves the focus in the current field.
        tb->setFocusPolicy(Qt::NoFocus);
        if (b.Handler) {
            // Each button that has a handler also gets an entry in the grid's context menu, which
            // calls the same page slot.
            connect(tb, &QToolButton::clicked, Page, b.Handler);
            QAction* a = menu->addAction(QString());
            SetLangText(a, b.Caption);
            connect(a, &QAction::triggered, Page, b.Handler);
        } else {
            // The Excel button has no menu entry; it only emits the page's request.
            connect(tb, &QToolButton::clicked, Page, &TEditorPage::ExcelImportRequested);
            // Enabled by whoever answers the request.
            tb->setEnabled(false);
        }
        bar->addWidget(tb);
        // Groups: add and copy; from and to the directory; delete; Excel.
        if (i == 1 || i == 3 || i == 4) bar->addSpacing(12);
        ++i;
    }
    // Goods that do not fit the print go on on a new certificate (the main window answers).
    auto* split = new QToolButton(f);
    split->setObjectName(QStringLiteral("btnGoodSplit"));
    SetLangText(split, "Продолжить на новом сертификате|Продовжити на новому сертифікаті");
    split->setFocusPolicy(Qt::NoFocus);
    connect(split, &QToolButton::clicked, Page, &TEditorPage::SplitRequested);
    bar->addStretch();
    g->addLayout(bar, row++, 0, 1, 2);
    // A row of its own: the form is too narrow for its caption beside the others.
    auto* bar2 = new QHBoxLayout;
    bar2->addWidget(split);
    bar2->addStretch();
    g->addLayout(bar2, row++, 0, 1, 2);
    auto* grid = new TGoodsGrid(f);
    FGoods = grid;
    // The grid asks the page to check the unit code of row r.
    grid->UnitCodeCheck = [Page](int r, const QString& code) {
        return Page->CheckUnitCode(r, code, {});
    };
    connect(grid, &TGoodsGrid::UnitPickerRequested, Page, &TEditorPage::UnitPickerClick);
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position arrives in viewport coordinates, so it is mapped from the viewport to place the
    // menu.
    connect(grid, &QWidget::customContextMenuRequested, Page,
            [grid, menu](const QPoint& p) { menu->popup(grid->viewport()->mapToGlobal(p)); });
    g->addWidget(grid, row++, 0, 1, 2);
    // The grid's row takes all spare height of the frame.
    g->setRowStretch(row - 1, 1);
    // The grid joins the controls and the tab order under kGoodsGrid, so the tab chain passes
    // through it.
    FControls.insert(kGoodsGrid, grid);
    FTabOrder << kGoodsGrid;
}

// The application: its two memos side by side, the short fields in rows below.
void TEditorForm::BuildApplication(TEditorPage* Page, QFrame* f, QGridLayout* g) {
    // All controls are made first and kept by name here, so the layout below can place them in any
    // order. MakeControl still registers them in list order.
    QHash<QString, QWidget*> w;
    for (const TEditorControl& c : EditorControls())
        if (c.Frame == frApp) w.insert(QLatin1String(c.Name), MakeControl(c, f));
    auto label = [&](const char* n) {
        auto* l = MakeLabel(QLatin1String(n), f);
        l->setWordWrap(true);
        return l;
    };
    g->addWidget(label("ed_order_conds"), 1, 0, 1, 3);
    g->addWidget(label("ed_order_docs"), 1, 3, 1, 3);
    g->addWidget(w.value("ed_order_conds"), 2, 0, 1, 3);
    g->addWidget(w.value("ed_order_docs"), 2, 3, 1, 3);
    // Row 2, which holds the two memos, takes the spare height. Columns 1, 3 and 5 hold the fields
    // and share the spare width.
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
    // Date and time share one cell at a width ratio of 3 to 2.
    dt->addWidget(w.value("col_date_time"), 2);
    g->addLayout(dt, 4, 5);
    g->addWidget(label("ed_order_issued"), 5, 0);
    g->addWidget(w.value("ed_order_issued"), 5, 1, 1, 5);
    for (int col : {1, 3, 5})
        g->setColumnStretch(col, 1);
    auto* b = new QToolButton(f);
    b->setObjectName(QStringLiteral("btnSmallAddImages"));
    b->setText(QStringLiteral("+"));
    b->setFocusPolicy(Qt::NoFocus);
    SetLangHint(b, "Добавить скан-копии|Додати скан-копії");
    connect(b, &QToolButton::clicked, Page, &TEditorPage::AddImagesRequested);
    // Row 0 is free because the application frame has no caption, so the button sits in its top
    // right corner.
    g->addWidget(b, 0, 5, Qt::AlignRight | Qt::AlignTop);
}

// A box of the certificate: its controls one under the other, short captions beside them.
void TEditorForm::BuildBox(TEditorFrame Frame, QFrame* f, QGridLayout* g) {
    int row = 1;
    if (Frame == frBox11) {
        // Box 11's fixed text goes to row 100, so that it ends up below the controls, which fill
        // rows from 1 upward.
        auto* l = new QLabel(
            QStringLiteral("is hereby certified, on the basis of control carried out, that the "
                           "declaration by the exporter is correct"),
            f);
        l->setWordWrap(true);
        g->addWidget(l, 100, 0, 1, 2);
    }
    if (Frame == frBox12) {
        auto* l = new QLabel(
            QStringLiteral("I, the undersigned, declare that the goods described above meet the "
                           "conditions reguired for the issue of this certificate."),
            f);
        l->setWordWrap(true);
        g->addWidget(l, row++, 0, 1, 2);
    }
    for (const TEditorControl& c : EditorControls()) {
        if (c.Frame != Frame) continue;
        const QString name = QLatin1String(c.Name);
        QWidget* w = MakeControl(c, f);
        // The caption is taken in the current interface language, so the layout chosen below for a
        // control depends on that language when the form is built.
        const QString label = LabelSource(name) ? GetLangText(LabelSource(name)) : QString();
        if (c.Kind == TControlKind::Memo) {
            if (!label.isEmpty()) {
                auto* l = MakeLabel(name, f);
                l->setWordWrap(true);
                g->addWidget(l, row++, 0, 1, 2);
            }
            g->addWidget(w, row, 0, 1, 2);
            g->setRowStretch(row++, 1);
        } else if (IsCountryName(name)) {
            // The country name follows its code on the same line.
            QWidget* code = nullptr;
            for (const TCountryField& cf : kCountryFields)
                if (name == QLatin1String(cf.Name)) code = Control(QLatin1String(cf.Code));
            // Pairing needs the code control to be laid out in this grid already, which means it
            // must come before its name in EditorControls. Otherwise the name gets a row of its
            // own.
            if (code && g->indexOf(code) >= 0) {
                int r = 0, c0 = 0, rs = 1, cs = 1;
                // The code's cell and span are reused for a box that holds code and name at a
                // width ratio of 1 to 3.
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
            // The time control joins the widget in the field column of the row just filled, which
            // is taken to be the date, at a width ratio of 2 to 1.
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
            // For example, "Date" (4 characters) sits left of its field, while box 5's destination
            // caption, far over 24 characters, stands above its field across both columns.
            if (label.size() > 24) { // long captions stand above their field
                l->setWordWrap(true);
                g->addWidget(l, row++, 0, 1, 2);
                g->addWidget(w, row++, 0, 1, 2);
            } else {
                g->addWidget(l, row, 0);
                g->addWidget(w, row++, 1);
            }
        }
        // Country code fields get a picker that carries their country tag, and pick-text fields
        // get one with tag 0. Other line edits get no picker.
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            if (const TCountryField* cf = CountryField(name))
                AddPicker(e, cf->Tag);
            else if (c.Kind == TControlKind::PickText)
                AddPicker(e, 0);
        }
        if (Frame == frBox1 && name == QLatin1String("col1_cor_cli_adr")) {
            auto* note = new QLabel(
                QStringLiteral(
                    "суммарно длина name+address не более 300 символов (до 50 символов в строке)"),
                f);
            note->setWordWrap(true);
            g->addWidget(note, row++, 0, 1, 2);
        }
        // Box 3's client button sits in the top right of row 0, beside the caption, and reports
        // "col3_client" instead of a field name.
        if (Frame == frBox3 && name == QLatin1String("col3_cor_cli_name")) {
            auto* b = new QToolButton(f);
            b->setObjectName(QStringLiteral("col3_client"));
            b->setText(QStringLiteral("..."));
            b->setFocusPolicy(Qt::NoFocus);
            SetLangHint(b, "выбрать из справочника|вибрати з довідника");
            connect(b, &QToolButton::clicked, this,
                    [this] { Q_EMIT PickerClicked(QStringLiteral("col3_client")); });
            g->addWidget(b, 0, 1, Qt::AlignRight | Qt::AlignTop);
        }
    }
}

// Covers every object under the page, including the goods menu actions and the picker actions.
// ShowLangTexts changes only the objects that carry a bilingual property.
void TEditorForm::ApplyLanguage() {
    for (QObject* o : parent()->findChildren<QObject*>())
        ShowLangTexts(o);
    for (QAction* mark : std::as_const(FErrorMarks))
        if (mark->isVisible()) mark->setToolTip(GetLangText(kErrorMarkHint));
}

// Each frame is placed at its paper rectangle scaled by Percent, with fractions truncated. At 150,
// box 2's 410,40,371,184 becomes 615,60,556,276.
void TEditorForm::ApplyZoom(int Percent) {
    const double z = Percent / 100.0;
    for (const auto& [frame, base] : FFrames)
        frame->setGeometry(int(base.x() * z), int(base.y() * z), int(base.width() * z),
                           int(base.height() * z));
}

// ---- values ----------------------------------------------------------------

QVariant TEditorForm::Value(const QString& Name) const {
    // Both the widget and the entry from FindEditorControl are needed, because the entry's kind
    // decides date and time parsing. Unknown names read as null.
    QWidget* w = Control(Name);
    const TEditorControl* c = FindEditorControl(Name);
    if (!w || !c) return {};
    if (auto* m = qobject_cast<QPlainTextEdit*>(w)) {
        const QString t = m->toPlainText();
        return t.isEmpty() ? QVariant() : QVariant(t);
    }
    if (auto* cb = qobject_cast<QComboBox*>(w)) {
        // A combo's value is the key stored in the item's data, not its shown text; the empty
        // first item reads as null.
        const QString k = cb->currentData().toString();
        return k.isEmpty() ? QVariant() : QVariant(k);
    }
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        const QString t = e->text();
        // Text made only of spaces counts as empty.
        if (t.trimmed().isEmpty()) return {};
        // A date or time that is none stays the typed text: the save refuses it at the field.
        if (c->Kind == TControlKind::Date) {
            const std::optional<QDate> d = ParseUserDate(t);
            // A date that ParseUserDate rejects comes back as a QString rather than a QDate, so
            // callers can tell it apart by its type.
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

void TEditorForm::SetValue(const QString& Name, const QVariant& Value) {
    QWidget* w = Control(Name);
    if (!w) return;
    if (auto* m = qobject_cast<QPlainTextEdit*>(w)) {
        // The text is written only when it differs, so an unchanged value neither emits Edited nor
        // moves the cursor.
        if (m->toPlainText() != Value.toString()) m->setPlainText(Value.toString());
    } else if (auto* cb = qobject_cast<QComboBox*>(w)) {
        int i = cb->findData(Value.toString());
        if (i < 0 && !Value.toString().isEmpty()) {
            // A key the language table lacks is kept, shown as it is.
            cb->addItem(Value.toString(), Value.toString());
            i = cb->count() - 1;
        }
        // An empty value selects the no-choice item at index 0.
        cb->setCurrentIndex(qMax(0, i));
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
        QString t;
        // Date and time values are written in the form's formats; for example, a QTime of 9:05
        // becomes "09:05". Other values go through toString.
        if (Value.typeId() == QMetaType::QDate)
            t = Value.toDate().toString(QLatin1String(kDateFormat));
        else if (Value.typeId() == QMetaType::QTime)
            t = Value.toTime().toString(QLatin1String(kTimeFormat));
        else
            t = Value.toString();
        if (e->text() != t) e->setText(t);
        // Emptying a line edit also clears its error mark.
        if (FErrorMarks.contains(Name) && t.isEmpty()) SetErrorMark(Name, false);
    }
}

void TEditorForm::ShowNormalized(const QString& Name, const QVariant& Value) {
    auto* e = qobject_cast<QLineEdit*>(Control(Name));
    // Only a QDate or QTime value is rewritten; a QString that holds typed text is left as it is.
    if (!e || (Value.typeId() != QMetaType::QDate && Value.typeId() != QMetaType::QTime)) return;
    const QString normal = Value.typeId() == QMetaType::QDate
                               ? Value.toDate().toString(QLatin1String(kDateFormat))
                               : Value.toTime().toString(QLatin1String(kTimeFormat));
    if (e->text() != normal) e->setText(normal);
}

bool TEditorForm::HasErrorMark(const QString& Name) const {
    // Names without a mark, including memos and combos, read as unmarked.
    QAction* a = FErrorMarks.value(Name);
    return a && a->isVisible();
}

void TEditorForm::SetErrorMark(const QString& Name, bool On) {
    if (QAction* a = FErrorMarks.value(Name)) {
        a->setVisible(On);
        // The hint is set only while the mark shows, so a hidden mark has no tooltip.
        a->setToolTip(On ? GetLangText(kErrorMarkHint) : QString());
    }
}

void TEditorForm::ClearErrorMarks() {
    for (QAction* a : std::as_const(FErrorMarks))
        a->setVisible(false);
}
