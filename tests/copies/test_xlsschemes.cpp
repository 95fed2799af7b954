// Named schemes: saving, numbering of new ones, the limit of ten, deleting,
// and their keys in the settings section "xlsload".
#include "xlsschemes.h"
#include "xmlinifile.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Ids start at 100 and rise in list order, so a ten-item list ends with id 109, the "sheme109" key
// the tests below expect to be deleted.
TSchemeList ListOf(std::initializer_list<const char*> Names) {
    TSchemeList l;
    qint32 id = 100;
    for (const char* n : Names)
        l.Items.push_back({id++, QString::fromUtf8(n)});
    return l;
}

QStringList Names(const TSchemeList& l) {
    QStringList n;
    for (const TScheme& s : l.Items)
        n << s.Name;
    return n;
}

} // namespace

// Saving as new puts the scheme on top with the given id and numbers a taken name: with Invoices
// and Invoices(1) listed, Invoices becomes Invoices(2); typing a listed Invoices(2) gives
// Invoices(1); the match ignores case but keeps the typed case, so invoices becomes invoices(1).
TEST(XlsSchemes, SavingAsNewNumbersTheName) {
    const struct {
        std::initializer_list<const char*> list;
        const char* typed;
        const char* saved;
    } cases[] = {
        {{"Invoices", "Invoices(1)"}, "Invoices", "Invoices(2)"},
        {{"Invoices(2)"}, "Invoices(2)", "Invoices(1)"},
        {{"Invoices"}, "Other", "Other"},
        {{"Invoices"}, "invoices", "invoices(1)"},
    };
    for (const auto& c : cases) {
        TSchemeList l = ListOf(c.list);
        const TSchemeSave r = l.Save(QString::fromUtf8(c.typed), true, 7);
        EXPECT_TRUE(r.Saved);
        EXPECT_EQ(r.ShownName, QString::fromUtf8(c.saved)) << c.typed;
        EXPECT_EQ(l.Items.first(), (TScheme{7, QString::fromUtf8(c.saved)})) << c.typed;
        EXPECT_EQ(l.Items.size(), qsizetype(c.list.size()) + 1);
    }
}

// A plain save of a listed name moves that scheme to the top with its id, here 102 for C; an
// unlisted name renames the top scheme instead. On an empty list it adds the scheme with the given
// id, even a negative one, and deletes no keys.
TEST(XlsSchemes, PlainSaveMovesOrRenames) {
    TSchemeList l = ListOf({"A", "B", "C"});
    l.Save(QStringLiteral("C"), false, 7);
    EXPECT_EQ(Names(l), QStringList({"C", "A", "B"})) << "a listed name goes to the top";
    EXPECT_EQ(l.Items.first().Id, 102);
    l.Save(QStringLiteral("New"), false, 7);
    EXPECT_EQ(Names(l), QStringList({"New", "A", "B"})) << "a new name renames the top scheme";
    EXPECT_EQ(l.Items.first().Id, 102) << "which keeps its id";
    TSchemeList empty;
    const TSchemeSave r = empty.Save(QStringLiteral("First"), false, -5);
    EXPECT_EQ(empty.Items, QList<TScheme>({{-5, QStringLiteral("First")}}));
    EXPECT_TRUE(r.DeletedKeys.isEmpty());
}

// With ten schemes, saving as new drops the last one, id 109, and returns its settings key.
TEST(XlsSchemes, NoMoreThanTen) {
    TSchemeList l = ListOf({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"});
    TSchemeSave r = l.Save(QStringLiteral("New"), true, 7);
    EXPECT_EQ(l.Items.size(), 10);
    EXPECT_EQ(l.Items.first().Name, QStringLiteral("New"));
    EXPECT_EQ(r.DeletedKeys, QStringList({QStringLiteral("sheme109")}));
    // A plain save under a new name also drops the last one, then renames the top.
    l = ListOf({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"});
    r = l.Save(QStringLiteral("Other"), false, 7);
    EXPECT_EQ(Names(l), QStringList({"Other", "2", "3", "4", "5", "6", "7", "8", "9"}));
    EXPECT_EQ(r.DeletedKeys, QStringList({QStringLiteral("sheme109")}));
}

// An empty name and each listed name is refused: Saved is false and the list stays empty.
TEST(XlsSchemes, UndefinedNamesAreNeverSaved) {
    for (const QString& name :
         {QString(), QStringLiteral("не визаначена"), QStringLiteral("не определена"),
          QStringLiteral("определена"), QStringLiteral("не определена|не визаначена")}) {
        TSchemeList l;
        EXPECT_FALSE(l.Save(name, false, 1).Saved) << name.toStdString();
        EXPECT_TRUE(l.Items.isEmpty());
    }
}

// Id 100 is taken by A, so the new scheme gets 101 in place of the id passed in.
TEST(XlsSchemes, IdsNeverCollide) {
    // Two saves in the same millisecond, or a tick count met again after a restart.
    TSchemeList l = ListOf({"A"});
    l.Save(QStringLiteral("B"), true, 100);
    EXPECT_EQ(l.Items.first().Name, QStringLiteral("B"));
    EXPECT_EQ(l.Items.first().Id, 101);
}

// Delete matches names ignoring case, returns the removed id through the reference, and refuses an
// unknown name and the last scheme left.
TEST(XlsSchemes, DeleteKeepsOneScheme) {
    TSchemeList l = ListOf({"A", "B"});
    qint32 id = 0;
    EXPECT_FALSE(l.Delete(QStringLiteral("C"), id));
    EXPECT_TRUE(l.Delete(QStringLiteral("a"), id));
    EXPECT_EQ(id, 100);
    EXPECT_EQ(Names(l), QStringList({"B"}));
    EXPECT_FALSE(l.Delete(QStringLiteral("B"), id)) << "the last scheme stays";
}

// The plain save makes Накладные with id -123, then saving as new adds Накладные(1) with 456 on
// top. Pairs are written as sheme<id>=<name> in list order, with item lines for the top scheme
// only: index plus one, then column and row, -1 where unset, so items[2] gives "3;1;-1;...".
TEST(XlsSchemes, KeptInTheSettingsSection) {
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/pelmo.ini");
    TLoadXlsItems items = DefaultLoadXlsItems();
    items[2].SetXlsCol(1);
    items[7].SetXlsCol(5);
    items[7].SetXlsRow(1);
    TSchemeList l;
    l.Save(QStringLiteral("Накладные"), false, -123);
    l.Save(QStringLiteral("Накладные"), true, 456);
    {
        // Each TXmlIniFile is destroyed at the end of its block before the next one opens the same
        // file.
        TXmlIniFile ini(file);
        XlsLoadSettings::WriteSchemes(ini, l, {}, items);
    }
    {
        TXmlIniFile ini(file);
        const TSchemeList read = XlsLoadSettings::ReadSchemes(ini);
        EXPECT_EQ(read.Items, l.Items);
        const QStringList lines = XlsLoadSettings::ReadSchemeLines(ini, 456);
        ASSERT_EQ(lines.size(), 8);
        EXPECT_EQ(lines[2], QStringLiteral("3;1;-1;1;0;0;0"));
        EXPECT_EQ(lines[7], QStringLiteral("8;5;1;1;0;0;1"));
        EXPECT_TRUE(XlsLoadSettings::ReadSchemeLines(ini, -123).isEmpty())
            << "only the top scheme was written";
        QStringList pairs;
        ini.ReadSectionValues(QStringLiteral("xlsload"), QStringLiteral("pattern"), pairs);
        EXPECT_EQ(pairs, QStringList({QStringLiteral("sheme456=Накладные(1)"),
                                      QStringLiteral("sheme-123=Накладные")}));
        // Deleting rewrites the list at once.
        TSchemeList after = read;
        qint32 id = 0;
        ASSERT_TRUE(after.Delete(QStringLiteral("Накладные(1)"), id));
        // DeleteScheme gets the list after removal and the removed id; the reopened file must hold
        // only -123 and no sheme456 key.
        XlsLoadSettings::DeleteScheme(ini, after, id);
    }
    TXmlIniFile ini(file);
    EXPECT_EQ(XlsLoadSettings::ReadSchemes(ini).Items,
              QList<TScheme>({{-123, QStringLiteral("Накладные")}}));
    EXPECT_FALSE(ini.KeyExists(QStringLiteral("xlsload"), QStringLiteral("sheme456")));
    // A pair whose id is not a number gives id 0.
    TSchemeList odd;
    odd.LoadPattern({QStringLiteral("shemeX=Odd")});
    EXPECT_EQ(odd.Items, QList<TScheme>({{0, QStringLiteral("Odd")}}));
}
