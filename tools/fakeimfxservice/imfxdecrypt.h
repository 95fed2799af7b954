// The service side of an upload's encryption: the private key opens the
// session key, the session key and the key's IV open the content.
#pragma once

#include <QByteArray>

// SessionKey as sent (big-endian RSA output, PKCS #1 v1.5) -> the 32-byte AES key.
bool DecryptSessionKey(const QByteArray& PrivateKeyPem, const QByteArray& SessionKey,
                       QByteArray* AesKey);

// AES-256-CBC with PKCS #7 padding.
bool DecryptContent(const QByteArray& AesKey, const QByteArray& IV, const QByteArray& Data,
                    QByteArray* Plain);
