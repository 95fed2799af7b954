/*
 * Converts between QString and the single-byte windows-1251 code page, and derives the CRC-32
 * checksums of client and goods texts. The same lookup serves both directions: kHigh covers bytes
 * 0x80..0xBF, and 0xC0..0xFF is a fixed offset range. toByte searches it for the encoders, and
 * FromWindows1251 indexes it directly. TextCrc32 strips, lower-cases and encodes a text before
 * zlib's crc32, and ClientCrcText and GoodsCrcText build the texts it is given.
 */
#include "textcrc.h"

#include <QList>

#include <zlib.h>

#include <algorithm>

namespace {

// Unicode of the bytes 0x80..0xBF of windows-1251 (0 = unassigned);
// 0xC0..0xFF are U+0410..U+044F.
constexpr char16_t kHigh[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // B8
};

// ASCII passes through and the Cyrillic block maps by offset (U+0410 gives 0xC0). Other characters
// are found by a linear scan of the 64 slots, and a character found nowhere gives '?'.
char toByte(char16_t c) {
    if (c < 0x80) return char(c);
    if (c >= 0x0410 && c <= 0x044F) return char(0xC0 + (c - 0x0410));
    for (int i = 0; i < 64; ++i)
        if (kHigh[i] == c) return char(0x80 + i);
    return '?';
}

} // namespace

QByteArray ToWindows1251Xml(const QString& Text) {
    QByteArray out;
    out.reserve(Text.size());
    for (char32_t c : Text.toUcs4()) {
        // Characters beyond the BMP are never in the code page, so they also take the reference
        // path.
        const char b = c < 0x10000 ? toByte(char16_t(c)) : '?';
        // A '?' from toByte means "unmapped" unless the input itself was '?'; for example, U+20B4
        // is written as "&#8372;" in decimal.
        if (b == '?' && c != u'?') {
            out.append("&#").append(QByteArray::number(quint32(c))).append(';');
            continue;
        }
        switch (b) {
        case '&':
            out.append("&amp;");
            break;
        case '<':
            out.append("&lt;");
            break;
        case '>':
            out.append("&gt;");
            break;
        default:
            out.append(b);
        }
    }
    return out;
}

QString FromWindows1251(const QByteArray& Bytes) {
    QString out;
    out.reserve(Bytes.size());
    for (char ch : Bytes) {
        // Unsigned, so that bytes from 0x80 up do not become negative indexes.
        const auto b = uchar(ch);
        if (b < 0x80)
            out.append(QChar(b));
        else if (b >= 0xC0)
            out.append(QChar(char16_t(0x0410 + (b - 0xC0))));
        else
            out.append(kHigh[b - 0x80] ? QChar(kHigh[b - 0x80]) : QChar(0xFFFD));
    }
    return out;
}

QByteArray ToWindows1251(const QString& Text) {
    QByteArray out;
    out.reserve(Text.size());
    // Works per UTF-16 unit, so a surrogate pair yields two '?' bytes.
    for (QChar c : Text)
        out.append(toByte(c.unicode()));
    return out;
}

qint32 TextCrc32(const QString& Text) {
    QString s;
    s.reserve(Text.size());
    for (QChar c : Text)
        if (c.unicode() > 32) s.append(c);
    const QByteArray bytes = ToWindows1251(s.toLower());
    // crc32(0, Z_NULL, 0) supplies zlib's initial value. The unsigned result is reinterpreted bit
    // for bit, so checksums at or above 0x80000000 come out negative.
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.constData()),
                            uInt(bytes.size()));
    return qint32(quint32(crc));
}

QString ClientCrcText(const QString& Code, const QString& Name, const QString& Address,
                      const QString& Country) {
    QString s;
    // Blank means nothing left once the checksum drops codes up to 32.
    const bool blank =
        std::all_of(Code.begin(), Code.end(), [](QChar c) { return c.unicode() <= 32; });
    // A blank code is left out together with its separator, so a client without a code hashes as
    // "name|address|country|".
    if (!blank) s += Code + u'|';
    s += Name + u'|' + Address + u'|' + Country + u'|';
    return s;
}

QString GoodsCrcText(const QString& Name, const QString& UnitCode, const QString& UnitName) {
    return Name + u'|' + UnitCode + u'|' + UnitName + u'|';
}
