/*
 * Encrypts an upload for the customs RSA public key. EncryptContent gets the base64 Modulus and
 * Exponent from the key's XML with LoadPublicKeyXml and ReadXmlTagValue, decodes them and builds
 * an OpenSSL public key. It then draws a random 32-byte session key, wraps it with RSA PKCS #1
 * v1.5 and encrypts the data with AES-256-CBC under the key's IV. The RAII wrappers free each
 * OpenSSL object on every return path, and TSessionKey wipes the session key however the call
 * ends.
 */
#include "imfxcrypto.h"

#include <limits>
#include <memory>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

namespace {

// Lets std::unique_ptr call the matching OpenSSL free function, so every early return in this file
// releases whatever was allocated up to that point.
template <typename T, void (*Free)(T*)> struct TDeleter {
    void operator()(T* p) const { Free(p); }
};
using TBignum = std::unique_ptr<BIGNUM, TDeleter<BIGNUM, BN_free>>;
using TParamBld = std::unique_ptr<OSSL_PARAM_BLD, TDeleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using TParams = std::unique_ptr<OSSL_PARAM, TDeleter<OSSL_PARAM, OSSL_PARAM_free>>;
using TPkeyCtx = std::unique_ptr<EVP_PKEY_CTX, TDeleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using TPkey = std::unique_ptr<EVP_PKEY, TDeleter<EVP_PKEY, EVP_PKEY_free>>;
using TCipherCtx = std::unique_ptr<EVP_CIPHER_CTX, TDeleter<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;

// The session key is wiped whatever way the call ends.
struct TSessionKey {
    unsigned char Bytes[32];
    ~TSessionKey() { OPENSSL_cleanse(Bytes, sizeof Bytes); }
};

// Decoding is strict: any character outside the base64 alphabet gives an empty array, which the
// caller treats as a broken key. Whitespace around the XML value is trimmed first.
QByteArray DecodeBase64(const QString& Text) {
    auto decoded = QByteArray::fromBase64Encoding(Text.toLatin1().trimmed(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

// The RSA public key from the big-endian modulus and exponent of RSAKeyValue.
TPkey ImportPublicKey(const QByteArray& Modulus, const QByteArray& Exponent) {
    const auto* m = reinterpret_cast<const unsigned char*>(Modulus.constData());
    const auto* e = reinterpret_cast<const unsigned char*>(Exponent.constData());
    // BN_bin2bn reads the bytes as a big-endian unsigned number, the byte order of RSAKeyValue. If
    // either conversion or the builder returns null, the function returns an empty key.
    TBignum n(BN_bin2bn(m, int(Modulus.size()), nullptr));
    TBignum ex(BN_bin2bn(e, int(Exponent.size()), nullptr));
    TParamBld bld(OSSL_PARAM_BLD_new());
    if (!n || !ex || !bld || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) ||
        !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, ex.get()))
        return {};
    TParams params(OSSL_PARAM_BLD_to_param(bld.get()));
    TPkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* key = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
        EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0)
        return {};
    return TPkey(key);
}

} // namespace

QString ReadXmlTagValue(const QString& Text, const QString& Name) {
    const qsizetype open = Text.indexOf('<' + Name + '>');
    const qsizetype close = Text.indexOf("</" + Name + '>');
    if (open < 0 || close < 0 || close < open) return {};
    // The value starts after the opening tag, whose length is the name plus two angle brackets:
    // for Name "Modulus" at offset 0, start is 9.
    const qsizetype start = open + Name.size() + 2;
    return close < start ? QString() : Text.mid(start, close - start);
}

bool LoadPublicKeyXml(const QByteArray& KeyXml, QString* Modulus, QString* Exponent) {
    const QString text = QString::fromLatin1(KeyXml);
    *Modulus = ReadXmlTagValue(text, "Modulus");
    *Exponent = ReadXmlTagValue(text, "Exponent");
    return !Modulus->isEmpty() && !Exponent->isEmpty();
}

bool EncryptContent(const QByteArray& Data, const TImfxKey& Key, QByteArray* Encrypted,
                    QByteArray* SessionKey) {
    Encrypted->clear();
    SessionKey->clear();
    QString modText, expText;
    // The cipher takes the data's length as an int.
    if (Data.size() > std::numeric_limits<int>::max() - 32) return false;
    if (!LoadPublicKeyXml(Key.PublicKeyXml, &modText, &expText) || Key.IV.size() != 16)
        return false;
    const QByteArray modulus = DecodeBase64(modText);
    const QByteArray exponent = DecodeBase64(expText);
    // The exponent has four bytes in the key blob of the other side.
    if (modulus.isEmpty() || exponent.isEmpty() || exponent.size() > 4) return false;
    TPkey pub = ImportPublicKey(modulus, exponent);
    if (!pub) return false;

    TSessionKey session;
    // RAND_bytes returns 1 only on success; any other value ends the call with false before the
    // key is used.
    if (RAND_bytes(session.Bytes, sizeof session.Bytes) != 1) return false;

    TPkeyCtx rsa(EVP_PKEY_CTX_new_from_pkey(nullptr, pub.get(), nullptr));
    size_t wrappedLen = 0;
    // The first EVP_PKEY_encrypt call passes no output buffer and only reports the needed size in
    // wrappedLen. The second call writes into a buffer of that size and may lower wrappedLen,
    // hence the resize after it.
    if (!rsa || EVP_PKEY_encrypt_init(rsa.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(rsa.get(), RSA_PKCS1_PADDING) <= 0 ||
        EVP_PKEY_encrypt(rsa.get(), nullptr, &wrappedLen, session.Bytes, sizeof session.Bytes) <= 0)
        return false;
    QByteArray wrapped(qsizetype(wrappedLen), '\0');
    if (EVP_PKEY_encrypt(rsa.get(), reinterpret_cast<unsigned char*>(wrapped.data()), &wrappedLen,
                         session.Bytes, sizeof session.Bytes) <= 0)
        return false;
    wrapped.resize(qsizetype(wrappedLen));

    TCipherCtx aes(EVP_CIPHER_CTX_new());
    // CBC with PKCS #7 padding adds 1 to 16 bytes, so the buffer holds one spare block: 100 bytes
    // encrypt to 112 and 32 bytes to 48. The resize below trims the buffer to what was written.
    QByteArray out(Data.size() + 16, '\0');
    int n1 = 0, n2 = 0;
    const auto* iv = reinterpret_cast<const unsigned char*>(Key.IV.constData());
    if (!aes ||
        EVP_EncryptInit_ex2(aes.get(), EVP_aes_256_cbc(), session.Bytes, iv, nullptr) != 1 ||
        EVP_EncryptUpdate(aes.get(), reinterpret_cast<unsigned char*>(out.data()), &n1,
                          reinterpret_cast<const unsigned char*>(Data.constData()),
                          int(Data.size())) != 1 ||
        EVP_EncryptFinal_ex(aes.get(), reinterpret_cast<unsigned char*>(out.data()) + n1, &n2) != 1)
        return false;
    // The outputs are assigned only here, so after any false return both stay empty from the
    // clears at the top.
    out.resize(n1 + n2);
    *Encrypted = out;
    *SessionKey = wrapped;
    return true;
}
