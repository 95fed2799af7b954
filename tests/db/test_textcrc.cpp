// The client and goods checksum: zlib's CRC-32 over the normalised text in windows-1251.
#include "textcrc.h"

#include <QStringDecoder>
#include <gtest/gtest.h>

namespace {

TEST(TextCrc32, KnownValues) {
    struct Case {
        const char* text;
        qint32 crc;
    };
    // Expected values from an independent CRC-32 (Python's zlib) over cp1251 bytes.
    const Case cases[] = {
        {"abc", 891568578},
        {"", 0},
        {"привіт", 991058939},
        {"мука|166|kg|", 592506117},
        // Above 2^31: the bits as a signed number, as the integer crc fields hold them.
        {"тов«ромашка»|вул.шевченка,1|ua|", -288018839},
        {"|acme|street1|de|", -774108853},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextCrc32(QString::fromUtf8(c.text)), c.crc) << c.text;
}

TEST(TextCrc32, NormalisesBlanksAndCase) {
    const qint32 abc = TextCrc32(QStringLiteral("abc"));
    for (const char* s : {"ABC", " a b c ", "a\tb\r\nc",
                          "\x01\x1f"
                          "aBc"})
        EXPECT_EQ(TextCrc32(QString::fromUtf8(s)), abc) << s;
    EXPECT_EQ(TextCrc32(QStringLiteral("ТОВ «Ромашка»|вул. Шевченка, 1|UA|")),
              TextCrc32(QStringLiteral("тов«ромашка»|вул.шевченка,1|ua|")));
    // A no-break space (160) is no blank for the checksum.
    EXPECT_NE(TextCrc32(QStringLiteral("a\u00A0b")), TextCrc32(QStringLiteral("ab")));
}

TEST(TextCrc32, Windows1251Bytes) {
    EXPECT_EQ(ToWindows1251(QStringLiteral("ї€№ґ")).toHex(), QByteArray("bf88b9b4"));
    EXPECT_EQ(ToWindows1251(QStringLiteral("a\u4E2Db")), QByteArray("a?b"));
    // Every byte of the code page goes back to itself (checked against Qt's converter when it has
    // one).
    QStringDecoder decoder("windows-1251");
    if (!decoder.isValid()) GTEST_SKIP() << "Qt without a windows-1251 converter";
    for (int b = 0x80; b <= 0xFF; ++b) {
        if (b == 0x98) continue; // unassigned
        const QByteArray byte(1, char(b));
        const QString text = decoder.decode(byte);
        EXPECT_EQ(ToWindows1251(text), byte) << std::hex << b;
    }
}

TEST(TextCrc32, ClientAndGoodsTexts) {
    EXPECT_EQ(ClientCrcText("12345678", "Name", "Adr", "UA"),
              QStringLiteral("12345678|Name|Adr|UA|"));
    // A blank code contributes nothing: the consignee has none.
    EXPECT_EQ(ClientCrcText("", "Name", "Adr", "UA"), QStringLiteral("Name|Adr|UA|"));
    EXPECT_EQ(ClientCrcText("  ", "Name", "", "UA"), QStringLiteral("Name||UA|"));
    EXPECT_EQ(GoodsCrcText("Мука", "166", "kg"), QStringLiteral("Мука|166|kg|"));
}

} // namespace
