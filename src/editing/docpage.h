// Page set-up of a text document and its output: pages laid out, printed,
// written as PDF or as an OpenDocument text.
#pragma once

#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QSizeF>
#include <QString>

class QPagedPaintDevice;
class QTextDocument;

struct TDocPageSetup {
    QPageSize::PageSizeId PageSize = QPageSize::A4;
    QPageLayout::Orientation Orientation = QPageLayout::Portrait;
    QMarginsF MarginsMm{20.0, 10.0, 10.0, 10.0}; // left, top, right, bottom
    double FooterMm = 10.0;                      // page number's distance from the bottom edge
    bool PageNumbers = false;
    bool ShowMargins = true;

    QSizeF PageSizeMm() const; // oriented
    bool operator==(const TDocPageSetup&) const = default;
};

// Millimetres to layout units at Dpi.
double PageMmToPx(double Mm, double Dpi);

// Paginates Doc for the set-up with its layout's paint device at Dpi: the page
// size in device pixels, the margins in the root frame (format lengths are
// 96-dpi pixels that the layout scales to the device).
void ApplyPageSetup(QTextDocument& Doc, const TDocPageSetup& Setup, double Dpi);

// Prints a copy of Doc on Device with the set-up's paper, margins and page
// numbers. False with Error when the device cannot be drawn on. A printer is
// set to full-page mode by the caller, so that the origin is the paper's corner.
bool PrintTextDocument(const QTextDocument& Doc, const TDocPageSetup& Setup,
                       QPagedPaintDevice& Device, QString* Error);
bool SaveDocumentPdf(const QTextDocument& Doc, const TDocPageSetup& Setup, const QString& FileName,
                     QString* Error);
// OpenDocument text (.odt) with the set-up's page layout.
bool SaveDocumentOdt(const QTextDocument& Doc, const TDocPageSetup& Setup, const QString& FileName,
                     QString* Error);
