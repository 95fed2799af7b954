/*
 * Builds the signature check handed to the package reader. Trust anchors come from the exchange
 * configuration, else from the CA file named by an environment variable. Each call checks one
 * signature over its content.
 */
#include "packageverifier.h"

#include "exchangeconfig.h"
#include "replyverify.h"

#include <QFile>

TImfxVerifier PackageVerifier() {
    TReplyTrust trust;
    TExchangeConfig config;
    if (LoadExchangeConfig(&config, nullptr)) trust = config.Trust;
    if (trust.IsEmpty()) {
        QFile ca(qEnvironmentVariable("PELMO_EDS_CAFILE"));
        if (!ca.fileName().isEmpty() && ca.open(QIODevice::ReadOnly)) trust.CaPem << ca.readAll();
    }
    return [trust](const QByteArray& Signature, const QByteArray& Content) {
        const TVerifyResult v = VerifySignedBytes(Signature, trust, &Content);
        TImfxSignatureCheck c;
        c.Signer = v.Signer.Describe();
        c.Reason = v.Reason;
        // Any state other than Valid or Untrusted is reported as Invalid.
        c.State = v.State == TVerifyState::Valid       ? TImfxSignatureCheck::Valid
                  : v.State == TVerifyState::Untrusted ? TImfxSignatureCheck::Untrusted
                                                       : TImfxSignatureCheck::Invalid;
        return c;
    };
}
