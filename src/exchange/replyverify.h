// Checking the signature of a customs document: a CMS (PKCS#7) SignedData over
// the exact bytes, made by a signer that chains to the customs authorities the
// installation trusts (exchange.xml <trust>) and nothing else. The signing
// library only unwraps; whether a reply is genuine is decided here.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// The anchors of exchange.xml: CA certificates (PEM, several per element
// allowed) and optional pins of the signer certificate (SHA-256 of its DER, hex).
struct TReplyTrust {
    QList<QByteArray> CaPem;
    QStringList SignerPins; // lower-case hex; empty: any signer the anchors issued
    bool IsEmpty() const { return CaPem.isEmpty(); }
};

// Stored as numbers in the exchange state table: keep the values.
enum class TVerifyState {
    Unchecked = 0, // not a signed customs document (our own packages, nothing to check)
    Valid = 1,     // the signature holds and the signer is trusted
    Untrusted = 2, // the signature holds, the signer is nobody we trust
    Invalid = 3,   // broken, altered, unreadable or missing signature
};

struct TSignerInfo {
    QString Subject;     // RFC 2253, UTF-8
    QString OrgCode;     // organizationIdentifier (or serialNumber) when present
    QDateTime NotBefore; // UTC
    QDateTime NotAfter;  // UTC
    QString Sha256;      // of the certificate's DER, lower-case hex
    // "subject, code, dd.MM.yyyy - dd.MM.yyyy" for reports and the journal.
    QString Describe() const;
};

struct TVerifyResult {
    TVerifyState State = TVerifyState::Invalid;
    QByteArray
        Content; // the signed bytes (attached content or the detached data); empty when unreadable
    TSignerInfo Signer; // empty when no signer could be read
    QString Reason;     // why it is not Valid, in the interface language
    bool Ok() const { return State == TVerifyState::Valid; }
};

// Checks a DER (or PEM) CMS signature. Detached: the data of a detached
// signature (ignored for one that carries its content; then the two must agree).
// At: when to judge the certificates' validity; invalid = now. Without anchors
// nothing is Valid.
TVerifyResult VerifySignedBytes(const QByteArray& Signed, const TReplyTrust& Trust,
                                const QByteArray* Detached = nullptr, const QDateTime& At = {});

// Reads the <ca> PEM texts: false with the reason when one holds no certificate.
bool CheckTrustPem(const QByteArray& Pem, QString* Error);

// The reason texts shown under the red banner and in the journal's state.
QString VerifyStateText(TVerifyState State);
