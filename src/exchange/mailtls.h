// The connection under every mail session: TCP with time-outs, then TLS 1.2+
// through GnuTLS with the server's certificate and host name always verified
// (system trust store plus an optional CA file), SNI sent for host names.
// libetpan's own TLS verifies nothing, so sessions are handed our stream.
#pragma once

#include "connectioncutter.h"

#include <QString>
#include <memory>

struct _mailstream;

struct TMailEndpoint {
    QString Host;
    int Port = 0;
    bool Tls = false;      // TLS at all
    bool Implicit = false; // TLS from the first byte; otherwise upgraded by STARTTLS/STLS
    QString CAFile;        // extra trusted certificates (PEM), empty for the system store only
    int TimeoutSec = 30;
    // When set, another thread may end the connection at once (a cancel).
    std::shared_ptr<TConnectionCutter> Cutter;
};

// Once per process: SIGPIPE ignored (a dropped connection must not end the
// program) and the TLS library set up.
void MailRuntimeInit();

// A connected stream for libetpan sessions, TLS already up when Implicit.
// Null with the reason in the interface language.
_mailstream* MailConnect(const TMailEndpoint& End, QString& Error);

// A password goes to a server only over TLS, except to this computer itself
// (localhost, 127.0.0.1, ::1), where nothing travels on a network.
bool MailIsLocalHost(const QString& Host);
// Why a login was not made: the server offers no TLS.
QString MailNeedsTlsText(const QString& Host);

// Upgrades a plain stream opened by MailConnect after the server agreed to STARTTLS.
bool MailStartTls(_mailstream* Stream, const TMailEndpoint& End, QString& Error);
