// Build-time helper: renders the bundled SVG pictures at the pixel sizes the
// program draws most (ribbon and menu icons, at 1x and 2x) and writes their
// pixels, zlib-packed, into a C++ source: a start-up unpacks a few small images
// instead of parsing SVG (and an image format would load every image plugin).
//
//   pelmo_iconbake OUT.cpp SIZE,SIZE,... FILE.svg...
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: pelmo_iconbake OUT.cpp SIZES FILE.svg...\n");
        return 2;
    }
    QList<int> sizes;
    for (const QString& s : args[2].split(u',', Qt::SkipEmptyParts))
        sizes << s.toInt();
    QByteArray out = "// Made by pelmo_iconbake while building; do not edit.\n"
                     "#include \"bakedicons.h\"\n\nnamespace {\n";
    QByteArray table = "const TBakedIcon kBaked[] = {\n";
    int n = 0;
    for (int i = 3; i < args.size(); ++i) {
        QSvgRenderer svg(args[i]);
        if (!svg.isValid()) {
            std::fprintf(stderr, "pelmo_iconbake: %s is no SVG picture\n", qPrintable(args[i]));
            return 1;
        }
        const QString name = QFileInfo(args[i]).completeBaseName();
        for (int px : sizes) {
            QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            {
                QPainter p(&image);
                const QSize fit = svg.defaultSize().isEmpty()
                                      ? QSize(px, px)
                                      : svg.defaultSize().scaled(px, px, Qt::KeepAspectRatio);
                svg.render(
                    &p, QRectF(QPointF((px - fit.width()) / 2.0, (px - fit.height()) / 2.0), fit));
            }
            QByteArray pixels;
            for (int y = 0; y < px; ++y)
                pixels.append(reinterpret_cast<const char*>(image.constScanLine(y)), px * 4);
            const QByteArray packed = qCompress(pixels, 9);
            out += "const unsigned char kPacked" + QByteArray::number(n) + "[] = {";
            for (int b = 0; b < packed.size(); ++b)
                out += (b % 24 ? "" : "\n    ") + QByteArray::number(uchar(packed[b])) + ',';
            out += "\n};\n";
            table += "    {\"" + name.toUtf8() + "\", " + QByteArray::number(px) + ", kPacked" +
                     QByteArray::number(n) + ", sizeof kPacked" + QByteArray::number(n) + "},\n";
            ++n;
        }
    }
    out += table + "};\n} // namespace\n\n"
                   "QByteArray BakedIconPixels(const QString& Name, int Pixels) {\n"
                   "    for (const TBakedIcon& b : kBaked)\n"
                   "        if (b.Pixels == Pixels && Name == QLatin1String(b.Name))\n"
                   "            return QByteArray::fromRawData(reinterpret_cast<const "
                   "char*>(b.Packed), int(b.Size));\n"
                   "    return {};\n"
                   "}\n";
    QFile file(args[1]);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(out) != out.size())
        return 1;
    return 0;
}
