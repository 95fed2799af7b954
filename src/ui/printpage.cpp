/*
 * Print preview page: a side panel of zoom, view, grid, cursor, margin and page controls, next to
 * a grey scroll area holding one or two white preview boxes that draw page images. Pages come from
 * building certificate or statement pages through a renderer, or from SetPages; AfterBuild then
 * resets PageNo and navigation and reports errors, warnings and goods left out. ScrollPagesResize
 * alone sizes the boxes, from the paper (the default printer's, or nominal A4 without one) and the
 * zoom. Painting, printing and PDF saving all use that paper and the margin spin boxes. Many
 * handlers act only once FInitialized is true.
 */
#include "printpage.h"

#include "dmremote.h"
#include "langtext.h"
#include "msgbox.h"
#include "printerinfo.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPainterPath>
#include <QPrintDialog>
#include <QPrinter>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

const char* const kWarnCaption = "Предупреждение|Попередження";
const char* const kErrCaption = "Ошибка|Помилка";

// The zoom list; the first three are fit-page, fit-width and free.
const char* const kZoomItems[] = {"Полная страница|Повна сторінка",
                                  "По ширине окна|На ширину вікна",
                                  "Свободный|Вільний",
                                  "25%|25%",
                                  "50%|50%",
                                  "75%|75%",
                                  "100%|100%",
                                  "125%|125%",
                                  "150%|150%",
                                  "200%|200%",
                                  "300%|300%",
                                  "400%|400%"};
// These factors pair with kZoomItems by index. The first three are zero because ZoomFactor
// computes those cases. A factor of 1.0 draws the paper at its physical size at the screen's
// logical dpi.
const double kZoomFactors[] = {0, 0, 0, 0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0, 4.0};

// Each entry gives the object name to look up, the language text for GetLangText, and whether that
// text becomes a tooltip rather than the widget's visible text.
struct TCaptionOf {
    const char* name;
    const char* text;
    bool hint;
};
const TCaptionOf kCaptions[] = {
    {"rbFitPage", "Полная страница|Повна сторінка", false},
    {"rbFitWidth", "По ширине окна|На ширину вікна", false},
    {"lblPageZoom", "Масштаб|Масштаб", false},
    {"lblProp", "Просмотр|Перегляд", false},
    {"rbOnePage", "Одна страница|Одна сторінка", false},
    {"rbTwoPages", "Две страницы|Дві сторінки", false},
    {"rbZoomCursor", "Курсор - лупа|Курсор - лупа", false},
    {"rbHandCursor", "Курсор - рука|Курсор - рука", false},
    {"cbGrid", "Масштабная сетка|Масштабна сітка", false},
    {"lblMargins", "Границы, мм|Межі, мм", false},
    {"edTopMargin", "Отступ сверху|Відступ зверху", true},
    {"edRightMargin", "Отступ справа|Відступ справа", true},
    {"edBotMargin", "Отступ снизу|Відступ знизу", true},
    {"edLeftMargin", "Отступ слева|Відступ зліва", true},
    {"btnFirstPage", "Первая страница|Перша сторінка", true},
    {"btnPrevPage", "Предыдущая страница|Попередня сторінка", true},
    {"btnNextPage", "Следующая страница|Наступна сторінка", true},
    {"btnLastPage", "Последняя страница|Остання сторінка", true},
    {"btnSaveAsPdf", "Сохранить как PDF|Зберегти як PDF", false},
};
const char* const kBrowse = "Листать|Листати";
// Asked before goods that do not fit are printed or saved without them.
const char* const kLeftOutPrintQuestion =
    "Товары, которые не помещаются в графу (%d), напечатаны не будут.\r\n"
    "Их можно перенести командой редактора «Продолжить на новом сертификате».\r\nПечатать без них?|"
    "Товари, які не вміщуються у графу (%d), надруковані не будуть.\r\n"
    "Їх можна перенести командою редактора «Продовжити на новому сертифікаті».\r\nДрукувати без "
    "них?";
const char* const kLeftOutPdfQuestion =
    "Товары, которые не помещаются в графу (%d), в PDF не попадут.\r\n"
    "Их можно перенести командой редактора «Продолжить на новом сертификате».\r\nСохранить без "
    "них?|"
    "Товари, які не вміщуються у графу (%d), до PDF не потраплять.\r\n"
    "Їх можна перенести командою редактора «Продовжити на новому сертифікаті».\r\nЗберегти без "
    "них?";

// Both cursors are drawn on a transparent 32x32 pixmap. The magnifier is drawn twice, first in
// wide white as a halo and then in black, so it shows on the grey desk and on white paper alike.
// The hand is one simplified outline of a palm, four fingers and a thumb.
QPixmap CursorPixmap(bool magnifier) {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    if (magnifier) {
        p.setPen(QPen(Qt::white, 5));
        p.drawEllipse(QRectF(2.5, 2.5, 17, 17));
        p.drawLine(QPointF(17, 17), QPointF(28, 28));
        p.setPen(QPen(Qt::black, 2));
        p.setBrush(QColor(255, 255, 255, 160));
        p.drawEllipse(QRectF(2.5, 2.5, 17, 17));
        p.setPen(QPen(Qt::black, 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(18, 18), QPointF(28, 28));
        p.setPen(QPen(Qt::black, 2));
        p.drawLine(QPointF(7, 11), QPointF(15, 11));
        p.drawLine(QPointF(11, 7), QPointF(11, 15));
    } else {
        QPainterPath hand;
        hand.addRoundedRect(QRectF(7, 13, 18, 14), 5, 5);
        for (int i = 0; i < 4; ++i)
            hand.addRoundedRect(QRectF(8 + i * 4.3, 4 + (i == 0 || i == 3 ? 3 : 0), 4, 14), 2, 2);
        hand.addRoundedRect(QRectF(2, 14, 8, 4), 2, 2);
        p.setPen(QPen(Qt::black, 1.5));
        p.setBrush(Qt::white);
        p.drawPath(hand.simplified());
    }
    return pm;
}

} // namespace

// ---- preview boxes ---------------------------------------------------------------------

TPreviewBox::TPreviewBox(TPrintPage* Owner, int Index, QWidget* Parent)
    : QWidget(Parent), FOwner(Owner), FIndex(Index) {
    setObjectName(Index == 0 ? QStringLiteral("PB1") : QStringLiteral("PB2"));
    // paintEvent fills the whole box white itself, so Qt does not need to clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPreviewBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    // The owner draws the grid and the page; the box contributes only its Index, which selects the
    // page.
    FOwner->PBPaint(this, p);
}
void TPreviewBox::mousePressEvent(QMouseEvent* e) {
    FOwner->PBMouseDown(this, e);
}
void TPreviewBox::mouseMoveEvent(QMouseEvent* e) {
    FOwner->PBMouseMove(this, e);
}
void TPreviewBox::mouseReleaseEvent(QMouseEvent*) {
    FOwner->PBMouseUp();
}

// ---- the page --------------------------------------------------------------------------

QCursor TPrintPage::ZoomCursor() {
    // Each cursor is built once, on first use, and shared. The hot spot 11,11 is the centre of the
    // magnifier's ring (2.5 + 17/2).
    static const QCursor c(CursorPixmap(true), 11, 11);
    return c;
}
QCursor TPrintPage::HandCursor() {
    static const QCursor c(CursorPixmap(false), 16, 16);
    return c;
}

TPrintPage::TPrintPage(QWidget* Parent) : QWidget(Parent) {
    setObjectName(QStringLiteral("PrintPage"));
    // FNominal is filled before the default printer is tried, so Paper() always has metrics, even
    // when no printer exists.
    TPreviewPrinter::SetNominalA4(FNominal);
    PreviewPrinter = TPreviewPrinter::CreateIfDefault();

    auto* ph = new QHBoxLayout(this);
    ph->setContentsMargins(0, 0, 0, 0);
    auto* side = new QWidget(this);
    side->setObjectName(QStringLiteral("PrintSidePanel"));
    auto* sv = new QVBoxLayout(side);
    auto label = [side, sv](const char* name) {
        auto* l = new QLabel(side);
        l->setObjectName(QString::fromLatin1(name));
        sv->addWidget(l);
        return l;
    };
    auto radio = [side, sv](const char* name) {
        auto* r = new QRadioButton(side);
        r->setObjectName(QString::fromLatin1(name));
        sv->addWidget(r);
        return r;
    };
    label("lblPageZoom");
    rbFitPage = radio("rbFitPage");
    rbFitWidth = radio("rbFitWidth");
    cbZoom = new QComboBox(side);
    cbZoom->setObjectName(QStringLiteral("cbZoom"));
    for (const char* item : kZoomItems)
        cbZoom->addItem(GetLangText(QString::fromUtf8(item)));
    cbZoom->setCurrentIndex(0);
    sv->addWidget(cbZoom);
    // The fit buttons follow the zoom list: an item other than the first two unchecks both.
    rbFitPage->setAutoExclusive(false);
    rbFitWidth->setAutoExclusive(false);

    label("lblProp");
    rbOnePage = radio("rbOnePage");
    rbTwoPages = radio("rbTwoPages");
    // Radio buttons that share one parent are otherwise exclusive all together; each QButtonGroup
    // keeps its own pair exclusive, independent of the others.
    auto* pagesBox = new QButtonGroup(side);
    pagesBox->addButton(rbOnePage);
    pagesBox->addButton(rbTwoPages);
    rbOnePage->setChecked(true);

    cbGrid = new QCheckBox(side);
    cbGrid->setObjectName(QStringLiteral("cbGrid"));
    sv->addWidget(cbGrid);
    rbZoomCursor = radio("rbZoomCursor");
    rbHandCursor = radio("rbHandCursor");
    auto* cursors = new QButtonGroup(side);
    cursors->addButton(rbZoomCursor);
    cursors->addButton(rbHandCursor);
    rbZoomCursor->setChecked(true);

    lbBrowse = label("lbBrowse");
    auto* nav = new QHBoxLayout;
    auto navButton = [side, nav](const char* name, const char* text) {
        auto* b = new QToolButton(side);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(QString::fromLatin1(text));
        nav->addWidget(b);
        return b;
    };
    btnFirstPage = navButton("btnFirstPage", "|<");
    btnPrevPage = navButton("btnPrevPage", "<");
    btnNextPage = navButton("btnNextPage", ">");
    btnLastPage = navButton("btnLastPage", ">|");
    sv->addLayout(nav);

    label("lblMargins");
    auto* mg = new QGridLayout;
    auto spin = [side](const char* name) {
        auto* s = new QSpinBox(side);
        s->setObjectName(QString::fromLatin1(name));
        // Margins run from -100 to 100 mm and start at 10. A negative margin moves that edge of
        // the page image outward past the paper edge.
        s->setRange(-100, 100);
        s->setValue(10);
        return s;
    };
    edTopMargin = spin("edTopMargin");
    edLeftMargin = spin("edLeftMargin");
    edRightMargin = spin("edRightMargin");
    edBotMargin = spin("edBotMargin");
    mg->addWidget(edTopMargin, 0, 1);
    mg->addWidget(edLeftMargin, 1, 0);
    mg->addWidget(edRightMargin, 1, 2);
    mg->addWidget(edBotMargin, 2, 1);
    sv->addLayout(mg);

    btnSaveAsPdf = new QToolButton(side);
    btnSaveAsPdf->setObjectName(QStringLiteral("btnSaveAsPdf"));
    btnSaveAsPdf->setToolButtonStyle(Qt::ToolButtonTextOnly);
    sv->addWidget(btnSaveAsPdf);
    sv->addStretch(1);

    ScrollPages = new QScrollArea(this);
    ScrollPages->setObjectName(QStringLiteral("ScrollPages"));
    ScrollPages->setWidgetResizable(false);
    // The scroll bars start off; ScrollPagesResize later turns both on or off together.
    ScrollPages->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollPages->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ContainPanel = new QWidget;
    ContainPanel->setObjectName(QStringLiteral("ContainPanel"));
    ContainPanel->setAutoFillBackground(true);
    QPalette grey = ContainPanel->palette();
    grey.setColor(QPalette::Window, QColor(128, 128, 128));
    ContainPanel->setPalette(grey);
    ScrollPages->setWidget(ContainPanel);
    // The viewport's size drives the fit zooms, so its resizes are caught here as well as the
    // page's own.
    ScrollPages->viewport()->installEventFilter(this);
    auto makePanel = [this](const char* name, int index, TPreviewBox*& box) {
        auto* panel = new QWidget(ContainPanel);
        panel->setObjectName(QString::fromLatin1(name));
        box = new TPreviewBox(this, index, panel);
        return panel;
    };
    PagePanel = makePanel("PagePanel", 0, PB1);
    PagePanel2 = makePanel("PagePanel2", 1, PB2);
    // The second panel stays hidden until ScrollPagesResize finds a following page to show.
    PagePanel2->hide();

    ph->addWidget(side);
    ph->addWidget(ScrollPages, 1);

    connect(cbZoom, &QComboBox::currentIndexChanged, this, [this] { ZoomBoxChange(); });
    // The fit button sets the list index and also calls ScrollPagesResize directly, because an
    // index that is already 0 emits no change.
    connect(rbFitPage, &QRadioButton::clicked, this, [this] {
        if (FInitialized) {
            cbZoom->setCurrentIndex(0);
            ScrollPagesResize();
        }
    });
    connect(rbFitWidth, &QRadioButton::clicked, this, [this] {
        if (FInitialized) {
            cbZoom->setCurrentIndex(1);
            ScrollPagesResize();
        }
    });
    connect(rbOnePage, &QRadioButton::clicked, this, [this] { rbOnePageClick(); });
    // Both view radios share one handler, which reads the checked state itself.
    connect(rbTwoPages, &QRadioButton::clicked, this, [this] { rbOnePageClick(); });
    connect(rbZoomCursor, &QRadioButton::toggled, this, [this] { SetCursors(); });
    connect(cbGrid, &QCheckBox::toggled, this, [this] {
        if (FInitialized) RepaintBoxes();
    });
    // A margin change only repaints: box sizes depend on the paper and the zoom, not on the
    // margins.
    for (QSpinBox* s : {edTopMargin, edRightMargin, edBotMargin, edLeftMargin})
        connect(s, &QSpinBox::valueChanged, this, [this] {
            if (FInitialized) RepaintBoxes();
        });
    connect(btnFirstPage, &QToolButton::clicked, this, [this] { btnFirstPageClick(); });
    connect(btnPrevPage, &QToolButton::clicked, this, [this] { btnPrevPageClick(); });
    connect(btnNextPage, &QToolButton::clicked, this, [this] { btnNextPageClick(); });
    connect(btnLastPage, &QToolButton::clicked, this, [this] { btnLastPageClick(); });
    connect(btnSaveAsPdf, &QToolButton::clicked, this, [this] { btnSaveAsPdfClick(); });

    // These are members holding callables, so assigning new ones replaces the modal print and file
    // dialogs. The defaults run the real dialogs.
    RunPrintDialog = [](QPrintDialog& d) { return d.exec() == QDialog::Accepted; };
    AskPdfFileName = [this] {
        return QFileDialog::getSaveFileName(
            this, GetLangText(QStringLiteral("Сохранить как PDF|Зберегти як PDF")),
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
            QStringLiteral("PDF (*.pdf)"));
    };
    PB1->setCursor(ZoomCursor());
    PB2->setCursor(ZoomCursor());
    ApplyLanguage();
    // With no pages yet, every arrow and the PDF button start disabled.
    UpdatePageNavigation();
}

TPrintPage::~TPrintPage() = default;

const TPreviewPrinter& TPrintPage::Paper() const {
    return PreviewPrinter ? *PreviewPrinter : FNominal;
}

TMargins TPrintPage::Margins() const {
    // TMargins is filled in the order top, right, bottom, left.
    return {edTopMargin->value(), edRightMargin->value(), edBotMargin->value(),
            edLeftMargin->value()};
}

TStatementGeometry TPrintPage::StatementGeometry() const {
    TStatementGeometry g;
    g.PaperWidthMM = Paper().PaperWidthMM();
    g.PaperHeightMM = Paper().PaperHeightMM();
    const TMargins m = Margins();
    g.MarginTop = m.Top;
    g.MarginRight = m.Right;
    g.MarginBottom = m.Bottom;
    g.MarginLeft = m.Left;
    return g;
}

void TPrintPage::ApplyLanguage() {
    for (const TCaptionOf& c : kCaptions) {
        // Captions are found by object name, and a name with no match is skipped. The zoom list is
        // not in the table; its texts are rewritten below.
        QWidget* w = findChild<QWidget*>(QString::fromLatin1(c.name));
        if (!w) continue;
        const QString text = GetLangText(QString::fromUtf8(c.text));
        if (c.hint)
            w->setToolTip(text);
        else if (auto* l = qobject_cast<QLabel*>(w))
            l->setText(text);
        else if (auto* b = qobject_cast<QAbstractButton*>(w))
            b->setText(text);
    }
    const int index = cbZoom->currentIndex();
    // Signals are blocked while the item texts are replaced, so ZoomBoxChange does not run, and
    // the previous index is put back.
    const QSignalBlocker block(cbZoom);
    for (int i = 0; i < cbZoom->count() && i < int(std::size(kZoomItems)); ++i)
        cbZoom->setItemText(i, GetLangText(QString::fromUtf8(kZoomItems[i])));
    cbZoom->setCurrentIndex(index);
    UpdatePageNavigation();
}

// ---- building ------------------------------------------------------------------------------

void TPrintPage::AfterBuild(bool Ok, const TCertRenderer* Renderer) {
    // The goods figures come only from a successful build with a renderer; SetPages passes none,
    // which clears them.
    FGoodsLeftOut = Ok && Renderer ? Renderer->GoodsLeftOut() : 0;
    FGoodsMark = Ok && Renderer ? Renderer->GoodsMark() : QRect();
    if (!Ok) {
        PrintPages.clear();
        PageNo = 0;
        // The renderer only reports; its reason is shown here, once.
        if (Renderer && !Renderer->LastError().isEmpty())
            MessageBoxLang(this, Renderer->LastError(), QString::fromUtf8(kErrCaption),
                           MB_OK | MB_ICONERROR);
        UpdatePageNavigation();
        RepaintBoxes();
        return;
    }
    // PageNo 0 means no page: PBPaint then draws only the grid. On failure the box sizes are left
    // as they were and only repainted.
    PageNo = PrintPages.empty() ? 0 : 1;
    UpdatePageNavigation();
    ScrollPagesResize();
    RepaintBoxes();
    // Each warning gets its own message box, after the navigation and box sizes are updated;
    // PagesBuilt is emitted after the last one.
    if (Renderer)
        for (const QString& warning : Renderer->Warnings())
            MessageBoxLang(this, warning, QString::fromUtf8(kWarnCaption), MB_OK | MB_ICONERROR);
    Q_EMIT PagesBuilt();
}

bool TPrintPage::BuildCertificatePages(int CorId, int Mode) {
    FPrintMode = Mode;
    // An assigned FRemote takes precedence over the shared instance.
    TCertRenderer r(FRemote ? *FRemote : *TdmRemote::Instance(), CorId);
    // The :: prefix calls the free function of the same name, not this member.
    const bool ok = ::BuildCertificatePages(r, PrintPages, Mode);
    AfterBuild(ok, &r);
    return ok;
}

bool TPrintPage::BuildStatementPages(int CorId, int Kind) {
    FPrintMode = pmDataOnBlank;
    TCertRenderer r(FRemote ? *FRemote : *TdmRemote::Instance(), CorId);
    // The statement is laid out for the current paper and margins. A later margin change only
    // repaints and does not rebuild the pages.
    const bool ok = ::BuildStatementPages(r, PrintPages, Kind, StatementGeometry());
    AfterBuild(ok, &r);
    return ok;
}

void TPrintPage::SetPages(TPrintPages Pages) {
    PrintPages = std::move(Pages);
    AfterBuild(true, nullptr);
}

// ---- layout --------------------------------------------------------------------------------

double TPrintPage::ZoomFactor() const {
    // The fit zooms set the viewport, less a 20 px border, against the paper size in inches.
    // Example: a viewport 820 px high at 96 dpi, with A4 at 600 dpi (7016 px, 11.69 in), gives
    // 800/96/11.69 ≈ 0.713.
    const TPreviewPrinter& m = Paper();
    const double ppi = logicalDpiY();
    const QSize client = ScrollPages->viewport()->size();
    switch (cbZoom->currentIndex()) {
    case 0:
        return (client.height() - 20) / ppi / (double(m.PaperHeight) / m.PPIY);
    case 1:
        return (client.width() - 20) / ppi / (double(m.PaperWidth) / m.PPIX);
    case -1:
    case 2:
        // With no item selected (-1) or the free item, the zoom is the last value
        // ScrollPagesResize stored, which magnifier clicks also change.
        return Zoom;
    default:
        return kZoomFactors[std::clamp(cbZoom->currentIndex(), 0,
                                       int(std::size(kZoomFactors)) - 1)];
    }
}

bool TPrintPage::TwoPagesShown() const {
    // The second box shows only when a following page exists. With 3 pages and PageNo 3, a single
    // page is shown even in two-page view.
    return rbTwoPages->isChecked() && PageNo >= 1 && PageNo < PageCount();
}

void TPrintPage::ScrollPagesResize() {
    {
        // Signals are blocked, so syncing the radios to the list index, or moving an unset index
        // to 0, does not trigger their handlers.
        const QSignalBlocker b1(rbFitPage), b2(rbFitWidth);
        if (cbZoom->currentIndex() < 0) {
            const QSignalBlocker b(cbZoom);
            cbZoom->setCurrentIndex(0);
        }
        rbFitPage->setChecked(cbZoom->currentIndex() == 0);
        rbFitWidth->setChecked(cbZoom->currentIndex() == 1);
    }
    const TPreviewPrinter& m = Paper();
    // The 0.01 floor keeps the boxes from collapsing to zero size when the viewport is tiny.
    const double zoom = std::max(ZoomFactor(), 0.01);
    const double ppi = logicalDpiY();
    const bool visible = isVisible();
    if (visible) ContainPanel->setUpdatesEnabled(false);
    // Box size is paper inches × screen dpi × zoom. At zoom 1 and 96 dpi, A4 at 600 dpi gives
    // 7016/600*96 = 1122 px high and 793 px wide.
    const int h = int(ppi * zoom * m.PaperHeight / m.PPIY);
    const int w = int(zoom * ppi * m.PaperWidth / m.PPIX);
    PagePanel2->hide();
    const bool two = TwoPagesShown();
    const int totalW = two ? 2 * w + 20 : w;
    const QSize client = ScrollPages->viewport()->size();
    // The container is at least the viewport size minus one, so a page smaller than the window is
    // centred, and a larger page gets a 10 px border.
    const int ch = std::max(h + 20, client.height() - 1);
    const int cw = std::max(totalW + 20, client.width() - 1);
    ContainPanel->resize(cw, ch);
    const int top = h + 20 < ch ? ch / 2 - h / 2 : 10;
    const int left = totalW + 20 < cw ? cw / 2 - totalW / 2 : 10;
    PagePanel->setGeometry(left, top, w, h);
    PB1->setGeometry(0, 0, w, h);
    // The second panel sits 20 px right of the first. It is always placed, but shown only in
    // two-page view.
    PagePanel2->setGeometry(left + w + 20, top, w, h);
    PB2->setGeometry(0, 0, w, h);
    if (two) PagePanel2->show();
    // When the pages plus border do not fit in either direction, both bars are turned on together.
    const bool bars = client.width() < totalW + 20 || client.height() < h + 20;
    ScrollPages->setHorizontalScrollBarPolicy(bars ? Qt::ScrollBarAlwaysOn
                                                   : Qt::ScrollBarAlwaysOff);
    ScrollPages->setVerticalScrollBarPolicy(bars ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    if (visible) ContainPanel->setUpdatesEnabled(true);
    // Storing the resulting factor lets the free zoom and the magnifier continue from the size a
    // fit zoom produced.
    Zoom = zoom;
}

void TPrintPage::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    ScrollPagesResize();
}

bool TPrintPage::eventFilter(QObject* o, QEvent* e) {
    // The filter only watches resizes; it returns the base result, so the viewport still receives
    // its event.
    if (o == ScrollPages->viewport() && e->type() == QEvent::Resize) ScrollPagesResize();
    return QWidget::eventFilter(o, e);
}

void TPrintPage::ZoomBoxChange() {
    if (FInitialized) ScrollPagesResize();
}

void TPrintPage::rbOnePageClick() {
    if (!FInitialized) return;
    // Two-page view is refused with fewer than two pages by re-checking one-page view silently.
    // Otherwise either choice switches the zoom to a whole page.
    if (PageCount() < 2) {
        const QSignalBlocker b(rbOnePage);
        rbOnePage->setChecked(true);
    } else {
        cbZoom->setCurrentIndex(0);
    }
    ScrollPagesResize();
    RepaintBoxes();
}

void TPrintPage::SetCursors() {
    // Also before start-up is done: the stored choice must show its own picture.
    const QCursor c = rbZoomCursor->isChecked() ? ZoomCursor() : HandCursor();
    PB1->setCursor(c);
    PB2->setCursor(c);
}

void TPrintPage::RepaintBoxes() {
    PB1->update();
    PB2->update();
}

// ---- painting and mouse --------------------------------------------------------------------

void TPrintPage::PBPaint(TPreviewBox* Box, QPainter& P) {
    const TPreviewPrinter& m = Paper();
    // Nothing is drawn without paper sizes, since every scale below divides by them.
    if (m.PaperWidth <= 0 || m.PaperHeight <= 0) return;
    // Box 0 shows PageNo and box 1 the page after it.
    const int no = Box->Index() == 0 ? PageNo : PageNo + 1;
    if (Box->Index() == 1 && !TwoPagesShown()) return;
    const bool show = no >= 1 && no <= PageCount();
    const int bw = Box->width(), bh = Box->height();
    if (cbGrid->isChecked()) {
        P.setPen(QColor(206, 225, 222));
        // Grid lines fall every centimetre. A4 at 600 dpi is 4961/600*2.54 = 21 lines across,
        // 236.2 printer pixels apart, scaled to the box width.
        const int nx = int(std::lround(double(m.PaperWidth) / m.PPIX * 2.54));
        for (int i = 1; i <= nx; ++i) {
            const int x = int(std::lround(i * m.PPIX / 2.54 * bw / m.PaperWidth));
            P.drawLine(x, 0, x, bh);
        }
        const int ny = int(std::lround(double(m.PaperHeight) / m.PPIY * 2.54));
        for (int i = 1; i <= ny; ++i) {
            const int y = int(std::lround(i * m.PPIY / 2.54 * bh / m.PaperHeight));
            P.drawLine(0, y, bw, y);
        }
    }
    // The grid is drawn before this check, so an empty preview still shows it.
    if (!show) return;
    // One scale, from the box width, converts printer pixels to box pixels on both axes. Example:
    // a box 793 wide over 4961 gives s ≈ 0.16, so 10 mm (236 px) becomes 38.
    const double s = double(bw) / m.PaperWidth;
    const TMargins mg = Margins();
    const int left = int(std::lround(s * m.MmToPrinterPixelsX(mg.Left)));
    const int top = int(std::lround(s * m.MmToPrinterPixelsY(mg.Top)));
    const int right = int(std::lround(s * m.MmToPrinterPixelsX(mg.Right)));
    const int bottom = int(std::lround(s * m.MmToPrinterPixelsY(mg.Bottom)));
    P.setRenderHint(QPainter::Antialiasing);
    P.setRenderHint(QPainter::TextAntialiasing);
    const QRectF target(QPointF(left, top), QPointF(bw - right, bh - bottom));
    DrawPageInRect(P, PrintPages[size_t(no - 1)], target);
    // The mark appears only on page 1, and only when goods were left out and the renderer gave a
    // mark rectangle.
    if (no == 1 && FGoodsLeftOut > 0 && !FGoodsMark.isNull())
        DrawGoodsMark(P, PrintPages.front().boundingRect(), target);
}

// The last goods item that fitted: a red bracket on the preview, pointing at
// where the goods left out would have followed.
void TPrintPage::DrawGoodsMark(QPainter& P, const QRect& Sheet, const QRectF& Target) const {
    // The mark is given in the coordinates of the first page's bounding rect and is mapped into
    // Target. Its height is at least 1, so a flat mark still shows, and it is drawn with a 2 px
    // outset.
    if (Sheet.width() <= 0 || Sheet.height() <= 0) return;
    const double sx = Target.width() / Sheet.width(), sy = Target.height() / Sheet.height();
    const QRectF r(Target.left() + (FGoodsMark.left() - Sheet.left()) * sx,
                   Target.top() + (FGoodsMark.top() - Sheet.top()) * sy, FGoodsMark.width() * sx,
                   std::max(FGoodsMark.height(), 1) * sy);
    P.save();
    P.setPen(QPen(QColor(220, 0, 0), 2));
    P.setBrush(QColor(220, 0, 0, 40));
    P.drawRect(r.adjusted(-2, -2, 2, 2));
    P.restore();
}

void TPrintPage::PBMouseDown(TPreviewBox*, QMouseEvent* e) {
    const QPointF pos = e->position();
    if (rbZoomCursor->isChecked()) {
        // The old size is taken before zooming, so the clicked point can be placed at the new
        // size. Left click multiplies by 1.5 while under 20; right click divides while above 0.1.
        const int oldW = std::max(PagePanel->width(), 1), oldH = std::max(PagePanel->height(), 1);
        if (e->buttons() & Qt::LeftButton) {
            if (Zoom < 20) Zoom *= 1.5;
        } else if (e->buttons() & Qt::RightButton) {
            if (Zoom > 0.1) Zoom /= 1.5;
        }
        {
            const QSignalBlocker b(cbZoom);
            // Switching to the free item silently keeps ZoomFactor returning Zoom rather than a
            // fit value.
            cbZoom->setCurrentIndex(2);
        }
        ScrollPagesResize();
        // Scrolling then centres the clicked point. Example: a click at x 400 in a box 800 wide
        // becomes 600 in a box 1200 wide, less half the scroll area's width.
        ScrollPages->horizontalScrollBar()->setValue(int(PagePanel->width() * pos.x() / oldW) -
                                                     ScrollPages->width() / 2);
        ScrollPages->verticalScrollBar()->setValue(int(PagePanel->height() * pos.y() / oldH) -
                                                   ScrollPages->height() / 2);
    } else {
        // The hand cursor records where the press happened; each move then scrolls by the distance
        // from that point.
        DownX = int(pos.x());
        DownY = int(pos.y());
        Moving = true;
    }
}

void TPrintPage::PBMouseMove(TPreviewBox*, QMouseEvent* e) {
    if (!Moving) return;
    const QPointF pos = e->position();
    QScrollBar* h = ScrollPages->horizontalScrollBar();
    QScrollBar* v = ScrollPages->verticalScrollBar();
    h->setValue(h->value() + DownX - int(pos.x()));
    v->setValue(v->value() + DownY - int(pos.y()));
}

void TPrintPage::PBMouseUp() {
    Moving = false;
}

// ---- navigation ------------------------------------------------------------------------------

void TPrintPage::SetPageNo(int No) {
    // Out-of-range or unchanged numbers are ignored, so Prev on page 1 (asking for 0) does
    // nothing. The resize is needed because the second box depends on PageNo.
    if (No < 1 || No > PageCount() || No == PageNo) return;
    PageNo = No;
    ScrollPagesResize();
    RepaintBoxes();
}

void TPrintPage::btnFirstPageClick() {
    SetPageNo(1);
    UpdatePageNavigation();
}
void TPrintPage::btnPrevPageClick() {
    SetPageNo(PageNo - 1);
    UpdatePageNavigation();
}
void TPrintPage::btnNextPageClick() {
    SetPageNo(PageNo + 1);
    UpdatePageNavigation();
}
void TPrintPage::btnLastPageClick() {
    SetPageNo(PageCount());
    UpdatePageNavigation();
}

void TPrintPage::UpdatePageNavigation() {
    btnNextPage->setEnabled(PageNo < PageCount());
    btnLastPage->setEnabled(PageNo < PageCount());
    btnPrevPage->setEnabled(PageNo > 1);
    btnFirstPage->setEnabled(PageNo > 1);
    rbTwoPages->setEnabled(PageCount() > 1);
    const QString caption = GetLangText(QString::fromUtf8(kBrowse));
    // With pages, the label reads caption (page/count); with none, it shows the caption alone.
    lbBrowse->setText(PageCount() == 0
                          ? caption
                          : QStringLiteral("%1 (%2/%3)").arg(caption).arg(PageNo).arg(PageCount()));
    btnSaveAsPdf->setEnabled(PageCount() > 0);
}

// ---- printing ----------------------------------------------------------------------------------

bool WarnIfNoDefaultPrinter(QWidget* Parent) {
    // Without a default printer, a modal warning is shown and false is returned.
    if (HasDefaultPrinter()) return true;
    MessageBoxLang(Parent, kNoDefaultPrinterText, "Предупреждение|Попередження",
                   MB_OK | MB_ICONWARNING | MB_TOPMOST | MB_TASKMODAL);
    return false;
}

bool TPrintPage::ConfirmGoodsLeftOut(const char* Question) {
    // With no goods left out, this returns true without asking. Otherwise the count goes into the
    // question, No is the default button, and only Yes goes on.
    if (FGoodsLeftOut <= 0) return true;
    return MessageBoxText(this, LangFormat(QString::fromUtf8(Question), {FGoodsLeftOut}),
                          QString::fromUtf8(kWarnCaption),
                          MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

void TPrintPage::btnCertPrintClick() {
    // Without a default printer, only the warning appears. Empty pages, or a No to the goods
    // question, stop before the dialog.
    if (!PreviewPrinter) {
        WarnIfNoDefaultPrinter(this);
        return;
    }
    if (PrintPages.empty() || !ConfirmGoodsLeftOut(kLeftOutPrintQuestion)) return;
    QPrinter& printer = *PreviewPrinter->Printer();
    QPrintDialog dlg(&printer, this);
    dlg.setMinMax(1, PageCount());
    dlg.setOption(QAbstractPrintDialog::PrintPageRange, true);
    // The dialog opens on all pages, limited to 1..PageCount.
    printer.setPrintRange(QPrinter::AllPages);
    printer.setFromTo(1, PageCount());
    if (!RunPrintDialog(dlg)) return;
    int from = 1, to = PageCount();
    // A page range counts only when it was chosen with a positive start. The end is kept at or
    // after the start, and PrintPageRange clamps it to the page count.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        from = printer.fromPage();
        to = std::max(printer.toPage(), from);
    }
    QString error;
    const bool ok = PrintPageRange(printer, PrintPages, from, to, Margins(), &error);
    // The print dialog writes its choices into the same QPrinter, so the metrics are read again
    // and the preview is resized to them.
    PreviewPrinter->Refresh();
    ScrollPagesResize();
    if (!ok) MessageBoxLang(this, error, QString::fromUtf8(kWarnCaption), MB_OK | MB_ICONWARNING);
}

void TPrintPage::btnPrinterClick() {
    if (!PreviewPrinter) return;
    // Page setup edits the default printer in place; the metrics and preview follow only when it
    // is accepted.
    QPageSetupDialog dlg(PreviewPrinter->Printer(), this);
    if (dlg.exec() != QDialog::Accepted) return;
    PreviewPrinter->Refresh();
    ScrollPagesResize();
    RepaintBoxes();
}

bool TPrintPage::SaveAsPdf(const QString& FileName) {
    QString error;
    // The pages as the preview shows them: its paper and its margins.
    TPdfPaper paper;
    paper.WidthMM = Paper().PaperWidthMM();
    paper.HeightMM = Paper().PaperHeightMM();
    paper.Margins = Margins();
    if (SavePagesAsPdf(PrintPages, FileName, &error, &paper)) return true;
    MessageBoxLang(this, error, QString::fromUtf8(kWarnCaption), MB_OK | MB_ICONWARNING);
    return false;
}

void TPrintPage::btnSaveAsPdfClick() {
    if (PrintPages.empty() || !ConfirmGoodsLeftOut(kLeftOutPdfQuestion)) return;
    QString file = AskPdfFileName();
    if (file.isEmpty()) return;
    // .pdf is added when the chosen name lacks it, in any letter case.
    if (!file.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) file += QStringLiteral(".pdf");
    SaveAsPdf(file);
}

TPrintChoices TPrintPage::Choices() const {
    TPrintChoices c;
    // ZoomPage is 0 or 1 for the fit buttons, otherwise the list index, at least 2. Cursor is 1
    // for the magnifier and 2 for the hand. ApplyChoices reads the same codes.
    if (rbFitPage->isChecked())
        c.ZoomPage = 0;
    else if (rbFitWidth->isChecked())
        c.ZoomPage = 1;
    else
        c.ZoomPage = std::max(cbZoom->currentIndex(), 2);
    c.Pages = rbTwoPages->isChecked() ? 2 : 1;
    c.Grid = cbGrid->isChecked();
    c.Cursor = rbHandCursor->isChecked() ? 2 : 1;
    c.MarginTop = edTopMargin->value();
    c.MarginRight = edRightMargin->value();
    c.MarginBot = edBotMargin->value();
    c.MarginLeft = edLeftMargin->value();
    return c;
}

void TPrintPage::ApplyChoices(const TPrintChoices& c) {
    // The index is clamped to the list. The fit radios are set directly, since ZoomBoxChange
    // resizes only once FInitialized is true.
    cbZoom->setCurrentIndex(std::clamp(c.ZoomPage, 0, cbZoom->count() - 1));
    rbFitPage->setChecked(c.ZoomPage == 0);
    rbFitWidth->setChecked(c.ZoomPage == 1);
    (c.Pages == 2 ? rbTwoPages : rbOnePage)->setChecked(true);
    cbGrid->setChecked(c.Grid);
    (c.Cursor == 2 ? rbHandCursor : rbZoomCursor)->setChecked(true);
    // Called directly, because the toggled signal fires only when the cursor choice actually
    // changes.
    SetCursors();
    edTopMargin->setValue(c.MarginTop);
    edRightMargin->setValue(c.MarginRight);
    edBotMargin->setValue(c.MarginBot);
    edLeftMargin->setValue(c.MarginLeft);
}
