// The send dialog as a user meets it: values checked at once, the keys that
// move between fields, the picker's answer, and when the dialog says yes.
#include "appevents.h"
#include "langtext.h"
#include "senddialog.h"
#include "testenv.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <gtest/gtest.h>

namespace {

// The zero-delay timer runs once the modal loop inside AskSendChoice handles events, so the active
// modal widget is the dialog being tested; the lambda fills its fields and presses OK or Cancel.
TEST(SendDialog, SaysYesOnlyWhenComplete) {
    const struct {
        const char* what;
        TSendChoice choice;
        bool ok;
        bool complete;
    } cases[] = {
        {"all given", {"me@exporter.example", "UA100", "UA100110", false}, true, true},
        {"web service without sender", {"", "UA100", "UA100110", true}, true, true},
        // Apply refused: the dialog stays, the user cancels.
        {"no sender, mail", {"", "UA100", "UA100110", false}, true, false},
        {"no additional code", {"me@exporter.example", "UA100", "", true}, true, false},
        {"additional code too short", {"me@exporter.example", "UA100", "12", true}, true, false},
        {"office code too short", {"me@exporter.example", "UA1", "UA100110", true}, true, false},
        {"sender not an address, web service", {"me@", "UA100", "UA100110", true}, true, false},
        {"cancelled", {"me@exporter.example", "UA100", "UA100110", false}, false, false},
    };
    for (const auto& c : cases) {
        TSendChoice choice = c.choice;
        choice.Sender = "old@x.example";
        TEDSMailParam* shown = nullptr;
        bool refused = false;
        QTimer::singleShot(0, [&] {
            shown = qobject_cast<TEDSMailParam*>(QApplication::activeModalWidget());
            ASSERT_TRUE(shown);
            shown->edEmailAddr->setText(c.choice.Sender);
            shown->edDuaneSlave->setText(c.choice.AddDuaneCode);
            shown->edDuaneMaster->setText(c.choice.DuaneCode);
            shown->cbUseSoap->setChecked(c.choice.UseSoap);
            (c.ok ? shown->btnOK : shown->btnCancel)->click();
            // If the dialog is still visible after the click, OK was refused; the test then
            // expects the problem label and presses Cancel so the modal loop ends.
            refused = shown->isVisible();
            if (refused) {
                EXPECT_TRUE(shown->lblProblem->isVisible()) << c.what;
                shown->btnCancel->click();
            }
        });
        EXPECT_EQ(AskSendChoice(nullptr, choice, {}), c.complete) << c.what;
        // Refusal is expected exactly when OK was pressed on an incomplete case: "no sender, mail"
        // has ok true and complete false, so it must be refused, while "cancelled" has ok false
        // and never is.
        EXPECT_EQ(refused, c.ok && !c.complete)
            << c.what << ": Apply refuses while a field is invalid";
        // OK hands the values back; Cancel keeps the old ones.
        if (!refused) {
            // A refused case ended with Cancel and so keeps the sentinel, which is why values are
            // compared only when nothing was refused.
            EXPECT_EQ(choice.Sender, c.ok ? c.choice.Sender : QStringLiteral("old@x.example"))
                << c.what;
            // This holds for the cancelled case too, because the choice was copied from the case
            // and already held that additional code before the dialog opened.
            EXPECT_EQ(choice.AddDuaneCode, c.choice.AddDuaneCode) << c.what;
        }
    }
}

TEST(SendDialog, MarksWrongValuesKeysMoveAndThePickerAnswers) {
    // The title check relies on the Ukrainian language being active for this test.
    LanguageScope uk(LANG_UKRAINIAN);
    TEDSMailParam dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Відправлення повідомлення"));
    // The three-character office code and the sender without an @ are both invalid, so both fields
    // should be marked as soon as the dialog is shown.
    dlg.SetChoice({"not an address", "UA1", "UA100110", false});
    int pickedDir = 0;
    QString pickedFilter;
    // The replaced opener opens no real picker; it records the directory and filter and checks
    // that the answer is addressed to the dialog itself.
    dlg.SetPickerOpener([&](int Dir, QObject* To, const QString&, const QString& Filter) {
        pickedDir = Dir;
        pickedFilter = Filter;
        EXPECT_EQ(To, &dlg);
    });
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_TRUE(dlg.edEmailAddr->property("invalid").toBool()) << "checked when shown";
    EXPECT_TRUE(dlg.edDuaneMaster->property("invalid").toBool()) << "shorter than 5";
    EXPECT_FALSE(dlg.edDuaneSlave->property("invalid").toBool());
    dlg.edEmailAddr->setFocus();
    QTest::keyClicks(dlg.edEmailAddr, "");
    dlg.edEmailAddr->setText("me@exporter.example");
    EXPECT_FALSE(dlg.edEmailAddr->property("invalid").toBool());
    // Enter and Down go forward, Up goes back, but never back out of the first field.
    QTest::keyClick(dlg.edEmailAddr, Qt::Key_Up);
    EXPECT_TRUE(dlg.edEmailAddr->hasFocus());
    QTest::keyClick(dlg.edEmailAddr, Qt::Key_Return);
    EXPECT_TRUE(dlg.edDuaneMaster->hasFocus());
    QTest::keyClick(dlg.edDuaneMaster, Qt::Key_Down);
    EXPECT_TRUE(dlg.edDuaneSlave->hasFocus());
    // PageUp is expected to move back one field, like Up.
    QTest::keyClick(dlg.edDuaneSlave, Qt::Key_PageUp);
    EXPECT_TRUE(dlg.edDuaneMaster->hasFocus());
    EXPECT_TRUE(dlg.isVisible()) << "Enter does not close the dialog";
    // The office's button opens directory 700; its answer fills the field.
    dlg.findChild<QToolButton*>("edDuaneMasterButton")->click();
    EXPECT_EQ(pickedDir, 700);
    EXPECT_TRUE(pickedFilter.contains("date_s")) << pickedFilter.toStdString();
    // The picker's answer arrives as a WM_DIRSELECT message carrying directory 700 and an XML
    // record; its eight-character CODE fills the office field and clears the mark.
    SendAppMessage(&dlg, WM_DIRSELECT, 700, 0,
                   "<dir count=\"1\"><record><CODE>UA100000</CODE><NAME>X</NAME></record></dir>");
    EXPECT_EQ(dlg.edDuaneMaster->text(), QStringLiteral("UA100000"));
    EXPECT_FALSE(dlg.edDuaneMaster->property("invalid").toBool());
}

} // namespace
