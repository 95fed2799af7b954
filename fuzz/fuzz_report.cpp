// Fuzz target: any bytes as an exchange file (package or reply XML) through
// the report renderer.
#include "exchangereport.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const QByteArray bytes(reinterpret_cast<const char*>(Data), qsizetype(Size));
    THtmlProducer report;
    int corId = 0;
    if (bytes.startsWith("PK"))
        (void)RenderPackageBytes(bytes, report, {}, &corId);
    else
        (void)RenderCustomsReply(bytes, report, &corId);
    (void)report.Html();
    return 0;
}
