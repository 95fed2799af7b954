/*
 * Tells whether the system has a default printer, and can warn the user in a topmost task-modal
 * box when there is none.
 */
#include "printerinfo.h"

#include "msgbox.h"

#include <QPrinterInfo>

bool HasDefaultPrinter(bool Warn) {
    const bool has = !QPrinterInfo::defaultPrinter().isNull();
    if (!has && Warn)
        MessageBoxLang(nullptr, "Не установлен принтер по-умолчанию|Не встановлений принтер за-замовчанням",
                       "Предупреждение|Попередження", MB_OK | MB_ICONWARNING | MB_TOPMOST | MB_TASKMODAL);
    return has;
}
