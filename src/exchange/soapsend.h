// Delivery of a built package through the customs web service, for the send
// command and the command line.
#pragma once

#include "exchangeconfig.h"
#include "imfxservice.h"
#include "sendpackage.h"

#include <QByteArray>
#include <QString>

struct TSoapSendResult {
    bool Sent = false;  // the service accepted the package (code 0)
    int Code = 0;       // 0, the service's ErrorCode, or IMFX_FAILED
    QString Text;       // why not, for the warning; may be empty for a service code
    QString FileName;   // the package's name without folder, as sent
    QByteArray Package; // the bytes sent, for the journal
    TImfxReach Reach = TImfxReach::NotSent; // how far the upload got
};

// Config comes from LoadExchangeConfig, whose error the caller shows itself.
// Reads PackageFile and uploads it with CallImfxService (30 s connect time-out
// unless Options say otherwise). The file is left where it is. An unreadable
// or empty file fails with IMFX_FAILED before any network traffic.
// On Sent the caller journals Package under FileName (web-service form, the
// package's time); otherwise it shows Text in its warning and journals nothing.
TSoapSendResult SendPackageBySoap(const QString& PackageFile, const TExchangeConfig& Config,
                                  const TImfxCallOptions& Options = {});

// The web-service delivery of SendCertificatePackage over SendPackageBySoap:
// delivered on code 0; refused when the service answered otherwise (its code
// and message); not sent or unknown by how far the upload got.
TSoapDelivery MakeSoapDelivery(const TExchangeConfig& Config, const TImfxCallOptions& Options = {});
