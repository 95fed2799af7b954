// Page images on paper: the margin and offset arithmetic of printing, PDF files
// at true size, and the command-line rendering of pelmo-admin.
#include "goodsfit.h"
#include "previewprinter.h"
#include "printtestenv.h"
#include "schema.h"
#include "xmlinifile.h"

#include <QDir>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace {

// Converts millimetres to pixels at the reference resolution, the coordinate system the test
// sheets are drawn in.
int px(double mm) {
    return MmToPx(mm, ReferencePpi());
}

// What poppler reads from a PDF: page count, size of the first page in points
// and the words with their boxes.
struct TPdfInfo {
    // Zero when pdfinfo gives no page count, for example when the file is missing or unreadable.
    int pages = 0;
    QSizeF size;
    std::vector<QSizeF> sizes; // of every page
    struct Word {
        QString text;
        QRectF box;
    };
    std::vector<Word> words;
    // Matches the whole word exactly and returns the first such word. The pointer points into
    // words and stays valid only while this TPdfInfo lives.
    const Word* find(const QString& t) const {
        for (const Word& w : words)
            if (w.text == t) return &w;
        return nullptr;
    }
};

// Runs pdfinfo twice and pdftotext once, each waiting up to 30 seconds. If a tool fails, the
// matching fields stay empty or zero instead of failing the test here.
TPdfInfo ReadPdf(const QString& file) {
    TPdfInfo info;
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {file});
    p.waitForFinished(30000);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const auto pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(out);
    info.pages = pages.hasMatch() ? pages.captured(1).toInt() : 0;
    const auto size =
        QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+)")).match(out);
    if (size.hasMatch())
        info.size = QSizeF(size.captured(1).toDouble(), size.captured(2).toDouble());
    // A page range makes pdfinfo print one size line per page. The range end is at least 1, so the
    // command stays valid even when the page count could not be read.
    p.start(QStringLiteral("pdfinfo"),
            {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
             QString::number(std::max(info.pages, 1)), file});
    p.waitForFinished(30000);
    static const QRegularExpression pageSize(
        QStringLiteral("Page\\s+\\d+ size:\\s+([\\d.]+) x ([\\d.]+)"));
    for (auto it = pageSize.globalMatch(QString::fromUtf8(p.readAllStandardOutput()));
         it.hasNext();) {
        const auto m = it.next();
        info.sizes.emplace_back(m.captured(1).toDouble(), m.captured(2).toDouble());
    }
    // With -bbox, pdftotext writes one word element per word with its box in points, measured from
    // the page's top-left corner. This is why box coordinates compare directly with Pt values.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), file, QStringLiteral("-")});
    p.waitForFinished(30000);
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    static const QRegularExpression word(
        QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" "
                       "yMax=\"([\\d.]+)\">([^<]*)</word>"));
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        info.words.push_back(
            {m.captured(5), QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                   QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))});
    }
    return info;
}

// Converts millimetres to PDF points at 72 per inch; for example, Pt(10) = 10 / 25.4 × 72 ≈ 28.35.
double Pt(double mm) {
    return mm / 25.4 * 72;
}

// Checks PrintTargetRect: margins are scaled by printable width over paper width, and the
// unprintable offset is subtracted from a top or left margin only when the margin is larger than
// it.
TEST(PrintArithmetic, MarginsAgainstUnprintableOffsets) {
    // A 600 dpi A4 printer with 4 mm unprintable edges all round.
    TPreviewPrinter m;
    m.PPIX = m.PPIY = 600;
    m.PaperWidth = 4961;
    m.PaperHeight = 7016;
    m.OffsetX = m.OffsetY = m.MmToPrinterPixelsX(4);
    m.PgWidth = m.PaperWidth - 2 * m.OffsetX;
    m.PgHeight = m.PaperHeight - 2 * m.OffsetY;
    // The same ratio scales all four margins, so the expected values use it too.
    const float r = float(m.PgWidth) / float(m.PaperWidth);
    auto scaled = [&](int mm) { return int(std::lround(r * m.MmToPrinterPixelsX(mm))); };
    struct Case {
        TMargins margins;
        int left, top;
    };
    const Case cases[] = {
        {{10, 10, 10, 10},
         scaled(10) - m.OffsetX,
         scaled(10) - m.OffsetY},               // 6 mm from the printable edge
        {{3, 10, 10, 3}, scaled(3), scaled(3)}, // inside the offset: kept
        {{-20, 0, 0, -20}, scaled(-20), scaled(-20)},
    };
    for (const Case& c : cases) {
        const QRect t = PrintTargetRect(m, c.margins);
        EXPECT_EQ(t.left(), c.left) << c.margins.Left;
        EXPECT_EQ(t.top(), c.top) << c.margins.Top;
        // The right and bottom edges are expected at the printable size minus the scaled margin,
        // with no offset subtracted.
        EXPECT_EQ(t.left() + t.width(), m.PgWidth - scaled(c.margins.Right));
        EXPECT_EQ(t.top() + t.height(),
                  m.PgHeight - int(std::lround(r * m.MmToPrinterPixelsY(c.margins.Bottom))));
    }
    // 4961 pixels at 600 dpi are 4961 / 600 × 25.4 ≈ 210.01 mm.
    EXPECT_NEAR(m.PaperWidthMM(), 210.0, 0.05);
    EXPECT_NEAR(m.PaperHeightMM(), 297.0, 0.05);
}

// Builds a one-page picture with a text block at a given point and a frame 10 pixels inside the
// sheet edges.
QPicture Sheet(QSize size, const QString& text, QPoint at) {
    QPicture pic;
    QPainter p(&pic);
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    p.drawText(QRect(at, QSize(400, 100)), Qt::AlignLeft | Qt::AlignTop, text);
    p.drawRect(QRect(QPoint(0, 0), size).adjusted(10, 10, -10, -10));
    p.end();
    // Without an explicit bounding rect, the picture would report only the extent of what was
    // drawn, not the whole sheet.
    pic.setBoundingRect(QRect(QPoint(0, 0), size));
    return pic;
}

// A sheet of 210 × 297 mm must come out as an A4 page of about 595.3 × 841.9 points, and text
// drawn 50 mm and 100 mm in must land at those distances in points.
TEST(PdfOutput, PagesAtTrueSize) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("pages.pdf"));
    TPrintPages pages;
    pages.push_back(
        Sheet(QSize(px(210), px(297)), QStringLiteral("PORTRAIT"), QPoint(px(50), px(100))));
    pages.push_back(
        Sheet(QSize(px(297), px(210)), QStringLiteral("LANDSCAPE"), QPoint(px(150), px(20))));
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
    // An empty page list must fail and fill the error text, which is expected to contain a '|'
    // character. A target in a missing folder must fail as well.
    EXPECT_FALSE(SavePagesAsPdf({}, file, &err));
    EXPECT_TRUE(err.contains(u'|'));
    EXPECT_FALSE(SavePagesAsPdf(pages, dir.filePath(QStringLiteral("no/such/dir/x.pdf")), &err));
}

// A4 either way round, in points.
bool IsA4(const QSizeF& s) {
    // Compares the shorter and longer sides, so landscape and portrait pages both pass.
    const double a = std::min(s.width(), s.height()), b = std::max(s.width(), s.height());
    return std::abs(a - 595.3) < 1.5 && std::abs(b - 841.9) < 1.5;
}

// Runs the pelmo-admin executable against the fixture's database. It is run once per database
// engine through the instantiations at the end.
class AdminPdf : public PrintDb {
protected:
    int Run(const QStringList& args, QString* out = nullptr) {
        return RunCommand(QStringLiteral("print-pdf"), args, out);
    }
    // The child gets the fixture's data folder, the offscreen platform (so no display is needed)
    // and the database password through its environment. Standard output followed by standard
    // error is returned in out, and the exit code is the result.
    int RunCommand(const QString& command, const QStringList& args, QString* out = nullptr) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PELMO_DATA_DIR"), db->DataDir());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("PGPASSWORD"), QStringLiteral("pelmo-test"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(PELMO_ADMIN_EXE), QStringList{command} + args);
        EXPECT_TRUE(p.waitForFinished(120000));
        if (out) *out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        return p.exitCode();
    }
    // pelmo-admin reaches the test's database.
    void Configure() {
        // Only PostgreSQL needs connection settings. They go into the pelmo.ini in the data folder
        // that the child process is pointed at.
        if (GetParam() != TEngine::PostgreSQL) return;
        TXmlIniFile ini(db->DataDir() + QStringLiteral("/pelmo.ini"), QStringLiteral("pelmo"));
        ini.WriteString(QStringLiteral("DataBaseSettings"), QStringLiteral("ServerName"),
                        TPgTestServer::TcpServerName());
        ini.WriteInteger(QStringLiteral("DataBaseSettings"), QStringLiteral("Transport"), 1);
        ini.WriteString(QStringLiteral("DataBaseSettings"), QStringLiteral("Database"),
                        db->PgDatabase());
        ini.WriteString(QStringLiteral("DataBaseSettings"), QStringLiteral("User"),
                        QStringLiteral("pelmo"));
    }
};

// The template has a caption marked blank and a database field. The cases check which of the two
// appear for each option set, and that a statement adds a second page.
TEST_P(AdminPdf, RendersStoredCertificates) {
    Configure();
    AddGoods(1, "WHEAT FLOUR", 20000);
    UseTemplate(QStringLiteral(
        "<t><header><orient>1</orient><loffset>0</loffset><toffset>0</toffset></header><page1>"
        "<a type='3' left='40' top='30' width='80' height='5' prn='1' "
        "blank='1'><caption>BLANKWORD</caption></a>"
        "<b type='1' left='40' top='60' width='80' height='5' "
        "prn='1'><dbfield>cor_number</dbfield></b>"
        "</page1></t>"));
    QTemporaryDir dir;
    struct Case {
        QStringList args;
        int pages;
        bool blank, data;
    };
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
        // The template's orient value of 1 makes the first sheet landscape: its width is the long
        // A4 side.
        EXPECT_NEAR(info.size.width(), 841.9, 1.5) << "landscape sheet";
        ASSERT_EQ(info.sizes.size(), size_t(c.pages));
        for (const QSizeF& size : info.sizes)
            EXPECT_TRUE(IsA4(size))
                << "every page on A4: " << size.width() << " x " << size.height();
        // The word EFTA is looked for only when present, because not every case produces the page
        // that carries it.
        if (const TPdfInfo::Word* text = info.find(QStringLiteral("EFTA"))) {
            // Laid out for the space inside 10 mm margins, and printed there.
            EXPECT_NEAR(text->box.left(), Pt(10), 2.0);
            EXPECT_NEAR(text->box.top(), Pt(10), 3.0);
            EXPECT_NEAR(info.sizes.back().width(), 595.3, 1.5) << "a portrait text page";
        }
        EXPECT_EQ(info.find(QStringLiteral("BLANKWORD")) != nullptr, c.blank)
            << Str(c.args.join(' '));
        EXPECT_EQ(info.find(QStringLiteral("123456")) != nullptr, c.data) << Str(c.args.join(' '));
        // Where the blank caption is printed, it must sit at its template position of 40 mm left
        // and 30 mm top.
        if (const TPdfInfo::Word* w = info.find(QStringLiteral("BLANKWORD"))) {
            EXPECT_NEAR(w->box.left(), Pt(40), 2.0);
            EXPECT_NEAR(w->box.top(), Pt(30), 3.0);
        }
    }
    QString out;
    // An unknown certificate fails with exit code 1, names its id and leaves no file behind.
    EXPECT_EQ(Run({"--cert", "4242", "--out", dir.filePath("x.pdf")}, &out), 1);
    EXPECT_TRUE(out.contains(QStringLiteral("4242"))) << Str(out);
    EXPECT_FALSE(QFile::exists(dir.filePath("x.pdf")));
    // Missing --out, an unknown mode, and mode 1 combined with --statement 0 are all usage errors,
    // with exit code 2.
    EXPECT_EQ(Run({"--cert", "1000"}), 2);
    EXPECT_EQ(Run({"--cert", "1000", "--mode", "4", "--out", dir.filePath("x.pdf")}), 2);
    EXPECT_EQ(
        Run({"--cert", "1000", "--mode", "1", "--statement", "0", "--out", dir.filePath("x.pdf")}),
        2);
}

// The first page of a PDF as poppler rasterises it, one pixel a point, in grey.
QImage Raster(const QString& pdf) {
    QProcess p;
    const QString base = pdf + QStringLiteral(".raster");
    // At 72 dpi one pixel is one point, so pixel rows compare directly with Pt values. With
    // -singlefile the output is exactly base plus ".png".
    p.start(QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-gray"),
             QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, base});
    p.waitForFinished(60000);
    return QImage(base + QStringLiteral(".png")).convertToFormat(QImage::Format_Grayscale8);
}

// Thin lines come out grey at this size.
bool Dark(const QImage& img, int x, int y) {
    // Out-of-range coordinates count as light, so callers can probe near the page edges without
    // checks.
    return x >= 0 && y >= 0 && x < img.width() && y < img.height() && qGray(img.pixel(x, y)) < 230;
}

// Prints three goods lines and checks the ruling of the goods box on the raster image, both on the
// full form (mode 3) and in mode 1.
TEST_P(AdminPdf, DeliveredCertificateClosesItsGoodsBox) {
    Configure();
    AddGoods(1, "WHEAT FLOUR", 20000);
    AddGoods(2, "SUNFLOWER OIL", 1000);
    AddGoods(3, "BARLEY", 500);
    SetCert("cor_type", 1);
    QTemporaryDir dir;
    // Rows of the goods area (134 to 205 mm) dark across boxes 8 to 10.
    auto ruledRows = [](const QImage& img) {
        // From about 34 to 561 points wide. A row counts as ruled when more than (561 − 34) × 9 /
        // 10 = 474 of its pixels are dark.
        const int left = int(Pt(12)), right = int(Pt(198));
        std::vector<int> ruled;
        for (int y = int(Pt(134)); y <= int(Pt(205)) + 2; ++y) {
            int dark = 0;
            for (int x = left; x <= right; ++x)
                dark += Dark(img, x, y);
            // A row directly below the last recorded one is not recorded again, so a line two
            // pixels thick counts once.
            if (dark > (right - left) * 9 / 10 && (ruled.empty() || y > ruled.back() + 1))
                ruled.push_back(y);
        }
        return ruled;
    };
    // On the form the Z's foot lies on the box's own bottom line: no second line beside it.
    const QString full = dir.filePath(QStringLiteral("eur1-form.pdf"));
    QString out;
    ASSERT_EQ(Run({"--cert", "1000", "--mode", "3", "--out", full}, &out), 0) << Str(out);
    const std::vector<int> onForm = ruledRows(Raster(full));
    ASSERT_EQ(onForm.size(), 2u) << "the line below the last item, and the foot on the box line";
    EXPECT_NEAR(onForm[1], Pt(205), 2.0);

    const QString file = dir.filePath(QStringLiteral("eur1.pdf"));
    ASSERT_EQ(Run({"--cert", "1000", "--mode", "1", "--out", file}, &out), 0) << Str(out);
    const TPdfInfo info = ReadPdf(file);
    ASSERT_EQ(info.pages, 1);
    const TPdfInfo::Word* last = info.find(QStringLiteral("BARLEY"));
    ASSERT_NE(last, nullptr);
    const QImage img = Raster(file);
    ASSERT_FALSE(img.isNull());
    ASSERT_NEAR(img.width(), 595, 2);
    const std::vector<int> ruled = ruledRows(img);
    ASSERT_EQ(ruled.size(), 2u) << "the line below the last item and the Z's foot";
    // The first ruled row must lie between the bottom of the BARLEY word box and 4 mm below it.
    EXPECT_GE(ruled[0], last->box.bottom() - 1) << "below the last item";
    EXPECT_LE(ruled[0], last->box.bottom() + Pt(4)) << "right below it";
    EXPECT_NEAR(ruled[1], Pt(205), 2.0) << "at the bottom of the goods box";
    // The diagonal from the line's right end down to the foot's left end.
    for (double t : {0.25, 0.5, 0.75}) {
        // Samples a quarter, a half and three quarters of the way down. Each sample point moves
        // from x = Pt(200) towards x = Pt(10), allowing 3 pixels either side.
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
            numbers += w.text == QLatin1String(n) && w.box.left() < Pt(21) &&
                       w.box.top() > Pt(132) && w.box.bottom() < Pt(205);
        EXPECT_EQ(numbers, 1) << n;
    }
}

// Twenty one-line goods items: more than the delivered goods box holds, few
// enough for a second certificate to take the rest.
class AdminGoods : public AdminPdf {
protected:
    // Items are numbered 1 to n and named PRODUCT01 onward. The certificate type is set first, as
    // in the delivered-certificate test.
    void AddItems(int n) {
        SetCert("cor_type", 1);
        for (int i = 1; i <= n; ++i)
            ASSERT_TRUE(InsertRow(Db(), "cert_goods",
                                  {{"cor_id", 1000},
                                   {"cor_g_num", i},
                                   {"cor_g_name", Name(i)},
                                   {"cor_g_quant", 100 + i},
                                   {"cor_g_unit_name", "kg"}}));
    }
    static QString Name(int i) {
        // Zero-padded to two digits: Name(7) gives PRODUCT07.
        return QStringLiteral("PRODUCT%1").arg(i, 2, 10, QLatin1Char('0'));
    }
    // Returns the first column of the first row. When the query fails, it records a test failure
    // and returns the value of an invalid QVariant.
    int Scalar(const QString& sql) {
        QSqlQuery q(Db());
        EXPECT_TRUE(q.exec(sql) && q.next()) << Str(sql);
        return q.value(0).toInt();
    }
    // The goods items of a PDF: item numbers (box 8's number column) with the
    // description on the same line. A number without one is a lone number.
    struct TItem {
        int number;
        QString name;
    };
    // Takes numeric words left of 21 mm between 132 and 206 mm. For each one, it pairs the PRODUCT
    // word whose top is within 2 points, keeping the last such word in reading order.
    std::vector<TItem> Items(const TPdfInfo& info, int* lone) {
        std::vector<TItem> out;
        *lone = 0;
        for (const TPdfInfo::Word& w : info.words) {
            bool isNumber = false;
            const int n = w.text.toInt(&isNumber);
            if (!isNumber || w.box.left() > Pt(21) || w.box.top() < Pt(132) ||
                w.box.bottom() > Pt(206))
                continue;
            const TPdfInfo::Word* name = nullptr;
            for (const TPdfInfo::Word& v : info.words)
                if (v.text.startsWith(QLatin1String("PRODUCT")) &&
                    std::abs(v.box.top() - w.box.top()) < 2)
                    name = &v;
            if (name)
                out.push_back({n, name->text});
            else
                ++*lone;
        }
        return out;
    }
    // Everything on the goods lines of the database.
    QStringList StoredGoods(int corId) {
        QSqlQuery q(Db());
        q.prepare(QStringLiteral(
            "SELECT cor_g_num, cor_g_name FROM cert_goods WHERE cor_id = ? ORDER BY cor_g_num"));
        q.addBindValue(corId);
        EXPECT_TRUE(q.exec());
        QStringList out;
        while (q.next())
            out << QStringLiteral("%1 %2").arg(q.value(0).toInt()).arg(q.value(1).toString());
        return out;
    }
};

// StoredGoodsFit must report a split point between 10 and 20 items, with the rest left out. If
// Fitted is 14, the range text is "15-20", and the partial run must report "6 (15-20)".
TEST_P(AdminGoods, TwentyLinesFailToPrintAndSplitIntoTwoCertificatesHoldingEveryItemOnce) {
    Configure();
    AddItems(20);
    ASSERT_TRUE(db->Remote().RunSQL(CreateCertDocsSql(GetParam())));
    ASSERT_TRUE(InsertRow(Db(), "cert_docs",
                          {{"cor_id", 1000}, {"doc_num", "INV-77"}, {"doc_code", "380"}}));
    const std::optional<TStoredGoodsFit> fit = StoredGoodsFit(db->Remote(), 1000);
    ASSERT_TRUE(fit);
    ASSERT_GT(fit->Fitted, 10);
    ASSERT_LT(fit->Fitted, 20);
    QList<int> leftOut;
    for (int i = fit->Fitted + 1; i <= 20; ++i)
        leftOut << i;
    EXPECT_EQ(fit->LeftOut, leftOut);
    const QString range = QStringLiteral("%1-20").arg(fit->Fitted + 1);

    // A PDF that leaves goods out is a failure: the items named, no file.
    QTemporaryDir dir;
    const QString whole = dir.filePath(QStringLiteral("whole.pdf"));
    QString out;
    EXPECT_EQ(Run({"--cert", "1000", "--out", whole}, &out), 1) << Str(out);
    EXPECT_TRUE(out.contains(range)) << Str(out);
    EXPECT_FALSE(QFile::exists(whole));
    // Asked for anyway: written, the items left out counted; none of them
    // shows, not even by its number.
    ASSERT_EQ(Run({"--cert", "1000", "--out", whole, "--partial"}, &out), 0) << Str(out);
    EXPECT_TRUE(out.contains(QStringLiteral("%1 (%2)").arg(20 - fit->Fitted).arg(range)))
        << Str(out);
    int lone = 0;
    // In the partial file, every printed number has its goods name next to it, and exactly the
    // fitted items are present.
    std::vector<TItem> items = Items(ReadPdf(whole), &lone);
    EXPECT_EQ(lone, 0) << "no number without its goods";
    EXPECT_EQ(int(items.size()), fit->Fitted);

    // Split: the items that do not fit go on on a new certificate.
    ASSERT_EQ(RunCommand("split", {"--cert", "1000"}, &out), 0) << Str(out);
    ASSERT_EQ(Scalar("SELECT count(*) FROM cert"), 2);
    const int added = Scalar("SELECT cor_id FROM cert WHERE cor_id <> 1000");
    ASSERT_GT(added, 0);
    EXPECT_TRUE(out.contains(range) && out.contains(QString::number(added))) << Str(out);
    QStringList kept, moved;
    // Kept items keep their numbers. Moved ones are renumbered from 1: with Fitted 14, PRODUCT15
    // becomes "1 PRODUCT15".
    for (int i = 1; i <= 20; ++i)
        (i <= fit->Fitted ? kept : moved)
            << QStringLiteral("%1 %2").arg(i <= fit->Fitted ? i : i - fit->Fitted).arg(Name(i));
    EXPECT_EQ(StoredGoods(1000), kept);
    EXPECT_EQ(StoredGoods(added), moved) << "numbered from 1";
    {
        QSqlQuery q(Db());
        q.prepare("SELECT cor_number, cor_cli1_id, cor_cli2_id, cor_dest_name, cor_remarks, "
                  "cor_status FROM cert "
                  "WHERE cor_id = ?");
        q.addBindValue(added);
        ASSERT_TRUE(q.exec() && q.next());
        // The new certificate must have an empty number. Parties, destination, remarks and status
        // must equal the values expected here, including the remarks' line break and markup
        // characters.
        EXPECT_TRUE(q.value(0).isNull() || q.value(0).toString().isEmpty())
            << "its number left empty";
        EXPECT_EQ(q.value(1).toInt(), 1001);
        EXPECT_EQ(q.value(2).toInt(), 1002);
        EXPECT_EQ(q.value(3).toString(), QStringLiteral("GERMANY"));
        EXPECT_EQ(q.value(4).toString(), QStringLiteral("line one\r\nline <two> & more"));
        EXPECT_EQ(q.value(5).toString(), QStringLiteral("W"));
    }
    // Documents stay only with the original certificate; none are copied to the new one.
    EXPECT_EQ(Scalar("SELECT count(*) FROM cert_docs WHERE cor_id = 1000"), 1) << "documents stay";
    EXPECT_EQ(Scalar(QStringLiteral("SELECT count(*) FROM cert_docs WHERE cor_id = %1").arg(added)),
              0);

    // Both print whole; together they hold every item exactly once.
    QMap<QString, int> seen;
    for (int id : {1000, added}) {
        const QString file = dir.filePath(QStringLiteral("c%1.pdf").arg(id));
        ASSERT_EQ(Run({"--cert", QString::number(id), "--out", file}, &out), 0) << Str(out);
        items = Items(ReadPdf(file), &lone);
        EXPECT_EQ(lone, 0) << id;
        // Each file numbers its items 1, 2, 3… in order. The seen map counts each name across both
        // files, so a duplicate or a gap shows up below.
        for (size_t k = 0; k < items.size(); ++k) {
            EXPECT_EQ(items[k].number, int(k + 1)) << id << ": numbered from 1 in order";
            ++seen[items[k].name];
        }
    }
    EXPECT_EQ(seen.size(), 20);
    for (int i = 1; i <= 20; ++i)
        EXPECT_EQ(seen.value(Name(i)), 1) << Str(Name(i));
    // Nothing left to move now.
    const QStringList after = StoredGoods(1000);
    // A second split on a certificate that now fits still exits 0, and changes neither its goods
    // nor the certificate count.
    EXPECT_EQ(RunCommand("split", {"--cert", "1000"}, &out), 0) << Str(out);
    EXPECT_EQ(StoredGoods(1000), after);
    EXPECT_EQ(Scalar("SELECT count(*) FROM cert"), 2);
}

TEST_P(AdminGoods, SplitRefusedWhenSentOrLockedElsewhere) {
    Configure();
    AddItems(20);
    const QStringList goods = StoredGoods(1000);
    auto unchanged = [&](const char* what) {
        EXPECT_EQ(Scalar("SELECT count(*) FROM cert"), 1) << what;
        EXPECT_EQ(StoredGoods(1000), goods) << what;
    };
    QString out;
    // Locked by another workstation (this test's own connection).
    ASSERT_TRUE(db->Remote().TryLockRecord(QStringLiteral("cert"), 1000));
    // Split on a record locked through the fixture's own connection must fail with a single
    // prefixed line and leave the data unchanged.
    EXPECT_EQ(RunCommand("split", {"--cert", "1000"}, &out), 1) << Str(out);
    EXPECT_EQ(out.count(QStringLiteral("pelmo-admin:")), 1) << "one line: " << Str(out);
    unchanged("locked");
    db->Remote().UnlockRecord(QStringLiteral("cert"), 1000);
    // A reply received for it is not a delivery; a journalled delivery is.
    ASSERT_TRUE(InsertRow(Db(), "mail_files",
                          {{"dir", 1},
                           {"filetime", QDateTime(QDate(2024, 3, 16), QTime(10, 0))},
                           {"cor_id", 1000},
                           {"filename", "reply.xml"},
                           {"description", "customs"},
                           {"sentby", 0},
                           {"attach", QByteArray("x")}}));
    // This row has dir 0 and sentby set, which makes it count as a journalled delivery. The dir 1
    // row above must not count as one.
    ASSERT_TRUE(InsertRow(Db(), "mail_files",
                          {{"dir", 0},
                           {"filetime", QDateTime(QDate(2024, 3, 15), QTime(10, 0))},
                           {"cor_id", 1000},
                           {"filename", "20240315_1000.imfx"},
                           {"description", "customs@example.invalid"},
                           {"sentby", 1},
                           {"attach", QByteArray("PK")}}));
    // Holds the locked-record message, so the refusal below is required to give a different text.
    const QString lockedText = out;
    EXPECT_EQ(RunCommand("split", {"--cert", "1000"}, &out), 1) << Str(out);
    EXPECT_NE(out, lockedText) << "its own reason";
    unchanged("sent");
    EXPECT_EQ(RunCommand("split", {"--cert", "4242"}, &out), 1) << Str(out);
    EXPECT_TRUE(out.contains(QStringLiteral("4242"))) << Str(out);
    // Split without --cert is a usage error with exit code 2.
    EXPECT_EQ(RunCommand("split", {}, &out), 2);
}

// Several certificates, one file each: one whose goods do not fit fails alone
// and is named with its reason, the others are written; none is left
// half-written; a search picks them by a party's name.
TEST_P(AdminGoods, SeveralCertificatesOneFileEachTheFailedOneNamed) {
    Configure();
    // Certificate 1000 gets more goods than fit. The two added certificates carry a single line
    // each and print normally.
    AddItems(20); // 1000 "UA 123456": does not fit
    ASSERT_TRUE(InsertRow(Db(), "cert_client",
                          {{"cor_cli_id", 1003}, {"cor_cli_name", "ТОВ «Перевізник»"}}));
    for (const QVariantMap& cert :
         {QVariantMap{{"cor_id", 1010}, {"cor_number", "UA/1010"}, {"cor_cli1_id", 1001}},
          QVariantMap{{"cor_id", 1011}, {"cor_number", "UA 1011"}, {"cor_cli1_id", 1003}}}) {
        QVariantMap row = cert;
        row.insert("cor_type", 1);
        row.insert("cor_fill_date", QDate(2024, 3, 15));
        ASSERT_TRUE(InsertRow(Db(), "cert", row));
        ASSERT_TRUE(InsertRow(Db(), "cert_goods",
                              {{"cor_id", cert["cor_id"]},
                               {"cor_g_num", 1},
                               {"cor_g_name", "WHEAT"},
                               {"cor_g_quant", 5}}));
    }
    // Hidden files too: no part of a file stays behind.
    auto files = [](const QString& Dir) {
        // Hidden entries are listed too, so a temporary file left by a failed write would show up.
        return QDir(Dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                   QDir::Name);
    };
    QTemporaryDir dir;
    QString out;
    ASSERT_EQ(
        Run({"--cert", "1010", "--cert", "1000", "--cert", "1011", "--out-dir", dir.path()}, &out),
        1)
        << Str(out);
    // File names join the id and the certificate number, with '/' and space both turned into '-':
    // "UA/1010" gives "1010_UA-1010.pdf".
    EXPECT_EQ(files(dir.path()), QStringList({"1010_UA-1010.pdf", "1011_UA-1011.pdf"}));
    for (const QString& f : files(dir.path()))
        EXPECT_EQ(ReadPdf(dir.filePath(f)).pages, 1) << Str(f);
    const QStringList lines = out.split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.filter(QStringLiteral("page(s) written to")).size(), 2) << Str(out);
    const QStringList failed = lines.filter(QStringLiteral("UA 123456"));
    ASSERT_EQ(failed.size(), 1) << Str(out);
    EXPECT_TRUE(failed[0].contains(QStringLiteral("1000")) && failed[0].contains("-20"))
        << "named with its id and the goods that do not fit: " << Str(out);

    // By the exporter's name, in other letter case; nothing found is no success.
    QTemporaryDir found;
    // The search is by a party's name, case-insensitive, in Cyrillic. The result replaces nothing
    // else in the target folder.
    ASSERT_EQ(Run({"--found", "перевізник", "--out-dir", found.path()}, &out), 0) << Str(out);
    EXPECT_EQ(files(found.path()), QStringList({"1011_UA-1011.pdf"}));
    // A search with no match exits 1 and writes nothing new.
    EXPECT_EQ(Run({"--found", "EXPORTER", "--state", "sent", "--out-dir", found.path()}, &out), 1);
    EXPECT_EQ(files(found.path()), QStringList({"1011_UA-1011.pdf"})) << Str(out);

    // A file that cannot be put in place fails alone and leaves nothing.
    QTemporaryDir taken;
    // A folder already occupies the target name of certificate 1011. Its write must fail while
    // 1010 is still written, and the folder must be left in place.
    ASSERT_TRUE(QDir(taken.path()).mkpath("1011_UA-1011.pdf/x"));
    EXPECT_EQ(Run({"--cert", "1011", "--cert", "1010", "--out-dir", taken.path()}, &out), 1)
        << Str(out);
    EXPECT_EQ(files(taken.path()), QStringList({"1010_UA-1010.pdf", "1011_UA-1011.pdf"}));
    EXPECT_TRUE(QFileInfo(taken.filePath("1011_UA-1011.pdf")).isDir());
    EXPECT_TRUE(out.contains(QStringLiteral("UA 1011"))) << Str(out);

    // A folder that is none: said before anything is done.
    const QString none = dir.filePath("none");
    const QString file = dir.filePath("1010_UA-1010.pdf");
    // A missing folder, or a path to a file, must be rejected with one message naming it. The
    // missing folder must not be created.
    for (const QString& bad : {none, file}) {
        EXPECT_EQ(Run({"--cert", "1010", "--cert", "1011", "--out-dir", bad}, &out), 1);
        EXPECT_TRUE(out.contains(bad)) << Str(out);
        EXPECT_EQ(out.count(QStringLiteral("pelmo-admin:")), 1) << Str(out);
    }
    EXPECT_FALSE(QFileInfo::exists(none));
    // One file for several, or a folder and a file: wrong usage.
    EXPECT_EQ(Run({"--cert", "1010", "--cert", "1011", "--out", file}), 2);
    EXPECT_EQ(Run({"--found", "WHEAT", "--out", file}), 2);
    EXPECT_EQ(Run({"--cert", "1010", "--found", "WHEAT", "--out-dir", dir.path()}), 2);
    EXPECT_EQ(Run({"--cert", "1010", "--out", file, "--out-dir", dir.path()}), 2);
}

// Every AdminGoods test runs on both SQLite and PostgreSQL, with the engine's name as the suffix
// of the test name.
INSTANTIATE_TEST_SUITE_P(Engines, AdminGoods,
                         ::testing::Values(TEngine::SQLite, TEngine::PostgreSQL),
                         [](const auto& p) { return EngineName(p.param).toStdString(); });

INSTANTIATE_TEST_SUITE_P(Engines, AdminPdf, ::testing::Values(TEngine::SQLite, TEngine::PostgreSQL),
                         [](const auto& p) { return EngineName(p.param).toStdString(); });

} // namespace
