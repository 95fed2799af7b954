// The print page against a real CUPS queue (a cups-pdf printer as the default
// printer of a private cupsd): preview metrics, zoom, cursors, grid, margins,
// navigation, printing a page range, saving as PDF.
#include "goodsfit.h"
#include "langtext.h"
#include "msgbox.h"
#include "printerinfo.h"
#include "printpage.h"
#include "printtestenv.h"
#include "recorder.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

// Runs pdftotext and returns the text it prints, waiting at most 30 seconds; the output name "-"
// sends the text to standard output instead of a file.
QString PdfText(const QString& file) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {file, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Returns pdfinfo's report, whose "Pages:" line and paper name in parentheses, such as "(A4)", the
// tests below match with regular expressions.
QString PdfInfo(const QString& file) {
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {file});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A sheet with one word on it, 30 mm from the left edge and Top mm from the top.
QPicture Sheet(const QString& word, QSize mm = QSize(210, 297), int Top = 30) {
    // ReferencePpi is the resolution sheets are drawn at, so millimetres become pixels the same
    // way on this sheet as on the renderer's pages.
    const double ppi = ReferencePpi();
    QPicture pic;
    QPainter p(&pic);
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 12));
    p.drawText(QRect(MmToPx(30, ppi), MmToPx(Top, ppi), 400, 100), Qt::AlignLeft | Qt::AlignTop,
               word);
    p.end();
    // The bounding rect fixes the sheet's paper size whatever was drawn on it: 210×297 mm by
    // default, or 297×210 mm for a landscape sheet.
    pic.setBoundingRect(QRect(0, 0, MmToPx(mm.width(), ppi), MmToPx(mm.height(), ppi)));
    return pic;
}

TPrintPages ThreePages() {
    // Told apart by where their word stands: a printed PDF may not keep the text.
    TPrintPages pages;
    // The words stand 90 mm or more apart, so the height of one printed word alone names its page
    // even after the margins shrink the sheet a little.
    pages.push_back(Sheet(QStringLiteral("FIRSTPAGE"), QSize(210, 297), 30));
    pages.push_back(Sheet(QStringLiteral("SECONDPAGE"), QSize(210, 297), 120));
    pages.push_back(Sheet(QStringLiteral("THIRDPAGE"), QSize(210, 297), 220));
    return pages;
}

class PrintPage : public ::testing::Test {
protected:
    // A 1000×700 page is made initialized before it is shown, and the test waits until the window
    // is exposed so that sizes, grabs and renders see laid-out widgets.
    void SetUp() override {
        page = std::make_unique<TPrintPage>();
        page->resize(1000, 700);
        page->SetInitialized(true);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    }
    std::unique_ptr<TPrintPage> page;
};

// ---- with the CUPS queue -------------------------------------------------------------------

class PrintPageCups : public PrintPage {
protected:
    void SetUp() override {
        // The fixture's queue writes beside its socket.
        const QString server = qEnvironmentVariable("CUPS_SERVER");
        // CUPS_SERVER must name the private cupsd's socket; when it does not, the ASSERT ends
        // SetUp and the test body does not run.
        ASSERT_TRUE(server.endsWith(QLatin1String("/cups.sock"))) << "the CUPS fixture did not run";
        outDir = QFileInfo(server).path() + QStringLiteral("/pdf-out");
        // The output directory is emptied before each test, so WaitForPdf can take the first PDF
        // it finds as this test's job.
        QDir(outDir).removeRecursively();
        QDir().mkpath(outDir);
        PrintPage::SetUp();
        // Also stops the test before its body when the private queue is not the default printer.
        ASSERT_TRUE(page->Printer()) << "no default printer";
    }
    // The PDF cups-pdf writes for the next job.
    QString WaitForPdf() {
        QElapsedTimer t;
        t.start();
        // Polls every 100 ms for up to 60 seconds; qWait keeps the event loop running meanwhile.
        // An empty string means nothing complete came in time.
        while (t.elapsed() < 60000) {
            const QStringList files =
                QDir(outDir).entryList({QStringLiteral("*.pdf")}, QDir::Files);
            if (!files.isEmpty()) {
                // The backend writes the file in steps: done when its trailer is there.
                const QString f = QDir(outDir).filePath(files.first());
                QFile file(f);
                // A file whose trimmed content ends in "%%EOF" is taken as complete; an unreadable
                // or partial file is polled again on the next round.
                if (file.open(QIODevice::ReadOnly) && file.readAll().trimmed().endsWith("%%EOF"))
                    return f;
            }
            QTest::qWait(100);
        }
        return {};
    }
    // Every job the server was ever given, finished ones too.
    static QStringList Jobs() {
        QProcess p;
        // "-W all" lists completed jobs as well, so a change in the list shows a job was submitted
        // even if it has already finished.
        p.start(QStringLiteral("lpstat"),
                {QStringLiteral("-W"), QStringLiteral("all"), QStringLiteral("-o")});
        EXPECT_TRUE(p.waitForFinished(30000));
        // One job per non-empty line.
        return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }
    QString outDir;
};

TEST_F(PrintPageCups, PreviewHasThePrintersPaper) {
    // PaperWidth divided by PPIX is the paper's width in inches, which the zoom check below relies
    // on; PgWidth is the printable width in the same units.
    const TPreviewPrinter& m = *page->Printer();
    EXPECT_GT(m.PPIX, 0);
    EXPECT_NEAR(m.PaperWidthMM(), 210, 1);
    EXPECT_NEAR(m.PaperHeightMM(), 297, 1);
    EXPECT_LE(m.PgWidth, m.PaperWidth);
    EXPECT_GE(m.OffsetX, 0);

    // zoom 100%: the paper's size in inches at the window's resolution
    page->SetPages(ThreePages());
    // Index 6 of the zoom list is 100%, which ShownZoom() of 1.0 below confirms.
    page->findChild<QComboBox*>("cbZoom")->setCurrentIndex(6);
    const double ppi = page->logicalDpiY();
    // Worked example: A4 is 8.27 in wide, so at 96 logical dpi the panel is int(96 × 8.27) = 793
    // px, whatever the printer's own resolution.
    EXPECT_EQ(page->findChild<QWidget*>("PagePanel")->width(), int(ppi * m.PaperWidth / m.PPIX));
    EXPECT_EQ(page->findChild<QWidget*>("PagePanel")->height(), int(ppi * m.PaperHeight / m.PPIY));
    EXPECT_FALSE(page->findChild<QRadioButton*>("rbFitPage")->isChecked());
    EXPECT_DOUBLE_EQ(page->ShownZoom(), 1.0);
    // fit page: the page's height follows the scroll box
    page->findChild<QRadioButton*>("rbFitPage")->click();
    // Choosing fit page moves the zoom list to index 0, fit width to index 1, so the list and the
    // radio buttons stay in step.
    EXPECT_EQ(page->findChild<QComboBox*>("cbZoom")->currentIndex(), 0);
    EXPECT_TRUE(page->findChild<QRadioButton*>("rbFitPage")->isChecked());
    // The page fills the viewport's height less 20 px, within one pixel of rounding.
    EXPECT_NEAR(page->findChild<QWidget*>("PagePanel")->height(),
                page->findChild<QScrollArea*>("ScrollPages")->viewport()->height() - 20, 1);
    page->findChild<QRadioButton*>("rbFitWidth")->click();
    EXPECT_EQ(page->findChild<QComboBox*>("cbZoom")->currentIndex(), 1);
    EXPECT_TRUE(page->findChild<QRadioButton*>("rbFitWidth")->isChecked());
    EXPECT_FALSE(page->findChild<QRadioButton*>("rbFitPage")->isChecked());
}

TEST_F(PrintPageCups, PrintsAPageRangeOnThePrinter) {
    page->SetPages(ThreePages());
    // The runner takes the place of the modal dialog: it checks the offered page bounds are 1..3,
    // selects page 2 alone and returns true as if accepted.
    page->SetPrintDialogRunner([](QPrintDialog& d) {
        EXPECT_EQ(d.minPage(), 1);
        EXPECT_EQ(d.maxPage(), 3);
        d.printer()->setPrintRange(QPrinter::PageRange);
        d.printer()->setFromTo(2, 2);
        return true;
    });
    page->btnCertPrintClick();
    const QString pdf = WaitForPdf();
    ASSERT_FALSE(pdf.isEmpty()) << "cups-pdf wrote nothing";
    const QString info = PdfInfo(pdf);
    // Exactly one page was printed, on paper pdfinfo reports as A4.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n")))) << Str(info);
    EXPECT_TRUE(info.contains(QStringLiteral("(A4)"))) << Str(info);
    // One word, about 10 mm margin + 120 mm below the top of the paper.
    QProcess p;
    // -bbox lists every word with its box in PDF points, measured from the top-left corner of the
    // page.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    p.waitForFinished(30000);
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    const QRegularExpression word(QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\""));
    std::vector<QPointF> words;
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        // Points to millimetres: ×25.4/72, so 72 pt is 25.4 mm and 354 pt about 125 mm.
        words.emplace_back(m.captured(1).toDouble() * 25.4 / 72,
                           m.captured(2).toDouble() * 25.4 / 72);
    }
    ASSERT_EQ(words.size(), 1u) << Str(html);
    // The sheet is stretched into the area between the margins, so 120 mm of
    // sheet come out a little shorter; the other pages' words stand at 30 and 220 mm.
    EXPECT_NEAR(words[0].y(), 125, 12) << "the second page's word";
    // Horizontally the word is 30 mm into the sheet plus the left margin, about 40 mm with 8 mm
    // tolerance.
    EXPECT_NEAR(words[0].x(), 40, 8);
}

TEST_F(PrintPageCups, CancelledDialogPrintsNothing) {
    page->SetPages(ThreePages());
    // Returning false stands for a cancelled dialog.
    page->SetPrintDialogRunner([](QPrintDialog&) { return false; });
    const QStringList before = Jobs();
    page->btnCertPrintClick();
    // A job is handed to CUPS before the print command returns: the server's
    // list of every job it was given says whether one came.
    EXPECT_EQ(Jobs(), before);
    // And cups-pdf wrote no file.
    EXPECT_TRUE(QDir(outDir).entryList({QStringLiteral("*.pdf")}, QDir::Files).isEmpty());
}

TEST_F(PrintPageCups, TheRealDialogPrintsAllPages) {
    page->SetPages(ThreePages());
    bool seen = false;
    // d.exec() below blocks in its own event loop, where this timer fires after 300 ms, finds the
    // active modal dialog and accepts it; seen proves the dialog was really shown.
    QTimer::singleShot(300, [&seen] {
        if (auto* d = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget())) {
            seen = true;
            d->accept();
        }
    });
    // Accepted with its defaults, the dialog keeps the whole range, so all three pages reach the
    // printer.
    page->SetPrintDialogRunner([](QPrintDialog& d) { return d.exec() == QDialog::Accepted; });
    const QStringList before = Jobs();
    page->btnCertPrintClick();
    ASSERT_TRUE(seen);
    EXPECT_EQ(Jobs().size(), before.size() + 1); // what the cancelled dialog's test relies on
    const QString pdf = WaitForPdf();
    ASSERT_FALSE(pdf.isEmpty());
    EXPECT_TRUE(PdfInfo(pdf).contains(QRegularExpression(QStringLiteral("Pages:\\s+3\\n"))))
        << Str(PdfInfo(pdf));
}

// ---- preview behaviour (printer or not) --------------------------------------------------------

TEST_F(PrintPage, NavigationAndCounter) {
    // The browse label's caption; once pages are set, " (current/total)" is appended to it.
    const QString caption = GetLangText(QStringLiteral("Листать|Листати"));
    EXPECT_EQ(page->findChild<QLabel*>("lbBrowse")->text(), caption);
    // Before any pages are set, forward navigation is disabled.
    EXPECT_FALSE(page->findChild<QToolButton*>("btnNextPage")->isEnabled());
    page->SetPages(ThreePages());
    EXPECT_EQ(page->CurrentPageNo(), 1);
    EXPECT_EQ(page->findChild<QLabel*>("lbBrowse")->text(), caption + QStringLiteral(" (1/3)"));
    EXPECT_FALSE(page->findChild<QToolButton*>("btnFirstPage")->isEnabled());
    EXPECT_FALSE(page->findChild<QToolButton*>("btnPrevPage")->isEnabled());
    EXPECT_TRUE(page->findChild<QToolButton*>("btnNextPage")->isEnabled());
    EXPECT_TRUE(page->findChild<QRadioButton*>("rbTwoPages")->isEnabled());
    page->findChild<QToolButton*>("btnNextPage")->click();
    EXPECT_EQ(page->findChild<QLabel*>("lbBrowse")->text(), caption + QStringLiteral(" (2/3)"));
    page->findChild<QToolButton*>("btnLastPage")->click();
    EXPECT_EQ(page->CurrentPageNo(), 3);
    EXPECT_FALSE(page->findChild<QToolButton*>("btnNextPage")->isEnabled());
    EXPECT_FALSE(page->findChild<QToolButton*>("btnLastPage")->isEnabled());
    EXPECT_TRUE(page->findChild<QToolButton*>("btnPrevPage")->isEnabled());
    page->findChild<QToolButton*>("btnFirstPage")->click();
    EXPECT_EQ(page->CurrentPageNo(), 1);
    // A page number beyond the count is ignored and the view stays on page 1.
    page->SetPageNo(7);
    EXPECT_EQ(page->CurrentPageNo(), 1);

    // two pages: the second box shows the page after
    page->findChild<QRadioButton*>("rbTwoPages")->click();
    EXPECT_TRUE(page->findChild<QWidget*>("PagePanel2")->isVisible());
    // The second panel sits 20 px to the right of the first.
    EXPECT_EQ(page->findChild<QWidget*>("PagePanel2")->x(),
              page->findChild<QWidget*>("PagePanel")->x() +
                  page->findChild<QWidget*>("PagePanel")->width() + 20);
    page->findChild<QToolButton*>("btnLastPage")->click();
    EXPECT_FALSE(page->findChild<QWidget*>("PagePanel2")->isVisible()) << "no page after the last";

    // a single page cannot be shown as two
    TPrintPages one;
    one.push_back(Sheet(QStringLiteral("ONLY")));
    page->SetPages(std::move(one));
    EXPECT_FALSE(page->findChild<QRadioButton*>("rbTwoPages")->isEnabled());
    // Forces a state the page never offers by itself, one-page unchecked and two-pages enabled by
    // hand; clicking two-pages with a single page still falls back to the one-page view.
    page->findChild<QRadioButton*>("rbOnePage")->setChecked(false);
    page->findChild<QRadioButton*>("rbTwoPages")->setEnabled(true);
    page->findChild<QRadioButton*>("rbTwoPages")->click();
    EXPECT_TRUE(page->findChild<QRadioButton*>("rbOnePage")->isChecked());
    EXPECT_FALSE(page->findChild<QWidget*>("PagePanel2")->isVisible());
}

TEST_F(PrintPage, MagnifierLimitsAndHandDrag) {
    page->SetPages(ThreePages());
    // Starts from 100% so the zoom-in clicks begin at a known level.
    page->findChild<QComboBox*>("cbZoom")->setCurrentIndex(6);
    for (int i = 0; i < 20; ++i)
        QTest::mouseClick(page->findChild<TPreviewBox*>("PB1"), Qt::LeftButton, {}, QPoint(20, 20));
    // Twenty left clicks with the zoom cursor magnify up to a cap: the zoom list ends on index 2
    // and the zoom stays between 20 and 30 times.
    EXPECT_EQ(page->findChild<QComboBox*>("cbZoom")->currentIndex(), 2);
    EXPECT_GE(page->ShownZoom(), 20);
    EXPECT_LT(page->ShownZoom(), 30);
    for (int i = 0; i < 40; ++i)
        QTest::mouseClick(page->findChild<TPreviewBox*>("PB1"), Qt::RightButton, {}, QPoint(5, 5));
    // Forty right clicks zoom out to a floor: the result is at most 0.1 and above 0.1/1.5, so the
    // last step never divides by more than 1.5.
    EXPECT_LE(page->ShownZoom(), 0.1);
    EXPECT_GT(page->ShownZoom(), 0.1 / 1.5 - 1e-9);

    page->findChild<QComboBox*>("cbZoom")->setCurrentIndex(11); // 400%
    page->findChild<QRadioButton*>("rbHandCursor")->click();
    // The cursors are compared through their pixmaps' images.
    EXPECT_EQ(page->findChild<TPreviewBox*>("PB1")->cursor().pixmap().toImage(),
              TPrintPage::HandCursor().pixmap().toImage());
    QScrollBar* h = page->findChild<QScrollArea*>("ScrollPages")->horizontalScrollBar();
    QScrollBar* v = page->findChild<QScrollArea*>("ScrollPages")->verticalScrollBar();
    // Both bars start at 500 so a drag can move them either way.
    h->setValue(500);
    v->setValue(500);
    QTest::mousePress(page->findChild<TPreviewBox*>("PB1"), Qt::LeftButton, {}, QPoint(800, 900));
    // A move event with Qt::LeftButton among the held buttons, as during a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(750, 860),
                     page->findChild<TPreviewBox*>("PB1")->mapToGlobal(QPointF(750, 860)),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(page->findChild<TPreviewBox*>("PB1"), &move);
    // The view follows the hand: the mouse went 50 px left and 40 px up (800→750, 900→860), so the
    // horizontal bar goes 500→550 and the vertical 500→540.
    EXPECT_EQ(h->value(), 550);
    EXPECT_EQ(v->value(), 540);
    QTest::mouseRelease(page->findChild<TPreviewBox*>("PB1"), Qt::LeftButton, {}, QPoint(750, 860));
    // Releasing the button ends the drag.
    EXPECT_FALSE(page->Dragging());
    page->findChild<QRadioButton*>("rbZoomCursor")->click();
    EXPECT_EQ(page->findChild<TPreviewBox*>("PB1")->cursor().pixmap().toImage(),
              TPrintPage::ZoomCursor().pixmap().toImage());
}

TEST_F(PrintPage, GridAndMargins) {
    page->SetPages(ThreePages());
    page->findChild<QComboBox*>("cbZoom")->setCurrentIndex(6);
    // Paper() gives the metrics the preview draws with, with or without a printer.
    const TPreviewPrinter& m = page->Paper();
    QImage img(page->findChild<TPreviewBox*>("PB1")->size(), QImage::Format_RGB32);
    page->findChild<QCheckBox*>("cbGrid")->setChecked(true);
    page->findChild<TPreviewBox*>("PB1")->render(&img);
    const int x1 = int(
        std::lround(m.PPIX / 2.54 * page->findChild<TPreviewBox*>("PB1")->width() / m.PaperWidth));
    // Three pixels above the bottom edge, the grid line at 1 cm has the grid colour, while 3 px
    // further right is plain paper.
    EXPECT_EQ(QColor(img.pixel(x1, img.height() - 3)), QColor(206, 225, 222))
        << "a line at one centimetre";
    EXPECT_EQ(QColor(img.pixel(x1 + 3, img.height() - 3)), QColor(Qt::white));
    page->findChild<QCheckBox*>("cbGrid")->setChecked(false);
    page->findChild<TPreviewBox*>("PB1")->render(&img);
    // With the grid off, the same pixel is white.
    EXPECT_EQ(QColor(img.pixel(x1, img.height() - 3)), QColor(Qt::white));

    // the word sits 30 mm + the left margin from the paper's edge, scaled to the box
    auto wordX = [&] {
        // Records drawing calls instead of pixels, so the word's position can be read as a number.
        TRecordingDevice dev(page->findChild<TPreviewBox*>("PB1")->size(),
                             page->findChild<TPreviewBox*>("PB1")->logicalDpiX());
        page->findChild<TPreviewBox*>("PB1")->render(&dev);
        const std::vector<TDrawn> w = dev.Texts(QStringLiteral("FIRSTPAGE"));
        // 1e9 stands for the word not being drawn and keeps front() away from an empty vector.
        return w.empty() ? 1e9 : w.front().pos.x();
    };
    // Box pixels per millimetre of paper.
    const double mmPx = page->findChild<TPreviewBox*>("PB1")->width() / m.PaperWidthMM();
    page->findChild<QSpinBox*>("edLeftMargin")->setValue(0);
    page->findChild<QSpinBox*>("edRightMargin")->setValue(0);
    // With both side margins at zero the word stands at its 30 mm on the sheet, within 2 px.
    EXPECT_NEAR(wordX(), 30 * mmPx, 2);
    page->findChild<QSpinBox*>("edLeftMargin")->setValue(20);
    // A 20 mm left margin moves the word by more than 10 mm: the sheet is shifted and scaled into
    // the narrower area between the margins.
    EXPECT_GT(wordX(), 30 * mmPx + 10 * mmPx);
    page->findChild<QSpinBox*>("edLeftMargin")->setValue(-100);
    EXPECT_LT(wordX(), 0) << "negative margins move the page off the sheet";
}

TEST_F(PrintPage, SaveAsPdfAtTrueSize) {
    QTemporaryDir dir;
    page->SetPdfFileNameAsker([&dir] { return dir.filePath(QStringLiteral("saved")); });
    page->btnSaveAsPdfClick(); // no pages: nothing
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("saved.pdf"))));
    TPrintPages pages = ThreePages();
    // A landscape sheet among portrait ones; the PDF still has all four pages, and its text is
    // found.
    pages.push_back(Sheet(QStringLiteral("WIDE"), QSize(297, 210)));
    page->SetPages(std::move(pages));
    page->btnSaveAsPdfClick();
    const QString file = dir.filePath(QStringLiteral("saved.pdf"));
    ASSERT_TRUE(QFile::exists(file));
    const QString info = PdfInfo(file);
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+4\\n")))) << Str(info);
    EXPECT_TRUE(PdfText(file).contains(QStringLiteral("WIDE")));
    // An empty name stands for a cancelled file dialog.
    page->SetPdfFileNameAsker([] { return QString(); });
    page->btnSaveAsPdfClick(); // cancelled: no message, nothing written
}

// The same tests on a database fixture, run once per engine.
class PrintPageDb : public PrintDb {};

TEST_P(PrintPageDb, BuildsFromTheDatabase) {
    // One goods item, so the certificate sheet has a goods row to draw.
    AddGoods(1, "WHEAT FLOUR", 20000);
    TPrintPage page;
    page.SetDatabase(&db->Remote());
    page.SetInitialized(true);
    int built = 0;
    // Counts PagesBuilt over all the builds below.
    QObject::connect(&page, &TPrintPage::PagesBuilt, [&built] { ++built; });
    // Certificate 1000 in print mode 1, which PrintMode() then reports back.
    ASSERT_TRUE(page.BuildCertificatePages(1000, 1));
    EXPECT_EQ(page.PageCount(), 1);
    EXPECT_EQ(page.PrintMode(), 1);
    EXPECT_EQ(built, 1);
    TRecordingDevice dev;
    dev.Play(page.Pages().front());
    EXPECT_TRUE(dev.AllText().contains(QStringLiteral("WHEAT FLOUR")));
    // Mode 1 leaves out the "EUR.1" text that the delivered layout draws in the other modes.
    EXPECT_FALSE(dev.AllText().contains(QStringLiteral("EUR.1")));

    // The statement build gives the sheet plus at least one text page, reports mode 3 although 0
    // was passed, and goes back to page 1.
    ASSERT_TRUE(page.BuildStatementPages(1000, 0));
    EXPECT_GE(page.PageCount(), 2);
    EXPECT_EQ(page.PrintMode(), 3);
    EXPECT_EQ(page.CurrentPageNo(), 1);

    TMessageCounter boxes;
    // For a certificate that does not exist the build fails, clears the pages, sets the current
    // page to 0 and shows one message box.
    EXPECT_FALSE(page.BuildCertificatePages(4242, 3));
    EXPECT_EQ(page.PageCount(), 0);
    EXPECT_EQ(page.CurrentPageNo(), 0);
    EXPECT_EQ(boxes.texts.size(), 1);
    // built went from 1 to 2 over the statement build and the failed one, so exactly one of these
    // two emitted PagesBuilt.
    EXPECT_EQ(built, 2);
}

TEST_P(PrintPageDb, StatementPdfPagesTakeThePaperAndMarginsOfThePreview) {
    TPrintPage page;
    page.SetDatabase(&db->Remote());
    page.SetInitialized(true);
    ASSERT_TRUE(page.BuildStatementPages(1000, 1));
    ASSERT_GE(page.PageCount(), 2);
    // All four margins set to 20 mm.
    for (QSpinBox* m :
         {page.findChild<QSpinBox*>("edTopMargin"), page.findChild<QSpinBox*>("edLeftMargin"),
          page.findChild<QSpinBox*>("edRightMargin"), page.findChild<QSpinBox*>("edBotMargin")})
        m->setValue(20);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("statement.pdf"));
    ASSERT_TRUE(page.SaveAsPdf(file));
    QProcess p;
    // -f 1 -l N makes pdfinfo print a "Page n size" line for each page.
    p.start(QStringLiteral("pdfinfo"),
            {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
             QString::number(page.PageCount()), file});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString info = QString::fromUtf8(p.readAllStandardOutput());
    const QPageSize paper(QSizeF(page.Paper().PaperWidthMM(), page.Paper().PaperHeightMM()),
                          QPageSize::Millimeter);
    // The preview's paper in points: A4's 210×297 mm is 595.3×841.9 pt.
    const QSizeF pt = paper.size(QPageSize::Point);
    int sized = 0;
    static const QRegularExpression size(
        QStringLiteral("Page\\s+\\d+ size:\\s+([\\d.]+) x ([\\d.]+)"));
    for (auto it = size.globalMatch(info); it.hasNext();) {
        const auto m = it.next();
        EXPECT_NEAR(m.captured(1).toDouble(), pt.width(), 1.0) << Str(info);
        EXPECT_NEAR(m.captured(2).toDouble(), pt.height(), 1.0) << Str(info);
        ++sized;
    }
    // Every page has a size line, so no page was skipped by the loop.
    EXPECT_EQ(sized, page.PageCount()) << "every page has the preview's paper";
    // The text of the second page stands inside the 20 mm margins.
    p.start(QStringLiteral("pdftotext"),
            {QStringLiteral("-f"), QStringLiteral("2"), QStringLiteral("-l"), QStringLiteral("2"),
             QStringLiteral("-bbox"), file, QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    static const QRegularExpression word(
        QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\""));
    int words = 0;
    for (auto it = word.globalMatch(html); it.hasNext(); ++words) {
        const auto m = it.next();
        // 20 mm is 56.7 pt; the 1 pt tolerance covers rounding.
        EXPECT_GE(m.captured(1).toDouble(), 20 / 25.4 * 72 - 1);
        EXPECT_GE(m.captured(2).toDouble(), 20 / 25.4 * 72 - 1);
    }
    EXPECT_GT(words, 0);
}

TEST_P(PrintPageDb, ReportsEachRenderingProblemOnce) {
    TPrintPage page;
    page.SetDatabase(&db->Remote());
    page.SetInitialized(true);
    // A text element whose field list names a field that does not exist.
    UseTemplate(QStringLiteral("<t><header><loffset>0</loffset><toffset>0</toffset></header><page1>"
                               "<a type='1' left='10' top='10' width='80' height='5' prn='1'>"
                               "<dbfield>cor_number;cor_bogus</dbfield></a></page1></t>"));
    {
        TMessageCounter boxes;
        EXPECT_FALSE(page.BuildCertificatePages(1000, 3));
        // The failed build shows exactly one message, and it names the bad field.
        ASSERT_EQ(boxes.texts.size(), 1);
        EXPECT_TRUE(boxes.texts[0].contains(QStringLiteral("cor_bogus")));
    }
    // Goods that do not fit: the sheet is made and the warning comes once.
    for (int n = 1; n <= 3; ++n)
        AddGoods(n, QStringLiteral("LONG GOODS LINE ").repeated(40));
    UseTemplate(QStringLiteral(
        "<t><header><loffset>0</loffset><toffset>0</toffset></header><page1>"
        "<goods type='7' left='0' top='100' width='190' height='12' prn='1'>"
        "<refid>cert_goods</refid><tabindex>cor_id;cor_g_num</tabindex>"
        "<col left='25' "
        "width='100'><fsize>8</fsize><dbfield>cor_g_name</dbfield></col></goods></page1></t>"));
    TMessageCounter boxes;
    // Overflowing goods still give a sheet, with one warning in the user's language.
    EXPECT_TRUE(page.BuildCertificatePages(1000, 3));
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(boxes.texts[0], GetLangText(QString::fromUtf8(kGoodsOverflowText)));
}

// Red pixels of a preview box: the mark of the last goods item that fits.
int MarkPixels(QWidget* box) {
    const QImage img = box->grab().toImage();
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // The bool adds 0 or 1.
            n += c.red() > 180 && c.green() < 80 && c.blue() < 80;
        }
    return n;
}

TEST_P(PrintPageDb, MarksTheLastItemThatFitsAndCountsTheRest) {
    AddGoods(1, "FIRST");
    AddGoods(2, "SECOND");
    for (int n = 3; n <= 5; ++n)
        AddGoods(n, QStringLiteral("LONG GOODS LINE ").repeated(40));
    const QString tpl = QStringLiteral(
        "<t><header><loffset>0</loffset><toffset>0</toffset></header><page1>"
        "<goods type='7' left='0' top='100' width='190' height='%1' prn='1'>"
        "<refid>cert_goods</refid><tabindex>cor_id;cor_g_num</tabindex>"
        "<col left='25' "
        "width='100'><fsize>8</fsize><dbfield>cor_g_name</dbfield></col></goods></page1></t>");
    TPrintPage page;
    page.SetDatabase(&db->Remote());
    page.SetInitialized(true);
    page.resize(1000, 700);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

    // A 20 mm goods area holds the two short items but none of the three long ones, so three are
    // left out.
    UseTemplate(tpl.arg(20));
    {
        TMessageCounter boxes;
        ASSERT_TRUE(page.BuildCertificatePages(1000, 3));
    }
    EXPECT_EQ(page.GoodsLeftOut(), 3);
    const QRect mark = page.GoodsMark();
    // The mark's top lies below the area's 100 mm top, so it is on the second item, not the first.
    EXPECT_GT(mark.top(), MmToPx(100, ReferencePpi())) << "the second item, below the first";
    EXPECT_GT(MarkPixels(page.findChild<TPreviewBox*>("PB1")), 50);
    TPrintPages printed = page.Pages();
    TRecordingDevice dev;
    dev.Play(printed.front());
    for (const TDrawn& d : dev.items)
        EXPECT_NE(d.color, QColor(220, 0, 0)) << "the mark is not on the sheet";
    // Saved or printed without the goods left out only when the user says so.
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("goods.pdf"));
    page.SetPdfFileNameAsker([&pdf] { return pdf; });
    int dialogs = 0;
    // The comma expression counts the call and returns false, which stands for a cancelled print
    // dialog.
    page.SetPrintDialogRunner([&dialogs](QPrintDialog&) { return ++dialogs, false; });
    // IDNO first: nothing is saved and no dialog runs; IDYES then saves and opens the dialog once,
    // so dialogs ends at 1 over both passes.
    for (const int answer : {IDNO, IDYES}) {
        QStringList asked;
        // The hook answers every message box with answer and records its text.
        SetMessageHook([&asked, answer](const TMessageRequest& r) {
            asked << r.text;
            return answer;
        });
        page.btnSaveAsPdfClick();
        page.btnCertPrintClick();
        SetMessageHook({});
        ASSERT_EQ(asked.size(), 2) << answer;
        // Both questions quote the number of goods left out.
        EXPECT_TRUE(asked[0].contains(QStringLiteral("(3)")) &&
                    asked[1].contains(QStringLiteral("(3)")));
        EXPECT_NE(asked[0], asked[1]) << "each says what it would do";
        EXPECT_EQ(QFile::exists(pdf), answer == IDYES);
        EXPECT_EQ(dialogs, answer == IDYES ? 1 : 0) << "the print dialog comes after the question";
    }

    // 250 mm holds every item: nothing is left out and no red mark is drawn.
    UseTemplate(tpl.arg(250));
    ASSERT_TRUE(page.BuildCertificatePages(1000, 3));
    EXPECT_EQ(page.GoodsLeftOut(), 0);
    EXPECT_EQ(MarkPixels(page.findChild<TPreviewBox*>("PB1")), 0);
    // Removed so that the next save has to write the file again.
    QFile::remove(pdf);
    TMessageCounter boxes;
    page.btnSaveAsPdfClick();
    EXPECT_TRUE(boxes.texts.isEmpty()) << "everything fits: nothing to ask";
    EXPECT_TRUE(QFile::exists(pdf));
}

// This suite runs on SQLite only.
INSTANTIATE_TEST_SUITE_P(Engines, PrintPageDb, ::testing::Values(TEngine::SQLite),
                         [](const auto& p) { return EngineName(p.param).toStdString(); });

// ---- without any printer -----------------------------------------------------------------------

class PrintPageNoPrinter : public PrintPage {};

TEST_F(PrintPageNoPrinter, WarnsAndStillSavesPdf) {
    // Here no default printer is set at all.
    ASSERT_FALSE(page->Printer()) << "a printer is there";
    TMessageCounter boxes;
    // With no default printer the check returns false and shows one message.
    EXPECT_FALSE(WarnIfNoDefaultPrinter(nullptr));
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(boxes.texts[0],
              GetLangText(QStringLiteral(
                  "Не установлен принтер по-умолчанию|Не встановлений принтер за-замовчанням")));
    page->SetPages(ThreePages());
    page->btnCertPrintClick();
    EXPECT_EQ(boxes.texts.size(), 2) << "printing warns again and does nothing";
    // With no printer, the printer button leaves the preview on A4.
    page->btnPrinterClick();
    EXPECT_NEAR(page->Paper().PaperWidthMM(), 210, 0.1) << "the preview shows plain A4";
    QTemporaryDir dir;
    // Saving as PDF needs no printer; the file's paper is A4.
    ASSERT_TRUE(page->SaveAsPdf(dir.filePath(QStringLiteral("x.pdf"))));
    EXPECT_TRUE(PdfInfo(dir.filePath(QStringLiteral("x.pdf"))).contains(QStringLiteral("(A4)")));
}

} // namespace
