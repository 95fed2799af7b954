// Fuzz target: any bytes as an attached document's XML, with its pages.
#include "docimages.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const QByteArray bytes(reinterpret_cast<const char*>(Data), qsizetype(Size));
    TImfxImageDoc doc;
    TImfxReadLimits limits;
    limits.MaxPageBytes = 8 << 20;
    limits.MaxTotalBytes = 16 << 20;
    QString error;
    doc.LoadFromBuffer(bytes, limits, &error);
    for (const TImfxPage& p : doc.Pages)
        (void)p.Object.FStream->size();
    (void)doc.AsDocument();
    return 0;
}
