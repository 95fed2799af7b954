/*
 * Tests how a window's layout is kept between runs. EncodePlacement and DecodePlacement turn a
 * TWindowPlacement into 88 hex digits and back. KeepInWorkArea pulls a saved rectangle onto the
 * current screen. SaveFormSettings and LoadFormSettings store and restore, under a section name, a
 * widget's placement, its private name=value pairs, its find history and its ribbon settings;
 * LoadFormSettings returns the private pairs. Several tests pass an explicit work-area rectangle
 * so results do not depend on the real screen.
 */
#include "formsettings.h"
#include "testenv.h"
#include "xmlinifile.h"

#include <QComboBox>
#include <QFile>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

class FormSettingsTest : public ::testing::Test {
protected:
    // Each fixture test starts without a settings file, so placement and pairs come only from what
    // the test saved.
    void SetUp() override { QFile::remove(TXmlIniFile::DefaultFileName()); }
};

// Stands in for a ribbon: recognised by its two properties.
class FakeRibbon : public QObject {
    Q_OBJECT
    Q_PROPERTY(int Style MEMBER Style)
    Q_PROPERTY(bool ShowTabGroups MEMBER ShowTabGroups)
public:
    using QObject::QObject;
    // These are MEMBER properties, so the settings code can read and set them by property name
    // through the meta-object system without knowing this type.
    int Style = 0;
    bool ShowTabGroups = false;
};

} // namespace

TEST(Placement, EncodesThe44ByteRecordAsUpperCaseHex) {
    TWindowPlacement p;
    p.showCmd = SW_SHOWMAXIMIZED;
    p.setNormalRect(QRect(10, 20, 300, 200));
    // The 44-byte record gives 88 hex digits, two per byte, in upper case.
    const QString hex = EncodePlacement(p);
    EXPECT_EQ(hex, QStringLiteral("2C000000"
                                  "00000000"
                                  "03000000"
                                  "FFFFFFFF"
                                  "FFFFFFFF"
                                  "FFFFFFFF"
                                  "FFFFFFFF"
                                  "0A000000"
                                  "14000000"
                                  "36010000"
                                  "DC000000"));
    TWindowPlacement back;
    ASSERT_TRUE(DecodePlacement(hex, back));
    EXPECT_EQ(back, p);
    EXPECT_EQ(back.normalRect(), QRect(10, 20, 300, 200));
    // Decoding also accepts lower-case digits.
    ASSERT_TRUE(DecodePlacement(hex.toLower(), back));
    // Rejected inputs: an odd length of 87, one digit too many, an empty string, and the right
    // length with a last byte that is not hex.
    for (const QString& bad :
         {hex.left(87), hex + u'0', QString(), hex.left(86) + QStringLiteral("ZZ")})
        EXPECT_FALSE(DecodePlacement(bad, back)) << bad.toStdString();
}

TEST(Placement, KeptInsideTheWorkArea) {
    const QRect wa(0, 0, 1024, 768);
    struct Case {
        QRect in, out;
    } cases[] = {
        {{100, 100, 400, 300}, {100, 100, 400, 300}}, // inside: unchanged
        {{1500, 100, 400, 300}, {0, 100, 400, 300}},  // beyond the right edge
        {{-50, 100, 400, 300}, {0, 100, 400, 300}},   // left of the work area
        {{2000, 900, 1600, 1000}, {0, 0, 1024, 768}}, // from a larger screen
        {{900, 600, 400, 300}, {900, 600, 400, 300}}, // starts inside, may overhang
        {{100, -20, 400, 300}, {100, 0, 400, 300}},   // above the top
        {{100, 100, 1600, 1000}, {0, 0, 1024, 768}},  // larger than the work area: fitted
        {{100, 100, 400, 1000}, {100, 0, 400, 768}},  // too tall only
    };
    // These cases expect an edge outside the work area to move onto the area's start (x of 1500
    // and of -50 both become 0). A rectangle that starts inside keeps its size even if it
    // overhangs. A side longer than the area shrinks to the area and moves to its start.
    for (const Case& c : cases)
        EXPECT_EQ(KeepInWorkArea(c.in, wa), c.out);
    // Here the work area does not start at the origin: x=50 lies left of 100 and moves to 100,
    // while y=50 is already inside 30..630 and stays.
    EXPECT_EQ(KeepInWorkArea(QRect(50, 50, 400, 300), QRect(100, 30, 800, 600)),
              QRect(100, 50, 400, 300));
}

TEST_F(FormSettingsTest, WindowAndPrivatePairsRoundTrip) {
    QWidget saved;
    saved.setGeometry(120, 80, 500, 400);
    SaveFormSettings(&saved, "freedir100", {"contents=1", "shortview=1"});

    QWidget restored;
    // The widget gets another size before loading, so the check shows the stored geometry replaced
    // it.
    restored.resize(200, 100);
    const QStringList pairs =
        LoadFormSettings(&restored, "freedir100", true, QRect(0, 0, 1280, 1024));
    EXPECT_EQ(restored.geometry(), QRect(120, 80, 500, 400));
    EXPECT_FALSE(restored.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(pairs, (QStringList{"contents=1", "shortview=1"}));
    EXPECT_EQ(ReadPrivateValue("freedir100", "shortview"), QStringLiteral("1"));
    // An empty name and a name that is not stored both read as an empty string.
    EXPECT_EQ(ReadPrivateValue("freedir100", ""), QString());
    EXPECT_EQ(ReadPrivateValue("freedir100", "absent"), QString());

    TXmlIniFile ini;
    // The placement is stored as its 88-digit hex text in a CDATA section.
    EXPECT_EQ(ini.ReadCDataSection("freedir100", "Placement").size(), 88);
}

TEST_F(FormSettingsTest, PlacementFromALargerScreenIsPulledIntoTheWorkArea) {
    TWindowPlacement p;
    p.setNormalRect(QRect(2100, 150, 700, 500));
    p.showCmd = SW_SHOWMAXIMIZED;
    {
        TXmlIniFile ini;
        ini.WriteCDataSection("main", "Placement", EncodePlacement(p));
    }
    QWidget w;
    LoadFormSettings(&w, "main", true, QRect(0, 0, 1024, 768));
    // A maximized window may report its maximized geometry, so the normal rectangle is checked
    // when it is valid. x=2100 lies beyond 1024 and becomes 0, while y=150 stays.
    EXPECT_EQ(w.normalGeometry().isValid() ? w.normalGeometry() : w.geometry(),
              QRect(0, 150, 700, 500));
    EXPECT_TRUE(w.windowState() & Qt::WindowMaximized);
}

TEST_F(FormSettingsTest, MissingOrDamagedPlacementCentresTheWindow) {
    // An empty value, a value too short for a record, and a value of the right length that is not
    // hex all count as unreadable placement.
    for (const char* value :
         {"", "00FF",
          "not hex at all but exactly eighty-eight characters long......................."}) {
        {
            TXmlIniFile ini;
            ini.WriteCDataSection("editor", "Placement", value);
            ini.WriteSection("editor", "PrivateSettings", {"CurrentZoom=120"});
        }
        QWidget w;
        w.resize(400, 300);
        const QStringList pairs = LoadFormSettings(&w, "editor", true, QRect(0, 0, 1000, 800));
        // With no usable placement, the 400x300 window is centred in the 1000x800 area:
        // x=(1000-400)/2=300 and y=(800-300)/2=250. The private pairs are still returned.
        EXPECT_EQ(w.geometry(), QRect(300, 250, 400, 300)) << value;
        EXPECT_EQ(pairs, QStringList{"CurrentZoom=120"});
    }
}

TEST_F(FormSettingsTest, FindHistoryAndRibbonAreKeptForWindowsThatHaveThem) {
    {
        QWidget w;
        auto* combo = new QComboBox(&w);
        // The test relies on the names FindCombo and Ribbon. Saving writes the combo's items to
        // FindHistory and the ribbon's properties to RibbonStyle and RibbonTabs, with a false
        // ShowTabGroups stored as 0.
        combo->setObjectName("FindCombo");
        combo->addItems({"Украина", "EUR.1"});
        auto* ribbon = new FakeRibbon(&w);
        ribbon->setObjectName("Ribbon");
        ribbon->Style = 3;
        ribbon->ShowTabGroups = false;
        SaveFormSettings(&w, "importmanager", {"LeftWidth=250"});
    }
    TXmlIniFile ini;
    EXPECT_EQ(ini.ReadSectionEx("importmanager", "FindHistory"), (QStringList{"Украина", "EUR.1"}));
    EXPECT_EQ(ini.ReadInteger("importmanager", "RibbonStyle", -1), 3);
    EXPECT_EQ(ini.ReadInteger("importmanager", "RibbonTabs", -1), 0);

    QWidget w;
    auto* combo = new QComboBox(&w);
    combo->setObjectName("FindCombo");
    auto* ribbon = new FakeRibbon(&w);
    ribbon->setObjectName("Ribbon");
    // Loading fills the history combo with the stored items in their order and sets both ribbon
    // properties back.
    LoadFormSettings(&w, "importmanager", true);
    EXPECT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("Украина"));
    EXPECT_EQ(ribbon->Style, 3);
    EXPECT_FALSE(ribbon->ShowTabGroups);

    // Placement only: the private pairs and the history stay as they were.
    SaveFormSettings(&w, "importmanager", {}, true);
    EXPECT_EQ(ReadPrivateValue("importmanager", "LeftWidth"), QStringLiteral("250"));
}

TEST_F(FormSettingsTest, RibbonDefaultsWhenNothingIsStored) {
    QWidget w;
    auto* ribbon = new FakeRibbon(&w);
    ribbon->setObjectName("Ribbon");
    // With nothing stored, the ribbon gets style 1. The boolean argument decides ShowTabGroups:
    // true gives true, and false gives false.
    LoadFormSettings(&w, "fresh", true);
    EXPECT_EQ(ribbon->Style, 1);
    EXPECT_TRUE(ribbon->ShowTabGroups);
    LoadFormSettings(&w, "fresh", false);
    EXPECT_FALSE(ribbon->ShowTabGroups);
}

#include "test_formsettings.moc"
