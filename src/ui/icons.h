// Icons of the program: the desktop icon theme first, our bundled pictures when the
// theme has none (or there is no theme, as on a bare window manager).
#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

// The program's own icon (":/icons/pelmo.svg", installed as "ua.pelmo.Pelmo").
inline const QString kAppIconResource = QStringLiteral(":/icons/pelmo.svg");
inline const QString kAppId = QStringLiteral("ua.pelmo.Pelmo");

// Registers the bundled pictures; every function below does it too. Call it before
// using an ":/icons/..." path directly.
void InitIconResources();

// The theme's icon of that name, else the icon of the bundled file.
QIcon ThemeIcon(const QString& themeName, const QString& fallbackResource);

// The program's icon: the installed one of the theme, else the bundled picture.
QIcon AppIcon();

// A command's icon by its short name (see CommandIconNames): the theme icon that
// desktops use for it, else ":/icons/<name>.svg". An unknown name gives a null icon.
QIcon CommandIcon(const QString& name);
QStringList CommandIconNames();
// The theme icon name used for a command; empty for an unknown name.
QString CommandThemeName(const QString& name);
