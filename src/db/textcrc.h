// Checksums that identify clients and goods lines by their texts.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Text as bytes of windows-1251, the one code page of every stored checksum
// (characters it lacks become '?').
QByteArray ToWindows1251(const QString& Text);
// XML character data in windows-1251: "&", "<" and ">" escaped, characters the
// code page lacks written as character references.
QByteArray ToWindows1251Xml(const QString& Text);
QString FromWindows1251(const QByteArray& Bytes);

// Standard CRC-32 (zlib) of the text with every character of code 32 or below
// removed, lower-cased, in windows-1251. The bits are returned as a signed
// 32-bit number, the type of the "crc" fields.
qint32 TextCrc32(const QString& Text);

// The checksum text of a client: code (only when not blank), name, address and
// country code, each followed by "|".
QString ClientCrcText(const QString& Code, const QString& Name, const QString& Address,
                      const QString& Country);
// The checksum text of a goods line: name, unit code and unit name, each followed by "|".
QString GoodsCrcText(const QString& Name, const QString& UnitCode, const QString& UnitName);
