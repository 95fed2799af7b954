/*
 * Builds the application's and the commands' icons: the desktop theme's icon when the theme has
 * one, else the bundled picture. kCommands maps each command name to a theme name; CommandIcon
 * looks the name up with findCommand and derives the resource path ":/icons/<name>.svg". ThemeIcon
 * first makes sure the bundled resources are registered, then wraps SVG fallbacks in
 * TLazyFileIconEngine, which parses the file on the first size query or draw and caches the
 * pixmaps it renders by size and mode.
 */
#include "icons.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>
#include <memory>

// Resources of a static library are registered by hand: nothing else pulls in the
// object that holds them. Outside any namespace, as the macro requires.
static void initIconsQrc() { Q_INIT_RESOURCE(icons); }

namespace {

// One row of the command table; Name is also the base name of the bundled file.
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

// A bundled picture read when it is first drawn: a window builds dozens of
// icons, of which the first screen shows a few. Pictures are rendered here, at
// the size asked, without going through an icon plugin that reads each file twice.
class TLazyFileIconEngine : public QIconEngine {
public:
    explicit TLazyFileIconEngine(QString File) : FFile(std::move(File)) {}

    void paint(QPainter* p, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        // Renders in device pixels and tags the pixmap with the ratio: a 16x16 rectangle on a 2.0
        // screen draws a 32x32 pixmap.
        const qreal dpr = p->device() ? p->device()->devicePixelRatio() : 1.0;
        QPixmap pm = pixmap(rect.size() * dpr, mode, state);
        pm.setDevicePixelRatio(dpr);
        p->drawPixmap(rect, pm);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        if (size.isEmpty())
            return {};
        // Key of size and mode, e.g. "32x32/1" for Disabled at 32 pixels; state plays no part in
        // the key, so every state draws alike.
        const QString key = QStringLiteral("%1x%2/%3").arg(size.width()).arg(size.height()).arg(int(mode));
        if (const auto it = FPixmaps.constFind(key); it != FPixmaps.cend())
            return *it;
        QPixmap pm = Render(size);
        // Disabled and Selected looks are made by the style from the normal rendering; a null
        // result from a bad file is cached like any other.
        if (!pm.isNull() && (mode == QIcon::Disabled || mode == QIcon::Selected)) {
            QStyleOption opt;
            opt.palette = QGuiApplication::palette();
            if (const QStyle* style = QApplication::style())
                pm = style->generatedIconPixmap(mode, pm, &opt);
        }
        FPixmaps.insert(key, pm);
        (void)state;
        return pm;
    }
    // Loads the file on demand; an unreadable file reports an empty size. The natural size is
    // fitted: 48x24 asked at 32x32 gives 32x16.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        if (!Load())
            return {};
        const QSize natural = FRenderer->defaultSize();
        return natural.isEmpty() ? size : natural.scaled(size, Qt::KeepAspectRatio);
    }
    // Asked while windows are built: the file is there, reading it waits for drawing.
    bool isNull() override { return false; }
    QString key() const override { return QStringLiteral("TLazyFileIconEngine"); }
    // The copy gets only the file name, so it parses the file and fills a cache of its own.
    QIconEngine* clone() const override { return new TLazyFileIconEngine(FFile); }

private:
    // The renderer is created and fed the file once; a file that fails stays invalid and is never
    // reread by this engine.
    bool Load() {
        if (!FRenderer) {
            FRenderer = std::make_unique<QSvgRenderer>();
            FRenderer->load(FFile);
        }
        return FRenderer->isValid();
    }
    QPixmap Render(const QSize& size) {
        if (!Load())
            return {};
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        const QSize natural = FRenderer->defaultSize();
        // Fit and centre: a natural 48x24 in a 32x32 image becomes 32x16 drawn at y 8, the bands
        // above and below left transparent.
        const QSize fit = natural.isEmpty() ? size : natural.scaled(size, Qt::KeepAspectRatio);
        FRenderer->render(&painter, QRectF(QPointF((size.width() - fit.width()) / 2.0,
                                                   (size.height() - fit.height()) / 2.0),
                                           fit));
        painter.end();
        return QPixmap::fromImage(std::move(image));
    }

    QString FFile;
    std::unique_ptr<QSvgRenderer> FRenderer;
    QHash<QString, QPixmap> FPixmaps;
};

// Linear search by exact, case-sensitive name; nullptr for an unknown name.
const TCommandIcon* findCommand(const QString& name) {
    for (const TCommandIcon& c : kCommands)
        if (name == QLatin1String(c.Name))
            return &c;
    return nullptr;
}

} // namespace

void InitIconResources() {
    // A function-local static is initialised once, so the resources are registered on the first
    // call only, however many callers there are.
    static const bool done = (initIconsQrc(), true);
    (void)done;
}

QIcon ThemeIcon(const QString& themeName, const QString& fallbackResource) {
    InitIconResources();
    QIcon fallback;
    // A missing resource leaves the fallback null, so only the theme icon, or nothing, remains.
    if (!fallbackResource.isEmpty() && QFile::exists(fallbackResource))
        fallback = fallbackResource.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)
                       ? QIcon(new TLazyFileIconEngine(fallbackResource))
                       : QIcon(fallbackResource);
    // With no theme name the bundled picture is used directly.
    return themeName.isEmpty() ? fallback : QIcon::fromTheme(themeName, fallback);
}

QIcon AppIcon() { return ThemeIcon(kAppId, kAppIconResource); }

QIcon CommandIcon(const QString& name) {
    const TCommandIcon* c = findCommand(name);
    // An unknown command gets a null icon.
    if (!c)
        return {};
    return ThemeIcon(QLatin1String(c->Theme), QStringLiteral(":/icons/%1.svg").arg(name));
}

// Names in table order.
QStringList CommandIconNames() {
    QStringList names;
    for (const TCommandIcon& c : kCommands)
        names.append(QLatin1String(c.Name));
    return names;
}

QString CommandThemeName(const QString& name) {
    const TCommandIcon* c = findCommand(name);
    // Empty for an unknown name.
    return c ? QLatin1String(c->Theme) : QString();
}
