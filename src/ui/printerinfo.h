// The default printer of the system (CUPS on Linux).
#pragma once

class QWidget;

// True when a default printer exists.
bool HasDefaultPrinter();
// The warning that there is none, shown over Parent; true when a printer exists.
bool WarnIfNoDefaultPrinter(QWidget* Parent);

inline const char* const kNoDefaultPrinterText =
    "Не установлен принтер по-умолчанию|Не встановлений принтер за-замовчанням";
