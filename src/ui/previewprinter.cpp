/*
 * Holds printer metrics in device pixels: resolution, paper size, printable size and the printable
 * area's offset from the paper corner. GetPrinterProps reads them from a QPrinter, and
 * SetNominalA4 sets them to a fixed A4 sheet. The default constructor owns a high-resolution
 * QPrinter for the system default printer and fills the metrics from it; Refresh reads them again
 * after that printer's settings change. PrintTargetRect turns millimetre margins into a rectangle
 * on the printable area, and PrintPageRange draws each chosen page image into that rectangle on
 * its own printer page.
 */
#include "previewprinter.h"

#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <cmath>

TPreviewPrinter::TPreviewPrinter(bool ReadDefault) {
    if (!ReadDefault) return;
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull()) return;
    FPrinter = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    Refresh();
}

TPreviewPrinter::~TPreviewPrinter() = default;

void TPreviewPrinter::SetNominalA4(TPreviewPrinter& M) {
    // The resolution must be set first, because the sizes below are derived from it. For example,
    // 210 mm at 600 dpi is 210*600/25.4 = 4960.6, which rounds to 4961 pixels.
    M.PPIX = M.PPIY = 600;
    M.PaperWidth = M.PgWidth = M.MmToPrinterPixelsX(210);
    M.PaperHeight = M.PgHeight = M.MmToPrinterPixelsY(297);
    M.OffsetX = M.OffsetY = 0;
}

std::unique_ptr<TPreviewPrinter> TPreviewPrinter::CreateIfDefault() {
    auto p = std::make_unique<TPreviewPrinter>();
    // A printer with no resolution or no paper width counts as no printer. Callers then get a null
    // pointer rather than zero metrics.
    if (!p->Printer() || p->PPIX <= 0 || p->PaperWidth <= 0) return nullptr;
    return p;
}

void TPreviewPrinter::GetPrinterProps(QPrinter& Printer) {
    // With no printers installed and native output, every metric keeps its previous value. A
    // printer set to PDF output is still read.
    if (QPrinterInfo::availablePrinters().isEmpty() &&
        Printer.outputFormat() == QPrinter::NativeFormat)
        return;
    PPIX = Printer.logicalDpiX();
    PPIY = Printer.logicalDpiY();
    const QRect paper = Printer.paperRect(QPrinter::DevicePixel).toRect();
    const QRect page = Printer.pageRect(QPrinter::DevicePixel).toRect();
    PaperWidth = paper.width();
    PaperHeight = paper.height();
    // The offsets are the unprintable edge: the distance from the paper corner to where the
    // printable area begins.
    OffsetX = page.left() - paper.left();
    OffsetY = page.top() - paper.top();
    PgWidth = page.width();
    PgHeight = page.height();
}

void TPreviewPrinter::Refresh() {
    if (FPrinter) GetPrinterProps(*FPrinter);
}

float TPreviewPrinter::GetPaperWidthMM() const {
    return PPIX ? float(PaperWidth * 25.4 / PPIX) : 0.f;
}
float TPreviewPrinter::GetPaperHeightMM() const {
    return PPIY ? float(PaperHeight * 25.4 / PPIY) : 0.f;
}
int TPreviewPrinter::MmToPrinterPixelsX(double mm) const {
    // While PPIX is zero, every length converts to 0.
    return int(std::lround(mm * PPIX / 25.4));
}
int TPreviewPrinter::MmToPrinterPixelsY(double mm) const {
    return int(std::lround(mm * PPIY / 25.4));
}

QRect PrintTargetRect(const TPreviewPrinter& M, const TMargins& Mg) {
    // r scales the margins by printable width over paper width, and a zero paper width leaves r at
    // 1. Example: paper 4961 and printable 4800 give r ≈ 0.9675, so a 10 mm margin (236 px at 600
    // dpi) becomes 228.
    const float r = M.PaperWidth ? float(M.PgWidth) / float(M.PaperWidth) : 1.f;
    int left = int(std::lround(r * M.MmToPrinterPixelsX(Mg.Left)));
    // The left and top margins lose the offset only when they exceed it, because the canvas origin
    // is the printable corner. Example: 228 with an offset of 80 gives 148. The right and bottom
    // edges are measured back from the printable size.
    if (left > M.OffsetX) left -= M.OffsetX;
    int top = int(std::lround(r * M.MmToPrinterPixelsY(Mg.Top)));
    if (top > M.OffsetY) top -= M.OffsetY;
    const int right = M.PgWidth - int(std::lround(r * M.MmToPrinterPixelsX(Mg.Right)));
    const int bottom = M.PgHeight - int(std::lround(r * M.MmToPrinterPixelsY(Mg.Bottom)));
    return QRect(left, top, right - left, bottom - top);
}

bool PrintPageRange(QPrinter& Printer, const TPrintPages& Pages, int From, int To,
                    const TMargins& Margins, QString* Error) {
    // The range is clamped to 1..size. Empty Pages, or From past To after clamping, sets the error
    // text and prints nothing.
    From = std::max(From, 1);
    To = std::min(To, int(Pages.size()));
    if (Pages.empty() || From > To) {
        if (Error) *Error = QStringLiteral("Нет страниц для печати|Немає сторінок для друку");
        return false;
    }
    const QRect first = Pages.front().boundingRect();
    // The first page's shape sets the orientation for the whole job. It is set before
    // painter.begin, so it applies to the first sheet as well.
    Printer.setPageOrientation(first.width() > first.height() ? QPageLayout::Landscape
                                                              : QPageLayout::Portrait);
    QPainter painter;
    if (!painter.begin(&Printer)) {
        if (Error) *Error = QStringLiteral("Не удалось начать печать|Не вдалося почати друк");
        return false;
    }
    // The metrics come from the Printer given here, not from the default printer, and are read
    // after the orientation is set, so the paper and printable sizes match it.
    TPreviewPrinter metrics(false);
    metrics.GetPrinterProps(Printer);
    for (int i = From; i <= To; ++i) {
        // A new page is started between images and never before the first, so the job does not
        // open with a blank sheet.
        if (i > From) Printer.newPage();
        DrawPageInRect(painter, Pages[size_t(i - 1)], PrintTargetRect(metrics, Margins));
    }
    painter.end(); // ends the job whatever happened on the way
    return true;
}
