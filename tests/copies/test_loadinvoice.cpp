// The import window as the user meets it: opening a workbook, pointing at
// rows, columns and cells with the mouse, the menu and the keyboard, schemes
// kept for the next workbook, and the answer filling the editor's goods grid.
#include "appevents.h"
#include "datacache.h"
#include "dbtestenv.h"
#include "editorpage.h"
#include "langtext.h"
#include "loadinvoice.h"
#include "msgbox.h"
#include "msghook.h"
#include "sheetview.h"
#include "testenv.h"
#include "xmlinifile.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>
#include <atomic>
#include <memory>
#include <thread>

namespace {

// Folder of the fixture workbooks, taken from a build-time macro; open() joins file names onto it,
// and the folder test compares its native form with the folder the chooser was opened in.
const QString kFixtures = QStringLiteral(PELMO_COPIES_FIXTURES);

// Answers WM_DIRSELECT like the main window: keeps what came.
class TAnswerWindow : public QWidget {
public:
    // Each WM_DIRSELECT received, as its WParam and text in order of arrival; tests that expect
    // nothing to be sent check that it stays empty.
    QList<QPair<qintptr, QString>> Answers;

protected:
    // Claims WM_DIRSELECT by setting Result to 1 and returning true, so the base class never
    // handles it; every other event goes on to QWidget.
    bool event(QEvent* e) override {
        if (TAppEvent::Is(e, WM_DIRSELECT)) {
            auto* ae = static_cast<TAppEvent*>(e);
            Answers << qMakePair(ae->WParam(), ae->Text());
            ae->Result = 1;
            return true;
        }
        return QWidget::event(e);
    }
};

} // namespace

// init installs a file chooser that answers `chosen` and a message hook that records box texts and
// answers boxAnswer; cleanup closes any import window and waits for it to go before it removes
// both.
class TestLoadInvoice : public QObject {
    Q_OBJECT
private:
    QString chosen;    // what the file dialog answers
    QStringList asked; // the folders it was opened in
    QStringList boxes; // texts of message boxes
    // Reset to IDOK by init; the weights test sets IDNO, IDYES or IDCANCEL before each run to
    // answer the hidden-row question.
    int boxAnswer = IDOK;

    // Sets `chosen` so the installed chooser answers with the fixture, then waits for the worker
    // read and for exposure; failures only warn, so callers QVERIFY the result, which is null if
    // the window closed while reading.
    TfrmLoadInvoice* open(QObject* answer, const char* file = "xlsxwriter.xlsx", int zoom = 100) {
        chosen = kFixtures + u'/' + QLatin1String(file);
        // A QPointer so that a window that closes itself during the read, as it does for a damaged
        // workbook, reads as null rather than dangling.
        QPointer<TfrmLoadInvoice> w = OpenExcelImport(answer, zoom, QRect(50, 60, 1000, 700));
        if (!waitRead(w)) qWarning("the workbook was not read");
        if (w && !QTest::qWaitForWindowExposed(w)) qWarning("the import window was not exposed");
        return w;
    }
    // The workbook is read on the worker: waits until that read has ended (or
    // the window has closed).
    static bool waitRead(const QPointer<TfrmLoadInvoice>& w) {
        // qWaitFor processes events while it polls; the lambda holds the QPointer by reference, so
        // a window deleted during the wait counts as finished.
        return QTest::qWaitFor([&w] { return !w || !w->Reading(); });
    }
    // A read that ends only when it is told to stop.
    std::atomic<int> readsStarted{0};
    std::atomic<int> readsEnded{0};
    // The replacement reports 50 and loops while Progress keeps returning true, so only a stop or
    // a close ends it; the counters let a test check that exactly one read began and ended.
    void useEndlessReader() {
        // Reset on every call, because the stop-and-close test calls this once for each of its
        // four runs.
        readsStarted = readsEnded = 0;
        TfrmLoadInvoice::SetWorkbookReader([this](const QString&, const TReadProgress& Progress) {
            ++readsStarted;
            // yield gives up the CPU between polls while the loop waits for Progress to return
            // false.
            while (Progress(50))
                std::this_thread::yield();
            ++readsEnded;
            return TWorkbookResult{nullptr, QString(), true};
        });
    }
    QTreeWidget* tree(TfrmLoadInvoice* w) { return w->cxShemeTree; }
    // Focuses the tree node of an item, as a click on its name does.
    void focusItem(TfrmLoadInvoice* w, int n) {
        QTreeWidgetItem* node = w->ItemNode(n);
        const QRect r = tree(w)->visualItemRect(node);
        QTest::mouseClick(tree(w)->viewport(), Qt::LeftButton, {},
                          QPoint(r.left() + 60, r.center().y()));
        QCOMPARE(tree(w)->currentItem(), node);
    }
    QString shown(TfrmLoadInvoice* w, int n) { return w->ItemNode(n)->text(1); }
    void dblClickHeader(QHeaderView* h, int section) {
        // The middle of the section along the header, with sectionViewportPosition taking
        // scrolling into account, and the middle across it.
        const int pos = h->sectionViewportPosition(section) + h->sectionSize(section) / 2;
        const QPoint p = h->orientation() == Qt::Horizontal ? QPoint(pos, h->height() / 2)
                                                            : QPoint(h->width() / 2, pos);
        QTest::mouseDClick(h->viewport(), Qt::LeftButton, {}, p);
    }
    QPoint cellPos(TSheetView* v, int row, int col) {
        // Centre of the cell in viewport coordinates, which is where mouse events sent to the
        // view's viewport are aimed.
        return v->visualRect(v->model()->index(row, col)).center();
    }
    // Types into the tree's position editor of item n and ends the edit with Enter.
    void typeInto(TfrmLoadInvoice* w, int n, const QString& text) {
        QTreeWidgetItem* node = w->ItemNode(n);
        // Column 1 of the node holds the position, so F2 opens the editor of that column.
        tree(w)->setCurrentItem(node, 1);
        QTest::keyClick(tree(w), Qt::Key_F2);
        QWidget* ed = nullptr;
        // The editor is taken to be the last visible direct child of the viewport; if there is
        // none, QVERIFY records the failure and returns from this helper only.
        for (QWidget* c :
             tree(w)->viewport()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (c->isVisible()) ed = c;
        QVERIFY(ed);
        if (auto* spin = qobject_cast<QSpinBox*>(ed)) {
            // Cleared first so the typed digits replace the old value; this is how "0" reaches the
            // row item in typingPositions.
            spin->clear();
            QTest::keyClicks(spin, text);
            QTest::keyClick(spin, Qt::Key_Return);
        } else if (auto* combo = qobject_cast<QComboBox*>(ed)) {
            // findText matches the exact text and gives -1 when it is absent, which leaves the
            // combo with no selection.
            combo->setCurrentIndex(combo->findText(text));
            QTest::keyClick(combo, Qt::Key_Return);
        } else if (auto* line = qobject_cast<QLineEdit*>(ed)) {
            // Selecting all and deleting lets an empty text empty the field, which typingPositions
            // relies on to clear item 7.
            line->selectAll();
            QTest::keyClick(line, Qt::Key_Backspace);
            QTest::keyClicks(line, text);
            QTest::keyClick(line, Qt::Key_Return);
        }
        // The delegate commits on a queued call; the closed editor goes away after it.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Ending the edit has to return focus to the tree, so that later key clicks and F2 reach
        // it.
        QVERIFY(QApplication::focusWidget() == tree(w));
    }
    void clickTool(TfrmLoadInvoice* w, QAction* a) {
        // The toolbar is looked up by its object name "ToolBar".
        auto* bar = w->findChild<QToolBar*>(QStringLiteral("ToolBar"));
        auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(a));
        QVERIFY(button);
        // An action shown after the window shows its button at the toolbar's next layout.
        QTRY_VERIFY(button->isVisible() && button->isEnabled());
        // QTRY_VERIFY retries until the button is visible and enabled or its timeout passes, so
        // the click never goes to a button that is still hidden.
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Types any text, Cyrillic included, key by key.
    static void typeText(QWidget* w, const QString& text) {
        for (QChar c : text) {
            QTest::sendKeyEvent(QTest::Press, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
    void nameScheme(TfrmLoadInvoice* w, const QString& name) {
        // Edits the combo's own line edit and empties it first, so the new name replaces the one
        // shown, such as the undefined name in a new window.
        QLineEdit* e = w->ShemeComboBox->lineEdit();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Backspace);
        typeText(e, name);
    }

private Q_SLOTS:
    void init() {
        QLocale::setDefault(QLocale(QLocale::Ukrainian, QLocale::Ukraine));
        // Removes the default settings file so that each test starts without the schemes and
        // settings stored by earlier tests.
        QFile::remove(TXmlIniFile::DefaultFileName());
        asked.clear();
        boxes.clear();
        TfrmLoadInvoice::SetFileChooser(
            [this](QWidget*, const QString&, const QString& folder, const QString&) {
                asked << folder;
                return chosen;
            });
        boxAnswer = IDOK;
        // Every box is answered at once from boxAnswer, so no dialog waits for a user during the
        // run.
        SetMessageHook([this](const TMessageRequest& r) {
            boxes << r.text;
            return boxAnswer;
        });
    }
    void cleanup() {
        // The window is closed and waited for before the reader and the hook are reset and the
        // locale goes back to C.
        CloseExcelImport();
        QTRY_VERIFY(!ExcelImportWindow());
        TfrmLoadInvoice::SetWorkbookReader({});
        SetMessageHook({});
        QLocale::setDefault(QLocale::c());
    }

    void opensOnceAndRemembersTheFolder() {
        TAnswerWindow answer;
        chosen.clear(); // the user cancels
        // A cancelled chooser leaves no window behind and returns null.
        QVERIFY(!OpenExcelImport(&answer, 100, QRect()));
        QVERIFY(!ExcelImportWindow());
        TfrmLoadInvoice* w = open(&answer);
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("Внесення даних з xlsxwriter.xlsx"));
        QCOMPARE(w->Sheets->count(), 3);
        QCOMPARE(w->Sheets->tabText(0), QStringLiteral("Товары"));
        QCOMPARE(w->geometry().topLeft(), QPoint(50, 60));
        const QList<int> sizes = w->Splitter->sizes();
        // With sizes such as 250 and 750 the share is 0.25; the tolerance of 0.02 allows for the
        // pixels of the handle and frame.
        QVERIFY2(qAbs(double(sizes[0]) / (sizes[0] + sizes[1]) - 0.25) < 0.02,
                 "a quarter of the width");
        // A second request brings the same window forward.
        QCOMPARE(OpenExcelImport(&answer, 100, QRect()), w);
        // The sheet view shows the cells as the spreadsheet does, with its headers.
        TSheetView* v = w->ActiveSheetView();
        // Zero-based column 27 is the 28th column, which is "AB", the same mapping
        // ColumnLetters(28) is tested with.
        QCOMPARE(v->model()->headerData(27, Qt::Horizontal).toString(), QStringLiteral("AB"));
        QCOMPARE(v->model()->headerData(0, Qt::Vertical).toString(), QStringLiteral("1"));
        QCOMPARE(v->model()->index(1, 1).data().toString(), QStringLiteral("1\u00A0234,50"));
        w->close();
        QTRY_VERIFY(!ExcelImportWindow());
        // The next opening starts in the folder of the last workbook.
        QVERIFY(open(&answer));
        // asked.last() is the folder passed on the third opening, in the native form the chooser
        // was given.
        QCOMPARE(asked.last(), QDir::toNativeSeparators(kFixtures));
    }

    void aDamagedWorkbookSaysWhyAndOpensNothing() {
        TAnswerWindow answer;
        QTemporaryDir dir;
        const QString bad = dir.path() + QStringLiteral("/bad.xlsx");
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A file that starts like a package but is not one, so it can only be read as damaged.
        f.write("PK\x03\x04 this is not a package");
        f.close();
        chosen = bad;
        // The window opened for it says why once and closes.
        QVERIFY(OpenExcelImport(&answer, 100, QRect()));
        // The window returned by OpenExcelImport closes on its own after its single box.
        QTRY_VERIFY(!ExcelImportWindow());
        QCOMPARE(boxes.size(), 1);
        QVERIFY(boxes.first().contains(QStringLiteral("пошкоджено")));
        // A later open of a bad file keeps the workbook that is shown.
        TfrmLoadInvoice* w = open(&answer);
        QVERIFY(w);
        chosen = bad;
        // The chooser answers the bad file again, now over a workbook that is already shown.
        w->ActionOpenFile->trigger();
        QVERIFY(waitRead(w));
        // A second box, while the sheet count and the title still belong to xlsxwriter.xlsx.
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(w->Sheets->count(), 3);
        QCOMPARE(w->windowTitle(), QStringLiteral("Внесення даних з xlsxwriter.xlsx"));
    }

    // While a workbook is read the window takes no command but the stop; a
    // stop keeps the workbook shown, or closes a window that has none; closing
    // the window ends the read before the window is gone. Silently each time.
    void aReadInProgressTakesNoCommandAndEndsWithTheWindow() {
        TAnswerWindow answer;
        // Stop against close and first read against reread make four runs; `what` labels each
        // failure.
        for (const bool byClosing : {false, true}) {
            for (const bool shownBefore : {false, true}) {
                const QByteArray what = QByteArray(byClosing ? "closing" : "stop") +
                                        (shownBefore ? " over a workbook" : " first read");
                QPointer<TfrmLoadInvoice> w;
                if (shownBefore) {
                    // Opened before the endless reader is installed, so this first workbook is
                    // read normally.
                    w = open(&answer);
                    QVERIFY2(w, what);
                }
                useEndlessReader();
                chosen = kFixtures + QStringLiteral("/xlsxwriter.xlsx");
                asked.clear();
                if (shownBefore)
                    w->ActionOpenFile->trigger();
                else
                    w = OpenExcelImport(&answer, 100, QRect(50, 60, 1000, 700));
                QVERIFY2(w && w->Reading(), what);
                // 50 is the only value the endless reader reports, so this waits until the read
                // has started.
                QTRY_COMPARE(w->ReadProgress->value(), 50);
                QVERIFY(!w->menuBar()->isEnabled());
                QVERIFY(!w->ToolBar->widgetForAction(w->ActionLoad)->isEnabled());
                QVERIFY(!w->Splitter->isEnabled());
                QVERIFY(w->btnStopRead->isVisible() && w->btnStopRead->isEnabled());
                // A second open, by the window's command or the editor's, starts nothing.
                w->ActionOpenFile->trigger();
                QCOMPARE(OpenExcelImport(&answer, 100, QRect()), w.data());
                // One entry in `asked` and one read started show that neither of the two further
                // opening requests reached the chooser or the reader.
                QCOMPARE(asked.size(), 1);
                QCOMPARE(readsStarted.load(), 1);
                if (byClosing) {
                    w->close();
                    QTRY_VERIFY2(!ExcelImportWindow(), what);
                    QCOMPARE(readsEnded.load(), 1); // no thread left reading
                } else {
                    QTest::mouseClick(w->btnStopRead, Qt::LeftButton);
                    QVERIFY2(waitRead(w), what);
                    QCOMPARE(readsEnded.load(), 1);
                    if (shownBefore) {
                        QVERIFY2(w, what);
                        QCOMPARE(w->Sheets->count(), 3);
                        // After a stop over a shown workbook the menu and the splitter work again,
                        // and the status bar is hidden.
                        QVERIFY(w->menuBar()->isEnabled() && w->Splitter->isEnabled());
                        QVERIFY(!w->statusBar()->isVisible());
                    }
                    // A stop during a first read closes the window, and one over a shown workbook
                    // keeps it; QTRY covers a close that takes effect later.
                    QTRY_COMPARE(bool(ExcelImportWindow()), shownBefore);
                }
                QVERIFY2(boxes.isEmpty(), what);
                // The reader is reset before the next run, whose open() reads the real workbook
                // first.
                TfrmLoadInvoice::SetWorkbookReader({});
                CloseExcelImport();
                QTRY_VERIFY(!ExcelImportWindow());
            }
        }
        // None of the four runs sent anything to the answer window.
        QVERIFY(answer.Answers.isEmpty());
    }

    void sheetChangeSetsTheUsedRowsAndKeepsTicks() {
        TAnswerWindow answer;
        TfrmLoadInvoice* w = open(&answer);
        QVERIFY(w);
        // The first sheet uses rows 1 to 9 and columns A to F.
        QCOMPARE(shown(w, 1), QStringLiteral("1"));
        QCOMPARE(shown(w, 2), QStringLiteral("9"));
        QCOMPARE(w->ColumnList(), QStringList({"A", "B", "C", "D", "E", "F"}));
        // The items are changed directly, and UpdateTree then brings the tree in line with them.
        w->Item(3).SetXlsCol(0);
        w->Item(8).SetXlsCol(5);
        w->Item(8).SetXlsRow(1);
        w->UpdateTree();
        // Switching by the sheet tab.
        auto* tabs = w->Sheets->findChild<QTabBar*>();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
        QCOMPARE(w->Sheets->currentIndex(), 1);
        // The second sheet uses only row 5 and column C, so both row items move to 5, while column
        // A and cell F2 fall outside it and are cleared.
        QCOMPARE(shown(w, 1), QStringLiteral("5"));
        QCOMPARE(shown(w, 2), QStringLiteral("5"));
        QCOMPARE(shown(w, 3), QString());
        QCOMPARE(shown(w, 8), QString());
        QVERIFY(w->Item(3).Checked); // ticks stay
        QVERIFY(w->Item(8).Checked);
        QCOMPARE(w->ColumnList(), QStringList({"C"}));
        QCOMPARE(w->MinRow(), 5);
        QCOMPARE(w->MaxRow(), 5);
    }

    void pointingWithTheMouse() {
        TAnswerWindow answer;
        TfrmLoadInvoice* w = open(&answer);
        QVERIFY(w);
        TSheetView* v = w->ActiveSheetView();
        // A column item takes a column header's column; a row header does nothing for it.
        focusItem(w, 4);
        dblClickHeader(v->horizontalHeader(), 1);
        QCOMPARE(shown(w, 4), QStringLiteral("B"));
        QVERIFY(w->ItemNode(4)->font(1).bold());
        dblClickHeader(v->verticalHeader(), 3);
        QCOMPARE(shown(w, 4), QStringLiteral("B"));
        // A row item takes a row header's row.
        focusItem(w, 1);
        // Vertical section 2 is zero-based, so the row item shows 3.
        dblClickHeader(v->verticalHeader(), 2);
        QCOMPARE(shown(w, 1), QStringLiteral("3"));
        // A cell item takes a cell.
        focusItem(w, 7);
        // A double click: press and release, then the second press.
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, cellPos(v, 1, 4));
        QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, cellPos(v, 1, 4));
        // Cell (1,4) is zero-based row 1 and column 4, shown as E2.
        QCOMPARE(shown(w, 7), QStringLiteral("E2"));
        // The tick box flips the tick of an item whose column is set.
        const QRect r = tree(w)->visualItemRect(w->ItemNode(4));
        // The click 8 pixels into the row hits the tick box: item 4 is unticked and loses its
        // bold.
        QTest::mouseClick(tree(w)->viewport(), Qt::LeftButton, {},
                          QPoint(r.left() + 8, r.center().y()));
        QVERIFY(!w->Item(4).Checked);
        QVERIFY(!w->ItemNode(4)->font(1).bold());
        const QRect r1 = tree(w)->visualItemRect(w->ItemNode(1));
        QTest::mouseClick(tree(w)->viewport(), Qt::LeftButton, {},
                          QPoint(r1.left() + 8, r1.center().y()));
        QVERIFY(w->Item(1).Checked); // a row item has no column to tick by
    }

    void popupMenuAndRange() {
        TAnswerWindow answer;
        TfrmLoadInvoice* w = open(&answer);
        QVERIFY(w);
        TSheetView* v = w->ActiveSheetView();
        // Collects the object names of the visible actions in menu order, so each comparison
        // checks the order as well.
        auto visible = [w] {
            QStringList names;
            for (QAction* a : w->SheetPopupMenu->actions())
                if (a->isVisible()) names << a->objectName();
            return names;
        };
        // Two rows selected: no range command.
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, cellPos(v, 1, 0));
        // Clicking row 2 and shift-clicking row 3 selects two rows; SheetPopupMenuPopup is then
        // called directly with the kind of place that was hit.
        QTest::mouseClick(v->viewport(), Qt::LeftButton, Qt::ShiftModifier, cellPos(v, 2, 0));
        w->SheetPopupMenuPopup(int(TSheetHit::Cell));
        QCOMPARE(visible(),
                 QStringList({"ActionSetFirstRow", "ActionSetLastRow", "ActionSetName",
                              "ActionSetWeight", "ActionSetMeasureCode", "ActionSetMeasureName",
                              "ActionSetNumber", "ActionSetDate"}));
        w->SheetPopupMenuPopup(int(TSheetHit::ColumnHeader));
        QCOMPARE(visible(), QStringList({"ActionSetName", "ActionSetWeight", "ActionSetMeasureCode",
                                         "ActionSetMeasureName"}));
        w->SheetPopupMenuPopup(int(TSheetHit::RowHeader));
        QCOMPARE(visible(), QStringList({"ActionSetFirstRow", "ActionSetLastRow"}));
        // The commands use the focused cell.
        w->findChild<QAction*>(QStringLiteral("ActionSetWeight"))->trigger();
        // The focused cell after the shift-click is zero-based (2,0): the weight item takes column
        // A and the date cell item takes A3.
        QCOMPARE(shown(w, 4), QStringLiteral("A"));
        w->findChild<QAction*>(QStringLiteral("ActionSetDate"))->trigger();
        QCOMPARE(shown(w, 8), QStringLiteral("A3"));
        // Three rows selected: only the range command, which sets both rows.
        QTest::mouseClick(v->viewport(), Qt::LeftButton, Qt::ShiftModifier, cellPos(v, 3, 1));
        w->SheetPopupMenuPopup(int(TSheetHit::Cell));
        QCOMPARE(visible(), QStringList({"ActionSelectRange"}));
        w->ActionSelectRange->trigger();
        QCOMPARE(shown(w, 1), QStringLiteral("2"));
        QCOMPARE(shown(w, 2), QStringLiteral("4"));
        // The menu shows up on a right click.
        QTimer::singleShot(0, w, [w] { w->SheetPopupMenu->close(); });
        Q_EMIT v->customContextMenuRequested(cellPos(v, 2, 1));
        QCOMPARE(visible(), QStringList({"ActionSelectRange"}));
    }

    void typingPositions() {
        TAnswerWindow answer;
        TfrmLoadInvoice* w = open(&answer);
        QVERIFY(w);
        // 0 is below the first row, so the row item shows 1.
        typeInto(w, 1, QStringLiteral("0"));
        QCOMPARE(shown(w, 1), QStringLiteral("1"));
        // 50 lies past the last used row, 9, so the last row stays at 9.
        typeInto(w, 2, QStringLiteral("50"));
        QCOMPARE(shown(w, 2), QStringLiteral("9")); // beyond the last used row
        typeInto(w, 2, QStringLiteral("4"));
        QCOMPARE(shown(w, 2), QStringLiteral("4"));
        typeInto(w, 7, QStringLiteral("e2"));
        QCOMPARE(shown(w, 7), QStringLiteral("E2"));
        // Letters alone give the first row, so "b" becomes B1, and row 0 in "B0" is also read as
        // row 1.
        typeInto(w, 7, QStringLiteral("b"));
        QCOMPARE(shown(w, 7), QStringLiteral("B1"));
        typeInto(w, 7, QStringLiteral("B0"));
        QCOMPARE(shown(w, 7), QStringLiteral("B1"));
        typeInto(w, 7, QStringLiteral("F-2 !"));
        QCOMPARE(shown(w, 7),
                 QStringLiteral("F2")); // keys other than letters and digits are dropped
        // An empty text clears the cell item.
        typeInto(w, 7, QString());
        QCOMPARE(shown(w, 7), QString());
        typeInto(w, 3, QStringLiteral("D"));
        QCOMPARE(shown(w, 3), QStringLiteral("D"));
        // A column typed into an item ticks it.
        QVERIFY(w->Item(3).Checked);
    }

    void schemesAreKeptForTheNextWorkbook() {
        TAnswerWindow answer;
        TfrmLoadInvoice* w = open(&answer);
        QVERIFY(w);
        // A new window shows the undefined name, with Save As disabled and Delete hidden.
        QCOMPARE(w->ShemeComboBox->currentText(), QStringLiteral("не визаначена"));
        QVERIFY(!w->ActionSaveShemeAs->isEnabled());
        QVERIFY(!w->ActionDeleteSheme->isVisible());
        // Saving under the undefined name stores nothing.
        clickTool(w, w->ActionSaveSheme);
        QVERIFY(w->Schemes().Items.isEmpty());
        typeInto(w, 3, QStringLiteral("A"));
        typeInto(w, 8, QStringLiteral("F2"));
        nameScheme(w, QStringLiteral("Накладные"));
        clickTool(w, w->ActionSaveSheme);
        QCOMPARE(w->Schemes().Items.size(), 1);
        QVERIFY(w->ActionSaveShemeAs->isEnabled());
        QVERIFY(!w->ActionDeleteSheme->isVisible()); // the only scheme cannot be deleted
        // Save As stores a copy named after the current scheme with "(1)" added, and it becomes
        // current.
        clickTool(w, w->ActionSaveShemeAs);
        QCOMPARE(w->ShemeComboBox->currentText(), QStringLiteral("Накладные(1)"));
        QCOMPARE(w->Schemes().Items.size(), 2);
        QVERIFY(w->ActionDeleteSheme->isVisible());
        typeInto(w, 4, QStringLiteral("B"));
        // Column B for item 4 is saved into the copy only, which later tells the two schemes
        // apart.
        clickTool(w, w->ActionSaveSheme);
        // Triggering the action turns deleting of previous rows on, and the setting outlives the
        // window, as the reopened window shows.
        w->ActionDelPrev->trigger();
        QVERIFY(w->DeletePrevious());
        // The size and splitter set here are expected back in the next window.
        w->resize(1200, 700);
        w->Splitter->setSizes({400, 800});
        w->close();
        QTRY_VERIFY(!ExcelImportWindow());

        // Another workbook: the top scheme is applied, rows follow the sheet.
        w = open(&answer, "libreoffice.xls");
        QVERIFY(w);
        // The copy saved last comes first in the list and is applied to the new workbook, while
        // the row items follow the new sheet.
        QCOMPARE(w->ShemeComboBox->currentText(), QStringLiteral("Накладные(1)"));
        QCOMPARE(shown(w, 3), QStringLiteral("A"));
        QCOMPARE(shown(w, 4), QStringLiteral("B"));
        QCOMPARE(shown(w, 8), QStringLiteral("F2"));
        QCOMPARE(shown(w, 1), QStringLiteral("1"));
        QVERIFY(w->DeletePrevious());
        QCOMPARE(w->width(), 1200);
        // Four pixels of tolerance for the splitter handle and the layout.
        QVERIFY(qAbs(w->Splitter->sizes().first() - 400) <= 4);
        // Choosing the other scheme from the list applies it.
        w->ShemeComboBox->showPopup();
        QCOMPARE(w->ShemeComboBox->itemText(0), QStringLiteral("Накладные(1)"));
        w->ShemeComboBox->hidePopup();
        // setCurrentIndex does not emit activated, so it is emitted by hand, as a choice made in
        // the list would emit it.
        w->ShemeComboBox->setCurrentIndex(1);
        Q_EMIT w->ShemeComboBox->activated(1);
        // The first scheme has no column for item 4.
        QCOMPARE(shown(w, 4), QString());
        // Deleting it leaves the other one.
        clickTool(w, w->ActionDeleteSheme);
        QCOMPARE(w->ShemeComboBox->currentText(), QStringLiteral("Накладные(1)"));
        QCOMPARE(w->Schemes().Items.size(), 1);
        QVERIFY(!w->ActionDeleteSheme->isVisible());
        TXmlIniFile ini;
        // The file reread from disk holds the same single scheme.
        QCOMPARE(XlsLoadSettings::ReadSchemes(ini).Items.size(), 1);
    }

    void zoomScalesTreeAndSheets() {
        TAnswerWindow answer;
        TfrmLoadInvoice* w = open(&answer, "xlsxwriter.xlsx", 150);
        QVERIFY(w);
        QCOMPARE(w->Zoom(), 150);
        for (int i = 0; i < w->Sheets->count(); ++i)
            QCOMPARE(qobject_cast<TSheetView*>(w->Sheets->widget(i))->ZoomFactor(), 150);
        chosen = kFixtures + QStringLiteral("/openpyxl.xlsx");
        w->ActionOpenFile->trigger();
        QVERIFY(waitRead(w));
        QCOMPARE(w->Sheets->count(), 2);
        // A workbook opened later keeps the zoom for its new views, and the last row follows its
        // own used rows.
        QCOMPARE(qobject_cast<TSheetView*>(w->Sheets->widget(1))->ZoomFactor(), 150);
        QCOMPARE(shown(w, 2), QStringLiteral("9"));
    }

    void nothingToTransferKeepsTheWindowOpen() {
        TAnswerWindow answer;
        TfrmLoadInvoice* w = open(&answer);
        QVERIFY(w);
        // Nothing is ticked, so the window stays open and nothing is sent.
        clickTool(w, w->ActionLoad); // nothing ticked
        QVERIFY(ExcelImportWindow());
        QVERIFY(answer.Answers.isEmpty());
        // Rows without values in the ticked column: nothing sent, the window closes.
        typeInto(w, 1, QStringLiteral("5"));
        typeInto(w, 2, QStringLiteral("5"));
        typeInto(w, 3, QStringLiteral("A"));
        clickTool(w, w->ActionLoad);
        QTRY_VERIFY(!ExcelImportWindow());
        QVERIFY(answer.Answers.isEmpty());
    }

    void theAnswerFillsTheEditorsGoodsGrid() {
        TTestDatabase db(TEngine::SQLite);
        QVERIFY(db.Ok());
        // The cache is created before the page and freed after the inner block, so the page and
        // the window are destroyed while it still exists.
        TDataCache::CreateInstance(&db.Remote());
        {
            QScrollArea area;
            area.resize(900, 700);
            // setWidget hands the page to the scroll area, which deletes it at the end of the
            // block.
            auto* page = new TEditorPage;
            page->SetRemote(&db.Remote());
            area.setWidget(page);
            area.show();
            QVERIFY(QTest::qWaitForWindowExposed(&area));
            page->NewCertificate();
            TGoodsRow old;
            old.Cells[0] = QStringLiteral("Old line");
            page->GoodsGrid()->AppendRow(old);
            // The editor page itself receives the answer.
            TfrmLoadInvoice* w = open(page, "libreoffice.xls");
            QVERIFY(w);
            typeInto(w, 1, QStringLiteral("2"));
            typeInto(w, 2, QStringLiteral("4"));
            typeInto(w, 3, QStringLiteral("A"));
            typeInto(w, 4, QStringLiteral("B"));
            typeInto(w, 5, QStringLiteral("C"));
            typeInto(w, 6, QStringLiteral("D"));
            typeInto(w, 7, QStringLiteral("E2"));
            typeInto(w, 8, QStringLiteral("F2"));
            // Deleting previous rows is switched on, so the old line is replaced and the three
            // rows all come from sheet rows 2 to 4.
            clickTool(w, w->ActionDelPrev);
            nameScheme(w, QStringLiteral("Счета"));
            clickTool(w, w->ActionLoad);
            QTRY_VERIFY(!ExcelImportWindow());
            const QList<TGoodsRow> rows = page->GoodsGrid()->Rows();
            QCOMPARE(rows.size(), 3);
            QCOMPARE(rows[0].Cells[0].toString(), QStringLiteral("Стол дубовый"));
            QCOMPARE(rows[0].Cells[1].toDouble(), 1234.5);
            QCOMPARE(rows[1].Cells[0].toString(), QStringLiteral("Стілець «Віденський»"));
            QCOMPARE(rows[1].Cells[2].toString(), QStringLiteral("166"));
            QCOMPARE(rows[1].Cells[3].toString(), QStringLiteral("кг"));
            QCOMPARE(rows[2].Cells[1].toDouble(), 1234567.891);
            for (const TGoodsRow& r : rows) {
                // Cell items give one value to every row, here the invoice number from E2 and the
                // date from F2.
                QCOMPARE(r.Cells[4].toString(), QStringLiteral("INV-17/1"));
                QCOMPARE(r.Cells[5].toDate(), QDate(2024, 3, 15));
            }
            QVERIFY(page->DataChanged());
            // The scheme in use was stored by the transfer.
            TXmlIniFile ini;
            const TSchemeList schemes = XlsLoadSettings::ReadSchemes(ini);
            QCOMPARE(schemes.Items.size(), 1);
            // The stored line for item 8 is its index, zero-based column 5 (F) and row 1 (2),
            // followed by flags, as SchemeLine writes them.
            QCOMPARE(XlsLoadSettings::ReadSchemeLines(ini, schemes.Items[0].Id).value(7),
                     QStringLiteral("8;5;1;1;0;0;1"));
        }
        TDataCache::FreeInstance();
    }

    // Weights whose format shows "1,234" or "1 234" and a 12-digit invoice
    // number, through the window into the grid, under four locales; the hidden
    // row asked about; text weights that read two ways refused, naming the cells.
    void weightsAndInvoiceNumbersUnderEveryLocale() {
        TTestDatabase db(TEngine::SQLite);
        QVERIFY(db.Ok());
        // The cache is freed after the block, which ends the page and any window first.
        TDataCache::CreateInstance(&db.Remote());
        {
            QScrollArea area;
            area.resize(900, 700);
            auto* page = new TEditorPage;
            page->SetRemote(&db.Remote());
            area.setWidget(page);
            area.show();
            QVERIFY(QTest::qWaitForWindowExposed(&area));
            page->NewCertificate();
            for (const char* locale : {"uk_UA", "ru_RU", "en_US", "C"}) {
                for (const char* file : {"weights.xlsx", "weights.xls"}) {
                    const QByteArray what = QByteArray(locale) + " " + file;
                    // The default locale changes for each run, while the expected weights and
                    // invoice number stay the same.
                    QLocale::setDefault(QLocale(QLatin1String(locale)));
                    auto run = [&](const char* last, int answer) {
                        boxes.clear();
                        boxAnswer = answer;
                        TfrmLoadInvoice* w = open(page, file);
                        QVERIFY2(w, what);
                        typeInto(w, 1, QStringLiteral("2"));
                        typeInto(w, 2, QLatin1String(last));
                        typeInto(w, 3, QStringLiteral("A"));
                        typeInto(w, 4, QStringLiteral("B"));
                        typeInto(w, 7, QStringLiteral("C2"));
                        // Deleting previous rows is remembered between windows, so it is clicked
                        // only when off; a click while it is on would turn it off.
                        if (!w->ActionDelPrev->isChecked()) clickTool(w, w->ActionDelPrev);
                        clickTool(w, w->ActionLoad);
                    };
                    // Asked about the hidden row 7; "No" leaves it out.
                    run("8", IDNO);
                    QTRY_VERIFY2(!ExcelImportWindow(), what);
                    QCOMPARE(boxes.size(), 1);
                    // The question names row 7 with a space on each side, which keeps it from
                    // matching 17 or 70.
                    QVERIFY2(boxes[0].contains(QLatin1String(" 7 ")), qPrintable(boxes[0]));
                    QList<TGoodsRow> rows = page->GoodsGrid()->Rows();
                    const QList<double> weights = {1234, 2000, 1234567, 1234.5678, 1234.5, 2.5};
                    QCOMPARE(rows.size(), weights.size());
                    for (int i = 0; i < rows.size(); ++i) {
                        QCOMPARE(rows[i].Cells[1].toDouble(), weights[i]);
                        // The twelve-digit invoice number arrives as its full digits.
                        QCOMPARE(rows[i].Cells[4].toString(), QStringLiteral("202600000001"));
                    }
                    // "Yes" takes it; "Cancel" keeps the window open with nothing sent.
                    run("8", IDYES);
                    QTRY_VERIFY2(!ExcelImportWindow(), what);
                    QCOMPARE(page->GoodsGrid()->Rows().size(), 7);
                    QCOMPARE(page->GoodsGrid()->Rows()[5].Cells[1].toDouble(), 5.0);
                    // Cancel keeps the window open and leaves the seven rows of the last transfer.
                    run("8", IDCANCEL);
                    QVERIFY(ExcelImportWindow());
                    CloseExcelImport();
                    QTRY_VERIFY(!ExcelImportWindow());
                    // Rows 10 and 11: "1,234" and "12 кг".
                    run("11", IDYES);
                    QVERIFY2(ExcelImportWindow(), what);
                    QCOMPARE(boxes.size(), 2);
                    QVERIFY2(boxes[1].contains(QLatin1String("B10: ")) &&
                                 boxes[1].contains(QLatin1String("B11: ")),
                             qPrintable(boxes[1]));
                    QCOMPARE(page->GoodsGrid()->Rows().size(), 7);
                    CloseExcelImport();
                    QTRY_VERIFY(!ExcelImportWindow());
                }
            }
        }
        TDataCache::FreeInstance();
    }
};

PELMO_QTEST_MAIN(TestLoadInvoice)
#include "test_loadinvoice.moc"
