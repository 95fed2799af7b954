// The editor inside the main window, driven as a user drives it: typing into
// the fields and the goods grid, the ribbon's buttons, tab changes, closing,
// the language switch and an end from outside. What the database holds is
// checked afterwards.
#include "certlistmodel.h"
#include "certlistpage.h"
#include "certstatepanel.h"
#include "dmremote.h"
#include "editorcontent.h"
#include "editorpage.h"
#include "exchangejournal.h"
#include "exchangereport.h"
#include "exchangestate.h"
#include "goodsfitstatus.h"
#include "goodsgrid.h"
#include "imfxcommands.h"
#include "langtext.h"
#include "mainfrm.h"
#include "mainharness.h"
#include "msgbox.h"
#include "msghook.h"
#include "printpage.h"
#include "replypki.h"
#include "replyreport.h"
#include "requiredfields.h"
#include "ribbon.h"
#include "signalclose.h"
#include "testenv.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>
#include <QWheelEvent>
#include <QtTest>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

class EditorFlows : public MainHarness {
protected:
    int Answer(const TMessageRequest& r) override { return answer(r); }

    // A stored certificate with one goods line.
    int addCert() {
        QSqlQuery q(TdmRemote::Instance()->GetDatabase(kCertAlias));
        EXPECT_TRUE(q.exec("INSERT INTO cert (cor_type, cor_number, cor_fill_date, cor_lang) "
                           "VALUES (1, 'UA/1', '2026-01-10', 'EN')"));
        const int id = q.lastInsertId().toInt();
        EXPECT_TRUE(q.exec(
            QStringLiteral("INSERT INTO cert_goods (cor_id, cor_g_num, cor_g_name, cor_g_quant, "
                           "cor_g_inv_num) VALUES (%1, 1, 'WHEAT', 10, 'INV-1')")
                .arg(id)));
        return id;
    }
    QVariant stored(const QString& sql) {
        QSqlQuery q(TdmRemote::Instance()->GetDatabase(kCertAlias));
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
        return q.next() ? q.value(0) : QVariant();
    }
    TMainFrm& start() {
        TMainFrm& w = MainHarness::start(true);
        w.Editor()->SetUnfilledAsk(
            [this](const QString&, const TWarnList&) { return saveDespiteUnfilled; });
        return w;
    }
    QLineEdit* line(const char* name) {
        return qobject_cast<QLineEdit*>(frm->Editor()->Control(QLatin1String(name)));
    }
    // Types into a field as a user does: click, select all, type, leave with Tab.
    void typeInto(QWidget* w, const QString& text) {
        w->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(w, text);
        QTest::keyClick(w, Qt::Key_Tab);
    }
    // Double-clicks a goods cell, types, presses Enter.
    void typeIntoCell(int row, int column, const QString& text) {
        TGoodsGrid* grid = frm->Editor()->GoodsGrid();
        frm->findChild<QScrollArea*>("sbPage")->ensureWidgetVisible(grid);
        const QRect r = grid->visualRect(grid->Model()->index(row, column));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, r.center());
        QWidget* editor = QApplication::focusWidget();
        ASSERT_TRUE(editor && grid->viewport()->isAncestorOf(editor)) << "a cell editor is open";
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
    }

    // A cell editor left open by Tab is closed without a change.
    void closeCell() {
        QWidget* open = QApplication::focusWidget();
        if (open && frm->Editor()->GoodsGrid()->viewport()->isAncestorOf(open))
            QTest::keyClick(open, Qt::Key_Escape);
    }
    // Opens a goods cell's editor by mouse; null when none opened.
    QWidget* openCell(int row, int column) {
        closeCell();
        TGoodsGrid* grid = frm->Editor()->GoodsGrid();
        frm->findChild<QScrollArea*>("sbPage")->ensureWidgetVisible(grid);
        const QRect r = grid->visualRect(grid->Model()->index(row, column));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, r.center());
        QWidget* editor = QApplication::focusWidget();
        return editor && grid->viewport()->isAncestorOf(editor) &&
                       grid->currentIndex().row() == row && grid->currentIndex().column() == column
                   ? editor
                   : nullptr;
    }
    // The status bar's text once the count after typing has come (a pause).
    bool waitStatus(TMainFrm& w, const QString& text) {
        return QTest::qWaitFor([&] { return w.findChild<QLabel*>("StatusPanel1")->text() == text; },
                               3000);
    }
    static std::string Str(const QString& s) { return s.toStdString(); }

    std::function<int(const TMessageRequest&)> answer = [](const TMessageRequest& r) {
        return (r.flags & 0xF) == MB_YESNO ? IDYES : IDOK;
    };
    bool saveDespiteUnfilled = true;
};

// Values typed into goods cells and into a date field must reach the database unchanged, and the
// goods duplicate command must copy what was typed into a cell.
TEST_F(EditorFlows, TypedGoodsDateAndShortDatesSurviveSave) {
    const int id = addCert();
    TMainFrm& w = start();
    button("btnEditCert")->click();
    ASSERT_EQ(w.WndState(), TWndState::wsEdit);
    // Return in typeIntoCell commits the cell, so the dotted date is already in the grid's model
    // when Save is clicked.
    typeIntoCell(0, gcInvDate, "12.12.2026");
    // The comma decimal separator is expected back as the number 1234.5, not as text.
    typeIntoCell(0, gcQuant, "1234,5");
    // A short date is written out in full on leaving the field: day and month get a leading zero
    // and the two-digit year 26 becomes 2026.
    typeInto(line("ed_cor_fill_date"), "1.3.26");
    EXPECT_EQ(line("ed_cor_fill_date")->text(), QStringLiteral("01.03.2026"))
        << "a short date is written out";
    // Every value above was committed by Return or Tab before this click, so Save has no open cell
    // editor to finish.
    button("btnSave")->click();
    // The stored query reads back only the first goods line, the one addCert inserted for this
    // certificate.
    EXPECT_EQ(
        stored(QStringLiteral("SELECT cor_g_inv_date FROM cert_goods WHERE cor_id = %1").arg(id))
            .toDate(),
        QDate(2026, 12, 12));
    EXPECT_DOUBLE_EQ(
        stored(QStringLiteral("SELECT cor_g_quant FROM cert_goods WHERE cor_id = %1").arg(id))
            .toDouble(),
        1234.5);
    EXPECT_EQ(
        stored(QStringLiteral("SELECT cor_fill_date FROM cert WHERE cor_id = %1").arg(id)).toDate(),
        QDate(2026, 3, 1));
    // The duplicate and "to the directory" commands take the typed cell too.
    typeIntoCell(0, gcInvNum, "INV-9");
    // The duplicate runs right after Return committed INV-9; the copied row shows that the command
    // reads the committed cell and not the value from before.
    frm->Editor()->findChild<QToolButton*>("btnGoodDbl")->click();
    // The certificate had one goods line, so the duplicate makes exactly two.
    ASSERT_EQ(w.Editor()->GoodsGrid()->Rows().size(), 2);
    EXPECT_EQ(w.Editor()->GoodsGrid()->Rows().at(1).Cells[gcInvNum].toString(),
              QStringLiteral("INV-9"));
}

// The count of goods that do not fit the printed goods box is kept in the status bar while the
// user types, before any cell is committed, and again after a save on the print tab.
TEST_F(EditorFlows, GoodsThatDoNotFitAreCountedWhileTyping) {
    addCert();
    TMainFrm& w = start();
    button("btnEditCert")->click();
    ASSERT_EQ(w.WndState(), TWndState::wsEdit);
    // The pause gives any delayed count time to run; with one short goods line nothing is left
    // out, so the status text stays empty.
    QTest::qWait(300);
    EXPECT_TRUE(w.findChild<QLabel*>("StatusPanel1")->text().isEmpty())
        << Str(w.findChild<QLabel*>("StatusPanel1")->text());
    // The status text expected when one goods line does not fit; the number at its end is the
    // count of lines left out.
    const QString tooMany = QStringLiteral("Не вміщується у графу товарів: 1");

    // A second line with a description far longer than the goods box, pasted
    // into the open cell: counted before the cell is left.
    frm->Editor()->findChild<QToolButton*>("btnGoodAdd")->click();
    TGoodsGrid* grid = w.Editor()->GoodsGrid();
    ASSERT_EQ(grid->Model()->rowCount(), 2);
    QWidget* cell = openCell(1, gcName);
    ASSERT_TRUE(cell) << "a cell editor is open";
    // 60 lines of 13 characters each, 780 characters in all, are far more than the goods box
    // holds, so the new line cannot fit.
    QApplication::clipboard()->setText(QStringLiteral("BAG OF FLOUR\n").repeated(60));
    QTest::keyClick(cell, Qt::Key_V, Qt::ControlModifier);
    // The status changes while the editor is still open, and the model cell is still empty, so the
    // count is taken from the text being typed.
    EXPECT_TRUE(waitStatus(w, tooMany)) << Str(w.findChild<QLabel*>("StatusPanel1")->text());
    EXPECT_TRUE(grid->Rows().at(1).Cells[gcName].toString().isEmpty()) << "still typing";

    // Shortened, the line fits again.
    QTest::keyClick(cell, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(cell, "BARLEY");
    // An empty expected text means nothing is left out any more.
    EXPECT_TRUE(waitStatus(w, QString())) << Str(w.findChild<QLabel*>("StatusPanel1")->text());
    // Tab commits BARLEY to the model; GoodsFit then reports no line left out.
    QTest::keyClick(cell, Qt::Key_Tab);
    EXPECT_EQ(grid->Rows().at(1).Cells[gcName].toString(), QStringLiteral("BARLEY"));
    EXPECT_EQ(w.GoodsFit()->LeftOut(), 0);

    // Saved too long, the print tab counts the same and marks the last item that fits.
    cell = openCell(1, gcName);
    ASSERT_TRUE(cell) << "a cell editor is open";
    // 150 short lines make the second goods line too long again; this time it is committed and
    // saved rather than left in an open editor.
    QApplication::clipboard()->setText(QStringLiteral("OATS\n").repeated(150));
    QTest::keyClick(cell, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(cell, Qt::Key_V, Qt::ControlModifier);
    // Tab commits the pasted text and may open the next cell's editor; closeCell closes that
    // editor with Escape, and the cell is unchanged.
    QTest::keyClick(cell, Qt::Key_Tab);
    closeCell();
    EXPECT_TRUE(waitStatus(w, tooMany)) << Str(w.findChild<QLabel*>("StatusPanel1")->text());
    // After the save, switching tabs must not be held back by unsaved changes; SetActiveTab
    // returns false when the switch does not happen.
    button("btnSave")->click();
    ASSERT_TRUE(w.Ribbon()->SetActiveTab(TMainFrm::ribPrint));
    // The print page makes the same count as the editor (one line left out) and has a mark for the
    // last item that fits.
    EXPECT_EQ(w.PrintPage()->GoodsLeftOut(), 1);
    EXPECT_FALSE(w.PrintPage()->GoodsMark().isNull());
    EXPECT_EQ(w.findChild<QLabel*>("StatusPanel1")->text(), tooMany);
    // Leaves the print tab so that the test ends on the list.
    ASSERT_TRUE(w.Ribbon()->SetActiveTab(TMainFrm::ribList));
}

// The split command moves goods lines that do not fit into a new certificate, and that new
// certificate is then opened in the editor.
TEST_F(EditorFlows, GoodsThatDoNotFitGoOnOnANewCertificateOpenedInTheEditor) {
    const int id = addCert();
    QSqlQuery q(TdmRemote::Instance()->GetDatabase(kCertAlias));
    for (int n : {2, 3})
        ASSERT_TRUE(q.exec(
            QStringLiteral(
                "INSERT INTO cert_goods (cor_id, cor_g_num, cor_g_name) VALUES (%1, %2, '%3')")
                .arg(id)
                .arg(n)
                .arg((n == 2 ? QStringLiteral("OATS\n") : QStringLiteral("BARLEY\n"))
                         .repeated(12))));
    TMainFrm& w = start();
    button("btnEditCert")->click();
    ASSERT_EQ(w.WndState(), TWndState::wsEdit);
    // Clearing the recorded messages makes the split's own message the only one counted below.
    shown.clear();
    w.Editor()->findChild<QToolButton*>("btnGoodSplit")->click();
    // The new certificate has the highest id because it was inserted after addCert's.
    const int added = stored("SELECT MAX(cor_id) FROM cert").toInt();
    ASSERT_GT(added, id);
    // The split shows one message, and that message names the new certificate's id.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].text.contains(QString::number(added))) << Str(shown[0].text);
    // The editor now holds the new certificate, still in edit state.
    EXPECT_EQ(w.Editor()->CorId(), added);
    EXPECT_EQ(w.WndState(), TWndState::wsEdit);
    // Only the BARLEY line moved, so the new certificate has one goods line.
    ASSERT_EQ(w.Editor()->GoodsGrid()->Rows().size(), 1);
    EXPECT_TRUE(w.Editor()->GoodsGrid()->Rows().at(0).Cells[gcName].toString().startsWith(
        QStringLiteral("BARLEY")));
    EXPECT_EQ(
        stored(QStringLiteral("SELECT COUNT(*) FROM cert_goods WHERE cor_id = %1").arg(id)).toInt(),
        2);
    // The list follows the new certificate asynchronously, so the test polls for up to 3 seconds
    // instead of checking once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.ListPage()->CurrentCorId() == added; }, 3000))
        << "the list moves to it";
}

// Bad dates and bad quantities are marked at the field itself; a save then names the bad value,
// puts the focus back on the field and keeps the user's changes.
TEST_F(EditorFlows, InvalidDatesAndQuantitiesAreRefusedAtTheField) {
    addCert();
    TMainFrm& w = start();
    button("btnEditCert")->click();
    // A date that does not exist cannot even be typed to the end: the field shows the error mark.
    typeInto(line("ed_cor_md_date"), "31.02.2026");
    EXPECT_TRUE(w.Editor()->HasErrorMark("ed_cor_md_date"));
    // Cleared so that the save's message is the only one recorded.
    shown.clear();
    button("btnSave")->click();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("31.02.2026")))
        << shown[0].text.toStdString();
    // After the refused save, the focus is back on the date field that needs correcting.
    EXPECT_EQ(QApplication::focusWidget(), line("ed_cor_md_date"))
        << "the field to mend has the focus";
    EXPECT_TRUE(w.Editor()->DataChanged()) << "nothing was dropped";
    // A valid short date typed over the bad one removes the mark.
    typeInto(line("ed_cor_md_date"), "28.02.26");
    EXPECT_FALSE(w.Editor()->HasErrorMark("ed_cor_md_date"));
    // A quantity with letters stays as typed, in red, and the save names its line.
    TEditorContent c = w.Editor()->Content();
    c.Goods[0].Cells[gcQuant] = QStringLiteral("12 кг");
    w.Editor()->SetContent(c);
    w.SetDataChanged(true);
    shown.clear();
    button("btnSave")->click();
    ASSERT_EQ(shown.size(), 1);
    // The message quotes the value exactly as it was set, letters included.
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("12 кг")));
    // The grid keeps the text unchanged; only CellValid reports it as not a valid quantity.
    EXPECT_FALSE(TGoodsGrid::CellValid(gcQuant, w.Editor()->GoodsGrid()->Rows()[0].Cells[gcQuant]));
}

// When leaving the editor ends without a save, the editor stays with its text, and both the tab
// switch and closing the window are refused; answering No drops the changes.
TEST_F(EditorFlows, LeavingWhenTheSaveDoesNotHappenKeepsTheEditor) {
    TMainFrm& w = start();
    button("btnNewCert")->click();
    auto* remarks = qobject_cast<QPlainTextEdit*>(w.Editor()->Control("ed_cor_remarks"));
    remarks->setFocus();
    // Typing through QTest marks the new certificate as changed, so btnBack asks whether to save.
    QTest::keyClicks(remarks, "typed remarks");
    saveDespiteUnfilled = false; // "save changes?" yes, then "No" in the unfilled-fields list
    button("btnBack")->click();
    // Because the save was refused in the unfilled-fields list, the window stays on the new
    // certificate.
    EXPECT_EQ(w.WndState(), TWndState::wsNew);
    EXPECT_EQ(w.Ribbon()->ActiveTab(), TMainFrm::ribEdit);
    // While changes are still pending, switching to the list tab returns false.
    EXPECT_FALSE(w.Ribbon()->SetActiveTab(TMainFrm::ribList));
    EXPECT_EQ(remarks->toPlainText(), QStringLiteral("typed remarks"));
    // close() returns false: closing the window goes through the same refused save.
    EXPECT_FALSE(w.close()) << "closing is cancelled too";
    EXPECT_TRUE(w.isVisible());
    // Declined: the editor goes and nothing is saved later.
    answer = [](const TMessageRequest&) { return IDNO; };
    button("btnBack")->click();
    EXPECT_EQ(w.WndState(), TWndState::wsList);
    EXPECT_FALSE(w.Editor()->DataChanged());
    // addCert is not called in this test, so a count of zero means the new certificate was never
    // written.
    EXPECT_EQ(stored("SELECT COUNT(*) FROM cert").toInt(), 0);
}

// The record lock taken by the editor must be released once the user leaves the editor through the
// print tab and then the list.
TEST_F(EditorFlows, LockIsFreeAfterEditPrintList) {
    const int id = addCert();
    TMainFrm& w = start();
    TdmRemote& mine = *TdmRemote::Instance();
    // A second, separate connection with the same server settings; its TryLockRecord shows whether
    // the window's connection holds the lock on the row.
    TdmRemote other("other");
    other.SetConnectionParams(mine.ServerType(), mine.TransportType(), mine.ServerName());
    other.SetActive(true);
    button("btnEditCert")->click();
    ASSERT_EQ(w.WndState(), TWndState::wsEdit);
    // While the certificate is being edited, the other connection cannot lock the row.
    EXPECT_FALSE(other.TryLockRecord("cert", id)) << "held while editing";
    ASSERT_TRUE(w.Ribbon()->SetActiveTab(TMainFrm::ribPrint));
    ASSERT_TRUE(w.Ribbon()->SetActiveTab(TMainFrm::ribList));
    // After the print tab and the list tab, the editor has been left, so the lock is free again.
    ASSERT_TRUE(other.TryLockRecord("cert", id)) << "released when the editor was left";
    // The lock taken only for this check is released at once.
    other.UnlockRecord("cert", id);
}

// Switching the language combo retranslates every editor object that has a pelmoText or
// pelmoPlaceholder property, placeholders included.
TEST_F(EditorFlows, LanguageSwitchChangesEveryLabelOfTheEditorPage) {
    TMainFrm& w = start();
    button("btnNewCert")->click();
    QStringList sources;
    // Collects the objects that have any of the three translation properties, only so their number
    // can be checked.
    for (QObject* o : w.Editor()->findChildren<QObject*>())
        if (o->property("pelmoText").isValid() || o->property("pelmoHint").isValid() ||
            o->property("pelmoPlaceholder").isValid())
            sources << o->objectName();
    // Requiring more than 20 keeps the check from passing trivially on a page that has almost no
    // translated objects.
    ASSERT_GT(sources.size(), 20);
    // Compares each label, button and action text with GetLangText of its key; other objects that
    // have pelmoText are not checked, and lang only labels failure messages.
    auto check = [&](std::uint16_t lang) {
        for (QObject* o : w.Editor()->findChildren<QObject*>()) {
            if (const QVariant t = o->property("pelmoText"); t.isValid()) {
                const QString want = GetLangText(t.toString());
                if (auto* l = qobject_cast<QLabel*>(o)) {
                    EXPECT_EQ(l->text(), want) << lang;
                } else if (auto* b = qobject_cast<QAbstractButton*>(o)) {
                    EXPECT_EQ(b->text(), want) << lang;
                } else if (auto* a = qobject_cast<QAction*>(o)) {
                    EXPECT_EQ(a->text(), want) << lang;
                }
            }
            if (const QVariant p = o->property("pelmoPlaceholder"); p.isValid()) {
                // Every object with pelmoPlaceholder is expected to be a QLineEdit.
                EXPECT_EQ(qobject_cast<QLineEdit*>(o)->placeholderText(),
                          GetLangText(p.toString()));
            }
        }
    };
    check(LANG_UKRAINIAN);
    EXPECT_EQ(line("ed_cor_fill_date")->placeholderText(), QStringLiteral("дд.мм.рррр"));
    // Index 1 of the combo is Russian, as the next assertion confirms before any text is compared.
    w.findChild<QComboBox*>("cbLanguage")->setCurrentIndex(1);
    ASSERT_EQ(GetCurrentLanguage(), LANG_RUSSIAN);
    check(LANG_RUSSIAN);
    // The placeholder shows the date pattern in the letters of the new language.
    EXPECT_EQ(line("ed_cor_fill_date")->placeholderText(), QStringLiteral("дд.мм.гггг"));
    EXPECT_EQ(w.Editor()->findChild<QToolButton*>("btnGoodAdd")->text(),
              QStringLiteral("Добавить"));
}

// When the process is ended by a signal, the editor's unsaved changes go to a draft file instead
// of the database; the next start offers the draft, and if it is taken the changes reappear
// unsaved.
TEST_F(EditorFlows, EndedFromOutsideKeepsTheChangesForTheNextStart) {
    const int id = addCert();
    {
        TMainFrm& w = start();
        // Connects the close-on-signal handling to this window so that SIGTERM below closes it
        // instead of ending the process.
        InstallCloseOnSignal(&w);
        button("btnEditCert")->click();
        typeInto(line("ed_cor_number"), "UA/DRAFT");
        typeIntoCell(0, gcInvNum, "INV-DRAFT");
        shown.clear();
        ::kill(::getpid(), SIGTERM);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }));
        // No save question or other message is shown on this path.
        EXPECT_TRUE(shown.isEmpty()) << "nobody is asked";
        EXPECT_TRUE(QFileInfo::exists(TMainFrm::DraftFile()));
    }
    // Destroys the first window before another start; ClearCloseRequest resets the close-on-signal
    // state so that the next window is not closed as well.
    frm.reset();
    ClearCloseRequest();
    // The database still holds the number addCert stored, so the draft was not saved on the way
    // out.
    EXPECT_EQ(
        stored(QStringLiteral("SELECT cor_number FROM cert WHERE cor_id = %1").arg(id)).toString(),
        QStringLiteral("UA/1"))
        << "nothing was saved behind the user's back";
    // The next start offers the changes; taken, they are in the editor, unsaved.
    shown.clear();
    // The default answer is Yes, so the draft question is answered by taking the draft.
    TMainFrm& again = start();
    EXPECT_TRUE(texts().contains(GetLangText(kDraftQuestion)));
    EXPECT_EQ(again.WndState(), TWndState::wsEdit);
    EXPECT_EQ(again.CorId(), id);
    EXPECT_EQ(line("ed_cor_number")->text(), QStringLiteral("UA/DRAFT"));
    EXPECT_EQ(again.Editor()->GoodsGrid()->Rows().at(0).Cells[gcInvNum].toString(),
              QStringLiteral("INV-DRAFT"));
    EXPECT_TRUE(again.Editor()->DataChanged());
    // The draft file is removed once it has been offered, so it is offered only once.
    EXPECT_FALSE(QFileInfo::exists(TMainFrm::DraftFile())) << "offered once";
}

// A deletion refused by the database shows the database's own reason after the confirmation
// question, and the row is kept.
TEST_F(EditorFlows, AFailedDeletionSaysWhy) {
    const int id = addCert();
    QSqlQuery q(TdmRemote::Instance()->GetDatabase(kCertAlias));
    // The trigger aborts every delete on cert with a known message, so the failure comes from the
    // database itself.
    ASSERT_TRUE(q.exec("CREATE TRIGGER keep_cert BEFORE DELETE ON cert BEGIN SELECT RAISE(ABORT, "
                       "'kept by a rule'); END"));
    start();
    shown.clear();
    button("btnDeleteCert")->click();
    // The first message is the confirmation question (answered Yes by default); the second tells
    // the failure.
    ASSERT_EQ(shown.size(), 2) << "the question, then the reason";
    EXPECT_TRUE(shown[1].text.startsWith(QStringLiteral("Сертифікат не вилучено.")))
        << shown[1].text.toStdString();
    EXPECT_TRUE(shown[1].text.contains(QStringLiteral("kept by a rule")));
    EXPECT_EQ(stored(QStringLiteral("SELECT COUNT(*) FROM cert WHERE cor_id = %1").arg(id)).toInt(),
              1);
}

// Wheel events that carry pixel deltas, and wheel events that carry only fractions of a notch,
// both scroll the editor page, and the fractions add up to a full notch.
TEST_F(EditorFlows, FineWheelStepsScrollThePage) {
    TMainFrm& w = start();
    button("btnNewCert")->click();
    QScrollBar* bar = w.findChild<QScrollArea*>("sbPage")->verticalScrollBar();
    // Starting at 0 makes the scroll bar values below absolute.
    bar->setValue(0);
    // A touchpad: pixels; a fine wheel: parts of a notch that add up.
    QWheelEvent pixels(
        QPointF(50, 50),
        w.findChild<QScrollArea*>("sbPage")->viewport()->mapToGlobal(QPointF(50, 50)),
        QPoint(0, -30), QPoint(0, -24), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w.findChild<QScrollArea*>("sbPage")->viewport(), &pixels);
    // The pixel step moves the page by exactly its own 30 pixels.
    EXPECT_EQ(bar->value(), 30);
    for (int i = 0; i < 4; ++i) {
        QWheelEvent part(
            QPointF(50, 50),
            w.findChild<QScrollArea*>("sbPage")->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
            QPoint(0, -30), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w.findChild<QScrollArea*>("sbPage")->viewport(), &part);
    }
    // 4 × 30 = 120 units make one notch, which moves the page 90 pixels on top of the 30 already
    // scrolled.
    EXPECT_EQ(bar->value(), 30 + 90) << "four quarter notches make one notch";
}

// Destroying the window while a goods cell editor holds an uncommitted change must not crash; the
// test has no assertion after the destruction, so finishing is the check.
TEST_F(EditorFlows, DestroyedWhileAGoodsCellIsOpen) {
    addCert();
    TMainFrm& w = start();
    button("btnEditCert")->click();
    TGoodsGrid* grid = w.Editor()->GoodsGrid();
    w.findChild<QScrollArea*>("sbPage")->ensureWidgetVisible(grid);
    const QRect r = grid->visualRect(grid->Model()->index(0, gcInvNum));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, r.center());
    QWidget* editor = QApplication::focusWidget();
    ASSERT_TRUE(editor && grid->viewport()->isAncestorOf(editor));
    // A typed character gives the open editor something to commit while it is destroyed.
    QTest::keyClicks(editor, "X");
    // Destroyed with the cell still open (as at the end of a run): the cell
    // commits while the window goes, and nothing may reach the window then.
    frm.reset();
}

// Despite the test's name, every command checked here is expected to be enabled, both on the list
// and in the editor.
TEST_F(EditorFlows, CommandsNotBuiltYetAreDisabled) {
    addCert();
    TMainFrm& w = start();
    // List-state commands, checked before the editor is opened.
    for (const char* n : {"btnIMFX", "btnImportIMFX", "btnSendMail", "btnMailList"})
        EXPECT_TRUE(button(n)->isEnabled()) << n;
    button("btnEditCert")->click();
    // The electronic copy command of the editor.
    EXPECT_TRUE(button("btnIMFX2")->isEnabled());
    // Attached documents are built: both of their buttons work in the editor.
    EXPECT_TRUE(button("btnAddImages")->isEnabled());
    EXPECT_TRUE(w.Editor()->findChild<QToolButton*>("btnSmallAddImages")->isEnabled());
}

// An electronic copy from the editor takes what was typed (saved first), and
// reading it back adds a certificate the list moves to; a damaged file is told once.
TEST_F(EditorFlows, ElectronicCopyOfTypedChangesAndBack) {
    const int id = addCert();
    TMainFrm& w = start();
    QString chosen;
    QStringList asked;
    w.ImfxCommands()->SetFileChooser(
        [&](QWidget*, bool Save, const QString& Folder, const QString& Proposed) {
            // The bool passes to arg as an integer, so a save request is recorded as "1|" and an
            // open request as "0|".
            asked << QStringLiteral("%1|%2|%3").arg(Save).arg(Folder, Proposed);
            return chosen;
        });
    button("btnEditCert")->click();
    auto* remarks = qobject_cast<QPlainTextEdit*>(w.Editor()->Control("ed_cor_remarks"));
    remarks->setFocus();
    QTest::keyClicks(remarks, "typed remarks");
    // Cancelled in the dialog: the change is saved, no file.
    button("btnIMFX2")->click();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].startsWith(QStringLiteral("1|")));
    // The proposed file name ends in an underscore, the certificate id and the .imfx extension.
    EXPECT_TRUE(asked[0].endsWith(QStringLiteral("_%1.imfx").arg(id))) << Str(asked[0]);
    EXPECT_EQ(
        stored(QStringLiteral("SELECT cor_remarks FROM cert WHERE cor_id = %1").arg(id)).toString(),
        QStringLiteral("typed remarks"));
    shown.clear();
    // From here on, the chooser returns a path inside the harness's temporary directory.
    chosen = dir.filePath("copy.imfx");
    button("btnIMFX2")->click();
    // The file is written, and one message names it.
    ASSERT_TRUE(QFileInfo::exists(chosen));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].text.contains("copy.imfx")) << Str(shown[0].text);
    EXPECT_TRUE(shown[0].text.startsWith(QStringLiteral("Електронну копію"))) << Str(shown[0].text);
    // The package folder follows the file.
    button("btnBack")->click();
    ASSERT_EQ(w.WndState(), TWndState::wsList);
    shown.clear();
    button("btnImportIMFX")->click();
    // The open dialog starts in the folder where the copy was just saved.
    EXPECT_TRUE(asked.last().startsWith(QStringLiteral("0|") + dir.path()))
        << Str(asked.last()) << " " << Str(dir.path());
    ASSERT_EQ(shown.size(), 1);
    // The import message opens with the file's text and contains the summary counts of what was
    // written and whether the package was signed.
    EXPECT_TRUE(shown[0].text.startsWith(QStringLiteral("Дані з файлу"))) << Str(shown[0].text);
    // With the summary of what was written.
    EXPECT_TRUE(shown[0].text.contains(
        QStringLiteral("Сертифікатів: 1, документів: 0, сторінок записано: 0")))
        << Str(shown[0].text);
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("Пакет не підписано"))) << Str(shown[0].text);
    // The imported certificate is new: it gets an id above the original's, and the list moves to
    // it asynchronously.
    const int imported = stored("SELECT MAX(cor_id) FROM cert").toInt();
    ASSERT_GT(imported, id);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.ListPage()->CurrentCorId() == imported; }, 3000))
        << "the list moves to it";
    // The typed remark was carried through export and import.
    EXPECT_EQ(stored(QStringLiteral("SELECT cor_remarks FROM cert WHERE cor_id = %1").arg(imported))
                  .toString(),
              QStringLiteral("typed remarks"));
    // A damaged file: one warning, nothing added.
    QFile bad(dir.filePath("bad.imfx"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("PK broken");
    bad.close();
    chosen = bad.fileName();
    shown.clear();
    button("btnImportIMFX")->click();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("не містить електронних копій")))
        << Str(shown[0].text);
    // The reason follows on its own line after a CRLF.
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("\r\nПричина: ")))
        << Str(shown[0].text) << ": the reason is shown";
    // The original and the first import make two; the damaged file added nothing.
    EXPECT_EQ(stored("SELECT COUNT(*) FROM cert").toInt(), 2);
}

// As a user's double click comes: a click, then the second press as a double click.
void doubleClick(QWidget* W, QPoint At) {
    QTest::mouseClick(W, Qt::LeftButton, {}, At);
    QTest::mouseDClick(W, Qt::LeftButton, {}, At);
    // The extra release leaves the left button up at the same point where the click sequence
    // ended.
    QTest::mouseRelease(W, Qt::LeftButton, {}, At);
}

// The list's state and the editor's panel in the window: a double click on the
// state of a certificate with a genuine decision opens that reply's report, on
// one without a reply the certificate itself; the editor shows the state and
// history of what it holds, read again on saving, in the language of the
// moment; a reply whose file is gone is said, nothing changed.
TEST_F(EditorFlows, TheStateOpensTheLatestReplyAndTheEditorShowsTheHistory) {
    // The reply is built and signed with TReplyPki, so its keys must be ready before the test
    // starts.
    ASSERT_TRUE(TReplyPki::Get().Ok);
    const int quiet = addCert(), decided = addCert();
    // The window's start connects again: the database is asked for each time.
    auto db = [] { return TdmRemote::Instance()->GetDatabase(kCertAlias); };
    // A sent-by-mail journal entry for the decided certificate; the time WriteExchangeJournal
    // reports is then used as the delivery time.
    TExchangeLogEntry e;
    e.CorId = decided;
    e.FileName = QStringLiteral("sent.imfx");
    e.Description = QStringLiteral("in@customs.test");
    e.SentBy = 1;
    e.Bytes = "PK package";
    QString error;
    QDateTime at;
    ASSERT_TRUE(WriteExchangeJournal(db(), e, &error, &at)) << Str(error);
    ASSERT_TRUE(RecordSendOutcome(db(), decided, e.FileName, e.Description, TSendState::Delivered,
                                  at, "ab", "", &error))
        << Str(error);
    // Receives a signed reply carrying decision code 2 for the decided certificate, so that
    // certificate has a decision in its history before the window starts.
    ASSERT_TRUE(ReceiveReply(*TdmRemote::Instance(), ReplyPackage(ReplyXml(decided, 2), true),
                             QStringLiteral("decision.zip"), QStringLiteral("imap://u@h/1/1")));
    TMainFrm& w = start();
    shown.clear();
    QTreeView* grid = w.ListPage()->Grid();
    TCertListModel& m = *w.ListModel();
    // Double-clicks the state column of a certificate's row; scrollTo comes first so that
    // visualRect gives a point that is on screen.
    auto dclickState = [&](int id) {
        const QModelIndex i = m.index(m.RowOfCert(id), TCertListModel::colState);
        grid->scrollTo(i);
        doubleClick(grid->viewport(), grid->visualRect(i).center());
    };
    dclickState(decided);
    // On a certificate with a decision, the double click opens the reply report for decision.zip
    // and the window stays on the list.
    TReplyReportWindow* report = ReplyReportWindow(&w);
    ASSERT_TRUE(report && report->isVisible());
    EXPECT_EQ(report->FileName(), QStringLiteral("decision.zip"));
    EXPECT_EQ(w.WndState(), TWndState::wsList);
    report->close();
    // Closing the report does not remove it at once, so the test waits until ReplyReportWindow no
    // longer finds it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ReplyReportWindow(&w); }));
    dclickState(quiet);
    // A certificate with no reply opens in the editor instead.
    EXPECT_EQ(w.WndState(), TWndState::wsEdit) << "nothing came back: the certificate opens";
    EXPECT_EQ(w.CorId(), quiet);
    auto* panel = w.findChild<TCertStatePanel*>();
    ASSERT_TRUE(panel && panel->isVisible());
    EXPECT_EQ(panel->CorId(), quiet);
    // The state text for a certificate with no exchange yet, and an empty history.
    EXPECT_EQ(panel->StateLabel()->text(), QStringLiteral("Не заповнено"));
    EXPECT_EQ(panel->History()->count(), 0);

    button("btnBack")->click();
    // Makes the decided certificate current so that btnEditCert opens it.
    grid->setCurrentIndex(m.index(m.RowOfCert(decided), 0));
    button("btnEditCert")->click();
    ASSERT_EQ(panel->CorId(), decided);
    auto lines = [&] {
        QStringList out;
        for (int i = 0; i < panel->History()->count(); ++i)
            out << panel->History()->item(i)->text();
        return out;
    };
    // The panel shows the same decision text as the list's state column.
    EXPECT_EQ(panel->StateLabel()->text(), CustomsDecisionText(2));
    EXPECT_EQ(panel->StateLabel()->text(),
              m.index(m.RowOfCert(decided), TCertListModel::colState).data().toString());
    QStringList h = lines();
    ASSERT_EQ(h.size(), 2);
    // The history is listed newest first: the decision, then the mail send.
    EXPECT_TRUE(h[0].endsWith(CustomsDecisionText(2))) << Str(h[0]) << ": newest first";
    EXPECT_TRUE(h[1].contains(QStringLiteral("Відправлено поштою (in@customs.test)"))) << Str(h[1]);
    // A try that did not go, recorded while the editor is open, is there after a save.
    ASSERT_TRUE(RecordSendOutcome(db(), decided, e.FileName, e.Description, TSendState::NotSent, {},
                                  "ab", "no route", &error))
        << Str(error);
    EXPECT_EQ(lines().size(), 2);
    auto* remarks = qobject_cast<QPlainTextEdit*>(w.Editor()->Control("ed_cor_remarks"));
    remarks->setFocus();
    // One typed character makes a change, so the Save below actually saves and the panel reads its
    // history again.
    QTest::keyClicks(remarks, "x");
    button("btnSave")->click();
    h = lines();
    ASSERT_EQ(h.size(), 3);
    // Exactly one history line shows the failed try with its reason.
    EXPECT_TRUE(h.filter(QStringLiteral(": не відправлено, no route")).size() == 1)
        << Str(h.join('|'));

    // Index 1 switches to Russian; the panel's title follows the switch.
    w.findChild<QComboBox*>("cbLanguage")->setCurrentIndex(1);
    ASSERT_EQ(GetCurrentLanguage(), LANG_RUSSIAN);
    EXPECT_EQ(panel->findChild<QLabel*>("lbStateTitle")->text(),
              QStringLiteral("Состояние у таможни"));
    // The failed try may add its remark: whether it came after the decision is told to the
    // second.
    EXPECT_TRUE(panel->StateLabel()->text().startsWith(CustomsDecisionText(2)))
        << Str(panel->StateLabel()->text());
    // Both send records, the delivered one and the failed one, carry the mail description, so two
    // lines match in Russian.
    EXPECT_EQ(lines().filter(QStringLiteral("Отправлен по почте (in@customs.test)")).size(), 2)
        << Str(lines().join('|'));
    // Back to Ukrainian, which the history texts below are checked in.
    w.findChild<QComboBox*>("cbLanguage")->setCurrentIndex(0);

    // The decision's file deleted from the journal: its line says so, nothing changes.
    const QVariant rowsBefore =
        stored("SELECT (SELECT count(*) FROM mail_files) * 1000 + (SELECT count(*) FROM "
               "exchange_state)");
    // Removes the received files from the journal, the decision's file among them.
    ASSERT_TRUE(QSqlQuery(db()).exec("DELETE FROM mail_files WHERE dir = 1"));
    shown.clear();
    QListWidget* list = panel->History();
    // Looks for the decision's line in the history list kept from before the language switch; an
    // index below 3 means it was found.
    const int decisionLine =
        int(std::find_if(h.begin(), h.end(),
                         [](const QString& l) { return l.endsWith(CustomsDecisionText(2)); }) -
            h.begin());
    ASSERT_LT(decisionLine, 3);
    // Double-clicking a decision whose file is gone gives one message and no report.
    doubleClick(list->viewport(), list->visualItemRect(list->item(decisionLine)).center());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].text.startsWith(QStringLiteral("Відповідь митниці від ")) &&
                shown[0].text.endsWith(QStringLiteral("не прочитано: її файлу немає в журналі "
                                                      "обміну")))
        << Str(shown[0].text);
    EXPECT_FALSE(ReplyReportWindow(&w));
    // Only the journal part of the count drops by 1000, so the click deleted and added nothing.
    EXPECT_EQ(stored("SELECT (SELECT count(*) FROM mail_files) * 1000 + (SELECT count(*) FROM "
                     "exchange_state)")
                  .toInt(),
              rowsBefore.toInt() - 1000);

    // A new certificate has nothing to tell yet.
    button("btnBack")->click();
    button("btnNewCert")->click();
    EXPECT_EQ(panel->CorId(), 0);
    EXPECT_EQ(panel->StateLabel()->text(), QStringLiteral("Сертифікат ще не збережено"));
    EXPECT_EQ(panel->History()->count(), 0);
}

} // namespace
