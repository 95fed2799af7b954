// Encryption of an upload: a fresh AES-256 session key encrypts the content
// (CBC, PKCS #7 padding, the key's fixed IV), and the customs RSA public key
// encrypts the session key (PKCS #1 v1.5, big-endian, modulus length).
#pragma once

#include "exchangeconfig.h"

#include <QByteArray>
#include <QString>

// The text between the first "<Name>" and the first "</Name>"; empty when
// either is missing or the closing tag comes first.
QString ReadXmlTagValue(const QString& Text, const QString& Name);

// The base64 texts of Modulus and Exponent of an RSAKeyValue text (read as
// 8-bit text); false when either is missing.
bool LoadPublicKeyXml(const QByteArray& KeyXml, QString* Modulus, QString* Exponent);

// Encrypts Data for the key: the encrypted content (length rounded up to the
// next multiple of 16, a full block more when already aligned) and the
// encrypted session key (256 bytes for a 2048-bit key). False on any failure:
// a missing or broken key, an IV that is not 16 bytes, a library error.
bool EncryptContent(const QByteArray& Data, const TImfxKey& Key, QByteArray* Encrypted,
                    QByteArray* SessionKey);
