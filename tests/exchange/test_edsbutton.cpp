// The parameters page's "Параметры" button of the signing library group: it
// opens the library's own settings window, or says once that the library is missing.
#include "edslibrary.h"
#include "mainparams.h"
#include "msghook.h"
#include "settingspage.h"

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class EdsSettingsButton : public ::testing::Test {
protected:
    // Runs after each test while Page still exists, and empties the message hook, the stored
    // library path and the library directory state, so a folder chosen by one test never reaches
    // the next.
    void TearDown() override {
        SetMessageHook({});
        WriteEdsLibraryPath({});
        EdsResetLibraryDir();
    }
    // Stores the folder and then calls EdsResetLibraryDir, the same pair TearDown uses with an
    // empty path.
    static void PointAt(const QString& Dir) {
        WriteEdsLibraryPath(Dir);
        EdsResetLibraryDir();
    }
    // The page is shown before the lookup by object name. EXPECT_NE is used because gtest allows
    // ASSERT only in functions returning void, so callers must handle a null result themselves.
    QPushButton* Button() {
        Page.show();
        auto* b = Page.findChild<QPushButton*>(QStringLiteral("btnRunEDSDialog"));
        EXPECT_NE(b, nullptr);
        return b;
    }
    TSettingsPage Page;
};

TEST_F(EdsSettingsButton, MissingLibraryIsSaidOnce) {
    QTemporaryDir empty;
    PointAt(empty.path());
    QList<TMessageRequest> shown;
    // Each message the page asks for is appended to shown instead of being counted by eye, and the
    // hook answers 1.
    SetMessageHook([&](const TMessageRequest& r) {
        shown.append(r);
        return 1;
    });
    QPushButton* b = Button();
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->isEnabled());
    QTest::mouseClick(b, Qt::LeftButton);
    // The click yields exactly one message, not one per failed step.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].caption, QStringLiteral("Електронний цифровий підпис"));
    EXPECT_EQ(shown[0].text,
              QStringLiteral(
                  "При ініціалізації бібліотеки цифрового електронного підпису виникла помилка\n"
                  "Потрібно встановити бібліотеку цифрового електронного підпису"));
    // Only the bits under mask 0x70 are compared, so other flag bits set by the page do not
    // matter.
    EXPECT_EQ(shown[0].flags & 0x70, 0x10u); // the error icon
}

TEST_F(EdsSettingsButton, OpensTheLibrarysWindow) {
    PointAt(QStringLiteral(PELMO_EDS_DIR));
    int shown = 0;
    SetMessageHook([&](const TMessageRequest&) {
        ++shown;
        return 1;
    });
    bool opened = false;
    // The click below returns only after the library's modal window closes. The timer fires inside
    // that wait every 10 ms and presses btnCancel once a visible EUSettingsDlg is the active modal
    // widget.
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (w && w->isVisible() && w->objectName() == QStringLiteral("EUSettingsDlg")) {
            opened = true;
            QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("btnCancel")),
                              Qt::LeftButton);
        }
    });
    timer.start();
    QTest::mouseClick(Button(), Qt::LeftButton);
    timer.stop();
    EXPECT_TRUE(opened);
    // A library that loads gives no message at all.
    EXPECT_EQ(shown, 0);
}

} // namespace
