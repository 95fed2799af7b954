/*
 * Checks the command icons. Every name from CommandIconNames must have a bundled SVG under
 * :/icons/ and a theme name. CommandIcon and ThemeIcon prefer an icon from the current theme and
 * fall back to the bundled picture. Some sizes of the bundled pictures have pixels made ahead of
 * time, and those must match a direct SVG rendering. Each test calls InitIconResources before it
 * uses any :/icons/ path.
 */
#include "icons.h"

#include "bakedicons.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(Icons, EveryCommandHasABundledPicture) {
    InitIconResources();
    ASSERT_FALSE(CommandIconNames().isEmpty());
    for (const QString& name : CommandIconNames()) {
        const QString path = ":/icons/" + name + ".svg";
        EXPECT_FALSE(QIcon(path).pixmap(24, 24).isNull()) << name.toStdString();
        EXPECT_FALSE(CommandThemeName(name).isEmpty()) << name.toStdString();
    }
    EXPECT_FALSE(QIcon(kAppIconResource).pixmap(64, 64).isNull());
}

TEST(Icons, ThemeFirstBundledPictureOtherwise) {
    // A theme of our own that knows only "document-new".
    QTemporaryDir themes;
    // Builds a minimal icon theme in a temporary folder: an index.theme with one scalable
    // directory, and the bundled new.svg copied there as document-new.
    const QString dir = themes.path() + "/pelmotest/scalable/actions";
    InitIconResources();
    ASSERT_TRUE(QDir().mkpath(dir));
    QFile index(themes.path() + "/pelmotest/index.theme");
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write("[Icon Theme]\nName=pelmotest\nDirectories=scalable/actions\n\n"
                "[scalable/actions]\nSize=24\nType=Scalable\nMinSize=8\nMaxSize=512\n");
    index.close();
    ASSERT_TRUE(QFile::copy(":/icons/new.svg", dir + "/document-new.svg"));

    // The theme search paths and names are global to the process, so they are saved here and
    // restored at the end of the test.
    const QStringList savedPaths = QIcon::themeSearchPaths();
    const QString savedTheme = QIcon::themeName();
    const QString savedFallback = QIcon::fallbackThemeName();
    QIcon::setThemeSearchPaths({themes.path()});
    QIcon::setThemeName("pelmotest");
    QIcon::setFallbackThemeName("pelmotest");

    // "new" is found in the theme, and the icon carries the theme name. "save" is not in it, so
    // the bundled picture is used and the icon has no theme name.
    EXPECT_EQ(CommandIcon("new").name(), "document-new"); // from the theme
    const QIcon save = CommandIcon("save");               // not in it
    EXPECT_TRUE(save.name().isEmpty());
    EXPECT_FALSE(save.pixmap(24, 24).isNull());
    // For an unknown theme name the given resource is used. When that resource does not exist
    // either, the icon is null.
    EXPECT_FALSE(ThemeIcon("pelmo-no-such-icon", ":/icons/zoom.svg").pixmap(24, 24).isNull());
    EXPECT_TRUE(ThemeIcon("pelmo-no-such-icon", ":/icons/missing.svg").isNull());
    EXPECT_TRUE(CommandIcon("no-such-command").isNull());
    EXPECT_FALSE(AppIcon().pixmap(48, 48).isNull());

    QIcon::setThemeSearchPaths(savedPaths);
    QIcon::setThemeName(savedTheme);
    QIcon::setFallbackThemeName(savedFallback);
}

TEST(Icons, BakedSizesLookAsTheirPictureAndOtherSizesAreDrawnFromIt) {
    InitIconResources();
    QSvgRenderer svg(QStringLiteral(":/icons/new.svg"));
    ASSERT_TRUE(svg.isValid());
    // The reference image is the SVG rendered straight into a transparent, premultiplied image of
    // px by px.
    const auto drawn = [&](int px) {
        QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        svg.render(&p, QRectF(0, 0, px, px));
        return image;
    };
    const QIcon icon = ThemeIcon(QString(), QStringLiteral(":/icons/new.svg"));
    // Sizes that were not baked are drawn without a word on the console.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& m) { warnings << m; });
    // Sizes with and without stored pixels are compared pixel for pixel with the direct rendering,
    // so stored pixels must equal what the SVG draws at that size.
    for (int px : {16, 28, 56, 20, 100}) { // made while building, then drawn here
        const QImage got = icon.pixmap(QSize(px, px), 1.0)
                               .toImage()
                               .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(got, drawn(px)) << px;
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
    // Size 28 has stored pixels and size 20 does not, so the loop above covers both paths.
    EXPECT_FALSE(BakedIconPixels(QStringLiteral("new"), 28).isEmpty());
    EXPECT_TRUE(BakedIconPixels(QStringLiteral("new"), 20).isEmpty());
    // At a size with stored pixels, the disabled mode must still give an image that differs from
    // the normal one.
    const QPixmap disabled = icon.pixmap(QSize(28, 28), 1.0, QIcon::Disabled);
    EXPECT_NE(disabled.toImage(), icon.pixmap(QSize(28, 28), 1.0).toImage())
        << "disabled looks different";
}
