// XML documents from outside are decoded by what they declare: a byte-order
// mark, else the encoding of their XML declaration, else UTF-8. Customs and
// older versions write windows-1251; a parser told "UTF-8" would turn every
// Cyrillic letter of such a file into U+FFFD.
#pragma once

#include <QByteArray>
#include <QString>

// The encoding the document declares, lower case ("utf-8", "windows-1251",
// "utf-16le" ...): the byte-order mark first, then the declaration's encoding
// attribute; "utf-8" when there is neither.
QString DeclaredXmlEncoding(const QByteArray& Bytes);

// The document re-encoded as UTF-8 without a byte-order mark, its declaration's
// encoding attribute rewritten to UTF-8, for a parser told the input is UTF-8
// (pugixml's encoding_utf8). False when the encoding is unknown or the bytes are
// not valid in it; Error then says which (in the interface language).
bool XmlToUtf8(const QByteArray& Bytes, QByteArray& Utf8, QString* Error = nullptr);

// The document as text, decoded the same way.
bool DecodeXml(const QByteArray& Bytes, QString& Text, QString* Error = nullptr);
