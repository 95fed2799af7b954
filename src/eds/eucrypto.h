// The signing itself, with OpenSSL: the signer's key and certificate from a
// PKCS#12 file, CMS SignedData (DER) over a file, and its verification.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <memory>

struct TEuKeyData;

// The signer's key, certificate and the chain that came with it.
class TEuKey {
public:
    TEuKey();
    ~TEuKey();
    TEuKey(TEuKey&&) noexcept;
    TEuKey& operator=(TEuKey&&) noexcept;

    bool IsEmpty() const;
    QString Subject() const;
    QString Issuer() const;
    QString OrganisationCode() const; // organizationIdentifier of the subject
    QString PersonalCode() const;     // serialNumber of the subject
    QString Fingerprint() const;      // SHA-256 of the certificate, upper-case hex
    QDateTime NotBefore() const;
    QDateTime NotAfter() const;

private:
    friend bool EuLoadPkcs12(const QString&, const QByteArray&, TEuKey&, QString&, bool&);
    friend bool EuSignFile(const TEuKey&, const QString&, const QString&, bool, QString&);
    std::unique_ptr<TEuKeyData> D;
};

// Does the file need a password other than the empty one? False also when it
// cannot be read at all (the loading then says why).
bool EuPkcs12NeedsPassword(const QString& File);

// Reads the key file. WrongPassword tells a wrong password from other faults.
// Old files (RC2/3DES) are read with OpenSSL's legacy provider, loaded on demand.
bool EuLoadPkcs12(const QString& File, const QByteArray& Password, TEuKey& Key, QString& Error,
                  bool& WrongPassword);

// Signs Source into Target (DER). Target is replaced only once the signature is whole.
bool EuSignFile(const TEuKey& Key, const QString& Source, const QString& Target, bool Attached,
                QString& Error);

// Verifies Signed against CAFile (PEM, may be empty) and the system's store.
// Attached: the content inside Signed is written to Target; otherwise Target is
// the data the detached signature covers.
bool EuVerifyFile(const QString& Signed, const QString& Target, bool Attached,
                  const QString& CAFile, QString& Error);

// Whether the key's certificate may sign At: false with the dates when it is
// expired or not yet valid; Warning (true result) when it ends within 30 days.
inline constexpr int kEuExpiryWarningDays = 30;
bool EuCheckValidity(const TEuKey& Key, const QDateTime& At, QString& Error, QString& Warning);

// Overwrites the bytes before freeing them (passwords).
void EuWipe(QByteArray& Bytes);
