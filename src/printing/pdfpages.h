// Page images written to a PDF file (QtGui only: no printer needed).
#pragma once

#include "render.h"

#include <QRectF>
#include <QSizeF>

class QPainter;
class QPicture;

struct TMargins {
    int Top = 10, Right = 10, Bottom = 10, Left = 10; // mm
};

// The size of a page image on paper, in mm.
QSizeF PageSizeMM(const QPicture& Page);
// The paper a PDF takes when it stands for a printout: its size and margins.
struct TPdfPaper {
    double WidthMM = 210, HeightMM = 297;
    TMargins Margins;
    // Pages at their true size instead of stretched into the margins: a page
    // made for the space inside the margins (a statement text page) sits at
    // their corner, a bigger one (a sheet) at the paper's.
    bool TrueSize = false;
};
// Without Paper every page keeps its own size, drawn at true size. With it
// every page takes that paper (turned as the page is) and is drawn inside the
// margins, as printing does, or at true size.
bool SavePagesAsPdf(const TPrintPages& Pages, const QString& FileName, QString* Error = nullptr,
                    const TPdfPaper* Paper = nullptr);
// Draws a page image stretched into Target.
void DrawPageInRect(QPainter& Canvas, const QPicture& Page, const QRectF& Target);
