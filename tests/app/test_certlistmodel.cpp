// The certificate list model on both engines: a long list counted on a second
// connection while its first run of rows is already there, and the list
// replaced or dropped while that count is under way; the list tab's search
// boxes and its state column.
#include "catalog.h"
#include "certlistmodel.h"
#include "certlistpage.h"
#include "certstatepanel.h"
#include "dbtestenv.h"
#include "exchangejournal.h"
#include "exchangestate.h"
#include "htmlpanel.h"
#include "langtext.h"
#include "mailparams.h"
#include "msgbox.h"
#include "msghook.h"
#include "replypki.h"
#include "replyprocessor.h"
#include "replyreport.h"
#include "sqltest.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextDocument>
#include <QTreeView>
#include <QtTest>
#include <gtest/gtest.h>

namespace {

// Fixture run once per engine: each test gets its own database from OpenEngineDatabase, already
// holding kCerts certificates with ids 1 to kCerts.
class ListModel : public ::testing::TestWithParam<TEngine> {
protected:
    void SetUp() override {
        // The helper can fail with a fatal assertion, which only leaves the helper; wrapping it
        // stops SetUp as well, so no test runs with an empty db.
        ASSERT_NO_FATAL_FAILURE(OpenEngineDatabase(GetParam(), db));
        // 1,500 certificates on 300 days: UA/1500 (day 0) is the oldest with the highest id.
        QSqlQuery q(db->Db());
        // All rows go into one multi-row INSERT rather than one statement per row. Ids are given
        // explicitly and each date is 2026-01-01 plus (id % 300) days, e.g. id 299 gives day 299,
        // 27.10.2026, and id 300 gives day 0.
        QString sql = QStringLiteral(
            "INSERT INTO cert (cor_id, cor_type, cor_number, cor_fill_date) VALUES ");
        // The first tuple gets an empty separator and the rest a leading comma; %2 appears twice
        // and is filled with the id in both places.
        for (int i = 1; i <= kCerts; ++i)
            sql += QStringLiteral("%1(%2, 1, 'UA/%2', '%3')")
                       .arg(i > 1 ? QStringLiteral(",") : QString())
                       .arg(i)
                       .arg(QDate(2026, 1, 1).addDays(i % 300).toString(Qt::ISODate));
        // The engine's error text goes into the failure message, so a rejected statement on one
        // engine shows why.
        ASSERT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
    }
    // The test of this fixture expects a list this size to give the view only kFirstRun rows at
    // first.
    static constexpr int kCerts = 1500;
    std::unique_ptr<TTestDatabase> db;
};

// Attach returns with the first run of rows in place. The total arrives later through
// KnownCertCount and CertCountReady, and only ExposeAll hands the rest of the rows to the view.
TEST_P(ListModel, ALongListIsCountedOnASecondConnectionWhileItsFirstRowsAreRead) {
    TCertListModel model;
    // The spy is made before Attach, so an emission made during Attach is counted too.
    QSignalSpy ready(&model, &TCertListModel::CertCountReady);
    model.Attach(db->Db(), true);
    EXPECT_EQ(model.rowCount(), TCertListModel::kFirstRun);
    EXPECT_TRUE(model.HasCerts());
    // The newest declaration first: day 299 holds UA/299, UA/599 ... UA/1499.
    EXPECT_EQ(model.index(0, TCertListModel::colNumber).data().toString(),
              QStringLiteral("№ UA/1499\n27.10.2026"));
    // qWaitFor keeps the event loop running, so the count made on the second connection can be
    // delivered.
    EXPECT_TRUE(QTest::qWaitFor([&] { return model.KnownCertCount() == kCerts; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ready.count() == 1; }));
    EXPECT_EQ(model.CertCount(), kCerts);
    EXPECT_EQ(model.rowCount(), TCertListModel::kFirstRun) << "counting gives the view no rows";
    model.ExposeAll();
    EXPECT_EQ(model.rowCount(), kCerts);
    // Day 0 holds ids 300, 600, 900, 1200 and 1500; with the highest id first within a day, id 300
    // comes last.
    EXPECT_EQ(model.CorIdAt(kCerts - 1), 300) << "the oldest day's lowest id last";

    // A short list is counted at once.
    QSqlQuery q(db->Db());
    // Ids 1 to 10 are left, and the same model is attached again; this time the count is known as
    // soon as Attach returns, with no waiting.
    ASSERT_TRUE(q.exec("DELETE FROM cert WHERE cor_id > 10"));
    model.Attach(db->Db(), true);
    EXPECT_EQ(model.KnownCertCount(), 10);
    EXPECT_EQ(model.rowCount(), 10);
}

// Three rounds on a fresh model: round 0 detaches at once, round 1 asks for the count before it
// has come, and round 2 destroys the model straight after Attach.
TEST_P(ListModel, ReplacedOrDroppedWhileCountingIsSafe) {
    for (int round = 0; round < 3; ++round) {
        auto model = std::make_unique<TCertListModel>();
        QSignalSpy ready(model.get(), &TCertListModel::CertCountReady);
        model->Attach(db->Db(), true);
        if (round == 0) {
            // A default-constructed QSqlDatabase empties the model, and the answer to the earlier
            // count must never arrive.
            model->Attach(QSqlDatabase()); // detached: the old answer is dropped
            EXPECT_EQ(model->CertCount(), 0);
            EXPECT_EQ(model->rowCount(), 0);
            // The wait runs the event loop, so a late delivery would have the chance to show up as
            // a signal.
            QTest::qWait(20);
            EXPECT_EQ(ready.count(), 0);
        } else if (round == 1) {
            // Asked before the background count is done, CertCount still returns the full total,
            // and the signal still comes once.
            EXPECT_EQ(model->CertCount(), kCerts) << "asked at once: waits for the count";
            EXPECT_TRUE(QTest::qWaitFor([&] { return ready.count() == 1; }));
        }
        // The short wait lets any queued delivery run after the model is gone.
        model.reset(); // dropped with a count under way or done: no late call into it
        QTest::qWait(10);
    }
}

// A few certificates as users fill them: two unfilled ones with parties,
// goods and invoices, and one complete (ready to send).
class ListSearch : public ::testing::TestWithParam<TEngine> {
protected:
    // Three clients are made, then two certificates with parties, a goods line and an invoice
    // each. A third certificate comes from InsertFilledRow and is updated into the complete ГОТ/1.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenEngineDatabase(GetParam(), db));
        const int romashka = client("ТОВ «Ромашка»"), gmbh = client("Pelmo GmbH"),
                  kyiv = client("Київська фабрика");
        first = cert("ЕКС/1", QDate(2026, 12, 1), romashka, gmbh, "Яблоки свежие", "INV-42");
        cert("ЕКС/2", QDate(2026, 12, 10), kyiv, gmbh, "Сталь листовая", "X-1");
        // Every field filled, as the editor's check wants it.
        const int e = filled("cert_client", "cor_cli_id"), i = filled("cert_client", "cor_cli_id");
        // The filled row's number, date and parties are then overwritten, so that its date,
        // 20.11.2026, makes it the oldest of the three.
        ready = filled("cert", "cor_id");
        exec("UPDATE cert SET cor_number = 'ГОТ/1', cor_fill_date = ?, cor_cli1_id = ?, "
             "cor_cli2_id = ? "
             "WHERE cor_id = ?",
             {QDate(2026, 11, 20), e, i, ready});
        exec("INSERT INTO cert_goods (cor_id, cor_g_num, cor_g_name) VALUES (?, 1, 'Мед')",
             {ready});
        // The page is attached only after every insert, so its first read sees all three
        // certificates.
        page.Attach(db->Db());
    }
    // The language is global and some tests switch to Russian; resetting it keeps the next test's
    // captions Ukrainian.
    void TearDown() override { SetCurrentLanguage(LANG_UKRAINIAN); }

    void exec(const QString& sql, const QVariantList& binds = {}) { ExecSql(db->Db(), sql, binds); }
    int lastId(const char* table, const char* key) { return LastId(db->Db(), table, key); }
    int client(const char* name) {
        exec("INSERT INTO cert_client (cor_cli_name) VALUES (?)", {QString::fromUtf8(name)});
        return lastId("cert_client", "cor_cli_id");
    }
    // Inserts a type-1 certificate, then its goods line number 1 carrying the goods name and
    // invoice number, and returns the certificate's id.
    int cert(const char* number, const QDate& date, int exporter, int consignee, const char* goods,
             const char* invoice) {
        exec("INSERT INTO cert (cor_type, cor_number, cor_fill_date, cor_cli1_id, cor_cli2_id) "
             "VALUES (1, ?, ?, ?, ?)",
             {QString::fromUtf8(number), date, exporter, consignee});
        const int id = lastId("cert", "cor_id");
        exec("INSERT INTO cert_goods (cor_id, cor_g_num, cor_g_name, cor_g_inv_num) VALUES (?, 1, "
             "?, ?)",
             {id, QString::fromUtf8(goods), QString::fromUtf8(invoice)});
        return id;
    }
    int filled(const char* table, const char* key) { return InsertFilledRow(db->Db(), table, key); }
    // Typed key by key, as a user types (keyClicks sends Latin-1 only).
    static void type(QWidget* w, const QString& text) {
        for (QChar c : text) {
            // The key code is the upper-cased character's code point; the event's text carries the
            // character itself, which is what the line edit inserts.
            const auto key = Qt::Key(c.toUpper().unicode());
            QTest::sendKeyEvent(QTest::Press, w, key, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, w, key, QString(c), Qt::NoModifier);
        }
    }
    // The numbers the list shows, in its order.
    QStringList shown() {
        QStringList out;
        TCertListModel& m = *page.Model();
        m.ExposeAll();
        for (int r = 0; r < m.rowCount(); ++r)
            out << m.index(r, TCertListModel::colNumber)
                       .data()
                       .toString()
                       .section('\n', 0, 0)
                       .mid(2);
        return out;
    }
    // Looks the widget up by object name and returns null if none is found; callers assert on the
    // result.
    template <class T> T* box(const char* name) { return page.findChild<T*>(QLatin1String(name)); }

    std::unique_ptr<TTestDatabase> db;
    TCertListPage page;
    // Ids of ЕКС/1 and ГОТ/1, used by the state and selection tests.
    int first = 0, ready = 0;
};

// Each case sets the dates and the state, then types its text. The result, the count and the
// search flag are checked, then Esc must bring back the whole list with every box reset.
TEST_P(ListSearch, TheBoxesFilterTheListAsTypedAndEscShowsItAll) {
    auto* search = box<QLineEdit>("edSearch");
    auto* state = box<QComboBox>("cbStateFilter");
    auto *from = box<QDateEdit>("edFrom"), *to = box<QDateEdit>("edTo");
    ASSERT_TRUE(search && state && from && to);
    // Dates 10.12, 01.12 and 20.11.2026, newest first.
    const QStringList all = {"ЕКС/2", "ЕКС/1", "ГОТ/1"};
    ASSERT_EQ(shown(), all) << "newest first";
    // SearchApplied's first argument is an error text; empty means the search ran without an
    // error.
    QSignalSpy applied(&page, &TCertListPage::SearchApplied);
    struct TCase {
        const char* what;
        const char* text;
        const char* state; // the filter's word; empty: all
        QDate from, to;
        QStringList found;
    } cases[] = {
        {"an exporter in another case", "ромашка", "", {}, {}, {"ЕКС/1"}},
        {"goods, upper case", "СТАЛЬ", "", {}, {}, {"ЕКС/2"}},
        {"an invoice number", "inv-42", "", {}, {}, {"ЕКС/1"}},
        {"numbers, in the list's order", "екс", "", {}, {}, {"ЕКС/2", "ЕКС/1"}},
        {"two words in different places", "pelmo листовая", "", {}, {}, {"ЕКС/2"}},
        {"text and a date from", "екс", "", QDate(2026, 12, 5), {}, {"ЕКС/2"}},
        {"a date to only", "", "", {}, QDate(2026, 12, 5), {"ЕКС/1", "ГОТ/1"}},
        {"a closed range", "", "", QDate(2026, 11, 21), QDate(2026, 12, 9), {"ЕКС/1"}},
        {"ready", "", "ready", {}, {}, {"ГОТ/1"}},
        {"not ready", "", "not-ready", {}, {}, {"ЕКС/2", "ЕКС/1"}},
        {"text and a state that exclude each other", "ромашка", "ready", {}, {}, {}},
        {"nothing like it", "жирафа", "", {}, {}, {}},
    };
    // When a case's text is empty, type sends no keys, so only the date or state change can apply
    // that filter.
    for (const TCase& c : cases) {
        applied.clear();
        if (c.from.isValid()) from->setDate(c.from);
        if (c.to.isValid()) to->setDate(c.to);
        // The state box is chosen by its item data (the filter's word), not by its visible
        // caption, which changes with the language.
        if (*c.state) state->setCurrentIndex(state->findData(QString::fromLatin1(c.state)));
        type(search, QString::fromUtf8(c.text));
        EXPECT_EQ(shown(), c.found) << c.what;
        // The count follows the filter, not the whole table.
        EXPECT_EQ(page.Model()->CertCount(), c.found.size()) << c.what;
        EXPECT_TRUE(page.Searching()) << c.what;
        ASSERT_FALSE(applied.isEmpty()) << c.what;
        EXPECT_EQ(applied.last().at(0).toString(), QString()) << c.what << ": no error";

        // After Esc the dates are expected at minimumDate and the state box at index 0.
        QTest::keyClick(search, Qt::Key_Escape);
        EXPECT_EQ(shown(), all) << c.what << ": Esc shows the whole list";
        EXPECT_TRUE(search->text().isEmpty() && state->currentIndex() == 0 &&
                    from->date() == from->minimumDate() && to->date() == to->minimumDate())
            << c.what;
        EXPECT_FALSE(page.Searching());
    }

    // A certificate written meanwhile is found by the next keystroke, and a
    // refresh keeps the search.
    cert("ЕКС/3", QDate(2026, 12, 11), client("Ромашка-2"), client("Pelmo AG"), "Сталь", "Y");
    // ЕКС/3 was written after the page was attached, yet the next keystroke finds it, so each
    // search reads the database again; dated 11.12, it comes first.
    type(search, "сталь");
    EXPECT_EQ(shown(), QStringList({"ЕКС/3", "ЕКС/2"}));
    // A refresh keeps the filter: the same two certificates, still in date order.
    page.Refresh(0);
    EXPECT_EQ(shown(), QStringList({"ЕКС/3", "ЕКС/2"}));
}

TEST_P(ListSearch, TheStateColumnFollowsTheJournalAndTheLanguage) {
    SetCurrentLanguage(LANG_UKRAINIAN);
    TCertListModel& m = *page.Model();
    // RowOfCert gives a negative row for a certificate the list does not show.
    auto stateOf = [&](int corId) {
        const int row = m.RowOfCert(corId);
        return row < 0 ? QString("(not listed)")
                       : m.index(row, TCertListModel::colState).data().toString();
    };
    // The complete certificate reads as ready, the one with empty fields as not filled.
    EXPECT_EQ(stateOf(ready), QStringLiteral("Готовий до відправлення"));
    EXPECT_EQ(stateOf(first), QStringLiteral("Не заповнено"));
    // Only the language changes, with no Refresh, and the same cells read in Russian.
    SetCurrentLanguage(LANG_RUSSIAN);
    EXPECT_EQ(stateOf(ready), QStringLiteral("Готов к отправке"));
    EXPECT_EQ(stateOf(first), QStringLiteral("Не заполнен"));

    // Sent by mail: the page read before says ready; a refresh reads the states again.
    QString error;
    // Writes a mail send for the complete certificate into the journal.
    ASSERT_TRUE(JournalMailSend(db->Db(), ready, &error)) << error.toStdString();
    EXPECT_EQ(stateOf(ready), QStringLiteral("Готов к отправке")) << "kept with its page";
    m.Refresh();
    // Only the start is checked: the text goes on after it (in the panel's history the send is
    // followed by an address in brackets).
    EXPECT_TRUE(stateOf(ready).startsWith(QStringLiteral("Отправлен по почте")))
        << stateOf(ready).toStdString();
    // The state cell also carries an icon in DecorationRole.
    EXPECT_EQ(
        m.index(m.RowOfCert(first), TCertListModel::colState).data(Qt::DecorationRole).userType(),
        QMetaType::QIcon);
}

TEST_P(ListSearch, TheFoundOnesAreChosenAlsoWhereTheViewHasNotReadThem) {
    // More than the view is first given, all found by one word, beside the fixture's three.
    constexpr int kMany = TCertListModel::kFirstRun + 76;
    // A recursive CTE numbers 1 to kMany and inserts ПАРТІЯ/1 onwards in a single statement.
    // PostgreSQL gets a typed DATE literal and SQLite a text date.
    exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                        "%1) INSERT INTO cert (cor_type, cor_number, cor_fill_date) SELECT 1, "
                        "'ПАРТІЯ/' || i, %2 FROM n")
             .arg(kMany)
             .arg(GetParam() == TEngine::PostgreSQL ? "DATE '2026-10-01'" : "'2026-10-01'"));
    // The page must be shown and sized so the grid lays rows out; visualRect and the clicks below
    // depend on it.
    page.resize(900, 600);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    auto* search = box<QLineEdit>("edSearch");
    // Lower-case Cyrillic finds the upper-case numbers, and none of the fixture's three match.
    type(search, "партія");
    TCertListModel& m = *page.Model();
    ASSERT_EQ(m.CertCount(), kMany);
    ASSERT_LT(m.ExposedRows(), kMany) << "some are not read yet";
    QSignalSpy changed(&page, &TCertListPage::SelectionChanged);
    QString error;
    // One SelectionChanged, and every found row is chosen, read by the view or not.
    ASSERT_TRUE(page.SelectFound(&error)) << error.toStdString();
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(page.SelectedCount(), kMany);
    QList<int> found;
    // FilteredCertIds runs the model's own filter and order against the database, which gives the
    // expected list.
    ASSERT_TRUE(FilteredCertIds(db->Db(), m.Filter(), found, m.NewestFirst()));
    EXPECT_EQ(page.SelectedCorIds(), found) << "every one found, in the list's order";
    EXPECT_FALSE(page.SelectedCorIds().contains(first)) << "what the search leaves out is not";
    // Rows given to the view later show as chosen.
    m.ExposeAll();
    auto* grid = page.Grid();
    // The last row, given to the view only now, shows as selected in the grid.
    EXPECT_TRUE(grid->selectionModel()->isRowSelected(kMany - 1, {}));
    EXPECT_EQ(page.SelectedCount(), kMany);

    // A row chosen by hand, then two more with Ctrl: those three, in the list's order.
    grid->scrollToTop();
    // Clicks the centre of a row's exporter cell; scrollToTop first keeps the first rows on
    // screen.
    auto click = [&](int Row, Qt::KeyboardModifiers Keys) {
        const QRect r = grid->visualRect(m.index(Row, TCertListModel::colExporter));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Keys, r.center());
    };
    click(2, Qt::NoModifier);
    EXPECT_EQ(page.SelectedCount(), 1);
    click(0, Qt::ControlModifier);
    click(4, Qt::ControlModifier);
    // The ids come back in the list's order (rows 0, 2, 4), not in click order (2, 0, 4).
    EXPECT_EQ(page.SelectedCorIds(), (QList<int>{m.CorIdAt(0), m.CorIdAt(2), m.CorIdAt(4)}));
    // Shift takes the run between.
    click(6, Qt::ShiftModifier);
    EXPECT_EQ(page.SelectedCount(), 5);
    // Ctrl+click on a chosen row unchooses it: the one still chosen is the one worked on.
    click(2, Qt::NoModifier);
    click(4, Qt::ControlModifier);
    click(4, Qt::ControlModifier);
    EXPECT_EQ(page.SelectedCorIds(), QList<int>{m.CorIdAt(2)});
    EXPECT_EQ(page.CurrentCorId(), m.CorIdAt(2));

    // Ctrl+A is the same command; a new search lets the choice go.
    QList<TCmd> commands;
    QObject::connect(&page, &TCertListPage::CommandRequested, [&](TCmd Id) { commands << Id; });
    // Ctrl+A only asks for the SelectFound command; the test then carries it out itself.
    QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(commands, QList<TCmd>{TCmd::SelectFound});
    ASSERT_TRUE(page.SelectFound());
    // Typing "/1" extends the search text, and with a new search the earlier choice of every row
    // is gone.
    type(search, "/1");
    EXPECT_LE(page.SelectedCount(), 1);
    EXPECT_LT(page.SelectedCorIds().size(), 2);
}

// As a user's double click comes: a click, then the second press as a double click.
void doubleClick(QWidget* W, QPoint At) {
    QTest::mouseClick(W, Qt::LeftButton, {}, At);
    QTest::mouseDClick(W, Qt::LeftButton, {}, At);
    QTest::mouseRelease(W, Qt::LeftButton, {}, At);
}

// A send by mail, a genuine receipt and decision: the state's double click and
// Enter ask for the latest reply, whose report is the import manager's; the
// editor's panel tells the state and the history in both languages; then the
// decision's file gone from the journal.
TEST_P(ListSearch, TheStateOpensTheLatestReplyAndThePanelTellsTheHistory) {
    // Building and receiving reply packages needs a working TReplyPki; without it the rest would
    // fail for another reason.
    ASSERT_TRUE(TReplyPki::Get().Ok);
    SetCurrentLanguage(LANG_UKRAINIAN);
    QList<TMessageRequest> told;
    // Every message box is recorded and answered with OK, so none blocks. The guard removes the
    // hook even when an ASSERT leaves the test early.
    SetMessageHook([&](const TMessageRequest& r) {
        told << r;
        return IDOK;
    });
    const auto unhook = qScopeGuard([] { SetMessageHook({}); });
    QString error;
    ASSERT_TRUE(JournalMailSend(db->Db(), ready, &error)) << error.toStdString();
    // Two replies for the complete certificate: code 0 (a receipt), then code 3, each with its own
    // file name and message address.
    for (int code : {0, 3}) // a receipt, then the document issued
        ASSERT_TRUE(ReceiveReply(db->Remote(), ReplyPackage(ReplyXml(ready, code), true),
                                 QStringLiteral("reply%1.zip").arg(code),
                                 QStringLiteral("imap://u@h/1/%1").arg(code)));
    TCertListModel& m = *page.Model();
    // A refresh reads the new states; the page must be shown so its cells can be clicked.
    m.Refresh();
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QTreeView* grid = page.Grid();
    QSignalSpy asked(&page, &TCertListPage::StateActivated);
    QList<TCmd> commands;
    QObject::connect(&page, &TCertListPage::CommandRequested, [&](TCmd Id) { commands << Id; });
    auto dclick = [&](int corId, int column) {
        const QModelIndex i = m.index(m.RowOfCert(corId), column);
        grid->scrollTo(i);
        const QRect r = grid->visualRect(i);
        doubleClick(grid->viewport(), r.center());
    };
    // A double click on the state cell emits StateActivated with the certificate's id; on the
    // number cell it asks for EditCert instead.
    dclick(ready, TCertListModel::colState);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0][0].toInt(), ready);
    dclick(ready, TCertListModel::colNumber);
    EXPECT_EQ(asked.size(), 1) << "elsewhere the row opens";
    ASSERT_EQ(commands.size(), 1);
    EXPECT_EQ(commands[0], TCmd::EditCert);
    // Enter on a state cell emits StateActivated as well, here for a certificate that has no
    // reply.
    grid->setCurrentIndex(m.index(m.RowOfCert(first), TCertListModel::colState));
    QTest::keyClick(grid, Qt::Key_Return);
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[1][0].toInt(), first);

    // What the window does with it, on this engine.
    QHash<int, TCertStatus> states;
    // The state's ReplyTime is the decision's time, and ReadExchangeJournal finds the journal row
    // of direction 1 stored at that time.
    ASSERT_TRUE(CertStates(db->Db(), {ready}, states, &error)) << error.toStdString();
    const QDateTime decision = states[ready].ReplyTime;
    TExchangeLogEntry row;
    bool found = false;
    ASSERT_TRUE(ReadExchangeJournal(db->Db(), 1, decision, row, found, &error) && found);
    EXPECT_EQ(ShowLatestReplyReport(&page, db->Remote(), ready), TReplyOpen::Shown);
    TReplyReportWindow* shown = ReplyReportWindow(&page);
    ASSERT_TRUE(shown && shown->isVisible());
    EXPECT_EQ(shown->FileName(), row.FileName);
    QTextDocument manager;
    // The expected text is what TReplyProcessor builds from the same journal file, compared as
    // plain text.
    manager.setHtml(TReplyProcessor(TMailParams{}, &db->Remote())
                        .OpenJournalFile(row.FileName, row.Bytes, 1, decision));
    EXPECT_EQ(shown->Panel()->toPlainText(), manager.toPlainText())
        << "the import manager's report of that row";
    // A certificate with no reply gives NoReply, not an error.
    EXPECT_EQ(ShowLatestReplyReport(&page, db->Remote(), first), TReplyOpen::NoReply);

    TCertStatePanel panel;
    panel.SetRemote(&db->Remote());
    panel.ShowCert(ready);
    // The state text in Ukrainian, kept to compare after the language loop.
    const QString listed = m.index(m.RowOfCert(ready), TCertListModel::colState).data().toString();
    auto lines = [&] {
        QStringList out;
        for (int i = 0; i < panel.History()->count(); ++i)
            out << panel.History()->item(i)->text();
        return out;
    };
    struct TLang {
        std::uint16_t lang;
        const char *receipt, *sent;
    } langs[] = {
        {LANG_UKRAINIAN, "Підтвердження отримання", "Відправлено поштою (in@customs.test)"},
        {LANG_RUSSIAN, "Подтверждение получения", "Отправлен по почте (in@customs.test)"}};
    // In each language the panel's label must match the list cell. The history has three lines,
    // newest first: decision, receipt, send.
    for (const TLang& l : langs) {
        SetCurrentLanguage(l.lang);
        panel.ApplyLanguage();
        EXPECT_EQ(panel.StateLabel()->text(),
                  m.index(m.RowOfCert(ready), TCertListModel::colState).data().toString());
        const QStringList h = lines();
        ASSERT_EQ(h.size(), 3) << h.join('\n').toStdString();
        // The decision's line ends with the text for code 3 from CustomsDecisionText.
        EXPECT_TRUE(h[0].endsWith(CustomsDecisionText(3))) << h[0].toStdString();
        EXPECT_TRUE(h[1].endsWith(QString::fromUtf8(l.receipt))) << h[1].toStdString();
        EXPECT_TRUE(h[2].contains(QString::fromUtf8(l.sent))) << h[2].toStdString();
    }
    // Back in Ukrainian, the label must match the text saved earlier.
    SetCurrentLanguage(LANG_UKRAINIAN);
    panel.ApplyLanguage();
    EXPECT_EQ(panel.StateLabel()->text(), listed);
    // A reply's line opens its report; a send's opens nothing.
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    auto dclickLine = [&](int i) {
        QListWidget* h = panel.History();
        doubleClick(h->viewport(), h->visualItemRect(h->item(i)).center());
    };
    dclickLine(2);
    EXPECT_FALSE(ReplyReportWindow(&panel));
    dclickLine(1);
    ASSERT_TRUE(ReplyReportWindow(&panel));
    EXPECT_TRUE(ReplyReportWindow(&panel)->FileName().startsWith(QLatin1String("reply0")))
        << ReplyReportWindow(&panel)->FileName().toStdString();
    // No message box so far: every step above went through without one.
    EXPECT_TRUE(told.isEmpty());

    // The decision's file deleted from the journal: said each time, nothing changed.
    ExecSql(db->Db(), "DELETE FROM mail_files WHERE dir = 1 AND filetime = ?", {decision});
    QSqlQuery q(db->Db());
    // Both table counts packed into one number, e.g. 2 files and 3 states give 2003, so one
    // comparison shows that neither table changed.
    auto rows = [&] {
        EXPECT_TRUE(q.exec("SELECT (SELECT count(*) FROM mail_files) * 1000 + (SELECT count(*) "
                           "FROM exchange_state)") &&
                    q.next());
        return q.value(0).toInt();
    };
    const int before = rows();
    EXPECT_EQ(ShowLatestReplyReport(&page, db->Remote(), ready), TReplyOpen::Failed);
    dclickLine(0);
    ASSERT_EQ(told.size(), 2);
    for (const TMessageRequest& r : told)
        EXPECT_EQ(r.text, QStringLiteral("Відповідь митниці від %1 не прочитано: її файлу немає в "
                                         "журналі обміну")
                              .arg(decision.toString("dd.MM.yyyy HH:mm:ss")));
    EXPECT_EQ(rows(), before);
    // The failed attempt leaves the panel's report of reply0 open.
    EXPECT_TRUE(ReplyReportWindow(&panel)->FileName().startsWith(QLatin1String("reply0")))
        << "the report shown stays";
}

// Each ListSearch test runs on SQLite and PostgreSQL, with EngineName as the test name suffix.
INSTANTIATE_TEST_SUITE_P(Engines, ListSearch,
                         ::testing::Values(TEngine::SQLite, TEngine::PostgreSQL),
                         [](const auto& p) { return EngineName(p.param).toStdString(); });

// ListModel runs on the same two engines, named the same way.
INSTANTIATE_TEST_SUITE_P(Engines, ListModel,
                         ::testing::Values(TEngine::SQLite, TEngine::PostgreSQL),
                         [](const auto& p) { return EngineName(p.param).toStdString(); });

} // namespace
