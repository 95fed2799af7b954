// The installation configuration: the built-in sample, the data folder's copy
// taking precedence, and damaged files.
#include "exchangeconfig.h"
#include "langtext.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// This is the data-folder copy that ExchangeConfigPath prefers over EXCHANGE_CONFIG_BUILTIN when
// it exists.
QString OwnCopy() {
    return QDir(TestDataDir()).filePath("exchange.xml");
}

// Truncate keeps no tail of an earlier, longer copy. ASSERT works here because the helper returns
// void.
void WriteOwnCopy(const QByteArray& Xml) {
    QFile f(OwnCopy());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(Xml);
}

// Removes the copy at the end of the scope, even when an ASSERT leaves the test early, so later
// tests get the built-in sample again.
struct OwnCopyGuard {
    ~OwnCopyGuard() { QFile::remove(OwnCopy()); }
};

// A valid configuration with the most reception addresses allowed (three), one no-reply address
// and one key named in lower case. DamagedValues breaks it one substring at a time.
const QByteArray MINIMAL = R"(<?xml version="1.0" encoding="UTF-8"?>
<exchange>
  <customs>
    <reception>a@customs.test</reception><reception>b@customs.test</reception>
    <reception>c@customs.test</reception><noreply>n@customs.test</noreply>
  </customs>
  <webservice>
    <endpoint>http://127.0.0.1:9/svc.asmx</endpoint>
    <namespace>urn:test/</namespace>
    <timeout>42</timeout>
    <key name="pub2">
      <RSAKeyValue><Modulus>AAAA</Modulus><Exponent>AQAB</Exponent></RSAKeyValue>
      <iv>000102030405060708090a0b0c0d0e0f</iv>
      <keyid>3F2504E0-4F89-11D3-9A0C-0305E82C3301</keyid>
    </key>
  </webservice>
</exchange>)";

} // namespace

TEST(ExchangeConfig, BuiltInSampleWhenTheDataFolderHasNone) {
    // A copy left behind by another run would win over the sample, so it is removed first.
    QFile::remove(OwnCopy());
    EXPECT_EQ(ExchangeConfigPath(), EXCHANGE_CONFIG_BUILTIN);
    TExchangeConfig cfg;
    QString error;
    ASSERT_TRUE(LoadExchangeConfig(&cfg, &error)) << error.toStdString();
    EXPECT_TRUE(cfg.Sample);
    EXPECT_EQ(cfg.ReceptionAddresses.size(), 3);
    EXPECT_FALSE(cfg.NoReplyAddress.isEmpty());
    // CustomsAddresses is the reception list followed by the no-reply address: 3 + 1 = 4, with the
    // no-reply address last.
    EXPECT_EQ(cfg.CustomsAddresses().size(), 4);
    EXPECT_EQ(cfg.CustomsAddresses().last(), cfg.NoReplyAddress);
    EXPECT_TRUE(cfg.Endpoint.startsWith("https://"));
    EXPECT_FALSE(cfg.Namespace.isEmpty());
    // Key names match without regard to case: PUB2 and pub2 find the same key, as do PUB and Pub.
    // Each key has a 16-byte IV and a 36-character key id, which is a hyphenated GUID without
    // braces.
    for (const char* name : {"PUB2", "pub2", "PUB", "Pub"}) {
        const TImfxKey* key = cfg.FindKey(name);
        ASSERT_NE(key, nullptr) << name;
        EXPECT_EQ(key->IV.size(), 16);
        EXPECT_EQ(key->CryptKeyID.size(), 36);
        EXPECT_TRUE(key->PublicKeyXml.startsWith("<RSAKeyValue><Modulus>"));
    }
    EXPECT_EQ(cfg.FindKey("PUB3"), nullptr);
}

TEST(ExchangeConfig, DataFolderCopyWins) {
    OwnCopyGuard guard;
    WriteOwnCopy(MINIMAL);
    EXPECT_EQ(ExchangeConfigPath(), OwnCopy());
    TExchangeConfig cfg;
    QString error;
    ASSERT_TRUE(LoadExchangeConfig(&cfg, &error)) << error.toStdString();
    // Sample is set only when the built-in file was loaded.
    EXPECT_FALSE(cfg.Sample);
    EXPECT_EQ(cfg.CustomsAddresses(), QStringList({"a@customs.test", "b@customs.test",
                                                   "c@customs.test", "n@customs.test"}));
    EXPECT_EQ(cfg.Endpoint, "http://127.0.0.1:9/svc.asmx");
    EXPECT_EQ(cfg.Namespace, "urn:test/");
    EXPECT_EQ(cfg.TimeoutSec, 42);
    const TImfxKey* key = cfg.FindKey("PUB2");
    ASSERT_NE(key, nullptr);
    // The IV is written as 32 hex digits and stored as the 16 bytes they encode.
    EXPECT_EQ(key->IV, QByteArray::fromHex("000102030405060708090a0b0c0d0e0f"));
    EXPECT_EQ(key->CryptKeyID, "3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    EXPECT_EQ(key->PublicKeyXml,
              "<RSAKeyValue><Modulus>AAAA</Modulus><Exponent>AQAB</Exponent></RSAKeyValue>");
    // Only the copy's keys are present; the sample's PUB is not merged in.
    EXPECT_EQ(cfg.FindKey("PUB"), nullptr);
}

TEST(ExchangeConfig, LeftOutValuesAreNotDamage) {
    TExchangeConfig cfg;
    QString error;
    // A bare root parses. Absent values stay empty, and the time-out falls back to 300.
    ASSERT_TRUE(ParseExchangeConfig("<exchange/>", "x", &cfg, &error)) << error.toStdString();
    EXPECT_TRUE(cfg.CustomsAddresses().isEmpty());
    EXPECT_TRUE(cfg.Endpoint.isEmpty());
    EXPECT_EQ(cfg.TimeoutSec, 300);
    EXPECT_TRUE(cfg.Keys.isEmpty());
}

TEST(ExchangeConfig, DamagedDataFolderCopyIsAnErrorNotTheSample) {
    OwnCopyGuard guard;
    WriteOwnCopy("<exchange><customs>");
    LanguageScope uk(LANG_UKRAINIAN);
    TExchangeConfig cfg;
    // A value set before the failed load shows that cfg is left as it was when loading fails.
    cfg.Endpoint = "untouched";
    QString error;
    EXPECT_FALSE(LoadExchangeConfig(&cfg, &error));
    EXPECT_EQ(cfg.Endpoint, "untouched");
    EXPECT_TRUE(error.startsWith("Файл налаштувань обміну ")) << error.toStdString();
    // The message names the failing file in the platform's native separators.
    EXPECT_TRUE(error.contains(QDir::toNativeSeparators(OwnCopy()))) << error.toStdString();
}

TEST(ExchangeConfig, DamagedValues) {
    struct Case {
        const char* What;
        QByteArray From;
        QByteArray To;
        const char* InMessage;
    };
    // Each case replaces every occurrence of From with To in MINIMAL, and the error must contain
    // InMessage. For example, "wrong root" renames both root tags, "four reception addresses" adds
    // a fourth before noreply, and "key without a name" drops the name attribute entirely.
    const Case cases[] = {
        {"not XML", "</exchange>", "", "XML"},
        {"wrong root", "exchange>", "settings>", "exchange"},
        {"bad address", "b@customs.test", "b@@customs", "b@@customs"},
        {"four reception addresses", "<noreply>", "<reception>d@customs.test</reception><noreply>",
         "трьох"},
        {"bad no-reply address", "n@customs.test", "n@", "n@"},
        {"short IV", "000102030405060708090a0b0c0d0e0f", "0001020304", "PUB2"},
        {"IV not hex", "000102030405060708090a0b0c0d0e0f", "zz0102030405060708090a0b0c0d0e0f",
         "PUB2"},
        {"key id not a GUID", "3F2504E0-4F89-11D3-9A0C-0305E82C3301",
         "{3F2504E0-4F89-11D3-9A0C-0305E82C3301}", "GUID"},
        {"time-out not a number", "<timeout>42", "<timeout>soon", "soon"},
        {"time-out zero", "<timeout>42", "<timeout>0", "0"},
        {"key without a name", "name=\"pub2\"", "", "ключ"},
    };
    LanguageScope uk(LANG_UKRAINIAN);
    for (const Case& c : cases) {
        QByteArray xml = MINIMAL;
        // Without this check, a From that no longer occurs in MINIMAL would leave the XML valid,
        // and the case would fail for the wrong reason.
        ASSERT_TRUE(xml.contains(c.From)) << c.What;
        xml.replace(c.From, c.To);
        TExchangeConfig cfg;
        QString error;
        // The name passed as the second argument appears in the message as given, here my.xml.
        EXPECT_FALSE(ParseExchangeConfig(xml, "my.xml", &cfg, &error)) << c.What;
        EXPECT_TRUE(error.startsWith("Файл налаштувань обміну my.xml пошкоджено: "))
            << c.What << ": " << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.InMessage)))
            << c.What << ": " << error.toStdString();
    }
}

TEST(ExchangeConfig, UnreadableFile) {
    LanguageScope ru(LANG_RUSSIAN);
    TExchangeConfig cfg;
    QString error;
    // The folder does not exist, so opening fails. The Russian scope selects the Russian text of
    // the message.
    EXPECT_FALSE(LoadExchangeConfigFile(TestDataDir() + "/absent/exchange.xml", &cfg, &error));
    EXPECT_TRUE(error.startsWith("Не удалось прочитать файл настроек обмена"))
        << error.toStdString();
}
