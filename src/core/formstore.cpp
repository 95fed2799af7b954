/*
 * Converts a window's placement record to and from its stored hex text, keeps a restored rectangle
 * within reach on a work area, and reads one private value of a window's settings section.
 * EncodePlacement and DecodePlacement are inverses over the eleven 32-bit fields, which putLE
 * writes and getLE reads lowest byte first. Signed fields pass through 32-bit unsigned casts, so
 * -1 is written as FFFFFFFF and read back as -1.
 */
#include "formstore.h"

#include "xmlinifile.h"

#include <QByteArray>
#include <algorithm>
#include <cctype>

namespace {

// Appends v as four bytes, lowest first: 44 (0x2C) becomes 2C 00 00 00.
void putLE(QByteArray& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

// Reads the four bytes from at onward, lowest first; at + 3 must lie inside in. The uint8 cast
// stops a byte above 0x7F from sign-extending into the upper bits.
std::uint32_t getLE(const QByteArray& in, int at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t(std::uint8_t(in[at + i])) << (8 * i);
    return v;
}

} // namespace

void TWindowPlacement::setNormalRect(const QRect& r) {
    left = r.x();
    top = r.y();
    // Right and bottom are exclusive: a rectangle at x 10 with width 100 stores right 110, which
    // normalRect turns back into width 100.
    right = r.x() + r.width();
    bottom = r.y() + r.height();
}

QString EncodePlacement(const TWindowPlacement& p) {
    QByteArray raw;
    raw.reserve(44);
    for (std::uint32_t v :
         {p.length, p.flags, p.showCmd, std::uint32_t(p.minX), std::uint32_t(p.minY),
          std::uint32_t(p.maxX), std::uint32_t(p.maxY), std::uint32_t(p.left), std::uint32_t(p.top),
          std::uint32_t(p.right), std::uint32_t(p.bottom)})
        putLE(raw, v);
    // Eleven fields of four bytes give 44 bytes, hence 88 upper-case hex digits.
    return QString::fromLatin1(raw.toHex().toUpper());
}

bool DecodePlacement(const QString& Text, TWindowPlacement& p) {
    if (Text.size() != 88) return false;
    for (QChar c : Text)
        if (c.unicode() > 127 || !std::isxdigit(c.unicode())) return false;
    const QByteArray raw = QByteArray::fromHex(Text.toLatin1());
    if (raw.size() != 44) return false;
    std::int32_t f[11];
    for (int i = 0; i < 11; ++i)
        f[i] = std::int32_t(getLE(raw, i * 4));
    p.length = std::uint32_t(f[0]);
    p.flags = std::uint32_t(f[1]);
    p.showCmd = std::uint32_t(f[2]);
    p.minX = f[3];
    p.minY = f[4];
    p.maxX = f[5];
    p.maxY = f[6];
    p.left = f[7];
    p.top = f[8];
    p.right = f[9];
    p.bottom = f[10];
    return true;
}

QRect KeepInWorkArea(const QRect& r, const QRect& wa) {
    // Windows-style edges: right and bottom are exclusive.
    const int waRight = wa.x() + wa.width();
    const int waBottom = wa.y() + wa.height();
    int left = r.x(), top = r.y(), width = r.width(), height = r.height();
    // A left edge outside the area is moved to the area's left edge: with a work area 0..1920
    // wide, left -50 or 2000 becomes 0 and a width of 2500 becomes 1920.
    if (left < wa.x() || left > waRight) {
        left = wa.x();
        width = std::min(width, wa.width());
    }
    if (top < wa.y() || top > waBottom) {
        top = wa.y();
        height = std::min(height, wa.height());
    }
    // Larger than the work area (a smaller screen, a larger scale): fitted,
    // since part of it would be out of reach otherwise.
    if (width > wa.width()) {
        left = wa.x();
        width = wa.width();
    }
    if (height > wa.height()) {
        top = wa.y();
        height = wa.height();
    }
    return QRect(left, top, width, height);
}

// An empty name returns empty without opening the settings; otherwise all pairs of the
// "PrivateSettings" part of Section are read and Name is looked up among them.
QString ReadPrivateValue(const QString& Section, const QString& Name) {
    if (Name.isEmpty()) return {};
    TXmlIniFile ini;
    QStringList pairs;
    ini.ReadSectionValues(Section, QStringLiteral("PrivateSettings"), pairs);
    return ValueByName(pairs, Name);
}
