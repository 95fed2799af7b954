/*
 * Tests how TMainParams, together with its TMailParams mail block, is turned into name=value pairs
 * in the PrivateSettings of the main section and read back. MainParamsToPairs fixes the key order,
 * and MainParamsFromPairs applies range and default rules for each key. SaveMainParams and
 * LoadMainParams go through the settings file, keep passwords protected by a key file, and keep
 * pairs the program does not write. The fixture removes the settings file and sets Ukrainian
 * before each test.
 */
#include "formsettings.h"
#include "langtext.h"
#include "mailparams.h"
#include "mainparams.h"
#include "secretstore.h"
#include "testenv.h"
#include "xmlinifile.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>
#include <ostream>

// Failures show the pairs the values would be stored as (passwords protected).
void PrintTo(const TMainParams& p, std::ostream* os) {
    *os << MainParamsToPairs(p).join(u' ').toStdString()
        << " MailTo=" << p.Mail.MailTo.toStdString() << " EDSPath=" << p.Mail.EDSPath.toStdString()
        << " ApplySkin=" << p.ApplySkin;
}

namespace {

// The exact key order that MainParamsToPairs produces and the saved section keeps. MailTo is never
// written and MailWatchMinutes appears only when set, so neither is listed.
const QStringList kWrittenOrder = {"Current_Language",
                                   "CurrentZoom",
                                   "PrintBlank",
                                   "zoompage",
                                   "pages",
                                   "grid",
                                   "cursor",
                                   "margintop",
                                   "marginright",
                                   "marginbot",
                                   "marginleft",
                                   "AppSkinName",
                                   "ReadFromPOP3",
                                   "ForceReadMail",
                                   "UseMail",
                                   "DuaneCode",
                                   "AddDuaneCode",
                                   "POP3Port",
                                   "POP3Server",
                                   "POP3User",
                                   "POP3Password",
                                   "Pop3SSL",
                                   "UseImap",
                                   "SmtpPort",
                                   "SmtpServer",
                                   "SmtpMailAddr",
                                   "SmtpUser",
                                   "SmtpPassword",
                                   "SmtpAuthenticate",
                                   "SmtpSSL",
                                   "NotifyOnSuccess",
                                   "RemoveOnSuccess",
                                   "UseSoap"};

// Keeps only the name part of each stored line, so order can be compared without the values.
QStringList names(const QStringList& pairs) {
    QStringList out;
    for (const QString& line : pairs)
        out.append(NameOf(line));
    return out;
}

QStringList storedPairs() {
    TXmlIniFile ini;
    QStringList pairs;
    ini.ReadSectionValues(kMainSection, "PrivateSettings", pairs);
    return pairs;
}

void storePairs(const QStringList& pairs) {
    TXmlIniFile ini;
    ini.WriteSection(kMainSection, "PrivateSettings", pairs);
}

// Base64 of the password's UTF-8 bytes. Loading accepts this form, and saving must never leave it
// in the file.
QString legacy(const QString& password) {
    return QString::fromLatin1(password.toUtf8().toBase64());
}

// Every value away from its default.
TMainParams everyKeySet(const QString& edsDir) {
    TMainParams p;
    p.Language = LANG_RUSSIAN;
    p.CurrentZoom = 120;
    p.PrintBlank = 2;
    p.ZoomPage = 7;
    p.Pages = 2;
    p.Grid = true;
    p.Cursor = 2;
    // -100 is the lower bound the reading rules clamp to (-250 reads as -100), so these margins
    // stay as set.
    p.MarginTop = -5;
    p.MarginRight = 12;
    p.MarginBot = 100;
    p.MarginLeft = -100;
    p.AppSkinName = "Office2010Black";
    p.ApplySkin = true;
    TMailParams& m = p.Mail;
    m.ReadFromPOP3 = false;
    m.ForceReadMail = m.UseMail = m.Pop3SSL = m.UseImap = m.SmtpAuthenticate = m.SmtpSSL =
        m.NotifyOnSuccess = m.RemoveOnSuccess = m.UseSoap = true;
    m.DuaneCode = "UA100000";
    m.AddDuaneCode = "UA100110";
    m.POP3Port = "995";
    m.POP3Server = "pop.example.org";
    m.POP3User = "exporter@example.org";
    // A non-ASCII letter, '=' and the XML-special characters in the passwords check that they
    // survive both the pair format and the XML file.
    m.POP3Pswd = "вхідний пароль=1";
    m.SmtpPort = "587";
    m.SmtpServer = "smtp.example.org";
    m.SmtpMailAddr = "exporter@example.org";
    m.SmtpUser = "ТОВ Експортер";
    m.SmtpPassword = "outgoing <&> 2";
    m.EDSPath = edsDir;
    return p;
}

class MainParamsTest : public ::testing::Test {
protected:
    void SetUp() override { QFile::remove(TXmlIniFile::DefaultFileName()); }
    // Every fixture test runs with Ukrainian set, and the language is restored when the fixture
    // ends.
    LanguageScope lang{LANG_UKRAINIAN};
    QWidget form;
};

} // namespace

TEST_F(MainParamsTest, EveryKeyRoundTripsInTheWrittenOrder) {
    QTemporaryDir eds;
    TMainParams stored = everyKeySet(eds.path());
    stored.Mail.MailTo = "customs@example.org"; // read only: never written
    EXPECT_EQ(names(MainParamsToPairs(stored)), kWrittenOrder);

    SaveMainParams(&form, stored);
    EXPECT_EQ(names(storedPairs()), kWrittenOrder);
    TMainParams expected = stored;
    // MailTo is never written, so the loaded value is empty.
    expected.Mail.MailTo.clear();
    EXPECT_EQ(LoadMainParams(&form), expected);
}

TEST_F(MainParamsTest, EmptySectionGivesTheDefaultsAndLeavesTheSkin) {
    // An absent language keeps the current one, so Russian is set first to show that loading does
    // not force Ukrainian.
    LanguageScope ru(LANG_RUSSIAN);
    const TMainParams p = LoadMainParams(&form);
    // With no stored pairs ApplySkin stays false. The rules test below expects it to be true once
    // any pair is present, even an unknown one.
    EXPECT_FALSE(p.ApplySkin);
    EXPECT_EQ(p.Language, LANG_RUSSIAN);
    EXPECT_EQ(p.Cursor, 1);
    EXPECT_EQ(p.PrintBlank, 3);
    EXPECT_EQ(p.CurrentZoom, 50);
    EXPECT_EQ(p.ZoomPage, 0);
    EXPECT_EQ(p.Pages, 1);
    EXPECT_FALSE(p.Grid);
    for (int margin : {p.MarginTop, p.MarginRight, p.MarginBot, p.MarginLeft})
        EXPECT_EQ(margin, 10);
    EXPECT_EQ(p.AppSkinName, "Office2010Silver");
    TMailParams mail;
    EXPECT_EQ(p.Mail, mail);
    // A fresh TMailParams equals the loaded mail block, so these checks pin down its defaults.
    EXPECT_TRUE(mail.ReadFromPOP3);
    EXPECT_FALSE(mail.UseImap || mail.UseSoap || mail.UseMail || mail.SmtpAuthenticate);
}

TEST_F(MainParamsTest, StoredValuesAreReadWithTheirRules) {
    using P = TMainParams;
    const struct {
        const char* pair;
        void (*expect)(P&);
    } cases[] = {
        {"cursor=7", [](P& p) { p.Cursor = 1; }},
        {"CURSOR=2", [](P& p) { p.Cursor = 2; }},
        {"cursor=hand", [](P& p) { p.Cursor = 1; }},
        {"PrintBlank=0", [](P& p) { p.PrintBlank = 3; }},
        {"printblank=1", [](P& p) { p.PrintBlank = 1; }},
        {"PrintBlank=9", [](P& p) { p.PrintBlank = 3; }},
        {"Current_Language=0", [](P& p) { p.Language = LANG_UKRAINIAN; }},
        {"current_language=1049", [](P& p) { p.Language = LANG_RUSSIAN; }},
        {"Current_Language=ru", [](P& p) { p.Language = LANG_UKRAINIAN; }},
        {"CurrentZoom=75", [](P& p) { p.CurrentZoom = 75; }},
        {"CurrentZoom=400", [](P& p) { p.CurrentZoom = 150; }},
        {"CurrentZoom=x", [](P& p) { p.CurrentZoom = 50; }},
        {"zoompage=11", [](P& p) { p.ZoomPage = 11; }},
        {"zoompage=12", [](P& p) { p.ZoomPage = 0; }},
        {"pages=3", [](P& p) { p.Pages = 1; }},
        {"grid=1", [](P& p) { p.Grid = true; }},
        {"grid=2", [](P& p) { p.Grid = false; }},
        {"margintop=-250", [](P& p) { p.MarginTop = -100; }},
        {"MarginLeft=7", [](P& p) { p.MarginLeft = 7; }},
        {"appskinname=native", [](P& p) { p.AppSkinName.clear(); }},
        {"ReadFromPOP3=0", [](P& p) { p.Mail.ReadFromPOP3 = false; }},
        {"useimap=1", [](P& p) { p.Mail.UseImap = true; }},
        {"MailTo=customs@example.org", [](P& p) { p.Mail.MailTo = "customs@example.org"; }},
        {"SmtpPassword="
         "not base64!",
         [](P&) {}},
        {"Unknown=5", [](P&) {}},
        {"MailWatchMinutes=15", [](P& p) { p.Mail.WatchMinutes = 15; }},
        {"mailwatchminutes=-3", [](P&) {}},
        {"MailWatchMinutes=99999", [](P& p) { p.Mail.WatchMinutes = 1440; }},
        {"MailWatchMinutes=soon", [](P&) {}},
    };
    LanguageScope ru(LANG_RUSSIAN); // an absent language stays the current one
    // Names match regardless of case. For cursor, PrintBlank, zoompage, pages and grid, a value
    // out of range falls back to the default. CurrentZoom, the margins and MailWatchMinutes clamp
    // instead (400 to 150, -250 to -100, 99999 to 1440), though a zoom that is not a number gives
    // 50. A zero or non-numeric language reads as Ukrainian although Russian is current. A
    // password that is not Base64, an unknown name, and a negative or non-numeric interval change
    // nothing.
    for (const auto& c : cases) {
        P expected;
        expected.Language = LANG_RUSSIAN;
        // Each case then changes only the fields its pair affects.
        expected.ApplySkin = true;
        c.expect(expected);
        EXPECT_EQ(MainParamsFromPairs({c.pair}), expected) << c.pair;
    }
}

// The watch's interval is stored only when set, so settings without it stay as they were.
TEST_F(MainParamsTest, MailWatchIntervalStoredOnlyWhenSet) {
    TMainParams p;
    // With WatchMinutes unset, no pair names it. Setting it to 30 adds the pair last, after all
    // kWrittenOrder keys.
    EXPECT_FALSE(MainParamsToPairs(p).join(u';').contains(QStringLiteral("MailWatchMinutes")));
    p.Mail.WatchMinutes = 30;
    EXPECT_EQ(MainParamsToPairs(p).last(), QStringLiteral("MailWatchMinutes=30"));
    SaveMainParams(&form, p);
    EXPECT_EQ(LoadMainParams(&form).Mail.WatchMinutes, 30);
}

TEST_F(MainParamsTest, NativeStyleSurvivesARestart) {
    TMainParams p;
    // An empty skin name selects the native style. It must load back empty rather than as
    // Office2010Silver, which an empty section yields.
    p.AppSkinName.clear();
    SaveMainParams(&form, p);
    EXPECT_EQ(LoadMainParams(&form).AppSkinName, QString());
}

TEST_F(MainParamsTest, PasswordsAreNeverStoredInTheClear) {
    const TMainParams p = everyKeySet(QString());
    SaveMainParams(&form, p);
    QFile file(TXmlIniFile::DefaultFileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    // The file is searched both for each password's plain UTF-8 text and for its Base64 form.
    for (const QString& password : {p.Mail.POP3Pswd, p.Mail.SmtpPassword}) {
        EXPECT_FALSE(content.contains(password.toUtf8())) << "plain";
        EXPECT_FALSE(content.contains(legacy(password).toLatin1())) << "Base64";
    }
    const TMainParams back = LoadMainParams(&form);
    EXPECT_EQ(back.Mail.POP3Pswd, p.Mail.POP3Pswd);
    EXPECT_EQ(back.Mail.SmtpPassword, p.Mail.SmtpPassword);
}

TEST_F(MainParamsTest, LegacyBase64PasswordsAreReadAndSavedProtected) {
    const QString pop = "старий пароль", smtp = "old-smtp";
    // Both passwords are stored directly in Base64 form. Loading must decode them, and saving must
    // replace them with the protected form.
    storePairs({"POP3Password=" + legacy(pop), "SmtpPassword=" + legacy(smtp)});
    const TMainParams p = LoadMainParams(&form);
    EXPECT_EQ(p.Mail.POP3Pswd, pop);
    EXPECT_EQ(p.Mail.SmtpPassword, smtp);

    SaveMainParams(&form, p);
    const QStringList pairs = storedPairs();
    EXPECT_NE(ValueByName(pairs, "POP3Password"), legacy(pop));
    EXPECT_NE(ValueByName(pairs, "SmtpPassword"), legacy(smtp));
    const TMainParams back = LoadMainParams(&form);
    EXPECT_EQ(back.Mail.POP3Pswd, pop);
    EXPECT_EQ(back.Mail.SmtpPassword, smtp);
}

TEST_F(MainParamsTest, SigningLibraryFolderIsKeptOnlyWhileItExists) {
    QTemporaryDir eds;
    const struct {
        QString dir;
        bool kept;
    } cases[] = {{eds.path(), true}, {"/nonexistent/pelmo-eds", false}, {QString(), false}};
    for (const auto& c : cases) {
        // The library path key is written again in each round, so every case starts with it
        // present. Saving with a folder that does not exist, or with an empty path, removes the
        // key, and loading then gives an empty path.
        WriteEdsLibraryPath(eds.path());
        TMainParams p;
        p.Mail.EDSPath = c.dir;
        SaveMainParams(&form, p);
        TXmlIniFile ini;
        EXPECT_EQ(ini.KeyExists("EdsSettings", "LibraryPath"), c.kept) << c.dir.toStdString();
        EXPECT_EQ(LoadMainParams(&form).Mail.EDSPath, c.kept ? c.dir : QString());
    }
}

TEST(MailAddress, IsValidEmail) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"user@example.org", true},
        {"first_last-1.x@mail.example.ua", true},
        {"a@b.c", true},
        {"a@bc", false}, // two characters after "@"
        {"@example.org", false},
        {"a@b@example.org", false},
        {"first..last@example.org", false},
        {"a@example..org", false},
        {"a@example.org.", false},
        {"a b@example.org", false},
        {"імя@example.org", false},
        {"user.example.org", false},
        {"", false},
        {"   ", false},
    };
    // Together the cases require exactly one "@" with text before it, a dot in the domain, no
    // doubled or trailing dot, no spaces and no non-ASCII letters.
    for (const auto& c : cases)
        EXPECT_EQ(IsValidEmail(QString::fromUtf8(c.text)), c.valid) << c.text;
}

namespace {

TEST_F(MainParamsTest, PairsTheProgramDoesNotWriteSurviveASave) {
    // MailTo is read but never written, and SomethingNewer is unknown. Both must survive the save
    // unchanged, while CurrentZoom is replaced in place and not appended a second time.
    storePairs({"MailTo=customs-replies@example.org", "SomethingNewer=7", "CurrentZoom=60"});
    TMainParams p = LoadMainParams(&form);
    EXPECT_EQ(p.Mail.MailTo, QStringLiteral("customs-replies@example.org"));
    p.CurrentZoom = 80;
    SaveMainParams(&form, p);
    const QStringList pairs = storedPairs();
    EXPECT_EQ(ValueByName(pairs, "MailTo"), QStringLiteral("customs-replies@example.org"));
    EXPECT_EQ(ValueByName(pairs, "SomethingNewer"), QStringLiteral("7"));
    EXPECT_EQ(ValueByName(pairs, "CurrentZoom"), QStringLiteral("80"))
        << "written values replace the stored";
    EXPECT_EQ(pairs.filter(QRegularExpression("^CurrentZoom=")).size(), 1);
}

TEST_F(MainParamsTest, APasswordProtectedUnderAnotherKeyReadsAsEmpty) {
    TMainParams p;
    p.Mail.SmtpPassword = QStringLiteral("secret smtp");
    SaveMainParams(&form, p);
    // The key file replaced (or the settings copied to another user).
    ASSERT_TRUE(QFile::remove(SecretKeyFile()));
    const TMainParams back = LoadMainParams(&form);
    EXPECT_EQ(back.Mail.SmtpPassword, QString()) << "no binary garbage";
    // Only the password that failed is flagged; the POP3 password was never set.
    EXPECT_TRUE(back.Mail.SmtpPasswordLost);
    EXPECT_FALSE(back.Mail.POP3PswdLost);
    // This save writes an empty SmtpPassword and creates a new key file.
    SaveMainParams(&form, back);
    EXPECT_EQ(ValueByName(storedPairs(), "SmtpPassword"), QString())
        << "the unreadable value is not saved again";
    // The new key file is born private.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    // The mask keeps only the group and other permission bits, and none of them may be set.
    EXPECT_EQ(QFile::permissions(SecretKeyFile()) & others, QFileDevice::Permissions());
}

} // namespace
