// A window's settings section without the window: the placement record and the
// private name=value pairs.
#pragma once

#include <QRect>
#include <QString>
#include <QStringList>
#include <cstdint>

inline constexpr std::uint32_t SW_HIDE = 0;
inline constexpr std::uint32_t SW_SHOWNORMAL = 1;
inline constexpr std::uint32_t SW_SHOWMINIMIZED = 2;
inline constexpr std::uint32_t SW_SHOWMAXIMIZED = 3;

// The 44-byte placement record (length, flags, show command, minimised and
// maximised positions, normal rectangle), stored as 88 upper-case hex digits of
// its little-endian 32-bit fields. Rectangles keep right/bottom exclusive.
struct TWindowPlacement {
    std::uint32_t length = 44;
    std::uint32_t flags = 0;
    std::uint32_t showCmd = SW_SHOWNORMAL;
    std::int32_t minX = -1, minY = -1;
    std::int32_t maxX = -1, maxY = -1;
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;

    QRect normalRect() const { return QRect(left, top, right - left, bottom - top); }
    void setNormalRect(const QRect& r);
    bool operator==(const TWindowPlacement&) const = default;
};

QString EncodePlacement(const TWindowPlacement& p);
// False unless Text is exactly 88 hexadecimal digits.
bool DecodePlacement(const QString& Text, TWindowPlacement& p);

// Moves a rectangle whose left (top) edge lies outside the work area to the
// work area's left (top) edge, no wider (taller) than the work area.
QRect KeepInWorkArea(const QRect& r, const QRect& workArea);

QString ReadPrivateValue(const QString& Section, const QString& Name);
