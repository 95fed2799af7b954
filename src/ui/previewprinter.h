// The default printer's metrics, against which the preview is laid out and
// the pages are printed; and the printing of page images.
#pragma once

#include "pdfpages.h"
#include "render.h"

#include <QRect>
#include <memory>

class QPrinter;

class TPreviewPrinter {
public:
    // Reads the metrics of the default printer (none, or not asked: all zero).
    explicit TPreviewPrinter(bool ReadDefault = true);
    // Plain A4 paper at 600 dpi without unprintable edges: the paper of the
    // preview and of PDF files when no printer exists.
    static void SetNominalA4(TPreviewPrinter& M);
    ~TPreviewPrinter();
    TPreviewPrinter(const TPreviewPrinter&) = delete;
    TPreviewPrinter& operator=(const TPreviewPrinter&) = delete;

    // A printer object exists only when the system had a default printer.
    static std::unique_ptr<TPreviewPrinter> CreateIfDefault();

    void GetPrinterProps(QPrinter& Printer);
    void Refresh();
    float GetPaperWidthMM() const;
    float GetPaperHeightMM() const;
    float PaperWidthMM() const { return GetPaperWidthMM(); }
    float PaperHeightMM() const { return GetPaperHeightMM(); }
    int MmToPrinterPixelsX(double mm) const;
    int MmToPrinterPixelsY(double mm) const;
    // The printer the metrics come from (set up by the printer dialog).
    QPrinter* Printer() const { return FPrinter.get(); }

    int PPIX = 0, PPIY = 0;
    int PaperWidth = 0, PaperHeight = 0;
    int OffsetX = 0, OffsetY = 0;
    int PgHeight = 0, PgWidth = 0;

private:
    std::unique_ptr<QPrinter> FPrinter;
};

// Where a page image goes on the printer canvas (origin at the printable
// area's corner) for these metrics and margins.
QRect PrintTargetRect(const TPreviewPrinter& M, const TMargins& Margins);

// Prints pages From..To (1-based, inclusive) of Pages on Printer: orientation
// from the first page, one printer page per image. False when nothing could be printed.
bool PrintPageRange(QPrinter& Printer, const TPrintPages& Pages, int From, int To,
                    const TMargins& Margins, QString* Error = nullptr);
