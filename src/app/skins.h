// Skins: the program's named looks over Qt styles and palettes. The stored
// names are kept ("Office2010Silver" ..., "" for the desktop's own style).
#pragma once

#include <QPalette>
#include <QString>
#include <QStringList>

// The skins of the menu, in order; the empty name is the desktop's own style.
QStringList SkinNames();
QPalette SkinPalette(const QString& Name);
// Applies a skin to the whole application; NativeStyle is the style the
// program started with, for the empty name.
void ApplyAppSkin(const QString& Name, const QString& NativeStyle);
