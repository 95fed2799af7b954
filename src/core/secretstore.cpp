/*
 * Protects setting secrets with AES-256-GCM under a per-user random key kept in a file in the
 * application config location. userKey reads that key, or makes and writes a new one when the file
 * is missing or is not exactly 32 bytes. ProtectSecret joins magic, a fresh nonce, ciphertext and
 * tag and encodes them as Base64. UnprotectSecret splits the same layout and lets the tag check
 * decide, and reads values without the magic as plain Base64.
 */
#include "secretstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace {

// This four-byte prefix tells the protected form apart from the older plain Base64 values.
constexpr char kMagic[4] = {'P', 'L', 'M', '1'};
// Twelve bytes is GCM's default IV length in OpenSSL, so no IV-length control call is made.
constexpr int kNonce = 12;
constexpr int kTag = 16;
constexpr int kKey = 32;

// The key is made once per user; a damaged key file is replaced, which only
// means that secrets stored under the old key must be typed again.
QByteArray userKey() {
    const QString path = SecretKeyFile();
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray key = file.readAll();
        if (key.size() == kKey) return key;
        file.close();
    }
    // If random bytes cannot be had, an empty key comes back; callers compare its size with kKey
    // and give an empty result.
    QByteArray key(kKey, 0);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), kKey) != 1) return {};
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Born readable by this user alone: never a moment with the umask's mode.
    QFile::remove(path);
    QFile out(path);
    // NewOnly fails if a file appeared again between the remove and the open, so the key is never
    // written into a file made by someone else.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return {};
    // A short write leaves a file of the wrong size, which the next call replaces.
    if (out.write(key) != kKey) return {};
    return key;
}

// This RAII holder frees the context on every early return; ctx is null when allocation failed,
// which both callers check.
struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

} // namespace

QString SecretKeyFile() {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
           QStringLiteral("/secret.key");
}

QString ProtectSecret(const QString& plain) {
    if (plain.isEmpty()) return {};
    const QByteArray key = userKey();
    const QByteArray data = plain.toUtf8();
    if (key.size() != kKey) return {};
    QByteArray nonce(kNonce, 0);
    RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), kNonce);
    // GCM produces ciphertext as long as the plaintext and Final writes nothing, so the 16 spare
    // bytes are trimmed by the truncate below.
    QByteArray out(data.size() + 16, 0);
    QByteArray tag(kTag, 0);
    CipherCtx c;
    int n1 = 0, n2 = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    if (!c.ctx ||
        EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.constData()),
                           reinterpret_cast<const unsigned char*>(nonce.constData())) != 1 ||
        EVP_EncryptUpdate(c.ctx, o, &n1, reinterpret_cast<const unsigned char*>(data.constData()),
                          int(data.size())) != 1 ||
        EVP_EncryptFinal_ex(c.ctx, o + n1, &n2) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTag, tag.data()) != 1)
        return {};
    out.truncate(n1 + n2);
    // For example, a 5-byte secret gives 4 + 12 + 5 + 16 = 37 bytes, which is 52 Base64
    // characters.
    return QString::fromLatin1((QByteArray(kMagic, 4) + nonce + out + tag).toBase64());
}

QString UnprotectSecret(const QString& stored, bool* Unreadable) {
    if (Unreadable) *Unreadable = false;
    if (stored.isEmpty()) return {};
    // AbortOnBase64DecodingErrors makes invalid input yield no value, so the result is "" rather
    // than partly decoded bytes.
    const auto decoded = QByteArray::fromBase64Encoding(stored.trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return {};
    const QByteArray raw = *decoded;
    // At least 32 bytes are needed, which is magic, nonce and tag around an empty body; shorter or
    // unprefixed values take the plain Base64 path.
    if (raw.size() >= 4 + kNonce + kTag && raw.startsWith(QByteArray(kMagic, 4))) {
        const QByteArray key = userKey();
        const QByteArray nonce = raw.mid(4, kNonce);
        const QByteArray body = raw.mid(4 + kNonce, raw.size() - 4 - kNonce - kTag);
        QByteArray tag = raw.right(kTag);
        QByteArray out(body.size() + 16, 0);
        CipherCtx c;
        int n1 = 0, n2 = 0;
        auto* o = reinterpret_cast<unsigned char*>(out.data());
        // The tag is set before Final, and Final fails on a mismatch, so a wrong key or any
        // altered byte ends in the unreadable branch below.
        if (key.size() == kKey && c.ctx &&
            EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr,
                               reinterpret_cast<const unsigned char*>(key.constData()),
                               reinterpret_cast<const unsigned char*>(nonce.constData())) == 1 &&
            EVP_DecryptUpdate(c.ctx, o, &n1,
                              reinterpret_cast<const unsigned char*>(body.constData()),
                              int(body.size())) == 1 &&
            EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTag, tag.data()) == 1 &&
            EVP_DecryptFinal_ex(c.ctx, o + n1, &n2) == 1) {
            out.truncate(n1 + n2);
            return QString::fromUtf8(out);
        }
        // Protected under another key (a replaced key file, settings of
        // another user): nothing to read, the secret must be typed again.
        if (Unreadable) *Unreadable = true;
        return {};
    }
    return QString::fromUtf8(raw); // the older plain Base64 form
}
