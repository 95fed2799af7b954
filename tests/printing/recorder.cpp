/*
 * Provides a paint device whose engine records drawing calls as TDrawn entries in the device's
 * items vector instead of producing pixels, so tests can ask what a page image drew. TRecordEngine
 * follows only the pen and the world transform from state updates. It maps text positions,
 * rectangles, lines and paths into device coordinates before storing them, and sorts paths into
 * lines, rectangles or plain paths. Play replays a QPicture through a QPainter on the device.
 * AllText, Texts and Count then read the recorded items in drawing order.
 */
#include "recorder.h"

#include <QPainter>
#include <QPainterPath>
#include <QPicture>

namespace {

class TRecordEngine : public QPaintEngine {
public:
    // Declaring all features keeps QPainter from emulating operations, so rectangles, lines, paths
    // and text reach the overrides below in their own form. The device pointer is not owned; the
    // device owns this engine.
    explicit TRecordEngine(TRecordingDevice* d)
        : QPaintEngine(QPaintEngine::AllFeatures), FDev(d) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return User; }
    // Only the pen and the transform are kept. Recorded colour and width come from the pen, and
    // every recorded coordinate goes through the transform.
    void updateState(const QPaintEngineState& s) override {
        if (s.state() & DirtyPen) FPen = s.pen();
        if (s.state() & DirtyTransform) FXf = s.transform();
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawTextItem(const QPointF& p, const QTextItem& ti) override {
        TDrawn d{TDrawn::Text};
        d.text = ti.text();
        // The baseline start is mapped through the current transform, so a painter translation or
        // scale is already applied to the stored position.
        d.pos = FXf.map(p);
        d.font = ti.font();
        d.color = FPen.color();
        FDev->items.push_back(d);
    }
    void drawRects(const QRectF* r, int n) override {
        for (int i = 0; i < n; ++i)
            push(TDrawn::Rect, FXf.mapRect(r[i]), {});
    }
    void drawRects(const QRect* r, int n) override {
        for (int i = 0; i < n; ++i)
            push(TDrawn::Rect, FXf.mapRect(QRectF(r[i])), {});
    }
    void drawLines(const QLineF* l, int n) override {
        for (int i = 0; i < n; ++i)
            push(TDrawn::Line, {}, FXf.map(l[i]));
    }
    void drawLines(const QLine* l, int n) override {
        for (int i = 0; i < n; ++i)
            push(TDrawn::Line, {}, FXf.map(QLineF(l[i])));
    }
    // Replayed lines and frames may arrive as paths: a two-point path is a
    // line, a closed four-corner axis-parallel path a rectangle.
    void drawPath(const QPainterPath& path) override {
        // Mapping comes before classification, so a rotated rectangle is no longer axis-parallel
        // and is recorded as Path with its bounds.
        const QPainterPath p = FXf.map(path);
        const int n = p.elementCount();
        // For example, moveTo(0,0) then lineTo(100,0) gives two elements, the second a line-to,
        // and is recorded as a Line.
        if (n == 2 && p.elementAt(1).isLineTo()) {
            push(TDrawn::Line, {}, QLineF(p.elementAt(0), p.elementAt(1)));
            return;
        }
        const QRectF b = p.boundingRect();
        // QPainterPath::addRect yields five elements, all on corners of the bounds, so it passes.
        // A three-point triangle has a point off the corners and becomes a Path with its bounding
        // rectangle.
        bool rect = n == 4 || n == 5;
        for (int i = 0; rect && i < n; ++i) {
            const QPointF e = p.elementAt(i);
            rect = (e.x() == b.left() || e.x() == b.right()) &&
                   (e.y() == b.top() || e.y() == b.bottom());
        }
        push(rect ? TDrawn::Rect : TDrawn::Path, b, {});
    }
    void drawPolygon(const QPointF* pts, int n, PolygonDrawMode) override {
        QPainterPath path;
        // Polygons reuse the path classification: four axis-parallel corner points give a
        // four-element path and are recorded as Rect.
        const QPolygonF poly(QList<QPointF>(pts, pts + n));
        path.addPolygon(poly);
        drawPath(path);
    }

private:
    // Stores the pen colour and width current at the time of the call, as set by the last
    // updateState.
    void push(TDrawn::TKind k, const QRectF& r, const QLineF& l) {
        TDrawn d{k};
        d.rect = r;
        d.line = l;
        d.color = FPen.color();
        d.penWidth = FPen.widthF();
        FDev->items.push_back(d);
    }
    TRecordingDevice* FDev;
    QPen FPen;
    QTransform FXf;
};

} // namespace

TRecordingDevice::TRecordingDevice(QSize size, int dpi)
    : FSize(size), FDpi(dpi), FEngine(std::make_unique<TRecordEngine>(this)) {}
TRecordingDevice::~TRecordingDevice() = default;

QPaintEngine* TRecordingDevice::paintEngine() const {
    return FEngine.get();
}

int TRecordingDevice::metric(PaintDeviceMetric m) const {
    switch (m) {
    case PdmWidth:
        return FSize.width();
    case PdmHeight:
        return FSize.height();
    case PdmWidthMM:
        // Pixels are converted to millimetres as pixels × 25.4 / dpi in integer arithmetic: 2000
        // px at 96 dpi gives 508000 / 960 = 529.
        return FSize.width() * 254 / (FDpi * 10);
    case PdmHeightMM:
        return FSize.height() * 254 / (FDpi * 10);
    case PdmNumColors:
        return 0x7fffffff;
    case PdmDepth:
        return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY:
        return FDpi;
    case PdmDevicePixelRatio:
        return 1;
    case PdmDevicePixelRatioScaled:
        // The ratio is 1, so the scaled ratio equals Qt's scale factor itself.
        return int(QPaintDevice::devicePixelRatioFScale());
    default:
        return 0;
    }
}

void TRecordingDevice::Play(const QPicture& pic) {
    // The painter ends when it goes out of scope, so every item is in items by the time Play
    // returns.
    QPainter p(this);
    p.drawPicture(0, 0, pic);
}

QString TRecordingDevice::AllText() const {
    QStringList out;
    for (const TDrawn& d : items)
        if (d.kind == TDrawn::Text) out << d.text;
    return out.join(u'\n');
}

std::vector<TDrawn> TRecordingDevice::Texts(const QString& Needle) const {
    std::vector<TDrawn> out;
    for (const TDrawn& d : items)
        if (d.kind == TDrawn::Text && d.text.contains(Needle)) out.push_back(d);
    return out;
}

int TRecordingDevice::Count(TDrawn::TKind k) const {
    int n = 0;
    for (const TDrawn& d : items)
        n += d.kind == k;
    return n;
}
