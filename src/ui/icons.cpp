/*
 * Resolves icons for named commands and for the application. A fixed table maps each command name
 * to an icon theme name. ThemeIcon asks the current theme first and falls back to a bundled
 * resource when that file exists. ThemeIcon registers the bundled resources once, through
 * InitIconResources, before checking any resource path. SVG fallbacks load through BundledIcon,
 * others as a plain QIcon.
 */
#include "icons.h"

#include "bundledicon.h"

#include <QFile>

// Resources of a static library are registered by hand: nothing else pulls in the
// object that holds them. Outside any namespace, as the macro requires.
static void initIconsQrc() {
    Q_INIT_RESOURCE(icons);
}

namespace {

struct TCommandIcon {
    const char* Name;
    const char* Theme; // freedesktop names, or the names common themes use
};

const TCommandIcon kCommands[] = {
    {"new", "document-new"},
    {"newby", "document-new-from-template"},
    {"edit", "document-edit"},
    {"delete", "edit-delete"},
    {"print", "document-print"},
    {"export", "document-export"},
    {"import", "document-import"},
    {"sendmail", "mail-send"},
    {"maillist", "mail-send-receive"},
    {"settings", "preferences-system"},
    {"language", "preferences-desktop-locale"},
    {"skins", "preferences-desktop-theme"},
    {"about", "help-about"},
    {"close", "application-exit"},
    {"back", "go-previous"},
    {"save", "document-save"},
    {"cancel", "dialog-cancel"},
    {"copy", "edit-copy"},
    {"cut", "edit-cut"},
    {"paste", "edit-paste"},
    {"selectall", "edit-select-all"},
    {"delselection", "edit-clear"},
    {"tolower", "format-text-lowercase"},
    {"toupper", "format-text-uppercase"},
    {"firstupper", "format-text-capitalize"},
    {"firstfield", "go-top"},
    {"nextfield", "go-down"},
    {"priorfield", "go-up"},
    {"addimages", "insert-image"},
    {"printer", "printer"},
    {"zoom", "zoom-in"},
};

// Matches the exact, case-sensitive name by a linear walk; an unknown name gives null.
const TCommandIcon* findCommand(const QString& name) {
    for (const TCommandIcon& c : kCommands)
        if (name == QLatin1String(c.Name)) return &c;
    return nullptr;
}

} // namespace

void InitIconResources() {
    // A static local's initializer runs once, even when first calls race, so the resources are
    // registered a single time.
    static const bool done = (initIconsQrc(), true);
    (void)done;
}

QIcon ThemeIcon(const QString& themeName, const QString& fallbackResource) {
    InitIconResources();
    QIcon fallback;
    // A missing resource leaves the fallback empty; a path ending in .svg, in any letter case,
    // goes through BundledIcon.
    if (!fallbackResource.isEmpty() && QFile::exists(fallbackResource))
        fallback = fallbackResource.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)
                       ? BundledIcon(fallbackResource)
                       : QIcon(fallbackResource);
    // An empty theme name skips the theme lookup and returns the fallback alone.
    return themeName.isEmpty() ? fallback : QIcon::fromTheme(themeName, fallback);
}

QIcon AppIcon() {
    return ThemeIcon(kAppId, kAppIconResource);
}

QIcon CommandIcon(const QString& name) {
    const TCommandIcon* c = findCommand(name);
    // An unknown command gets a null icon without any resource lookup.
    if (!c) return {};
    // The fallback path comes from the command name: "save" gives ":/icons/save.svg".
    return ThemeIcon(QLatin1String(c->Theme), QStringLiteral(":/icons/%1.svg").arg(name));
}

QStringList CommandIconNames() {
    QStringList names;
    for (const TCommandIcon& c : kCommands)
        names.append(QLatin1String(c.Name));
    return names;
}

QString CommandThemeName(const QString& name) {
    const TCommandIcon* c = findCommand(name);
    // An unknown command gives an empty theme name.
    return c ? QLatin1String(c->Theme) : QString();
}
