// Page images on paper: the margin and offset arithmetic of printing, PDF files
// at true size, and the command-line rendering of pelmo-admin.
#include "previewprinter.h"
#include "printtestenv.h"
#include "xmlinifile.h"

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

int px(double mm) { return MmToPx(mm, ReferencePpi()); }

// What poppler reads from a PDF: page count, size of the first page in points
// and the words with their boxes.
struct TPdfInfo {
    int pages = 0;
    QSizeF size;
    struct Word { QString text; QRectF box; };
    std::vector<Word> words;
    const Word* find(const QString& t) const {
        for (const Word& w : words)
            if (w.text == t)
                return &w;
        return nullptr;
    }
};

TPdfInfo ReadPdf(const QString& file) {
    TPdfInfo info;
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {file});
    p.waitForFinished(30000);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const auto pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(out);
    info.pages = pages.hasMatch() ? pages.captured(1).toInt() : 0;
    const auto size = QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+)")).match(out);
    if (size.hasMatch())
        info.size = QSizeF(size.captured(1).toDouble(), size.captured(2).toDouble());
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), file, QStringLiteral("-")});
    p.waitForFinished(30000);
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    static const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        info.words.push_back({m.captured(5), QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                                    QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))});
    }
    return info;
}

double Pt(double mm) { return mm / 25.4 * 72; }

TEST(PrintArithmetic, MarginsAgainstUnprintableOffsets) {
    // A 600 dpi A4 printer with 4 mm unprintable edges all round.
    TPreviewPrinter m;
    m.PPIX = m.PPIY = 600;
    m.PaperWidth = 4961;
    m.PaperHeight = 7016;
    m.OffsetX = m.OffsetY = m.MmToPrinterPixelsX(4);
    m.PgWidth = m.PaperWidth - 2 * m.OffsetX;
    m.PgHeight = m.PaperHeight - 2 * m.OffsetY;
    const float r = float(m.PgWidth) / float(m.PaperWidth);
    auto scaled = [&](int mm) { return int(std::lround(r * m.MmToPrinterPixelsX(mm))); };
    struct Case { TMargins margins; int left, top; };
    const Case cases[] = {
        {{10, 10, 10, 10}, scaled(10) - m.OffsetX, scaled(10) - m.OffsetY}, // 6 mm from the printable edge
        {{3, 10, 10, 3}, scaled(3), scaled(3)},                             // inside the offset: kept
        {{-20, 0, 0, -20}, scaled(-20), scaled(-20)},
    };
    for (const Case& c : cases) {
        const QRect t = PrintTargetRect(m, c.margins);
        EXPECT_EQ(t.left(), c.left) << c.margins.Left;
        EXPECT_EQ(t.top(), c.top) << c.margins.Top;
        EXPECT_EQ(t.left() + t.width(), m.PgWidth - scaled(c.margins.Right));
        EXPECT_EQ(t.top() + t.height(), m.PgHeight - int(std::lround(r * m.MmToPrinterPixelsY(c.margins.Bottom))));
    }
    EXPECT_NEAR(m.PaperWidthMM(), 210.0, 0.05);
    EXPECT_NEAR(m.PaperHeightMM(), 297.0, 0.05);
}

QPicture Sheet(QSize size, const QString& text, QPoint at) {
    QPicture pic;
    QPainter p(&pic);
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    p.drawText(QRect(at, QSize(400, 100)), Qt::AlignLeft | Qt::AlignTop, text);
    p.drawRect(QRect(QPoint(0, 0), size).adjusted(10, 10, -10, -10));
    p.end();
    pic.setBoundingRect(QRect(QPoint(0, 0), size));
    return pic;
}

TEST(PdfOutput, PagesAtTrueSize) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("pages.pdf"));
    TPrintPages pages;
    pages.push_back(Sheet(QSize(px(210), px(297)), QStringLiteral("PORTRAIT"), QPoint(px(50), px(100))));
    pages.push_back(Sheet(QSize(px(297), px(210)), QStringLiteral("LANDSCAPE"), QPoint(px(150), px(20))));
    ASSERT_TRUE(SavePagesAsPdf(pages, file));
    const TPdfInfo info = ReadPdf(file);
    EXPECT_EQ(info.pages, 2);
    EXPECT_NEAR(info.size.width(), 595.3, 1.5);
    EXPECT_NEAR(info.size.height(), 841.9, 1.5);
    const TPdfInfo::Word* w = info.find(QStringLiteral("PORTRAIT"));
    ASSERT_NE(w, nullptr);
    EXPECT_NEAR(w->box.left(), Pt(50), 2.0);
    EXPECT_NEAR(w->box.top(), Pt(100), 3.0);

    QString err;
    EXPECT_FALSE(SavePagesAsPdf({}, file, &err));
    EXPECT_TRUE(err.contains(u'|'));
    EXPECT_FALSE(SavePagesAsPdf(pages, dir.filePath(QStringLiteral("no/such/dir/x.pdf")), &err));
}

class AdminPdf : public PrintDb {
protected:
    int Run(const QStringList& args, QString* out = nullptr) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PELMO_DATA_DIR"), db->DataDir());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("PGPASSWORD"), QStringLiteral("pelmo-test"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(PELMO_ADMIN_EXE), QStringList{QStringLiteral("print-pdf")} + args);
        EXPECT_TRUE(p.waitForFinished(120000));
        if (out)
            *out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        return p.exitCode();
    }
    // pelmo-admin reaches the test's database.
    void Configure() {
        if (GetParam() != TEngine::PostgreSQL)
            return;
        TXmlIniFile ini(db->DataDir() + QStringLiteral("/pelmo.ini"), QStringLiteral("pelmo"));
        ini.WriteString(QStringLiteral("DataBaseSettings"), QStringLiteral("ServerName"), TPgTestServer::TcpServerName());
        ini.WriteInteger(QStringLiteral("DataBaseSettings"), QStringLiteral("Transport"), 1);
        ini.WriteString(QStringLiteral("DataBaseSettings"), QStringLiteral("Database"), db->PgDatabase());
        ini.WriteString(QStringLiteral("DataBaseSettings"), QStringLiteral("User"), QStringLiteral("pelmo"));
    }
};

TEST_P(AdminPdf, RendersStoredCertificates) {
    Configure();
    AddGoods(1, "WHEAT FLOUR", 20000);
    UseTemplate(QStringLiteral("<t><header><orient>1</orient><loffset>0</loffset><toffset>0</toffset></header><page1>"
                               "<a type='3' left='40' top='30' width='80' height='5' prn='1' blank='1'><caption>BLANKWORD</caption></a>"
                               "<b type='1' left='40' top='60' width='80' height='5' prn='1'><dbfield>cor_number</dbfield></b>"
                               "</page1></t>"));
    QTemporaryDir dir;
    struct Case { QStringList args; int pages; bool blank, data; };
    const Case cases[] = {
        {{"--cert", "1000", "--mode", "2"}, 1, true, false},
        {{"--cert", "1000", "--mode", "1"}, 1, false, true},
        {{"--cert", "1000"}, 1, true, true},
        {{"--cert", "1000", "--statement", "1"}, 2, true, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString file = dir.filePath(QStringLiteral("c%1.pdf").arg(++n));
        QString out;
        ASSERT_EQ(Run(c.args + QStringList{"--out", file}, &out), 0) << Str(out);
        const TPdfInfo info = ReadPdf(file);
        EXPECT_EQ(info.pages, c.pages) << Str(c.args.join(' '));
        EXPECT_NEAR(info.size.width(), 841.9, 1.5) << "landscape sheet";
        EXPECT_EQ(info.find(QStringLiteral("BLANKWORD")) != nullptr, c.blank) << Str(c.args.join(' '));
        EXPECT_EQ(info.find(QStringLiteral("123456")) != nullptr, c.data) << Str(c.args.join(' '));
        if (const TPdfInfo::Word* w = info.find(QStringLiteral("BLANKWORD"))) {
            EXPECT_NEAR(w->box.left(), Pt(40), 2.0);
            EXPECT_NEAR(w->box.top(), Pt(30), 3.0);
        }
    }
    QString out;
    EXPECT_EQ(Run({"--cert", "4242", "--out", dir.filePath("x.pdf")}, &out), 1);
    EXPECT_TRUE(out.contains(QStringLiteral("4242"))) << Str(out);
    EXPECT_FALSE(QFile::exists(dir.filePath("x.pdf")));
    EXPECT_EQ(Run({"--cert", "1000"}), 2);
    EXPECT_EQ(Run({"--cert", "1000", "--mode", "4", "--out", dir.filePath("x.pdf")}), 2);
    EXPECT_EQ(Run({"--cert", "1000", "--mode", "1", "--statement", "0", "--out", dir.filePath("x.pdf")}), 2);
}

// The first page of a PDF as poppler rasterises it, one pixel a point, in grey.
QImage Raster(const QString& pdf) {
    QProcess p;
    const QString base = pdf + QStringLiteral(".raster");
    p.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-gray"),
                                         QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, base});
    p.waitForFinished(60000);
    return QImage(base + QStringLiteral(".png")).convertToFormat(QImage::Format_Grayscale8);
}

// Thin lines come out grey at this size.
bool Dark(const QImage& img, int x, int y) {
    return x >= 0 && y >= 0 && x < img.width() && y < img.height() && qGray(img.pixel(x, y)) < 230;
}

TEST_P(AdminPdf, DeliveredCertificateClosesItsGoodsBox) {
    Configure();
    AddGoods(1, "WHEAT FLOUR", 20000);
    AddGoods(2, "SUNFLOWER OIL", 1000);
    AddGoods(3, "BARLEY", 500);
    SetCert("cor_type", 1);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("eur1.pdf"));
    QString out;
    ASSERT_EQ(Run({"--cert", "1000", "--mode", "1", "--out", file}, &out), 0) << Str(out);
    const TPdfInfo info = ReadPdf(file);
    ASSERT_EQ(info.pages, 1);
    const TPdfInfo::Word* last = info.find(QStringLiteral("BARLEY"));
    ASSERT_NE(last, nullptr);
    const QImage img = Raster(file);
    ASSERT_FALSE(img.isNull());
    ASSERT_NEAR(img.width(), 595, 2);

    // Rows of the goods area (134 to 204 mm) dark across boxes 8 to 10.
    const int left = int(Pt(12)), right = int(Pt(198));
    std::vector<int> ruled;
    for (int y = int(Pt(134)); y <= int(Pt(205)) + 1; ++y) {
        int dark = 0;
        for (int x = left; x <= right; ++x)
            dark += Dark(img, x, y);
        if (dark > (right - left) * 9 / 10 && (ruled.empty() || y > ruled.back() + 1))
            ruled.push_back(y);
    }
    ASSERT_EQ(ruled.size(), 2u) << "the line below the last item and the Z's foot";
    EXPECT_GE(ruled[0], last->box.bottom() - 1) << "below the last item";
    EXPECT_LE(ruled[0], last->box.bottom() + Pt(4)) << "right below it";
    EXPECT_NEAR(ruled[1], Pt(204), 2.0) << "at the bottom of the goods area";
    // The diagonal from the line's right end down to the foot's left end.
    for (double t : {0.25, 0.5, 0.75}) {
        const int y = int(ruled[0] + t * (ruled[1] - ruled[0]));
        const int x = int(Pt(200) - t * (Pt(200) - Pt(10)));
        bool found = false;
        for (int dx = -3; dx <= 3 && !found; ++dx)
            found = Dark(img, x + dx, y);
        EXPECT_TRUE(found) << "diagonal at " << t;
    }
    // Each item starts with its one number.
    for (const char* n : {"1", "2", "3"}) {
        int numbers = 0;
        for (const TPdfInfo::Word& w : info.words)
            numbers += w.text == QLatin1String(n) && w.box.left() < Pt(21) && w.box.top() > Pt(132) && w.box.bottom() < Pt(204);
        EXPECT_EQ(numbers, 1) << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, AdminPdf, ::testing::Values(TEngine::SQLite, TEngine::PostgreSQL),
                         [](const auto& info) { return EngineName(info.param).toStdString(); });

} // namespace
