/*
 * Tests TXmlIniFile, a settings store kept as an XML file with a root element, section elements
 * and key elements, each case working in its own QTemporaryDir. Writes stay in memory until
 * UpdateFile or destruction, and an unchanged document is not rewritten. A foreign, broken or
 * absurdly deep file reads as empty and is replaced whole at the next write. A failed write is
 * reported once through SetSettingsWriteReporter until a write succeeds. Other cases cover blank
 * names and values, CDATA, name=value lists, indexed string lists, the key-level forms inside
 * TSectionScope, control characters, the default file name and the ValueByName helpers.
 */
#include "langtext.h"
#include "testenv.h"
#include "xmlinifile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A missing or unreadable file reads as empty, so the comparisons fail instead of the test
// stopping.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // ASSERT_TRUE in a void helper returns from the helper only; the calling test still records
    // the failure.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

class XmlIniFileTest : public ::testing::Test {
protected:
    // Each test gets its own temporary folder, so no file carries over between tests.
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("pelmo.ini")); }
};

} // namespace

TEST_F(XmlIniFileTest, PlainKeysRoundTripThroughTheFile) {
    {
        TXmlIniFile ini(path());
        ini.WriteString("main", "Name", QStringLiteral("Привет <&> \"мир\""));
        ini.WriteInteger("main", "Count", -17);
        ini.WriteString("other", "Multi", QStringLiteral("a\nb"));
        // Writes are held in memory, and the file appears only when this object is destroyed at
        // the end of the block.
        EXPECT_FALSE(QFile::exists(path())) << "nothing is written before the object goes";
    }
    const QByteArray bytes = readAll(path());
    // The root element is pelmo, and each section becomes a child element of it.
    EXPECT_TRUE(bytes.contains("<pelmo>"));
    EXPECT_TRUE(bytes.contains("<main>"));

    TXmlIniFile ini(path());
    // Markup characters, quotes and a newline must come back unchanged.
    EXPECT_EQ(ini.ReadString("main", "Name"), QStringLiteral("Привет <&> \"мир\""));
    EXPECT_EQ(ini.ReadInteger("main", "Count", 5), -17);
    EXPECT_EQ(ini.ReadString("other", "Multi"), QStringLiteral("a\nb"));
    EXPECT_EQ(ini.ReadString("main", "Missing", "def"), QStringLiteral("def"));
    EXPECT_EQ(ini.ReadInteger("main", "Name", 5), 5) << "not a number gives the default";
    EXPECT_EQ(ini.ReadString("nosection", "Name", "def"), QStringLiteral("def"));
    // Element names are case-sensitive.
    EXPECT_EQ(ini.ReadString("Main", "Name", "def"), QStringLiteral("def"));
    EXPECT_EQ(ini.ReadString("main", "name", "def"), QStringLiteral("def"));
}

// Section or key names that are blank or not valid XML element names, such as one with a space,
// are ignored; a blank or whitespace-only value removes the key instead of storing it, and an
// empty CDATA value does the same.
TEST_F(XmlIniFileTest, BlankNamesAreIgnoredAndBlankValuesDeleteTheKey) {
    TXmlIniFile ini(path());
    ini.WriteString("", "Key", "x");
    ini.WriteString("  ", "Key", "x");
    ini.WriteString("main", " ", "x");
    ini.WriteString("bad name", "Key", "x");
    EXPECT_FALSE(ini.SectionExists("bad name"));
    EXPECT_EQ(ini.ReadString("", "Key", "d"), QStringLiteral("d"));

    ini.WriteString("main", "Key", "value");
    ASSERT_TRUE(ini.KeyExists("main", "Key"));
    ini.WriteString("main", "Key", "   ");
    EXPECT_FALSE(ini.KeyExists("main", "Key"));
    ini.WriteString("main", "Key", "value");
    ini.WriteString("main", "Key", "");
    EXPECT_FALSE(ini.KeyExists("main", "Key"));
    ini.WriteCDataSection("main", "Data", "cdata");
    ini.WriteCDataSection("main", "Data", "");
    EXPECT_FALSE(ini.KeyExists("main", "Data"));
}

// Writing a value that is already there, or an empty list for a key that does not exist, leaves
// the document unchanged, so closing must not touch the file: the same bytes, the same
// modification time and no extra file in the folder.
TEST_F(XmlIniFileTest, RewritingTheSameValueChangesNothingOnDisk) {
    {
        TXmlIniFile ini(path());
        ini.WriteString("main", "Key", "value");
    }
    const QByteArray before = readAll(path());
    const QDateTime stamp = QFileInfo(path()).lastModified();
    {
        TXmlIniFile ini(path());
        ini.WriteString("main", "Key", "value");
        ini.WriteSection("main", "PrivateSettings", {});
    }
    EXPECT_EQ(readAll(path()), before);
    EXPECT_EQ(QFileInfo(path()).lastModified(), stamp);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"pelmo.ini"})
        << "no temporary file is left behind";
}

TEST_F(XmlIniFileTest, RootNameIsCheckedWithoutRegardToCase) {
    // The root is accepted as PELMO in capitals, while section and key names stay case-sensitive.
    writeAll(path(), "<?xml version=\"1.0\"?><PELMO><main><Key>kept</Key></main></PELMO>");
    TXmlIniFile ini(path());
    EXPECT_EQ(ini.ReadString("main", "Key"), QStringLiteral("kept"));
}

TEST_F(XmlIniFileTest, ForeignOrBrokenFileGivesDefaultsAndIsReplacedAtTheNextWrite) {
    // The inputs are a wrong root name, an unclosed root, an empty file and non-XML bytes.
    const QByteArray inputs[] = {
        "<?xml version=\"1.0\"?><other><main><Key>foreign</Key></main></other>",
        "<pelmo><main><Key>broken</Key></main>",
        "",
        "\xff\xfe garbage",
    };
    for (const QByteArray& input : inputs) {
        writeAll(path(), input);
        {
            TXmlIniFile ini(path());
            EXPECT_EQ(ini.ReadString("main", "Key", "default"), QStringLiteral("default"))
                << input.constData();
        }
        EXPECT_EQ(readAll(path()), input) << "only read: the file stays as it was";
        {
            TXmlIniFile ini(path());
            // The next write starts a fresh document, so the old Key does not survive it.
            ini.WriteString("main", "New", "1");
        }
        TXmlIniFile ini(path());
        EXPECT_EQ(ini.ReadString("main", "New"), QStringLiteral("1"));
        EXPECT_FALSE(ini.KeyExists("main", "Key"));
    }
}

TEST_F(XmlIniFileTest, CDataNameValueAndStringListKeys) {
    // ']]>' would end a CDATA section early, and the text also carries an entity and a newline; it
    // must round-trip exactly.
    const QString tricky = QStringLiteral("<a>]]>&amp;</a>\n2nd line");
    // Pairs with an invalid name or an empty value are dropped, and a value may itself contain '='
    // because only the first one splits the name from the value.
    const QStringList pairs{"Current_Language=1049", "empty=", "imfxFilesDir=/tmp/x=y",
                            "bad name=skipped"};
    const QStringList lines{"first", "", "третий"};
    {
        TXmlIniFile ini(path());
        ini.WriteCDataSection("s", "Placement", tricky);
        ini.WriteSection("s", "PrivateSettings", pairs);
        ini.WriteStrings("s", "FindHistory", lines);
    }
    const QByteArray bytes = readAll(path());
    EXPECT_TRUE(bytes.contains("<![CDATA["));
    // String lists are stored as Item elements with a zero-based Index attribute, so the third
    // line has Index 2.
    EXPECT_TRUE(bytes.contains("<Item Index=\"2\">третий</Item>"));

    TXmlIniFile ini(path());
    EXPECT_EQ(ini.ReadCDataSection("s", "Placement"), tricky);
    // ReadSectionValues replaces the list rather than appending to it, so the stale entry is gone.
    QStringList read{"stale=1"};
    ini.ReadSectionValues("s", "PrivateSettings", read);
    EXPECT_EQ(read, (QStringList{"Current_Language=1049", "imfxFilesDir=/tmp/x=y"}));
    EXPECT_EQ(ini.ReadSectionEx("s", "FindHistory"), lines);
    // ReadSection puts a newline after each line and keeps the empty middle one.
    EXPECT_EQ(ini.ReadSection("s", "FindHistory"), QStringLiteral("first\n\nтретий\n"));

    // An empty list removes the key, as an empty value does.
    ini.WriteStrings("s", "FindHistory", {});
    EXPECT_FALSE(ini.KeyExists("s", "FindHistory"));
    ini.WriteSection("s", "PrivateSettings", {});
    EXPECT_FALSE(ini.KeyExists("s", "PrivateSettings"));
    ini.DeleteSection("s");
    EXPECT_FALSE(ini.SectionExists("s"));
}

TEST_F(XmlIniFileTest, KeyLevelFormsActOnTheScopedSectionAndTheRootIsRestored) {
    TXmlIniFile ini(path());
    {
        // The scope makes the key-level calls act on xlsload, and true creates the section when it
        // is missing.
        TXmlIniFile::TSectionScope scope(ini, "xlsload", true);
        ASSERT_TRUE(scope.IsValid());
        ini.WriteStrKey("pattern", "1");
        ini.WriteCDataKey("Source", "src");
        ini.WriteKeySection("PrivateSettings", {"treewidth=200"});
        ini.WriteKeyStrings("scheme1", {"A", "B"});
    }
    EXPECT_EQ(ini.ReadString("xlsload", "pattern"), QStringLiteral("1"));
    EXPECT_EQ(ini.ReadCDataSection("xlsload", "Source"), QStringLiteral("src"));
    EXPECT_EQ(ini.ReadSectionEx("xlsload", "scheme1"), (QStringList{"A", "B"}));
    // Back at the root: a key-level read finds no section-level key.
    EXPECT_EQ(ini.ReadStrKey("pattern", "root"), QStringLiteral("root"));
    {
        // With false an absent section is not created: the scope is invalid, reads give the
        // default and writes are dropped.
        TXmlIniFile::TSectionScope scope(ini, "absent", false);
        EXPECT_FALSE(scope.IsValid());
        EXPECT_EQ(ini.ReadStrKey("pattern", "d"), QStringLiteral("d"));
        ini.WriteStrKey("pattern", "lost"); // no section, nothing written
    }
    EXPECT_FALSE(ini.SectionExists("absent"));
    QStringList values;
    {
        TXmlIniFile::TSectionScope scope(ini, "xlsload", false);
        ini.ReadKeyValues("PrivateSettings", values);
    }
    EXPECT_EQ(values, QStringList{"treewidth=200"});
}

// U+0001 is not allowed in XML 1.0 and is dropped, while the tab is kept, so the file still parses
// and the other key survives.
TEST_F(XmlIniFileTest, CharactersXmlCannotHoldAreDroppedSoTheFileStaysReadable) {
    {
        TXmlIniFile ini(path());
        ini.WriteString("main", "Key",
                        QStringLiteral("a\x01"
                                       "b\tc"));
        ini.WriteString("main", "Other", "kept");
    }
    TXmlIniFile ini(path());
    EXPECT_EQ(ini.ReadString("main", "Key"), QStringLiteral("ab\tc"));
    EXPECT_EQ(ini.ReadString("main", "Other"), QStringLiteral("kept"));
}

TEST(XmlIniFileDefault, LivesInTheDataFolderNamedAfterTheProgram) {
    // The default file is test_settings.ini in TestDataDir(), and the default root name is that
    // file's base name.
    const QString expected = TestDataDir() + QStringLiteral("/test_settings.ini");
    EXPECT_EQ(TXmlIniFile::DefaultFileName(), expected);
    EXPECT_EQ(TXmlIniFile::DefaultRootName(), QStringLiteral("test_settings"));
}

TEST(NameValueList, LookupIsCaseInsensitiveAndEmptyRemoves) {
    QStringList list{"A=1", "b=2"};
    // Names match without regard to case; setting a value rewrites the entry with the caller's
    // spelling of the name, an empty value removes the entry, and a value may hold '='.
    EXPECT_EQ(ValueByName(list, "a"), QStringLiteral("1"));
    SetValueByName(list, "B", "3");
    EXPECT_EQ(list, (QStringList{"A=1", "B=3"}));
    SetValueByName(list, "a", "");
    EXPECT_EQ(list, QStringList{"B=3"});
    SetValueByName(list, "c", "x=y");
    EXPECT_EQ(ValueByName(list, "C"), QStringLiteral("x=y"));
}

TEST_F(XmlIniFileTest, AbsurdlyNestedFileIsTreatedAsBroken) {
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(
            "<?xml version=\"1.0\"?><pelmo><main><Current_Language>1049</Current_Language></main>");
        // 100000 opening and 100000 closing tags add 700000 bytes, which puts the file over the
        // 600000 checked below.
        for (int i = 0; i < 100000; ++i)
            f.write("<a>");
        for (int i = 0; i < 100000; ++i)
            f.write("</a>");
        f.write("</pelmo>");
    }
    ASSERT_GT(QFileInfo(path()).size(), 600000);
    {
        // The root name is given explicitly; the file is treated as unreadable, so the existing
        // Current_Language is not found and the write replaces the whole file.
        TXmlIniFile ini(path(), "pelmo");
        EXPECT_EQ(ini.ReadString("main", "Current_Language", "none"), QStringLiteral("none"));
        ini.WriteString("main", "Current_Language", "1058");
    }
    EXPECT_LT(QFileInfo(path()).size(), 1000) << "replaced by a small file";
    TXmlIniFile again(path(), "pelmo");
    EXPECT_EQ(again.ReadString("main", "Current_Language"), QStringLiteral("1058"));
}

// A file that cannot be written (its folder is a plain file, which stops root
// too): the failure is told once, in the interface language, naming the file;
// told again only after a good write of it; nothing is written half.
TEST_F(XmlIniFileTest, AFailedWriteIsToldOnceUntilAWriteSucceeds) {
    QStringList told;
    // The reporter collects each failure message instead of showing it.
    SetSettingsWriteReporter([&](const QString& text) { told << text; });
    // A plain file named blocker stands where the settings file's folder should be, so
    // blocker/pelmo.ini cannot be created.
    const QString blocker = dir.filePath("blocker");
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const QString file = blocker + "/pelmo.ini";
    SetCurrentLanguage(LANG_UKRAINIAN);
    {
        TXmlIniFile ini(file);
        ini.WriteString("Main", "Key", "one");
        EXPECT_FALSE(ini.UpdateFile());
        EXPECT_FALSE(ini.LastError().isEmpty());
        // The write made by the destructor fails too, but no second report follows.
        ini.WriteString("Main", "Key", "two"); // and the destructor fails again
    }
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].startsWith(QStringLiteral("Не вдалося зберегти налаштування у файл")))
        << told[0].toStdString();
    EXPECT_TRUE(told[0].contains(QDir::toNativeSeparators(file)));

    // Mended: the folder is made, the write succeeds, nothing is told.
    ASSERT_TRUE(QFile::remove(blocker));
    {
        // With the plain file gone the folder can be made; the successful write adds no report and
        // lets the next failure be reported again.
        TXmlIniFile ini(file);
        ini.WriteString("Main", "Key", "three");
        EXPECT_TRUE(ini.UpdateFile());
        EXPECT_TRUE(ini.LastError().isEmpty());
    }
    EXPECT_EQ(told.size(), 1);

    // Broken again: told again, this time in Russian.
    ASSERT_TRUE(QDir(dir.path()).rename("blocker", "moved"));
    // f still names blocker, so reopening it recreates the plain file after the folder was moved
    // away.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // The report follows the language active when the write fails, so this one comes in Russian.
    SetCurrentLanguage(LANG_RUSSIAN);
    {
        TXmlIniFile ini(file);
        ini.WriteString("Main", "Key", "four");
    }
    SetCurrentLanguage(LANG_UKRAINIAN);
    ASSERT_EQ(told.size(), 2);
    EXPECT_TRUE(told[1].startsWith(QStringLiteral("Не удалось сохранить настройки в файл")));
    // The reporter is removed before told goes out of scope, so no later write reaches this list.
    SetSettingsWriteReporter({});
}
