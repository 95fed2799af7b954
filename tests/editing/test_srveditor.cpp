// The document editor as the user meets it: a template opens with its auto
// fields empty, the commands work through their buttons, "save as" writes
// files other programs read, and the zoom comes back next time.
#include "dbtestenv.h"
#include "docmarginsdlg.h"
#include "docmaskedit.h"
#include "doctemplate.h"
#include "langtext.h"
#include "msgbox.h"
#include "msghook.h"
#include "pagetextedit.h"
#include "srvcommands.h"
#include "srveditor.h"
#include "testenv.h"
#include "xmlinifile.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFontComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QSlider>
#include <QSpinBox>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest>
#include <functional>
#include <memory>

namespace {

// Runs Act once on the first visible top-level widget of type T, from the event
// loop of whatever modal window is running; gives up after a few seconds.
template <class T> void whenShown(QObject* owner, std::function<void(T*)> Act) {
    // The timer is a child of owner, so deleting owner also ends a wait that never found its
    // window.
    auto* t = new QTimer(owner);
    // The count lives in shared storage because the lambda is const and every timeout must see the
    // same count.
    auto tries = std::make_shared<int>(0);
    QObject::connect(t, &QTimer::timeout, owner, [t, tries, Act] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<T*>(w); d && d->isVisible()) {
                // Stopping before Act keeps a timeout that arrives while Act runs from acting a
                // second time.
                t->stop();
                t->deleteLater();
                Act(d);
                return;
            }
        // 250 ticks of 20 ms is about five seconds. After that the timer is dropped, and the
        // waiting test sees that Act never ran.
        if (++*tries > 250) {
            t->stop();
            t->deleteLater();
        }
    });
    t->start(20);
}

// Types Text as key presses (QTest's key clicks take Latin-1 only).
void typeText(QWidget* w, const QString& Text) {
    for (const QChar ch : Text) {
        // The key code is unknown and the character travels as the event's text. sendEvent
        // delivers at once, so the text is in the document when the call returns.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w, &release);
    }
}

QString run(const QString& program, const QStringList& args, int* exitCode = nullptr) {
    QProcess p;
    p.start(program, args);
    // Waits up to three minutes, which is long enough for a headless office conversion. Output is
    // read only after the wait.
    p.waitForFinished(180000);
    // A crash reports -1, so it can never pass as exit code 0.
    if (exitCode) *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class TestSRVEditor : public QObject {
    Q_OBJECT
private:
    // One SQLite database, created in initTestCase and shared by every test.
    std::unique_ptr<TTestDatabase> db;
    // Every message request caught by the hook set in init, in the order it was asked.
    QList<TMessageRequest> asked;
    // The hook's reply to every message. Each test starts with IDNO.
    int answer = IDNO;
    // Owns the waits for windows of one test: they end with it.
    std::unique_ptr<QObject> helpers = std::make_unique<QObject>();

    // The editor's controls by object name.
    template <class T> static T* child(QWidget* w, const char* name) {
        // findChild searches the whole subtree by object name and gives nullptr when no child
        // matches.
        return w->findChild<T*>(QLatin1String(name));
    }
    static TSRVCommands* ribbon(QWidget* w) { return child<TSRVCommands>(w, "Ribbon"); }
    static TPageTextEdit* textEdit(QWidget* w) { return child<TPageTextEdit>(w, "RichViewEdit"); }

    // Fails when the action is missing or disabled. QVERIFY2 returns only from click, so the
    // caller goes on after the recorded failure.
    void click(TfrmModalSRVEdit& w, const char* action) {
        QAction* a = ribbon(&w)->Action(QLatin1String(action));
        QVERIFY2(a, action);
        QVERIFY2(a->isEnabled(), action);
        for (QToolBar* bar : ribbon(&w)->findChildren<QToolBar*>())
            if (QWidget* b = bar->widgetForAction(a)) {
                // The ribbon page that holds the button is made current first, so the click lands
                // on a shown widget.
                ribbon(&w)->setCurrentWidget(bar);
                QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
        // Reached when no toolbar shows the action.
        a->trigger(); // an entry of a menu
    }
    // Saves through the file dialog as the user would, typing the file name.
    bool saveAs(TfrmModalSRVEdit& w, const QString& file, bool pdfFilter = false) {
        // The wait is set up before the click because the dialog's own event loop runs inside
        // click. seen tells whether the dialog appeared at all.
        bool seen = false;
        whenShown<QFileDialog>(helpers.get(), [&](QFileDialog* d) {
            seen = true;
            // Selects the second filter. value(1) gives an empty string when the dialog has fewer
            // filters.
            if (pdfFilter) d->selectNameFilter(d->nameFilters().value(1));
            auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            name->setText(file);
            // Return in the name field accepts the dialog with the typed name.
            QTest::keyClick(name, Qt::Key_Return);
        });
        click(w, "actSaveAs");
        return seen;
    }
    QByteArray storedTemplate(int id) {
        // Reads the stored blob of one template. A failed query or a missing row both give an
        // empty array.
        QSqlQuery q(db->Db());
        q.prepare(QStringLiteral("SELECT file FROM doc_mask WHERE id = ?"));
        q.addBindValue(id);
        return q.exec() && q.next() ? q.value(0).toByteArray() : QByteArray();
    }

private Q_SLOTS:
    void initTestCase() {
        // No print server: the print dialog offers its file printer only.
        qputenv("CUPS_SERVER", "/nonexistent/cups.sock");
        db = std::make_unique<TTestDatabase>(TEngine::SQLite);
        QVERIFY(db->Ok());
        // Every expected message, title and label below is in this language.
        SetCurrentLanguage(LANG_UKRAINIAN);
    }
    void init() {
        asked.clear();
        answer = IDNO;
        // Every message box goes through this hook: the request is recorded and the current answer
        // is returned without showing anything.
        SetMessageHook([this](const TMessageRequest& r) {
            asked << r;
            return answer;
        });
    }
    void cleanup() {
        SetMessageHook({});
        // Replacing the owner deletes the timers of waits that never fired, so they cannot act in
        // the next test.
        helpers = std::make_unique<QObject>();
    }

    void autoFieldsAreEmptied_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("expected");
        // Only the content of an element whose class list holds the word auto is emptied; the tags
        // themselves stay.
        QTest::newRow("span") << "<p>No <span class=\"auto\">{n}</span>.</p>"
                              << "<p>No <span class=\"auto\"></span>.</p>";
        // Everything inside the element goes, nested markup included, while text after it stays.
        QTest::newRow("nested markup")
            << "<p><span class='auto'>a<b>b<span>c</span></b></span>d</p>"
            << "<p><span class='auto'></span>d</p>";
        // An inner div does not end the element early, because nested tags of the same name are
        // counted.
        QTest::newRow("same tag inside") << "<div class=auto><div>x</div>y</div>z"
                                         << "<div class=auto></div>z";
        // auto as one of several class words is enough.
        QTest::newRow("one of several classes") << "<span class=\"big auto\">x</span>"
                                                << "<span class=\"big auto\"></span>";
        // autox and Auto do not match: the word must be auto exactly, case included.
        QTest::newRow("other classes kept")
            << "<span class=\"autox\">x</span><span class=\"Auto\">y</span>"
            << "<span class=\"autox\">x</span><span class=\"Auto\">y</span>";
        // A cell without an end tag ends at the next cell.
        QTest::newRow("cell without end tag") << "<table><tr><td class=\"auto\">x<td>y</tr></table>"
                                              << "<table><tr><td class=\"auto\"><td>y</tr></table>";
        // It also ends at the end of its row.
        QTest::newRow("cell closed by its row")
            << "<tr><td class=\"auto\">x</tr><tr><td>z</td></tr>"
            << "<tr><td class=\"auto\"></tr><tr><td>z</td></tr>";
        // Markup inside a comment is not taken as an element.
        QTest::newRow("comment is not markup") << "<!-- <span class=\"auto\"> -->keep"
                                               << "<!-- <span class=\"auto\"> -->keep";
        // A void element has no content, so the text after it is kept.
        QTest::newRow("void element") << "<img class=\"auto\" src=\"a.png\">keep"
                                      << "<img class=\"auto\" src=\"a.png\">keep";
        // A bracket inside a quoted attribute does not end the tag.
        QTest::newRow("quoted bracket") << "<span title=\"a>b\" class=\"auto\">x</span>y"
                                        << "<span title=\"a>b\" class=\"auto\"></span>y";
        // An element that is never closed loses everything up to the end of the text.
        QTest::newRow("never closed") << "<p>a<span class=\"auto\">x"
                                      << "<p>a<span class=\"auto\">";
    }
    void autoFieldsAreEmptied() {
        QFETCH(QString, html);
        QFETCH(QString, expected);
        QCOMPARE(ClearAutoFields(html), expected);
    }

    // Every delivered template opens from the print menu's routine with its fields empty.
    void deliveredTemplatesOpenWithEmptyFields() {
        QSqlQuery q(db->Db());
        QVERIFY(q.exec(QStringLiteral("SELECT id, name FROM doc_mask ORDER BY id")));
        int count = 0;
        while (q.next()) {
            ++count;
            // An id of zero or less gives an empty blob, which fails the check below, so every
            // delivered row must have a positive id.
            const QByteArray stored =
                q.value(0).toInt() > 0 ? storedTemplate(q.value(0).toInt()) : QByteArray();
            QVERIFY(stored.contains("class=\"auto\""));
            QString text, title;
            // The wait reads the editor while EditDocMask's modal window is open, then rejects it
            // so that EditDocMask returns.
            whenShown<TfrmModalSRVEdit>(helpers.get(), [&](TfrmModalSRVEdit* w) {
                text = textEdit(w)->document()->toPlainText();
                title = w->windowTitle();
                w->reject();
            });
            EditDocMask(nullptr, q.value(0).toInt(), GetLangText(q.value(1).toString()),
                        &db->Remote());
            QVERIFY2(!text.trimmed().isEmpty(), qPrintable(q.value(1).toString()));
            // No braces are left, so no placeholder of an auto field survives into the text.
            QVERIFY2(!text.contains(u'{') && !text.contains(u'}'), qPrintable(text));
            QCOMPARE(title, QStringLiteral("Документ - ") + GetLangText(q.value(1).toString()));
        }
        // At least two templates are delivered.
        QVERIFY(count >= 2);
        // No template raised any message.
        QVERIFY(asked.isEmpty());
    }

    void missingTemplateIsToldOnce() {
        int windows = 0;
        whenShown<TfrmModalSRVEdit>(helpers.get(), [&](TfrmModalSRVEdit* w) {
            ++windows;
            w->reject();
        });
        EditDocMask(nullptr, 999, QStringLiteral("x"), &db->Remote());
        EditDocMask(nullptr, 0, QStringLiteral("x"), &db->Remote());
        // Of the two calls only one gives a message, and neither opens a window.
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].text,
                 QStringLiteral("Неможливо отримати доступ до шаблону обраного документа !"));
        QCOMPARE(asked[0].caption, QStringLiteral("Попередження"));
        QCoreApplication::sendPostedEvents(); // a window posted to open would open here
        QCOMPARE(windows, 0);
    }

    // The record is read the same way from both engines; a missing table names the engine's reason.
    void templateIsReadOnBothEngines() {
        // Fails rather than skips when the PostgreSQL fixture is missing.
        QVERIFY2(TPgTestServer::Configured(), "the PostgreSQL fixture did not run");
        TTestDatabase pg(TEngine::PostgreSQL);
        QVERIFY(pg.Ok());
        for (TTestDatabase* d : {db.get(), &pg}) {
            QByteArray file;
            QString error;
            QVERIFY(ReadDocMask(2, file, &error, &d->Remote()));
            QVERIFY(file.contains("class=\"auto\""));
            QCOMPARE(file, storedTemplate(2));
            // A missing row makes the read fail, empties the blob and leaves no error text. An
            // absent record is not a database error.
            QVERIFY(!ReadDocMask(999, file, &error, &d->Remote()));
            QVERIFY(file.isEmpty());
            QVERIFY(error.isEmpty());
        }
        QSqlQuery q(pg.Db());
        // Dropping the table makes every read on that engine fail.
        QVERIFY(q.exec(QStringLiteral("DROP TABLE doc_mask")));
        QByteArray file;
        QString error;
        QVERIFY(!ReadDocMask(1, file, &error, &pg.Remote()));
        EditDocMask(nullptr, 1, QStringLiteral("x"), &pg.Remote());
        QCOMPARE(asked.size(), 1);
        QVERIFY(asked[0].text.startsWith(
            QStringLiteral("Неможливо отримати доступ до шаблону обраного документа !")));
        // The database failure shows the error icon, and its text goes on past the common opening.
        QCOMPARE(asked[0].flags & MB_ICONERROR, MB_ICONERROR);
    }

    void closingWithoutSavingKeepsTheTemplate() {
        const QByteArray before = storedTemplate(1);
        QVERIFY(!before.isEmpty());
        TfrmModalSRVEdit w;
        // The name given here becomes part of the close question, and loading leaves the document
        // unmodified.
        w.LoadFromStream(before, QStringLiteral("Лист"));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(!textEdit(&w)->document()->isModified());
        typeText(textEdit(&w), QStringLiteral("Додано"));
        QVERIFY(textEdit(&w)->document()->isModified());

        // Cancel at the close question keeps the window open.
        answer = IDCANCEL;
        w.close();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].text, QStringLiteral("Зберегти зміни в документі \"Лист\"?"));
        QVERIFY2(w.isVisible(), "Cancel keeps the window open");
        answer = IDNO;
        w.close();
        QCOMPARE(asked.size(), 2);
        QVERIFY(!w.isVisible());
        // Closing with No leaves the stored bytes exactly as they were.
        QCOMPARE(storedTemplate(1), before);
    }

    void commandsThroughTheButtons() {
        TfrmModalSRVEdit w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        TPageTextEdit* e = textEdit(&w);
        typeText(e, QStringLiteral("Перший рядок"));
        e->selectAll();
        // Bold, italic and centring all apply to the whole selection.
        click(w, "actBold");
        click(w, "actItalic");
        click(w, "actAlignCenter");
        QVERIFY(e->textCursor().charFormat().font().bold());
        QVERIFY(e->textCursor().charFormat().font().italic());
        QCOMPARE(e->document()->firstBlock().blockFormat().alignment() & Qt::AlignHCenter,
                 Qt::AlignHCenter);

        // The size box reads its text as a number, 10 when it is not one.
        for (const auto& [typed, size] : {std::pair{"13,3", 13.5}, {"abc", 10.0}, {"72", 72.0}}) {
            // Page 0 of the ribbon, which holds the size box, is made current before typing.
            ribbon(&w)->setCurrentIndex(0);
            e->selectAll();
            child<QComboBox>(&w, "cbFontSize")->lineEdit()->selectAll();
            QTest::keyClicks(child<QComboBox>(&w, "cbFontSize")->lineEdit(), QLatin1String(typed));
            QTest::keyClick(child<QComboBox>(&w, "cbFontSize")->lineEdit(), Qt::Key_Return);
            // The comma is read as the decimal sign, and 13,3 ends as 13.5 points.
            QCOMPARE(e->textCursor().charFormat().fontPointSize(), size);
        }
        // The size list offers 16 entries.
        QCOMPARE(TSRVCommands::FontSizes().size(), 16);
        // The wheel over the commands changes nothing.
        const QString sizeShown = child<QComboBox>(&w, "cbFontSize")->currentText();
        // A wheel step down over the size box. Both the box's text and the ribbon's page are
        // checked, since either could take the wheel.
        QWheelEvent wheel(QPointF(5, 5),
                          child<QComboBox>(&w, "cbFontSize")->mapToGlobal(QPointF(5, 5)), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(child<QComboBox>(&w, "cbFontSize"), &wheel);
        QCOMPARE(child<QComboBox>(&w, "cbFontSize")->currentText(), sizeShown);
        QCOMPARE(ribbon(&w)->currentIndex(), 0);

        // Lists and indents of the paragraph.
        click(w, "actBullets");
        // Bullets start a disc-style list.
        QVERIFY(e->textCursor().currentList());
        QCOMPARE(e->textCursor().currentList()->format().style(), QTextListFormat::ListDisc);
        // Numbering over a bulleted paragraph switches the list style.
        click(w, "actNumbering");
        QCOMPARE(e->textCursor().currentList()->format().style(), QTextListFormat::ListDecimal);
        click(w, "actNumbering");
        QVERIFY2(!e->textCursor().currentList(), "the same command again ends the list");
        // Two steps in and one out leave indent 1.
        click(w, "actIndentMore");
        click(w, "actIndentMore");
        click(w, "actIndentLess");
        QCOMPARE(e->textCursor().blockFormat().indent(), 1);
        // Indent stops at zero: two steps out from 1 leave 0.
        click(w, "actIndentLess");
        click(w, "actIndentLess");
        QCOMPARE(e->textCursor().blockFormat().indent(), 0);
        e->selectAll();
        ribbon(&w)->setCurrentIndex(0);
        // Two size changes, first 10 and then 72, give undo a known earlier size to return to.
        child<QComboBox>(&w, "cbFontSize")->lineEdit()->selectAll();
        QTest::keyClicks(child<QComboBox>(&w, "cbFontSize")->lineEdit(), QLatin1String("10"));
        QTest::keyClick(child<QComboBox>(&w, "cbFontSize")->lineEdit(), Qt::Key_Return);
        child<QComboBox>(&w, "cbFontSize")->lineEdit()->selectAll();
        QTest::keyClicks(child<QComboBox>(&w, "cbFontSize")->lineEdit(), QLatin1String("72"));
        QTest::keyClick(child<QComboBox>(&w, "cbFontSize")->lineEdit(), Qt::Key_Return);

        // Undo and redo of the last change.
        click(w, "actUndo");

        // Undo takes back only the last change, from 72 to 10.
        QCOMPARE(e->textCursor().charFormat().fontPointSize(), 10.0);
        click(w, "actRedo");
        // Redo brings 72 back.
        QCOMPARE(e->textCursor().charFormat().fontPointSize(), 72.0);

        // Clipboard.
        e->selectAll();
        click(w, "actCopy");
        e->moveCursor(QTextCursor::End);
        click(w, "actPaste");
        // The copied text pasted at the end doubles it, with no separator because the text has no
        // line break.
        QCOMPARE(e->document()->toPlainText(), QStringLiteral("Перший рядокПерший рядок"));

        // A table with the insertion defaults, then the table commands.
        QVERIFY(!ribbon(&w)->Action("actRowBelow")->isEnabled());
        e->moveCursor(QTextCursor::End);
        QTest::keyClick(e, Qt::Key_Return);
        ribbon(&w)->setCurrentIndex(2);
        // These boxes give the size of the next inserted table, here 2 rows by 3 columns.
        child<QSpinBox>(&w, "edTableRows")->setValue(2);
        child<QSpinBox>(&w, "edTableCols")->setValue(3);
        click(w, "actInsertTable");
        QTextTable* table = e->textCursor().currentTable();
        QVERIFY(table);
        QCOMPARE(table->rows(), 2);
        QCOMPARE(table->columns(), 3);
        const QTextTableFormat tf = table->format();
        // Inserted tables span the full width with collapsed borders, no cell spacing and a border
        // of 1.
        QCOMPARE(tf.width(), QTextLength(QTextLength::PercentageLength, 100));
        QVERIFY(tf.borderCollapse());
        QCOMPARE(tf.cellSpacing(), 0.0);
        QCOMPARE(tf.border(), 1.0);
        QVERIFY(ribbon(&w)->Action("actRowBelow")->isEnabled());
        click(w, "actRowBelow");
        click(w, "actColRight");
        // Adding a row below and a column to the right grows the table from 2×3 to 3×4.
        QCOMPARE(table->rows(), 3);
        QCOMPARE(table->columns(), 4);
        click(w, "actDeleteCol");
        QCOMPARE(table->columns(), 3);
        click(w, "actCellMiddle");
        QCOMPARE(table->cellAt(0, 0).format().verticalAlignment(), QTextCharFormat::AlignMiddle);
        // None clears every side of the cell.
        click(w, "actBorderNone");
        QCOMPARE(table->cellAt(0, 0).format().toTableCellFormat().leftBorder(), 0.0);
        // Top then adds only the top border, so the left border stays at 0.
        click(w, "actBorderTop");
        QCOMPARE(table->cellAt(0, 0).format().toTableCellFormat().topBorder(), 1.0);
        QCOMPARE(table->cellAt(0, 0).format().toTableCellFormat().leftBorder(), 0.0);
        // Two cells selected: merge, then split again.
        QTextCursor c = table->cellAt(0, 0).firstCursorPosition();
        c.setPosition(table->cellAt(0, 1).firstCursorPosition().position(),
                      QTextCursor::KeepAnchor);
        e->setTextCursor(c);
        click(w, "actMergeCells");
        QCOMPARE(table->cellAt(0, 0).columnSpan(), 2);
        e->setTextCursor(table->cellAt(0, 0).firstCursorPosition());
        click(w, "actSplitCells");
        QCOMPARE(table->cellAt(0, 0).columnSpan(), 1);
        // The context menu offers the cell menus inside a table only.
        {
            // Asking for the menu at a point inside a cell also moves the caret into that table.
            const QPoint inCell = e->cursorRect(table->cellAt(1, 1).firstCursorPosition()).center();
            std::unique_ptr<QMenu> menu(w.CreateContextMenu(inCell));
            QVERIFY(menu->actions().contains(ribbon(&w)->CellAlignMenu()->menuAction()));
            QVERIFY(menu->actions().contains(ribbon(&w)->CellBorderMenu()->menuAction()));
            QCOMPARE(e->textCursor().currentTable(), table);
            const QPoint outside = e->cursorRect(QTextCursor(e->document())).center();
            std::unique_ptr<QMenu> plain(w.CreateContextMenu(outside));
            QVERIFY(!plain->actions().contains(ribbon(&w)->CellAlignMenu()->menuAction()));
            // The caret goes back into the table so the delete below has a table to act on.
            e->setTextCursor(table->cellAt(0, 0).firstCursorPosition());
        }
        click(w, "actDeleteTable");
        QVERIFY(!e->textCursor().currentTable());
        // The root frame has no child frames left, so the table's frame is gone entirely.
        QVERIFY(e->document()->rootFrame()->childFrames().isEmpty());

        // A page break starts a second page, which the status bar names.
        QCOMPARE(e->PageCount(), 1);
        click(w, "actPageBreak");
        typeText(e, QStringLiteral("Друга"));
        // The text typed after the break makes the second page.
        QCOMPARE(e->PageCount(), 2);
        QCOMPARE(e->CaretPage(), 2);
        // The label reads the caret's page and the page count, with two leading blanks.
        QCOMPARE(child<QLabel>(&w, "lblPages")->text(), QStringLiteral("  Сторінка 2 з 2"));
        e->moveCursor(QTextCursor::Start);
        QCOMPARE(child<QLabel>(&w, "lblPages")->text(), QStringLiteral("  Сторінка 1 з 2"));
        // Scrolling names the page brought into view.
        e->verticalScrollBar()->setValue(e->verticalScrollBar()->maximum());
        QCOMPARE(child<QLabel>(&w, "lblPages")->text(), QStringLiteral("  Сторінка 2 з 2"));
        // Scrolling changes only the label; the caret stays on page 1.
        QCOMPARE(e->CaretPage(), 1);

        // Views and zoom buttons.
        click(w, "actDraftView");
        QVERIFY(!e->PageView());
        // Fit-page zoom is disabled in the draft view.
        QVERIFY(!ribbon(&w)->Action("actZoomPage")->isEnabled());
        click(w, "actPageView");
        QVERIFY(e->PageView());
        click(w, "actZoomPage");
        // The editor computes the fit-page zoom, and the slider follows it.
        QCOMPARE(e->Zoom(), e->FitPageZoom());
        QCOMPARE(child<QSlider>(&w, "tbZoom")->value(), e->Zoom());
        click(w, "actZoom100");
        QCOMPARE(e->Zoom(), 100);
        QCOMPARE(child<QLabel>(&w, "lblZoom")->text(), QStringLiteral("100%"));
        // Pages at a bigger zoom are bigger on the screen, the text with them.
        const QRect at100 = e->cursorRect();
        const int undoSteps = e->document()->availableUndoSteps();
        child<QSlider>(&w, "tbZoom")->setValue(200);
        QCOMPARE(e->Zoom(), 200);
        // At 200 % the caret is more than 1.5 times its height at 100 %.
        QVERIFY(e->cursorRect().height() > at100.height() * 3 / 2);
        QCOMPARE(e->document()->availableUndoSteps(), undoSteps); // zooming is not an edit
        // The margins grow with the page: the text starts 2 cm from the page's edge.
        e->moveCursor(QTextCursor::Start);
        // The second block is left-aligned in absolute terms, so its caret sits at the margin
        // rather than where centring put the first line.
        QTextCursor left(e->document());
        left.movePosition(QTextCursor::NextBlock);
        e->setTextCursor(left);
        e->setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
        e->horizontalScrollBar()->setValue(0);
        // The caret must lie within 4 px of what PageMmToPx gives for the 20 mm margin.
        QVERIFY2(std::abs(e->cursorRect().left() - PageMmToPx(20, 192)) < 4,
                 qPrintable(QString::number(e->cursorRect().left())));

        // "Новый" asks about the changes, then starts empty at 100 %.
        answer = IDCANCEL;
        // Cancel at the question keeps the document as it is.
        click(w, "actNew");
        QCOMPARE(asked.size(), 1);
        QVERIFY(!e->document()->isEmpty());
        answer = IDNO;
        // No discards the changes. The new document is empty, at 100 % and on the first ribbon
        // page.
        click(w, "actNew");
        QVERIFY(e->document()->isEmpty());
        QCOMPARE(e->Zoom(), 100);
        QCOMPARE(ribbon(&w)->currentIndex(), 0);
        w.close();
        QCOMPARE(asked.size(), 2); // nothing to ask about an untouched new document
    }

    // Typed as a user would: the keys of a word processor and text after the template's last line.
    void keysOfAWordProcessor() {
        TfrmModalSRVEdit w;
        w.LoadFromStream(storedTemplate(1), QStringLiteral("Лист"));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        TPageTextEdit* e = textEdit(&w);
        QApplication::setActiveWindow(&w);
        // Ctrl shortcuts are delivered only in the active window, so the test waits for
        // activation.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        e->setFocus();
        // Text after the last line keeps the font of the text it follows.
        QTest::keyClick(e, Qt::Key_End, Qt::ControlModifier);
        // The character just before the end gives the reference format for text typed after it.
        QTextCursor before = e->textCursor();
        before.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
        const QTextCharFormat last = before.charFormat();
        QVERIFY(!last.fontFamilies().toStringList().isEmpty());
        QTest::keyClick(e, Qt::Key_Return);
        typeText(e, QStringLiteral("Додаток"));
        // Ctrl+B, Ctrl+I and Ctrl+U while another ribbon tab is shown.
        ribbon(&w)->setCurrentIndex(1);
        QTest::keyClick(e, Qt::Key_B, Qt::ControlModifier);
        QTest::keyClick(e, Qt::Key_I, Qt::ControlModifier);
        QTest::keyClick(e, Qt::Key_U, Qt::ControlModifier);
        typeText(e, QStringLiteral("Жирний"));
        // A second Ctrl+B turns bold off, while italic and underline stay on.
        QTest::keyClick(e, Qt::Key_B, Qt::ControlModifier);
        typeText(e, QStringLiteral("Похилий"));
        const auto formatOf = [e](const QString& Word) {
            // A word that is not found gives an empty format, so its checks fail instead of
            // reading a null cursor.
            QTextCursor c = e->document()->find(Word);
            return c.isNull() ? QTextCharFormat() : c.charFormat();
        };
        const QTextCharFormat typed = formatOf(QStringLiteral("Додаток"));
        QCOMPARE(typed.fontFamilies(), last.fontFamilies());
        QCOMPARE(typed.fontPointSize(), last.fontPointSize());
        QCOMPARE(e->document()->defaultFont().family(), QStringLiteral("Times New Roman"));
        QVERIFY(!typed.font().bold());
        const QTextCharFormat bold = formatOf(QStringLiteral("Жирний"));
        QVERIFY(bold.font().bold());
        QVERIFY(bold.fontItalic());
        QVERIFY(bold.fontUnderline());
        QCOMPARE(bold.fontFamilies(), last.fontFamilies());
        const QTextCharFormat italic = formatOf(QStringLiteral("Похилий"));
        QVERIFY(!italic.font().bold());
        QVERIFY(italic.fontItalic());

        // Tab walks the template's table cell by cell and opens a row after the last one.
        QTextCursor c = e->document()->find(QStringLiteral("Найменування документа"));
        QVERIFY(!c.isNull());
        QTextTable* table = c.currentTable();
        QVERIFY(table);
        const int rows = table->rows();
        const int columns = table->columns();
        c.clearSelection();
        // The caret starts in the second-to-last cell of the last row.
        e->setTextCursor(table->cellAt(rows - 1, columns - 2).firstCursorPosition());
        QTest::keyClick(e, Qt::Key_Tab);
        // The first Tab moves to the last cell and adds no row.
        QCOMPARE(table->cellAt(e->textCursor()).column(), columns - 1);
        QCOMPARE(table->rows(), rows);
        // Tab in the last cell appends a row and moves to that row's first cell.
        QTest::keyClick(e, Qt::Key_Tab);
        QCOMPARE(table->rows(), rows + 1);
        QCOMPARE(table->cellAt(e->textCursor()).row(), rows);
        QCOMPARE(table->cellAt(e->textCursor()).column(), 0);
        typeText(e, QStringLiteral("Рахунок"));
        QCOMPARE(table->cellAt(rows, 0).firstCursorPosition().block().text(),
                 QStringLiteral("Рахунок"));
        // Backtab from the first cell of the new row goes to the last cell of the row above.
        QTest::keyClick(e, Qt::Key_Backtab);
        QCOMPARE(table->cellAt(e->textCursor()).row(), rows - 1);
        QCOMPARE(table->cellAt(e->textCursor()).column(), columns - 1);
        // Tab inside the table never inserts a tab character.
        QVERIFY(!e->toPlainText().contains(u'\t'));
        // Outside a table Tab is a tab character.
        QTest::keyClick(e, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(e, Qt::Key_Tab);
        QVERIFY(e->toPlainText().endsWith(u'\t'));
        answer = IDNO;
        w.close();
    }

    // The saved ODT, opened by LibreOffice, looks as the editor's own PDF:
    // the same paper, margins, fonts and column widths.
    void savedOdtOpensInLibreOffice() {
        // The search happens first, but the skip comes only after the editor's own checks, so
        // those run even without the office suite.
        const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        TfrmModalSRVEdit w;
        w.LoadFromStream(storedTemplate(1), QStringLiteral("Лист"));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        TDocPageSetup setup = textEdit(&w)->PageSetup();
        setup.Orientation = QPageLayout::Landscape;
        // Margins in millimetres, in QMarginsF's left, top, right, bottom order. The left margin
        // of 30 mm is checked again below.
        setup.MarginsMm = QMarginsF(30.0, 25.0, 15.0, 20.0);
        textEdit(&w)->SetPageSetup(setup);
        textEdit(&w)->moveCursor(QTextCursor::Start);
        typeText(textEdit(&w), QStringLiteral("Зразок тексту "));
        const QString file = dir.filePath(QStringLiteral("letter"));
        // The name has no extension. Saving with the first filter adds .odt, and the save clears
        // the modified flag.
        QVERIFY(saveAs(w, file));
        QVERIFY2(QFileInfo::exists(file + ".odt"), "the filter's extension is added");
        QVERIFY(!textEdit(&w)->document()->isModified());
        const QString own = dir.filePath(QStringLiteral("own.pdf"));
        QString error;
        // The editor's own PDF with the same setup is the reference for paper, fonts and word
        // positions.
        QVERIFY2(SaveDocumentPdf(*textEdit(&w)->document(), setup, own, &error), qPrintable(error));
        w.close();
        QVERIFY(asked.isEmpty());

        if (soffice.isEmpty())
            QSKIP("soffice (package libreoffice-writer-nogui) is not installed: the ODT is not "
                  "opened by LibreOffice");
        int code = 0;
        // A private office profile inside the temporary directory, given as a file URL, which this
        // option takes.
        const QString profile =
            QUrl::fromLocalFile(dir.filePath(QStringLiteral("lo-profile"))).toString();
        run(soffice,
            {QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless"),
             QStringLiteral("--convert-to"), QStringLiteral("pdf"), QStringLiteral("--outdir"),
             dir.filePath(QStringLiteral("out")), file + ".odt"},
            &code);
        QCOMPARE(code, 0);
        const QString pdf = dir.filePath(QStringLiteral("out/letter.pdf"));
        QVERIFY2(QFileInfo::exists(pdf), "LibreOffice converted the document");
        const QString text = run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        QVERIFY2(text.contains(QStringLiteral("Зразок тексту")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("СУПРОВІДНИЙ ЛИСТ")), qPrintable(text));

        // Paper and orientation.
        const auto pageSize = [](const QString& Pdf) {
            // An output without the size line gives an invalid size, which fails the comparisons.
            const QString info = run(QStringLiteral("pdfinfo"), {Pdf});
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral(R"(Page size:\s+([\d.]+) x ([\d.]+) pts)"))
                    .match(info);
            return m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble())
                                : QSizeF();
        };
        const QSizeF lo = pageSize(pdf), mine = pageSize(own);
        // The own PDF is landscape: it is wider than it is high.
        QVERIFY(mine.width() > mine.height());
        // The two papers must agree within 1 point in each direction.
        QVERIFY2(std::abs(lo.width() - mine.width()) < 1 &&
                     std::abs(lo.height() - mine.height()) < 1,
                 qPrintable(QStringLiteral("%1x%2 against %3x%4")
                                .arg(lo.width())
                                .arg(lo.height())
                                .arg(mine.width())
                                .arg(mine.height())));
        // Fonts: the template's serif face in both, never the sans fallback.
        const auto fonts = [](const QString& Pdf) {
            QSet<QString> names;
            // The first two lines are the table header. The first word of each other line is the
            // font name, and any subset prefix before '+' is dropped.
            const QStringList lines = run(QStringLiteral("pdffonts"), {Pdf}).split(u'\n');
            for (const QString& line : lines.mid(2)) {
                const QString name = line.section(u' ', 0, 0);
                if (!name.isEmpty()) names.insert(name.section(u'+', -1));
            }
            return names;
        };
        const QSet<QString> loFonts = fonts(pdf), myFonts = fonts(own);
        QVERIFY2(loFonts.contains(QStringLiteral("LiberationSerif")),
                 qPrintable(QStringList(loFonts.values()).join(u',')));
        QVERIFY2(myFonts.contains(QStringLiteral("LiberationSerif")),
                 qPrintable(QStringList(myFonts.values()).join(u',')));
        for (const QString& f : loFonts)
            QVERIFY2(!f.contains(QStringLiteral("Sans")), qPrintable(f));
        // Margins and column widths: where the words stand on the first page.
        const auto words = [](const QString& Pdf) {
            QList<std::pair<QString, QPointF>> out;
            const QString html =
                run(QStringLiteral("pdftotext"),
                    {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"),
                     QStringLiteral("-l"), QStringLiteral("1"), Pdf, QStringLiteral("-")});
            // Only the first page is read, and each word gives its text and its left and top
            // edges.
            static const QRegularExpression re(QStringLiteral(
                R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="[\d.]+" yMax="[\d.]+">([^<]*)</word>)re"));
            for (auto it = re.globalMatch(html); it.hasNext();) {
                const auto m = it.next();
                out.append(
                    {m.captured(3), QPointF(m.captured(1).toDouble(), m.captured(2).toDouble())});
            }
            return out;
        };
        const auto loWords = words(pdf), myWords = words(own);
        QVERIFY(!loWords.isEmpty() && !myWords.isEmpty());
        const auto leftTop = [](const QList<std::pair<QString, QPointF>>& W) {
            // The minimum x and the minimum y are taken separately, possibly from different words;
            // 1e9 is larger than any page.
            QPointF p(1e9, 1e9);
            for (const auto& [word, at] : W)
                p = QPointF(std::min(p.x(), at.x()), std::min(p.y(), at.y()));
            return p;
        };
        const QPointF loCorner = leftTop(loWords), myCorner = leftTop(myWords);
        // 72/25.4 is about 2.835 points per millimetre, so the 30 mm left margin is about 85
        // points.
        const double mmPt = 72.0 / 25.4;
        QVERIFY2(std::abs(myCorner.x() - 30 * mmPt) < 4, qPrintable(QString::number(myCorner.x())));
        QVERIFY2(
            std::abs(loCorner.x() - myCorner.x()) < 4,
            qPrintable(QStringLiteral("left %1 against %2").arg(loCorner.x()).arg(myCorner.x())));
        // The top edge is allowed a 6 point difference, the left edge 4 points.
        QVERIFY2(
            std::abs(loCorner.y() - myCorner.y()) < 6,
            qPrintable(QStringLiteral("top %1 against %2").arg(loCorner.y()).arg(myCorner.y())));
        // The third column of the document table (15 % after 8 % and 62 %).
        const auto xOf = [](const QList<std::pair<QString, QPointF>>& W, const QString& Word) {
            // Gives the first matching word, or -1 when the word is missing so the positive check
            // below fails.
            for (const auto& [word, at] : W)
                if (word == Word) return at.x();
            return -1.0;
        };
        const double loX = xOf(loWords, QStringLiteral("Номер")),
                     myX = xOf(myWords, QStringLiteral("Номер"));
        QVERIFY(loX > 0 && myX > 0);
        // The column's start may differ by up to 8 points between the two PDFs.
        QVERIFY2(std::abs(loX - myX) < 8,
                 qPrintable(QStringLiteral("column at %1 against %2").arg(loX).arg(myX)));
    }

    void savedPdfHasThePageSetUp() {
        QTemporaryDir dir;
        TfrmModalSRVEdit w;
        w.LoadFromStream(storedTemplate(1), QStringLiteral("Лист"));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // A5 (the second paper of the box), landscape, numbered pages, wider margins.
        ribbon(&w)->setCurrentIndex(1);
        child<QComboBox>(&w, "cbPageSize")->setFocus();
        // Down moves the page-size box from its first paper to the second.
        QTest::keyClick(child<QComboBox>(&w, "cbPageSize"), Qt::Key_Down);
        QCOMPARE(textEdit(&w)->PageSetup().PageSize, QPageSize::A5);
        click(w, "actLandscape");
        click(w, "actPageNumbers");
        // The dialog works in centimetres: 3.0 and 2.0 become 30 and 20 mm, while top and right
        // keep 10 mm.
        whenShown<TDocMarginsDlg>(helpers.get(), [](TDocMarginsDlg* d) {
            d->edLeft->setValue(3.0);
            d->edBottom->setValue(2.0);
            QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("btnOk")), Qt::LeftButton);
        });
        click(w, "actMargins");
        const TDocPageSetup s = textEdit(&w)->PageSetup();
        QCOMPARE(s.Orientation, QPageLayout::Landscape);
        QVERIFY(s.PageNumbers);
        QCOMPARE(s.MarginsMm, QMarginsF(30, 10, 10, 20));
        // And a second page of its own.
        textEdit(&w)->moveCursor(QTextCursor::End);
        ribbon(&w)->setCurrentIndex(2);
        click(w, "actPageBreak");
        typeText(textEdit(&w), QStringLiteral("Додаток"));
        QCOMPARE(textEdit(&w)->PageCount(), 2);

        const QString file = dir.filePath(QStringLiteral("letter.pdf"));
        // The filter stays at its first entry; the .pdf name alone yields the PDF that pdfinfo
        // reads below.
        QVERIFY(saveAs(w, file));
        const QString info = run(QStringLiteral("pdfinfo"), {file});
        // Landscape A5 is 595 by 419 or 420 points, and pdfinfo names the paper.
        QVERIFY2(info.contains(QRegularExpression(
                     QStringLiteral(R"(Page size:\s+595(\.\d+)? x 4(19|20)(\.\d+)? pts \(A5\))"))),
                 qPrintable(info));
        // The PDF has exactly as many pages as the editor counts.
        QVERIFY2(info.contains(QRegularExpression(
                     QStringLiteral(R"(Pages:\s+%1\n)").arg(textEdit(&w)->PageCount()))),
                 qPrintable(info));
        const QString text = run(QStringLiteral("pdftotext"),
                                 {QStringLiteral("-layout"), file, QStringLiteral("-")});
        QVERIFY2(text.contains(QStringLiteral("СУПРОВІДНИЙ ЛИСТ")), qPrintable(text));
        QVERIFY2(!text.contains(u'{'), "auto fields stay empty in the output");
        // A line holding only 2 is the printed number of the second page.
        QVERIFY2(text.contains(QRegularExpression(QStringLiteral(R"(^\s+2\s*$)"),
                                                  QRegularExpression::MultilineOption)),
                 "page numbers are printed");

        // A file that cannot be written is told, the window stays.
        asked.clear();
        // saveAs still returns true, since the dialog did appear. The failure comes as a single
        // message.
        QVERIFY(saveAs(w, dir.filePath(QStringLiteral("missing/folder/x.pdf"))));
        QCOMPARE(asked.size(), 1);
        QVERIFY(asked[0].text.contains(QStringLiteral("Не вдалося записати файл")));
        QVERIFY(w.isVisible());
    }

    // The system's print dialog, its file printer chosen as a user would.
    void printsThroughThePrintDialog() {
        QTemporaryDir dir;
        TfrmModalSRVEdit w;
        w.LoadFromStream(storedTemplate(3), QStringLiteral("Довіреність"));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QString file = dir.filePath(QStringLiteral("printed.pdf"));
        bool seen = false;
        whenShown<QPrintDialog>(helpers.get(), [&](QPrintDialog* d) {
            seen = true;
            // These are object names inside the print dialog. When either is missing, the dialog
            // is rejected and the file check below fails.
            auto* printers = d->findChild<QComboBox*>(QStringLiteral("printers"));
            auto* name = d->findChild<QLineEdit*>(QStringLiteral("filename"));
            if (!printers || !name) {
                d->reject();
                return;
            }
            // Picks an entry whose text contains PDF and which carries no item data; the last such
            // entry wins.
            for (int i = 0; i < printers->count(); ++i)
                if (printers->itemText(i).contains(QStringLiteral("PDF")) &&
                    !printers->itemData(i).isValid())
                    printers->setCurrentIndex(i);
            name->setText(file);
            d->accept();
        });
        ribbon(&w)->setCurrentIndex(1);
        click(w, "actPrint");
        QVERIFY(seen);
        QVERIFY2(QFileInfo::exists(file), "printed to the file chosen in the dialog");
        const QString info = run(QStringLiteral("pdfinfo"), {file});
        // The default paper is A4, and the document's name becomes the PDF title.
        QVERIFY2(info.contains(QStringLiteral("(A4)")), qPrintable(info));
        QVERIFY2(info.contains(QStringLiteral("Title:           Довіреність")), qPrintable(info));
        QVERIFY(asked.isEmpty());
    }

    void previewShowsThePages() {
        TfrmModalSRVEdit w;
        w.LoadFromStream(storedTemplate(1), QStringLiteral("Лист"));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        int pages = -1;
        whenShown<QPrintPreviewDialog>(helpers.get(), [&](QPrintPreviewDialog* d) {
            if (auto* view = d->findChild<QPrintPreviewWidget*>()) {
                // updatePreview lays out the pages before they are counted.
                view->updatePreview();
                pages = view->pageCount();
            }
            d->reject();
        });
        ribbon(&w)->setCurrentIndex(1);
        click(w, "actPreview");
        // The preview has exactly as many pages as the editor counts.
        QCOMPARE(pages, textEdit(&w)->PageCount());
    }

    void zoomIsUsedNextTime() {
        {
            TfrmModalSRVEdit w;
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            child<QSlider>(&w, "tbZoom")->setValue(150);
            QTest::keyClick(child<QSlider>(&w, "tbZoom"), Qt::Key_PageUp); // the slider's own step
            // PageUp adds the slider's page step, so the zoom passes 150.
            QVERIFY(textEdit(&w)->Zoom() > 150);
            // Closing the window writes the current zoom to the settings.
            w.close();
        }
        TXmlIniFile ini;
        QStringList stored;
        ini.ReadSectionValues(QStringLiteral("editor"), QStringLiteral("PrivateSettings"), stored);
        // The zoom is read back from the stored list of name=value pairs.
        const int zoom = ValueByName(stored, QStringLiteral("CurrentZoom")).toInt();
        QVERIFY2(zoom > 150, qPrintable(stored.join(u';')));
        // A new window, not even shown, starts at the stored zoom in the editor, the slider and
        // the label.
        TfrmModalSRVEdit again;
        QCOMPARE(textEdit(&again)->Zoom(), zoom);
        QCOMPARE(child<QSlider>(&again, "tbZoom")->value(), zoom);
        QCOMPARE(child<QLabel>(&again, "lblZoom")->text(), QStringLiteral("%1%").arg(zoom));
    }
};

PELMO_QTEST_MAIN(TestSRVEditor)
#include "test_srveditor.moc"
