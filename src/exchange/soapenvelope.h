// SOAP 1.1 document/literal messages of the customs web service: the request
// envelopes and the reading of answers. The body wraps the request in an
// element named after the operation, holding the parameter "req"; the answer's
// wrapper "<operation>Response" holds "<operation>Result".
#pragma once

#include "imfxtypes.h"

#include <QByteArray>
#include <QString>

// The SOAP action of an operation: the namespace followed by the operation's name.
QString SoapAction(const QString& Namespace, const TImfxOperation& Operation);

// UTF-8 envelopes; empty optional members are left out.
QByteArray BuildSoapRequest(const QString& Namespace, const UI1Request& Request);
QByteArray BuildSoapRequest(const QString& Namespace, const DI1Request& Request);
QByteArray BuildSoapRequest(const QString& Namespace, const AK1Request& Request);

enum class TSoapAnswer {
    Response,   // the response object was read
    Fault,      // a SOAP fault; the text holds its faultstring
    NoResponse, // not an envelope, or a body without the response object
};

// Reads an answer. Elements are matched by local name, so any prefix will do.
// The wrapper may be left out (the response type's element directly in the body).
TSoapAnswer ReadSoapAnswer(const QByteArray& Xml, UI1Response* Response, QString* FaultText);
TSoapAnswer ReadSoapAnswer(const QByteArray& Xml, DI1Response* Response, QString* FaultText);
TSoapAnswer ReadSoapAnswer(const QByteArray& Xml, AK1Response* Response, QString* FaultText);
