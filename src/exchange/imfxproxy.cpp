/*
 * Implements the service proxies. Every operation goes through Invoke, which posts one envelope
 * with HttpPostSoap, records whether the request went out and whether an answer came, and maps the
 * HTTP and SOAP outcome to a TSoapCall with an error text. The factory functions check the address
 * and namespace before building a proxy.
 */
#include "imfxproxy.h"

#include "langtext.h"
#include "soapenvelope.h"

TImfxPort::TImfxPort(const QString& Address, const QString& Namespace,
                     const THttpOptions& Transport)
    : FAddress(Address), FNamespace(Namespace), FTransport(Transport) {}

template <typename TRequest, typename TResponse>
TSoapCall TImfxPort::Invoke(const TImfxOperation& Operation, const TRequest& Request,
                            TResponse* Response, QString* Error) {
    const THttpResult http = HttpPostSoap(FAddress, SoapAction(FNamespace, Operation),
                                          BuildSoapRequest(FNamespace, Request), FTransport);
    // Both flags are set on every call before the outcome is judged, so LastRequestSent and
    // LastAnswered always describe the most recent call, whether or not it failed.
    FRequestSent = http.RequestSent;
    FAnswered = http.Transferred;
    if (!http.Transferred) {
        *Error = http.Error;
        return TSoapCall::Failed;
    }
    QString fault;
    switch (ReadSoapAnswer(http.Body, Response, &fault)) {
    // A fault without its own text falls back to the HTTP status, for example "HTTP 500".
    case TSoapAnswer::Fault:
        *Error = fault.isEmpty()
                     ? LangFormat("Сервис ответил ошибкой HTTP %d|Сервіс відповів помилкою HTTP %d",
                                  {int(http.Status)})
                     : fault;
        return TSoapCall::Failed;
    case TSoapAnswer::Response:
        // A readable answer counts only with status 200. With any other status, both cases fall
        // through to the HTTP error below, so a response body under status 500 still fails.
        if (http.Status == 200) return TSoapCall::Response;
        break;
    case TSoapAnswer::NoResponse:
        if (http.Status == 200) return TSoapCall::NoResponse;
        break;
    }
    *Error = LangFormat("Сервис ответил ошибкой HTTP %d|Сервіс відповів помилкою HTTP %d",
                        {int(http.Status)});
    return TSoapCall::Failed;
}

TSoapCall TImfxPort::UploadImfx1(const UI1Request& req, UI1Response* Response, QString* Error) {
    return Invoke(OP_UPLOADIMFX1, req, Response, Error);
}

TSoapCall TImfxPort::DownloadImfx1(const DI1Request& req, DI1Response* Response, QString* Error) {
    return Invoke(OP_DOWNLOADIMFX1, req, Response, Error);
}

TSoapCall AskCustomsSoap::AskCustoms1(const AK1Request& req, AK1Response* Response,
                                      QString* Error) {
    return Invoke(OP_ASKCUSTOMS1, req, Response, Error);
}

std::unique_ptr<ImfxOperationsSoap> GetImfxOperationsSoap(const QString& Address,
                                                          const QString& Namespace,
                                                          const THttpOptions& Transport) {
    if (!IsUsableEndpoint(Address) || Namespace.isEmpty()) return nullptr;
    return std::make_unique<ImfxOperationsSoap>(Address, Namespace, Transport);
}

std::unique_ptr<AskCustomsSoap> GetAskCustomsSoap(const QString& Address, const QString& Namespace,
                                                  const THttpOptions& Transport) {
    if (!IsUsableEndpoint(Address) || Namespace.isEmpty()) return nullptr;
    return std::make_unique<AskCustomsSoap>(Address, Namespace, Transport);
}
