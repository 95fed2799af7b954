/*
 * Builds icons for bundled SVG pictures that are decoded only when first painted, not when the
 * icon is made. BundledIcon wraps a file name in TLazyFileIconEngine, whose pixmap method serves
 * each size and mode from its own cache. A miss first tries the pre-built pixels from
 * BakedIconPixels and otherwise renders the SVG through a QSvgRenderer, which is created on first
 * need and kept. Disabled and selected looks are then derived from the normal pixmap by the
 * current style.
 */
#include "bundledicon.h"

#include "bakedicons.h"

#include <QApplication>
#include <QFileInfo>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>
#include <cstring>
#include <memory>

namespace {

// Each engine owns one renderer and one pixmap cache; clone makes a fresh engine for the same
// file, with an empty cache and no renderer.
class TLazyFileIconEngine : public QIconEngine {
public:
    explicit TLazyFileIconEngine(QString File) : FFile(std::move(File)) {}

    // Draws at device resolution. For example, a 16x16 rect on a screen with ratio 2 asks pixmap
    // for 32x32, and the ratio set on the result makes it cover 16x16 logical pixels.
    void paint(QPainter* p, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const qreal dpr = p->device() ? p->device()->devicePixelRatio() : 1.0;
        QPixmap pm = pixmap(rect.size() * dpr, mode, state);
        pm.setDevicePixelRatio(dpr);
        p->drawPixmap(rect, pm);
    }
    // Returns a null pixmap for an empty size. Otherwise it looks up a key made of size and mode,
    // such as "32x32/0" for the normal look, so each mode at each size is built once. State is not
    // part of the key.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        if (size.isEmpty()) return {};
        const QString key =
            QStringLiteral("%1x%2/%3").arg(size.width()).arg(size.height()).arg(int(mode));
        if (const auto it = FPixmaps.constFind(key); it != FPixmaps.cend()) return *it;
        // Baked pixels win over rendering. The SVG is loaded only when that size was not baked.
        QPixmap pm = Baked(size);
        if (pm.isNull()) pm = Render(size);
        // The style's disabled or selected look is derived from the plain pixmap, so both kinds of
        // source get the same treatment.
        if (!pm.isNull() && (mode == QIcon::Disabled || mode == QIcon::Selected)) {
            QStyleOption opt;
            opt.palette = QGuiApplication::palette();
            if (const QStyle* style = QApplication::style())
                pm = style->generatedIconPixmap(mode, pm, &opt);
        }
        FPixmaps.insert(key, pm);
        (void)state;
        return pm;
    }
    // Loads the SVG to learn its natural size and fits that into the asked size. An unreadable
    // file gives an empty size, and a picture without a natural size takes the asked size.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        if (!Load()) return {};
        const QSize natural = FRenderer->defaultSize();
        return natural.isEmpty() ? size : natural.scaled(size, Qt::KeepAspectRatio);
    }
    // Asked while windows are built: the file is there, reading it waits for drawing.
    bool isNull() override { return false; }
    QString key() const override { return QStringLiteral("TLazyFileIconEngine"); }
    QIconEngine* clone() const override { return new TLazyFileIconEngine(FFile); }

private:
    // Creates the renderer once, even when the load fails, so a bad file is not re-read on every
    // call. The stored validity answers later calls.
    bool Load() {
        if (!FRenderer) {
            FRenderer = std::make_unique<QSvgRenderer>();
            FRenderer->load(FFile);
        }
        return FRenderer->isValid();
    }
    // Only square sizes of files under ":/icons/" can be baked. The lookup name is the file's base
    // name, so ":/icons/save.svg" at 16 px asks for ("save", 16).
    QPixmap Baked(const QSize& size) const {
        QPixmap pm;
        if (size.width() == size.height() && FFile.startsWith(QLatin1String(":/icons/"))) {
            const int px = size.width();
            // A size that was not baked has no bytes: nothing to uncompress (qUncompress would
            // warn).
            const QByteArray packed = BakedIconPixels(QFileInfo(FFile).completeBaseName(), px);
            const QByteArray pixels = packed.isEmpty() ? QByteArray() : qUncompress(packed);
            // Rows are accepted only when the length is exactly px*px*4 bytes (16 px needs 1024).
            // Anything else falls back to rendering.
            if (pixels.size() == px * px * 4) {
                QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
                for (int y = 0; y < px; ++y)
                    memcpy(image.scanLine(y), pixels.constData() + y * px * 4, size_t(px) * 4);
                pm = QPixmap::fromImage(std::move(image));
            }
        }
        return pm;
    }
    // Renders centred on a transparent image. For example, a 24x16 picture asked at 32x32 fits as
    // 32x21, drawn at y = (32-21)/2 = 5.5.
    QPixmap Render(const QSize& size) {
        if (!Load()) return {};
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        const QSize natural = FRenderer->defaultSize();
        const QSize fit = natural.isEmpty() ? size : natural.scaled(size, Qt::KeepAspectRatio);
        FRenderer->render(&painter, QRectF(QPointF((size.width() - fit.width()) / 2.0,
                                                   (size.height() - fit.height()) / 2.0),
                                           fit));
        painter.end();
        return QPixmap::fromImage(std::move(image));
    }

    QString FFile;
    std::unique_ptr<QSvgRenderer> FRenderer;
    QHash<QString, QPixmap> FPixmaps;
};

} // namespace

// The returned QIcon takes ownership of the engine.
QIcon BundledIcon(const QString& File) {
    return QIcon(new TLazyFileIconEngine(File));
}
