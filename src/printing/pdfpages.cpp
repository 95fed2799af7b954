/*
 * Writes page pictures to a PDF at 600 dpi, one PDF page per picture, through a save file so the
 * name receives only a complete file. Each page's size comes from the picture's bounding box at
 * the reference resolution, or from a given paper turned to match the page. DrawPageInRect replays
 * the picture scaled into a target rectangle, which is the space inside the margins, the page's
 * true size, or its own size.
 */
#include "pdfpages.h"

#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPicture>
#include <QSaveFile>
#include <algorithm>

void DrawPageInRect(QPainter& Canvas, const QPicture& Page, const QRectF& Target) {
    const QRect src = Page.boundingRect();
    // An empty picture or target draws nothing, which also avoids dividing by zero.
    if (src.width() <= 0 || src.height() <= 0 || Target.isEmpty()) return;
    // Replaying a picture scales it by the device's resolution over the
    // picture's own; the stretch takes that out again.
    double fx = 1, fy = 1;
    if (const QPaintDevice* dev = Canvas.device()) {
        // For example, a picture recorded at 96 dpi replayed on a 600 dpi device gives fx 6.25.
        // Dividing the scale by it makes the picture fill Target exactly.
        fx = double(dev->logicalDpiX()) / Page.logicalDpiX();
        fy = double(dev->logicalDpiY()) / Page.logicalDpiY();
    }
    Canvas.save();
    Canvas.translate(Target.topLeft());
    Canvas.scale(Target.width() / src.width() / fx, Target.height() / src.height() / fy);
    // The offset by -topLeft puts the bounding box's corner at Target's corner, even when the
    // picture does not start at 0,0.
    Canvas.drawPicture(-src.topLeft(), Page);
    Canvas.restore();
}

QSizeF PageSizeMM(const QPicture& Page) {
    const double ppi = ReferencePpi();
    const QRect r = Page.boundingRect();
    // For example, if ReferencePpi were 300, a box 2480 pixels wide would be 2480 × 25.4 / 300 ≈
    // 210 mm.
    return QSizeF(r.width() * 25.4 / ppi, r.height() * 25.4 / ppi);
}

bool SavePagesAsPdf(const TPrintPages& Pages, const QString& FileName, QString* Error,
                    const TPdfPaper* Paper) {
    if (Pages.empty()) {
        if (Error)
            *Error = QStringLiteral("Нет страниц для сохранения|Немає сторінок для збереження");
        return false;
    }
    // Through a save file: a write that fails on the way (a full disk) fails the commit,
    // and no half-written file takes the name.
    QSaveFile out(FileName);
    if (!out.open(QIODevice::WriteOnly)) {
        if (Error)
            *Error = QStringLiteral("Не удалось создать файл %1|Не вдалося створити файл %1")
                         .arg(FileName);
        return false;
    }
    QPdfWriter pdf(&out);
    pdf.setResolution(600);
    pdf.setCreator(QStringLiteral("Pelmo"));
    // The page is always Portrait, with the size swapped for a wider page: on A4 paper a 297 × 210
    // mm page gets a 297 × 210 page size.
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
    // The first layout has to be set before begin, because begin opens the first page.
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
            // The layout is set before newPage so that the new page takes it.
            pdf.setPageLayout(layout(Pages[i]));
            pdf.newPage();
        }
        if (Paper && Paper->TrueSize) {
            // At 600 dpi one millimetre is about 23.6 device pixels.
            const double px = pdf.resolution() / 25.4;
            const QSizeF paper = pdf.pageLayout().fullRect(QPageLayout::Millimeter).size();
            const QSizeF mm = PageSizeMM(Pages[i]);
            const TMargins& m = Paper->Margins;
            // A little slack: sizes in mm went through whole sheet pixels.
            const bool inside = mm.width() <= paper.width() - m.Left - m.Right + 0.5 &&
                                mm.height() <= paper.height() - m.Top - m.Bottom + 0.5;
            // A page that fits inside the margins sits at their corner. A bigger one sits at the
            // paper's corner at full size, even if it runs past the paper.
            const QPointF at = inside ? QPointF(m.Left * px, m.Top * px) : QPointF(0, 0);
            DrawPageInRect(painter, Pages[i],
                           QRectF(at, QSizeF(mm.width() * px, mm.height() * px)));
        } else if (Paper) {
            const double px = pdf.resolution() / 25.4;
            const QSizeF mm = pdf.pageLayout().fullRect(QPageLayout::Millimeter).size();
            const TMargins& m = Paper->Margins;
            // The page is stretched to the space inside the margins in both directions, so its
            // aspect ratio can change.
            DrawPageInRect(painter, Pages[i],
                           QRectF(m.Left * px, m.Top * px, (mm.width() - m.Left - m.Right) * px,
                                  (mm.height() - m.Top - m.Bottom) * px));
        } else {
            // Without paper the page keeps its own size: s = 600 / ReferencePpi device pixels per
            // sheet pixel.
            const double s = pdf.resolution() / ReferencePpi();
            const QRect r = Pages[i].boundingRect();
            DrawPageInRect(painter, Pages[i], QRectF(0, 0, r.width() * s, r.height() * s));
        }
    }
    // The commit comes only after the painter has finished the document. Without a commit,
    // QSaveFile discards the temporary file and leaves any existing file as it was.
    if (!painter.end() || !out.commit()) {
        if (Error)
            *Error =
                QStringLiteral("Не удалось записать файл %1: %2|Не вдалося записати файл %1: %2")
                    .arg(FileName, out.errorString());
        return false;
    }
    return true;
}
