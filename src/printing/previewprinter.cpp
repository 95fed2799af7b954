/*
 * Printer metrics for previewing and printing. TPreviewPrinter reads the resolution, paper size
 * and printable area from the default printer or from a given QPrinter, and converts millimetres
 * to printer pixels. PrintTargetRect turns margins into the rectangle that each printed page is
 * stretched into. PrintPageRange uses these to print a range of pages with DrawPageInRect. The
 * file also holds the page-size, picture-drawing and PDF-writing helpers.
 */
#include "previewprinter.h"

#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <cmath>

TPreviewPrinter::TPreviewPrinter(bool ReadDefault) {
    // With ReadDefault false the metrics keep their initial values; the caller fills them with
    // GetPrinterProps or SetNominalA4.
    if (!ReadDefault) return;
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    // With no default printer, FPrinter stays null and Printer() reports none.
    if (info.isNull()) return;
    FPrinter = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    Refresh();
}

TPreviewPrinter::~TPreviewPrinter() = default;

// PPIX and PPIY are set first, because the conversions use them. At 600 dpi, 210 mm gives
// lround(4960.63) = 4961 and 297 mm gives 7016. The page equals the paper, with no offset.
void TPreviewPrinter::SetNominalA4(TPreviewPrinter& M) {
    M.PPIX = M.PPIY = 600;
    M.PaperWidth = M.PgWidth = M.MmToPrinterPixelsX(210);
    M.PaperHeight = M.PgHeight = M.MmToPrinterPixelsY(297);
    M.OffsetX = M.OffsetY = 0;
}

std::unique_ptr<TPreviewPrinter> TPreviewPrinter::CreateIfDefault() {
    auto p = std::make_unique<TPreviewPrinter>();
    // Returns null when there is no default printer, or when its metrics came back empty because
    // GetPrinterProps skipped them.
    if (!p->Printer() || p->PPIX <= 0 || p->PaperWidth <= 0) return nullptr;
    return p;
}

void TPreviewPrinter::GetPrinterProps(QPrinter& Printer) {
    // With no printers installed, a native-format printer is left unread and the metrics keep
    // their previous values. A PDF-format printer is still read.
    if (QPrinterInfo::availablePrinters().isEmpty() &&
        Printer.outputFormat() == QPrinter::NativeFormat)
        return;
    PPIX = Printer.logicalDpiX();
    PPIY = Printer.logicalDpiY();
    const QRect paper = Printer.paperRect(QPrinter::DevicePixel).toRect();
    const QRect page = Printer.pageRect(QPrinter::DevicePixel).toRect();
    PaperWidth = paper.width();
    PaperHeight = paper.height();
    // The printable area's offset from the paper corner, in device pixels. It is used by
    // PrintTargetRect.
    OffsetX = page.left() - paper.left();
    OffsetY = page.top() - paper.top();
    PgWidth = page.width();
    PgHeight = page.height();
}

void TPreviewPrinter::Refresh() {
    if (FPrinter) GetPrinterProps(*FPrinter);
}

float TPreviewPrinter::GetPaperWidthMM() const {
    // Returns 0 when the resolution is unknown. For example, 4961 pixels at 600 dpi gives about
    // 210 mm.
    return PPIX ? float(PaperWidth * 25.4 / PPIX) : 0.f;
}
float TPreviewPrinter::GetPaperHeightMM() const {
    return PPIY ? float(PaperHeight * 25.4 / PPIY) : 0.f;
}
int TPreviewPrinter::MmToPrinterPixelsX(double mm) const {
    return int(std::lround(mm * PPIX / 25.4));
}
int TPreviewPrinter::MmToPrinterPixelsY(double mm) const {
    return int(std::lround(mm * PPIY / 25.4));
}

QRect PrintTargetRect(const TPreviewPrinter& M, const TMargins& Mg) {
    // Margins are scaled by the printable-to-paper width ratio. For example, paper 4961 wide with
    // a page 4800 wide gives r ≈ 0.968. A zero paper width gives r = 1.
    const float r = M.PaperWidth ? float(M.PgWidth) / float(M.PaperWidth) : 1.f;
    int left = int(std::lround(r * M.MmToPrinterPixelsX(Mg.Left)));
    // A margin measured from the paper edge is moved to the printable area's origin by subtracting
    // the offset, but only when the margin is larger than the offset. For example, 10 mm at 600
    // dpi with r 1 is 236 pixels; an offset of 100 leaves 136.
    if (left > M.OffsetX) left -= M.OffsetX;
    int top = int(std::lround(r * M.MmToPrinterPixelsY(Mg.Top)));
    if (top > M.OffsetY) top -= M.OffsetY;
    // The right and bottom edges are measured back from the printable area's far side, with no
    // offset taken off.
    const int right = M.PgWidth - int(std::lround(r * M.MmToPrinterPixelsX(Mg.Right)));
    const int bottom = M.PgHeight - int(std::lround(r * M.MmToPrinterPixelsY(Mg.Bottom)));
    return QRect(left, top, right - left, bottom - top);
}

void DrawPageInRect(QPainter& Canvas, const QPicture& Page, const QRectF& Target) {
    const QRect src = Page.boundingRect();
    if (src.width() <= 0 || src.height() <= 0 || Target.isEmpty()) return;
    // Replaying a picture scales it by the device's resolution over the
    // picture's own; the stretch takes that out again.
    double fx = 1, fy = 1;
    if (const QPaintDevice* dev = Canvas.device()) {
        fx = double(dev->logicalDpiX()) / Page.logicalDpiX();
        fy = double(dev->logicalDpiY()) / Page.logicalDpiY();
    }
    Canvas.save();
    Canvas.translate(Target.topLeft());
    Canvas.scale(Target.width() / src.width() / fx, Target.height() / src.height() / fy);
    Canvas.drawPicture(-src.topLeft(), Page);
    Canvas.restore();
}

bool PrintPageRange(QPrinter& Printer, const TPrintPages& Pages, int From, int To,
                    const TMargins& Margins, QString* Error) {
    // The range is 1-based and clipped to the pages: From 0 and To 99 on 3 pages print pages 1 to
    // 3.
    From = std::max(From, 1);
    To = std::min(To, int(Pages.size()));
    if (Pages.empty() || From > To) {
        if (Error) *Error = QStringLiteral("Нет страниц для печати|Немає сторінок для друку");
        return false;
    }
    const QRect first = Pages.front().boundingRect();
    // Orientation is taken from the first page only, and set before begin so that the job starts
    // with it.
    Printer.setPageOrientation(first.width() > first.height() ? QPageLayout::Landscape
                                                              : QPageLayout::Portrait);
    QPainter painter;
    if (!painter.begin(&Printer)) {
        if (Error) *Error = QStringLiteral("Не удалось начать печать|Не вдалося почати друк");
        return false;
    }
    // The metrics are read after the orientation is set, so the paper and page sizes match it.
    TPreviewPrinter metrics(false);
    metrics.GetPrinterProps(Printer);
    for (int i = From; i <= To; ++i) {
        if (i > From) Printer.newPage();
        // Every page is stretched into the same margin rectangle. The index is i - 1 because the
        // range is 1-based.
        DrawPageInRect(painter, Pages[size_t(i - 1)], PrintTargetRect(metrics, Margins));
    }
    painter.end(); // ends the job whatever happened on the way
    return true;
}

QSizeF PageSizeMM(const QPicture& Page) {
    // For example, if ReferencePpi were 300, a box 2480 pixels wide would be about 210 mm.
    const double ppi = ReferencePpi();
    const QRect r = Page.boundingRect();
    return QSizeF(r.width() * 25.4 / ppi, r.height() * 25.4 / ppi);
}

bool SavePagesAsPdf(const TPrintPages& Pages, const QString& FileName, QString* Error,
                    const TPdfPaper* Paper) {
    if (Pages.empty()) {
        if (Error)
            *Error = QStringLiteral("Нет страниц для сохранения|Немає сторінок для збереження");
        return false;
    }
    QPdfWriter pdf(FileName);
    pdf.setResolution(600);
    pdf.setCreator(QStringLiteral("Pelmo"));
    // The page is always Portrait, with width and height swapped for a landscape page. With Paper,
    // the paper's short and long sides follow the page's orientation.
    auto layout = [Paper](const QPicture& p) {
        QSizeF mm = PageSizeMM(p);
        if (Paper) {
            const bool landscape = mm.width() > mm.height();
            const double shortSide = std::min(Paper->WidthMM, Paper->HeightMM);
            const double longSide = std::max(Paper->WidthMM, Paper->HeightMM);
            mm = landscape ? QSizeF(longSide, shortSide) : QSizeF(shortSide, longSide);
        }
        return QPageLayout(QPageSize(mm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                           QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
    };
    // The first layout is set before begin, which opens the first page. Later layouts are set
    // before each newPage.
    pdf.setPageLayout(layout(Pages.front()));
    QPainter painter;
    if (!painter.begin(&pdf)) {
        if (Error)
            *Error = QStringLiteral("Не удалось создать файл %1|Не вдалося створити файл %1")
                         .arg(FileName);
        return false;
    }
    for (size_t i = 0; i < Pages.size(); ++i) {
        if (i > 0) {
            pdf.setPageLayout(layout(Pages[i]));
            pdf.newPage();
        }
        // A page that fits inside the margins, with 0.5 mm of slack, sits at their corner;
        // otherwise it sits at the paper corner. Either way it is drawn at true size.
        if (Paper && Paper->TrueSize) {
            const double px = pdf.resolution() / 25.4;
            const QSizeF paper = pdf.pageLayout().fullRect(QPageLayout::Millimeter).size();
            const QSizeF mm = PageSizeMM(Pages[i]);
            const TMargins& m = Paper->Margins;
            // A little slack: sizes in mm went through whole sheet pixels.
            const bool inside = mm.width() <= paper.width() - m.Left - m.Right + 0.5 &&
                                mm.height() <= paper.height() - m.Top - m.Bottom + 0.5;
            const QPointF at = inside ? QPointF(m.Left * px, m.Top * px) : QPointF(0, 0);
            DrawPageInRect(painter, Pages[i],
                           QRectF(at, QSizeF(mm.width() * px, mm.height() * px)));
        } else if (Paper) {
            const double px = pdf.resolution() / 25.4;
            const QSizeF mm = pdf.pageLayout().fullRect(QPageLayout::Millimeter).size();
            const TMargins& m = Paper->Margins;
            // The page is stretched to fill the space inside the margins, so its aspect ratio can
            // change.
            DrawPageInRect(painter, Pages[i],
                           QRectF(m.Left * px, m.Top * px, (mm.width() - m.Left - m.Right) * px,
                                  (mm.height() - m.Top - m.Bottom) * px));
        } else {
            // Without paper the page keeps its own size, scaled by 600 / ReferencePpi.
            const double s = pdf.resolution() / ReferencePpi();
            const QRect r = Pages[i].boundingRect();
            DrawPageInRect(painter, Pages[i], QRectF(0, 0, r.width() * s, r.height() * s));
        }
    }
    // The result of end is not checked here, so this always reports success once painting has
    // begun.
    painter.end();
    return true;
}
