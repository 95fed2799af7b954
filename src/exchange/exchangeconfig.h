// The installation's exchange configuration "exchange.xml": the customs
// mailboxes and the web service's endpoint, namespace and keys. The copy in the
// data folder wins; without one the sample copy built into the program is used.
#pragma once

#include "replyverify.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

// One customs public key with what belongs to it.
struct TImfxKey {
    QByteArray
        PublicKeyXml;   // <RSAKeyValue><Modulus>..</Modulus><Exponent>..</Exponent></RSAKeyValue>
    QByteArray IV;      // 16 bytes
    QString CryptKeyID; // 36-character GUID text without braces
};

struct TExchangeConfig {
    QStringList ReceptionAddresses; // the three addresses packages are mailed to
    QString NoReplyAddress;
    QString Endpoint;             // the service URL (http or https)
    QString Namespace;            // the service's target namespace
    int TimeoutSec = 300;         // the whole call
    QMap<QString, TImfxKey> Keys; // by upper-case name: "PUB2", "PUB"
    bool Sample = false;          // the file says its values are samples
    QString Source;               // where it was read from
    TReplyTrust Trust;            // <trust>: whom customs documents must be signed by

    // The four customs addresses in their order: reception addresses, then no-reply.
    QStringList CustomsAddresses() const;
    // The key of that name (any letter case); nullptr when the file has none.
    const TImfxKey* FindKey(const QString& Name) const;
};

inline constexpr const char* EXCHANGE_CONFIG_FILE = "exchange.xml";
inline constexpr const char* EXCHANGE_CONFIG_BUILTIN = ":/pelmo/exchange.xml";

// The file that LoadExchangeConfig reads: exchange.xml in the data folder when
// present, else the built-in copy.
QString ExchangeConfigPath();

// Reads the configuration from ExchangeConfigPath(). False with a message in
// the interface language when the file cannot be read or a value is malformed
// (not XML, wrong root element, an invalid address, more than three reception
// addresses, an IV that is not 16 bytes in hex, a key id that is not a GUID, a
// bad time-out, a <ca> without a certificate, a pin that is not 64 hex digits).
// Values left out are not an error: calls that need them fail.
bool LoadExchangeConfig(TExchangeConfig* Config, QString* Error);
bool LoadExchangeConfigFile(const QString& FileName, TExchangeConfig* Config, QString* Error);
// Nothing is sent with a configuration marked as sample (sample="1"): its
// mailboxes are not customs' and the private half of its key is published.
// False with a message that names exchange.xml and the data folder.
bool ExchangeConfigReadyToSend(const TExchangeConfig& Config, QString* Error);
// The same from bytes already read; Source names them in messages.
bool ParseExchangeConfig(const QByteArray& Xml, const QString& Source, TExchangeConfig* Config,
                         QString* Error);
