// Opening a page file with the program the desktop associates with its kind.
#pragma once

#include <QString>
#include <functional>

class QWidget;

// Asks the desktop to open a file; true when it took the request. Tests
// replace it; an empty function restores the desktop's.
using TAssociatedOpener = std::function<bool(const QString& FileName)>;
void SetAssociatedOpener(TAssociatedOpener Opener);

// Nothing when the file does not exist. When the desktop cannot open it, the
// warning box says so; false then.
bool OpenWithAssociatedProgram(const QString& FileName);
