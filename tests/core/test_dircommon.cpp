/*
 * Checks how TDirCommon reads the shared "common" PrivateSettings pairs when it is built, writes
 * them back when it goes out of scope, and resolves the copies folder. It also checks how
 * TLocalizer switches Qt's own translations. Before each test the settings file is removed, the
 * interface language is set to Ukrainian and the current folder is moved to a fresh temporary
 * folder, so a test sees only the pairs it writes itself.
 */
#include "datadir.h"
#include "dircommon.h"
#include "langtext.h"
#include "localizer.h"
#include "testenv.h"
#include "xmlinifile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class DirCommonTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Deleting the settings file first keeps pairs left by an earlier test out of this one.
        QFile::remove(TXmlIniFile::DefaultFileName());
        SetCurrentLanguage(LANG_UKRAINIAN);
        saved = QDir::currentPath();
        // An empty temporary current folder lets the fallback test show that the copies folder is
        // not built from the current folder.
        QDir::setCurrent(cwd.path());
    }
    void TearDown() override {
        // The current folder is restored here, before the temporary folder member is destroyed and
        // its folder removed. The language is also reset because tests change it globally.
        QDir::setCurrent(saved);
        SetCurrentLanguage(LANG_UKRAINIAN);
    }
    QTemporaryDir cwd;
    QString saved;
};

// Replaces the PrivateSettings of the common section with the given name=value lines.
void writeCommon(const QStringList& pairs) {
    TXmlIniFile ini;
    ini.WriteSection("common", "PrivateSettings", pairs);
}

} // namespace

TEST_F(DirCommonTest, WithoutStoredPairsTheDefaultsStay) {
    TDirCommon common;
    EXPECT_EQ(GetCurrentLanguage(), LANG_UKRAINIAN);
    EXPECT_EQ(common.ImfxFilesDir(), QString());
    EXPECT_EQ(common.CurrentZoom(), 100);
}

TEST_F(DirCommonTest, ReadsTheCommonPairsAndWritesThemBack) {
    QTemporaryDir imfx;
    // 1049 is read as LANG_RUSSIAN. After switching back to Ukrainian inside the block, the pairs
    // read later hold 1058 and the zoom of 90, in the order they were first stored.
    writeCommon({"Current_Language=1049", "imfxFilesDir=" + imfx.path(), "CurrentZoom=150"});
    {
        TDirCommon common;
        EXPECT_EQ(GetCurrentLanguage(), LANG_RUSSIAN);
        EXPECT_EQ(common.ImfxFilesDir(), imfx.path());
        EXPECT_EQ(common.CurrentZoom(), 150);
        SetCurrentLanguage(LANG_UKRAINIAN);
        common.SetCurrentZoom(90);
    }
    QStringList pairs;
    TXmlIniFile ini;
    ini.ReadSectionValues("common", "PrivateSettings", pairs);
    EXPECT_EQ(pairs, (QStringList{"Current_Language=1058", "imfxFilesDir=" + imfx.path(),
                                  "CurrentZoom=90"}));
}

TEST_F(DirCommonTest, MissingCopiesFolderFallsBackToImfxfilesBesideTheDataFolder) {
    // Both values are unusable: the folder does not exist and the zoom is not a number. The zoom
    // therefore keeps 100, and the folder falls back to imfxfiles beside the data folder, which is
    // created. The language is absent, so it stays Ukrainian.
    writeCommon({"imfxFilesDir=/nonexistent/pelmo/copies", "CurrentZoom=abc"});
    TDirCommon common;
    // The data folder is set by PELMO_DATA_DIR here: its parent, not the current folder.
    const QString expected = QFileInfo(DataDir()).absolutePath() + "/imfxfiles";
    EXPECT_NE(expected, QDir::currentPath() + "/imfxfiles");
    EXPECT_EQ(common.ImfxFilesDir(), expected);
    EXPECT_TRUE(QDir(expected).exists());
    EXPECT_EQ(common.CurrentZoom(), 100);
    EXPECT_EQ(GetCurrentLanguage(), LANG_UKRAINIAN);
}

TEST_F(DirCommonTest, UncreatableCopiesFolderLeavesTheSettingEmpty) {
    QFile blocker(QFileInfo(DataDir()).absolutePath() + "/imfxfiles");
    // A plain file on the fallback path stops the folder from being created, so resolving an empty
    // setting yields an empty string.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    EXPECT_EQ(TDirCommon::ResolveImfxFilesDir(QString()), QString());
}

TEST_F(DirCommonTest, QtOwnTextsFollowTheInterfaceLanguage) {
    TLocalizer localizer;
    ASSERT_TRUE(localizer.SetLocale(LANG_RUSSIAN));
    // QPlatformTheme's "Cancel" is one of Qt's own texts, so its translation shows that the locale
    // switch also reaches Qt's bundled translations.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));
    ASSERT_TRUE(localizer.SetLocale(LANG_UKRAINIAN));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Скасувати"));
}
