// The editor page as the user meets it: undo of a change, the unfilled-fields
// dialog's jump, the pickers' answers, the form's controls and a save.
#include "appevents.h"
#include "certsplit.h"
#include "certsplitcommand.h"
#include "datacache.h"
#include "dbtestenv.h"
#include "editorpage.h"
#include "langtext.h"
#include "msgbox.h"
#include "msghook.h"
#include "showerrors.h"
#include "testenv.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSqlQuery>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <functional>
#include <memory>

// Each private slot is one Qt Test case. init and cleanup build and tear down a database, a data
// cache and an editor page around every case.
class TestEditorPage : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TTestDatabase> db;
    // The scroll area owns the page after setWidget, so resetting it in cleanup deletes the page
    // too.
    std::unique_ptr<QScrollArea> area;
    TEditorPage* page = nullptr;
    // One recorded picker request: the directory number, the search text and whether the short
    // view was asked for. picks collects these instead of opening a picker window.
    struct TPick {
        int dir;
        QString search;
        bool shortView;
    };
    QList<TPick> picks;
    QObjectList located;

    // Runs Act on the unfilled-fields dialog once it is up; closes it after a while whatever
    // happens.
    void whenDialog(std::function<void(TfrmShowErrors*)> Act) {
        // The timer is a child of the test object and polls every 20 ms. The shared tries counter
        // counts ticks upward from 0 while no dialog is seen, and upward from -1000 after Act has
        // run.
        auto* t = new QTimer(this);
        auto tries = std::make_shared<int>(0);
        connect(t, &QTimer::timeout, this, [t, tries, Act] {
            TfrmShowErrors* dlg = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<TfrmShowErrors*>(w); d && d->isVisible()) dlg = d;
            // A visible dialog seen for the first time gets Act, and the counter jumps to -1000 so
            // that Act never runs twice. If the dialog is still up afterwards, ticks climb from
            // -1000, and only past -900, about 100 ticks or two seconds later, is the dialog
            // rejected.
            if (dlg && *tries >= 0) {
                *tries = -1000;
                Act(dlg);
            } else if (dlg && ++*tries > -900) {
                dlg->reject(); // the action did not close it
            }
            // The timer stops and deletes itself once the dialog has gone after Act. It also stops
            // after 251 ticks, about five seconds, when no dialog ever appeared.
            if (!dlg && *tries < 0) {
                t->stop();
                t->deleteLater();
            } else if (!dlg && ++*tries > 250) {
                t->stop();
                t->deleteLater();
            }
        });
        // Started before the call that shows the dialog, the timer keeps firing while that call
        // waits for an answer.
        t->start(20);
    }
    // The grid is found by its object name. line and memo return null when the control has another
    // widget type.
    TGoodsGrid* grid() { return page->findChild<TGoodsGrid*>(kGoodsGrid); }
    QLineEdit* line(const char* n) {
        return qobject_cast<QLineEdit*>(page->Control(QLatin1String(n)));
    }
    QPlainTextEdit* memo(const char* n) {
        return qobject_cast<QPlainTextEdit*>(page->Control(QLatin1String(n)));
    }
    // ClearEditor runs first, then every non-grid control that is still blank gets a value by its
    // kind. Dates get 1 March 2026, times 09:30, lookups EN, and anything else "Text of <name>".
    // Controls that ClearEditor already filled keep their values.
    void fill() {
        TEditorContent c;
        ClearEditor(c);
        for (const TEditorControl& ctl : EditorControls()) {
            const QString n = QLatin1String(ctl.Name);
            if (ctl.Kind == TControlKind::Grid || !c.IsBlank(n)) continue;
            c.SetValue(n, ctl.Kind == TControlKind::Date   ? QVariant(QDate(2026, 3, 1))
                          : ctl.Kind == TControlKind::Time ? QVariant(QTime(9, 30))
                          : ctl.Kind == TControlKind::Lookup
                              ? QVariant(QStringLiteral("EN"))
                              : QVariant(QStringLiteral("Text of %1").arg(n)));
        }
        // These texts then overwrite the generated values of the named fields.
        const std::pair<const char*, const char*> sample[] = {
            {"col3_cor_cli_name", "Muster Handels GmbH"},
            {"col3_cor_cli_adr", "Hauptstrasse 12, 10115 Berlin"},
            {"ed_cor_number", "UA 123456"},
            {"ed_cor_btw2_name", "EUROPEAN UNION"},
            {"ed_cor_trn_detail", "By road, truck AA1234BB"},
            {"ed_cor_remarks", "-"},
            {"ed_cor_iss_cust_name", "Київська митниця"},
            {"ed_cor_iss_place", "Kyiv"},
            {"ed_cor_iss_name", "I. Petrenko"},
            {"ed_cor_fill_place", "Kyiv"},
            {"ed_cor_fill_name", "O. Shevchenko"},
            {"ed_order_conds", "Wholly obtained in Ukraine"},
            {"ed_order_docs", "Invoice INV-1 of 01.02.2026"},
            {"ed_cor_md_num", "UA100000/2026/000123"},
            {"ed_cor_md_type", "EK10"},
            {"ed_order_place", "Kyiv"},
            {"ed_order_issued", "O. Shevchenko, director"}};
        for (const auto& [k, v] : sample)
            c.SetValue(k, QString::fromUtf8(v));
        // Client and destination codes are set together with their matching country names.
        c.SetValue("col1_cor_cli_code", "14360570");
        c.SetValue("col1_cor_cli_name", "ТОВ «Ромашка»");
        c.SetValue("col1_cor_cli_adr", "вул. Шевченка, 1, Київ");
        c.SetValue("col1_cor_cli_cnt", "UA");
        c.SetValue("col1_cor_cli_cnt_name", "UKRAINE");
        c.SetValue("col3_cor_cli_cnt", "DE");
        c.SetValue("col3_cor_cli_cnt_name", "GERMANY");
        c.SetValue("ed_cor_btw2_code", "EU");
        c.SetValue("ed_cor_dest_code", "DE");
        c.SetValue("ed_cor_dest_name", "GERMANY");
        // The row carries a name, quantity 1200.5, unit 166 with name kg, invoice INV-1 and its
        // date. The second row differs only in its name, so rows can be told apart by gcName.
        TGoodsRow r;
        r.Cells = {QStringLiteral("Sunflower oil, refined, in bottles of 1 l"),
                   1200.5,
                   QStringLiteral("166"),
                   QStringLiteral("kg"),
                   QStringLiteral("INV-1"),
                   QDate(2026, 2, 1)};
        TGoodsRow r2 = r;
        r2.Cells[gcName] = QStringLiteral("Honey");
        c.Goods = {r, r2};
        page->SetContent(c);
    }

private Q_SLOTS:
    void init() {
        // Each case gets a new SQLite database, and the data cache instance is created on its
        // remote connection before the page is built.
        db = std::make_unique<TTestDatabase>(TEngine::SQLite);
        QVERIFY(db->Ok());
        TDataCache::CreateInstance(&db->Remote());
        area = std::make_unique<QScrollArea>();
        area->resize(900, 700);
        page = new TEditorPage;
        page->SetRemote(&db->Remote());
        area->setWidget(page);
        page->AttachScrollArea(area.get());
        picks.clear();
        // The opener only records each request, so picker answers are sent by hand with
        // SendAppMessage.
        page->SetPickerOpener([this](int d, const QString& s, bool sv) {
            picks << TPick{d, s, sv};
        });
        // Waiting for an active window matters for the focus checks in the cases.
        area->show();
        area->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(area.get()));
        // Every case starts from a new certificate.
        page->NewCertificate();
    }
    // The message hook is cleared first so that one case's answers cannot reach the next. The
    // area, and with it the page, goes before the cache and the database the page was given.
    void cleanup() {
        SetMessageHook({});
        area.reset();
        TDataCache::FreeInstance();
        db.reset();
    }

    void formHasItsControlsFramesAndTabOrder() {
        // At zoom 100 the page has a fixed size, and neighbouring frames share a border line. For
        // example, pnlBox1 covers x 40 to 410 and pnlBox2 starts at 410.
        QCOMPARE(page->size(), QSize(822, 1334));
        const struct {
            const char* name;
            QRect rect;
        } frames[] = {{"pnlBox1", {40, 40, 371, 184}},    {"pnlBox2", {410, 40, 371, 184}},
                      {"pnlBox3", {40, 223, 371, 177}},   {"pnlBox45", {410, 223, 371, 177}},
                      {"pnlBox6", {40, 399, 371, 88}},    {"pnlBox7", {410, 399, 371, 88}},
                      {"pnlGoods", {40, 486, 741, 416}},  {"pnlBox11", {40, 901, 371, 180}},
                      {"pnlBox12", {410, 901, 371, 180}}, {"pnlApp", {40, 1080, 741, 212}}};
        for (const auto& f : frames) {
            auto* w = page->findChild<QFrame*>(QLatin1String(f.name));
            QVERIFY2(w, f.name);
            QCOMPARE(w->geometry(), f.rect);
        }
        // Every listed control must exist as a child widget under its name.
        for (const TEditorControl& c : EditorControls())
            QVERIFY2(page->findChild<QWidget*>(QLatin1String(c.Name)), c.Name);
        // Tab from the first field walks the form in order.
        QStringList walked;
        page->FocusControl("col1_cor_cli_code");
        // The walk stops after 40 steps, when the focus is lost, or when a field repeats. A tab
        // order that loops early therefore shows up as a short list.
        for (int i = 0; i < 40; ++i) {
            QWidget* f = QApplication::focusWidget();
            if (!f || walked.contains(f->objectName())) break;
            walked << f->objectName();
            page->FocusNextField(true);
        }
        // The expected order is EditorControls' order without the grid.
        QStringList expected;
        for (const TEditorControl& c : EditorControls())
            if (c.Kind != TControlKind::Grid) expected << QLatin1String(c.Name);
        QCOMPARE(walked, expected);
        // The zoom scales the page and its boxes.
        page->SetZoom(150);
        // Zoom 150 multiplies each number by 1.5 and drops the fraction: 822 becomes 1233, 1334
        // becomes 2001, and pnlGoods' width of 741 becomes 1111.
        QCOMPARE(page->size(), QSize(1233, 2001));
        QCOMPARE(page->findChild<QFrame*>("pnlGoods")->geometry(), QRect(60, 729, 1111, 624));
    }

    void newCertificateDefaults() {
        // A new certificate starts with Ukraine as the origin and the same date in col_date and
        // the fill date. Nothing counts as changed, so Save is off.
        QCOMPARE(line("ed_cor_orig_code")->text(), QString("UA"));
        QCOMPARE(line("ed_cor_orig_name")->text(), QString("UKRAINE"));
        QCOMPARE(line("col_date")->text(), line("ed_cor_fill_date")->text());
        QCOMPARE(page->Mode(), TEditorMode::emNew);
        QVERIFY(!page->DataChanged());
        QVERIFY(!page->SaveEnabled());
    }

    void saveStaysDisabledAfterCancelUndidTheOnlyChange() {
        // The spy counts DataChangedChanged emissions. Typing into one field and undoing it should
        // emit exactly two, one on and one off.
        QSignalSpy changed(page, &TEditorPage::DataChangedChanged);
        QPlainTextEdit* remarks = memo("ed_cor_remarks");
        page->FocusControl("ed_cor_remarks");
        QVERIFY(remarks->hasFocus());
        // Cancel stays off until the focused field differs from the value it had.
        QVERIFY(!page->CancelEnabled());
        QTest::keyClicks(remarks, "abc");
        QVERIFY(page->DataChanged());
        QVERIFY(page->SaveEnabled());
        QVERIFY(page->CancelEnabled());
        // CancelClick restores the focused field. Because that was the only change, the
        // data-changed state clears as well.
        page->CancelClick();
        QCOMPARE(remarks->toPlainText(), QString());
        QVERIFY(!page->DataChanged());
        QVERIFY(!page->SaveEnabled());
        QVERIFY(!page->CancelEnabled());
        QCOMPARE(changed.count(), 2);
        // Two fields changed, one undone: still changed.
        QTest::keyClicks(remarks, "x");
        // Only the number field, which has the focus, is undone. The x left in the remarks keeps
        // the page changed.
        page->FocusControl("ed_cor_number");
        QTest::keyClicks(line("ed_cor_number"), "12");
        page->CancelClick();
        QVERIFY(page->DataChanged());
    }

    void unfilledFieldsDoubleClickFocusesTheFieldAndRefusesTheSave() {
        // Only the address is cleared after fill, so the dialog lists exactly one unfilled field.
        LanguageScope ua(1058);
        fill();
        memo("col1_cor_cli_adr")->clear();
        page->SetDataChanged(true);
        bool seen = false;
        int rows = 0;
        QString first, question;
        // The lambda captures locals by reference. That works because it runs while
        // SaveCertificate is still waiting on the dialog.
        whenDialog([&](TfrmShowErrors* dlg) {
            seen = true;
            rows = dlg->lbErrors->count();
            first = dlg->lbErrors->item(0)->text();
            question = dlg->lblQuestion->text();
            // doItemsLayout makes the row's rectangle valid before its centre is clicked. The
            // double click on the row jumps to the field and counts as declining the save.
            dlg->lbErrors->doItemsLayout();
            const QRect r = dlg->lbErrors->visualItemRect(dlg->lbErrors->item(0));
            QTest::mouseClick(dlg->lbErrors->viewport(), Qt::LeftButton, {}, r.center());
            QTest::mouseDClick(dlg->lbErrors->viewport(), Qt::LeftButton, {}, r.center());
        });
        // The refused save leaves no row in cert, the page still counts as changed, and the focus
        // ends on the field the row named.
        QVERIFY(!page->SaveCertificate(false));
        QVERIFY(seen);
        QCOMPARE(rows, 1);
        QCOMPARE(first, QString::fromUtf8("Графа 1: Адреса"));
        QCOMPARE(question, QString::fromUtf8("Зберігати дані сертифікату?"));
        QTRY_COMPARE(QApplication::focusWidget(), page->Control("col1_cor_cli_adr"));
        QSqlQuery q(db->Db());
        QVERIFY(q.exec("SELECT COUNT(*) FROM cert") && q.next());
        QCOMPARE(q.value(0).toInt(), 0);
        QVERIFY(page->DataChanged());
        // Yes saves.
        whenDialog([](TfrmShowErrors* dlg) { dlg->btnYes->click(); });
        page->SetLocateTarget(this);
        // Answering Yes saves, switches to edit mode with a positive id and clears the changed
        // state.
        QVERIFY(page->SaveCertificate(false));
        QVERIFY(page->CorId() > 0);
        QCOMPARE(page->Mode(), TEditorMode::emEdit);
        QVERIFY(!page->DataChanged());
    }

    void pickerAnswersFillTheBoxes() {
        // Content with only the language set makes the boxes start empty.
        page->SetContent([] {
            TEditorContent c;
            ClearEditor(c);
            c.SetValue("ed_cor_lang", "EN");
            return c;
        }());
        // Box 3's country button.
        line("col3_cor_cli_cnt")->setText("P");
        // The text typed into the code field becomes the picker's search, and the country button
        // asks for the full view.
        page->findChild<QAction*>("col3_cor_cli_cntButton")->trigger();
        QCOMPARE(picks.size(), 1);
        QCOMPARE(picks[0].dir, 100);
        QCOMPARE(picks[0].search, QString("P"));
        QVERIFY(!picks[0].shortView);
        // The answer names directory 100. The code is taken from A2CODE, while the name comes from
        // the data cache rather than from the answer's NAME_EN.
        SendAppMessage(page, WM_DIRSELECT, 100, 0,
                       "<dir count=\"1\"><record><A2CODE>PL</A2CODE><NAME_EN>POLAND "
                       "(picked)</NAME_EN></record></dir>");
        QCOMPARE(line("col3_cor_cli_cnt")->text(), QString("PL"));
        QCOMPARE(line("col3_cor_cli_cnt_name")->text(), QString("POLAND")); // the cache's name wins
        QVERIFY(!page->HasErrorMark("col3_cor_cli_cnt"));
        QVERIFY(page->DataChanged());
        // Box 2 opens the short view.
        page->findChild<QAction*>("ed_cor_btw2_codeButton")->trigger();
        QVERIFY(picks.last().shortView);
        SendAppMessage(page, WM_DIRSELECT, 100, 0,
                       "<dir><record><A2CODE>FR</A2CODE></record></dir>");
        QCOMPARE(line("ed_cor_btw2_code")->text(), QString("FR"));
        QCOMPARE(line("ed_cor_btw2_name")->text(), QString("FRANCE"));
        // The button is forgotten after its answer: a second answer has no target.
        SendAppMessage(page, WM_DIRSELECT, 100, 0,
                       "<dir><record><A2CODE>IT</A2CODE></record></dir>");
        QCOMPARE(line("ed_cor_btw2_code")->text(), QString("FR"));

        // The exporter from the clients.
        line("col1_cor_cli_code")->setText("1436");
        page->findChild<QAction*>("col1_cor_cli_codeButton")->trigger();
        QCOMPARE(picks.last().dir, 200);
        QCOMPARE(picks.last().search, QString("1436"));
        // The client answer fills the name, address and country name from its own fields, and for
        // the unknown country QQ the answer's name stays. The code 14360571 fails the
        // control-digit check.
        SendAppMessage(page, WM_DIRSELECT, 200, 0,
                       "<dir><record><COR_CLI_CODE>14360571</COR_CLI_CODE><COR_CLI_NAME>Exporter</"
                       "COR_CLI_NAME>"
                       "<COR_CLI_ADR>Street 1</COR_CLI_ADR><COR_CLI_CNT>QQ</COR_CLI_CNT>"
                       "<COR_CLI_CNT_NAME>Nowhere</COR_CLI_CNT_NAME></record></dir>");
        QCOMPARE(memo("col1_cor_cli_name")->toPlainText(), QString("Exporter"));
        QCOMPARE(memo("col1_cor_cli_adr")->toPlainText(), QString("Street 1"));
        QCOMPARE(line("col1_cor_cli_cnt_name")->text(), QString("Nowhere"));
        QVERIFY2(page->HasErrorMark("col1_cor_cli_code"), "control digit wrong");
        QVERIFY2(page->HasErrorMark("col1_cor_cli_cnt"), "unknown country");
        // The consignee from the clients.
        page->findChild<QToolButton*>("col3_client")->click();
        // The consignee button sends no search text. The known country DE in its answer gets its
        // name from the cache.
        QCOMPARE(picks.last().dir, 200);
        QCOMPARE(picks.last().search, QString());
        SendAppMessage(page, WM_DIRSELECT, 200, 0,
                       "<dir><record><COR_CLI_NAME>Consignee</COR_CLI_NAME><COR_CLI_CNT>DE</"
                       "COR_CLI_CNT></record></dir>");
        QCOMPARE(memo("col3_cor_cli_name")->toPlainText(), QString("Consignee"));
        QCOMPARE(line("col3_cor_cli_cnt_name")->text(), QString("GERMANY"));

        // Goods: from the directory, the unit picker, the Excel answer.
        page->GoodFromBtnClick();
        // An answer from directory 400 adds one goods row from G_NAME and the unit fields.
        QCOMPARE(picks.last().dir, 400);
        SendAppMessage(page, WM_DIRSELECT, 400, 0,
                       "<dir><record><G_NAME>Honey</G_NAME><G_UNIT_CODE>166</"
                       "G_UNIT_CODE><G_UNIT_NAME>kg</G_UNIT_NAME>"
                       "</record></dir>");
        QCOMPARE(grid()->Rows().size(), 1);
        QCOMPARE(grid()->Rows()[0].Cells[gcName].toString(), QString("Honey"));
        // A directory 300 answer goes to the unit cells of the current row, so the current index
        // is set first. CODE fills the unit code and LATCODE the unit name.
        grid()->setCurrentIndex(grid()->Model()->index(0, gcUnitCode));
        SendAppMessage(page, WM_DIRSELECT, 300, 0,
                       "<dir><record><CODE>112</CODE><LATCODE>l</LATCODE></record></dir>");
        QCOMPARE(grid()->Rows()[0].Cells[gcUnitCode].toString(), QString("112"));
        QCOMPARE(grid()->Rows()[0].Cells[gcUnitName].toString(), QString("l"));
        // A 500 answer with clear set to 1 replaces every row. Each column element puts its value
        // into the cell at its index, and index 0 is the name.
        SendAppMessage(page, WM_DIRSELECT, 500, 0,
                       "<dir><clear>1</clear><record><column><index>0</index><value>Nuts</value></"
                       "column></record></dir>");
        QCOMPARE(grid()->Rows().size(), 1);
        QCOMPARE(grid()->Rows()[0].Cells[gcName].toString(), QString("Nuts"));
    }

    void goodsCommands() {
        fill();
        // ResetChangeFlags clears the change that fill caused, so DataChanged afterwards comes
        // from the duplicate.
        page->ResetChangeFlags();
        QStandardItemModel* m = grid()->Model();
        grid()->setCurrentIndex(m->index(0, 0));
        // Duplicating row 0 appends the copy as the third row, without its invoice date.
        page->DblGoodBtnClick();
        QCOMPARE(m->rowCount(), 3);
        QCOMPARE(grid()->Rows()[2].Cells[gcName], grid()->Rows()[0].Cells[gcName]);
        QVERIFY(grid()->Rows()[2].Cells[gcInvDate].isNull());
        QVERIFY(page->DataChanged());
        // Deleting a named line asks; No keeps it.
        QStringList asked;
        int answer = IDNO;
        // The hook records each message box text and returns answer. The first delete, answered
        // IDNO, asks and keeps the row; the second, answered IDYES, removes it.
        SetMessageHook([&](const TMessageRequest& r) {
            asked << r.text;
            return answer;
        });
        page->DelGoodBtnClick();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(m->rowCount(), 3);
        answer = IDYES;
        page->DelGoodBtnClick();
        QCOMPARE(m->rowCount(), 2);
        // A line without a name goes without a question.
        page->AddGoodBtnClick();
        // Posted events are flushed so the added row is in the model before it is selected.
        QCoreApplication::sendPostedEvents();
        grid()->setCurrentIndex(m->index(2, 1));
        // The unnamed row is deleted without a question, so asked stays at two.
        page->DelGoodBtnClick();
        QCOMPARE(asked.size(), 2);
        QCOMPARE(m->rowCount(), 2);
        // An unknown unit code is dropped silently; a known one brings its name.
        QVERIFY(!page->CheckUnitCode(0, "Q99", QVariant()));
        // CheckUnitCode refuses Q99 without a message box. For 166 it accepts the code and writes
        // a unit name into the row.
        QVERIFY(page->CheckUnitCode(0, "166", QVariant()));
        QVERIFY(!grid()->Rows()[0].Cells[gcUnitName].toString().isEmpty());
    }

    void recordsThroughThePage() {
        fill();
        // The unfilled-fields question is answered yes without showing a dialog.
        page->SetUnfilledAsk([](const QString&, const TWarnList&) { return true; });
        page->SetLocateTarget(page); // any receiver
        QVERIFY(page->SaveCertificate(false));
        const int id = page->CorId();
        // A second client cannot lock it while the editor holds it.
        std::unique_ptr<TdmRemote> other = db->SecondClient("other");
        // A second client connection shows the lock: locking fails while the editor holds the
        // certificate and succeeds after LeaveEditor.
        QVERIFY(!other->TryLockRecord("cert", id));
        page->LeaveEditor();
        QVERIFY(other->TryLockRecord("cert", id));
        QStringList boxes;
        SetMessageHook([&](const TMessageRequest& r) {
            boxes << r.text;
            return IDOK;
        });
        // Opening a record that another client has locked is refused, with the kEditLocked text
        // shown once.
        QVERIFY(!page->EditCertificate(id, false));
        QCOMPARE(boxes, QStringList{GetLangText(kEditLocked)});
        // A copy of a locked one is allowed and new.
        QVERIFY(page->EditCertificate(id, true));
        // A copy is allowed despite the lock. It is new, has id 0, carries today's fill date and
        // copies both goods rows.
        QCOMPARE(page->Mode(), TEditorMode::emNew);
        QCOMPARE(page->CorId(), 0);
        QCOMPARE(line("ed_cor_fill_date")->text(), QDate::currentDate().toString("dd.MM.yyyy"));
        QCOMPARE(grid()->Rows().size(), 2);
        // After the unlock, edit mode loads the stored client name with nothing marked as changed.
        other->UnlockRecord("cert", id);
        QVERIFY(page->EditCertificate(id, false));
        QCOMPARE(page->Mode(), TEditorMode::emEdit);
        QCOMPARE(memo("col1_cor_cli_name")->toPlainText(), QString::fromUtf8("ТОВ «Ромашка»"));
        QVERIFY(!page->DataChanged());
        // The question when leaving with changes; Yes saves.
        page->FocusControl("ed_cor_remarks");
        // The cursor is moved to the end so that the typed text is appended to the remarks.
        memo("ed_cor_remarks")->moveCursor(QTextCursor::End);
        QTest::keyClicks(memo("ed_cor_remarks"), " more");
        boxes.clear();
        SetMessageHook([&](const TMessageRequest& r) {
            boxes << r.text;
            return IDYES;
        });
        // AskSaveChanges asks exactly once, and the Yes answer writes the remarks to the database.
        page->AskSaveChanges(true);
        QCOMPARE(boxes.size(), 1);
        QVERIFY(!page->DataChanged());
        QSqlQuery q(db->Db());
        QVERIFY(q.exec(QString("SELECT cor_remarks FROM cert WHERE cor_id = %1").arg(id)) &&
                q.next());
        QVERIFY(q.value(0).toString().contains(" more"));
        // A screenshot at zoom 100 is saved only when the environment variable names a file.
        if (!qEnvironmentVariableIsEmpty("PELMO_EDITOR_SCREENSHOT")) {
            page->SetZoom(100);
            page->grab().save(qEnvironmentVariable("PELMO_EDITOR_SCREENSHOT"));
        }
    }

    void splitCommandSavesFirstThenOpensTheNewCertificate() {
        fill();
        // A third goods row, Walnuts, is appended so that the certificate has three lines to
        // split.
        TEditorContent c = page->Content();
        TGoodsRow third = c.Goods.last();
        third.Cells[gcName] = QStringLiteral("Walnuts");
        c.Goods << third;
        page->SetContent(c);
        page->SetDataChanged(true); // as typing leaves it
        page->SetUnfilledAsk([](const QString&, const TWarnList&) { return true; });
        QList<int> asked;
        int opened = -1;
        // One item fits the box (the print layout is the main window's to tell).
        connect(page, &TEditorPage::SplitRequested, this, [&] {
            // The layout callback records the id it is asked about and answers that one item fits.
            // RunSplitCommand then keeps one row on the saved certificate and moves the rest to a
            // new one, and opened receives its result.
            opened = RunSplitCommand(*page, db->Remote(),
                                     [&asked](int CorId, QString*) -> std::optional<int> {
                                         asked << CorId;
                                         return 1;
                                     });
        });
        QStringList boxes;
        SetMessageHook([&](const TMessageRequest& r) {
            boxes << r.text;
            return IDOK;
        });
        // Clicking the split button emits SplitRequested, which runs the command through the
        // connection above.
        QToolButton* button = page->findChild<QToolButton*>("btnGoodSplit");
        QVERIFY(button);
        QCOMPARE(button->text(),
                 GetLangText("Продолжить на новом сертификате|Продовжити на новому сертифікаті"));
        button->click();
        QCOMPARE(asked.size(), 1);
        const int original = asked[0];
        QVERIFY2(original > 0, "the typed certificate was saved first");
        // The new id differs from the saved one, and the single message box names it.
        QVERIFY(opened > 0 && opened != original);
        QCOMPARE(boxes.size(), 1);
        QVERIFY(boxes[0].contains(QString::number(opened)));
        // The new one is in the editor, its goods numbered from 1, without a number.
        QCOMPARE(page->CorId(), opened);
        QCOMPARE(page->Mode(), TEditorMode::emEdit);
        // Honey, the second row of the original, now leads the new certificate, while the original
        // keeps one row in cert_goods.
        QCOMPARE(grid()->Rows().size(), 2);
        QCOMPARE(grid()->Rows()[0].Cells[gcName].toString(), QStringLiteral("Honey"));
        QCOMPARE(line("ed_cor_number")->text(), QString());
        QVERIFY(!page->DataChanged());
        QSqlQuery q(db->Db());
        QVERIFY(
            q.exec(QString("SELECT count(*) FROM cert_goods WHERE cor_id = %1").arg(original)) &&
            q.next());
        QCOMPARE(q.value(0).toInt(), 1);
        // The editor holds the new one's lock, not the original's any more.
        std::unique_ptr<TdmRemote> other = db->SecondClient("other");
        // The lock has moved: another client cannot lock the new certificate but can lock the
        // original.
        QVERIFY(!other->TryLockRecord("cert", opened));
        QVERIFY(other->TryLockRecord("cert", original));
        other->UnlockRecord("cert", original);
        // Sent already: refused with its reason, once; the editor stays where it is.
        QVERIFY(q.exec(
            QString("INSERT INTO mail_files (dir, filetime, cor_id, filename, description, sentby) "
                    "VALUES (0, '2026-03-04 10:00:00', %1, 'x.imfx', 'customs@example.invalid', 1)")
                .arg(opened)));
        // The mail_files row just inserted with the new id is what marks that certificate as sent.
        boxes.clear();
        opened = -1;
        button->click();
        // The refusal makes the command return 0. The grid keeps its two rows, and no third
        // certificate is written.
        QCOMPARE(opened, 0);
        QCOMPARE(boxes,
                 QStringList{SplitOutcomeText({TSplitOutcome::Sent, 0, {}, {}}, page->CorId())});
        QCOMPARE(grid()->Rows().size(), 2);
        QVERIFY(q.exec("SELECT count(*) FROM cert") && q.next());
        QCOMPARE(q.value(0).toInt(), 2);
    }

    void unfilledFieldsDialogKeys() {
        // The second warning names the grid as GoodsGrid; the jump check below relies on it.
        const TWarnList warn = {{"first", "col1_cor_cli_adr"}, {"second", "GoodsGrid"}};
        {
            TfrmShowErrors dlg(page, "question?", warn);
            dlg.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dlg));
            // The first row is current on opening. Down past the last row moves the focus to the
            // Yes button.
            QCOMPARE(dlg.lbErrors->currentRow(), 0);
            QVERIFY(dlg.lbErrors->hasFocus() || QApplication::focusWidget() == nullptr);
            dlg.lbErrors->setFocus();
            QTest::keyClick(dlg.lbErrors, Qt::Key_Down);
            QCOMPARE(dlg.lbErrors->currentRow(), 1);
            QTest::keyClick(dlg.lbErrors, Qt::Key_Down);
            QVERIFY(dlg.btnYes->hasFocus());
        }
        {
            // Enter on a row jumps: the dialog answers No and the owner is told.
            TfrmShowErrors dlg(page, "question?", warn);
            dlg.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dlg));
            dlg.lbErrors->setFocus();
            // Return on the second row rejects the dialog and moves the focus to the grid named by
            // that row.
            dlg.lbErrors->setCurrentRow(1);
            QTest::keyClick(dlg.lbErrors, Qt::Key_Return);
            QCOMPARE(dlg.result(), int(QDialog::Rejected));
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(grid()));
        }
        {
            TfrmShowErrors dlg(page, "question?", warn);
            dlg.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dlg));
            // Escape rejects the dialog as well.
            QTest::keyClick(&dlg, Qt::Key_Escape);
            QCOMPARE(dlg.result(), int(QDialog::Rejected));
        }
        // Enter answers the button that has the focus.
        for (const bool yes : {true, false}) {
            // For each answer, the chosen button gets the focus and a Return. ShowUnfilledFields
            // returns true only for Yes.
            whenDialog([yes](TfrmShowErrors* dlg) {
                QPushButton* b = yes ? dlg->btnYes : dlg->btnNo;
                b->setFocus();
                QTest::keyClick(b, Qt::Key_Return);
            });
            QCOMPARE(ShowUnfilledFields(page, "question?", warn), yes);
        }
        // Plain clicks give the same answers as Return.
        whenDialog([](TfrmShowErrors* dlg) { dlg->btnYes->click(); });
        QVERIFY(ShowUnfilledFields(page, "question?", warn));
        whenDialog([](TfrmShowErrors* dlg) { dlg->btnNo->click(); });
        QVERIFY(!ShowUnfilledFields(page, "question?", warn));
    }

    void tabbingThroughAnUnchangedCountryCodeKeepsTheName() {
        fill();
        QLineEdit* name = line("col3_cor_cli_cnt_name");
        // The name is typed by hand and the change flags are reset, so any later change can only
        // come from leaving the code field.
        name->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(name, "Deutschland");
        page->ResetChangeFlags();
        QLineEdit* code = line("col3_cor_cli_cnt");
        code->setFocus(Qt::TabFocusReason);
        // Tabbing through an unchanged code keeps the typed name and marks nothing as changed.
        QTest::keyClick(code, Qt::Key_Tab);
        QCOMPARE(name->text(), QStringLiteral("Deutschland"));
        QVERIFY(!page->DataChanged());
        // A changed code does fill in its name.
        code->setFocus(Qt::TabFocusReason);
        QTest::keyClick(code, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(code, "PL");
        // After the code is replaced with PL, leaving the field fills in the matching country
        // name.
        QTest::keyClick(code, Qt::Key_Tab);
        QCOMPARE(name->text(), QStringLiteral("POLAND"));
    }

    void cancelInTheGridReloadsTheStoredLines() {
        fill();
        page->SetUnfilledAsk([](const QString&, const TWarnList&) { return true; });
        // After this save, the grid's rows are the stored lines that Cancel must bring back.
        QVERIFY(page->SaveCertificate(true));
        const QList<TGoodsRow> stored = grid()->Rows();
        QStandardItemModel* m = grid()->Model();
        grid()->setFocus();
        // One changed cell and one removed row both count as changes. Cancel with the grid focused
        // reloads every stored line, not only the last edit.
        m->setData(m->index(0, gcName), QStringLiteral("changed"));
        grid()->Model()->removeRow(1);
        QVERIFY(page->DataChanged());
        QVERIFY(page->CancelEnabled());
        page->CancelClick();
        QCOMPARE(grid()->Rows(), stored);
        QVERIFY(!page->DataChanged());
        QVERIFY(!page->CancelEnabled());
    }

    void typedUnknownUnitCodeIsRevertedSilently() {
        fill();
        QStandardItemModel* m = grid()->Model();
        const QModelIndex unit = m->index(0, gcUnitCode);
        grid()->setFocus();
        // Editing the cell opens a line-edit delegate that takes the focus.
        grid()->setCurrentIndex(unit);
        grid()->edit(unit);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        editor->setText("Q99");
        // The commit is queued, so the focus must return and posted events be flushed before the
        // cell is read back. The unknown Q99 is then replaced by the earlier 166, with no message.
        QTest::keyClick(editor, Qt::Key_Return); // the delegate commits queued
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(grid())); // editor closed
        QCoreApplication::sendPostedEvents();
        QCOMPARE(unit.data(Qt::EditRole).toString(), QString("166"));
        grid()->edit(unit);
        editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        editor->setText("112");
        QTest::keyClick(editor, Qt::Key_Return);
        // The known code 112 is kept, and the unit name is replaced, so kg is gone.
        QTRY_COMPARE(unit.data(Qt::EditRole).toString(), QString("112"));
        QVERIFY(m->index(0, gcUnitName).data(Qt::EditRole).toString() != QString("kg"));
    }

    void wheelAndDragScrollThePage() {
        QScrollBar* v = area->verticalScrollBar();
        QCOMPARE(v->value(), 0);
        // A wheel delta of -120, one notch down, scrolls 90 pixels.
        QWheelEvent down(QPointF(50, 50), area->viewport()->mapToGlobal(QPointF(50, 50)), {},
                         QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(area->viewport(), &down);
        QCOMPARE(v->value(), 90);
        // 240 is two notches up, 180 pixels. From 90 that would be -90, so the value is clamped to
        // 0.
        QWheelEvent up(QPointF(50, 50), area->viewport()->mapToGlobal(QPointF(50, 50)), {},
                       QPoint(0, 240), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(area->viewport(), &up);
        QCOMPARE(v->value(), 0); // clamped to the range
        // Dragging the page by a free spot: the grabbed point follows the pointer.
        const QPoint spot(30, 300); // left of the frames
        // x 30 lies left of the frames, which start at 40, so the press lands on the page itself.
        QTest::mousePress(page, Qt::LeftButton, {}, spot);
        QMouseEvent move(QEvent::MouseMove, QPointF(spot.x(), spot.y() - 100),
                         page->mapToGlobal(QPointF(spot.x(), spot.y() - 100)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(page, &move);
        QTest::mouseRelease(page, Qt::LeftButton, {}, QPoint(spot.x(), spot.y() - 100));
        // Dragging the pointer up by 100 pixels scrolls down by the same 100.
        QCOMPARE(v->value(), 100);
        // The last new row nobody typed into is not saved.
        fill();
        // The ask lets the save through only with an empty warning list. The new row nobody typed
        // into is dropped by the save, so two rows remain.
        page->AddGoodBtnClick();
        QCoreApplication::sendPostedEvents();
        page->SetUnfilledAsk([](const QString&, const TWarnList& w) { return w.isEmpty(); });
        QVERIFY(page->SaveCertificate(true));
        QCOMPARE(grid()->Rows().size(), 2);
    }

    void editingCommandsAndKeys() {
        QLineEdit* e = line("ed_order_place");
        page->FocusControl("ed_order_place");
        e->setText(QString::fromUtf8("київ місто"));
        // With nothing selected, ToUpper acts on the whole text.
        page->EditCommand(TEditCommand::ToUpper);
        QCOMPARE(e->text(), QString::fromUtf8("КИЇВ МІСТО"));
        // With the first four characters selected, FirstUpper changes only them: київ becomes
        // Київ, and МІСТО stays as it was.
        e->setSelection(0, 4);
        page->EditCommand(TEditCommand::FirstUpper);
        QCOMPARE(e->text(), QString::fromUtf8("Київ МІСТО"));
        page->EditCommand(TEditCommand::SelectAll);
        page->EditCommand(TEditCommand::ToLower);
        QCOMPARE(e->text(), QString::fromUtf8("київ місто"));
        // Delete removes the selection, which SelectAll made the whole text.
        page->EditCommand(TEditCommand::Delete);
        QCOMPARE(e->text(), QString());
        // Enter moves on; the last field keeps it; Up on the first field stays.
        QTest::keyClick(e, Qt::Key_Return);
        // col_date follows ed_order_place in the field order.
        QCOMPARE(QApplication::focusWidget(), page->Control("col_date"));
        page->FocusControl("ed_order_issued");
        // ed_order_issued is the last field, so Down leaves the focus there.
        QTest::keyClick(page->Control("ed_order_issued"), Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), page->Control("ed_order_issued"));
        page->EditCommand(TEditCommand::FirstField);
        QCOMPARE(QApplication::focusWidget(), page->Control("col1_cor_cli_code"));
        QTest::keyClick(page->Control("col1_cor_cli_code"), Qt::Key_Up);
        QCOMPARE(QApplication::focusWidget(), page->Control("col1_cor_cli_code"));
        // Down from the first field moves to the client name.
        QTest::keyClick(page->Control("col1_cor_cli_code"), Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), page->Control("col1_cor_cli_name"));
        // The frame darkens while one of its fields has the focus.
        auto* box1 = page->findChild<QFrame*>("pnlBox1");
        auto* box2 = page->findChild<QFrame*>("pnlBox2");
        // box2 has no focused field and gives the light colour. box1 holds the focused code field,
        // so each of its channels is cut to 95 percent; for example, 240 gives 228.
        const QColor light = box2->palette().color(QPalette::Window);
        QCOMPARE(box1->palette().color(QPalette::Window),
                 QColor(light.red() * 95 / 100, light.green() * 95 / 100, light.blue() * 95 / 100));
        // EDRPOU and country checks mark the field when it is left.
        page->FocusControl("col1_cor_cli_code");
        // Leaving the code field with 00000001 marks it as wrong, and box1 returns to the light
        // colour.
        QTest::keyClicks(page->Control("col1_cor_cli_code"), "00000001");
        page->FocusControl("ed_cor_number");
        QVERIFY(page->HasErrorMark("col1_cor_cli_code"));
        QCOMPARE(box1->palette().color(QPalette::Window), light);
        // Drop-down lists ignore the wheel.
        auto* cb = qobject_cast<QComboBox*>(page->Control("ed_cor_lang"));
        const int before = cb->currentIndex();
        QWheelEvent wheel(QPointF(5, 5), cb->mapToGlobal(QPointF(5, 5)), {}, QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // A wheel event sent straight to the combo box leaves its current index unchanged.
        QApplication::sendEvent(cb, &wheel);
        QCOMPARE(cb->currentIndex(), before);
    }
};

PELMO_QTEST_MAIN(TestEditorPage)
#include "test_editorpage.moc"
