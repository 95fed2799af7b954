/*
 * Exercises TMessageBoxDlg and the ShowMessageDlg and ShowMessageBoxDlg helpers under QtTest:
 * button captions per interface language, the code each button, key or close returns, layout and
 * sizing arithmetic, icon choice from style bits, the never-show-again bit and text cutting.
 * Dialogs that must run modally are driven by whenModal, which queues the interaction so it fires
 * inside Execute's event loop. The formatting slot installs a message hook that records each
 * request and answers IDYES, so no window opens. The hook is cleared before the last slot, which
 * shows a real dialog and relies on QtTest running slots in declaration order.
 */
#include "langtext.h"
#include "msgbox.h"
#include "msghook.h"
#include "testenv.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>

namespace {
// Runs Action on the modal dialog once it is up, from inside its event loop.
void whenModal(std::function<void(TMessageBoxDlg*)> action) {
    // A zero-delay timer fires only once control reaches an event loop, here the modal loop that
    // Execute starts, so by then the active modal widget is the dialog under test.
    QTimer::singleShot(0, [action] {
        auto* dlg = qobject_cast<TMessageBoxDlg*>(QApplication::activeModalWidget());
        // If no modal dialog is up, the failure is recorded and action is not called with a null
        // pointer.
        QVERIFY(dlg);
        action(dlg);
    });
}
} // namespace

class TestMsgBox : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row gives the style flags, the expected captions in Ukrainian and Russian, the code
    // each button returns in display order, and the code for Escape or closing the window; 6, 7, 2
    // and 1 are the Windows IDYES, IDNO, IDCANCEL and IDOK values.
    void buttonSets_data() {
        QTest::addColumn<unsigned>("flags");
        QTest::addColumn<QStringList>("uk");
        QTest::addColumn<QStringList>("ru");
        QTest::addColumn<QList<int>>("values");
        QTest::addColumn<int>("closed");
        QTest::newRow("yes/no") << MB_YESNO << QStringList{"Так", "Ні"} << QStringList{"Да", "Нет"}
                                << QList<int>{6, 7} << 7;
        QTest::newRow("yes/no/cancel")
            << (MB_YESNOCANCEL | MB_ICONQUESTION) << QStringList{"Так", "Ні", "Відміна"}
            << QStringList{"Да", "Нет", "Отмена"} << QList<int>{6, 7, 2} << 2;
        QTest::newRow("ok/cancel") << MB_OKCANCEL << QStringList{"OK", "Відміна"}
                                   << QStringList{"OK", "Отмена"} << QList<int>{1, 2} << 2;
        QTest::newRow("ok") << MB_OK << QStringList{"OK"} << QStringList{"OK"} << QList<int>{1}
                            << 1;
        // MB_RETRYCANCEL carries both the yes/no bit 4 and the ok/cancel bit 1; the yes/no set is
        // expected, and with no Cancel button Escape answers No (7).
        QTest::newRow("4 wins over 1") << MB_RETRYCANCEL << QStringList{"Так", "Ні"}
                                       << QStringList{"Да", "Нет"} << QList<int>{6, 7} << 7;
        // The abort/retry/ignore style is expected to fall back to a lone OK button returning 1.
        QTest::newRow("abort/retry/ignore is OK only")
            << MB_ABORTRETRYIGNORE << QStringList{"OK"} << QStringList{"OK"} << QList<int>{1} << 1;
    }

    void buttonSets() {
        QFETCH(unsigned, flags);
        QFETCH(QStringList, uk);
        QFETCH(QStringList, ru);
        QFETCH(QList<int>, values);
        QFETCH(int, closed);
        // The dialog is built inside the language scope so that its captions and title follow that
        // language.
        for (auto [lang, captions] : {std::pair{LANG_UKRAINIAN, uk}, std::pair{LANG_RUSSIAN, ru}}) {
            LanguageScope scope(lang);
            // The caption holds Russian then Ukrainian text split by '|', and the title check
            // below expects the part for the active language; 0 is the text length limit and false
            // hides the never-show-again box, as the later slots show.
            TMessageBoxDlg dlg("Текст", "Предупреждение|Попередження", 0, false, flags);
            QStringList shown;
            for (QPushButton* b : dlg.Buttons)
                shown << b->text();
            QCOMPARE(shown, captions);
            QCOMPARE(dlg.windowTitle(), lang == LANG_UKRAINIAN ? QStringLiteral("Попередження")
                                                               : QStringLiteral("Предупреждение"));
            // The first button is the default, which is why Enter below answers values.first().
            QVERIFY(dlg.Buttons.first()->isDefault());
        }
        // Each button answers with its value.
        for (int i = 0; i < values.size(); ++i) {
            TMessageBoxDlg dlg("Текст", "Caption", 0, false, flags);
            // The index is captured by value because the lambda runs later, inside Execute.
            whenModal([i](TMessageBoxDlg* d) { d->Buttons[i]->click(); });
            QCOMPARE(dlg.Execute(), values[i]);
        }
        // Escape, the close command and Enter.
        {
            // Escape and closing the window must both give the data row's closed code, the Cancel
            // or No value.
            TMessageBoxDlg dlg("Текст", "Caption", 0, false, flags);
            whenModal([](TMessageBoxDlg* d) { QTest::keyClick(d, Qt::Key_Escape); });
            QCOMPARE(dlg.Execute(), closed);
        }
        {
            TMessageBoxDlg dlg("Текст", "Caption", 0, false, flags);
            whenModal([](TMessageBoxDlg* d) { d->close(); });
            QCOMPARE(dlg.Execute(), closed);
        }
        {
            TMessageBoxDlg dlg("Текст", "Caption", 0, false, flags);
            whenModal([](TMessageBoxDlg* d) { QTest::keyClick(d, Qt::Key_Return); });
            QCOMPARE(dlg.Execute(), values.first());
        }
    }

    // Worked layout for three buttons: the width is 300, buttons are 75 wide with 10 between, so
    // left = (300 - 225 - 20) / 2 = 27 and the buttons sit at x 27, 112 and 197, each 32 pixels
    // above the bottom edge and 25 high.
    void buttonsAreACentredRow() {
        TMessageBoxDlg dlg("Коротко", "Caption", 0, false, MB_YESNOCANCEL);
        QCOMPARE(dlg.width(), 300);
        const int left = (300 - 3 * 75 - 2 * 10) / 2;
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(dlg.Buttons[i]->geometry(), QRect(left + i * 85, dlg.height() - 32, 75, 25));
        }
    }

    // A ticked never-show-again box adds 0x1000 to the answer: OK gives 0x1001, and Escape on a
    // yes/no box gives 0x1000 + IDNO.
    void neverShowAgainAddsItsBit() {
        {
            TMessageBoxDlg dlg("Текст", "Caption", 0, true, MB_OK);
            QVERIFY(!dlg.chkNeverAgain->isHidden());
            QCOMPARE(dlg.chkNeverAgain->text(),
                     QStringLiteral("Більше не показувати це повідомлення"));
            whenModal([](TMessageBoxDlg* d) {
                d->chkNeverAgain->setChecked(true);
                d->Buttons.first()->click();
            });
            QCOMPARE(dlg.Execute(), 0x1001);
        }
        {
            TMessageBoxDlg dlg("Текст", "Caption", 0, true, MB_YESNO);
            whenModal([](TMessageBoxDlg* d) {
                d->chkNeverAgain->setChecked(true);
                QTest::keyClick(d, Qt::Key_Escape);
            });
            QCOMPARE(dlg.Execute(), 0x1000 + IDNO);
        }
        // With the flag off the box still exists but is hidden, so callers can read it either way.
        TMessageBoxDlg hidden("Текст", "Caption", 0, false, MB_OK);
        QVERIFY(hidden.chkNeverAgain->isHidden());
    }

    // Expected sizes: a short text gives 300 by 125, the checkbox adds 25 in height, a tall text
    // grows the height with the label (label height + 93), a 60-character line widens the dialog
    // to the label's right edge plus 20, and a very wide text is capped at screen width minus 10
    // and wraps.
    void sizeFollowsTheText() {
        const int screenWidth = QGuiApplication::primaryScreen()->geometry().width();
        {
            TMessageBoxDlg dlg("Коротко", "Caption", 0, false, MB_OK);
            QCOMPARE(dlg.size(), QSize(300, 125));
        }
        {
            TMessageBoxDlg dlg("Коротко", "Caption", 0, true, MB_OK);
            QCOMPARE(dlg.height(), 150);
        }
        {
            const QString tall = QStringList(8, QStringLiteral("рядок")).join(u'\n');
            TMessageBoxDlg dlg(tall, "Caption", 0, false, MB_OK);
            QVERIFY(dlg.lblMessage->height() > 32);
            QCOMPARE(dlg.height(), dlg.lblMessage->height() + 118 - 25);
        }
        {
            const QString medium(60, u'ш');
            TMessageBoxDlg dlg(medium, "Caption", 0, false, MB_OK);
            QCOMPARE(dlg.width(), dlg.lblMessage->x() + dlg.lblMessage->width() + 20);
        }
        {
            const QString wide = QStringList(200, QStringLiteral("слово")).join(u' ');
            TMessageBoxDlg dlg(wide, "Caption", 0, false, MB_OK);
            QCOMPARE(dlg.width(), screenWidth - 10);
            QVERIFY(dlg.lblMessage->wordWrap());
        }
    }

    // Rows map style bits to an image index: 0x20 is MB_ICONQUESTION, and when it is set together
    // with 0x100 the question icon (1) is expected; flags with no icon bits give 0, the same index
    // as stop.
    void iconByStyleBits_data() {
        QTest::addColumn<unsigned>("flags");
        QTest::addColumn<int>("image");
        QTest::newRow("warning") << MB_ICONWARNING << 2;
        QTest::newRow("stop") << MB_ICONSTOP << 0;
        QTest::newRow("question") << MB_ICONQUESTION << 1;
        QTest::newRow("information") << MB_ICONINFORMATION << 3;
        QTest::newRow("0x100") << 0x100u << 4;
        QTest::newRow("0x200") << 0x200u << 5;
        QTest::newRow("0x400") << 0x400u << 6;
        QTest::newRow("0x800") << 0x800u << 7;
        QTest::newRow("question wins over 0x100") << (0x20u | 0x100u) << 1;
        QTest::newRow("none") << (MB_YESNO) << 0;
    }
    void iconByStyleBits() {
        QFETCH(unsigned, flags);
        QFETCH(int, image);
        QCOMPARE(TMessageBoxDlg::IconIndex(flags), image);
        // Every index, including 4 to 7, must give a 32 by 32 image.
        QCOMPARE(TMessageBoxDlg::IconImage(image).size(), QSize(32, 32));
    }

    void showMessageDlgFormatsAndCuts() {
        QList<TMessageRequest> seen;
        // The hook takes the place of the window: it stores the request and answers IDYES, so
        // ShowMessageDlg returns that code without showing anything.
        SetMessageHook([&seen](const TMessageRequest& r) {
            seen << r;
            return IDYES;
        });
        LanguageScope uk(LANG_UKRAINIAN);
        // Both caption and format carry Russian|Ukrainian text; with Ukrainian active the second
        // part is taken and %d is filled from the argument list, giving 'Видалити 3 позицій?'.
        QCOMPARE(ShowMessageDlg("Вопрос|Питання", "Удалить %d позиций?|Видалити %d позицій?", {3},
                                0, MB_YESNO | MB_ICONQUESTION),
                 IDYES);
        QCOMPARE(seen.last().caption, QStringLiteral("Питання"));
        QCOMPARE(seen.last().text, QStringLiteral("Видалити 3 позицій?"));
        QVERIFY(!seen.last().neverAgain);

        const QString longText(500, u'я');
        // A limit of 100 cuts the 500-character text to 100 characters plus '...', while a text
        // exactly at its limit, 7 characters for 7, is left whole.
        ShowMessageDlg("Caption", "", {longText}, 100, MB_OK);
        QCOMPARE(seen.last().text, QString(100, u'я') + QStringLiteral("..."));
        ShowMessageDlg("Caption", "", {QStringLiteral("exactly")}, 7, MB_OK);
        QCOMPARE(seen.last().text, QStringLiteral("exactly"));

        // ShowMessageBoxDlg cuts by the same rule and passes its never-again flag into the
        // request.
        ShowMessageBoxDlg(longText, "Caption", 10, true, MB_OK);
        QCOMPARE(seen.last().text, QString(10, u'я') + QStringLiteral("..."));
        QVERIFY(seen.last().neverAgain);
        // Clearing the hook lets the next slot open a real dialog.
        SetMessageHook({});
    }

    void dialogCutsTheLabelToMaxLength() {
        TMessageBoxDlg dlg(QString(500, u'x'), "Caption", 100, false, MB_OK);
        QCOMPARE(dlg.lblMessage->text(), QString(100, u'x') + QStringLiteral("..."));
    }

    // No hook is installed, so a real modal dialog opens; the queued Escape reaches it through
    // activeModalWidget, and a yes/no box answers IDNO.
    void shownForRealYesNoEscapeGivesNo() {
        QTimer::singleShot(0, [] {
            QWidget* w = QApplication::activeModalWidget();
            QVERIFY(w);
            QTest::keyClick(w, Qt::Key_Escape);
        });
        QCOMPARE(ShowMessageBoxDlg("Сохранить?|Зберегти?", "Вопрос|Питання", 0, false, MB_YESNO),
                 IDNO);
    }
};

PELMO_QTEST_MAIN(TestMsgBox)
#include "test_msgbox.moc"
