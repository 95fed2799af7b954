/*
 * Asks Qt's printer info whether the system names a default printer.
 */
#include "printerinfo.h"

#include <QPrinterInfo>

bool HasDefaultPrinter() {
    return !QPrinterInfo::defaultPrinter().isNull();
}
