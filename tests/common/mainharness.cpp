#include "mainharness.h"

#include "dmremote.h"
#include "editorpage.h"
#include "langtext.h"
#include "msgbox.h"
#include "ribbon.h"

#include <QGroupBox>
#include <QtTest>

void MainHarness::SetUp() {
    qputenv("PELMO_DATA_DIR", dir.path().toUtf8());
    SetCurrentLanguage(LANG_UKRAINIAN);
    TMainFrm::SetSplashEnabled(false);
    // Keep decides whether a box is recorded, and Answer decides the reply the code under test
    // receives, whether or not it was recorded.
    SetMessageHook([this](const TMessageRequest& r) {
        if (Keep(r)) shown << r;
        return Answer(r);
    });
    ASSERT_EQ(ConnectDatabase(DefaultAliases()), 0);
}

void MainHarness::TearDown() {
    // A certificate the editor holds is let go before its database.
    if (frm)
        if (TEditorPage* editor = frm->EditorIfBuilt()) editor->LeaveEditor();
    frm.reset();
    SetMessageHook({});
    TdmRemote::ReleaseInstance();
    TdmServer::ReleaseEmbeddedServer();
    SetCurrentLanguage(LANG_UKRAINIAN);
}

int MainHarness::Answer(const TMessageRequest&) {
    return IDNO;
}

QStringList MainHarness::texts() const {
    QStringList out;
    for (const TMessageRequest& r : shown)
        out << r.text;
    return out;
}

// Each call builds a new window; assigning to frm destroys any window made earlier in the same
// test.
TMainFrm& MainHarness::start(bool Shown) {
    frm = std::make_unique<TMainFrm>();
    EXPECT_TRUE(frm->Startup());
    if (Shown) {
        frm->show();
        frm->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(frm.get()));
        // The checks that follow the first screen (the printer) are part of starting.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !frm->StartupChecksPending(); }));
    }
    return *frm;
}

QString MainHarness::status(int Panel) const {
    // Panels are found by the names StatusPanel0, StatusPanel1 and so on.
    const QLabel* l = find<QLabel>(QStringLiteral("StatusPanel%1").arg(Panel));
    return l ? l->text() : QStringLiteral("<none>");
}

QString MainHarness::caption(const char* Name) const {
    // The casts are tried in order and the first type that matches supplies the text.
    QObject* o = find<QObject>(QString::fromLatin1(Name));
    if (auto* b = qobject_cast<QAbstractButton*>(o))
        return b->text().replace(u'\n', u' '); // ribbon captions may take two lines
    if (auto* l = qobject_cast<QLabel*>(o)) return l->text();
    if (auto* g = qobject_cast<TRibbonGroup*>(o)) return g->Caption();
    if (auto* a = qobject_cast<QAction*>(o)) return a->text();
    if (auto* box = qobject_cast<QGroupBox*>(o)) return box->title();
    return QStringLiteral("<none>");
}
