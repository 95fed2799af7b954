// How the certificate's tables map to the elements of a package's XML, and the
// checksums and names of packages.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QPair>
#include <QSqlRecord>
#include <QString>
#include <functional>
#include <vector>

struct TFieldInfo;
class TFieldValues;

struct TXmlItem {
    const char* Tag;
    const char* Name; // one or more field names separated by ";"
};

// 0 certificate (cert), 1 client (cert_client), 2 goods line (cert_goods),
// 3 sender of the document list (the exporter in cert_client).
const std::vector<TXmlItem>& ImfxCertDef(int Group);

// The element values of a record for a group, in the group's order; entries
// whose value is empty are left out.
QList<QPair<QString, QString>> WriteXmlFields(int Group, const QSqlRecord& Record,
                                              const std::vector<TFieldInfo>& Fields);
// The same of a value by field name (null: not set).
QList<QPair<QString, QString>> WriteXmlFields(int Group,
                                              const std::function<QVariant(const QString&)>& Value,
                                              const std::vector<TFieldInfo>& Fields);

// The fields a descriptor added to the group's table (0 to 2), as elements
// named by the field, after the group's own; empty values left out.
QList<QPair<QString, QString>> WriteAddedFields(int Group, const TFieldValues& Values,
                                                const std::vector<TFieldInfo>& Fields);
// The table of a group (0 to 2); empty for the others.
QString ImfxGroupTable(int Group);

// The value a field takes from an element's text; null when the field is not
// set from it (auto-increment, empty text). Dates come as "yyyymmdd[Thhmmss]".
QVariant XmlFieldValue(const TFieldInfo& Field, const QString& Text);
// The field of an element name in a group (its first field), empty when none.
QString XmlFieldOf(int Group, const QString& Tag);

// CRC-32 (reflected EDB88320, initial 0, no final inversion) over the exact
// bytes of a member, as the signed number the document list carries.
qint32 ImfxCrc32(const QByteArray& Bytes);

// The identity of a client element: its group-1 children (name, text) in
// document order.
qint32 XmlRecordCrc(const QList<QPair<QString, QString>>& Children);

// "yyyymmdd_<cor_id>.imfx" of today.
QString DefaultImfxFileName(int CorId, const QDate& Today = QDate::currentDate());

// The program's version as the document list gives it: the file version
// "a.b.c.d" without its last part.
QString ImfxProgramVersion();
