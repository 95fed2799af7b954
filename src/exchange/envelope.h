// The transport envelope a sent package carries ("envelope.xml", not signed).
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// MessageId "yyyymmddhhmmss-000042" of the package time and certificate.
QString EnvelopeMessageId(const QDateTime& PackageTime, int CorId);
QByteArray BuildEnvelopeXml(const QDateTime& PackageTime, int CorId, const QString& Sender,
                            const QString& Receiver);
// Adds the envelope to a package file as "envelope.xml"; false with Error.
bool AddEnvelopeToPackage(const QString& PackageFile, const QByteArray& Envelope,
                          QString* Error = nullptr);
