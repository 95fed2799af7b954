// MIME for the exchange: messages built in windows-1251 with encoded headers,
// headers and parts read back from whatever the other side wrote.
#pragma once

#include "mailmessage.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// RFC 2047 B-words in windows-1251 (UTF-8 when the text has characters
// outside it), folded; plain ASCII stays as it is. Line breaks are dropped so
// a value can never start a header of its own.
QByteArray EncodeHeaderText(const QString& Text);
// Encoded words decoded; undecorated 8-bit text read as UTF-8, else windows-1251.
QString DecodeHeaderText(const QByteArray& Raw);
// An RFC 2231 extended value ("windows-1251''%C0%E1.p7s"): charset, language, percent-encoding.
QString DecodeExtendedValue(const QByteArray& Raw);

struct TOutgoingMail {
    QString FromName;
    QString FromAddr;
    QString To;
    QString Subject;
    bool HasText = false;
    QString Text;
    QStringList Files;
};

// The whole message, CRLF lines, 7-bit: text quoted-printable in windows-1251,
// files base64, ".p7s" as application/octet-stream. Empty with the reason when a
// file cannot be read.
QByteArray BuildMimeMessage(const TOutgoingMail& Mail, QString& Error);

// A listing entry from a message's header block (MessageID left to the caller).
TEDSMailMessage ParseMailHeaders(const QByteArray& Header);
// The "Message-ID" of a header block, without angle brackets.
QString HeaderMessageId(const QByteArray& Header);

// Saves every file attachment into Folder under its bare name (any directory
// part dropped; a name already there gets " (2)", " (3)" ... before its
// extension, so two attachments of one name are both kept); collects the text. The files
// saved, in order. A part that cannot be saved is skipped.
QStringList ExtractMessageParts(const QByteArray& Message, const QString& Folder, QString& Text);

// The bare, safe file name of an attachment, empty when nothing usable is left.
QString SafeAttachmentName(const QString& Name);
