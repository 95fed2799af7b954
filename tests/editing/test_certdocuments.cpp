// The attached-documents window driven as a user drives it: the bar's
// buttons, typing into the cells, the picture dialog answered by the test,
// manual file names, the kind directory, the documents text, closing; and
// with the editor page on both engines, what the tables hold after a save.
#include "appevents.h"
#include "certdocdelegates.h"
#include "certdocuments.h"
#include "datacache.h"
#include "dbtestenv.h"
#include "docimages.h"
#include "editorpage.h"
#include "langtext.h"
#include "msgbox.h"
#include "msghook.h"
#include "openassociated.h"
#include "pageimage.h"
#include "pageviewer.h"
#include "testenv.h"
#include "xmlinifile.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSpinBox>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>
#include <gtest/gtest.h>

// Readable texts in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
// PrintTo sits in Qt's namespace so googletest finds it by argument-dependent lookup for QString
// values; without it, failed comparisons of texts would fall back to googletest's generic byte
// dump.
QT_END_NAMESPACE

namespace {

// Stands in for the main window: keeps every message it gets.
class TRecorder : public QObject {
public:
    // One recorded event: the message code, the two integer parameters and the text, copied out of
    // the TAppEvent when it arrives.
    struct TMsg {
        int Message;
        qintptr WParam;
        qintptr LParam;
        QString Text;
    };
    // Every application event the window sent, in arrival order; tests read Got.last() for the
    // newest and clear the list before opening the window again.
    QList<TMsg> Got;
    // Counts recorded messages with code M, e.g. after one press of the text command
    // Count(WM_SETORDERDOCS) is 1.
    int Count(TAppMessage M) const {
        return int(
            std::count_if(Got.begin(), Got.end(), [M](const TMsg& m) { return m.Message == M; }));
    }

protected:
    // A TAppEvent is recorded and accepted by returning true, so it goes no further; any other
    // event gets QObject's own handling.
    bool event(QEvent* e) override {
        if (auto* m = dynamic_cast<TAppEvent*>(e)) {
            Got << TMsg{m->Message(), m->WParam(), m->LParam(), m->Text()};
            return true;
        }
        return QObject::event(e);
    }
};

// Page files as other programs write them.
class TPageFiles {
public:
    // Writes the sample pages into a fresh temporary folder: four raster formats of different
    // sizes and colours, a two-page PDF and a zero-byte file with a .jpg name that the tests
    // expect to be refused.
    TPageFiles() {
        Write("scan1.jpg", "JPEG", QSize(600, 800), Qt::darkBlue);
        Write("scan2.png", "PNG", QSize(300, 200), Qt::darkGreen);
        // The upper-case name and extension let the tests check that page names are kept exactly
        // as written, e.g. "Scan3.BMP" in PageNames().
        Write("Scan3.BMP", "BMP", QSize(120, 80), Qt::red);
        Write("scan4.tiff", "TIFF", QSize(200, 300), Qt::gray);
        // Each drawText lands on the current PDF page and newPage starts the next, so the file has
        // two pages, which PageImageCount and the viewer's page box are checked against.
        QPdfWriter pdf(Path("invoice.pdf"));
        QPainter p(&pdf);
        p.drawText(QPointF(200, 400), QStringLiteral("Invoice 15"));
        pdf.newPage();
        p.drawText(QPointF(200, 400), QStringLiteral("Page 2"));
        // Ending the painter finishes the PDF on disk before any test reads it.
        p.end();
        // Opening a QFile for writing creates an empty file; the unnamed QFile closes when
        // destroyed at the end of the statement, leaving size 0.
        QFile(Path("empty.jpg")).open(QIODevice::WriteOnly);
    }
    // Joins Name to the temporary folder; every file here disappears with FDir when the fixture is
    // destroyed.
    QString Path(const QString& Name) const { return FDir.filePath(Name); }

private:
    // Saves a solid-colour image in the named format; a failed save, such as a format without a
    // writer plugin, is a non-fatal failure that names the file.
    void Write(const char* Name, const char* Format, QSize Size, Qt::GlobalColor Color) {
        QImage img(Size, QImage::Format_RGB32);
        img.fill(Color);
        EXPECT_TRUE(img.save(Path(QLatin1String(Name)), Format)) << Name;
    }
    // The only member, so it is constructed before the constructor body writes into it, and
    // removes the folder with its contents on destruction.
    QTemporaryDir FDir;
};

// State and helpers shared by both fixtures: Prepare in SetUp replaces the file dialog, the kind
// picker, the desktop opener and message boxes with lambdas recording into the members below, and
// Finish in TearDown restores them.
class CertDocumentsBase {
protected:
    void Prepare() {
        // Ukrainian is set so captions, headers and messages compare against the Ukrainian texts
        // in the tests.
        SetCurrentLanguage(LANG_UKRAINIAN);
        // Each box is recorded as "caption: text"; a yes/no question, whose button set is the low
        // four flag bits, gets Answer, and any other box gets IDOK.
        SetMessageHook([this](const TMessageRequest& r) {
            Shown << r.caption + QStringLiteral(": ") + r.text;
            return (r.flags & 0xF) == MB_YESNO ? Answer : IDOK;
        });
        // Each dialog call is recorded as "Title|Folder" with its filter kept apart; the stub
        // returns the files in Chosen, or a failure with no files while ChooserFails is set.
        TfrmCertDocuments::SetFileChooser(
            [this](QWidget*, const QString& Title, const QString& Folder, const QString& Filter) {
                Dialogs << Title + QStringLiteral("|") + Folder;
                LastFilter = Filter;
                TPictureChoice c;
                c.Failed = ChooserFails;
                if (!ChooserFails) c.Files = Chosen;
                return c;
            });
        // The picker opens nothing: it records "Dir|Search|Filter" and who should get the answer,
        // and the test later sends WM_DIRSELECT itself.
        TfrmCertDocuments::SetPickerOpener(
            [this](QObject* AnswerTo, int Dir, const QString& Search, const QString& Filter) {
                Picks << QStringLiteral("%1|%2|%3").arg(Dir).arg(Search, Filter);
                PickAnswer = AnswerTo;
            });
        // Records the path it was asked to open and reports success or failure by OpenerWorks.
        SetAssociatedOpener([this](const QString& File) {
            Opened << File;
            return OpenerWorks;
        });
        // Deleting the window's settings section keeps a previous test's manual mode, hidden
        // headers or folder from carrying over.
        TXmlIniFile ini;
        ini.DeleteSection(TfrmCertDocuments::Section());
    }
    // A window still alive is closed; W is null if it was already destroyed.
    void Finish() {
        if (W) W->close();
        // Delivers pending deferred deletions now, so objects scheduled with deleteLater are
        // destroyed inside this test rather than during a later one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Empty functions put back the default chooser, picker, opener and message handling for
        // the next test.
        TfrmCertDocuments::SetFileChooser({});
        TfrmCertDocuments::SetPickerOpener({});
        SetAssociatedOpener({});
        SetMessageHook({});
        SetCurrentLanguage(LANG_UKRAINIAN);
    }
    // The window over List, shown and active.
    TfrmCertDocuments* Open(QObject* AnswerTo, TImfxImageDocuments* List) {
        // W is a QPointer, so it turns null if the window is destroyed after closing.
        W = new TfrmCertDocuments(AnswerTo, List);
        // Settings are read before the window is shown, so a stored manual mode or hidden page
        // header is already in place.
        W->RestoreSettings();
        W->SetZoom(100);
        W->show();
        W->activateWindow();
        // Waiting for activation lets the simulated keys reach the focused widget; a timeout is a
        // non-fatal failure.
        EXPECT_TRUE(QTest::qWaitForWindowActive(W));
        // Loads List into the document and page grids once the window is showing.
        W->FillGrids();
        return W;
    }
    // The window's commands, grids, models, labels and menus by object name.
    QAction* Act(const char* Name) { return W->findChild<QAction*>(QLatin1String(Name)); }
    // Each finder returns null when no child has that name, so a renamed object makes the calling
    // test crash or fail there.
    QTableView* View(const char* Name) { return W->findChild<QTableView*>(QLatin1String(Name)); }
    QStandardItemModel* Model(const char* Name) {
        return W->findChild<QStandardItemModel*>(QLatin1String(Name));
    }
    QLabel* Label(const char* Name) { return W->findChild<QLabel*>(QLatin1String(Name)); }
    QMenu* Menu(const char* Name) { return W->findChild<QMenu*>(QLatin1String(Name)); }
    // The tool button the bar made for the action; clicking that widget passes keyboard modifiers
    // as a real click does, which triggering the action would not.
    QWidget* ButtonOf(QAction* A) {
        return W->findChild<QToolBar*>(QStringLiteral("Bar"))->widgetForAction(A);
    }
    void Click(QAction* A, Qt::KeyboardModifiers Mods = {}) {
        QTest::mouseClick(ButtonOf(A), Qt::LeftButton, Mods);
    }
    QWidget* Focused() { return QApplication::focusWidget(); }
    // Types into the open cell editor and leaves it with Key.
    void TypeCell(const QString& Text, Qt::Key Key = Qt::Key_Tab) {
        // A failed ASSERT here only leaves this helper; the calling test then carries on with its
        // later checks failing.
        QWidget* e = Focused();
        ASSERT_TRUE(qobject_cast<QLineEdit*>(e)) << "a cell editor is open";
        // Ctrl+A selects any text already in the cell, so the typed text replaces it instead of
        // adding to it.
        QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(e, Text);
        QTest::keyClick(e, Key);
        QCoreApplication::sendPostedEvents(); // Enter commits through a queued call
    }
    // A new document row typed in: code, number, date.
    void TypeDocument(const QString& Code, const QString& Num, const QString& Date) {
        // The new row opens its code cell; Tab moves to the number, then the date, and Return on
        // the date commits the row, e.g. "1.3.26" ends up shown as "01.03.2026".
        Click(Act("btnNew"));
        TypeCell(Code);
        TypeCell(Num);
        TypeCell(Date, Qt::Key_Return);
    }
    // Only the file-name part of each page's path, so comparisons do not depend on where the
    // temporary folder lies.
    QStringList PageNames() {
        QStringList out;
        for (int r = 0; r < Model("PagesModel")->rowCount(); ++r)
            out << QFileInfo(Model("PagesModel")->item(r, pcFile)->text()).fileName();
        return out;
    }
    // The displayed text of a document cell, e.g. the date cell reads "01.03.2026" after typing
    // "1.3.26".
    QString Cell(int Row, int Col) {
        return Model("DocsModel")->index(Row, Col).data(Qt::DisplayRole).toString();
    }

    // Guarded so Finish and the checks skip a window that has already been destroyed.
    QPointer<TfrmCertDocuments> W;
    // Built with each fixture, so every test gets its own temporary folder and files.
    TPageFiles Files;
    // The files the stubbed dialog returns on its next call; tests set it before each add.
    QStringList Chosen;
    // When set, the stubbed dialog reports a failure, which the window answers with an error box
    // and manual mode.
    bool ChooserFails = false;
    // One "Title|Folder" entry per dialog call, used to count calls and to check the folder the
    // dialog started in.
    QStringList Dialogs;
    QString LastFilter;
    // One "Dir|Search|Filter" entry per picker call.
    QStringList Picks;
    // The object the picker was told to answer; the kind test expects the window itself.
    QPointer<QObject> PickAnswer;
    // Paths the window asked the desktop to open, in order.
    QStringList Opened;
    bool OpenerWorks = true;
    // Every message box as "caption: text", including those answered with IDOK.
    QStringList Shown;
    // The answer to the next yes/no question; IDYES unless a test declines.
    int Answer = IDYES;
};

// ---- the window alone, on a list of a certificate not stored yet
// ---------------------------------

class CertDocumentsWindow_ : public ::testing::Test, protected CertDocumentsBase {
protected:
    // CorID 0 stands for a certificate not saved yet, so these tests never touch a database.
    void SetUp() override {
        Prepare();
        List.SetCorID(0);
    }
    void TearDown() override { Finish(); }
    // Outlives every window opened in the test; closing the window writes the edited documents
    // back into it.
    TImfxImageDocuments List;
    // Gets the window's messages as the main window would.
    TRecorder Main;
};

// Captions, hints and headers in Ukrainian, then again after a switch to Russian.
TEST_F(CertDocumentsWindow_, CaptionsHintsHeadersAndTheLanguageSwitch) {
    Open(&Main, &List);
    EXPECT_EQ(W->windowTitle(), QStringLiteral("Документи, що додаються до заяви"));
    const std::pair<QAction*, QString> uk[] = {
        {Act("btnNew"), "Новий"},
        {Act("btnDelete"), "Вилучити"},
        {Act("btnNewByExample"), "Новий-копія поточного"},
        {Act("btnAddImages"), "Додати зображення"},
        {Act("btnDelImages"), "Вилучити зображення"},
        {Act("btnCreateTextDescr"),
         QStringLiteral("Опис дo графи\n «Документи, що додаються до заяви»")},
        {Act("btnView"), "Перегляд зображення"},
        {Act("btnHideCaption"), "Заголовки вкладень"},
    };
    // Each bar button's hint must equal the action's caption.
    for (const auto& [a, text] : uk) {
        EXPECT_EQ(a->text(), text) << a->objectName().toStdString();
        EXPECT_EQ(ButtonOf(a)->toolTip(), text) << "the hint repeats the caption";
    }
    EXPECT_EQ(Model("DocsModel")->headerData(dcCode, Qt::Horizontal).toString(),
              QStringLiteral("Код"));
    EXPECT_EQ(Model("DocsModel")->headerData(dcNum, Qt::Horizontal).toString(),
              QStringLiteral("Номер документу"));
    EXPECT_EQ(Model("DocsModel")->headerData(dcDate, Qt::Horizontal).toString(),
              QStringLiteral("Дата"));
    // The id columns stay in the model for saving but are hidden from the user.
    EXPECT_TRUE(View("DocsView")->isColumnHidden(dcDocId));
    EXPECT_TRUE(View("DocsView")->isColumnHidden(dcTempId));
    EXPECT_EQ(Model("PagesModel")->headerData(pcFile, Qt::Horizontal).toString(),
              QStringLiteral("Приєднані зображення"));
    EXPECT_EQ(Model("PagesModel")->headerData(pcSize, Qt::Horizontal).toString(),
              QStringLiteral("Розмір, Мб"));
    // The context menus: six commands on a document, three on a page.
    EXPECT_EQ(Menu("DocsMenu")->actions().size(), 6);
    // The page menu holds exactly the add, remove and view commands in that order.
    EXPECT_EQ(Menu("PagesMenu")->actions(),
              QList<QAction*>({Act("btnAddImages"), Act("btnDelImages"), Act("btnView")}));

    // The language is changed first, then LanguageChange is sent straight to the window, which
    // retranslates its captions, hints and headers on that event.
    SetCurrentLanguage(LANG_RUSSIAN);
    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(W, &change);
    EXPECT_EQ(W->windowTitle(), QStringLiteral("Документы, прилагаемые к заявлению"));
    EXPECT_EQ(Act("btnDelImages")->text(), QStringLiteral("Удалить избражение"));
    EXPECT_EQ(ButtonOf(Act("btnNewByExample"))->toolTip(), QStringLiteral("Новый-копия текущего"));
    EXPECT_EQ(Model("DocsModel")->headerData(dcNum, Qt::Horizontal).toString(),
              QStringLiteral("Номер документа"));
    EXPECT_EQ(Model("PagesModel")->headerData(pcFile, Qt::Horizontal).toString(),
              QStringLiteral("Присоединенные изображение"));
}

// Two documents typed in with pages, the text for the application box, and what closing hands back
// in List.
TEST_F(CertDocumentsWindow_, TwoNewDocumentsWithPagesTheTextAndTheChange) {
    Open(&Main, &List);
    EXPECT_EQ(Model("DocsModel")->rowCount(), 0) << "no documents: empty grids";
    // The window was opened by the test, not through a WM_LISTCONTROL request, so none may be
    // recorded.
    ASSERT_EQ(Main.Count(WM_LISTCONTROL), 0) << "the test opened the window itself";

    TypeDocument("380", "15", "1.3.26");
    ASSERT_EQ(Model("DocsModel")->rowCount(), 1);
    EXPECT_EQ(Cell(0, dcCode), QStringLiteral("380"));
    EXPECT_EQ(Cell(0, dcNum), QStringLiteral("15"));
    EXPECT_EQ(Cell(0, dcDate), QStringLiteral("01.03.2026"));

    // Two pages from the picture dialog: sizes in megabytes, the sum below.
    Chosen = {Files.Path("scan1.jpg"), Files.Path("invoice.pdf")};
    // The dialog's title is the page column header, and its filter starts with the graphics group
    // and ends with all files.
    Click(Act("btnAddImages"));
    ASSERT_EQ(Dialogs.size(), 1);
    EXPECT_TRUE(Dialogs[0].startsWith(QStringLiteral("Приєднані зображення|")));
    EXPECT_TRUE(LastFilter.startsWith(QStringLiteral("Всі графічні (*.pdf *.gif *.png_old *.jpg")));
    EXPECT_TRUE(LastFilter.contains(QStringLiteral("Microsoft Word (*.docx *.doc)")));
    EXPECT_TRUE(LastFilter.endsWith(QStringLiteral("Всі файли (*.*)")));
    EXPECT_EQ(PageNames(), QStringList({"scan1.jpg", "invoice.pdf"}));
    // After adding several pages the cursor rests on the last one, row 1 here.
    EXPECT_EQ(View("ImagesView")->currentIndex().row(), 1) << "the last page is focused";
    const qint64 a = QFileInfo(Files.Path("scan1.jpg")).size(),
                 b = QFileInfo(Files.Path("invoice.pdf")).size();
    // Megabytes as the size cells show them: bytes over 1048576 to three places, trailing zeros
    // and a bare point dropped, the point replaced by the locale's separator; 1572864 bytes give
    // "1.500", then "1.5", and 1048576 bytes give "1.000", then "1".
    const auto mb = [](qint64 bytes) {
        QString s = QString::number(double(bytes) / 1048576, 'f', 3);
        while (s.endsWith(u'0'))
            s.chop(1);
        if (s.endsWith(u'.')) s.chop(1);
        return s.replace(u'.', QLocale().decimalPoint());
    };
    EXPECT_EQ(Model("PagesModel")->item(0, pcSize)->text(), mb(a));
    // The footer shows the sum of both pages' sizes, rounded the same way.
    EXPECT_EQ(Label("lblFooter")->text(), mb(a + b));
    // Thumbnails of the image and of the PDF's first page, and the preview.
    EXPECT_FALSE(Model("PagesModel")->item(0, pcFile)->icon().isNull());
    // The PDF's icon comes from rendering its first page, so it is not null either.
    EXPECT_FALSE(Model("PagesModel")->item(1, pcFile)->icon().isNull())
        << "the PDF page is rendered";
    EXPECT_FALSE(Label("Preview")->pixmap().isNull());

    // The next dialog starts in the folder of the last file added.
    TypeDocument("861", "C-7", "");
    // The second document starts with no pages; its dialog opens in the folder of scan1.jpg and
    // invoice.pdf.
    Chosen = {Files.Path("scan2.png")};
    Click(Act("btnAddImages"));
    // Dialogs entries are "Title|Folder", so the entry must end with the temporary folder's
    // absolute path.
    EXPECT_TRUE(Dialogs.last().endsWith(QFileInfo(Files.Path("x")).absolutePath()));
    EXPECT_EQ(PageNames(), QStringList({"scan2.png"}));

    // The text for the application box.
    Click(Act("btnCreateTextDescr"));
    // The text goes to the answer object as one WM_SETORDERDOCS message, numbered per document;
    // the second has no date, so it ends with its number alone.
    ASSERT_EQ(Main.Count(WM_SETORDERDOCS), 1);
    const QString text = Main.Got.last().Text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("1. 15 від 01.03.2026 p."))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("2. C-7"))) << text.toStdString();

    // Closing after edits sends one WM_DOCIMGCHANGED with WParam 1 and stores both documents in
    // List.
    W->close();
    EXPECT_EQ(Main.Count(WM_DOCIMGCHANGED), 1);
    EXPECT_EQ(Main.Got.last().WParam, 1);
    ASSERT_EQ(List.Count(), 2);
    // Documents without a stored id get temporary ids 1, 2 in the order they were typed.
    EXPECT_EQ(List.At(0).FTempID, 1);
    EXPECT_EQ(List.At(1).FTempID, 2);
    EXPECT_EQ(List.At(0).FDocDate, QDate(2026, 3, 1));
    EXPECT_EQ(List.At(0).PageCount(), 2);
    EXPECT_EQ(List.At(1).FDocCode, QStringLiteral("861"));

    // Opened again: the same rows, and closing without edits changes nothing.
    Main.Got.clear();
    // Reopening reads the same two documents back from List, with the first one's pages shown.
    Open(&Main, &List);
    ASSERT_EQ(Model("DocsModel")->rowCount(), 2);
    EXPECT_EQ(PageNames(), QStringList({"scan1.jpg", "invoice.pdf"}))
        << "the first document is focused";
    // Closing without edits leaves List as it was, temporary ids included.
    W->close();
    EXPECT_EQ(List.Count(), 2);
    EXPECT_EQ(List.At(0).FTempID, 1);
}

// Deleting single pages and all of a document's pages, copying a row, the empty row dropped by the
// text command, and deleting a document.
TEST_F(CertDocumentsWindow_, RowsDeletedCopiedAndPagesRemoved) {
    Open(&Main, &List);
    TypeDocument("380", "INV-1", "2.3.26");
    Chosen = {Files.Path("scan1.jpg"), Files.Path("scan2.png"), Files.Path("Scan3.BMP")};
    Click(Act("btnAddImages"));
    ASSERT_EQ(Model("PagesModel")->rowCount(), 3);

    // A page row: that page goes.
    View("ImagesView")->setFocus();
    // With the page grid focused, the remove command takes only the current page, row 1 here.
    View("ImagesView")->setCurrentIndex(Model("PagesModel")->index(1, pcFile));
    Click(Act("btnDelImages"));
    EXPECT_EQ(PageNames(), QStringList({"scan1.jpg", "Scan3.BMP"}));
    // The document row: all pages after the question, which names the document.
    View("DocsView")->setFocus();
    // With the document grid focused, the remove command asks first; declining keeps both
    // remaining pages.
    Answer = IDNO;
    Click(Act("btnDelImages"));
    // The question names the document by its number, INV-1.
    ASSERT_EQ(Shown.size(), 1);
    EXPECT_EQ(Shown[0],
              QStringLiteral("Попередження: Вилучити всі прикладені зображення до INV-1 ?"));
    EXPECT_EQ(Model("PagesModel")->rowCount(), 2) << "declined";
    Answer = IDYES;
    Click(Act("btnDelImages"));
    EXPECT_EQ(Model("PagesModel")->rowCount(), 0);

    // A copy of the row without its id; an empty new row is dropped by the text.
    Click(Act("btnNewByExample"));
    ASSERT_EQ(Model("DocsModel")->rowCount(), 2);
    EXPECT_EQ(Cell(1, dcNum), QStringLiteral("INV-1"));
    // The copy keeps the number but its stored id is "0", so saving would insert it as a new
    // document.
    EXPECT_EQ(Cell(1, dcDocId), QStringLiteral("0"));
    Click(Act("btnNew"));
    ASSERT_EQ(Model("DocsModel")->rowCount(), 3);
    // A second new row is refused while the first is still being inserted, so the count stays 3.
    Click(Act("btnNew")); // not while a new row is being inserted
    EXPECT_EQ(Model("DocsModel")->rowCount(), 3);
    // Building the text drops the empty new row, leaving the original and its copy.
    Click(Act("btnCreateTextDescr"));
    EXPECT_EQ(Model("DocsModel")->rowCount(), 2);
    // The focused document goes.
    W->FocusDocument(0);
    // The focused first row goes, so the copy, with no pages, is what List keeps on closing.
    Click(Act("btnDelete"));
    EXPECT_EQ(Model("DocsModel")->rowCount(), 1);
    W->close();
    ASSERT_EQ(List.Count(), 1);
    EXPECT_EQ(List.At(0).PageCount(), 0);
}

// The dialog failing, manual file names checked as they are committed, the switch between modes
// and what the settings section keeps.
TEST_F(CertDocumentsWindow_, ManualFileNamesAndTheirSetting) {
    Open(&Main, &List);
    TypeDocument("380", "1", "");
    // The dialog fails: the error box, then manual mode with a row to type into.
    ChooserFails = true;
    // A failed dialog shows the error box, switches to manual mode and opens a new page row for a
    // typed name.
    Click(Act("btnAddImages"));
    ASSERT_EQ(Shown.size(), 1);
    EXPECT_TRUE(
        Shown[0].startsWith(QStringLiteral("Помилка: При відображенні теки виникла помилка")));
    EXPECT_TRUE(W->ManualMode());
    // Later dialog calls succeed again.
    ChooserFails = false;
    ASSERT_EQ(Model("PagesModel")->rowCount(), 1);
    auto* edit = qobject_cast<QLineEdit*>(Focused());
    ASSERT_TRUE(edit) << "the name cell is open";
    // In manual mode the name cell has no button that opens the dialog.
    EXPECT_TRUE(edit->actions().isEmpty()) << "no file button in manual mode";

    // A name that is no file is refused and its row goes.
    TypeCell(Files.Path("missing.jpg"), Qt::Key_Return);
    // The check runs after the editor closes, so the test polls until the row is gone.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Model("PagesModel")->rowCount() == 0; }));
    // The refusal names the missing file.
    EXPECT_TRUE(W->LastError().contains(QStringLiteral("missing.jpg")));
    // An empty file goes too; a real one gets its size.
    Click(Act("btnAddImages"));
    // A zero-byte file is refused the same way and its row removed.
    TypeCell(Files.Path("empty.jpg"), Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Model("PagesModel")->rowCount() == 0; }));
    Click(Act("btnAddImages"));
    // An existing, non-empty file is kept and gets its size.
    TypeCell(Files.Path("scan4.tiff"), Qt::Key_Return);
    // The row stays and gets its size once the name is taken.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return Model("PagesModel")->rowCount() == 1 &&
               !Model("PagesModel")->item(0, pcSize)->text().isEmpty();
    }));
    ASSERT_EQ(Model("PagesModel")->rowCount(), 1);
    // The TIFF thumbnail comes through Qt's image plugins.
    EXPECT_FALSE(Model("PagesModel")->item(0, pcFile)->icon().isNull())
        << "TIFF through the image plugins";
    // Escape on an untouched new row removes it.
    Click(Act("btnAddImages"));
    // Adding in manual mode opens a new row beside the kept page.
    ASSERT_EQ(Model("PagesModel")->rowCount(), 2);
    // Escape on an untouched new row removes it rather than leaving an empty page.
    QTest::keyClick(Focused(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Model("PagesModel")->rowCount() == 1; }));

    // Ctrl while adding goes back to the dialog; Shift switches to manual names.
    Chosen = {Files.Path("scan2.png")};
    // Ctrl with the add button leaves manual mode and uses the dialog, which adds scan2.png after
    // scan4.tiff.
    Click(Act("btnAddImages"), Qt::ControlModifier);
    EXPECT_FALSE(W->ManualMode());
    EXPECT_EQ(PageNames(), QStringList({"scan4.tiff", "scan2.png"}));
    const int dialogs = Dialogs.size();
    // Shift with the add button switches to manual mode and opens a row without calling the
    // dialog.
    Click(Act("btnAddImages"), Qt::ShiftModifier);
    EXPECT_TRUE(W->ManualMode());
    EXPECT_EQ(Dialogs.size(), dialogs) << "no dialog in manual mode";
    ASSERT_EQ(Model("PagesModel")->rowCount(), 3) << "a new row to name";
    QTest::keyClick(Focused(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Model("PagesModel")->rowCount() == 2; }));

    // The settings of the section: manual mode, hidden page headers, the folder.
    Click(Act("btnHideCaption"));
    // The page grid's header hides on this command and stays hidden on the next opening.
    EXPECT_TRUE(View("ImagesView")->horizontalHeader()->isHidden());
    // Closing writes the private settings read below.
    W->close();
    {
        TXmlIniFile ini;
        QStringList pairs;
        ini.ReadSectionValues(TfrmCertDocuments::Section(), QStringLiteral("PrivateSettings"),
                              pairs);
        // Manual mode is kept as dialogerror=1, the hidden header as hidecaption=1 and the last
        // folder as images.
        EXPECT_EQ(ValueByName(pairs, "dialogerror"), QStringLiteral("1"));
        EXPECT_EQ(ValueByName(pairs, "hidecaption"), QStringLiteral("1"));
        EXPECT_EQ(ValueByName(pairs, "images"), QFileInfo(Files.Path("x")).absolutePath());
        // No window placement is written to this section.
        EXPECT_FALSE(ini.KeyExists(TfrmCertDocuments::Section(), QStringLiteral("Placement")));
    }
    ASSERT_EQ(List.Count(), 1);
    EXPECT_EQ(List.At(0).PageCount(), 2);
    // Reopening restores manual mode and the hidden header from the settings.
    Open(&Main, &List);
    EXPECT_TRUE(W->ManualMode());
    EXPECT_TRUE(View("ImagesView")->horizontalHeader()->isHidden());
}

// The file button in a page cell replaces that page with the first chosen file and inserts the
// others right after it.
TEST_F(CertDocumentsWindow_, FileButtonReplacesThePageAndAddsTheRest) {
    Open(&Main, &List);
    TypeDocument("380", "1", "");
    Chosen = {Files.Path("scan1.jpg"), Files.Path("scan2.png")};
    Click(Act("btnAddImages"));
    View("ImagesView")->setFocus();
    const QModelIndex first = Model("PagesModel")->index(0, pcFile);
    View("ImagesView")->setCurrentIndex(first);
    View("ImagesView")->edit(first);
    auto* edit = qobject_cast<QLineEdit*>(Focused());
    ASSERT_TRUE(edit);
    // In dialog mode the name cell is read-only; only its button changes the file.
    EXPECT_TRUE(edit->isReadOnly());
    QAction* pick = edit->findChild<QAction*>(QStringLiteral("btnFilePick"));
    ASSERT_TRUE(pick);
    Chosen = {Files.Path("scan4.tiff"), Files.Path("Scan3.BMP")};
    pick->trigger();
    // scan1.jpg is replaced by scan4.tiff, Scan3.BMP follows it, and scan2.png keeps its place
    // after them.
    EXPECT_EQ(PageNames(), QStringList({"scan4.tiff", "Scan3.BMP", "scan2.png"}));
}

// The kind code cell's button opens the directory picker with the typed text, and the picker's
// answer fills the cell.
TEST_F(CertDocumentsWindow_, KindCodeFromTheDirectory) {
    Open(&Main, &List);
    Click(Act("btnNew"));
    auto* edit = qobject_cast<QLineEdit*>(Focused());
    ASSERT_TRUE(edit);
    // The typed "38" becomes the picker's search text.
    QTest::keyClicks(edit, "38");
    QAction* pick = edit->findChild<QAction*>(QStringLiteral("btnCodePick"));
    ASSERT_TRUE(pick);
    pick->trigger();
    ASSERT_EQ(Picks.size(), 1);
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    // The picker gets directory 900, the search "38" and a filter on dates valid today, with
    // today's ISO date appearing twice in the entry.
    EXPECT_TRUE(Picks[0].startsWith(QStringLiteral("900|38|(date_s <=")));
    EXPECT_EQ(Picks[0].count(today), 2) << Picks[0].toStdString();
    EXPECT_EQ(PickAnswer, W.data());
    // The answer without a code changes nothing; with one it fills the cell.
    SendAppMessage(W, WM_DIRSELECT, 900, 0,
                   QStringLiteral("<dir count=\"1\"><record><NAME>x</NAME></record></dir>"));
    // An answer record with no CODE element leaves the cell's text as typed.
    EXPECT_EQ(edit->text(), QStringLiteral("38"));
    SendAppMessage(
        W, WM_DIRSELECT, 900, 0,
        QStringLiteral(
            "<dir count=\"1\"><record><CODE>380</CODE><NAME>Рахунок</NAME></record></dir>"));
    // Return commits the code put in by the second answer to the model.
    QTest::keyClick(Focused(), Qt::Key_Return);
    EXPECT_EQ(Cell(0, dcCode), QStringLiteral("380"));
}

// Pages opened with the desktop's associated program by the view command and by double click, with
// a warning when that fails.
TEST_F(CertDocumentsWindow_, PagesOpenWithTheDesktopsProgram) {
    Open(&Main, &List);
    TypeDocument("380", "1", "");
    Chosen = {Files.Path("scan1.jpg")};
    Click(Act("btnAddImages"));
    View("ImagesView")->setFocus();
    // With the page grid focused, the view command opens the current page by its absolute path.
    Click(Act("btnView"));
    ASSERT_EQ(Opened.size(), 1);
    EXPECT_EQ(Opened[0], QFileInfo(Files.Path("scan1.jpg")).absoluteFilePath());
    // A double click opens it too; a failure shows the warning.
    OpenerWorks = false;
    const QRect r = View("ImagesView")->visualRect(Model("PagesModel")->index(0, pcSize));
    // A single click first makes the page current, then the double click on its size cell opens
    // it.
    QTest::mouseClick(View("ImagesView")->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(View("ImagesView")->viewport(), Qt::LeftButton, {}, r.center());
    // The opener was still asked, but its failure shows the warning box once.
    EXPECT_EQ(Opened.size(), 2);
    ASSERT_EQ(Shown.size(), 1);
    EXPECT_EQ(Shown[0], QStringLiteral("Увага: Перегляд зображень документів"));
    // A missing file: nothing at all.
    EXPECT_TRUE(OpenWithAssociatedProgram(Files.Path("gone.jpg")));
    // For a missing file OpenWithAssociatedProgram returns true without asking the opener or
    // showing a box.
    EXPECT_EQ(Opened.size(), 2);
    EXPECT_EQ(Shown.size(), 1);
}

// Thumbnails and full-size pages for every sample format, then the full-size viewer on the
// two-page PDF.
TEST_F(CertDocumentsWindow_, PagesAtFullSize) {
    for (const char* f : {"scan1.jpg", "scan2.png", "Scan3.BMP", "scan4.tiff", "invoice.pdf"}) {
        // A 48×48 bound gives a thumbnail no wider than 48 pixels for every format.
        const QImage thumb = LoadPageImage(Files.Path(QLatin1String(f)), QSize(48, 48));
        EXPECT_FALSE(thumb.isNull()) << f;
        EXPECT_LE(thumb.width(), 48) << f;
    }
    EXPECT_EQ(PageImageCount(Files.Path("invoice.pdf")), 2);
    // The zero-byte file counts no pages and loads as a null image.
    EXPECT_EQ(PageImageCount(Files.Path("empty.jpg")), 0);
    EXPECT_TRUE(LoadPageImage(Files.Path("empty.jpg")).isNull());
    Open(&Main, &List);
    TypeDocument("380", "1", "");
    Chosen = {Files.Path("invoice.pdf")};
    Click(Act("btnAddImages"));
    QTest::mouseClick(W->findChild<QToolButton*>(QStringLiteral("btnFullSize")), Qt::LeftButton);
    auto* viewer = W->findChild<TfrmPageViewer*>();
    ASSERT_TRUE(viewer);
    ASSERT_TRUE(viewer->PageBox);
    // The viewer's page box goes up to the PDF's two pages.
    EXPECT_EQ(viewer->PageBox->maximum(), 2);
    // A rendered PDF page is wider than 400 pixels.
    EXPECT_GT(viewer->Picture->pixmap().width(), 400) << "a page at 150 dpi";
    // Choosing page 2 renders that page in place of the first.
    viewer->PageBox->setValue(2);
    EXPECT_FALSE(viewer->Picture->pixmap().isNull());
    viewer->close();
}

// ---- with the editor page on both engines ---------------------------------------------------

class CertDocumentsEditor : public ::testing::TestWithParam<TEngine>, protected CertDocumentsBase {
protected:
    // A fatal failure opening the database ends SetUp early; TearDown still runs and copes with
    // the empty Page and Area.
    void SetUp() override {
        OpenEngineDatabase(GetParam(), Db);
        if (HasFatalFailure()) return;
        Prepare();
        // The editor page and data cache work on the engine's remote connection.
        TDataCache::CreateInstance(&Db->Remote());
        // The scroll area owns Page once it is set as the widget, so Page goes with Area; Page is
        // a QPointer for that reason.
        Area = std::make_unique<QScrollArea>();
        Page = new TEditorPage;
        Page->SetRemote(&Db->Remote());
        Area->setWidget(Page);
        // Every question about unfilled fields is answered with true, so no dialog holds up a
        // save.
        Page->SetUnfilledAsk([](const QString&, const TWarnList&) { return true; });
        Area->show();
    }
    // The window closes first, then the editor is left and destroyed, the cache and documents list
    // are freed, and the database goes last since the others use it.
    void TearDown() override {
        Finish();
        if (Page) Page->LeaveEditor();
        Area.reset();
        TDataCache::FreeInstance();
        FreeDocImgList();
        Db.reset();
    }
    // Inserts a certificate row straight into the table and returns its generated id.
    int AddCert() {
        QSqlQuery q(Db->Db());
        EXPECT_TRUE(q.exec("INSERT INTO cert (cor_type, cor_number, cor_fill_date, cor_lang) "
                           "VALUES (1, 'UA/1', '2026-01-10', 'EN')"))
            << q.lastError().text().toStdString();
        return q.lastInsertId().toInt();
    }
    // Each row's cells joined with '|', dates as ISO dates; a NULL date gives an empty cell, so a
    // document without a date reads "…|861|C-7|".
    QStringList Rows(const QString& Sql) {
        QSqlQuery q(Db->Db());
        EXPECT_TRUE(q.exec(Sql)) << Sql.toStdString() << q.lastError().text().toStdString();
        QStringList out;
        while (q.next()) {
            QStringList cells;
            for (int i = 0; i < q.record().count(); ++i)
                cells << (q.value(i).metaType().id() == QMetaType::QDate ||
                                  q.value(i).metaType().id() == QMetaType::QDateTime
                              ? q.value(i).toDate().toString(Qt::ISODate)
                              : q.value(i).toString());
            out << cells.join(u'|');
        }
        return out;
    }
    // Opened per engine by the parameter; reset last in TearDown.
    std::unique_ptr<TTestDatabase> Db;
    std::unique_ptr<QScrollArea> Area;
    // Guarded since the page is destroyed together with Area.
    QPointer<TEditorPage> Page;
};

// Documents and pages saved with the certificate, read back, a replaced page keeping its table
// row, and a deleted document removed at the next save.
TEST_P(CertDocumentsEditor, DocumentsAreStoredWithTheCertificateAndRowsReused) {
    const int id = AddCert();
    ASSERT_TRUE(Page->EditCertificate(id, false));
    // Editing a stored certificate ties the documents list to its id; it starts empty.
    EXPECT_EQ(DocImgList().CorID(), id);
    EXPECT_EQ(DocImgList().Count(), 0);

    // Two documents typed in, with pages; their text goes into the documents box.
    Open(Page, &DocImgList());
    TypeDocument("380", "15", "1.3.26");
    Chosen = {Files.Path("scan1.jpg"), Files.Path("scan2.png")};
    Click(Act("btnAddImages"));
    TypeDocument("861", "C-7", "");
    Chosen = {Files.Path("invoice.pdf")};
    Click(Act("btnAddImages"));
    Click(Act("btnCreateTextDescr"));
    // Sending the text to the editor page fills its documents box.
    auto* box = qobject_cast<QPlainTextEdit*>(Page->Control(QStringLiteral("ed_order_docs")));
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->toPlainText().startsWith(QStringLiteral("1. 15 від 01.03.2026 p.")));
    EXPECT_TRUE(box->toPlainText().endsWith(QStringLiteral("2. C-7")));
    W->close();
    // The editor counts the documents as an unsaved change.
    EXPECT_TRUE(Page->DataChanged()) << "the documents count as a change";
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM cert").size(), 1);

    // Saving writes both documents into cert_docs, ordered by doc_id as typed.
    ASSERT_TRUE(Page->SaveCertificate(false));
    const QStringList docs = Rows(QStringLiteral("SELECT doc_id, doc_code, doc_num, doc_date FROM "
                                                 "cert_docs WHERE cor_id = %1 ORDER BY doc_id")
                                      .arg(id));
    ASSERT_EQ(docs.size(), 2);
    EXPECT_TRUE(docs[0].endsWith(QStringLiteral("|380|15|2026-03-01"))) << docs[0].toStdString();
    EXPECT_TRUE(docs[1].endsWith(QStringLiteral("|861|C-7|"))) << docs[1].toStdString();
    const QString firstDoc = docs[0].section(u'|', 0, 0);
    QStringList pages = Rows(
        QStringLiteral("SELECT img_id, doc_id, filename, filesize FROM cert_img WHERE cor_id = %1 "
                       "ORDER BY img_id")
            .arg(id));
    ASSERT_EQ(pages.size(), 3);
    // Dropping the img_id leaves doc_id, absolute path and byte size of scan1.jpg.
    EXPECT_EQ(pages[0].section(u'|', 1),
              QStringLiteral("%1|%2|%3")
                  .arg(firstDoc, QFileInfo(Files.Path("scan1.jpg")).absoluteFilePath())
                  .arg(QFileInfo(Files.Path("scan1.jpg")).size()));
    // The id of scan2.png's row, reused further on.
    const QString scan2Row = pages[1].section(u'|', 0, 0);
    // After the save nothing is left to save.
    EXPECT_FALSE(Page->DataChanged());

    // Read again with the certificate; a page replaced keeps its row.
    Page->LeaveEditor();
    // Editing again reads the two documents back, with the first one's stored id in its hidden
    // column.
    ASSERT_TRUE(Page->EditCertificate(id, false));
    ASSERT_EQ(DocImgList().Count(), 2);
    Open(Page, &DocImgList());
    ASSERT_EQ(Model("DocsModel")->rowCount(), 2);
    EXPECT_EQ(Cell(0, dcDocId), firstDoc);
    EXPECT_EQ(PageNames(), QStringList({"scan1.jpg", "scan2.png"}));
    View("ImagesView")->setFocus();
    View("ImagesView")->setCurrentIndex(Model("PagesModel")->index(1, pcFile));
    // scan2.png is removed and scan4.tiff added to the same document.
    Click(Act("btnDelImages"));
    Chosen = {Files.Path("scan4.tiff")};
    Click(Act("btnAddImages"));
    W->close();
    EXPECT_TRUE(Page->DataChanged());
    ASSERT_TRUE(Page->SaveCertificate(false));
    pages = Rows(
        QStringLiteral(
            "SELECT img_id, filename, filesize FROM cert_img WHERE cor_id = %1 ORDER BY img_id")
            .arg(id));
    ASSERT_EQ(pages.size(), 3);
    // Still three rows: scan4.tiff took over scan2.png's row, keeping its img_id.
    EXPECT_EQ(pages[1], QStringLiteral("%1|%2|%3")
                            .arg(scan2Row, QFileInfo(Files.Path("scan4.tiff")).absoluteFilePath())
                            .arg(QFileInfo(Files.Path("scan4.tiff")).size()));

    // Closing without edits: no change.
    Open(Page, &DocImgList());
    // Opening and closing without edits marks nothing as changed.
    W->close();
    EXPECT_FALSE(Page->DataChanged());

    // The second document deleted: its row and its page go at the next save.
    Open(Page, &DocImgList());
    // The second document, C-7, is deleted; its row and its PDF page go at the save.
    W->FocusDocument(1);
    Click(Act("btnDelete"));
    W->close();
    ASSERT_TRUE(Page->SaveCertificate(false));
    EXPECT_EQ(Rows(QStringLiteral("SELECT doc_id FROM cert_docs WHERE cor_id = %1").arg(id)),
              QStringList({firstDoc}));
    // Two pages remain, scan1.jpg and scan4.tiff.
    EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*) FROM cert_img WHERE cor_id = %1").arg(id)),
              QStringList({"2"}));
}

// Saving a copy stores the documents anew for the copy, and a new certificate starts with none.
TEST_P(CertDocumentsEditor, CopyStoresTheDocumentsAgainAndANewCertificateHasNone) {
    const int id = AddCert();
    ASSERT_TRUE(Page->EditCertificate(id, false));
    Open(Page, &DocImgList());
    TypeDocument("380", "15", "1.3.26");
    Chosen = {Files.Path("scan1.jpg")};
    Click(Act("btnAddImages"));
    W->close();
    ASSERT_TRUE(Page->SaveCertificate(false));
    Page->LeaveEditor();

    // Editing as a copy brings the documents along, but with no stored certificate id yet.
    ASSERT_TRUE(Page->EditCertificate(id, true));
    EXPECT_EQ(DocImgList().Count(), 1) << "the copy brings the documents";
    EXPECT_LE(DocImgList().CorID(), 0);
    ASSERT_TRUE(Page->SaveCertificate(false));
    // The copy's own id after its save.
    const int copy = Page->CorId();
    ASSERT_NE(copy, id);
    EXPECT_EQ(Rows(QStringLiteral("SELECT doc_num FROM cert_docs WHERE cor_id = %1").arg(copy)),
              QStringList({"15"}));
    EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*) FROM cert_img WHERE cor_id = %1").arg(copy)),
              QStringList({"1"}));
    // The original still has its one page row.
    EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*) FROM cert_img WHERE cor_id = %1").arg(id)),
              QStringList({"1"}))
        << "the original keeps its own";

    Page->LeaveEditor();
    // A new certificate empties the list and sets its id to 0.
    Page->NewCertificate();
    EXPECT_EQ(DocImgList().Count(), 0);
    EXPECT_EQ(DocImgList().CorID(), 0);
}

// The certificate saves even when its documents cannot, with a single message, and the documents
// are stored at a later save.
TEST_P(CertDocumentsEditor, DocumentsThatCannotBeStoredAreReportedOnce) {
    const int id = AddCert();
    // Something else holds the documents table's name: the table cannot be made.
    QSqlQuery q(Db->Db());
    // A view taking the documents table's name makes storing them fail.
    ASSERT_TRUE(q.exec("CREATE VIEW cert_docs AS SELECT cor_id FROM cert"))
        << q.lastError().text().toStdString();
    ASSERT_TRUE(Page->EditCertificate(id, false));
    Open(Page, &DocImgList());
    TypeDocument("380", "15", "1.3.26");
    W->close();
    auto* number = qobject_cast<QLineEdit*>(Page->Control(QStringLiteral("ed_cor_number")));
    ASSERT_TRUE(number);
    // A changed number shows that the certificate row itself is saved.
    number->setText(QStringLiteral("UA/2"));
    EXPECT_TRUE(Page->SaveCertificate(false)) << "the certificate itself is saved";
    EXPECT_EQ(Rows(QStringLiteral("SELECT cor_number FROM cert WHERE cor_id = %1").arg(id)),
              QStringList({"UA/2"}));
    // Exactly one message box, saying the certificate was saved without the documents.
    ASSERT_EQ(Shown.size(), 1) << Shown.join(u'\n').toStdString();
    EXPECT_TRUE(Shown[0].contains(
        QStringLiteral("Сертифікат збережено, але документи, що додаються, зберегти не вдалося.")))
        << Shown[0].toStdString();
    // The documents wait in memory, still a change to save.
    EXPECT_TRUE(Page->DataChanged());
    // The unsaved document is still in the list, number "15".
    ASSERT_EQ(DocImgList().Count(), 1);
    EXPECT_EQ(DocImgList().At(0).FDocNum, QStringLiteral("15"));
    // Once the name is free, the next save stores them.
    ASSERT_TRUE(q.exec("DROP VIEW cert_docs"));
    // With the name free, this save stores the document without another message.
    ASSERT_TRUE(Page->SaveCertificate(false));
    EXPECT_EQ(Shown.size(), 1);
    EXPECT_EQ(Rows(QStringLiteral("SELECT doc_num FROM cert_docs WHERE cor_id = %1").arg(id)),
              QStringList({"15"}));
    EXPECT_FALSE(Page->DataChanged());
}

// Each test runs on SQLite and on PostgreSQL, named by EngineName.
INSTANTIATE_TEST_SUITE_P(Engines, CertDocumentsEditor,
                         ::testing::Values(TEngine::SQLite, TEngine::PostgreSQL),
                         [](const auto& p) { return EngineName(p.param).toStdString(); });

} // namespace
