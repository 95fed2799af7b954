// The main window against a real embedded database: start-up, the list, the
// captions in both languages, tabs and commands, zoom, and a second start.
#include "about.h"
#include "appevents.h"
#include "batchcommands.h"
#include "captions.h"
#include "certlistmodel.h"
#include "commands.h"
#include "dircommon.h"
#include "dmremote.h"
#include "editorcontent.h"
#include "editorpage.h"
#include "icons.h"
#include "langtext.h"
#include "mainfrm.h"
#include "mainharness.h"
#include "msgbox.h"
#include "msghook.h"
#include "printerinfo.h"
#include "printpage.h"
#include "requiredfields.h"
#include "ribbon.h"
#include "settingspage.h"
#include "settingswritereport.h"
#include "skins.h"
#include "sqltest.h"
#include "srveditor.h"
#include "testenv.h"
#include "upgradewindow.h"
#include "workerdialog.h"
#include "xmlinifile.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSemaphore>
#include <QSet>
#include <QSpinBox>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Fixture for the tests that need the embedded database and a started main window. start(), shown,
// status, caption, find, button, action, frm and dir all come from MainHarness; this class adds
// only a way to put certificates into the database before the window reads them.
class MainWindow : public MainHarness {
protected:
    // Appends one row to the cert table through the remote data module and returns the cor_id the
    // database gave it. An empty number or place is stored as NULL, not as an empty string, so the
    // list's composing of those cells is tried on real NULLs.
    int addCert(const QString& number, const QDate& fill, const QString& place = "Київ",
                const QString& signatory = "Петренко") {
        TTable cert;
        // EXPECT and not ASSERT: gtest's ASSERT macros return void and cannot stand in a function
        // that returns an int, so a failure here is recorded and the test goes on.
        EXPECT_TRUE(TdmRemote::Instance()->OpenTable(cert, "cert", kCertAlias, "cor_id", false));
        cert.Append();
        cert.SetValue("cor_type", 1); // as the editor writes it
        // NULL for an empty number makes the list show the fill date alone, as the startup test
        // below expects for the newer certificate ("20.02.2026" with no "№" line).
        cert.SetValue("cor_number", number.isEmpty() ? QVariant() : QVariant(number));
        cert.SetValue("cor_fill_date", fill);
        cert.SetValue("cor_fill_place", place.isEmpty() ? QVariant() : QVariant(place));
        cert.SetValue("cor_fill_name", signatory);
        EXPECT_TRUE(cert.Post());
        // Read after Post, so the id is the one assigned on insert; the tests compare it with
        // CorIdAt and CorIdRole to find rows in the list.
        return cert.AsInteger("cor_id");
    }
};

} // namespace

// A version.xml descriptor in the remote file store describes cert_client with a column "shown"
// and an index "crc"; the database lacks the column, so ApplyStartupUpgrade has work to do and
// reports each step through the callback.
TEST_F(MainWindow, AStartUpUpgradeShowsItsWindowWithProgressBeforeTheMainWindow) {
    const QByteArray xml =
        "<CertData><cert_client><fields><name>shown</name><type>nxtInt32</type></fields>"
        "<crc><indexname>crc</indexname><indexfieldnames>crc</indexfieldnames></crc>"
        "</cert_client></CertData>";
    // Written as a lambda so it can use ASSERT (void return) and be run twice; each wrapping
    // ASSERT_NO_FATAL_FAILURE ends the test if the write fails.
    auto putDescriptor = [&] {
        auto stream =
            TdmRemote::Instance()->CreateRemoteFileStream(kCertAlias, "version.xml", fmCreate);
        ASSERT_TRUE(stream);
        // Write must report every byte; a short write would leave a descriptor that cannot be
        // parsed.
        ASSERT_EQ(stream->Write(xml.constData(), xml.size()), xml.size());
    };
    ASSERT_NO_FATAL_FAILURE(putDescriptor());
    // Another workstation holds the upgrade until the window says that it waits.
    TdmRemote other(QStringLiteral("other"));
    // A second connection to the same embedded server plays the other workstation; a return of 1
    // from TryLockSchemaUpgrade is the taken lock that makes the upgrade wait.
    other.SetConnectionParams(0, 0, kEmbeddedServerName);
    other.SetActive(true);
    QString error;
    ASSERT_EQ(other.TryLockSchemaUpgrade(kCertAlias, error), 1) << error.toStdString();
    // GetLangText picks one half of a "Russian|Ukrainian" pair by the current language, so the
    // expected texts follow whatever language the run uses.
    const QString waiting =
        GetLangText("База данных обновляется на другом рабочем месте. Ожидание...|"
                    "База даних оновлюється на іншому робочому місці. Очікування...");
    const QString upgrading =
        GetLangText("Обновляется структура базы данных. Подождите, пожалуйста...|"
                    "Оновлюється структура бази даних. Зачекайте, будь ласка...");
    // texts keeps a caption only when it differs from the previous one, so repeated callbacks with
    // the same label add nothing; three distinct entries are needed below.
    QStringList texts;
    int lastValue = -1, lastMaximum = -1;
    bool allVisible = true;
    // The callback runs while the upgrade window is on screen, once per refresh; it samples
    // visibility, the label and the progress bar at each call.
    const int rc = ApplyStartupUpgrade(*TdmRemote::Instance(), &error, [&](const TfrmUpgrade& w) {
        allVisible = allVisible && w.isVisible();
        if (texts.isEmpty() || texts.last() != w.lblText->text()) texts << w.lblText->text();
        lastValue = w.Bar->value();
        lastMaximum = w.Bar->maximum();
        // The wait is released from inside the callback only once the window says it is waiting,
        // which proves that the waiting text is shown before the lock is free.
        if (w.lblText->text() == waiting) other.UnlockSchemaUpgrade(kCertAlias);
    });
    EXPECT_EQ(rc, 0) << error.toStdString();
    // At least three distinct captions across the run, the first of them the waiting text, then
    // one naming the table being changed.
    ASSERT_GE(texts.size(), 3) << texts.join(" / ").toStdString();
    EXPECT_EQ(texts.first(), waiting);
    // The table caption follows the upgrade text on a second line: upgrading + "\n" + "Таблиця
    // cert_client" in Ukrainian.
    EXPECT_TRUE(
        texts.contains(upgrading + "\n" + LangFormat("Таблица %s|Таблиця %s", {"cert_client"})))
        << texts.join(" / ").toStdString();
    EXPECT_TRUE(allVisible);
    EXPECT_GT(lastMaximum, 0);
    // Value equal to maximum at the last sample means the bar was filled before the window went
    // away; maximum > 0 rules out an empty range that would trivially match.
    EXPECT_EQ(lastValue, lastMaximum);
    // Gone once done; nothing to do means no window at all.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->objectName() == "frmUpgrade" && w->isVisible());
    // With the column now present a second call has nothing to change, so the callback must never
    // run, i.e. no window is made.
    int seen = 0;
    EXPECT_EQ(
        ApplyStartupUpgrade(*TdmRemote::Instance(), &error, [&](const TfrmUpgrade&) { ++seen; }),
        0);
    EXPECT_EQ(seen, 0);

    // The program's own start-up: the window shows before the main window, which shows no message.
    QSqlQuery(TdmRemote::Instance()->GetDatabase(kCertAlias))
        .exec("ALTER TABLE cert_client DROP COLUMN shown");
    ASSERT_NO_FATAL_FAILURE(putDescriptor());
    // App-wide event filter counting Show events of the object named frmUpgrade; it returns false
    // so every event still reaches its target.
    struct TShowSpy : QObject {
        int shows = 0;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Show && o->objectName() == "frmUpgrade") ++shows;
            return false;
        }
    } spy;
    qApp->installEventFilter(&spy);
    start();
    // The filter is removed right after start() so later tests are not observed; spy lives on the
    // stack and must not outlive its installation.
    qApp->removeEventFilter(&spy);
    EXPECT_GE(spy.shows, 1);
    // No message box during the upgrading start-up, only the upgrade window.
    EXPECT_TRUE(shown.isEmpty());
    bool exists = true;
    TdmRemote::Instance()->RFSPlugin()->FileExists("version.xml", exists);
    // The descriptor is consumed by the start-up upgrade, so a later start does not upgrade again.
    EXPECT_FALSE(exists);
}

// Expected window rectangles for four screen sizes. A 1200×800 window is placed a quarter of the
// spare room in: 1280×1024 gives (1280−1200)/4 = 20 and (1024−800)/4 = 56, 1920×1080 gives 180 and
// 70. Screens too small for that margin get a window 30 px narrower at x = 15, and heights of 728
// (768 − 40) or 800 at y = 0.
TEST(MainWindowSize, FollowsTheScreen) {
    EXPECT_EQ(TMainFrm::InitialGeometry({1280, 1024}), QRect(20, 56, 1200, 800));
    EXPECT_EQ(TMainFrm::InitialGeometry({1024, 768}), QRect(15, 15, 994, 728));
    EXPECT_EQ(TMainFrm::InitialGeometry({1920, 1080}), QRect(180, 70, 1200, 800));
    EXPECT_EQ(TMainFrm::InitialGeometry({1200, 800}), QRect(15, 0, 1170, 800));
}

// The static text composers of the list model, tried in Ukrainian first; each returns the exact
// text a grid cell shows, with line breaks as "\n".
TEST(ListTexts, AreComposedAsTheGridShowsThem) {
    LanguageScope uk(LANG_UKRAINIAN);
    // NumberText puts "№ " before the number and the date on its own line in dd.MM.yyyy; an empty
    // number drops the first line entirely.
    EXPECT_EQ(TCertListModel::NumberText("A 123", QDate(2026, 3, 5)),
              QStringLiteral("№ A 123\n05.03.2026"));
    EXPECT_EQ(TCertListModel::NumberText("", QDate(2026, 3, 5)), QStringLiteral("05.03.2026"));
    EXPECT_EQ(TCertListModel::PlaceText("Київ", "Петренко"), QStringLiteral("Київ\nПетренко"));
    EXPECT_EQ(TCertListModel::PlaceText("", "Петренко"), QStringLiteral("Петренко"));
    // UnitText shows "name (code)" when both are present and whichever one is present otherwise.
    EXPECT_EQ(TCertListModel::UnitText("", "166"), QStringLiteral("166"));
    EXPECT_EQ(TCertListModel::UnitText("kg", "166"), QStringLiteral("kg (166)"));
    EXPECT_EQ(TCertListModel::UnitText("kg", ""), QStringLiteral("kg"));
    EXPECT_EQ(TCertListModel::InvoiceText("INV-7", QDate(2026, 1, 2)),
              QStringLiteral("INV-7 від 02.01.2026"));
    // A number of spaces only still loses the connecting word, but its characters are kept: "  "
    // plus the date gives "  02.01.2026".
    EXPECT_EQ(TCertListModel::InvoiceText("  ", QDate(2026, 1, 2)), QStringLiteral("  02.01.2026"));
    // An invalid QDate leaves the invoice number alone, with no connecting word after it.
    EXPECT_EQ(TCertListModel::InvoiceText("INV-7", QDate()), QStringLiteral("INV-7"));
    // The nested scope switches to Russian for the rest of the test; the connecting word follows
    // the language ("від" then "от").
    LanguageScope ru(LANG_RUSSIAN);
    EXPECT_EQ(TCertListModel::InvoiceText("INV-7", QDate(2026, 1, 2)),
              QStringLiteral("INV-7 от 02.01.2026"));
}

// Two certificates filled a month apart; the newer one has no number and no place, only a
// signatory, to check how those NULLs appear in the list.
TEST_F(MainWindow, StartupAttachesTheListNewestFirstWithItsStatus) {
    const int older = addCert("UA/1", QDate(2026, 1, 10));
    const int newer = addCert("", QDate(2026, 2, 20), "", "Іваненко");
    TMainFrm& w = start();
    EXPECT_TRUE(w.Initialized());
    // The only message allowed at start-up is the printer warning, which depends on whether the
    // machine running the test has a default printer.
    EXPECT_TRUE(shown.isEmpty() || shown.first().text.contains(QStringLiteral("принтер")));
    // StatusPanel0 names the list state, StatusPanel1 the number of certificates read.
    EXPECT_EQ(w.findChild<QLabel*>("StatusPanel0")->text(), QStringLiteral("Сертифікати: перелік"));
    EXPECT_EQ(w.findChild<QLabel*>("StatusPanel1")->text(), QStringLiteral("позицій: 2"));
    ASSERT_EQ(w.ListModel()->rowCount(), 2);
    // Newest first by fill date: the February certificate is row 0 though it was inserted second.
    EXPECT_EQ(w.ListModel()->CorIdAt(0), newer);
    EXPECT_EQ(w.ListModel()->index(0, TCertListModel::colNumber).data().toString(),
              QStringLiteral("20.02.2026"));
    // With no place stored, PlaceText gives the signatory alone.
    EXPECT_EQ(w.ListModel()->index(0, TCertListModel::colFillPlace).data().toString(),
              QStringLiteral("Іваненко"));
    EXPECT_EQ(w.ListModel()->index(1, TCertListModel::colNumber).data().toString(),
              QStringLiteral("№ UA/1\n10.01.2026"));

    // A click on the number header shows the oldest first, a second click the newest again.
    QHeaderView* header = w.findChild<QTreeView*>("ListGrid")->header();
    // Emitting sectionClicked stands for a click; the number column toggles between oldest first
    // and newest first.
    Q_EMIT header->sectionClicked(TCertListModel::colNumber);
    EXPECT_EQ(w.ListModel()->CorIdAt(0), older);
    // Clicking the exporter column must leave the order unchanged.
    Q_EMIT header->sectionClicked(TCertListModel::colExporter); // other columns do not sort
    EXPECT_EQ(w.ListModel()->CorIdAt(0), older);
    Q_EMIT header->sectionClicked(TCertListModel::colNumber);
    EXPECT_EQ(w.ListModel()->CorIdAt(0), newer);

    // A certificate saved elsewhere is found by the locate message.
    const int third = addCert("UA/3", QDate(2025, 6, 1));
    // WM_LOCATECERT carries the cor_id in wParam; the list is read again and the cursor moved to
    // that certificate's row.
    SendAppMessage(&w, WM_LOCATECERT, third, 1);
    EXPECT_EQ(w.findChild<QTreeView*>("ListGrid")->currentIndex().row(), 2);
    EXPECT_EQ(
        w.findChild<QTreeView*>("ListGrid")->currentIndex().data(TCertListModel::CorIdRole).toInt(),
        third);
}

// The search field filters the list as it is typed and reports the count of matches in
// StatusPanel1.
TEST_F(MainWindow, TheSearchTellsWhatItFoundAndALocatedCertificateLeavesIt) {
    const int first = addCert("UA/1", QDate(2026, 1, 10));
    addCert("UA/2", QDate(2026, 2, 20));
    TMainFrm& w = start();
    EXPECT_EQ(w.ListModel()->headerData(TCertListModel::colState, Qt::Horizontal).toString(),
              QStringLiteral("Стан"));
    auto* search = find<QLineEdit>("edSearch");
    ASSERT_TRUE(search);
    // Lower-case "ua/2" finds "UA/2": the search ignores case.
    QTest::keyClicks(search, "ua/2");
    EXPECT_EQ(w.ListModel()->rowCount(), 1);
    EXPECT_EQ(status(1), QStringLiteral("знайдено: 1"));
    // Escape clears the search and restores the full count.
    QTest::keyClick(search, Qt::Key_Escape);
    EXPECT_EQ(status(1), QStringLiteral("позицій: 2"));

    // Shown where the search leaves it out: the whole list again.
    QTest::keyClicks(search, "ua/2");
    // Locating a certificate that the filter hides clears the search so the row can be shown.
    SendAppMessage(&w, WM_LOCATECERT, first, 1);
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_EQ(
        w.findChild<QTreeView*>("ListGrid")->currentIndex().data(TCertListModel::CorIdRole).toInt(),
        first);
}

// Goods rows of a certificate are children of its list row; row 0 under it is the goods level's
// caption row, so two goods lines give three children.
TEST_F(MainWindow, GoodsLinesAreDetailRows) {
    const int id = addCert("UA/9", QDate(2026, 3, 1));
    QSqlQuery q(TdmRemote::Instance()->GetDatabase(kCertAlias));
    // The second goods line has no unit name and no invoice, to check the empty forms of UnitText
    // and InvoiceText in the detail rows.
    ASSERT_TRUE(q.exec(
        QStringLiteral("INSERT INTO cert_goods (cor_id, cor_g_num, cor_g_name, cor_g_quant, "
                       "cor_g_unit_code, cor_g_unit_name, cor_g_inv_num, cor_g_inv_date) VALUES "
                       "(%1, 1, 'Пшениця', 12.5, '166', 'kg', 'INV-1', '2026-02-27'), "
                       "(%1, 2, 'Ячмінь', 3, '166', NULL, NULL, NULL)")
            .arg(id)));
    TMainFrm& w = start();
    const QModelIndex master = w.ListModel()->index(0, 0);
    ASSERT_TRUE(w.ListModel()->hasChildren(master));
    ASSERT_EQ(w.ListModel()->rowCount(master), 3); // the level's caption and two lines
    // A goods column is read through its own role, GoodsTextRole + column number, from column 0 of
    // the child index, not through separate model columns.
    auto cell = [&](int row, int col) {
        return w.ListModel()
            ->index(row, 0, master)
            .data(TCertListModel::GoodsTextRole + col)
            .toString();
    };
    EXPECT_EQ(cell(0, TCertListModel::gcName), QStringLiteral("Назва товара"));
    EXPECT_EQ(cell(1, TCertListModel::gcName), QStringLiteral("Пшениця"));
    EXPECT_EQ(cell(1, TCertListModel::gcUnit), QStringLiteral("kg (166)"));
    EXPECT_EQ(cell(1, TCertListModel::gcInvoice), QStringLiteral("INV-1 від 27.02.2026"));
    EXPECT_EQ(cell(2, TCertListModel::gcUnit), QStringLiteral("166"));
    // A NULL invoice number with a NULL date gives an empty string, not the bare connecting word.
    EXPECT_EQ(cell(2, TCertListModel::gcInvoice), QString());
}

// The print menu gets its document-template entries only after the window has been shown; their
// object names are docmask1, docmask2, docmask3.
TEST_F(MainWindow, DocumentTemplatesJoinThePrintMenuAfterShowing) {
    auto entries = [](TMainFrm& w) {
        QStringList names;
        for (QAction* a : w.findChild<QMenu*>("PrintMenu")->actions())
            if (!a->isSeparator()) names << a->objectName();
        return names;
    };
    {
        TMainFrm& w = start();
        w.show();
        // The step that adds the templates is posted when the window is shown, so posted events
        // are delivered before the menu is read.
        QCoreApplication::sendPostedEvents(); // the deferred step runs from the posted message
        const QStringList names = entries(w);
        // Five fixed print actions plus the three templates delivered with the database;
        // separators are left out of the count.
        ASSERT_EQ(names.size(), 8) << "three delivered document templates";
        EXPECT_EQ(names.mid(0, 5),
                  (QStringList{"btnPrintCert", "btnPrintStatement", "btnPrintEFTAStatement",
                               "btnPrintEUStatement", "btnPrintPdf"}));
        EXPECT_EQ(names.mid(5), (QStringList{"docmask1", "docmask2", "docmask3"}));
        // Choosing one opens it in the modal document editor, with no certificate needed.
        QString title;
        // Triggering the template runs a modal editor whose event loop blocks trigger(); a 20 ms
        // timer inside that loop finds the dialog, takes its title and rejects it so trigger()
        // returns.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<TfrmModalSRVEdit*>(top); d && d->isVisible()) {
                    title = d->windowTitle();
                    d->reject();
                }
        });
        poll.start(20);
        w.findChild<QMenu*>("PrintMenu")
            ->findChild<QAction*>(QStringLiteral("docmask2"))
            ->trigger();
        poll.stop();
        // The title joins "Документ - " with the chosen template's name.
        EXPECT_EQ(title, QStringLiteral("Документ - Декларація інвойс"));
        // The first window is closed inside the block; the next start() makes a new one that reads
        // doc_mask again.
        w.close();
    }
    QSqlQuery q(TdmRemote::Instance()->GetDatabase(kCertAlias));
    // Templates whose name is NULL must not appear in the menu, leaving only the five fixed
    // entries.
    ASSERT_TRUE(q.exec("UPDATE doc_mask SET name = NULL"));
    TMainFrm& w = start();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_EQ(entries(w).size(), 5) << "templates without a name are not offered";
}

// Without the cert_types table the start-up fails with a single access error and the window stays
// hidden.
TEST_F(MainWindow, AMissingTableGivesOnlyTheAccessError) {
    QSqlQuery q(TdmRemote::Instance()->GetDatabase(kCertAlias));
    ASSERT_TRUE(q.exec("DROP TABLE cert_types"));
    // Built by hand instead of through start() so Startup's false return can be checked directly.
    frm = std::make_unique<TMainFrm>();
    shown.clear();
    EXPECT_FALSE(frm->Startup());
    QStringList texts;
    // Printer warnings are filtered out because they depend on the machine; everything else must
    // be exactly the one access error.
    for (const TMessageRequest& r : shown)
        if (!r.text.contains(QStringLiteral("принтер"))) texts << r.text;
    EXPECT_EQ(texts, QStringList{QStringLiteral("Неможливо отримати доступ до бази даних!")});
    EXPECT_FALSE(frm->isVisible());
    TXmlIniFile ini;
    // Even a failed start-up writes its window placement when the window is torn down.
    EXPECT_TRUE(ini.KeyExists("main", "Placement"))
        << "the parameters are still written on closing";
}

// Every entry of the caption table is checked in both languages after switching through
// cbLanguage, for the main window and for all three pages.
TEST_F(MainWindow, LanguageSwitchSetsEveryCaptionBothWays) {
    // Kept alive for the whole test so Qt's own texts are translated too (checked with the Cancel
    // text below).
    TDirCommon common; // its localizer carries Qt's own texts
    TMainFrm& w = start();
    // The pages are made on first use; the captions of all of them are checked here.
    ASSERT_TRUE(w.Editor() && w.PrintPage() && w.SettingsPanel());
    auto expectLanguage = [&](std::uint16_t lang) {
        // LanguageScope makes GetLangText give the expected half of each pair for the language
        // under check.
        LanguageScope scope(lang);
        for (const TCaption& c : MainCaptions()) {
            const QString name = QString::fromLatin1(c.control);
            const QString text = GetLangText(QString::fromUtf8(c.text));
            // Captions that are no control of their own: the title, the tabs, the list's columns.
            if (name == w.objectName()) {
                EXPECT_EQ(w.windowTitle(), text);
                continue;
            }
            // TabIndex returns −1 for names that are not ribbon tabs.
            if (const int tab = w.Ribbon()->TabIndex(name); tab >= 0) {
                EXPECT_EQ(w.Ribbon()->TabText(tab), text) << c.control;
                continue;
            }
            // Index in this list equals the list model's column number; the empty string holds
            // position 0 so that col > 0 rejects both a name not found (−1) and column 0.
            static const QStringList columns{"",
                                             "cor_fill_place",
                                             "cor_cli1_id",
                                             "cor_cli2_id",
                                             "cor_orig_name",
                                             "cor_dest_name"};
            if (const qsizetype col = columns.indexOf(name); col > 0) {
                EXPECT_EQ(w.ListModel()->headerData(int(col), Qt::Horizontal).toString(), text)
                    << c.control;
                continue;
            }
            // The goods level's captions belong to the detail rows, whose caption row is checked
            // by the goods test.
            if (name.startsWith("g_cor_g_") || name == "GoodsLevel")
                continue; // the goods level's caption row, checked with the list
            QObject* o = w.findChild<QObject*>(name);
            // Every remaining caption must have a control of that name; a missing one means the
            // table and the window disagree.
            EXPECT_NE(o, nullptr) << "a caption without its control: " << c.control;
            // Hints set tooltips, not captions, and btnLanguage is skipped, so neither is compared
            // with caption().
            if (!o || c.hint || name == "btnLanguage") continue;
            EXPECT_EQ(caption(c.control), GetLangText(QString::fromUtf8(c.text))) << c.control;
        }
        EXPECT_EQ(w.windowTitle(), GetLangText("PELMO - СЕРТИФИКАТЫ|PELMO - СЕРТИФІКАТИ"));
        EXPECT_EQ(w.Ribbon()->TabText(TMainFrm::ribList), GetLangText("Сертификаты|Сертифікати"));
        EXPECT_EQ(w.ListModel()->headerData(TCertListModel::colExporter, Qt::Horizontal).toString(),
                  GetLangText("Экспортер|Експортер"));
        EXPECT_EQ(w.ListModel()->headerData(TCertListModel::colNumber, Qt::Horizontal).toString(),
                  QStringLiteral("Номер / Дата"));
        // The zoom list holds twelve entries: a full-page entry first, 400% last.
        ASSERT_EQ(w.PrintPage()->findChild<QComboBox*>("cbZoom")->count(), 12);
        EXPECT_EQ(w.PrintPage()->findChild<QComboBox*>("cbZoom")->itemText(0),
                  GetLangText("Полная страница|Повна сторінка"));
        EXPECT_EQ(w.PrintPage()->findChild<QComboBox*>("cbZoom")->itemText(11),
                  QStringLiteral("400%"));
        // BrowseCaption is the browse label's word without the page numbers that follow it.
        EXPECT_EQ(w.BrowseCaption(), GetLangText("Листать|Листати"));
        EXPECT_EQ(caption("barmanagerBar8"), QStringLiteral("Бланк"));
        EXPECT_EQ(caption("ctxEditCert"), GetLangText("Редактирование|Редагування"))
            << "the list's own menu";
        EXPECT_EQ(caption("ctxPrintStatement"),
                  GetLangText("Заявление на выдачу сертификата (по стране)|Заява на видачу "
                              "сертифіката (по країні)"));
        EXPECT_EQ(w.findChild<QWidget*>("edTopMargin")->toolTip(),
                  GetLangText("Отступ сверху|Відступ зверху"));
    };
    expectLanguage(LANG_UKRAINIAN);
    // Index 1 of cbLanguage selects Russian and index 0 Ukrainian, as the GetCurrentLanguage
    // checks show.
    w.findChild<QComboBox*>("cbLanguage")->setCurrentIndex(1);
    EXPECT_EQ(GetCurrentLanguage(), LANG_RUSSIAN);
    expectLanguage(LANG_RUSSIAN);
    // Qt's own strings follow the switch through the localizer that TDirCommon carries.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));
    w.findChild<QComboBox*>("cbLanguage")->setCurrentIndex(0);
    EXPECT_EQ(GetCurrentLanguage(), LANG_UKRAINIAN);
    expectLanguage(LANG_UKRAINIAN);

    // Before start-up is done the list changes nothing.
    TMainFrm fresh;
    fresh.findChild<QComboBox*>("cbLanguage")->setCurrentIndex(1);
    EXPECT_EQ(GetCurrentLanguage(), LANG_UKRAINIAN);
}

// With no certificates, commands on a record are disabled and only making a new one is allowed.
TEST_F(MainWindow, EmptyListDisablesTheCommandsOnRecords) {
    TMainFrm& w = start();
    for (const char* name : {"btnEditCert", "btnDeleteCert", "btnPrint", "btnIMFX"})
        EXPECT_FALSE(w.findChild<QToolButton*>(name)->isEnabled()) << name;
    EXPECT_TRUE(w.findChild<QToolButton*>("btnNewCert")->isEnabled());
    // The editor tab opens a new certificate; print from the editor is refused.
    ASSERT_TRUE(w.Ribbon()->SetActiveTab(TMainFrm::ribEdit));
    EXPECT_EQ(w.WndState(), TWndState::wsNew);
    EXPECT_EQ(w.findChild<QLabel*>("StatusPanel0")->text(), QStringLiteral("Сертифікати: новий"));
    // SetActiveTab returns false when the tab is refused; the print tab has nothing to print from
    // a new certificate, so the ribbon stays on the editor tab.
    EXPECT_FALSE(w.Ribbon()->SetActiveTab(TMainFrm::ribPrint));
    EXPECT_EQ(w.Ribbon()->ActiveTab(), TMainFrm::ribEdit);

    addCert("UA/1", QDate(2026, 1, 1));
    ASSERT_TRUE(w.Ribbon()->SetActiveTab(TMainFrm::ribList));
    // Locating re-reads the list, which picks up the certificate added after start-up and
    // re-evaluates the enable rules.
    SendAppMessage(&w, WM_LOCATECERT, 1, 0);
    for (const char* name : {"btnEditCert", "btnDeleteCert", "btnPrint"})
        EXPECT_TRUE(w.findChild<QToolButton*>(name)->isEnabled()) << name;
}

// Checks of the static command table on its own, without a window; InitIconResources makes the
// icon resources findable through ":/icons/...".
TEST(CommandTable, EveryCommandHasItsCaptionIconPlaceAndAKeyOfItsOwn) {
    InitIconResources();
    // One entry per TCmd value; TCmd::Count is the size, not a command.
    ASSERT_EQ(Commands().size(), int(TCmd::Count));
    QSet<QString> names, groups;
    for (const TRibbonGroupDef& g : RibbonGroups())
        groups << QString::fromLatin1(g.name);
    QMap<int, QString> keys;
    for (int i = 0; i < Commands().size(); ++i) {
        const TCommandDef& c = Commands()[i];
        const QString name = QString::fromLatin1(c.name);
        SCOPED_TRACE(c.name);
        // Entry i has id i, so CommandDef can index the table directly; the next check confirms it
        // returns that very element.
        EXPECT_EQ(int(c.id), i) << "the table follows the enum";
        EXPECT_EQ(&CommandDef(c.id), &c);
        EXPECT_TRUE(name.startsWith("btn"));
        EXPECT_FALSE(names.contains(name)) << "a name used twice";
        names << name;
        // A caption is a "Russian|Ukrainian" pair; both halves must be present.
        const QStringList caption = QString::fromUtf8(c.caption).split(u'|');
        ASSERT_EQ(caption.size(), 2) << "a caption pair";
        EXPECT_FALSE(caption[0].isEmpty() || caption[1].isEmpty());
        // A menu entry names in group the ribbon button whose menu holds it; that owner must be in
        // the table and must not be a menu entry itself, so menus are one level deep.
        if (IsMenuEntry(c)) {
            // In the menu of a ribbon button that the table holds.
            const auto owner =
                std::find_if(Commands().begin(), Commands().end(),
                             [&](const TCommandDef& o) { return !qstrcmp(o.name, c.group); });
            ASSERT_NE(owner, Commands().end()) << c.group;
            EXPECT_FALSE(IsMenuEntry(*owner));
        } else {
            // Ribbon buttons need a ribbon group that exists and an icon that exists both in the
            // name list and as an SVG resource.
            EXPECT_TRUE(groups.contains(QString::fromLatin1(c.group))) << c.group;
            EXPECT_TRUE(CommandIconNames().contains(QString::fromLatin1(c.icon))) << c.icon;
            EXPECT_TRUE(
                QFile::exists(QStringLiteral(":/icons/%1.svg").arg(QString::fromLatin1(c.icon))))
                << c.icon;
        }
        // Key 0 means no shortcut; every other key belongs to one command only, and CommandOfKey
        // maps it back to that command.
        if (c.key != 0) {
            EXPECT_FALSE(keys.contains(c.key)) << "the key of " << keys.value(c.key).toStdString();
            keys.insert(c.key, name);
            EXPECT_EQ(CommandOfKey(c.key), c.id);
        }
    }
    // The keypad Enter is mapped as Return is, though only one of them can be stored in the
    // table's key field.
    EXPECT_EQ(CommandOfKey(Qt::Key_Enter), TCmd::EditCert)
        << "the keypad's Enter opens as Return does";
    // A key with no command returns TCmd::Count.
    EXPECT_EQ(CommandOfKey(Qt::Key_F1), TCmd::Count);
}

// The ribbon is built from the command table: each button is an entry, in its group, with an icon
// and an enabled state given by its rule.
TEST_F(MainWindow, TheRibbonComesFromTheCommandTableAndTheListKeysRunItsCommands) {
    addCert("UA/1", QDate(2026, 1, 1));
    TMainFrm& w = start();
    // Every button of the ribbon is a command of the table, in its group, enabled by its rule.
    int buttons = 0;
    for (TRibbonGroup* g : w.Ribbon()->findChildren<TRibbonGroup*>())
        for (QToolButton* b : g->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
            ++buttons;
            const auto c =
                std::find_if(Commands().begin(), Commands().end(), [&](const TCommandDef& d) {
                    return b->objectName() == QLatin1String(d.name);
                });
            ASSERT_NE(c, Commands().end())
                << "a button the table does not hold: " << b->objectName().toStdString();
            EXPECT_EQ(g->objectName(), QLatin1String(c->group)) << c->name;
            EXPECT_FALSE(b->icon().isNull()) << c->name;
            // RuleHolds evaluates the same rule the window uses, so the enabled state matches the
            // rule for the current list state.
            EXPECT_EQ(b->isEnabled(), w.RuleHolds(c->rule)) << c->name;
        }
    // Menu entries are actions in the menu of their owning button, not buttons of their own.
    for (const TCommandDef& c : Commands()) {
        if (!IsMenuEntry(c)) continue;
        QAction* a = action(c.name);
        ASSERT_TRUE(a) << c.name;
        EXPECT_TRUE(button(c.group)->menu()->actions().contains(a)) << c.name;
    }
    // Each button matched a table entry above; equal counts mean every non-menu entry also has a
    // button.
    EXPECT_EQ(buttons, std::count_if(Commands().begin(), Commands().end(),
                                     [](const TCommandDef& c) { return !IsMenuEntry(c); }));
    EXPECT_FALSE(button("btnSave")->isEnabled());
    EXPECT_FALSE(button("btnCancel")->isEnabled());

    // The list's keys: Insert makes a new one, Return opens the current one, Delete removes it.
    w.Editor()->SetUnfilledAsk([](const QString&, const TWarnList&) { return true; });
    auto* grid = find<QTreeView>("ListGrid");
    // Key events go to the list view itself; Insert opens a new certificate on the editor tab.
    QTest::keyClick(grid, Qt::Key_Insert);
    EXPECT_EQ(w.WndState(), TWndState::wsNew);
    EXPECT_EQ(w.Ribbon()->ActiveTab(), TMainFrm::ribEdit);
    button("btnBack")->click();
    // Return opens the current row, which after start-up is row 0, for editing.
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_EQ(w.WndState(), TWndState::wsEdit);
    EXPECT_EQ(w.CorId(), w.ListModel()->CorIdAt(0));
    button("btnBack")->click();
    // The delete confirmation is answered yes through the message hook.
    SetMessageHook([](const TMessageRequest&) { return IDYES; });
    QTest::keyClick(grid, Qt::Key_Delete);
    EXPECT_EQ(w.ListModel()->CertCount(), 0);
    // After deleting the only certificate the edit command's rule fails again, and the status
    // counts the records.
    EXPECT_FALSE(button("btnEditCert")->isEnabled()) << "the rule follows the list";
    EXPECT_EQ(status(1), QStringLiteral("записів: 0"));
}

TEST_F(MainWindow, PrintCommandsBuildThePagesAndOpenThePrintTab) {
    // CUPS_SERVER pointed at a socket that does not exist, so no printer is found; it is unset at
    // the end of the test.
    qputenv("CUPS_SERVER", QByteArray(dir.path().toUtf8() + "/no-cups.sock")); // no printer at all
    addCert("UA/1", QDate(2026, 1, 1));
    TMainFrm& w = start();
    shown.clear();
    // The print tab opens and builds at least one page even with no printer; the missing printer
    // is reported by a message.
    ASSERT_TRUE(w.Ribbon()->SetActiveTab(TMainFrm::ribPrint))
        << "without a printer the preview still opens";
    EXPECT_EQ(w.WndState(), TWndState::wsPrint);
    EXPECT_GE(w.PrintPage()->PageCount(), 1);
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.first().text, QStringLiteral("Не встановлений принтер за-замовчанням"));

    ASSERT_TRUE(w.Ribbon()->SetActiveTab(TMainFrm::ribList));
    shown.clear();
    w.findChild<QAction*>("btnPrintEUStatement")->trigger();
    // Triggering a print command from the list warns about the printer only once, though it both
    // opens the print tab and builds pages.
    EXPECT_EQ(shown.size(), 1) << "a print command without a printer warns once";
    EXPECT_EQ(w.Ribbon()->ActiveTab(), TMainFrm::ribPrint);
    EXPECT_EQ(w.WndState(), TWndState::wsPrint);
    EXPECT_GE(w.PrintPage()->PageCount(), 1);
    // The chosen print form shown by the radio group equals the print page's mode, so the two stay
    // in step.
    EXPECT_EQ(w.findChild<QButtonGroup*>("rgPrintBlank")->checkedId(), w.PrintPage()->PrintMode());
    qunsetenv("CUPS_SERVER");
}

// A new certificate is edited, saved into the list, then deleted from the list.
TEST_F(MainWindow, NewCertificateIsSavedIntoTheListAndDeletedFromIt) {
    addCert("UA/1", QDate(2026, 1, 1));
    TMainFrm& w = start();
    w.Editor()->SetUnfilledAsk([](const QString&, const TWarnList&) { return true; });
    w.findChild<QToolButton*>("btnNewCert")->click();
    EXPECT_EQ(w.Ribbon()->ActiveTab(), TMainFrm::ribEdit);
    EXPECT_EQ(w.WndState(), TWndState::wsNew);
    // The editor's content is copied out, changed by field name and set back as a whole.
    TEditorContent c = w.Editor()->Content();
    c.SetValue("ed_cor_number", QStringLiteral("UA/77"));
    c.SetValue("ed_cor_fill_date", QDate(2026, 6, 30));
    w.Editor()->SetContent(c);
    // SetContent alone does not count as a change here; the save button is enabled only once the
    // window is marked changed.
    w.SetDataChanged(true);
    EXPECT_TRUE(w.findChild<QToolButton*>("btnSave")->isEnabled());
    w.findChild<QToolButton*>("btnSave")->click();
    // After saving, the window is editing the stored certificate and CorId holds its new id.
    EXPECT_EQ(w.WndState(), TWndState::wsEdit);
    EXPECT_GT(w.CorId(), 0);
    // The save posts the list's locate message, so posted events run before the list is checked.
    QCoreApplication::sendPostedEvents(); // the save posts the list's locate message
    EXPECT_EQ(w.ListModel()->CertCount(), 2);
    EXPECT_EQ(
        w.findChild<QTreeView*>("ListGrid")->currentIndex().data(TCertListModel::CorIdRole).toInt(),
        w.CorId());

    // Back to the list and delete it there; the question is answered yes.
    w.findChild<QToolButton*>("btnBack")->click();
    EXPECT_EQ(w.WndState(), TWndState::wsList);
    SetMessageHook([](const TMessageRequest&) { return IDYES; });
    w.findChild<QToolButton*>("btnDeleteCert")->click();
    EXPECT_EQ(w.ListModel()->CertCount(), 1);
    EXPECT_EQ(w.findChild<QLabel*>("StatusPanel1")->text(), QStringLiteral("записів: 1"));
}

// The chosen skin is stored on close and restored on the next start; an empty name stands for the
// system's own style.
TEST_F(MainWindow, SkinIsAppliedAndKeptForTheNextStart) {
    {
        TMainFrm& w = start();
        w.ApplySkin("Office2010Black");
        // The dark skin gives a window background of lightness below 100 (0–255); the light one
        // above 200 below.
        EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 100);
        w.close();
    }
    // Destroying the window before the next start makes start() read the stored settings anew.
    frm.reset();
    TMainFrm& again = start();
    EXPECT_EQ(again.SkinName(), QStringLiteral("Office2010Black"));
    again.ApplySkin("Office2010Silver");
    EXPECT_GT(QApplication::palette().color(QPalette::Window).lightness(), 200);
    again.ApplySkin(""); // the system's own style
    EXPECT_EQ(again.SkinName(), QString());
    again.close();
    frm.reset();
    // The empty name is stored too, so the next start does not fall back to a skin.
    EXPECT_EQ(start().SkinName(), QString()) << "the native style survives a restart";
}

// A server address that cannot answer is written before start-up, with transport 1.
TEST_F(MainWindow, AServerThatDoesNotAnswerIsToldOnceAndShownInTheStatusBar) {
    {
        TXmlIniFile ini;
        ini.WriteString("DataBaseSettings", "ServerName", "127.1:1");
        ini.WriteInteger("DataBaseSettings", "Transport", 1);
    }
    shown.clear();
    TMainFrm& w = start();
    int told = 0;
    for (const TMessageRequest& r : shown)
        told += r.text.contains(QStringLiteral("127.1:1"));
    EXPECT_EQ(told, 1);
    // The status bar label marks that the embedded database is in use.
    EXPECT_TRUE(w.findChild<QLabel*>("lblLocalDatabase")->isVisibleTo(&w));
    EXPECT_EQ(w.findChild<QLabel*>("lblLocalDatabase")->text(),
              QStringLiteral("Локальна база даних"));
    // ServerType 0 is the embedded database this run fell back to.
    EXPECT_EQ(TdmRemote::Instance()->ServerType(), 0) << "this run works on the embedded database";
    TXmlIniFile ini;
    // The fallback does not overwrite the stored server, so the next start tries it again.
    EXPECT_EQ(ini.ReadString("DataBaseSettings", "ServerName"), QStringLiteral("127.1:1"));
}

// With no settings yet, the first start uses the same look a stored choice would give: the light
// skin on the Fusion style with that skin's palette.
TEST_F(MainWindow, FirstStartLooksAsEveryLaterOne) {
    TMainFrm& w = start();
    EXPECT_EQ(w.SkinName(), QStringLiteral("Office2010Silver"));
    EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window),
              SkinPalette("Office2010Silver").color(QPalette::Window));
}

// cursor=2 selects the hand cursor and zoompage=6 the seventh zoom entry on the print page.
TEST_F(MainWindow, PreviewCursorAndZoomAreRestored) {
    {
        TXmlIniFile ini;
        ini.WriteSection("main", "PrivateSettings", {"cursor=2", "zoompage=6"});
    }
    addCert("UA/1", QDate(2026, 1, 1));
    {
        TMainFrm& w = start();
        EXPECT_TRUE(w.PrintPage()->findChild<QRadioButton*>("rbHandCursor")->isChecked());
        // Cursors are compared by their pictures, since QCursor has no equality for custom
        // pixmaps.
        EXPECT_EQ(w.PrintPage()->findChild<TPreviewBox*>("PB1")->cursor().pixmap().toImage(),
                  TPrintPage::HandCursor().pixmap().toImage())
            << "the picture of the chosen cursor";
        EXPECT_EQ(w.PrintPage()->findChild<QComboBox*>("cbZoom")->currentIndex(), 6);
        // Closing without opening the print tab must still store the zoom it was given.
        w.close(); // without opening the print tab
    }
    frm.reset();
    TXmlIniFile ini;
    QStringList pairs;
    ini.ReadSectionValues("main", "PrivateSettings", pairs);
    EXPECT_EQ(ValueByName(pairs, "zoompage"), QStringLiteral("6"));
    TMainFrm& again = start();
    ASSERT_TRUE(again.Ribbon()->SetActiveTab(TMainFrm::ribPrint));
    // The zoom survives the print page's first layout, which would otherwise be free to pick a fit
    // mode.
    EXPECT_EQ(again.PrintPage()->findChild<QComboBox*>("cbZoom")->currentIndex(), 6)
        << "the first layout keeps it";
    EXPECT_FALSE(again.PrintPage()->findChild<QRadioButton*>("rbFitPage")->isChecked());
}

// The settings page edits a copy of the mail parameters; only Save puts the copy into MailParams
// and the stored settings.
TEST_F(MainWindow, ParametersPageEditsACopyTakenOnlyBySave) {
    {
        TXmlIniFile ini;
        ini.WriteSection("main", "PrivateSettings",
                         {"SmtpServer=smtp.example.org", "SmtpMailAddr=not an address",
                          "SmtpPort=25", "ReadFromPOP3=1", "UseImap=1",
                          "POP3User=user@example.org"});
    }
    TMainFrm& w = start();
    w.findChild<QToolButton*>("btnSettings")->click();
    TSettingsPage* p = w.SettingsPanel();
    EXPECT_EQ(p->findChild<QLineEdit*>(QStringLiteral("edSmtpServer"))->text(),
              QStringLiteral("smtp.example.org"));
    // ReadFromPOP3=1 checks cbReadPOP3 and leaves cbReadMail off; UseImap=1 selects protocol index
    // 1.
    EXPECT_TRUE(p->findChild<QCheckBox*>(QStringLiteral("cbReadPOP3"))->isChecked());
    EXPECT_FALSE(p->findChild<QCheckBox*>(QStringLiteral("cbReadMail"))->isChecked());
    EXPECT_EQ(p->findChild<QComboBox*>(QStringLiteral("cmbProtokol"))->currentIndex(), 1);
    // The stored address is invalid and marked as soon as the page is filled, before any edit.
    EXPECT_TRUE(p->HasErrorMark("edSmtpMail")) << "invalid values are marked at once";
    EXPECT_FALSE(p->HasErrorMark("edPOP3user"));
    // Checking cbReadMail unchecks cbReadPOP3: the two are exclusive.
    p->findChild<QCheckBox*>(QStringLiteral("cbReadMail"))->setChecked(true);
    EXPECT_FALSE(p->findChild<QCheckBox*>(QStringLiteral("cbReadPOP3"))->isChecked())
        << "the two ways of reading exclude each other";

    // Cancel leaves the settings as they were.
    p->findChild<QLineEdit*>(QStringLiteral("edSmtpServer"))->setText("other.example.org");
    // Cancel discards the page's edits; MailParams keeps the stored server.
    w.findChild<QToolButton*>("btnCancelParams")->click();
    EXPECT_EQ(w.MailParams().SmtpServer, QStringLiteral("smtp.example.org"));

    // A customs office picked in the directory fills the field; save takes it.
    w.findChild<QToolButton*>("btnSettings")->click();
    // Reopening refills the page from MailParams, so both the typed server and the checkbox change
    // made before cancelling are gone.
    EXPECT_EQ(p->findChild<QLineEdit*>(QStringLiteral("edSmtpServer"))->text(),
              QStringLiteral("smtp.example.org"))
        << "the page shows the settings again";
    EXPECT_TRUE(p->findChild<QCheckBox*>(QStringLiteral("cbReadPOP3"))->isChecked())
        << "the cancelled choice is gone";
    p->findChild<QCheckBox*>(QStringLiteral("cbReadMail"))->setChecked(true);
    p->findChild<QLineEdit*>(QStringLiteral("edSmtpMail"))->setText("exporter@example.org");
    EXPECT_FALSE(p->HasErrorMark("edSmtpMail"));
    // SetPickTarget names the field that the next directory selection fills.
    w.SetPickTarget(p->findChild<QLineEdit*>(QStringLiteral("edDuaneCode")));
    // WM_DIRSELECT carries the chosen records as XML in its text; the CODE of the first record
    // goes into the pick target.
    SendAppMessage(
        &w, WM_DIRSELECT, 700, 0,
        "<dir count=\"1\"><record><ROOTKEY>100</ROOTKEY><CODE>UA100000</CODE></record></dir>");
    EXPECT_EQ(p->findChild<QLineEdit*>(QStringLiteral("edDuaneCode"))->text(),
              QStringLiteral("UA100000"));
    w.findChild<QToolButton*>("btnSaveParams")->click();
    // Save returns to the list and takes every field of the page, including the picked code and
    // the mail reading choice.
    EXPECT_EQ(w.WndState(), TWndState::wsList);
    EXPECT_EQ(w.MailParams().DuaneCode, QStringLiteral("UA100000"));
    EXPECT_EQ(w.MailParams().SmtpMailAddr, QStringLiteral("exporter@example.org"));
    EXPECT_FALSE(w.MailParams().ReadFromPOP3);
    w.close();
    TXmlIniFile ini;
    QStringList pairs;
    ini.ReadSectionValues("main", "PrivateSettings", pairs);
    EXPECT_EQ(ValueByName(pairs, "DuaneCode"), QStringLiteral("UA100000"));
    // Written on close: the reading choice is stored as 0 once cbReadMail replaced it.
    EXPECT_EQ(ValueByName(pairs, "ReadFromPOP3"), QStringLiteral("0"));
}

// The parameters tab exists on the ribbon only between opening the settings and leaving them.
TEST_F(MainWindow, ParametersTabIsShownOnlyWhileInUse) {
    TMainFrm& w = start();
    EXPECT_FALSE(w.Ribbon()->IsTabVisible(TMainFrm::ribSet));
    w.findChild<QToolButton*>("btnSettings")->click();
    EXPECT_TRUE(w.Ribbon()->IsTabVisible(TMainFrm::ribSet));
    EXPECT_EQ(w.WndState(), TWndState::wsSettings);
    EXPECT_EQ(w.findChild<QLabel*>("StatusPanel0")->text(),
              QStringLiteral("Сертифікати: параметри"));
    // The settings state shows no count and hides the zoom bar, which scales only the list and the
    // pages.
    EXPECT_TRUE(w.findChild<QLabel*>("StatusPanel1")->text().isEmpty());
    EXPECT_FALSE(w.findChild<QWidget*>("ZoomContainer")->isVisibleTo(&w));
    w.findChild<QToolButton*>("btnCancelParams")->click();
    EXPECT_FALSE(w.Ribbon()->IsTabVisible(TMainFrm::ribSet));
    EXPECT_EQ(w.WndState(), TWndState::wsList);
    // Back on the list the count comes back.
    EXPECT_EQ(w.findChild<QLabel*>("StatusPanel1")->text(), QStringLiteral("записів: 0"));
}

// The zoom bar scales the editor page and the list font; its position and the percentage shown
// differ, the stored value being the position.
TEST_F(MainWindow, ZoomBarScalesThePageAndShowsThePercentage) {
    TMainFrm& w = start();
    EXPECT_EQ(w.findChild<QLabel*>("lblZoom")->text(), QStringLiteral("100%"));
    const QSize base = w.Editor()->size();
    const int numberWidth =
        w.findChild<QTreeView*>("ListGrid")->columnWidth(TCertListModel::colNumber);
    // Position 150 shows 200%, so the editor page is exactly doubled in both directions.
    w.findChild<QSlider*>("ZoomBar")->setValue(150);
    EXPECT_EQ(w.findChild<QLabel*>("lblZoom")->text(), QStringLiteral("200%"));
    EXPECT_EQ(w.Editor()->size(), base * 2);
    // Column widths follow the font, within 2 px of rounding.
    EXPECT_NEAR(w.findChild<QTreeView*>("ListGrid")->columnWidth(TCertListModel::colNumber),
                2 * numberWidth, 2)
        << "the columns grow with the font";
    w.close();
    TXmlIniFile ini;
    QStringList pairs;
    ini.ReadSectionValues("main", "PrivateSettings", pairs);
    // CurrentZoom holds the slider position (150), not the percentage shown (200).
    EXPECT_EQ(ValueByName(pairs, "CurrentZoom"), QStringLiteral("150"));
}

// Pages are made lazily: start-up, zoom and language changes make none, and each command that
// needs one makes it once.
TEST_F(MainWindow, StartUpMakesNoPageAndOpeningMakesEachOnce) {
    addCert("UA/1", QDate(2026, 1, 1));
    TMainFrm& w = start();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Zoom and language changes reach no page either.
    w.findChild<QSlider*>("ZoomBar")->setValue(70);
    w.findChild<QComboBox*>("cbLanguage")->setCurrentIndex(1);
    w.findChild<QComboBox*>("cbLanguage")->setCurrentIndex(0);
    // The *IfBuilt accessors only report a page; Editor() and the others would make it.
    EXPECT_FALSE((w.EditorIfBuilt() != nullptr));
    EXPECT_FALSE((w.PrintPageIfBuilt() != nullptr));
    EXPECT_FALSE((w.SettingsPanelIfBuilt() != nullptr));
    EXPECT_EQ(w.findChild<TEditorPage*>(), nullptr);
    EXPECT_EQ(w.findChild<TPrintPage*>(), nullptr);
    EXPECT_EQ(w.findChild<TSettingsPage*>(), nullptr);

    auto button = [&](const char* name) { return w.findChild<QToolButton*>(name); };
    // One row per page: how to open it, how to see it without making it, how many exist, and which
    // tab must then be active.
    const struct {
        const char* page;
        std::function<void()> open;
        std::function<QWidget*()> made; // asked without making it
        std::function<qsizetype()> count;
        int tab;
    } cases[] = {
        {"editor", [&] { button("btnEditCert")->click(); }, [&] { return w.EditorIfBuilt(); },
         [&] { return w.findChildren<TEditorPage*>().size(); }, TMainFrm::ribEdit},
        {"print", [&] { w.findChild<QAction*>("btnPrintCert")->trigger(); },
         [&] { return w.PrintPageIfBuilt(); }, [&] { return w.findChildren<TPrintPage*>().size(); },
         TMainFrm::ribPrint},
        {"parameters", [&] { button("btnSettings")->click(); },
         [&] { return w.SettingsPanelIfBuilt(); },
         [&] { return w.findChildren<TSettingsPage*>().size(); }, TMainFrm::ribSet},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        QWidget* first = nullptr;
        // Opened twice with a return to the list between, to prove the second opening reuses the
        // first page.
        for (int round = 0; round < 2; ++round) {
            c.open();
            ASSERT_EQ(w.Ribbon()->ActiveTab(), c.tab);
            ASSERT_NE(c.made(), nullptr);
            if (!first) first = c.made();
            EXPECT_EQ(c.made(), first) << "made once";
            EXPECT_EQ(c.count(), 1);
            EXPECT_TRUE(c.made()->isVisible()) << "shown in its place of the window";
            ASSERT_TRUE(w.Ribbon()->SetActiveTab(TMainFrm::ribList));
        }
    }
    // Zoom 70 was set before the editor existed, yet its size is PageSize for the current zoom: a
    // new page takes the zoom of the moment it is made.
    EXPECT_EQ(w.Editor()->size(), TEditorPage::PageSize(w.ZoomPercent()))
        << "the zoom set before it was made";
}

// A page made after a switch shows the new language, and a page already made is re-captioned by
// the next switch.
TEST_F(MainWindow, PagesMadeBeforeAndAfterALanguageSwitchSpeakTheCurrentLanguage) {
    TDirCommon common; // its localizer carries Qt's own texts
    addCert("UA/1", QDate(2026, 1, 1));
    TMainFrm& w = start();
    // Every caption and hint of the table whose control is on the page.
    auto expectPage = [&](QWidget* page, std::uint16_t lang) {
        LanguageScope scope(lang);
        int checked = 0;
        for (const TCaption& c : MainCaptions()) {
            QObject* o = page->findChild<QObject*>(QString::fromLatin1(c.control));
            if (!o) continue;
            const QString text = GetLangText(QString::fromUtf8(c.text));
            if (c.hint) {
                EXPECT_EQ(qobject_cast<QWidget*>(o)->toolTip(), text) << c.control;
            } else if (c.control == std::string_view("lbBrowse")) { // followed by the page numbers
                EXPECT_TRUE(caption(c.control).startsWith(text)) << c.control;
            } else {
                EXPECT_EQ(caption(c.control), text) << c.control;
            }
            ++checked;
        }
        // At least ten matches, so a page that found no controls cannot pass by checking nothing.
        EXPECT_GE(checked, 10) << page->objectName().toStdString();
    };
    auto button = [&](const char* name) { return w.findChild<QToolButton*>(name); };

    // Switched before any page is made.
    w.findChild<QComboBox*>("cbLanguage")->setCurrentIndex(1);
    ASSERT_EQ(GetCurrentLanguage(), LANG_RUSSIAN);
    button("btnNewCert")->click();
    expectPage(w.Editor(), LANG_RUSSIAN);
    button("btnBack")->click();
    w.findChild<QAction*>("btnPrintCert")->trigger();
    ASSERT_EQ(w.Ribbon()->ActiveTab(), TMainFrm::ribPrint);
    expectPage(w.PrintPage(), LANG_RUSSIAN);
    EXPECT_EQ(w.PrintPage()->findChild<QComboBox*>("cbZoom")->itemText(0),
              QStringLiteral("Полная страница"));
    EXPECT_EQ(w.BrowseCaption(), QStringLiteral("Листать"));
    button("btnSettings")->click();
    expectPage(w.SettingsPanel(), LANG_RUSSIAN);
    button("btnCancelParams")->click();

    // Switched again with every page made.
    w.findChild<QComboBox*>("cbLanguage")->setCurrentIndex(0);
    ASSERT_EQ(GetCurrentLanguage(), LANG_UKRAINIAN);
    for (QWidget* page : {static_cast<QWidget*>(w.Editor()), static_cast<QWidget*>(w.PrintPage()),
                          static_cast<QWidget*>(w.SettingsPanel())})
        expectPage(page, LANG_UKRAINIAN);
    EXPECT_EQ(w.PrintPage()->findChild<QComboBox*>("cbZoom")->itemText(0),
              QStringLiteral("Повна сторінка"));
    EXPECT_EQ(w.BrowseCaption(), QStringLiteral("Листати"));
}

// Stored print and mail choices must survive a close when their pages were never made, and a page
// made later must show them.
TEST_F(MainWindow, ClosingKeepsTheStoredChoicesOfPagesNeverOpened) {
    // marginright=-3 checks that a negative margin is kept as is.
    const QStringList stored{"zoompage=6",        "pages=2",       "grid=1",
                             "cursor=2",          "margintop=7",   "marginright=-3",
                             "marginbot=12",      "marginleft=25", "SmtpServer=smtp.example.org",
                             "DuaneCode=UA100000"};
    {
        TXmlIniFile ini;
        ini.WriteSection("main", "PrivateSettings", stored);
    }
    // Compares each expected "name=value" with the stored section through NameOf and ValueOf.
    auto expectStored = [](const QStringList& expected) {
        TXmlIniFile ini;
        QStringList pairs;
        ini.ReadSectionValues("main", "PrivateSettings", pairs);
        for (const QString& pair : expected)
            EXPECT_EQ(ValueByName(pairs, NameOf(pair)), ValueOf(pair)) << pair.toStdString();
    };
    {
        TMainFrm& w = start();
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        w.close();
        // Closing writes settings without making a page to read them from.
        EXPECT_FALSE((w.EditorIfBuilt() != nullptr) || (w.PrintPageIfBuilt() != nullptr) ||
                     (w.SettingsPanelIfBuilt() != nullptr))
            << "closing makes no page";
    }
    frm.reset();
    expectStored(stored);

    // Made on the next start, the print page shows them; what is changed there is kept.
    TMainFrm& again = start();
    EXPECT_EQ(again.PrintPage()->findChild<QComboBox*>("cbZoom")->currentIndex(), 6);
    EXPECT_TRUE(again.PrintPage()->findChild<QRadioButton*>("rbTwoPages")->isChecked());
    EXPECT_TRUE(again.PrintPage()->findChild<QCheckBox*>("cbGrid")->isChecked());
    EXPECT_TRUE(again.PrintPage()->findChild<QRadioButton*>("rbHandCursor")->isChecked());
    EXPECT_EQ(again.PrintPage()->findChild<QSpinBox*>("edTopMargin")->value(), 7);
    EXPECT_EQ(again.PrintPage()->findChild<QSpinBox*>("edRightMargin")->value(), -3);
    EXPECT_EQ(again.PrintPage()->findChild<QSpinBox*>("edBotMargin")->value(), 12);
    EXPECT_EQ(again.PrintPage()->findChild<QSpinBox*>("edLeftMargin")->value(), 25);
    again.PrintPage()->findChild<QSpinBox*>("edTopMargin")->setValue(9);
    again.PrintPage()->findChild<QRadioButton*>("rbOnePage")->setChecked(true);
    again.close();
    frm.reset();
    // The changed margin and page count are stored, unchanged choices stay, and the mail settings
    // of the never-opened page are still there.
    expectStored({"margintop=9", "pages=1", "zoompage=6", "SmtpServer=smtp.example.org"});
}

// Certificates UA/1 ... UA/Count filled on 300 different days.
void addManyCerts(int Count) {
    // A recursive query makes rows 1..Count in one statement; the fill date is 2026-01-01 plus i %
    // 300 days, so UA/300, UA/600 and so on share the first day, and UA/1 falls on 2026-01-02.
    QSqlQuery q(TdmRemote::Instance()->GetDatabase(kCertAlias));
    ASSERT_TRUE(q.exec(
        QStringLiteral(
            "INSERT INTO cert (cor_type, cor_number, cor_fill_date, cor_fill_place, cor_fill_name) "
            "SELECT 1, 'UA/' || s.i, date('2026-01-01', '+' || (s.i % 300) || ' days'), 'Київ', "
            "'Петренко' FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
            "WHERE i < %1) SELECT i FROM n) s")
            .arg(Count)))
        << q.lastError().text().toStdString();
}

// The list reads in pages; with a thousand certificates only the first page is read at start-up.
TEST_F(MainWindow, StartUpAndALanguageSwitchReadOnlyTheFirstPageOfTheList) {
    addManyCerts(1000);
    TMainFrm& w = start();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_EQ(w.ListModel()->CertCount(), 1000);
    EXPECT_EQ(w.ListModel()->LoadedPages(), 1)
        << "eight pages of rows, the first one on the screen";
    w.findChild<QComboBox*>("cbLanguage")->setCurrentIndex(1);
    // The switch re-captions the header; posted events run so anything it posted would show up in
    // the page count.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(w.ListModel()->LoadedPages(), 1);
    EXPECT_EQ(w.ListModel()->headerData(TCertListModel::colExporter, Qt::Horizontal).toString(),
              QStringLiteral("Экспортер"));
}

// A long list is counted apart from the window and handed to the view in runs of kFirstRun rows as
// it is scrolled.
TEST_F(MainWindow, ALongListIsCountedBesideTheWindowAndGivenToTheViewInRuns) {
    addManyCerts(2500);
    QSqlQuery q(TdmRemote::Instance()->GetDatabase(kCertAlias));
    // In the list order (newest first) the last row is the oldest certificate;
    // UA/600 is of the oldest day too, near the end.
    ASSERT_TRUE(q.exec("SELECT cor_id FROM cert ORDER BY cor_fill_date, cor_id LIMIT 1") &&
                q.next());
    const int oldest = q.value(0).toInt();
    ASSERT_TRUE(q.exec("SELECT cor_id FROM cert WHERE cor_number = 'UA/600'") && q.next());
    // UA/600 is also on the first day, 600 % 300 = 0, so it sits near the end of the newest-first
    // list.
    const int far = q.value(0).toInt();
    // finish() releases the query before the window starts its own reading.
    q.finish();

    TMainFrm& w = start();
    // Before the window is shown, the model offers only the first run, yet HasCerts already knows
    // the list is not empty.
    EXPECT_EQ(w.ListModel()->rowCount(), TCertListModel::kFirstRun) << "the first run of rows only";
    EXPECT_TRUE(w.ListModel()->HasCerts());
    w.resize(1000, 700);
    w.show();
    // The full count arrives later, so the test waits for the status text to show it.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return w.findChild<QLabel*>("StatusPanel1")->text() == QStringLiteral("позицій: 2500");
    })) << w.findChild<QLabel*>("StatusPanel1")->text().toStdString();
    EXPECT_EQ(w.ListModel()->CertCount(), 2500);
    EXPECT_EQ(w.ListModel()->LoadedPages(), 1);
    // Layouts while showing must not pull more rows into the view.
    QTest::qWait(50); // layouts done on the way give no rows
    EXPECT_EQ(w.ListModel()->rowCount(), TCertListModel::kFirstRun);

    // Scrolled to the end of the rows it has, the view is given the next run.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QScrollBar* bar = w.findChild<QTreeView*>("ListGrid")->verticalScrollBar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 0; }));
    // Scrolling to the bottom of the rows given so far asks for exactly one more run.
    bar->setValue(bar->maximum());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return w.ListModel()->rowCount() == 2 * TCertListModel::kFirstRun; }));
    QTest::qWait(50);
    EXPECT_EQ(w.ListModel()->rowCount(), 2 * TCertListModel::kFirstRun)
        << "one run per scroll to the end";

    // End goes to the last certificate, not to the last row given so far.
    w.findChild<QTreeView*>("ListGrid")->setFocus();
    // Ctrl+End gives the view every row and moves to the last certificate, the oldest.
    QTest::keyClick(w.findChild<QTreeView*>("ListGrid"), Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(w.ListModel()->rowCount(), 2500);
    EXPECT_EQ(w.findChild<QTreeView*>("ListGrid")->currentIndex().row(), 2499);
    EXPECT_EQ(
        w.findChild<QTreeView*>("ListGrid")->currentIndex().data(TCertListModel::CorIdRole).toInt(),
        oldest);

    // Back to the top and a new order: the first run again; a certificate far down is still found.
    Q_EMIT w.findChild<QTreeView*>("ListGrid")->header()->sectionClicked(TCertListModel::colNumber);
    // Two clicks return to newest first; a new order starts again from the first run.
    Q_EMIT w.findChild<QTreeView*>("ListGrid")->header()->sectionClicked(TCertListModel::colNumber);
    EXPECT_EQ(w.ListModel()->rowCount(), TCertListModel::kFirstRun);
    // LocateCert finds a certificate beyond the rows given so far and gives the view enough rows
    // to show it.
    EXPECT_TRUE(w.LocateCert(far, false));
    EXPECT_EQ(
        w.findChild<QTreeView*>("ListGrid")->currentIndex().data(TCertListModel::CorIdRole).toInt(),
        far);
    EXPECT_GT(w.findChild<QTreeView*>("ListGrid")->currentIndex().row(),
              2 * TCertListModel::kFirstRun);
    EXPECT_EQ(w.findChild<QLabel*>("StatusPanel1")->text(), QStringLiteral("позицій: 2500"));
}

// The printer check waits until the window is drawn, and runs once however often it is repainted.
TEST_F(MainWindow, ThePrinterIsCheckedOnceTheWindowIsDrawn) {
    const auto printerWarnings = [&] {
        int n = 0;
        for (const TMessageRequest& r : shown)
            n += r.text.contains(QStringLiteral("принтер"));
        return n;
    };
    TMainFrm& w = start();
    EXPECT_EQ(printerWarnings(), 0) << "nothing asked before the window is there";
    // StartupChecksPending stays true until the drawn window runs the deferred checks.
    EXPECT_TRUE(w.StartupChecksPending());
    w.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.StartupChecksPending(); }));
    // One warning with no default printer, none with one.
    EXPECT_EQ(printerWarnings(), HasDefaultPrinter() ? 0 : 1);
    w.update();
    QTest::qWait(50);
    EXPECT_EQ(printerWarnings(), HasDefaultPrinter() ? 0 : 1) << "once";
}

// A second start hands over to the running instance and exits at once with code 0, leaving the
// first one running.
TEST(SecondStart, BringsTheFirstForwardAndEndsAtOnce) {
    QTemporaryDir data, runtime;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PELMO_DATA_DIR", data.path());
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    // Separate data and runtime folders isolate both processes from the user's own; offscreen
    // needs no display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess first, second;
    first.setProcessEnvironment(env);
    second.setProcessEnvironment(env);
    first.start(PELMO_EXE, {});
    ASSERT_TRUE(first.waitForStarted());
    // The first start holds the instance once its socket is there.
    const QString socket = runtime.path() + QStringLiteral("/pelmo-%1.sock").arg(::getuid());
    // Polled for up to 600 × 50 ms = 30 s, since the first process must finish its start-up.
    for (int i = 0; i < 600 && !QFileInfo::exists(socket); ++i)
        QTest::qWait(50);
    ASSERT_TRUE(QFileInfo::exists(socket)) << "the first start never became the running instance";
    second.start(PELMO_EXE, {});
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    // QProcess::terminate sends SIGTERM on Unix; the program must close its window and exit
    // normally.
    first.terminate(); // closes the window the normal way
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    TXmlIniFile ini(data.path() + "/pelmo.ini");
    EXPECT_TRUE(ini.KeyExists("main", "Placement"));
    // A normal exit writes the placement and the language setting the test expects.
    EXPECT_EQ(ini.ReadString("ViewSettings", "Locale"), QStringLiteral("1058"));
}

// --help and --version need no display and touch no settings; the help language follows the
// locale.
TEST(CommandLine, HelpAndVersionWithoutADisplay) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With no display variables set, a run that tried to open a window would fail.
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(v);
    QTemporaryDir data;
    env.insert("PELMO_DATA_DIR", data.path());
    struct Case {
        QStringList args;
        const char* lang;
        int code;
        QString out;
    } cases[] = {
        {{"--version"}, "C", 0, QStringLiteral("pelmo " PELMO_VERSION)},
        {{"--help"}, "uk_UA.UTF-8", 0, QStringLiteral("Показати версію")},
        {{"--help"}, "C", 0, QStringLiteral("Показать версию")},
        {{"--bogus"}, "C", 2, QStringLiteral("bogus")},
    };
    for (const Case& c : cases) {
        env.insert("LC_ALL", c.lang);
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(PELMO_EXE, c.args);
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), c.code) << c.args.join(' ').toStdString();
        const QString all = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        EXPECT_TRUE(all.contains(c.out)) << all.toStdString();
    }
    // The data folder stays empty: command-line handling ends before settings are read.
    EXPECT_TRUE(QDir(data.path()).isEmpty()) << "no settings read or written";
}

// A terminate while a start-up message box waits for an answer must end the program, without later
// boxes waiting too.
TEST(EndFromOutside, ATerminateDuringTheStartUpBoxesEndsTheProgram) {
    // A damaged database and no printer: start-up shows one box after another.
    QTemporaryDir data, runtime;
    {
        QFile broken(data.path() + "/certdata.db");
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        // 8192 bytes of 'x' where the database file goes, so opening it fails.
        broken.write(QByteArray(8192, 'x'));
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PELMO_DATA_DIR", data.path());
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("CUPS_SERVER", data.path() + "/no-cups.sock");
    // Enabling the info level of this category logs each box to stderr, which is how the test
    // knows a box is on screen.
    env.insert("QT_LOGGING_RULES", "pelmo.messages.info=true"); // each box on screen is logged
    QProcess pelmo;
    pelmo.setProcessEnvironment(env);
    pelmo.start(PELMO_EXE, {});
    ASSERT_TRUE(pelmo.waitForStarted());
    QByteArray log;
    const bool inABox = QTest::qWaitFor(
        [&] {
            log += pelmo.readAllStandardError();
            // Stops waiting when a box is logged or when the process ended on its own.
            return log.contains("pelmo.messages") || pelmo.state() != QProcess::Running;
        },
        60000);
    ASSERT_TRUE(inABox && log.contains("pelmo.messages")) << log.toStdString();
    ASSERT_EQ(pelmo.state(), QProcess::Running) << "a box waits for an answer";
    pelmo.terminate();
    // Every later box must also give way to the terminate within 30 s.
    ASSERT_TRUE(pelmo.waitForFinished(30000)) << "no later box may wait for a person";
    EXPECT_EQ(pelmo.exitStatus(), QProcess::NormalExit);
}

namespace {
// Receives the splash's list-control events and records their wParam; each is accepted so it goes
// no further.
class TListControlRecorder : public QObject {
public:
    QList<qintptr> wparams;
    bool event(QEvent* e) override {
        if (TAppEvent::Is(e, WM_LISTCONTROL)) {
            wparams << static_cast<TAppEvent*>(e)->WParam();
            return true;
        }
        return QObject::event(e);
    }
};
} // namespace

// The splash sends one list-control event with wParam 0 on its first tick and closes early on
// Escape.
TEST(Splash, AttachesTheListOnItsFirstTickAndEndsOnEscape) {
    TListControlRecorder target;
    TfrmAbout splash(true, &target);
    EXPECT_EQ(splash.lblVersion->text(),
              LangFormat("Версия: %s|Версія: %s", {QStringLiteral(PELMO_VERSION)}));
    // Escape is sent 450 ms in, from inside Execute's loop.
    QTimer::singleShot(450, &splash, [&splash] { QTest::keyClick(&splash, Qt::Key_Escape); });
    splash.Execute();
    EXPECT_EQ(target.wparams, QList<qintptr>{0});
    // Elapsed below 2400 ms shows the Escape cut the splash short.
    EXPECT_LT(splash.Elapsed(), 2400) << "Escape ended it before its time";
}

namespace {
// Qt's warnings while it is installed; the offscreen platform's own notes on
// what it cannot do are no fault of the program.
struct TWarningRecorder {
    // Static because a Qt message handler is a plain function pointer with no object to hold
    // state.
    static inline QStringList warnings;
    static void handler(QtMsgType type, const QMessageLogContext&, const QString& text) {
        // Debug and info messages are ignored, and so are the offscreen platform's notes beginning
        // "This plugin does not support".
        if (type == QtDebugMsg || type == QtInfoMsg ||
            text.startsWith(QLatin1String("This plugin does not support")))
            return;
        warnings << text;
    }
    // Installs the handler on construction and restores the previous one on destruction.
    TWarningRecorder() {
        warnings.clear();
        previous = qInstallMessageHandler(handler);
    }
    ~TWarningRecorder() { qInstallMessageHandler(previous); }
    QtMessageHandler previous;
};
} // namespace

// A normal start, a walk over every page and a close say nothing in Qt's log.
TEST_F(MainWindow, ANormalStartAndCloseLogNoWarning) {
    addCert("UA/1", QDate(2026, 1, 1));
    QTemporaryDir runtime; // QStandardPaths checks it at once
    // Qt expects XDG_RUNTIME_DIR to be owner-only (0700) and warns otherwise, which would fail
    // this test.
    ASSERT_TRUE(QFile::setPermissions(
        runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    TWarningRecorder recorder;
    TMainFrm& w = start(true);
    // The editor is opened by its command, the list by its tab; qWait(0) lets queued work of each
    // switch run under the recorder.
    for (int tab : {TMainFrm::ribEdit, TMainFrm::ribList}) {
        if (tab == TMainFrm::ribEdit)
            button("btnEditCert")->click();
        else
            ASSERT_TRUE(w.Ribbon()->SetActiveTab(tab));
        QTest::qWait(0);
    }
    action("btnPrintCert")->trigger();
    ASSERT_TRUE(w.Ribbon()->SetActiveTab(TMainFrm::ribList));
    button("btnSettings")->click();
    ASSERT_TRUE(w.Ribbon()->SetActiveTab(TMainFrm::ribList));
    w.close();
    frm.reset();
    // Any Qt warning during start, the page walk or close fails the test and is printed.
    EXPECT_TRUE(TWarningRecorder::warnings.isEmpty())
        << TWarningRecorder::warnings.join('\n').toStdString();
    qunsetenv("XDG_RUNTIME_DIR");
}

// The window's settings cannot be written (a folder stands where the file
// goes): closing says so once, naming the file, and nothing else goes wrong.
TEST_F(MainWindow, SettingsThatCannotBeWrittenAreToldOnce) {
    // A folder is made where the settings file goes, so writing it fails.
    const QString ini = TXmlIniFile::DefaultFileName();
    // The file written while connecting is removed first, else there would be no room for the
    // folder.
    QFile::remove(ini); // what connecting wrote
    ASSERT_TRUE(QDir().mkpath(ini + "/blocked"));
    InstallSettingsWriteReport();
    TMainFrm& w = start(true);
    button("btnSettings")->click(); // a page whose choices are stored too
    ASSERT_TRUE(w.Ribbon()->SetActiveTab(TMainFrm::ribList));
    w.close();
    frm.reset();
    // Reports are gathered while writing and shown when flushed; the reporter is then cleared so
    // later tests are not affected.
    FlushSettingsWriteReports();
    SetSettingsWriteReporter({});
    // The message text up to its first '%' is the fixed part, so messages are matched by prefix
    // whatever file they name.
    const QString told = GetLangText(kSettingsNotSaved).section(u'%', 0, 0);
    int count = 0;
    for (const QString& t : texts())
        if (t.startsWith(told)) {
            ++count;
            // The one message names the settings file in native separators.
            EXPECT_TRUE(t.contains(QDir::toNativeSeparators(ini))) << t.toStdString();
        }
    EXPECT_EQ(count, 1) << texts().join(" / ").toStdString();
}

namespace {

// Several certificates chosen in the list and worked on at once; questions
// answered yes (or as the test says), the summary kept.
class MainWindowBatch : public MainWindow {
protected:
    // The low four bits of the flags hold the button set; yes/no questions get the test's answer,
    // any other box gets IDOK.
    int Answer(const TMessageRequest& r) override {
        const int buttons = r.flags & 0xF;
        return buttons == MB_YESNO || buttons == MB_YESNOCANCEL ? answer : IDOK;
    }
    QSqlDatabase db() const { return TdmRemote::Instance()->GetDatabase(kCertAlias); }
    void goods(int CorId, const QString& Name) {
        ExecSql(db(), "INSERT INTO cert_goods (cor_id, cor_g_num, cor_g_name) VALUES (?, 1, ?)",
                {CorId, Name});
    }
    // Every field filled, as the stored check wants it.
    int completeCert(const QString& Number, const QDate& Fill) {
        // Filled rows for two clients and the certificate, which the UPDATE links by cor_cli1_id
        // and cor_cli2_id.
        const int e = InsertFilledRow(db(), "cert_client", "cor_cli_id");
        const int i = InsertFilledRow(db(), "cert_client", "cor_cli_id");
        const int id = InsertFilledRow(db(), "cert", "cor_id");
        ExecSql(db(),
                "UPDATE cert SET cor_number = ?, cor_fill_date = ?, cor_cli1_id = ?, cor_cli2_id = "
                "? WHERE cor_id = ?",
                {Number, Fill, e, i, id});
        goods(id, "WHEAT");
        return id;
    }
    // Chooses the list's first Rows rows as a user does: a click, then Ctrl+clicks.
    void choose(int Rows) {
        auto* grid = find<QTreeView>("ListGrid");
        for (int r = 0; r < Rows; ++r) {
            const QRect cell =
                grid->visualRect(frm->ListModel()->index(r, TCertListModel::colExporter));
            QTest::mouseClick(grid->viewport(), Qt::LeftButton,
                              r == 0 ? Qt::NoModifier : Qt::ControlModifier, cell.center());
        }
    }
    // The last message shown, which after a batch command is its summary.
    QString summary() const { return shown.isEmpty() ? QString() : shown.last().text; }
    static QStringList files(const QString& Dir) {
        // Hidden files too, sorted by name, so leftover temporary files would also show.
        return QDir(Dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    int answer = IDYES;
};

} // namespace

// UA/2's goods text is too long for the form, so its PDF fails while the other two are written.
TEST_F(MainWindowBatch, TheChosenAreSavedAsPdfOnePerFileOrInOneAndTheOneThatFailsIsNamed) {
    const int a = addCert("UA/1", QDate(2026, 1, 1));
    const int b = addCert("UA/2", QDate(2026, 1, 2));
    const int c = addCert("UA/3", QDate(2026, 1, 3));
    goods(a, "WHEAT");
    goods(b, QStringLiteral("OATS\n").repeated(150)); // more than the goods box holds
    goods(c, "BARLEY");
    TMainFrm& w = start(true);
    choose(3);
    // Choosing rows adds the chosen count to StatusPanel1.
    EXPECT_TRUE(status(1).endsWith(QStringLiteral("виділено: 3"))) << status(1).toStdString();
    QTemporaryDir out;
    // The folder and file dialogs are replaced by functions returning the temporary folder.
    w.BatchCommands()->ChooseFolder = [&](QWidget*, const QString&, const QString&) {
        return out.path();
    };
    w.BatchCommands()->ChoosePdfFile = [&](QWidget*, const QString&, const QString&) {
        return out.filePath("all"); // the extension is added
    };
    const auto pages = [](const QString& File) {
        QFile f(File);
        if (!f.open(QIODevice::ReadOnly)) return -1;
        const QByteArray pdf = f.readAll();
        // Counts page objects: "/Type /Page" followed by a delimiter, which leaves out "/Type
        // /Pages"; a file that is not PDF gives −1.
        return pdf.startsWith("%PDF") ? int(pdf.count("/Type /Page\n") +
                                            pdf.count("/Type /Page\r") + pdf.count("/Type /Page ") +
                                            pdf.count("/Type /Page/") + pdf.count("/Type /Page>"))
                                      : -1;
    };
    struct TCase {
        const char* what;
        // IDYES answers the question whether to write one file per certificate.
        int answer; // per certificate?
        QStringList files;
        int pages; // in each file
    } cases[] = {
        {"one file per certificate",
         IDYES,
         {QStringLiteral("UA-1_%1.pdf").arg(a), QStringLiteral("UA-3_%1.pdf").arg(c)},
         1},
        {"all in one file", IDNO, {"all.pdf"}, 2},
    };
    for (const TCase& t : cases) {
        SCOPED_TRACE(t.what);
        for (const QString& f : files(out.path()))
            QFile::remove(out.filePath(f));
        shown.clear();
        answer = t.answer;
        action("btnPrintPdf")->trigger();
        // Only finished files exist: nothing for the failed certificate, no partial file.
        EXPECT_EQ(files(out.path()), t.files)
            << "nothing of the one that failed, nothing half-made";
        for (const QString& f : t.files)
            EXPECT_GE(pages(out.filePath(f)), t.pages) << f.toStdString();
        const QString text = summary();
        // The summary gives done out of chosen and names the failing certificate with the reason.
        EXPECT_TRUE(text.contains(QStringLiteral("Виконано: 2 з 3"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("№ UA/2: товари")) &&
                    text.contains(QStringLiteral("не вміщуються у графу товарів")))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("№ UA/1")) &&
                    text.contains(QStringLiteral("№ UA/3")))
            << text.toStdString();
    }
    // Cancelled at the question: nothing is written.
    for (const QString& f : files(out.path()))
        QFile::remove(out.filePath(f));
    shown.clear();
    answer = IDCANCEL;
    // IDCANCEL at the question ends the command before anything is written; only the question is
    // shown.
    action("btnPrintPdf")->trigger();
    EXPECT_TRUE(files(out.path()).isEmpty());
    EXPECT_EQ(shown.size(), 1) << "the question only";
}

// IMFX packages: a certificate with empty required fields is named in the summary and no file is
// written for it.
TEST_F(MainWindowBatch, PackagesOfTheChosenGoToAFolderAndACancelStopsAfterTheOneUnderWay) {
    const int a = completeCert("UA/1", QDate(2026, 1, 1));
    const int b = addCert("UA/2", QDate(2026, 1, 2)); // required fields left empty
    goods(b, "OATS");
    const int c = completeCert("UA/3", QDate(2026, 1, 3));
    TMainFrm& w = start(true);
    QTemporaryDir out;
    w.BatchCommands()->ChooseFolder = [&](QWidget*, const QString&, const QString&) {
        return out.path();
    };
    choose(3);
    button("btnIMFX")->click();
    // Package names are today's date as yyyyMMdd and the certificate id.
    const QString day = QDate::currentDate().toString("yyyyMMdd");
    EXPECT_EQ(files(out.path()), (QStringList{QStringLiteral("%1_%2.imfx").arg(day).arg(a),
                                              QStringLiteral("%1_%2.imfx").arg(day).arg(c)}));
    QString text = summary();
    EXPECT_TRUE(text.contains(QStringLiteral("Виконано: 2 з 3"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("№ UA/2: не заповнені обов'язкові поля: ")))
        << text.toStdString();

    // Cancelled while the first is made: it is finished, the others are not begun.
    for (const QString& f : files(out.path()))
        QFile::remove(out.filePath(f));
    shown.clear();
    // The batch's worker reports progress from its own thread.
    TWorker& worker = w.BatchCommands()->Worker();
    QSemaphore clicked;
    // DirectConnection runs the lambda in the worker's thread at the first progress report.
    const auto cancel = QObject::connect(
        &worker, &TWorker::Progress, &worker,
        [&](qint64 Done, qint64) {
            if (Done != 1) return;
            // From the worker's thread: the user's click, and the worker waits for it.
            QMetaObject::invokeMethod(
                qApp,
                [&clicked] {
                    auto* d = qobject_cast<TWorkerDialog*>(QApplication::activeModalWidget());
                    if (d)
                        d->btnCancel->click();
                    else
                        ADD_FAILURE() << "the progress is shown";
                    clicked.release();
                },
                Qt::QueuedConnection);
            // The worker blocks until the click has happened, so the cancel is in place before it
            // moves to the next certificate.
            clicked.acquire();
        },
        Qt::DirectConnection);
    button("btnIMFX")->click();
    QObject::disconnect(cancel);
    // Newest first, UA/3 was being made when cancel came; it is finished and kept, the other two
    // are not begun.
    EXPECT_EQ(files(out.path()), QStringList{QStringLiteral("%1_%2.imfx").arg(day).arg(c)})
        << "newest first: UA/3 was under way";
    text = summary();
    EXPECT_TRUE(text.contains(QStringLiteral("Виконано: 1 з 3"))) << text.toStdString();
    // Each certificate not begun is named as cancelled in the summary.
    EXPECT_TRUE(text.contains(QStringLiteral("№ UA/2: скасовано")) &&
                text.contains(QStringLiteral("№ UA/1: скасовано")))
        << text.toStdString();
}
