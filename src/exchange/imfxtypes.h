// The customs web service's contract: request and response types of its three
// operations and the port types that declare them. Members keep the contract's
// order; an empty optional member is not written.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

struct UI1Request {
    QByteArray Content;    // optional
    QString FileName;      // optional
    QByteArray SessionKey; // optional
    QString CryptKeyID;    // guid
};

struct UI1Response {
    qint32 ErrorCode = 0;
    QString ErrorMessage; // optional
};

struct DI1Request {
    qint64 FileID = 0;
    QByteArray Signature;  // optional
    QByteArray SessionKey; // optional
    QString CryptKeyID;    // guid
};

struct DI1Response {
    QByteArray Content; // optional
    qint32 ErrorCode = 0;
    QString ErrorMessage; // optional
};

struct AK1Request {
    QString MessageType;        // optional
    QByteArray MessageBody;     // optional
    QByteArray SignCertificate; // optional
    QString MessageID;          // guid
    QString Initiator;          // optional
    QByteArray Signature;       // optional
    QByteArray SessionKey;      // optional
    QString CryptKeyID;         // guid
};

struct AK1Response {
    QByteArray MessageBody;     // optional
    QString MessageType;        // optional
    QByteArray SignCertificate; // optional
    QByteArray Signature;       // optional
    qint32 ErrorNumber = 0;
    QString ErrorMessage; // optional
    qint64 RequestRegNo = 0;
};

// One operation: its name (also the SOAP action's tail and the body's wrapper
// element), the request parameter's type and the response type.
struct TImfxOperation {
    const char* Name;
    const char* RequestType;
    const char* ResponseType;
};

inline constexpr TImfxOperation OP_UPLOADIMFX1{"UploadImfx1", "UI1Request", "UI1Response"};
inline constexpr TImfxOperation OP_DOWNLOADIMFX1{"DownloadImfx1", "DI1Request", "DI1Response"};
inline constexpr TImfxOperation OP_ASKCUSTOMS1{"AskCustoms1", "AK1Request", "AK1Response"};

// The request parameter's element name inside the wrapper.
inline constexpr const char* IMFX_REQUEST_PARAM = "req";

inline constexpr const char* IMFX_SERVICE_NAME = "ImfxOperations";
inline constexpr const char* IMFX_PORT_OPERATIONS =
    "ImfxOperationsSoap"; // UploadImfx1, DownloadImfx1
inline constexpr const char* IMFX_PORT_ASKCUSTOMS =
    "AskCustomsSoap"; // AskCustoms1, UploadImfx1, DownloadImfx1
