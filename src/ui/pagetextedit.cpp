/*
 * Turns a QTextEdit into a page view: pages of the set-up's size are painted white on a grey desk,
 * and the page breaks, margins and page numbers are drawn over the text. The text is laid out
 * against a private paint device, whose resolution comes from Dpi() in page view and from the zoom
 * otherwise. ApplyLayout reapplies the resolution, wrap width, root-frame margins and viewport
 * margins, and the setters call it only when their value changed. KeepPageSize and KeepScrollRange
 * restore the page height and scroll range that relayouts reset. ReportPage emits PageChanged from
 * the caret or the scrolled position.
 */
#include "pagetextedit.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace {
constexpr int kDeskGap = 12; // grey border around the pages
// Root-frame margin lengths are stored at this resolution, and the layout scales them to the
// device's resolution.
constexpr double kFormatDpi = 96.0;
} // namespace

TPageTextEdit::TPageTextEdit(QWidget* parent) : QTextEdit(parent) {
    setObjectName(QStringLiteral("RichViewEdit"));
    setAcceptRichText(true);
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Base, QColor(0xa0, 0xa0, 0xa0));
    viewport()->setPalette(pal);
    pal = palette();
    pal.setColor(QPalette::Window, QColor(0xa0, 0xa0, 0xa0));
    setPalette(pal);
    setAutoFillBackground(true);
    // Caret moves and edits report the caret's page; scrolling reports the page at the viewport's
    // centre.
    connect(this, &QTextEdit::cursorPositionChanged, this, [this] { ReportPage(false); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { ReportPage(true); });
    connect(document(), &QTextDocument::contentsChanged, this, [this] { ReportPage(false); });
    // Whenever the text box fits its scroll range to the text, the last page is made to scroll
    // whole.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { KeepScrollRange(); });
    // Applies the default set-up once so the first paint already has its device, wrap mode and
    // margins.
    ApplyLayout();
}

void TPageTextEdit::SetPageSetup(const TDocPageSetup& Setup) {
    if (Setup == FSetup) return;
    FSetup = Setup;
    ApplyLayout();
}

void TPageTextEdit::SetZoom(int Percent) {
    Percent = std::clamp(Percent, kMinZoom, kMaxZoom);
    if (Percent == FZoom) return;
    FZoom = Percent;
    ApplyLayout();
    Q_EMIT ZoomChanged(FZoom);
}

void TPageTextEdit::SetPageView(bool On) {
    if (On == FPageView) return;
    FPageView = On;
    ApplyLayout();
}

void TPageTextEdit::Relayout() {
    ApplyLayout();
}

// Subtracts the frame, the scroll bar and two desk gaps from the width, and the frame and four
// gaps from the height. Each is divided by the page size at 96 dpi, and the smaller ratio is
// turned into a percent, floored and clamped. A ratio of 0.874 gives 87.
int TPageTextEdit::FitPageZoom() const {
    const QSizeF mm = FSetup.PageSizeMm();
    const double w =
        (width() - 2 * frameWidth() - verticalScrollBar()->sizeHint().width() - 2 * kDeskGap) /
        PageMmToPx(mm.width(), 96.0);
    const double h = (height() - 2 * frameWidth() - 4 * kDeskGap) / PageMmToPx(mm.height(), 96.0);
    return std::clamp(int(std::floor(std::min(w, h) * 100)), kMinZoom, kMaxZoom);
}

// The width half of FitPageZoom alone, so a page taller than the view still gets the full width.
int TPageTextEdit::FitWidthZoom() const {
    const QSizeF mm = FSetup.PageSizeMm();
    const int avail =
        width() - 2 * frameWidth() - verticalScrollBar()->sizeHint().width() - 2 * kDeskGap;
    return std::clamp(int(std::floor(avail / PageMmToPx(mm.width(), 96.0) * 100)), kMinZoom,
                      kMaxZoom);
}

// Returns zero outside page view, which CaretPage and VisiblePage turn into page 1.
double TPageTextEdit::PageHeight() const {
    return FPageView ? PageMmToPx(FSetup.PageSizeMm().height(), Dpi()) : 0.0;
}

int TPageTextEdit::PageCount() const {
    return FPageView ? std::max(1, document()->pageCount()) : 1;
}

// The caret's document y is its viewport y plus the scroll offset. With 1000-pixel pages a y of
// 2500 gives int(2.5) + 1 = 3, clamped to the page count.
int TPageTextEdit::CaretPage() const {
    const double h = PageHeight();
    if (h <= 0) return 1;
    const QRect r = cursorRect();
    const double y = r.center().y() + verticalScrollBar()->value();
    return std::clamp(int(y / h) + 1, 1, PageCount());
}

int TPageTextEdit::VisiblePage() const {
    const double h = PageHeight();
    if (h <= 0) return 1;
    // Uses the document y at the middle of the viewport, so a page counts as visible once it
    // reaches the centre.
    const double y = verticalScrollBar()->value() + viewport()->height() / 2.0;
    return std::clamp(int(y / h) + 1, 1, PageCount());
}

void TPageTextEdit::ApplyLayout() {
    // FApplying silences ReportPage and the margin update in resizeEvent while the layout is half
    // changed; ReportPage then runs once at the end.
    FApplying = true;
    QTextDocument* doc = document();
    // The modified flag is put back at the end so that changing the view does not mark the
    // document edited.
    const bool modified = doc->isModified();
    const double dpi = FPageView ? Dpi() : 96.0 * FZoom / 100.0;
    // Dots per metre come from dots per inch: 96 dpi gives round(96 / 0.0254) = 3780. With page
    // view off at zoom 150 the device gets 144 dpi, which is 5669 dots per metre.
    FDevice.setDotsPerMeterX(qRound(dpi / 0.0254));
    FDevice.setDotsPerMeterY(qRound(dpi / 0.0254));
    doc->documentLayout()->setPaintDevice(&FDevice);
    // Lengths of formats (the margins in the root frame) are 96-dpi pixels that
    // the layout scales to its device; the page size is in device pixels.
    // Changing the page set-up is not an edit of the text.
    const bool undo = doc->isUndoRedoEnabled();
    const TDocPageSetup setup = FSetup;
    QTextFrameFormat before = doc->rootFrame()->frameFormat();
    QTextFrameFormat wanted = before;
    if (FPageView) {
        const QSizeF mm = setup.PageSizeMm();
        wanted.setLeftMargin(PageMmToPx(setup.MarginsMm.left(), kFormatDpi));
        wanted.setTopMargin(PageMmToPx(setup.MarginsMm.top(), kFormatDpi));
        wanted.setRightMargin(PageMmToPx(setup.MarginsMm.right(), kFormatDpi));
        wanted.setBottomMargin(PageMmToPx(setup.MarginsMm.bottom(), kFormatDpi));
        // The wrap width is the page width in device pixels, so the text and the white pages drawn
        // in paintEvent have one width.
        const int pageW = qRound(PageMmToPx(mm.width(), dpi));
        setLineWrapMode(QTextEdit::FixedPixelWidth);
        setLineWrapColumnOrWidth(pageW);
        const int free =
            width() - 2 * frameWidth() - verticalScrollBar()->sizeHint().width() - pageW;
        // Pages are centred in the space beside the scroll bar, with kDeskGap as the minimum. A
        // 1000-pixel widget with 1-pixel frames, a 17-pixel scroll bar and a 794-pixel page leaves
        // 187, so 93 on each side.
        const int side = std::max(kDeskGap, free / 2);
        setViewportMargins(side, kDeskGap, side, kDeskGap);
    } else {
        // Outside page view the root frame gets a fixed 2 mm margin on every side.
        wanted.setMargin(PageMmToPx(2.0, kFormatDpi));
        setLineWrapMode(QTextEdit::WidgetWidth);
        setViewportMargins(0, 0, 0, 0);
    }
    // The format is written only when it differs and with undo off, so a change of view never
    // becomes an undo step.
    if (wanted != before) {
        if (undo) doc->setUndoRedoEnabled(false);
        doc->rootFrame()->setFrameFormat(wanted);
        if (undo) doc->setUndoRedoEnabled(true);
    }
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Base, FPageView ? QColor(0xa0, 0xa0, 0xa0) : QColor(Qt::white));
    viewport()->setPalette(pal);
    // Runs after the resolution and wrap width are set, so the page height follows the new
    // resolution.
    KeepPageSize();
    doc->setModified(modified);
    FApplying = false;
    viewport()->update();
    ReportPage(false);
}

void TPageTextEdit::KeepPageSize() {
    // The text box sets an endless page at every relayout; pages need their height back.
    if (!FPageView) return;
    const QSizeF mm = FSetup.PageSizeMm();
    // Width is rounded like the wrap width. Height stays unrounded to match PageHeight, which the
    // painting and page counting use.
    const QSizeF px(qRound(PageMmToPx(mm.width(), Dpi())), PageMmToPx(mm.height(), Dpi()));
    // Set only on a difference, so the calls from every paint and resize leave an unchanged
    // document alone.
    if (document()->pageSize() != px) document()->setPageSize(px);
    KeepScrollRange();
}

void TPageTextEdit::KeepScrollRange() {
    if (!FPageView) return;
    // Leaves room for every page in full: 3 pages of 1000 pixels in a 600-pixel viewport need a
    // maximum of 2400. The range is only widened here, never narrowed.
    const int total = qRound(PageCount() * PageHeight()) - viewport()->height();
    if (verticalScrollBar()->maximum() < total)
        verticalScrollBar()->setRange(0, std::max(0, total));
}

void TPageTextEdit::resizeEvent(QResizeEvent* e) {
    QTextEdit::resizeEvent(e);
    // Recomputes only the side margins from the current wrap width, and only when the resize comes
    // from outside ApplyLayout.
    if (FPageView && !FApplying) {
        const int pageW = lineWrapColumnOrWidth();
        const int free =
            width() - 2 * frameWidth() - verticalScrollBar()->sizeHint().width() - pageW;
        const int side = std::max(kDeskGap, free / 2);
        if (viewportMargins().left() != side) setViewportMargins(side, kDeskGap, side, kDeskGap);
    }
    KeepPageSize();
}

void TPageTextEdit::paintEvent(QPaintEvent* e) {
    // Restores the page height before every paint, since a relayout between paints may have reset
    // it.
    KeepPageSize();
    if (!FPageView) {
        QTextEdit::paintEvent(e);
        return;
    }
    const double h = PageHeight();
    const double w = lineWrapColumnOrWidth();
    const int pages = PageCount();
    const int dx = -horizontalScrollBar()->value();
    const int dy = -verticalScrollBar()->value();
    {
        QPainter p(viewport());
        for (int i = 0; i < pages; ++i) {
            const QRectF page(dx, dy + i * h, w, h);
            if (page.bottom() < 0 || page.top() > viewport()->height()) continue;
            p.fillRect(page, Qt::white);
        }
    }
    QTextEdit::paintEvent(e);
    QPainter p(viewport());
    const double dpi = Dpi();
    for (int i = 0; i < pages; ++i) {
        const QRectF page(dx, dy + i * h, w, h);
        if (page.bottom() < 0 || page.top() > viewport()->height()) continue;
        if (i > 0) { // the boundary between two pages
            // A 6-pixel grey band centred on the page edge is painted over the text to separate
            // two pages.
            p.fillRect(QRectF(page.left(), page.top() - 3, w, 6), QColor(0xa0, 0xa0, 0xa0));
        }
        if (FSetup.ShowMargins) {
            const QRectF body = page.adjusted(PageMmToPx(FSetup.MarginsMm.left(), dpi),
                                              PageMmToPx(FSetup.MarginsMm.top(), dpi),
                                              -PageMmToPx(FSetup.MarginsMm.right(), dpi),
                                              -PageMmToPx(FSetup.MarginsMm.bottom(), dpi));
            p.setPen(QPen(QColor(0xc0, 0xc0, 0xc0), 1, Qt::DotLine));
            p.drawRect(body);
        }
        if (FSetup.PageNumbers) {
            QFont f = document()->defaultFont();
            f.setPointSizeF(10);
            // Tying the font to the private device makes the 10 points scale with its resolution,
            // as the text does.
            p.setFont(QFont(f, &FDevice));
            p.setPen(Qt::black);
            const QString text = QString::number(i + 1);
            // The number is centred across the page, with its baseline FooterMm above the page
            // bottom.
            p.drawText(QPointF(page.left() + (w - p.fontMetrics().horizontalAdvance(text)) / 2,
                               page.bottom() - PageMmToPx(FSetup.FooterMm, dpi)),
                       text);
        }
    }
}

void TPageTextEdit::wheelEvent(QWheelEvent* e) {
    if (e->modifiers() & Qt::ControlModifier) {
        // One wheel notch is 120 units and 10 percent, so two notches up add 20. A smaller delta
        // gives 0 steps, yet the event is still accepted, so Ctrl with the wheel never scrolls.
        const int steps = e->angleDelta().y() / 120;
        if (steps != 0) SetZoom(FZoom + steps * 10);
        e->accept();
        return;
    }
    QTextEdit::wheelEvent(e);
}

void TPageTextEdit::ReportPage(bool Scrolled) {
    if (FApplying) return;
    const int page = Scrolled ? VisiblePage() : CaretPage();
    const int pages = PageCount();
    // Emits only when the page or the count changed, so scrolling within one page sends nothing.
    if (page != FLastPage || pages != FLastPages) {
        FLastPage = page;
        FLastPages = pages;
        Q_EMIT PageChanged(page, pages);
    }
}

void TPageTextEdit::keyPressEvent(QKeyEvent* e) {
    // In a table Tab goes to the next cell (a new row after the last one) and
    // Shift+Tab to the previous, as in every word processor.
    const bool tab =
        e->key() == Qt::Key_Tab && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    const bool backTab = e->key() == Qt::Key_Backtab;
    QTextCursor cursor = textCursor();
    QTextTable* table = cursor.currentTable();
    if (!(tab || backTab) || !table || isReadOnly()) {
        QTextEdit::keyPressEvent(e);
        return;
    }
    const QTextTableCell cell = table->cellAt(cursor);
    int row = cell.row();
    // Starts from the last column a merged cell covers, so Tab leaves the whole merged cell.
    int column = cell.column() + cell.columnSpan() - 1;
    if (backTab) {
        column = cell.column() - 1;
        // Moving back past column 0 goes to the last column of the row above; in the first row the
        // key is swallowed.
        if (column < 0) {
            if (row == 0) {
                e->accept();
                return;
            }
            --row;
            column = table->columns() - 1;
        }
    } else if (++column >= table->columns()) {
        column = 0;
        if (++row >= table->rows()) table->appendRows(1);
    }
    // A merged cell is entered at its first position.
    setTextCursor(table->cellAt(row, column).firstCursorPosition());
    e->accept();
}
