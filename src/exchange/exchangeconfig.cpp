/*
 * Reads the customs exchange settings from the exchange.xml in the data folder, or from the copy
 * built into the program when the data folder has none, checks every value it finds and fills a
 * TExchangeConfig. LoadExchangeConfig picks the path, LoadExchangeConfigFile reads the bytes, and
 * ParseExchangeConfig does the checking. ParseExchangeConfig builds into a local copy and assigns
 * it to the caller only at the very end, so any failure leaves the caller's configuration as it
 * was. Every failure message goes through Damaged, which names the source, and
 * ExchangeConfigReadyToSend is the separate gate that refuses a sample file.
 */
#include "exchangeconfig.h"

#include "datadir.h"
#include "langtext.h"
#include "mailparams.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <pugixml.hpp>

namespace {

// Trimmed element text. A missing child is a null pugi node whose child_value is an empty string,
// so absent elements read as empty text, not as errors.
QString Text(const pugi::xml_node& Node) {
    return QString::fromUtf8(Node.child_value()).trimmed();
}

// Always returns false, so a caller can write "return Damaged(...)" and both set the message and
// fail in one step.
bool Damaged(const QString& Source, const QString& Detail, QString* Error) {
    if (Error)
        *Error = LangFormat(
            "Файл настроек обмена %s повреждён: %s|Файл налаштувань обміну %s пошкоджено: %s",
            {Source, Detail});
    return false;
}

// Matches only the bare 8-4-4-4-12 hex layout: braces or surrounding text fail, because the
// pattern is anchored at both ends.
bool IsGuidText(const QString& Text) {
    static const QRegularExpression re(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$");
    return re.match(Text).hasMatch();
}

} // namespace

// The list has the reception addresses in file order and then the no-reply address only when one
// was given, so it holds between zero and four entries.
QStringList TExchangeConfig::CustomsAddresses() const {
    QStringList all = ReceptionAddresses;
    if (!NoReplyAddress.isEmpty()) all << NoReplyAddress;
    return all;
}

// The lookup upper-cases the name, which matches the upper-cased names the parser stores, so
// "pub2" finds "PUB2". The pointer points into Keys and stays usable only while the map is
// unchanged.
const TImfxKey* TExchangeConfig::FindKey(const QString& Name) const {
    const auto it = Keys.constFind(Name.toUpper());
    return it == Keys.constEnd() ? nullptr : &it.value();
}

// Existence is checked on every call, so a file dropped into the data folder takes effect at the
// next load without a restart.
QString ExchangeConfigPath() {
    const QString own = QDir(DataDir()).filePath(EXCHANGE_CONFIG_FILE);
    return QFile::exists(own) ? own : QString(EXCHANGE_CONFIG_BUILTIN);
}

bool LoadExchangeConfig(TExchangeConfig* Config, QString* Error) {
    return LoadExchangeConfigFile(ExchangeConfigPath(), Config, Error);
}

bool ExchangeConfigReadyToSend(const TExchangeConfig& Config, QString* Error) {
    // A file that is not marked as a sample passes without any other check.
    if (!Config.Sample) return true;
    if (Error)
        *Error = LangFormat(
            "Настройки обмена с таможней не заданы: %s — образец с вымышленными адресами и ключом. "
            "Поместите файл %s, полученный от таможни, в папку данных %s.|"
            "Налаштування обміну з митницею не задано: %s — зразок з вигаданими адресами та "
            "ключем. "
            "Покладіть файл %s, отриманий від митниці, до теки даних %s.",
            {Config.Source.startsWith(u':') ? GetLangText("встроенный файл|вбудований файл")
                                            : Config.Source,
             QString::fromLatin1(EXCHANGE_CONFIG_FILE), QDir::toNativeSeparators(DataDir())});
    return false;
}

bool LoadExchangeConfigFile(const QString& FileName, TExchangeConfig* Config, QString* Error) {
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly)) {
        if (Error)
            *Error = LangFormat("Не удалось прочитать файл настроек обмена %s|Не вдалося прочитати "
                                "файл налаштувань обміну %s",
                                {QDir::toNativeSeparators(FileName)});
        return false;
    }
    return ParseExchangeConfig(file.readAll(), QDir::toNativeSeparators(FileName), Config, Error);
}

bool ParseExchangeConfig(const QByteArray& Xml, const QString& Source, TExchangeConfig* Config,
                         QString* Error) {
    pugi::xml_document doc;
    // The encoding argument makes pugixml read the buffer as UTF-8, whatever encoding the file
    // declares.
    const pugi::xml_parse_result parsed = doc.load_buffer(Xml.constData(), size_t(Xml.size()),
                                                          pugi::parse_default, pugi::encoding_utf8);
    if (!parsed)
        return Damaged(
            Source,
            LangFormat("XML, позиция %d: %s|XML, позиція %d: %s",
                       {qlonglong(parsed.offset), QString::fromUtf8(parsed.description())}),
            Error);
    const pugi::xml_node root = doc.child("exchange");
    if (!root)
        return Damaged(Source, GetLangText("нет элемента exchange|немає елемента exchange"), Error);

    TExchangeConfig cfg;
    cfg.Source = Source;
    // A missing or unreadable sample attribute counts as a real configuration.
    cfg.Sample = root.attribute("sample").as_bool(false);

    const pugi::xml_node customs = root.child("customs");
    // A missing <customs> is a null node, so both this loop and the noreply lookup simply find
    // nothing.
    for (pugi::xml_node n = customs.child("reception"); n; n = n.next_sibling("reception")) {
        const QString addr = Text(n);
        if (!IsValidEmail(addr))
            return Damaged(
                Source, LangFormat("неверный адрес \"%s\"|невірна адреса \"%s\"", {addr}), Error);
        cfg.ReceptionAddresses << addr;
    }
    // This is checked only after the loop, so up to three valid reception addresses are accepted
    // and a fourth fails the whole file.
    if (cfg.ReceptionAddresses.size() > 3)
        return Damaged(Source, GetLangText("больше трёх адресов приёма|більше трьох адрес прийому"),
                       Error);
    if (const pugi::xml_node n = customs.child("noreply")) {
        cfg.NoReplyAddress = Text(n);
        if (!IsValidEmail(cfg.NoReplyAddress))
            return Damaged(
                Source,
                LangFormat("неверный адрес \"%s\"|невірна адреса \"%s\"", {cfg.NoReplyAddress}),
                Error);
    }

    const pugi::xml_node ws = root.child("webservice");
    cfg.Endpoint = Text(ws.child("endpoint"));
    cfg.Namespace = Text(ws.child("namespace"));
    // Without a <timeout> element the default from TExchangeConfig stays. "0", negative values and
    // text that is not a number are rejected.
    if (const pugi::xml_node n = ws.child("timeout")) {
        bool ok = false;
        const int sec = Text(n).toInt(&ok);
        if (!ok || sec <= 0)
            return Damaged(
                Source, LangFormat("неверный тайм-аут \"%s\"|невірний тайм-аут \"%s\"", {Text(n)}),
                Error);
        cfg.TimeoutSec = sec;
    }
    // Names are upper-cased before they are stored. A second <key> with the same name replaces the
    // first, because QMap::insert overwrites.
    for (pugi::xml_node k = ws.child("key"); k; k = k.next_sibling("key")) {
        const QString name = QString::fromUtf8(k.attribute("name").value()).trimmed().toUpper();
        if (name.isEmpty())
            return Damaged(Source, GetLangText("ключ без имени|ключ без імені"), Error);
        TImfxKey key;
        // The whole RSAKeyValue element, tags included, is written back out unindented through a
        // small pugi writer that appends into a std::string. This keeps its XML as one byte block.
        if (const pugi::xml_node rsa = k.child("RSAKeyValue")) {
            std::string text;
            struct Sink : pugi::xml_writer {
                std::string* Out;
                void write(const void* data, size_t size) override {
                    Out->append(static_cast<const char*>(data), size);
                }
            } sink;
            sink.Out = &text;
            rsa.print(sink, "", pugi::format_raw);
            key.PublicKeyXml = QByteArray::fromStdString(text);
        }
        const QString iv = Text(k.child("iv"));
        // The IV is optional. When present it must be exactly 32 hex digits, which fromHex turns
        // into 16 bytes.
        if (!iv.isEmpty()) {
            static const QRegularExpression hex("^[0-9A-Fa-f]{32}$");
            if (!hex.match(iv).hasMatch())
                return Damaged(
                    Source,
                    LangFormat(
                        "вектор инициализации ключа %s не 16 байт в шестнадцатеричной записи|"
                        "вектор ініціалізації ключа %s не 16 байтів у шістнадцятковому записі",
                        {name}),
                    Error);
            key.IV = QByteArray::fromHex(iv.toLatin1());
        }
        key.CryptKeyID = Text(k.child("keyid"));
        // An empty key id is allowed. Only a non-empty one must be GUID text.
        if (!key.CryptKeyID.isEmpty() && !IsGuidText(key.CryptKeyID))
            return Damaged(
                Source,
                LangFormat("идентификатор ключа %s не GUID|ідентифікатор ключа %s не GUID", {name}),
                Error);
        cfg.Keys.insert(name, key);
    }
    const pugi::xml_node trust = root.child("trust");
    for (pugi::xml_node n = trust.child("ca"); n; n = n.next_sibling("ca")) {
        // The element text is taken as PEM. CheckTrustPem's own reason becomes the detail of the
        // damaged-file message.
        const QByteArray pem = QByteArray(n.child_value()).trimmed();
        QString why;
        if (!CheckTrustPem(pem, &why)) return Damaged(Source, why, Error);
        cfg.Trust.CaPem << pem;
    }
    for (pugi::xml_node n = trust.child("signer"); n; n = n.next_sibling("signer")) {
        // Colons are removed and the text is lower-cased before the pattern is checked, so
        // "AB:CD:..." and "abcd..." give the same stored 64-digit pin.
        const QString pin =
            QString::fromUtf8(n.attribute("sha256").value()).trimmed().remove(u':').toLower();
        static const QRegularExpression hex("^[0-9a-f]{64}$");
        if (!hex.match(pin).hasMatch())
            return Damaged(Source,
                           LangFormat("отпечаток подписанта \"%s\" не SHA-256|"
                                      "відбиток підписувача \"%s\" не SHA-256",
                                      {pin}),
                           Error);
        cfg.Trust.SignerPins << pin;
    }
    *Config = cfg;
    return true;
}
