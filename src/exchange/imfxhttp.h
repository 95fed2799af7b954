// The web service's HTTP transport: one SOAP 1.1 POST over libcurl per call.
// https endpoints are always verified (system store, plus an optional CA file);
// only http and https are spoken and redirects are not followed.
#pragma once

#include "connectioncutter.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

struct THttpOptions {
    int ConnectTimeoutMs = 30000;
    int TimeoutMs = 300000; // the whole exchange
    // Called while sending and receiving with the bytes uploaded so far and the
    // upload's size; false stops the transfer.
    std::function<bool(qint64 Sent, qint64 Total)> Progress;
    QString CaFile; // trust these certificates (PEM) instead of the system store
    // When set, another thread may end the exchange at once (a cancel).
    std::shared_ptr<TConnectionCutter> Cutter;
    // An answer is a few kilobytes; a longer one is not read.
    qint64 MaxAnswerBytes = 4 * 1024 * 1024;
};

struct THttpResult {
    bool Transferred = false; // an HTTP answer came back
    long Status = 0;
    QByteArray Body;
    QString Error;            // when not transferred: why, in the interface language
    bool RequestSent = false; // the whole request went out (an answer may still be missing)
};

// True for an absolute http or https URL with a host.
bool IsUsableEndpoint(const QString& Url);

THttpResult HttpPostSoap(const QString& Url, const QString& SoapAction, const QByteArray& Envelope,
                         const THttpOptions& Options);
