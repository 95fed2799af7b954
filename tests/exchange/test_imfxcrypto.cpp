// Encryption of uploads, checked by opening the result with the test private key.
#include "exchangeconfig.h"
#include "imfxcrypto.h"
#include "imfxdecrypt.h"

#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// Reads PUB2 from the built-in sample. If the key is missing it returns an empty key, so tests
// fail on their checks instead of dereferencing null.
TImfxKey SampleKey() {
    TExchangeConfig cfg;
    QString error;
    EXPECT_TRUE(LoadExchangeConfigFile(EXCHANGE_CONFIG_BUILTIN, &cfg, &error))
        << error.toStdString();
    const TImfxKey* key = cfg.FindKey("PUB2");
    return key ? *key : TImfxKey();
}

// The private half that pairs with the sample's PUB2, used to open what EncryptContent produces.
QByteArray PrivateKey() {
    QFile f(PELMO_TEST_KEYS "/test-pub2-private.pem");
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// Random bytes give tests data with no pattern to rely on.
QByteArray RandomBytes(int Size) {
    QByteArray data(Size, '\0');
    for (char& c : data)
        c = char(QRandomGenerator::global()->bounded(256));
    return data;
}

} // namespace

TEST(ImfxCrypto, ContentIsPaddedToTheNextBlock) {
    const TImfxKey key = SampleKey();
    // Output is the input rounded up to the next multiple of 16, with at least one byte added: 15
    // gives 16, 16 gives 32, and 1000 (62·16 + 8) gives 1008. The session key is 256 bytes for
    // every size.
    const std::pair<int, int> sizes[] = {{0, 16},  {1, 16},      {15, 16},
                                         {16, 32}, {1000, 1008}, {1008, 1024}};
    for (auto [in, out] : sizes) {
        QByteArray encrypted, session;
        ASSERT_TRUE(EncryptContent(RandomBytes(in), key, &encrypted, &session)) << in;
        EXPECT_EQ(encrypted.size(), out) << in;
        EXPECT_EQ(session.size(), 256) << in;
    }
}

TEST(ImfxCrypto, SessionKeyOpensWithThePrivateKeyAndOpensTheContent) {
    const TImfxKey key = SampleKey();
    const QByteArray data = RandomBytes(1000);
    QByteArray encrypted, session;
    ASSERT_TRUE(EncryptContent(data, key, &encrypted, &session));
    ASSERT_EQ(session.size(), 256);
    QByteArray aesKey;
    // The private key recovers a 32-byte AES key, which together with the key's fixed IV opens the
    // content back to the original bytes.
    ASSERT_TRUE(DecryptSessionKey(PrivateKey(), session, &aesKey));
    EXPECT_EQ(aesKey.size(), 32);
    QByteArray plain;
    ASSERT_TRUE(DecryptContent(aesKey, key.IV, encrypted, &plain));
    EXPECT_EQ(plain, data);
    // Big-endian on the wire: the reversed form does not open.
    QByteArray wrong;
    // The session bytes are reversed in place; the reversed form must either fail or give a
    // different key.
    std::reverse(session.begin(), session.end());
    EXPECT_FALSE(DecryptSessionKey(PrivateKey(), session, &wrong) && wrong == aesKey);
}

// The IV is fixed per key, so e1 differs from e2 only because each call draws a new session key.
TEST(ImfxCrypto, EverySessionKeyIsFresh) {
    const TImfxKey key = SampleKey();
    const QByteArray data = RandomBytes(100);
    QByteArray e1, s1, e2, s2, k1, k2;
    ASSERT_TRUE(EncryptContent(data, key, &e1, &s1));
    ASSERT_TRUE(EncryptContent(data, key, &e2, &s2));
    ASSERT_TRUE(DecryptSessionKey(PrivateKey(), s1, &k1));
    ASSERT_TRUE(DecryptSessionKey(PrivateKey(), s2, &k2));
    EXPECT_NE(k1, k2);
    EXPECT_NE(e1, e2);
}

TEST(ImfxCrypto, MissingOrBrokenKeyFails) {
    const TImfxKey good = SampleKey();
    const QByteArray xml = good.PublicKeyXml;
    struct Case {
        const char* What;
        QByteArray Xml;
        QByteArray IV;
    };
    // Each case breaks one part of a good key. The outputs start as "x" and "y", so the checks
    // below show that a failing call empties both. In "modulus too short", AQAB decodes to only 3
    // bytes.
    const Case cases[] = {
        {"no key", QByteArray(), good.IV},
        {"no modulus", QByteArray(xml).replace("Modulus>", "Mod>"), good.IV},
        {"no exponent", QByteArray(xml).replace("<Exponent>AQAB</Exponent>", ""), good.IV},
        {"modulus not base64", QByteArray(xml).replace("<Modulus>", "<Modulus>*"), good.IV},
        {"exponent too long", QByteArray(xml).replace(">AQAB<", ">AQABAQAB<"), good.IV},
        {"modulus too short",
         "<RSAKeyValue><Modulus>AQAB</Modulus><Exponent>AQAB</Exponent></RSAKeyValue>", good.IV},
        {"no IV", xml, QByteArray()},
        {"short IV", xml, good.IV.left(8)},
    };
    for (const Case& c : cases) {
        TImfxKey key = good;
        key.PublicKeyXml = c.Xml;
        key.IV = c.IV;
        QByteArray encrypted = "x", session = "y";
        EXPECT_FALSE(EncryptContent("data", key, &encrypted, &session)) << c.What;
        EXPECT_TRUE(encrypted.isEmpty()) << c.What;
        EXPECT_TRUE(session.isEmpty()) << c.What;
    }
}

TEST(ImfxCrypto, ReadXmlTagValue) {
    struct Case {
        const char* Text;
        const char* Name;
        const char* Value;
    };
    // The value is the text between the first bare <name> and the first </name>. It is empty when
    // either tag is missing or the closing tag comes first. Because the search includes the >,
    // <ab> never matches name a.
    const Case cases[] = {
        {"<a>1</a>", "a", "1"},
        {"x<a>1</a><a>2</a>", "a", "1"},
        {"<a></a>", "a", ""},
        {"<a>1", "a", ""},
        {"1</a>", "a", ""},
        {"</a><a>1</a>", "a", ""},   // the first closing tag comes first
        {"<a x='1'>1</a>", "a", ""}, // only the bare opening tag counts
        {"<ab>1</ab><a>2</a>", "a", "2"},
        {"<R><Modulus>m</Modulus><Exponent>e</Exponent></R>", "Exponent", "e"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadXmlTagValue(c.Text, c.Name), QString(c.Value)) << c.Text;
}

TEST(ImfxCrypto, LoadPublicKeyXml) {
    QString m, e;
    EXPECT_TRUE(LoadPublicKeyXml(SampleKey().PublicKeyXml, &m, &e));
    // 344 base64 characters are ceil(256/3)·4, the encoding of a 256-byte modulus.
    EXPECT_EQ(m.size(), 344);
    EXPECT_EQ(e, "AQAB");
    // The modulus and the exponent are both required, and empty text fails.
    EXPECT_FALSE(LoadPublicKeyXml("<RSAKeyValue><Modulus>AAAA</Modulus></RSAKeyValue>", &m, &e));
    EXPECT_FALSE(LoadPublicKeyXml("<RSAKeyValue><Exponent>AQAB</Exponent></RSAKeyValue>", &m, &e));
    EXPECT_FALSE(LoadPublicKeyXml("", &m, &e));
}
