/*
 * Checks a CMS SignedData signature and decides whether its signer chains to the configured
 * customs anchors. VerifySignedBytes first reads the signature as DER and then as PEM, and checks
 * only the signature over the bytes, using the signer's own certificate. It then takes the signed
 * content and a description of the first signer, and verifies every signer against a store built
 * from the anchors, at the requested time, before checking optional pins. RAII wrappers free every
 * OpenSSL object on each early return. The OpenSSL error queue is cleared after failing steps, so
 * an old error never shows up in a later reason text.
 */
#include "replyverify.h"

#include "langtext.h"

#include <QCryptographicHash>
#include <memory>
#include <openssl/bio.h>
#include <openssl/pem.h>
// cms.h declares its PEM functions only after pem.h.
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <vector>

namespace {

// Adapts an OpenSSL free function into a unique_ptr deleter, so each alias below releases its
// object with the matching function whenever it leaves scope.
template <auto Free> struct TFree {
    template <class T> void operator()(T* p) const { Free(p); }
};
using TBio = std::unique_ptr<BIO, TFree<BIO_free>>;
using TCms = std::unique_ptr<CMS_ContentInfo, TFree<CMS_ContentInfo_free>>;
using TStore = std::unique_ptr<X509_STORE, TFree<X509_STORE_free>>;
using TStoreCtx = std::unique_ptr<X509_STORE_CTX, TFree<X509_STORE_CTX_free>>;
using TCert = std::unique_ptr<X509, TFree<X509_free>>;

// Owns a stack together with its certificates: sk_X509_pop_free frees each element and then the
// stack. It suits both the X509_dup copies and the result of CMS_get1_certs, whose entries the
// caller must release.
struct TCertStack {
    STACK_OF(X509) * p = nullptr;
    ~TCertStack() {
        if (p) sk_X509_pop_free(p, X509_free);
    }
};

// Makes a read-only memory BIO over the array's own bytes without copying them, so the QByteArray
// must outlive the BIO.
TBio memBio(const QByteArray& b) {
    return TBio(BIO_new_mem_buf(b.constData(), int(b.size())));
}

// Takes the earliest queued error and then clears the rest, so the text names the first failure.
// It is empty when the queue held nothing.
QString lastSslError() {
    const unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (!e) return {};
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    return QString::fromLatin1(buf);
}

// Every certificate of a PEM text (several may follow each other).
bool readPem(const QByteArray& Pem, std::vector<TCert>& Out) {
    TBio bio = memBio(Pem);
    int n = 0;
    // The loop stops at the first read that finds no further certificate. That read leaves an
    // error on the queue, which is cleared below. Out is appended to and never cleared, so several
    // PEM texts can be gathered into one vector.
    while (X509* x = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        Out.push_back(TCert(x));
        ++n;
    }
    ERR_clear_error();
    return n > 0;
}

// tm counts years from 1900 and months from 0, so tm_mon 0 becomes month 1. A null or unparsable
// time gives an invalid QDateTime, which Describe then leaves out.
QDateTime asnTime(const ASN1_TIME* t) {
    struct tm tm {};
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return {};
    return QDateTime(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday),
                     QTime(tm.tm_hour, tm.tm_min, tm.tm_sec), Qt::UTC);
}

// Only the first entry with that NID is read. ASN1_STRING_to_UTF8 allocates the buffer, which is
// freed once it has been copied. A negative length yields an empty string.
QString nameEntry(X509_NAME* Name, int Nid) {
    const int i = X509_NAME_get_index_by_NID(Name, Nid, -1);
    if (i < 0) return {};
    unsigned char* utf8 = nullptr;
    const int len =
        ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(Name, i)));
    if (len < 0) return {};
    const QString s = QString::fromUtf8(reinterpret_cast<const char*>(utf8), len);
    OPENSSL_free(utf8);
    return s;
}

// The subject is printed in RFC 2253 form with high bytes left unescaped, so UTF-8 names stay
// readable. The memory BIO is not null-terminated, so its length is used. toHex gives lower-case
// hex, the same form as the pins.
TSignerInfo describe(X509* Cert) {
    TSignerInfo s;
    X509_NAME* subject = X509_get_subject_name(Cert);
    TBio out(BIO_new(BIO_s_mem()));
    X509_NAME_print_ex(out.get(), subject, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char* data = nullptr;
    const long len = BIO_get_mem_data(out.get(), &data);
    s.Subject = QString::fromUtf8(data, len);
    s.OrgCode = nameEntry(subject, NID_organizationIdentifier);
    if (s.OrgCode.isEmpty()) s.OrgCode = nameEntry(subject, NID_serialNumber);
    s.NotBefore = asnTime(X509_get0_notBefore(Cert));
    s.NotAfter = asnTime(X509_get0_notAfter(Cert));
    unsigned char* der = nullptr;
    const int derLen = i2d_X509(Cert, &der);
    if (derLen > 0) {
        s.Sha256 = QString::fromLatin1(
            QCryptographicHash::hash(QByteArray(reinterpret_cast<const char*>(der), derLen),
                                     QCryptographicHash::Sha256)
                .toHex());
        OPENSSL_free(der);
    }
    return s;
}

// Takes the result by value and returns it with only State and Reason changed, so Content and
// Signer gathered before a failure still reach the caller.
TVerifyResult fail(TVerifyResult r, TVerifyState State, const QString& Reason) {
    r.State = State;
    r.Reason = Reason;
    return r;
}

} // namespace

// The validity period is added only when both dates are valid, and empty fields are skipped. A
// signer with nothing filled in therefore describes as an empty string.
QString TSignerInfo::Describe() const {
    QStringList parts;
    if (!Subject.isEmpty()) parts << Subject;
    if (!OrgCode.isEmpty()) parts << OrgCode;
    if (NotBefore.isValid() && NotAfter.isValid())
        parts << NotBefore.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(" - ") +
                     NotAfter.toString(QStringLiteral("dd.MM.yyyy"));
    return parts.join(QStringLiteral(", "));
}

// Unchecked has no text and returns an empty string.
QString VerifyStateText(TVerifyState State) {
    switch (State) {
    case TVerifyState::Valid:
        return GetLangText("подпись действительна|підпис дійсний");
    case TVerifyState::Untrusted:
        return GetLangText("подписант не является доверенным|підписувач не є довіреним");
    case TVerifyState::Invalid:
        return GetLangText("подпись недействительна|підпис недійсний");
    case TVerifyState::Unchecked:
        break;
    }
    return {};
}

// Succeeds when at least one certificate can be parsed. Error may be null.
bool CheckTrustPem(const QByteArray& Pem, QString* Error) {
    std::vector<TCert> certs;
    if (readPem(Pem, certs)) return true;
    if (Error)
        *Error =
            GetLangText("в элементе ca нет сертификата PEM|в елементі ca немає сертифіката PEM");
    return false;
}

TVerifyResult VerifySignedBytes(const QByteArray& Signed, const TReplyTrust& Trust,
                                const QByteArray* Detached, const QDateTime& At) {
    TVerifyResult r;
    // Starts from an empty queue so that lastSslError reports only what this call caused.
    ERR_clear_error();
    TBio in = memBio(Signed);
    TCms cms(d2i_CMS_bio(in.get(), nullptr));
    if (!cms) {
        // The same in its text form.
        ERR_clear_error();
        // A fresh BIO is used because the DER attempt has already read from the first one.
        TBio pem = memBio(Signed);
        cms.reset(PEM_read_bio_CMS(pem.get(), nullptr, nullptr, nullptr));
    }
    // Anything other than signed data, including an unparsable input, counts as Invalid.
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) {
        ERR_clear_error();
        return fail(r, TVerifyState::Invalid,
                    GetLangText("файл не является подписью CMS|файл не є підписом CMS"));
    }
    const bool detached = CMS_is_detached(cms.get()) == 1;
    if (detached && !Detached)
        return fail(r, TVerifyState::Invalid,
                    GetLangText("отделённая подпись без подписанных данных|"
                                "відокремлений підпис без підписаних даних"));
    // First the signature over the bytes, with the signer's own certificate;
    // whom to trust is decided below against our anchors only.
    TBio data = detached ? memBio(*Detached) : TBio();
    TBio out(BIO_new(BIO_s_mem()));
    // A signature without its certificate may name one of the anchors.
    std::vector<TCert> anchors;
    for (const QByteArray& pem : Trust.CaPem)
        readPem(pem, anchors);
    // The anchors are passed to CMS_verify as extra certificates so that a signature without its
    // certificate can still find its signer. They are duplicated because this stack frees its
    // elements.
    TCertStack known;
    known.p = sk_X509_new_null();
    for (const TCert& c : anchors)
        sk_X509_push(known.p, X509_dup(c.get()));
    // CMS_NO_SIGNER_CERT_VERIFY checks only the signature math, leaving trust to the store below.
    // CMS_BINARY keeps the bytes untranslated, with no line-ending conversion.
    const int ok = CMS_verify(cms.get(), known.p, nullptr, data.get(), out.get(),
                              CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY);
    if (!detached) {
        char* p = nullptr;
        const long len = BIO_get_mem_data(out.get(), &p);
        r.Content = QByteArray(p, len);
    } else {
        r.Content = *Detached;
    }
    // The signers' certificates stay owned by cms; only the stack is ours.
    STACK_OF(X509)* list = CMS_get0_signers(cms.get());
    const std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> listGuard(
        list, [](STACK_OF(X509) * s) { sk_X509_free(s); });
    const int count = list ? sk_X509_num(list) : 0;
    // Only the first signer is described, but the loop below checks every signer.
    X509* signer = count > 0 ? sk_X509_value(list, 0) : nullptr;
    if (signer) r.Signer = describe(signer);
    if (ok != 1) {
        const QString why = lastSslError();
        // Still show what the signature carries, under the warning.
        if (!detached && r.Content.isEmpty()) {
            ASN1_OCTET_STRING** content = CMS_get0_content(cms.get());
            if (content && *content)
                r.Content =
                    QByteArray(reinterpret_cast<const char*>(ASN1_STRING_get0_data(*content)),
                               ASN1_STRING_length(*content));
        }
        return fail(
            r, TVerifyState::Invalid,
            GetLangText("подпись не соответствует содержимому|підпис не відповідає вмісту") +
                (why.isEmpty() ? QString() : QStringLiteral(": ") + why));
    }
    // When data is given for a signature that carries its own content, the two must match byte for
    // byte.
    if (!detached && Detached && *Detached != r.Content)
        return fail(r, TVerifyState::Invalid,
                    GetLangText("подписанное содержимое отличается от документа|"
                                "підписаний вміст відрізняється від документа"));
    if (!signer)
        return fail(r, TVerifyState::Invalid, GetLangText("нет подписанта|немає підписувача"));
    // With no anchors configured, a sound signature is Untrusted, never Valid.
    if (Trust.IsEmpty())
        return fail(r, TVerifyState::Untrusted,
                    GetLangText("в exchange.xml не заданы доверенные сертификаты таможни|"
                                "в exchange.xml не задано довірених сертифікатів митниці"));

    // Every signer of the document must chain to the anchors.
    TStore store(X509_STORE_new());
    for (const TCert& c : anchors)
        X509_STORE_add_cert(store.get(), c.get());
    // A listed intermediate or end certificate is an anchor of its own.
    X509_STORE_set_flags(store.get(), X509_V_FLAG_PARTIAL_CHAIN);
    TCertStack chain;
    // Certificates carried inside the signature serve as untrusted intermediates for building each
    // chain.
    chain.p = CMS_get1_certs(cms.get());
    for (int i = 0; i < count; ++i) {
        X509* cert = sk_X509_value(list, i);
        TStoreCtx ctx(X509_STORE_CTX_new());
        X509_STORE_CTX_init(ctx.get(), store.get(), cert, chain.p);
        // An invalid At leaves the store's default, the current time.
        if (At.isValid())
            X509_VERIFY_PARAM_set_time(X509_STORE_CTX_get0_param(ctx.get()), At.toSecsSinceEpoch());
        if (X509_verify_cert(ctx.get()) != 1) {
            const int err = X509_STORE_CTX_get_error(ctx.get());
            ERR_clear_error();
            return fail(r, TVerifyState::Untrusted,
                        GetLangText("подписант не является доверенным|підписувач не є довіреним") +
                            QStringLiteral(": ") +
                            QString::fromLatin1(X509_verify_cert_error_string(err)));
        }
        // Pins apply after the chain has held. With any pin listed, a signer whose SHA-256 is not
        // among them is Untrusted; the comparison ignores case.
        if (!Trust.SignerPins.isEmpty() &&
            !Trust.SignerPins.contains(describe(cert).Sha256, Qt::CaseInsensitive)) {
            return fail(r, TVerifyState::Untrusted,
                        GetLangText("подписант не входит в список доверенных подписантов|"
                                    "підписувач не входить до списку довірених підписувачів"));
        }
    }
    r.State = TVerifyState::Valid;
    return r;
}
