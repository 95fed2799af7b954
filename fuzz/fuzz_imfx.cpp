// Fuzz target: any bytes as a package, read and checked as an import would
// before it writes anything.
#include "imfxpackage.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const QByteArray bytes(reinterpret_cast<const char*>(Data), qsizetype(Size));
    QString detail;
    (void)CheckImfxPackage(bytes, &detail);
    return 0;
}
