// Proxies of the customs web service's two port types over one HTTP transport.
// Each call posts one envelope and reads the answer; nothing is kept between calls.
#pragma once

#include "imfxhttp.h"
#include "imfxtypes.h"

#include <QString>
#include <memory>

enum class TSoapCall {
    Response,   // the response object came back
    NoResponse, // an answer without the response object
    Failed,     // transport failure, HTTP error or SOAP fault; the error says which
};

class TImfxPort {
public:
    TImfxPort(const QString& Address, const QString& Namespace, const THttpOptions& Transport);
    TSoapCall UploadImfx1(const UI1Request& req, UI1Response* Response, QString* Error);
    TSoapCall DownloadImfx1(const DI1Request& req, DI1Response* Response, QString* Error);
    // Whether the last call's request went out whole (a failed call may have
    // reached the service all the same).
    bool LastRequestSent() const { return FRequestSent; }
    // Whether an HTTP answer came back to the last call.
    bool LastAnswered() const { return FAnswered; }

protected:
    template <typename TRequest, typename TResponse>
    TSoapCall Invoke(const TImfxOperation& Operation, const TRequest& Request, TResponse* Response,
                     QString* Error);

private:
    QString FAddress;
    QString FNamespace;
    THttpOptions FTransport;
    bool FRequestSent = false;
    bool FAnswered = false;
};

// Port type "ImfxOperationsSoap": UploadImfx1, DownloadImfx1.
class ImfxOperationsSoap : public TImfxPort {
public:
    using TImfxPort::TImfxPort;
};

// Port type "AskCustomsSoap": AskCustoms1 first, then UploadImfx1, DownloadImfx1.
class AskCustomsSoap : public TImfxPort {
public:
    using TImfxPort::TImfxPort;
    TSoapCall AskCustoms1(const AK1Request& req, AK1Response* Response, QString* Error);
};

// The proxy for the endpoint URL (never a WSDL document); null without a
// usable http or https address or without a namespace.
std::unique_ptr<ImfxOperationsSoap> GetImfxOperationsSoap(const QString& Address,
                                                          const QString& Namespace,
                                                          const THttpOptions& Transport);
std::unique_ptr<AskCustomsSoap> GetAskCustomsSoap(const QString& Address, const QString& Namespace,
                                                  const THttpOptions& Transport);
