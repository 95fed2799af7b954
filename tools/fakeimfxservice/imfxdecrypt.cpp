/*
 * Opens an upload's encryption on the service side. DecryptSessionKey loads a PEM private key and
 * removes RSA PKCS #1 v1.5 padding to get the AES key, and DecryptContent runs AES-256-CBC with
 * that key and an IV. Both clear their output first, so it stays empty whenever they return false.
 */
#include "imfxdecrypt.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

bool DecryptSessionKey(const QByteArray& PrivateKeyPem, const QByteArray& SessionKey,
                       QByteArray* AesKey) {
    AesKey->clear();
    BIO* bio = BIO_new_mem_buf(PrivateKeyPem.constData(), int(PrivateKeyPem.size()));
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    if (!key) return false;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    const auto* in = reinterpret_cast<const unsigned char*>(SessionKey.constData());
    size_t len = 0;
    // The first EVP_PKEY_decrypt call, with no output buffer, only reports an upper bound for the
    // plaintext length.
    bool ok = ctx && EVP_PKEY_decrypt_init(ctx) > 0 &&
              EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0 &&
              EVP_PKEY_decrypt(ctx, nullptr, &len, in, size_t(SessionKey.size())) > 0;
    QByteArray out(qsizetype(len), '\0');
    ok = ok && EVP_PKEY_decrypt(ctx, reinterpret_cast<unsigned char*>(out.data()), &len, in,
                                size_t(SessionKey.size())) > 0;
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(key);
    if (!ok) return false;
    // The second call stores the real length, shorter than the bound, so the buffer is cut to it.
    out.resize(qsizetype(len));
    *AesKey = out;
    return true;
}

bool DecryptContent(const QByteArray& AesKey, const QByteArray& IV, const QByteArray& Data,
                    QByteArray* Plain) {
    Plain->clear();
    // Rejects wrong key or IV sizes before OpenSSL reads past them.
    if (AesKey.size() != 32 || IV.size() != 16) return false;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // CBC decryption can emit up to one block more than its input across update and final, hence
    // the extra 16 bytes.
    QByteArray out(Data.size() + 16, '\0');
    int n1 = 0, n2 = 0;
    const bool ok =
        ctx &&
        EVP_DecryptInit_ex2(ctx, EVP_aes_256_cbc(),
                            reinterpret_cast<const unsigned char*>(AesKey.constData()),
                            reinterpret_cast<const unsigned char*>(IV.constData()), nullptr) == 1 &&
        EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n1,
                          reinterpret_cast<const unsigned char*>(Data.constData()),
                          int(Data.size())) == 1 &&
        EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n1, &n2) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return false;
    out.resize(n1 + n2);
    *Plain = out;
    return true;
}
