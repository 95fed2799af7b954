/*
 * Wraps OpenSSL for signing. A PKCS#12 file is parsed into a TEuKey that owns the private key,
 * certificate and chain, and that key signs a whole file into DER CMS SignedData. Verification
 * reads DER or PEM SignedData and checks it against the system's certificates plus an optional CA
 * file. OpenSSL objects are held by unique_ptr types with their own free functions. Loading,
 * signing and verifying clear OpenSSL's error queue before starting, so the reasons appended to
 * their error text are their own. Outputs go through QSaveFile, so a failure leaves no
 * half-written target.
 */
#include "eucrypto.h"

#include "langtext.h"

#include <QFile>
#include <QSaveFile>

// pem.h before cms.h, which declares its PEM functions with it
#include <openssl/bio.h>
#include <openssl/pem.h>

#include <openssl/cms.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <ctime>

namespace {

// Adapts an OpenSSL free function as a std::unique_ptr deleter; BIO_free_all frees a whole BIO
// chain.
template <typename T, void (*Free)(T*)> struct TFree {
    void operator()(T* p) const { Free(p); }
};
using TBio = std::unique_ptr<BIO, TFree<BIO, BIO_free_all>>;
using TCms = std::unique_ptr<CMS_ContentInfo, TFree<CMS_ContentInfo, CMS_ContentInfo_free>>;
using TP12 = std::unique_ptr<PKCS12, TFree<PKCS12, PKCS12_free>>;
using TStore = std::unique_ptr<X509_STORE, TFree<X509_STORE, X509_STORE_free>>;

void FreeCertStack(STACK_OF(X509) * s) {
    sk_X509_pop_free(s, X509_free);
}

// Key files are small; anything larger is not one.
constexpr qint64 kMaxKeyFileSize = 16 * 1024 * 1024;

// The reasons OpenSSL queued, oldest first, and the queue emptied.
QString OpenSslReasons() {
    QStringList parts;
    const char* data = nullptr;
    int flags = 0;
    // ERR_get_error_all returns 0 once the queue is empty, which ends the loop. Each code
    // contributes its reason string, or the generic text of the code when it has none, plus any
    // text OpenSSL attached. Repeated reasons are listed once.
    while (const unsigned long e = ERR_get_error_all(nullptr, nullptr, nullptr, &data, &flags)) {
        const char* reason = ERR_reason_error_string(e);
        QString part;
        if (reason) {
            part = QString::fromUtf8(reason);
        } else {
            char buf[256];
            ERR_error_string_n(e, buf, sizeof buf);
            part = QString::fromUtf8(buf);
        }
        if ((flags & ERR_TXT_STRING) && data && *data)
            part += QStringLiteral(" (") + QString::fromUtf8(data) + u')';
        parts.append(part);
    }
    parts.removeDuplicates();
    return parts.join(QStringLiteral("; "));
}

QString WithReasons(const QString& Text) {
    const QString reasons = OpenSslReasons();
    return reasons.isEmpty() ? Text : Text + QStringLiteral(": ") + reasons;
}

// A negative Limit means no limit. The size is checked before anything is read, so an oversized
// file is never loaded.
bool ReadWhole(const QString& File, QByteArray& Bytes, QString& Error, qint64 Limit = -1) {
    QFile f(File);
    if (!f.open(QIODevice::ReadOnly)) {
        Error = LangFormat("Не удалось открыть файл %s|Не вдалося відкрити файл %s", {File});
        return false;
    }
    if (Limit >= 0 && f.size() > Limit) {
        Error = LangFormat("Файл %s слишком велик|Файл %s завеликий", {File});
        return false;
    }
    Bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        Error = LangFormat("Не удалось прочитать файл %s|Не вдалося прочитати файл %s", {File});
        return false;
    }
    return true;
}

bool WriteWhole(const QString& File, const char* Data, qint64 Size, QString& Error) {
    // QSaveFile writes to a temporary file and replaces File only on commit, so a failed or short
    // write leaves an existing File as it was.
    QSaveFile f(File);
    if (!f.open(QIODevice::WriteOnly) || f.write(Data, Size) != Size || !f.commit()) {
        Error = LangFormat("Не удалось записать файл %s|Не вдалося записати файл %s", {File});
        return false;
    }
    return true;
}

TBio MemoryBio(const QByteArray& Bytes) {
    // BIO_new_mem_buf reads Bytes in place without copying, so Bytes must outlive the BIO; each
    // caller here keeps its array alive past it.
    return TBio(BIO_new_mem_buf(Bytes.constData(), int(Bytes.size())));
}

// Old PKCS#12 files are encrypted with RC2 or 3DES, which OpenSSL 3 keeps in its
// legacy provider. Loading any provider by hand ends the automatic loading of
// the default one, so both are loaded. Once per process; never unloaded, since
// keys read with them may still be alive.
bool LoadLegacyProviders() {
    static OSSL_PROVIDER* def = nullptr;
    static OSSL_PROVIDER* legacy = nullptr;
    // The tried flag allows a single attempt: a failed load is not retried, and every later call
    // returns false.
    static bool tried = false;
    if (!tried) {
        tried = true;
        def = OSSL_PROVIDER_load(nullptr, "default");
        legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    }
    return def && legacy;
}

bool MacMatches(PKCS12* P12, const QByteArray& Password) {
    // A file without a MAC has nothing to check and passes. PKCS#12 distinguishes an absent
    // password from an empty one, so an empty password is tried in both forms.
    if (!PKCS12_mac_present(P12)) return true;
    if (Password.isEmpty())
        return PKCS12_verify_mac(P12, nullptr, 0) || PKCS12_verify_mac(P12, "", 0);
    return PKCS12_verify_mac(P12, Password.constData(), int(Password.size()));
}

QString NameText(const X509_NAME* Name) {
    TBio bio(BIO_new(BIO_s_mem()));
    if (!Name || !bio) return {};
    // Uses RFC 2253 form without escaping bytes above 127, so UTF-8 names keep their letters. The
    // memory BIO's data is not zero-terminated, hence the explicit length.
    X509_NAME_print_ex(bio.get(), Name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio.get(), &data);
    return QString::fromUtf8(data, len);
}

QString NameEntry(const X509_NAME* Name, int Nid) {
    // Only the first entry with that NID is read; ASN1_STRING_to_UTF8 allocates the text, which is
    // freed once copied.
    const int i = Name ? X509_NAME_get_index_by_NID(Name, Nid, -1) : -1;
    if (i < 0) return {};
    unsigned char* utf8 = nullptr;
    const int len =
        ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(Name, i)));
    if (len < 0) return {};
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(utf8), len);
    OPENSSL_free(utf8);
    return text;
}

QDateTime TimeOf(const ASN1_TIME* Time) {
    std::tm tm{};
    if (!Time || !ASN1_TIME_to_tm(Time, &tm)) return {};
    // std::tm counts years from 1900 and months from 0.
    return QDateTime(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday),
                     QTime(tm.tm_hour, tm.tm_min, tm.tm_sec), Qt::UTC);
}

} // namespace

// Owns the parsed OpenSSL objects. OpenSSL's free functions accept null, so a partly filled
// instance can still be destroyed.
struct TEuKeyData {
    EVP_PKEY* Key = nullptr;
    X509* Cert = nullptr;
    STACK_OF(X509) * Chain = nullptr;
    ~TEuKeyData() {
        EVP_PKEY_free(Key);
        X509_free(Cert);
        FreeCertStack(Chain);
    }
};

TEuKey::TEuKey() = default;
TEuKey::~TEuKey() = default;
TEuKey::TEuKey(TEuKey&&) noexcept = default;
TEuKey& TEuKey::operator=(TEuKey&&) noexcept = default;

bool TEuKey::IsEmpty() const {
    // A default-constructed or moved-from key has no D and counts as empty, as does one missing
    // its key or certificate.
    return !D || !D->Key || !D->Cert;
}
QString TEuKey::Subject() const {
    return IsEmpty() ? QString() : NameText(X509_get_subject_name(D->Cert));
}
QString TEuKey::Issuer() const {
    return IsEmpty() ? QString() : NameText(X509_get_issuer_name(D->Cert));
}
QString TEuKey::OrganisationCode() const {
    return IsEmpty() ? QString()
                     : NameEntry(X509_get_subject_name(D->Cert), NID_organizationIdentifier);
}
QString TEuKey::PersonalCode() const {
    return IsEmpty() ? QString() : NameEntry(X509_get_subject_name(D->Cert), NID_serialNumber);
}
QString TEuKey::Fingerprint() const {
    // SHA-256 gives 32 bytes, so the result is 64 upper-case hex digits, the value EUProcessFile
    // compares against the caller's KeyId.
    if (IsEmpty()) return {};
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!X509_digest(D->Cert, EVP_sha256(), md, &len)) return {};
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(md), len).toHex().toUpper());
}
QDateTime TEuKey::NotBefore() const {
    return IsEmpty() ? QDateTime() : TimeOf(X509_get0_notBefore(D->Cert));
}
QDateTime TEuKey::NotAfter() const {
    return IsEmpty() ? QDateTime() : TimeOf(X509_get0_notAfter(D->Cert));
}

void EuWipe(QByteArray& Bytes) {
    // OPENSSL_cleanse overwrites the bytes before clear() releases them.
    if (!Bytes.isEmpty()) OPENSSL_cleanse(Bytes.data(), size_t(Bytes.size()));
    Bytes.clear();
}

namespace {
TP12 ReadPkcs12(const QString& File, QString& Error) {
    QByteArray der;
    // The size cap keeps a large non-key file from being read whole.
    if (!ReadWhole(File, der, Error, kMaxKeyFileSize)) return {};
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    TP12 p12(d2i_PKCS12(nullptr, &p, long(der.size())));
    if (!p12) {
        // The parse failure's queued reasons are dropped; the message names the file instead.
        ERR_clear_error();
        Error = LangFormat(
            "Файл %s не является файлом ключа PKCS#12|Файл %s не є файлом ключа PKCS#12", {File});
    }
    return p12;
}
} // namespace

bool EuPkcs12NeedsPassword(const QString& File) {
    QString error;
    TP12 p12 = ReadPkcs12(File, error);
    const bool needs = p12 && !MacMatches(p12.get(), {});
    // Probing leaves no errors queued to leak into the text of a later failure.
    ERR_clear_error();
    return needs;
}

bool EuLoadPkcs12(const QString& File, const QByteArray& Password, TEuKey& Key, QString& Error,
                  bool& WrongPassword) {
    WrongPassword = false;
    // Key is emptied first, so every failure returns with an empty key.
    Key = TEuKey();
    ERR_clear_error();
    TP12 p12 = ReadPkcs12(File, Error);
    if (!p12) return false;
    // A MAC that does not match is a wrong password, unless the MAC's own
    // algorithm lives in the legacy provider.
    if (!MacMatches(p12.get(), Password) &&
        !(LoadLegacyProviders() && MacMatches(p12.get(), Password))) {
        // Reached only when the MAC fails both with the default providers and again after the
        // legacy ones were loaded.
        ERR_clear_error();
        WrongPassword = true;
        Error = LangFormat("Неверный пароль ключа %s|Невірний пароль ключа %s", {File});
        return false;
    }
    auto d = std::make_unique<TEuKeyData>();
    const char* pass = Password.constData(); // "" for an empty password: both forms are tried
    // PKCS12_parse returns 1 on success. A failure may come from an encryption algorithm that only
    // the legacy provider supplies, so the parse is retried into a fresh TEuKeyData, discarding
    // whatever the failed attempt left.
    bool parsed = PKCS12_parse(p12.get(), pass, &d->Key, &d->Cert, &d->Chain) == 1;
    if (!parsed && LoadLegacyProviders()) {
        ERR_clear_error();
        d = std::make_unique<TEuKeyData>();
        parsed = PKCS12_parse(p12.get(), pass, &d->Key, &d->Cert, &d->Chain) == 1;
    }
    if (!parsed) {
        Error = WithReasons(LangFormat(
            "Не удалось прочитать ключ из файла %s|Не вдалося прочитати ключ з файлу %s", {File}));
        return false;
    }
    // A file may hold only certificates, so parsing can succeed without a key or a certificate.
    if (!d->Key || !d->Cert) {
        Error = LangFormat("Файл %s не содержит ключа и сертификата подписи|Файл %s не містить "
                           "ключа та сертифіката підпису",
                           {File});
        return false;
    }
    // Rejects a key and a certificate from different pairs stored in the same file.
    if (X509_check_private_key(d->Cert, d->Key) != 1) {
        Error = WithReasons(LangFormat("Ключ в файле %s не соответствует сертификату|Ключ у файлі "
                                       "%s не відповідає сертифікату",
                                       {File}));
        return false;
    }
    // Key takes ownership only here, after every check has passed.
    Key.D = std::move(d);
    return true;
}

bool EuSignFile(const TEuKey& Key, const QString& Source, const QString& Target, bool Attached,
                QString& Error) {
    ERR_clear_error();
    if (Key.IsEmpty()) {
        Error = GetLangText("Личный ключ не прочитан|Особистий ключ не прочитано");
        return false;
    }
    QByteArray data;
    if (!ReadWhole(Source, data, Error)) return false;
    TBio in = MemoryBio(data);
    // Binary: the content is signed byte for byte, line ends untouched.
    const unsigned flags = CMS_BINARY | (Attached ? 0u : unsigned(CMS_DETACHED));
    // CMS_sign embeds the certificate and the chain from the key file in the signature; without
    // CMS_DETACHED the content is embedded too.
    TCms cms(CMS_sign(Key.D->Cert, Key.D->Key, Key.D->Chain, in.get(), flags));
    TBio out(BIO_new(BIO_s_mem()));
    // The DER is built in memory first, so Target is written only once the whole signature exists.
    if (!in || !cms || !out || i2d_CMS_bio(out.get(), cms.get()) != 1) {
        Error = WithReasons(
            LangFormat("Не удалось подписать файл %s|Не вдалося підписати файл %s", {Source}));
        return false;
    }
    char* bytes = nullptr;
    // BIO_get_mem_data points into out's buffer without copying, and out lives until WriteWhole
    // returns.
    const long len = BIO_get_mem_data(out.get(), &bytes);
    return WriteWhole(Target, bytes, len, Error);
}

bool EuVerifyFile(const QString& Signed, const QString& Target, bool Attached,
                  const QString& CAFile, QString& Error) {
    ERR_clear_error();
    QByteArray signature;
    if (!ReadWhole(Signed, signature, Error)) return false;
    TCms cms;
    {
        TBio bio = MemoryBio(signature);
        cms.reset(d2i_CMS_bio(bio.get(), nullptr));
    }
    if (!cms) { // a PEM signature is read as well
        TBio bio = MemoryBio(signature);
        cms.reset(PEM_read_bio_CMS(bio.get(), nullptr, nullptr, nullptr));
    }
    // Any other CMS type is refused as not signed, and the DER and PEM parse errors are dropped.
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) {
        ERR_clear_error();
        Error = LangFormat("Файл %s не является подписанным файлом|Файл %s не є підписаним файлом",
                           {Signed});
        return false;
    }
    TStore store(X509_STORE_new());
    // The store starts from OpenSSL's default certificate locations, and a non-empty CAFile is
    // added to them.
    if (!store || !X509_STORE_set_default_paths(store.get())) {
        Error = WithReasons(GetLangText(
            "Не удалось открыть хранилище сертификатов|Не вдалося відкрити сховище сертифікатів"));
        return false;
    }
    if (!CAFile.isEmpty() &&
        !X509_STORE_load_file(store.get(), QFile::encodeName(CAFile).constData())) {
        Error = WithReasons(LangFormat("Не удалось прочитать сертификаты из файла %s|Не вдалося "
                                       "прочитати сертифікати з файлу %s",
                                       {CAFile}));
        return false;
    }
    const QString invalid =
        LangFormat("Подпись файла %s недействительна|Підпис файлу %s недійсний", {Signed});
    if (Attached) {
        ASN1_OCTET_STRING** content = CMS_get0_content(cms.get());
        // A detached signature has no embedded content, so it cannot be checked in attached mode.
        if (!content || !*content) {
            Error = LangFormat(
                "Файл %s не содержит подписанных данных|Файл %s не містить підписаних даних",
                {Signed});
            return false;
        }
        TBio out(BIO_new(BIO_s_mem()));
        if (!out ||
            CMS_verify(cms.get(), nullptr, store.get(), nullptr, out.get(), CMS_BINARY) != 1) {
            Error = WithReasons(invalid);
            return false;
        }
        char* bytes = nullptr;
        const long len = BIO_get_mem_data(out.get(), &bytes);
        return WriteWhole(Target, bytes, len, Error);
    }
    QByteArray data;
    // For a detached signature, Target is read and passed as the content the signature covers,
    // compared byte for byte under CMS_BINARY.
    if (!ReadWhole(Target, data, Error)) return false;
    TBio dcont = MemoryBio(data);
    if (!dcont ||
        CMS_verify(cms.get(), nullptr, store.get(), dcont.get(), nullptr, CMS_BINARY) != 1) {
        Error = WithReasons(invalid);
        return false;
    }
    return true;
}

bool EuCheckValidity(const TEuKey& Key, const QDateTime& At, QString& Error, QString& Warning) {
    Warning.clear();
    const QDateTime from = Key.NotBefore(), to = Key.NotAfter();
    auto text = [](const QDateTime& T) {
        return T.toUTC().toString(QStringLiteral("dd.MM.yyyy HH:mm 'UTC'"));
    };
    // TimeOf returns an invalid QDateTime when a certificate time cannot be read.
    if (!from.isValid() || !to.isValid()) {
        Error = GetLangText("Не удалось прочитать срок действия сертификата ключа|Не вдалося "
                            "прочитати строк дії сертифіката ключа");
        return false;
    }
    if (At < from) {
        Error = LangFormat("Сертификат ключа ещё не действителен: срок действия с %s по %s|"
                           "Сертифікат ключа ще не чинний: строк дії з %s по %s",
                           {text(from), text(to)});
        return false;
    }
    if (At > to) {
        Error = LangFormat("Срок действия сертификата ключа истёк %s (действовал с %s по %s)|"
                           "Строк дії сертифіката ключа сплив %s (діяв з %s по %s)",
                           {text(to), text(from), text(to)});
        return false;
    }
    // Days are counted whole and rounded down: 29 days 23 hours left gives 29 and a warning, while
    // exactly 30 days gives 30 and none.
    const qint64 days = At.secsTo(to) / 86400;
    if (days < kEuExpiryWarningDays)
        Warning = LangFormat(
            "Срок действия сертификата ключа истекает %s (осталось дней: %d); закажите новый ключ|"
            "Строк дії сертифіката ключа спливає %s (залишилося днів: %d); замовте новий ключ",
            {text(to), int(days)});
    return true;
}
