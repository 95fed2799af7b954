// Fuzz target: a package built around the input, so that what is fuzzed is
// the XML and the import's reading of it, not the ZIP layer. The input is
// split at the byte 0x1E: the first part is the certificate member, every
// further part an attached-document member; the document list is made with
// their right checksums.
#include "imfxcertdef.h"
#include "imfxpackage.h"
#include "safezip.h"

#include <QByteArray>
#include <QList>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const QByteArray input(reinterpret_cast<const char*>(Data), qsizetype(Size));
    QList<QByteArray> parts = input.split('\x1e');
    if (parts.size() > 16) parts = parts.mid(0, 16);
    QByteArray list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><cor "
                      "version=\"3\"><Document><ID>1</ID><DocCode>86</DocCode>"
                      "<FileName>cert1.xml</FileName><CRC>" +
                      QByteArray::number(ImfxCrc32(parts[0])) + "</CRC></Document>";
    for (int i = 1; i < parts.size(); ++i)
        list += "<Document><ID>" + QByteArray::number(i) +
                "</ID><ParentID>1</ParentID><DocCode>43</DocCode><FileName>doc" +
                QByteArray::number(i) + ".xml</FileName><CRC>" +
                QByteArray::number(ImfxCrc32(parts[i])) + "</CRC></Document>";
    list += "</cor>";
    TZipWriter zip;
    QByteArray package;
    if (!zip.CreateInMemory()) return 0;
    zip.AddBytes(QStringLiteral("cert1.xml"), parts[0]);
    for (int i = 1; i < parts.size(); ++i)
        zip.AddBytes(QStringLiteral("doc%1.xml").arg(i), parts[i]);
    zip.AddBytes(QStringLiteral("doclist.xml"), list);
    if (!zip.Close(&package)) return 0;
    QString detail;
    (void)CheckImfxPackage(package, &detail);
    return 0;
}
