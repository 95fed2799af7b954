// A paint device that remembers what is drawn on it: page images are replayed
// into it and the tests look at the texts, rectangles and lines.
#pragma once

#include <QColor>
#include <QFont>
#include <QLineF>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QRectF>
#include <QString>
#include <memory>
#include <vector>

class QPicture;

struct TDrawn {
    enum TKind { Text, Rect, Line, Path } kind;
    QString text; // Text: one laid-out run
    QPointF pos;  // Text: baseline start, device pixels
    QRectF rect;  // Rect; Path bounds
    QLineF line;  // Line
    QFont font;   // Text
    QColor color; // pen colour
    qreal penWidth = 0;
};

class TRecordingDevice : public QPaintDevice {
public:
    explicit TRecordingDevice(QSize size = QSize(2000, 3000), int dpi = 96);
    ~TRecordingDevice() override;
    QPaintEngine* paintEngine() const override;
    std::vector<TDrawn> items;

    // Replays a picture at its own origin.
    void Play(const QPicture& pic);
    // All texts joined in drawing order, one run per line.
    QString AllText() const;
    // The runs containing Needle.
    std::vector<TDrawn> Texts(const QString& Needle) const;
    int Count(TDrawn::TKind k) const;

protected:
    int metric(PaintDeviceMetric m) const override;

private:
    QSize FSize;
    int FDpi;
    std::unique_ptr<QPaintEngine> FEngine;
};
