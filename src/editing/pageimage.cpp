/*
 * Counts and renders the pages of a page file: a .pdf suffix sends the file through Poppler,
 * anything else through QImageReader. Both paths end in FitInto, which only ever shrinks the
 * result to fit the caller's bound.
 */
#include "pageimage.h"

#include <QFileInfo>
#include <QImageReader>
#include <poppler-qt6.h>

namespace {

// A scan's page at 300 dpi is about 2500 x 3500; anything far larger is refused
// rather than decoded into gigabytes.
constexpr qint64 kMaxPixels = 200ll * 1000 * 1000;

QImage FitInto(QImage Image, const QSize& Bound) {
    // An invalid Bound means no limit; images already inside the bound are returned unscaled.
    if (Image.isNull() || !Bound.isValid()) return Image;
    if (Image.width() <= Bound.width() && Image.height() <= Bound.height()) return Image;
    return Image.scaled(Bound, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

std::unique_ptr<Poppler::Document> OpenPdf(const QString& FileName) {
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(FileName);
    // Locked PDFs count as unreadable.
    if (!doc || doc->isLocked()) return nullptr;
    return doc;
}

} // namespace

bool IsPdfFile(const QString& FileName) {
    return QFileInfo(FileName).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0;
}

int PageImageCount(const QString& FileName) {
    if (!QFileInfo(FileName).isFile()) return 0;
    if (IsPdfFile(FileName)) {
        auto doc = OpenPdf(FileName);
        return doc ? doc->numPages() : 0;
    }
    QImageReader reader(FileName);
    // Any readable image counts as one page, even a file holding several frames.
    return reader.canRead() ? 1 : 0;
}

QImage LoadPageImage(const QString& FileName, const QSize& Bound, int Page) {
    if (!QFileInfo(FileName).isFile()) return {};
    if (IsPdfFile(FileName)) {
        auto doc = OpenPdf(FileName);
        if (!doc || Page < 0 || Page >= doc->numPages()) return {};
        std::unique_ptr<Poppler::Page> page(doc->page(Page));
        if (!page) return {};
        doc->setRenderHint(Poppler::Document::Antialiasing);
        doc->setRenderHint(Poppler::Document::TextAntialiasing);
        const QSizeF points = page->pageSizeF();
        if (points.width() <= 0 || points.height() <= 0) return {};
        // Rendered at the resolution that fills Bound, or at 150 dpi for the full size.
        double dpi = 150;
        if (Bound.isValid())
            dpi = std::min(Bound.width() * 72.0 / points.width(),
                           Bound.height() * 72.0 / points.height());
        // Clamped to 8–300 dpi; at the 8 dpi floor the render can still exceed a tiny bound, which
        // FitInto then shrinks.
        dpi = std::clamp(dpi, 8.0, 300.0);
        return FitInto(page->renderToImage(dpi, dpi), Bound);
    }
    QImageReader reader(FileName);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // The size comes from the file header, so an oversized image is refused before decoding; an
    // unknown size is not checked.
    if (size.isValid() && qint64(size.width()) * size.height() > kMaxPixels) return {};
    if (Page > 0 && !reader.jumpToImage(Page)) return {};
    if (Bound.isValid() && size.isValid() &&
        (size.width() > Bound.width() || size.height() > Bound.height()))
        reader.setScaledSize(size.scaled(Bound, Qt::KeepAspectRatio));
    return FitInto(reader.read(), Bound);
}
