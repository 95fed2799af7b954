// An icon of a bundled SVG picture, read when it is first drawn: a window builds
// dozens of icons, of which the first screen shows a few. The sizes drawn most
// come ready-made from the build; others are rendered here at the size asked,
// without the icon plugin, which reads each file twice.
#pragma once

#include <QIcon>
#include <QString>

QIcon BundledIcon(const QString& File);
