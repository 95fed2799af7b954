// The directory picker offscreen, on a real certificate database.
#include "appevents.h"
#include "datacache.h"
#include "dbtestenv.h"
#include "formsettings.h"
#include "freedir.h"
#include "langtext.h"
#include "msgbox.h"
#include "msghook.h"
#include "testenv.h"
#include "textcrc.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

namespace {

// One WM_DIRSELECT as the sink received it: the event's WParam (the directory id, compared with
// 100 in countryAnswer), its text (the XML that ParseDirAnswer reads back) and the QObject carried
// in its data.
struct TAnswer {
    qintptr dirId;
    QString xml;
    QObject* sender;
};

// The window that asked: keeps every WM_DIRSELECT it gets.
class TAnswerSink : public QWidget {
public:
    // Kept in arrival order; init replaces the whole sink, so each test starts with no answers.
    QList<TAnswer> answers;

protected:
    // Only WM_DIRSELECT is recorded. Setting Result to 1 and returning true marks it handled;
    // every other event goes to QWidget::event unchanged.
    bool event(QEvent* e) override {
        if (TAppEvent::Is(e, WM_DIRSELECT)) {
            auto* a = static_cast<TAppEvent*>(e);
            answers << TAnswer{a->WParam(), a->Text(), a->Data().value<QObject*>()};
            a->Result = 1;
            return true;
        }
        return QWidget::event(e);
    }
};

// Deferred deletions are run first, then every other posted event, then deletions again, so a
// deleteLater scheduled while those other events are handled is also carried out; tests rely on
// this when they check that a QPointer to a closed picker has become null.
void flushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// Each test opens its own database through openDb. init gives it a fresh answer sink and a message
// hook; cleanup tears down in reverse: pickers, sink, hook, data cache, database.
class TestFreeDir : public QObject {
    Q_OBJECT

    std::unique_ptr<TTestDatabase> db;
    // The parent handed to every picker and the receiver of its answers.
    std::unique_ptr<TAnswerSink> sink;
    // Every message box request the hook caught since init or since a test cleared it; no real
    // dialog is shown.
    QList<TMessageRequest> boxes;
    // What the hook returns for every box; IDYES lets delete confirmations go through.
    int boxAnswer = IDYES;

    // Without a configured PostgreSQL server this returns false with a warning, so the PostgreSQL
    // data row fails at its QVERIFY instead of running against nothing. On success the data cache
    // is created on the remote connection; cleanup frees it.
    bool openDb(TEngine engine) {
        if (engine == TEngine::PostgreSQL && !TPgTestServer::Configured()) {
            qWarning("the PostgreSQL fixture did not run");
            return false;
        }
        db = std::make_unique<TTestDatabase>(engine);
        if (!db->Ok()) return false;
        TDataCache::CreateInstance(&db->Remote());
        return true;
    }
    // QVERIFY2 here returns only from this helper; the calling test carries on, but QtTest has
    // already recorded the failure with the driver's error text and the SQL.
    void exec(const QString& sql) {
        QSqlQuery q(db->Db());
        QVERIFY2(q.exec(sql), qPrintable(q.lastError().text() + " in " + sql));
    }
    // A failed or empty query yields the string "<no row>", which is neither null nor a number, so
    // checks such as isNull() or a count comparison fail on a missing row rather than pass by
    // accident.
    QVariant scalar(const QString& sql) {
        QSqlQuery q(db->Db());
        if (!q.exec(sql) || !q.next()) return QVariant(QStringLiteral("<no row>"));
        return q.value(0);
    }
    // Arguments are passed on in OpenDirectoryPicker's own order, with the sink as the asking
    // window; a null result means the picker could not open, as openingErrors expects.
    TfrmFreeInfo* open(int dirId, const QString& search = {}, const QString& filter = {},
                       bool shortView = false, int zoom = 100) {
        TfrmFreeInfo* w =
            OpenDirectoryPicker(zoom, dirId, sink.get(), search, filter, shortView, &db->Remote());
        // Keys reach window shortcuts only in the active window.
        if (w) QApplication::setActiveWindow(w);
        return w;
    }
    // The grid row whose record has Value in Field; -1.
    static int rowWhere(TfrmFreeInfo* w, const char* field, const QString& value) {
        TDirModel* m = w->Model();
        // Rows whose RecordOfRow is negative, such as group headers, are skipped; the first row
        // whose field's string form matches exactly wins.
        for (int r = 0; r < m->rowCount(); ++r) {
            const int rec = m->RecordOfRow(r);
            if (rec >= 0 && m->FieldValue(rec, QString::fromLatin1(field)).toString() == value)
                return r;
        }
        return -1;
    }
    // The window's controls, by object name.
    static QAction* act(TfrmFreeInfo* w, const char* name) {
        // findChild searches all descendants and gives null when no action has that name.
        return w->findChild<QAction*>(QLatin1String(name));
    }
    static TFreeDirGrid* grid(TfrmFreeInfo* w) {
        return w->findChild<TFreeDirGrid*>(QStringLiteral("grdDir"));
    }
    static TSearchBox* searchBox(TfrmFreeInfo* w) {
        return w->findChild<TSearchBox*>(QStringLiteral("cbContext"));
    }
    static QLabel* label(TfrmFreeInfo* w, const char* name) {
        return w->findChild<QLabel*>(QLatin1String(name));
    }
    // Reads the field from the record behind the focused row, as a string.
    static QString focused(TfrmFreeInfo* w, const char* field) {
        return w->Model()->FieldValue(w->FocusedRecord(), QString::fromLatin1(field)).toString();
    }
    // Types into the search box and presses Find; whether something was found.
    static bool search(TfrmFreeInfo* w, const QString& text) {
        // The text is set directly, without key events; when it leaves Find disabled, nothing is
        // triggered and false comes back.
        searchBox(w)->setEditText(text);
        if (!act(w, "ActFind")->isEnabled()) return false;
        act(w, "ActFind")->trigger();
        // In searchPrefersPrefixInAnyCase a state of 1 follows a match at the start of a cell and
        // 2 a match found only inside one; any positive state counts as found.
        return w->SearchState() > 0;
    }
    // Data rows for tests that run on both engines.
    static void engines() {
        QTest::addColumn<TEngine>("engine");
        QTest::newRow("SQLite") << TEngine::SQLite;
        QTest::newRow("PostgreSQL") << TEngine::PostgreSQL;
    }

private Q_SLOTS:
    void init() {
        sink = std::make_unique<TAnswerSink>();
        boxes.clear();
        boxAnswer = IDYES;
        // Every box request is recorded and answered with the current boxAnswer.
        SetMessageHook([this](const TMessageRequest& r) {
            boxes << r;
            return boxAnswer;
        });
    }

    // Open pickers are closed and deleted before the cache and the database go, since they were
    // opened on db->Remote().
    void cleanup() {
        // Only top-level pickers are closed here; nested pickers and other widgets are left to
        // their owners.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TfrmFreeInfo*>(w)) w->close();
        flushDeletes();
        sink.reset();
        SetMessageHook({});
        TDataCache::FreeInstance();
        db.reset();
    }

    // Three goods, of which only "ПШЕНИЦЯ озима" starts with the searched text, while the other
    // two contain it later in the name.
    void searchPrefersPrefixInAnyCase() {
        LanguageScope uk(LANG_UKRAINIAN);
        QVERIFY(openDb(TEngine::SQLite));
        exec("INSERT INTO goods (g_name, g_unit_code, g_unit_name) VALUES ('Борошно пшеничне', "
             "'166', 'kg')");
        exec("INSERT INTO goods (g_name, g_unit_code, g_unit_name) VALUES ('ПШЕНИЦЯ озима', '168', "
             "'t')");
        exec("INSERT INTO goods (g_name, g_unit_code, g_unit_name) VALUES ('Висівки пшеничні', "
             "'166', 'kg')");
        QPointer<TfrmFreeInfo> w = open(400);
        QVERIFY(w);
        // The three inserted rows are the whole list.
        QCOMPARE(w->Model()->DataRowCount(), 3);

        // The variants differ only in case and surrounding spaces; each focuses the prefix match
        // and highlights the trimmed, lower-case text.
        for (const char* text : {"пшен", "Пшен", "  пШЕН "}) {
            QVERIFY(search(w, QString::fromUtf8(text)));
            QCOMPARE(focused(w, "g_name"), QStringLiteral("ПШЕНИЦЯ озима"));
            QCOMPARE(w->SearchState(), 1);
            QCOMPARE(w->HighlightText(), QStringLiteral("пшен"));
        }
        // History keeps the raw text as typed, newest first, one entry for each of the three
        // searches.
        QCOMPARE(w->History().first(), QStringLiteral("  пШЕН "));
        QCOMPARE(w->History().size(), 3);

        // Find Next goes on with matches anywhere in the cell, then stops.
        QVERIFY(act(w, "ActFindNext")->isEnabled());
        // From the prefix match, Find Next moves on to a row with the text later in its name.
        act(w, "ActFindNext")->trigger();
        QCOMPARE(focused(w, "g_name"), QStringLiteral("Висівки пшеничні"));
        // The second trigger finds nothing further: focus stays and Find Next becomes disabled.
        act(w, "ActFindNext")->trigger();
        QCOMPARE(focused(w, "g_name"), QStringLiteral("Висівки пшеничні"));
        QVERIFY(!act(w, "ActFindNext")->isEnabled());

        // Only inside a cell: the second pass finds it.
        QVERIFY(search(w, QStringLiteral("ничне")));
        QCOMPARE(focused(w, "g_name"), QStringLiteral("Борошно пшеничне"));
        // The state shows the match came from the in-cell pass, not the prefix pass.
        QCOMPARE(w->SearchState(), 2);
        // Nothing found: the focus stays where it was.
        QVERIFY(!search(w, QStringLiteral("кава")));
        // Text made only of spaces and a tab finds nothing either, whether Find is disabled for it
        // or the search runs empty.
        QVERIFY(!search(w, QStringLiteral(" \t ")));
        QCOMPARE(focused(w, "g_name"), QStringLiteral("Борошно пшеничне"));
        // A failed search clears the highlight but keeps the focus.
        QCOMPARE(w->HighlightText(), QString());
        // The window deletes itself on close; after the flush the QPointer is null.
        w->close();
        flushDeletes();
        QVERIFY(!w);

        // The caller's search: found, no history, no Find Next.
        w = open(400, QStringLiteral("ВИСІВ"));
        QVERIFY(w);
        QCOMPARE(focused(w, "g_name"), QStringLiteral("Висівки пшеничні"));
        // Find Next stays disabled after the caller's search.
        QVERIFY(!act(w, "ActFindNext")->isEnabled());
        // The history shown is the one stored by the earlier window; the caller's search adds
        // nothing to it.
        QCOMPARE(w->History().size(), 5);
    }

    // Directory 100 opened with the short view requested: the picker fills the short list with
    // three codes by itself and marks the view as automatic.
    void countryPickerForBox2StartsShort() {
        LanguageScope uk(LANG_UKRAINIAN);
        QVERIFY(openDb(TEngine::SQLite));
        QPointer<TfrmFreeInfo> w = open(100, {}, {}, true);
        QVERIFY(w);
        QVERIFY(w->ShortViewMode());
        QVERIFY(w->AutoShortView());
        QCOMPARE(w->ShortArray(), QStringList({"EF", "EU", "ME"}));
        QCOMPARE(w->Model()->DataRowCount(), 3);
        QCOMPARE(w->windowTitle(), QStringLiteral("Країни  (скорочений)"));
        QCOMPARE(label(w, "lblCount")->text(), QStringLiteral("Позицій: 3"));
        // In the short view New is disabled, the row indicator column is hidden and the reset
        // action offers the full list.
        QVERIFY(!act(w, "ActionNew")->isEnabled());
        QVERIFY(grid(w)->verticalHeader()->isHidden());
        QCOMPARE(act(w, "ActionResetViewMode")->text(), QStringLiteral("Повний перелік"));
        w->close();
        flushDeletes();
        // Settings are kept per directory in a section named "freedir" followed by its id.
        const QString section = QStringLiteral("freedir100");
        // An automatic short view writes its items (numbered from 0, so "EU", the second, is
        // switem1) but not the "shortview" flag.
        QCOMPARE(ReadPrivateValue(section, "shortview"), QString());
        QCOMPARE(ReadPrivateValue(section, "switem1"), QStringLiteral("EU"));

        // Not stored: the next plain opening shows the full list.
        w = open(100);
        QVERIFY(w);
        QVERIFY(!w->ShortViewMode());
        QVERIFY(w->Model()->DataRowCount() > 200);
        QCOMPARE(w->windowTitle(), QStringLiteral("Країни "));
        // Chosen by the user (F5) it is stored.
        QVERIFY(w->isActiveWindow());
        QTest::keyClick(grid(w), Qt::Key_F5);
        QVERIFY(w->ShortViewMode());
        w->close();
        flushDeletes();
        // A short view the user chose is stored as "1", so the next plain opening starts short,
        // and not as an automatic view.
        QCOMPARE(ReadPrivateValue(section, "shortview"), QStringLiteral("1"));
        w = open(100);
        QVERIFY(w && w->ShortViewMode() && !w->AutoShortView());
    }

    // Directory 300 starts with an empty short list: the reset action is disabled and asking for
    // the short view is ignored.
    void shortListCommands() {
        LanguageScope ru(LANG_RUSSIAN);
        QVERIFY(openDb(TEngine::SQLite));
        QPointer<TfrmFreeInfo> w = open(300);
        QVERIFY(w);
        QVERIFY(w->ShortArray().isEmpty());
        QVERIFY(!act(w, "ActionResetViewMode")->isEnabled());
        w->SetShortViewMode(true);
        QVERIFY(!w->ShortViewMode());

        const int kg = rowWhere(w, "code", "166");
        QVERIFY(kg >= 0);
        w->FocusRow(kg);
        // F8 adds the focused row's code; that row's vertical header then shows the short-list
        // mark.
        QTest::keyClick(grid(w), Qt::Key_F8);
        QCOMPARE(w->ShortArray(), QStringList({"166"}));
        QCOMPARE(w->Model()->headerData(kg, Qt::Vertical).toString(), TDirModel::ShortMark());
        // An indicator click toggles a row.
        const int t = rowWhere(w, "code", "168");
        w->ToggleShortValue(t);
        // Values keep the order in which they were added.
        QCOMPARE(w->ShortArray(), QStringList({"166", "168"}));
        // With a non-empty list the reset action switches to the short view, which shows only the
        // two listed rows.
        act(w, "ActionResetViewMode")->trigger();
        QVERIFY(w->ShortViewMode());
        QCOMPARE(w->Model()->DataRowCount(), 2);
        QCOMPARE(w->windowTitle(), QStringLiteral("Единицы измерения  (краткий)"));
        // In the short view the move action removes rows from the list instead of adding them.
        QCOMPARE(act(w, "ActionMove")->text(), QStringLiteral("Исключить из краткого списка"));
        // Removing the last values goes back to the full list.
        grid(w)->selectAll();
        act(w, "ActionMove")->trigger();
        // Emptying the list also leaves the short view.
        QVERIFY(w->ShortArray().isEmpty());
        QVERIFY(!w->ShortViewMode());
        w->close();
        flushDeletes();
        // On close no items remain and the view is stored as "0".
        QCOMPARE(ReadPrivateValue("freedir300", "switem0"), QString());
        QCOMPARE(ReadPrivateValue("freedir300", "shortview"), QStringLiteral("0"));
    }

    void deletingClientsInUse_data() { engines(); }
    // A client referenced by a certificate's cor_cli2_id may not be deleted while the directory's
    // ISACTIVE flag is unset.
    void deletingClientsInUse() {
        QFETCH(TEngine, engine);
        LanguageScope uk(LANG_UKRAINIAN);
        QVERIFY(openDb(engine));
        exec("INSERT INTO cert_client (cor_cli_code, cor_cli_name) VALUES ('11111111', 'Used')");
        exec("INSERT INTO cert_client (cor_cli_code, cor_cli_name) VALUES ('22222222', 'Free')");
        const QString used =
            scalar("SELECT cor_cli_id FROM cert_client WHERE cor_cli_name = 'Used'").toString();
        exec(QStringLiteral("INSERT INTO cert (cor_type, cor_cli2_id) VALUES (1, %1)").arg(used));

        QPointer<TfrmFreeInfo> w = open(200);
        QVERIFY(w);
        w->FocusRow(rowWhere(w, "cor_cli_name", "Used"));
        // The Delete key is refused with one warning box and no confirmation; the row stays in the
        // table and the window stays open.
        QTest::keyClick(grid(w), Qt::Key_Delete);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].caption, QStringLiteral("Попередження"));
        QCOMPARE(boxes[0].text,
                 QStringLiteral("Вилучення даних клієнта неможливе!\r\nБуде порушена цілісність "
                                "оформлених сертифікатів."));
        QCOMPARE(scalar("SELECT count(*) FROM cert_client").toInt(), 2);
        QVERIFY(w);

        // A client no certificate uses: asked, then deleted.
        boxes.clear();
        w->FocusRow(rowWhere(w, "cor_cli_name", "Free"));
        act(w, "ActionDelete")->trigger();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QStringLiteral("Вилучити виділену позицію ?"));
        QCOMPARE(boxes[0].caption, QStringLiteral("Клієнти"));
        // The confirmation is a yes/no question; the hook answers IDYES, so the client goes from
        // both the table and the grid.
        QCOMPARE(boxes[0].flags, MB_ICONQUESTION | MB_YESNO | MB_TASKMODAL);
        QCOMPARE(scalar("SELECT count(*) FROM cert_client").toInt(), 1);
        QCOMPARE(w->Model()->DataRowCount(), 1);
        w->close();
        flushDeletes();

        // With ISACTIVE set for the directory any client may go.
        exec("UPDATE dirlist SET ISACTIVE = TRUE WHERE id = 200");
        // Reopened so the picker reads the changed directory flag; now only the confirmation is
        // asked and the used client is deleted too.
        w = open(200);
        QVERIFY(w);
        boxes.clear();
        w->FocusRow(rowWhere(w, "cor_cli_name", "Used"));
        act(w, "ActionDelete")->trigger();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QStringLiteral("Вилучити виділену позицію ?"));
        QCOMPARE(scalar("SELECT count(*) FROM cert_client").toInt(), 0);
    }

    void customsOfficeGetsMainOfficeAndStartDate_data() { engines(); }
    // Customs offices opened with a filter for offices valid today.
    void customsOfficeGetsMainOfficeAndStartDate() {
        QFETCH(TEngine, engine);
        QVERIFY(openDb(engine));
        // Makes sure the code inserted below does not already exist in the starting data.
        exec("DELETE FROM duane WHERE code = 'UA100100'");
        QPointer<TfrmFreeInfo> w = open(700, {}, ValidTodayFilter(&db->Remote()));
        QVERIFY(w);
        // Grouped by main office; the expired office is not shown.
        QCOMPARE(w->GroupColumn(), 0);
        QVERIFY(!w->Model()->IsDataRow(0));
        QCOMPARE(w->Model()->data(w->Model()->index(0, 0)).toString(),
                 QStringLiteral("Київська митниця"));
        QCOMPARE(rowWhere(w, "code", "UA125000"), -1);
        const int shown = w->Model()->DataRowCount();

        act(w, "ActionNew")->trigger();
        // While inserting, Select is disabled and Save is shown.
        QCOMPARE(w->Model()->State(), TDirState::Insert);
        QVERIFY(!act(w, "ActionSelect")->isEnabled());
        QVERIFY(act(w, "ActionSave")->isVisible());
        const int row = grid(w)->currentIndex().row();
        TDirModel* m = w->Model();
        QVERIFY(m->setData(m->index(row, m->ColumnOfField("CODE")), QStringLiteral("UA100100")));
        QVERIFY(m->setData(m->index(row, m->ColumnOfField("NAME")), QStringLiteral("Бориспіль")));
        act(w, "ActionSave")->trigger();
        QCOMPARE(m->State(), TDirState::Browse);
        // Neither rootkey nor date_s was set through the grid, yet the saved record has a main
        // office and today's start date.
        QCOMPARE(scalar("SELECT rootkey FROM duane WHERE code = 'UA100100'").toInt(), 100);
        QCOMPARE(scalar("SELECT date_s FROM duane WHERE code = 'UA100100'").toDate(),
                 QDate::currentDate());
        // The new record joins the grid and keeps the focus.
        QCOMPARE(m->DataRowCount(), shown + 1);
        QCOMPARE(focused(w, "code"), QStringLiteral("UA100100"));

        // A record the database refuses (same code) stays in editing.
        act(w, "ActionNew")->trigger();
        const int again = grid(w)->currentIndex().row();
        QVERIFY(m->setData(m->index(again, m->ColumnOfField("CODE")), QStringLiteral("UA100100")));
        act(w, "ActionSave")->trigger();
        // The save failed on the duplicate code, so the model stays in Insert; Cancel then drops
        // the new row, leaving the grid and the table as they were.
        QCOMPARE(m->State(), TDirState::Insert);
        act(w, "ActionCancel")->trigger();
        QCOMPARE(m->State(), TDirState::Browse);
        QCOMPARE(m->DataRowCount(), shown + 1);
        QCOMPARE(scalar("SELECT count(*) FROM duane WHERE code = 'UA100100'").toInt(), 1);

        // The short view has no groups.
        w->FocusRow(rowWhere(w, "code", "UA205010"));
        // In the full view the move action adds the focused row to the short list; switching to
        // the short view then shows that one row as a data row, with no group header above it.
        act(w, "ActionMove")->trigger();
        act(w, "ActionResetViewMode")->trigger();
        QCOMPARE(m->rowCount(), 1);
        QVERIFY(m->IsDataRow(0));
    }

    void officesUnderMainOffice() {
        QVERIFY(openDb(TEngine::SQLite));
        // Opened with a filter on one main office: three offices, the third column hidden.
        QPointer<TfrmFreeInfo> w = open(800, {}, QStringLiteral("rootkey=205"));
        QVERIFY(w);
        QCOMPARE(w->Model()->DataRowCount(), 3);
        QVERIFY(grid(w)->isColumnHidden(2));
        act(w, "ActionNew")->trigger();
        TDirModel* m = w->Model();
        const int row = grid(w)->currentIndex().row();
        // Column 0 is set by index here, not by field name.
        QVERIFY(m->setData(m->index(row, 0), QStringLiteral("UA205030")));
        // Ctrl+S saves like the Save action; the new office takes rootkey 205 from the filter
        // without it being set.
        QTest::keyClick(grid(w), Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(m->State(), TDirState::Browse);
        QCOMPARE(scalar("SELECT rootkey FROM duane WHERE code = 'UA205030'").toInt(), 205);
    }

    void emptyRowSendsNothingAndCloses() {
        QVERIFY(openDb(TEngine::SQLite));
        // A goods row whose name is NULL.
        exec("INSERT INTO goods (g_name) VALUES (NULL)");
        QPointer<TfrmFreeInfo> w = open(400);
        QVERIFY(w);
        w->FocusRow(0);
        QVERIFY(act(w, "ActionSelect")->isEnabled());
        // Selecting such a row sends no answer, yet the picker still closes.
        act(w, "ActionSelect")->trigger();
        flushDeletes();
        QVERIFY(!w);
        QVERIFY(sink->answers.isEmpty());
    }

    void countryAnswer() {
        QVERIFY(openDb(TEngine::SQLite));
        // The search "ua" opens the countries with the row whose A2CODE is "UA" focused.
        QPointer<TfrmFreeInfo> w = open(100, QStringLiteral("ua"));
        QVERIFY(w);
        QCOMPARE(focused(w, "A2CODE"), QStringLiteral("UA"));
        // Return selects: one WM_DIRSELECT reaches the sink with the directory id and an XML
        // answer, and the picker closes.
        QTest::keyClick(grid(w), Qt::Key_Return);
        flushDeletes();
        QVERIFY(!w);
        QCOMPARE(sink->answers.size(), 1);
        const TAnswer& a = sink->answers[0];
        QCOMPARE(a.dirId, qintptr(100));
        const QList<TDirAnswerRecord> recs = ParseDirAnswer(a.xml);
        QCOMPARE(recs.size(), 1);
        QCOMPARE(DirAnswerValue(recs[0], "A2CODE"), QStringLiteral("UA"));
        QCOMPARE(DirAnswerValue(recs[0], "NAME_EN"), QStringLiteral("UKRAINE"));
        QCOMPARE(DirAnswerValue(recs[0], "NAME_RU"), QStringLiteral("Украина"));
        QCOMPARE(DirAnswerValue(recs[0], "NAME_UK"), QStringLiteral("Україна"));
        // The XML root carries the number of records it holds.
        QVERIFY(a.xml.contains(QStringLiteral("<dir count=\"1\">")));
    }

    // A new client's country is picked in a nested picker opened on its country cell, with "DE" as
    // the search.
    void nestedCountryPickForClient() {
        QVERIFY(openDb(TEngine::SQLite));
        QPointer<TfrmFreeInfo> w = open(200);
        QVERIFY(w);
        act(w, "ActionNew")->trigger();
        TDirModel* m = w->Model();
        const int row = grid(w)->currentIndex().row();
        QVERIFY(m->setData(m->index(row, m->ColumnOfField("COR_CLI_NAME")),
                           QStringLiteral("Acme GmbH")));
        QVERIFY(
            m->setData(m->index(row, m->ColumnOfField("COR_CLI_ADR")), QStringLiteral("Street 1")));
        w->OpenNestedPicker(m->index(row, m->ColumnOfField("COR_CLI_CNT")), QStringLiteral("DE"));
        QPointer<TfrmFreeInfo> nested = qobject_cast<TfrmFreeInfo*>(w->ChildWindow());
        QVERIFY(nested);
        // The nested picker is the country directory, focused on the searched code.
        QCOMPARE(nested->DirId(), 100);
        QCOMPARE(focused(nested, "A2CODE"), QStringLiteral("DE"));
        act(nested, "ActionSelect")->trigger();
        flushDeletes();
        QVERIFY(!nested);
        QVERIFY(w);
        // Selecting in the nested picker fills both the code and the country name into the record
        // being edited, and sends nothing to the sink.
        QCOMPARE(m->FieldValue(m->EditRecord(), "cor_cli_cnt").toString(), QStringLiteral("DE"));
        QCOMPARE(m->FieldValue(m->EditRecord(), "cor_cli_cnt_name").toString(),
                 QStringLiteral("GERMANY"));
        QVERIFY(sink->answers.isEmpty());
        act(w, "ActionSave")->trigger();
        QCOMPARE(m->State(), TDirState::Browse);
        // Saving stores a CRC of the client's code, name, address and country; the code is empty
        // here.
        QCOMPARE(scalar("SELECT crc FROM cert_client WHERE cor_cli_name = 'Acme GmbH'").toInt(),
                 TextCrc32(ClientCrcText("", "Acme GmbH", "Street 1", "DE")));
    }

    void checkBoxCellWritesAtOnce_data() { engines(); }
    // A directory built on a table of its own through dirlist and dirfield rows, to check how a
    // boolean and a date column are edited.
    void checkBoxCellWritesAtOnce() {
        QFETCH(TEngine, engine);
        QVERIFY(openDb(engine));
        exec("CREATE TABLE flags (id INTEGER PRIMARY KEY, name VARCHAR(20), active BOOLEAN, since "
             "DATE)");
        exec("INSERT INTO flags (id, name) VALUES (1, 'one')");
        exec("INSERT INTO dirlist (id, NAME, FILENAME, ISACTIVE) VALUES (950, 'Флаги|Прапорці', "
             "'flags', TRUE)");
        exec(
            "INSERT INTO dirfield (ID, COLINDEX, FIELDNAME, CAPTION, VISIBLE, COLWIDTH, FIELDTYPE) "
            "VALUES (950, 1, 'NAME', 'Имя|Назва', TRUE, 100, 1)");
        exec(
            "INSERT INTO dirfield (ID, COLINDEX, FIELDNAME, CAPTION, VISIBLE, COLWIDTH, FIELDTYPE) "
            "VALUES (950, 2, 'ACTIVE', 'Вкл|Увімк', TRUE, 40, 4)");
        exec(
            "INSERT INTO dirfield (ID, COLINDEX, FIELDNAME, CAPTION, VISIBLE, COLWIDTH, FIELDTYPE) "
            "VALUES (950, 3, 'SINCE', 'С|З', TRUE, 80, 5)");
        QPointer<TfrmFreeInfo> w = open(950);
        QVERIFY(w);
        TDirModel* m = w->Model();
        // Columns follow COLINDEX from 1, so ACTIVE, with COLINDEX 2, is model column 1 and SINCE
        // is column 2.
        const QModelIndex cell = m->index(0, 1);
        QCOMPARE(m->data(cell, Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        // A check state change is written to the table at once; the model stays in Browse.
        QVERIFY(m->setData(cell, Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(m->State(), TDirState::Browse);
        QVERIFY(scalar("SELECT active FROM flags WHERE id = 1").toBool());
        QVERIFY(m->setData(cell, Qt::Unchecked, Qt::CheckStateRole));
        QVERIFY(!scalar("SELECT active FROM flags WHERE id = 1").toBool());
        // Dates go in as dates and come back as the grid shows them.
        QVERIFY(m->setData(m->index(0, 2), QDate(2024, 2, 29)));
        QCOMPARE(m->State(), TDirState::Edit);
        act(w, "ActionSave")->trigger();
        // The grid shows dates as dd.MM.yyyy while the table holds a real date.
        QCOMPARE(m->data(m->index(0, 2)).toString(), QStringLiteral("29.02.2024"));
        QCOMPARE(scalar("SELECT since FROM flags WHERE id = 1").toDate(), QDate(2024, 2, 29));
        // The answer uses the grid's forms: "0" for the unchecked flag and the date as shown.
        QCOMPARE(w->BuildAnswer(),
                 BuildDirAnswer({{{"NAME", "one"}, {"ACTIVE", "0"}, {"SINCE", "29.02.2024"}}}));
    }

    void openingErrors() {
        LanguageScope uk(LANG_UKRAINIAN);
        QVERIFY(openDb(TEngine::SQLite));
        // An unknown directory id gives one error box naming the id, and no window.
        QVERIFY(!open(123));
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QStringLiteral("Неможливо відкрити класифікатор:\n123"));
        QCOMPARE(boxes[0].caption, QStringLiteral("Помилка"));
        QCOMPARE(boxes[0].flags, MB_OK | MB_ICONERROR | MB_TASKMODAL);
        exec("INSERT INTO dirlist (id, NAME, FILENAME) VALUES (951, 'X|Х', 'no_such_table')");
        // A directory whose table does not exist gives a box naming the table.
        QVERIFY(!open(951));
        QCOMPARE(boxes.last().text,
                 QStringLiteral("Неможливо відкрити файл бази даних: no_such_table"));
        // A filter on a field the table lacks also fails with a box, three in all, and the country
        // table is left intact.
        QVERIFY(!open(100, {}, QStringLiteral("no_such_field = 1")));
        QCOMPARE(boxes.size(), 3);
        QCOMPARE(scalar("SELECT count(*) FROM earth WHERE a2code = 'UA'").toInt(), 1);
    }

    // The picker closes itself when another window becomes active, unless a window of its own is
    // open.
    void closesWhenAnotherWindowTakesOver() {
        QVERIFY(openDb(TEngine::SQLite));
        QWidget other;
        other.show();
        QPointer<TfrmFreeInfo> w = open(200);
        QVERIFY(w && w->isActiveWindow());
        // A window of its own (a box, a nested picker) keeps it open.
        act(w, "ActionNew")->trigger();
        TDirModel* m = w->Model();
        w->OpenNestedPicker(
            m->index(grid(w)->currentIndex().row(), m->ColumnOfField("COR_CLI_CNT")), {});
        QVERIFY(w->ChildWindow());
        // While the nested picker is open, losing activation keeps the parent open.
        QApplication::setActiveWindow(&other);
        flushDeletes();
        QVERIFY(w);
        // Reactivating the parent leaves it without a child window, so the next loss of activation
        // closes it.
        QApplication::setActiveWindow(w);
        QVERIFY(!w->ChildWindow());
        QApplication::setActiveWindow(&other);
        flushDeletes();
        QVERIFY(!w);
    }

    void editingOneRecordAtATime() {
        QVERIFY(openDb(TEngine::SQLite));
        exec("INSERT INTO cert_client (cor_cli_name) VALUES ('First')");
        exec("INSERT INTO cert_client (cor_cli_name) VALUES ('Second')");
        // Two clients; the first is locked by a second connection as another user.
        const qint64 first =
            scalar("SELECT cor_cli_id FROM cert_client WHERE cor_cli_name = 'First'").toLongLong();
        // Held by another user: not edited.
        std::unique_ptr<TdmRemote> other = db->SecondClient(QStringLiteral("other"));
        QVERIFY(other->TryLockRecord(QStringLiteral("cert_client"), first));
        QPointer<TfrmFreeInfo> w = open(200);
        QVERIFY(w);
        TDirModel* m = w->Model();
        w->FocusRow(rowWhere(w, "cor_cli_name", "First"));
        // A record held by another user cannot be edited; the model stays in Browse until the lock
        // is released.
        act(w, "ActionEdit")->trigger();
        QCOMPARE(m->State(), TDirState::Browse);
        other->UnlockRecord(QStringLiteral("cert_client"), first);
        act(w, "ActionEdit")->trigger();
        QCOMPARE(m->State(), TDirState::Edit);
        // The count label is empty in Edit and then shows the value typed into the first column.
        QCOMPARE(label(w, "lblCount")->text(), QString());
        QVERIFY(m->setData(m->index(grid(w)->currentIndex().row(), 0), QStringLiteral("12345678")));
        QCOMPARE(label(w, "lblCount")->text(), QStringLiteral("12345678"));
        // Moving to another row writes the record.
        w->FocusRow(rowWhere(w, "cor_cli_name", "Second"));
        // Posted events are delivered before the checks, so the write that comes with leaving the
        // row has happened.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(m->State(), TDirState::Browse);
        QCOMPARE(focused(w, "cor_cli_name"), QStringLiteral("Second"));
        QCOMPARE(
            scalar("SELECT cor_cli_code FROM cert_client WHERE cor_cli_name = 'First'").toString(),
            QStringLiteral("12345678"));
        // The CRC is recomputed from the new code, with empty address and country.
        QCOMPARE(scalar("SELECT crc FROM cert_client WHERE cor_cli_name = 'First'").toInt(),
                 TextCrc32(ClientCrcText("12345678", "First", "", "")));
    }

    void deletingWithALockedRowSaysWhichStayed_data() { engines(); }
    void deletingWithALockedRowSaysWhichStayed() {
        QFETCH(TEngine, engine);
        QVERIFY(openDb(engine));
        // The measure table is emptied and refilled with three codes, so the results depend only
        // on them.
        exec("DELETE FROM measure");
        for (const char* code : {"101", "102", "103"})
            exec(QStringLiteral("INSERT INTO measure (code, name) VALUES ('%1', 'u%1')")
                     .arg(QLatin1String(code)));
        QPointer<TfrmFreeInfo> w = open(300);
        QVERIFY(w);
        TDirModel* m = w->Model();
        const int locked = rowWhere(w, "code", "102");
        QVERIFY(locked >= 0);
        std::unique_ptr<TdmRemote> other = db->SecondClient(QStringLiteral("other"));
        // The picker's own key of the row, taken by another user.
        QVERIFY(other->TryLockRecord(QStringLiteral("measure"),
                                     qint64(quint32(TextCrc32(QStringLiteral("102"))))));
        grid(w)->selectAll();
        boxes.clear();
        // All rows are selected; the hook confirms, every row but the locked one is deleted, and
        // the last box names the code that stayed.
        act(w, "ActionDelete")->trigger();
        QCOMPARE(scalar("SELECT count(*) FROM measure").toInt(), 1);
        QCOMPARE(scalar("SELECT code FROM measure").toString(), QStringLiteral("102"));
        QCOMPARE(m->DataRowCount(), 1);
        QVERIFY(boxes.size() >= 2);
        QVERIFY2(boxes.last().text.contains(QStringLiteral("102")), qPrintable(boxes.last().text));
        // The lock is released before the second connection goes away.
        other->UnlockRecord(QStringLiteral("measure"),
                            qint64(quint32(TextCrc32(QStringLiteral("102")))));
    }

    void dateCellCanBeEmptied() {
        QVERIFY(openDb(TEngine::SQLite));
        // Gives the record a date to clear.
        exec("UPDATE doctype SET date_f = '2030-12-31' WHERE code = '1101'");
        QPointer<TfrmFreeInfo> w = open(900);
        QVERIFY(w);
        TDirModel* m = w->Model();
        const int row = rowWhere(w, "code", "1101");
        QVERIFY(row >= 0);
        w->FocusRow(row);
        act(w, "ActionEdit")->trigger();
        QCOMPARE(m->State(), TDirState::Edit);
        const QModelIndex cell =
            m->index(grid(w)->currentIndex().row(), m->ColumnOfField("DATE_F"));
        grid(w)->setCurrentIndex(cell);
        grid(w)->edit(cell);
        // The cell editor for the date column is a QLineEdit and has the focus.
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        QCOMPARE(editor->text(), QStringLiteral("31.12.2030"));
        editor->clear();
        // Return with an empty editor commits an empty date, which Save writes as NULL.
        QTest::keyClick(editor, Qt::Key_Return);
        act(w, "ActionSave")->trigger();
        QCOMPARE(m->State(), TDirState::Browse);
        QVERIFY(scalar("SELECT date_f FROM doctype WHERE code = '1101'").isNull());
    }

    void keysAndZoom() {
        QVERIFY(openDb(TEngine::SQLite));
        // Opened at 125 percent, which makes the grid font larger than at 100.
        QPointer<TfrmFreeInfo> w = open(300, {}, {}, false, 125);
        QVERIFY(w);
        QCOMPARE(w->CurrentZoom(), 125);
        const qreal big = grid(w)->font().pointSizeF();
        w->SetZoom(100);
        // At 100 percent the grid font is 8 points.
        QCOMPARE(grid(w)->font().pointSize(), 8);
        QVERIFY(big > 8);
        QTest::keyClick(grid(w), Qt::Key_F, Qt::ControlModifier);
        // Ctrl+F moves focus to the search box, either the combo itself or its line edit.
        QVERIFY(searchBox(w)->hasFocus() || searchBox(w)->lineEdit()->hasFocus());
        // F4 starts editing the record and opens a cell editor.
        QTest::keyClick(grid(w), Qt::Key_F4);
        QCOMPARE(w->Model()->State(), TDirState::Edit);
        QVERIFY(grid(w)->EditorOpen());
        // Escape leaves the cell editor first, then the record.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!grid(w)->EditorOpen());
        QCOMPARE(w->Model()->State(), TDirState::Edit);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(w->Model()->State(), TDirState::Browse);
        QVERIFY(w);
        // A third Escape, in Browse, closes the picker without sending an answer.
        QTest::keyClick(grid(w), Qt::Key_Escape);
        flushDeletes();
        QVERIFY(!w);
        QVERIFY(sink->answers.isEmpty());
    }
};

PELMO_QTEST_MAIN(TestFreeDir)
#include "test_freedir.moc"
