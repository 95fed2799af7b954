// Drawing sheets from templates: print modes, the font carried between
// elements, composed field texts, the goods table and the statement pages,
// checked by replaying the page images into a recording device.
#include "goodsfit.h"
#include "langtext.h"
#include "printtestenv.h"
#include "recorder.h"

#include <QPainter>
#include <QPicture>

namespace {

// Asked when the application exists: without one Qt assumes another resolution.
int px(double mm) {
    return MmToPx(mm, ReferencePpi());
}

// Wraps element XML in a portrait layout (orient 0); the default header sets zero offsets, so
// positions are the template's plain millimetres.
QString Tpl(const QString& body,
            const QString& header = QStringLiteral("<loffset>0</loffset><toffset>0</toffset>")) {
    return QStringLiteral(
               "<layout "
               "name='test'><header><orient>0</orient>%1</header><page1>%2</page1></layout>")
        .arg(header, body);
}

// Renderer tests on a database fixture for each engine; certificate 1000 is the one under test.
class Render : public PrintDb {
protected:
    // Renders the certificate sheet (or the statement pages) and replays page Index.
    bool Sheet(int mode, TRecordingDevice& dev, bool statement = false) {
        // A new renderer on each call, so no state carries from one render to the next.
        TCertRenderer r(db->Remote(), 1000);
        TPrintPages pages;
        const bool ok = r.MakePrintablePage(pages, mode, statement);
        lastError = r.LastError();
        warnings = r.Warnings();
        if (ok) {
            // A certificate sheet is one page; its bounding rect, kept in sheet, gives the paper
            // size in pixels.
            EXPECT_EQ(pages.size(), 1u);
            sheet = pages.front().boundingRect();
            dev.Play(pages.front());
        } else {
            // On failure the page list stays empty.
            EXPECT_TRUE(pages.empty());
        }
        return ok;
    }
    QString lastError;
    QStringList warnings;
    QRect sheet;
};

TEST_P(Render, PrintModesChooseElements) {
    UseTemplate(Tpl(
        "<a type='3' left='10' top='10' width='80' height='5' prn='1' "
        "blank='1'><caption>BLANKCAP</caption></a>"
        "<b type='3' left='10' top='20' width='80' height='5' "
        "prn='1'><caption>DATACAP</caption></b>"
        "<c type='2' left='10' top='30' width='80' height='5' prn='1' "
        "blank='1'><dbfield>cor_number</dbfield></c>"
        "<d type='2' left='10' top='40' width='80' height='5' prn='1' "
        "blank='0'><dbfield>cor_dest_name</dbfield></d>"
        "<e type='1' left='10' top='50' width='80' height='5' "
        "prn='0'><dbfield>cor_orig_name</dbfield></e>"
        "<f type='6' left='10' top='60' width='80' height='5' prn='1'><caption>SIX</caption></f>"));
    struct Case {
        int mode;
        QStringList drawn;
    };
    // From the table: prn='0' (e) and type 6 (f) never draw; mode 1 draws the caption and data
    // field not marked blank; mode 2 draws only the blank caption, not the blank data field c;
    // mode 3 draws all four.
    const Case cases[] = {
        {1, {"DATACAP", "GERMANY"}},
        {2, {"BLANKCAP"}},
        {3, {"BLANKCAP", "DATACAP", "UA 123456", "GERMANY"}},
    };
    for (const Case& c : cases) {
        TRecordingDevice dev;
        ASSERT_TRUE(Sheet(c.mode, dev)) << Str(lastError);
        // AllText joins the drawn texts with newlines, in drawing order.
        EXPECT_EQ(dev.AllText(), c.drawn.join(u'\n')) << "mode " << c.mode;
    }
}

TEST_P(Render, FontStateCarriesAcrossElements) {
    // b has prn='0' and no box, yet its font size and family apply to the elements after it.
    UseTemplate(Tpl("<a type='3' left='10' top='10' width='150' height='5' "
                    "prn='1'><caption>DEFAULT</caption></a>"
                    "<b type='3' prn='0'><fsize>17</fsize><fname>Courier New</fname></b>"
                    "<c type='3' left='10' top='20' width='150' height='5' "
                    "prn='1'><caption>SEVENTEEN</caption></c>"
                    "<d type='3' left='10' top='30' width='150' height='5' prn='1' "
                    "blank='1'><fstyle>x</fstyle><fcolor>255</fcolor></d>"
                    "<e type='3' left='10' top='40' width='150' height='5' "
                    "prn='1'><caption>BOLDRED</caption></e>"
                    "<f type='1' left='10' top='50' width='150' height='5' "
                    "prn='1'><dbfield>cor_number</dbfield></f>"
                    "<g type='3' left='10' top='60' width='150' height='5' prn='1'></g>"));
    TRecordingDevice dev;
    // mode 1 skips d, but d's style still counts
    ASSERT_TRUE(Sheet(1, dev)) << Str(lastError);
    EXPECT_EQ(dev.AllText(), QStringLiteral("DEFAULT\nSEVENTEEN\nBOLDRED\nUA 123456"))
        << "an empty caption draws nothing";
    const TDrawn def = dev.Texts("DEFAULT").at(0), big = dev.Texts("SEVENTEEN").at(0),
                 bold = dev.Texts("BOLDRED").at(0);
    // The default font is 10 pt and not bold.
    EXPECT_EQ(def.font.pointSize(), 10);
    EXPECT_FALSE(def.font.bold());
    EXPECT_EQ(big.font.pointSize(), 17);
    EXPECT_EQ(big.font.family(), QStringLiteral("Courier New"));
    EXPECT_FALSE(big.font.bold());
    // The style set by d turns bold on, and the size stays 17.
    EXPECT_TRUE(bold.font.bold());
    EXPECT_EQ(bold.font.pointSize(), 17);
    // fcolor 255 gives pure red.
    EXPECT_EQ(bold.color, QColor(255, 0, 0));
    // The data field f carries the bold style too.
    EXPECT_TRUE(dev.Texts("UA 123456").at(0).font.bold());
}

TEST_P(Render, PositionsAlignmentLinesAndFrames) {
    // The header offsets, 5 mm left and 2 mm top, are added to every element below.
    UseTemplate(Tpl(
        "<l type='3' left='20' top='30' width='100' height='10' prn='1'><caption>LEFT</caption></l>"
        "<r type='3' left='20' top='50' width='100' height='10' "
        "prn='1'><alignment>3</alignment><caption>RIGHT</caption></r>"
        "<c type='3' left='20,0' top='70' width='100' height='10' "
        "prn='1'><alignment>2</alignment><caption>MID</caption></c>"
        "<h type='4' left='10' top='100' width='50' height='20' prn='1'><penwidth>3</penwidth></h>"
        "<v type='4' left='10' top='100' width='50' height='20' prn='1'><linedir>2</linedir></v>"
        "<x type='5' left='15' top='110' width='40' height='30' "
        "prn='1'><penwidth>2</penwidth><fcolor>255</fcolor></x>"
        "<o type='8' left='120' top='150' width='5' height='1' "
        "prn='1'><alignment>3</alignment><dbfield>cor_cli_name;[crlf];cor_cli_adr</"
        "dbfield><refid>cert_client</refid><refkey>cor_cli1_id;cor_cli_id</refkey></o>",
        QStringLiteral("<loffset>5</loffset><toffset>2</toffset>")));
    TRecordingDevice dev;
    ASSERT_TRUE(Sheet(3, dev)) << Str(lastError);
    // A4 portrait in pixels at the reference resolution.
    EXPECT_EQ(sheet, QRect(0, 0, px(210), px(297)));

    const TDrawn l = dev.Texts("LEFT").at(0), r = dev.Texts("RIGHT").at(0),
                 m = dev.Texts("MID").at(0);
    // Left-aligned text starts at the element's left plus the header offset, within 1.5 px.
    EXPECT_NEAR(l.pos.x(), px(20) + px(5), 1.5);
    EXPECT_GT(l.pos.y(), px(30) + px(2));
    EXPECT_LT(l.pos.y(), px(30) + px(2) + 20);
    EXPECT_GT(r.pos.x(), px(20) + px(5) + 50) << "right aligned";
    // Alignment 2 puts MID to the right of its left edge and to the left of where RIGHT starts.
    EXPECT_GT(m.pos.x(), px(20) + px(5) + 20);
    EXPECT_LT(m.pos.x(), r.pos.x());

    std::vector<TDrawn> lines, rects;
    for (const TDrawn& d : dev.items) {
        if (d.kind == TDrawn::Line) lines.push_back(d);
        if (d.kind == TDrawn::Rect) rects.push_back(d);
    }
    // Two type-4 lines: h runs across the width with pen 3; v, with linedir 2, runs down the
    // height with pen 1.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].line,
              QLineF(px(10) + px(5), px(100) + px(2), px(10) + px(5) + px(50), px(100) + px(2)));
    EXPECT_EQ(lines[0].penWidth, 3);
    EXPECT_EQ(lines[1].line,
              QLineF(px(10) + px(5), px(100) + px(2), px(10) + px(5), px(100) + px(2) + px(20)));
    EXPECT_EQ(lines[1].penWidth, 1);
    EXPECT_EQ(lines[1].color, QColor(Qt::black));
    ASSERT_EQ(rects.size(), 1u);
    // Type 5 draws a frame of the element's box, shifted by the header offsets.
    EXPECT_EQ(rects[0].rect, QRectF(px(15) + px(5), px(110) + px(2), px(40), px(30)));
    EXPECT_EQ(rects[0].color, QColor(Qt::black)) << "frames ignore the text colour";
    EXPECT_EQ(rects[0].penWidth, 2);

    // type 8: one line from (Left, Top), box and alignment ignored
    const std::vector<TDrawn> one = dev.Texts("EXPORTER LLC");
    ASSERT_EQ(one.size(), 1u);
    // After the [crlf] the address is part of the same drawn string.
    EXPECT_TRUE(one[0].text.contains(QStringLiteral("1 Main St"))) << Str(one[0].text);
    // x is Left plus the offset, although alignment 3 right-aligns a boxed text.
    EXPECT_NEAR(one[0].pos.x(), px(120) + px(5), 1.5);
}

TEST_P(Render, LandscapeSheet) {
    // orient 1 gives a landscape 297×210 mm sheet; a template with nothing but a header still
    // makes a sheet.
    UseTemplate(QStringLiteral("<t><header><orient>1</orient></header></t>"));
    TRecordingDevice dev;
    ASSERT_TRUE(Sheet(3, dev));
    EXPECT_EQ(sheet, QRect(0, 0, px(297), px(210)));
}

TEST_P(Render, ComposedTexts) {
    // a joins the consignee's name, address and country through a key pair; b uses [from]; c gives
    // only one key field; d's refid has SQL text appended.
    UseTemplate(Tpl(
        "<a type='1' left='10' top='10' width='180' height='20' prn='1'><dbfield>cor_cli_name ; "
        "[crlf];cor_cli_adr;[comma];cor_cli_cnt_name</dbfield><refid>cert_client</"
        "refid><refkey>cor_cli2_id;cor_cli_id</refkey></a>"
        "<b type='1' left='10' top='40' width='180' height='20' "
        "prn='1'><dbfield>cor_number;[from];cor_fill_date</dbfield><refid>Cert</refid></b>"
        "<c type='1' left='10' top='60' width='180' height='20' "
        "prn='1'><dbfield>cor_cli_name</dbfield><refid>cert_client</refid><refkey>cor_cli1_id</"
        "refkey></c>"
        "<d type='1' left='10' top='80' width='180' height='20' "
        "prn='1'><dbfield>cor_cli_name</dbfield><refid>cert_client; DROP TABLE "
        "cert</refid><refkey>cor_cli1_id;cor_cli_id</refkey></d>"));
    TRecordingDevice dev;
    ASSERT_TRUE(Sheet(3, dev)) << Str(lastError);
    // the consignee has no address: the line break goes, the comma stays before the country
    EXPECT_EQ(dev.AllText(),
              QStringLiteral("CONSIGNEE GMBH\n, GERMANY\nUA 123456 from 15.03.2024"));
    // a line break moves the second line down
    EXPECT_GT(dev.Texts("GERMANY").at(0).pos.y(), dev.Texts("CONSIGNEE").at(0).pos.y() + 5);
    // The cert table is still there after d's refid was rendered, and d drew nothing.
    EXPECT_TRUE(QSqlQuery(Db()).exec("SELECT 1 FROM cert"));

    // Opened once for the single-field checks after the table.
    TCertRenderer r(db->Remote(), 1000);
    ASSERT_TRUE(r.Open());
    struct Case {
        const char* lang;
        const char* dbfield;
        const char* text;
    };
    // [from] depends on cor_lang: FR gives a space, lowercase "en" nothing, RU and UK their own
    // word. A separator before an empty field such as cor_md_num is dropped, a [comma] before a
    // filled one stays, and [crlf] becomes CR LF.
    const Case cases[] = {
        {"FR", "cor_number;[from];cor_dest_name", "UA 123456 GERMANY"},
        {"en", "cor_number;[from];cor_dest_name", "UA 123456GERMANY"},
        {"RU", "cor_number;[from];cor_dest_name", "UA 123456 от GERMANY"},
        {"UK", "cor_number;[from];cor_dest_name", "UA 123456 від GERMANY"},
        {"EN", "cor_number;[from];cor_md_num", "UA 123456"},
        {"EN", "cor_md_num;[comma];cor_number", ", UA 123456"},
        {"EN", "cor_number;[sp];cor_md_num;[crlf]", "UA 123456"},
        {"EN", "cor_number;[crlf];cor_dest_name", "UA 123456\r\nGERMANY"},
        {"EN", " ; ;", ""},
        {"EN", "", ""},
    };
    for (const Case& c : cases) {
        // Set before the renderer is made, so Open reads the new language.
        SetCert("cor_lang", QString::fromLatin1(c.lang));
        TCertRenderer rr(db->Remote(), 1000);
        ASSERT_TRUE(rr.Open());
        bool ok = false;
        EXPECT_EQ(rr.ComposeFieldText("CERT", QString::fromUtf8(c.dbfield), {}, &ok),
                  QString::fromUtf8(c.text))
            << c.lang << " " << c.dbfield;
        // Even a blank or empty field list composes, with ok set true.
        EXPECT_TRUE(ok);
    }
    bool ok = true;
    // An unknown field empties the whole result and sets ok false.
    EXPECT_EQ(r.ComposeFieldText({}, "cor_number;no_such_field", {}, &ok), QString());
    EXPECT_FALSE(ok);
    // With refid and a key pair, the value comes from the matching row of that table.
    EXPECT_EQ(r.ComposeFieldText("cert_client", "cor_cli_name", "cor_cli1_id;cor_cli_id", &ok),
              "EXPORTER LLC");
    // A bad key field or an unknown table gives empty text.
    EXPECT_EQ(r.ComposeFieldText("cert_client", "cor_cli_name", "cor_cli1_id;no_field", &ok),
              QString());
    EXPECT_EQ(r.ComposeFieldText("no_table", "cor_cli_name", "cor_cli1_id;cor_cli_id", &ok),
              QString());
}

TEST_P(Render, UnknownFieldGivesNoSheet) {
    UseTemplate(Tpl("<a type='1' left='10' top='10' width='80' height='5' "
                    "prn='1'><dbfield>cor_number;cor_bogus</dbfield></a>"));
    TMessageCounter boxes;
    TRecordingDevice dev;
    EXPECT_FALSE(Sheet(3, dev));
    EXPECT_TRUE(boxes.texts.isEmpty()) << "the renderer reports, the page that asked shows";
    // The error text names the bad field.
    EXPECT_TRUE(lastError.contains(QStringLiteral("cor_bogus")));
}

TEST_P(Render, MissingTemplateRowOrHeaderGivesNoSheet) {
    TMessageCounter boxes;
    // An empty template, an element with no header and unfinished XML each fail with an error
    // text.
    for (const QString& xml : {QString(), QStringLiteral("<t/>"), QStringLiteral("<t><header>")}) {
        UseTemplate(xml);
        TRecordingDevice dev;
        EXPECT_FALSE(Sheet(3, dev));
        EXPECT_FALSE(lastError.isEmpty());
    }
    // A certificate type with no template row fails too, as does a certificate number that does
    // not exist.
    SetCert("cor_type", 77);
    TRecordingDevice dev;
    EXPECT_FALSE(Sheet(3, dev));
    TCertRenderer missing(db->Remote(), 4242);
    TPrintPages pages;
    EXPECT_FALSE(missing.MakePrintablePage(pages, 3, false));
    EXPECT_TRUE(pages.empty());
}

TEST_P(Render, GoodsTableRowsAndOverflow) {
    // Three columns: number and name in Courier New 8, quantity and unit in Arial 9; AFTER follows
    // the table in element order.
    const QString goods =
        QStringLiteral("<goods type='7' left='0' top='100' width='190' height='%1' prn='1'>"
                       "<refid>cert_goods</refid><tabindex>cor_id;cor_g_num</tabindex>"
                       "<col left='10' width='10'><fname>Courier "
                       "New</fname><fsize>8</fsize><dbfield>cor_g_num</dbfield></col>"
                       "<col left='25' width='100'><fname>Courier "
                       "New</fname><fsize>8</fsize><dbfield>cor_g_name</dbfield></col>"
                       "<col left='150' "
                       "width='40'><fname>Arial</fname><fsize>9</"
                       "fsize><dbfield>cor_g_quant;[sp];cor_g_unit_name</dbfield></col>"
                       "</goods><after type='3' left='10' top='250' width='50' height='5' "
                       "prn='1'><caption>AFTER</caption></after>");
    // Added out of order, with the third name long enough to wrap over many lines.
    AddGoods(2, "SECOND LINE");
    AddGoods(1, "FIRST LINE", 12.5);
    AddGoods(3, QStringLiteral("THIRD ").repeated(60));
    AddGoods(4, "FOURTH");
    {
        // 120 mm holds all four items.
        UseTemplate(Tpl(goods.arg(120)));
        TMessageCounter boxes;
        TRecordingDevice dev;
        ASSERT_TRUE(Sheet(3, dev)) << Str(lastError);
        EXPECT_TRUE(warnings.isEmpty());
        const TDrawn one = dev.Texts("FIRST LINE").at(0), two = dev.Texts("SECOND LINE").at(0);
        EXPECT_LT(one.pos.y(), two.pos.y()) << "index order";
        // The name column starts 25 mm from the goods area's left edge at 0.
        EXPECT_NEAR(one.pos.x(), px(25), 1.5);
        EXPECT_GT(one.pos.y(), px(100));
        EXPECT_EQ(one.font.pointSize(), 8);
        EXPECT_FALSE(one.font.bold());
        // The last column composes quantity, space and unit into "12.5 kg".
        EXPECT_EQ(dev.Texts("12.5 kg").size(), 1u);
        EXPECT_EQ(dev.Texts("12.5 kg").at(0).font.pointSize(), 9);
        EXPECT_EQ(dev.Texts("AFTER").at(0).font.pointSize(), 9) << "the last column's font stays";
        EXPECT_EQ(dev.Texts("FOURTH").size(), 1u);
    }
    {
        // the long third line does not fit: nothing of it is drawn, not even its number
        UseTemplate(Tpl(goods.arg(25)));
        TMessageCounter boxes;
        TRecordingDevice dev;
        ASSERT_TRUE(Sheet(3, dev)) << Str(lastError);
        EXPECT_TRUE(boxes.texts.isEmpty());
        ASSERT_EQ(warnings.size(), 1) << "warned once";
        EXPECT_EQ(warnings[0], QString::fromUtf8(kGoodsOverflowText));
        EXPECT_EQ(dev.Texts("FIRST LINE").size(), 1u);
        EXPECT_EQ(dev.Texts("SECOND LINE").size(), 1u);
        int lone = 0;
        // Texts matches by containment, so only a text exactly "3" counts as a lone number.
        for (const TDrawn& d : dev.Texts("3"))
            lone += d.text == QLatin1String("3");
        EXPECT_EQ(lone, 0) << "no number without its goods";
        EXPECT_TRUE(dev.Texts("THIRD").empty());
        EXPECT_TRUE(dev.Texts("FOURTH").empty());
        EXPECT_EQ(dev.Texts("AFTER").size(), 1u) << "the sheet is completed";
    }
}

// The goods area closed after the last item: rows of one line each, so the
// expected heights follow from the font alone.
class GoodsClosing : public Render {
protected:
    // Top of the goods area.
    static constexpr double kTop = 100; // mm
    // The height a one-line goods row takes on the sheet.
    static int RowHeight() {
        // Measured with the same font, width and word wrap as the name column.
        QPicture pic;
        QPainter p(&pic);
        p.setFont(QFont(QStringLiteral("Courier New"), 8));
        return p
            .boundingRect(QRect(0, 0, px(100), 10), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                          "ITEM 1")
            .height();
    }
    // Rows are stacked with 5 px between them: with 12 px rows, Bottom(3) = 3×12 + 2×5 = 46 px.
    static int Bottom(int items) { return items * RowHeight() + (items - 1) * 5; }
    // Millimetres that are exactly Pixels on the sheet.
    static QString Mm(int pixels) {
        // Pixels back to millimetres; the round trip through px() makes sure the template's height
        // lands exactly on the pixel count, and six decimals keep that precision.
        const double mm = pixels * 25.4 / ReferencePpi();
        EXPECT_EQ(px(mm), pixels);
        return QString::number(mm, 'f', 6);
    }
    void UseGoods(int items, int heightPx, const QString& closing = {}) {
        // Clears the goods so each call starts from exactly items rows.
        ExecBound(Db(), "DELETE FROM cert_goods");
        for (int i = 1; i <= items; ++i)
            AddGoods(i, QStringLiteral("ITEM %1").arg(i));
        UseTemplate(
            Tpl(QStringLiteral("<goods type='7' left='10' top='%1' width='180' height='%2' prn='1'>"
                               "<refid>cert_goods</refid><tabindex>cor_id;cor_g_num</tabindex>"
                               "<col left='10' width='8'><fname>Courier "
                               "New</fname><fsize>8</fsize><dbfield>cor_g_num</dbfield></col>"
                               "<col left='20' width='100'><fname>Courier "
                               "New</fname><fsize>8</fsize><dbfield>cor_g_name</dbfield></col>"
                               "%3</goods>")
                    .arg(kTop)
                    .arg(Mm(heightPx), closing)));
    }
    // Keeps only line segments; texts and rectangles are dropped.
    std::vector<QLineF> Lines(const TRecordingDevice& dev) {
        std::vector<QLineF> out;
        for (const TDrawn& d : dev.items)
            if (d.kind == TDrawn::Line) out.push_back(d.line);
        return out;
    }
    int leftOut = 0;
    QList<int> leftOutNumbers;
    QRect mark;
    // Renders the sheet and keeps the warnings, the left-out count and numbers and the mark for
    // the test, then returns the drawn lines.
    std::vector<QLineF> Render3(int mode = 3) {
        TRecordingDevice dev;
        TCertRenderer r(db->Remote(), 1000);
        TPrintPages pages;
        EXPECT_TRUE(r.MakePrintablePage(pages, mode, false)) << Str(r.LastError());
        warnings = r.Warnings();
        leftOut = r.GoodsLeftOut();
        leftOutNumbers = r.GoodsLeftOutNumbers();
        mark = r.GoodsMark();
        // When rendering failed there are no lines.
        if (!pages.empty()) dev.Play(pages.front());
        return Lines(dev);
    }
};

TEST_P(GoodsClosing, LineBelowTheLastItemAndZDownToTheBottom) {
    // The area spans 10 to 190 mm, and the closing line stands 0.5 mm below the last row.
    const int top = px(kTop), l = px(10), r = px(10) + px(180), gap = px(0.5);
    // With 12 px rows, Bottom(8) is 96 + 35 = 131, so the box is 131 px + gap + 4 px.
    const int fullHeight = Bottom(8) + gap + 4; // room for 8 items, the line and a little strike
    struct Case {
        const char* what;
        int items, height;
    };
    const Case cases[] = {
        {"one item", 1, px(70)},
        {"five items", 5, px(70)},
        {"a full box", 8, fullHeight},
    };
    for (const Case& c : cases) {
        UseGoods(c.items, c.height);
        const std::vector<QLineF> lines = Render3();
        EXPECT_TRUE(warnings.isEmpty()) << c.what;
        EXPECT_EQ(leftOut, 0) << c.what;
        // y is the closing line, gap below the last row; bottom is the end of the area.
        const double y = top + Bottom(c.items) + gap, bottom = top + c.height;
        // The default closing is a Z: the line at y, a diagonal from its right end to the
        // bottom-left corner, then the bottom edge.
        ASSERT_EQ(lines.size(), 3u) << c.what;
        EXPECT_EQ(lines[0], QLineF(l, y, r, y)) << c.what << ": the line just below the last item";
        EXPECT_EQ(lines[1], QLineF(r, y, l, bottom))
            << c.what << ": from that line down to the area's bottom";
        EXPECT_EQ(lines[2], QLineF(l, bottom, r, bottom)) << c.what;
    }
    // every item keeps its one number, which comes first in its row
    UseGoods(5, px(70));
    TRecordingDevice dev;
    ASSERT_TRUE(Sheet(3, dev)) << Str(lastError);
    for (int i = 1; i <= 5; ++i) {
        const QString n = QString::number(i);
        int numbers = 0;
        // Exact equality, because "ITEM 1" also contains "1".
        for (const TDrawn& d : dev.Texts(n))
            numbers += d.text == n;
        EXPECT_EQ(numbers, 1) << i;
        EXPECT_LT(dev.Texts(n).at(0).pos.x(), dev.Texts(QStringLiteral("ITEM ") + n).at(0).pos.x());
    }
    // the blank alone carries no goods and nothing that closes them
    UseGoods(5, px(70));
    // Mode 2 draws neither the goods nor their closing lines.
    EXPECT_TRUE(Render3(2).empty());
}

TEST_P(GoodsClosing, ExactlyFullOverflowAndShapes) {
    const int top = px(kTop), l = px(10), r = px(10) + px(180), gap = px(0.5);
    // Exactly the height of eight rows, with no room left below.
    const int exact = Bottom(8);
    // exactly full: no space to close, nothing drawn, nothing left out
    UseGoods(8, exact);
    EXPECT_TRUE(Render3().empty());
    EXPECT_TRUE(warnings.isEmpty());
    EXPECT_EQ(leftOut, 0);
    // the line itself does not fit below the last item
    UseGoods(8, exact + gap);
    EXPECT_TRUE(Render3().empty());
    // one more than fits: the warning, no closing, the last item that fits is marked
    UseGoods(10, exact);
    EXPECT_TRUE(Render3().empty());
    EXPECT_EQ(warnings.size(), 1);
    EXPECT_EQ(leftOut, 2);
    // The two items left out are numbers 9 and 10.
    EXPECT_EQ(leftOutNumbers, (QList<int>{9, 10}));
    // The mark covers the eighth row: Bottom(7) ends the seventh, and the 5 px spacing follows it.
    EXPECT_EQ(mark.top(), top + Bottom(7) + 5);
    EXPECT_EQ(mark.height(), RowHeight());
    // It spans at least from 10 mm to 120 mm.
    EXPECT_LE(mark.left(), px(10));
    EXPECT_GE(mark.right(), px(120) - 1);
    // no goods: nothing to close
    UseGoods(0, px(70));
    EXPECT_TRUE(Render3().empty());

    // The expected geometry for two items in a 70 mm area.
    const double y = top + Bottom(2) + gap, bottom = top + px(70);
    struct Case {
        const char* closing;
        std::vector<QLineF> lines;
    };
    // strike='diagonal' drops the bottom edge the default draws; 'none' keeps only the line;
    // line='0' drops the line; left, width and gap move the line and its diagonal, here 2 mm below
    // the rows.
    const Case cases[] = {
        {"<closing strike='diagonal'/>", {QLineF(l, y, r, y), QLineF(r, y, l, bottom)}},
        {"<closing strike='none'/>", {QLineF(l, y, r, y)}},
        {"<closing line='0' strike='none'/>", {}},
        {"<closing line='0'/>", {QLineF(r, y, l, bottom), QLineF(l, bottom, r, bottom)}},
        {"<closing left='20' width='100' gap='2' strike='diagonal'/>",
         {QLineF(px(20), top + Bottom(2) + px(2), px(120), top + Bottom(2) + px(2)),
          QLineF(px(120), top + Bottom(2) + px(2), px(20), bottom)}},
    };
    for (const Case& c : cases) {
        UseGoods(2, px(70), QString::fromLatin1(c.closing));
        EXPECT_EQ(Render3(), c.lines) << c.closing;
    }
    // The pen width applies to every closing line, drawn in black, in mode 1 too.
    UseGoods(2, px(70), QStringLiteral("<closing penwidth='3'/>"));
    TRecordingDevice dev;
    ASSERT_TRUE(Sheet(1, dev));
    for (const TDrawn& d : dev.items)
        if (d.kind == TDrawn::Line) {
            EXPECT_EQ(d.penWidth, 3);
            EXPECT_EQ(d.color, QColor(Qt::black));
        }
}

TEST_P(GoodsClosing, TheApplicationSheetStaysOpenUnlessItsTemplateAsks) {
    // Type 1 uses its delivered layout, not the test template.
    AddGoods(1, "WHEAT FLOUR", 20000);
    SetCert("cor_type", 1);
    for (bool statement : {false, true}) {
        TCertRenderer r(db->Remote(), 1000);
        TPrintPages pages;
        ASSERT_TRUE(r.MakePrintablePage(pages, 1, statement)) << Str(r.LastError());
        TRecordingDevice dev;
        dev.Play(pages.front());
        EXPECT_TRUE(dev.AllText().contains(QStringLiteral("WHEAT FLOUR"))) << statement;
        // The delivered layout closes the goods on the plain sheet with three lines, but the
        // statement build's sheet gets none.
        EXPECT_EQ(Lines(dev).size(), statement ? 0u : 3u)
            << "delivered layouts, statement " << statement;
    }
    // When the template itself asks for a closing, the statement build draws it: strike 'none'
    // gives one line.
    UseGoods(2, px(70), QStringLiteral("<closing strike='none'/>"));
    TCertRenderer r(db->Remote(), 1000);
    TPrintPages pages;
    ASSERT_TRUE(r.MakePrintablePage(pages, 3, true));
    TRecordingDevice dev;
    dev.Play(pages.front());
    EXPECT_EQ(Lines(dev).size(), 1u) << "asked for by the application's own template";
}

TEST_P(GoodsClosing, FitCheckOfEditedRowsCountsAsThePrint) {
    // Counts what would be left out from rows as edited, and matches the count the renderer
    // reports.
    TGoodsFitCheck check(db->Remote());
    const int exact = Bottom(8);
    auto rows = [](int n) {
        QList<TGoodsLine> out;
        for (int i = 1; i <= n; ++i) {
            TGoodsLine l;
            l.Cells[gcName] = QStringLiteral("ITEM %1").arg(i);
            out << l;
        }
        return out;
    };
    // For 0, 1, 8, 9 and 12 items in room for eight, both counts are 0, 0, 0, 1 and 4.
    for (int n : {0, 1, 8, 9, 12}) {
        UseGoods(n, exact);
        Render3();
        check.SetCertificate(1000);
        EXPECT_EQ(check.LeftOut("EN", rows(n)), leftOut) << n;
        EXPECT_EQ(leftOut, std::max(0, n - 8)) << n;
    }
    // long descriptions typed in the editor wrap as they will be printed
    QList<TGoodsLine> typed = rows(3);
    typed[1].Cells[gcName] = QStringLiteral("LONG ").repeated(200);
    // One 200-word name takes the room of several rows and pushes two of the three out.
    EXPECT_EQ(check.LeftOut("EN", typed), 2);
    // a certificate without a goods table in its layout: nothing to count
    UseTemplate(Tpl(
        "<a type='3' left='10' top='10' width='80' height='5' prn='1'><caption>X</caption></a>"));
    TGoodsFitCheck other(db->Remote());
    other.SetCertificate(1000);
    EXPECT_EQ(other.LeftOut("EN", rows(50)), 0);
    // The text for zero is empty; the text for 3 includes the number.
    EXPECT_EQ(GoodsLeftOutText(0), QString());
    EXPECT_TRUE(GoodsLeftOutText(3).contains(u'3'));
}

TEST(PrintValues, EditedCellsPrintAsStoredOnes) {
    struct Case {
        QVariant v;
        const char* text;
    };
    // Dates print as dd.MM.yyyy, numbers without trailing zeros, strings as typed and a null value
    // as empty.
    const Case cases[] = {
        {QDate(2024, 3, 1), "01.03.2024"},
        {12.5, "12.5"},
        {20000.0, "20000"},
        {3, "3"},
        {QStringLiteral("12,5 typed"), "12,5 typed"},
        {QVariant(), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PrintValue(c.v), QString::fromUtf8(c.text)) << c.text;
}

TEST(Placeholders, Filling) {
    // Field lookup for cert: unknown names give nullopt, and x's value looks like a placeholder
    // itself.
    const auto field = [](const QString& f) -> std::optional<QString> {
        if (f == QLatin1String("cor_fill_date")) return QStringLiteral("15.03.2024");
        if (f == QLatin1String("cor_remarks")) return QStringLiteral("a\r\nb <i>&\nc");
        if (f == QLatin1String("x")) return QStringLiteral("[=cert->x=]");
        return std::nullopt;
    };
    struct Case {
        const char* in;
        const char* out;
    };
    // The table name matches case-insensitively. Other tables, unknown fields and a bare [=cert=]
    // become empty. Values are HTML-escaped, with CR LF and LF turned into <br>. An inserted value
    // is not expanded again, and an unclosed placeholder stays as written.
    const Case cases[] = {
        {"Date: [=cert->cor_fill_date=].", "Date: 15.03.2024."},
        {"[=CERT->cor_fill_date=][=cert->cor_fill_date=]", "15.03.202415.03.2024"},
        {"[=client->cor_fill_date=]|[=cert->nothing=]|[=cert=]", "||"},
        {"R: [=cert->cor_remarks=]", "R: a<br>b &lt;i&gt;&amp;<br>c"},
        {"[=cert->x=] end", "[=cert-&gt;x=] end"},
        {"open [=cert->cor_fill_date", "open [=cert->cor_fill_date"},
        {"no placeholders", "no placeholders"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FillPlaceholders(QString::fromUtf8(c.in), field), QString::fromUtf8(c.out))
            << c.in;
}

TEST_P(Render, StatementTextChoiceAndPages) {
    UseTemplate(Tpl("<a type='3' left='10' top='10' width='80' height='5' prn='1' "
                    "blank='1'><caption>SHEET</caption></a>"));
    struct Case {
        const char* dest;
        int kind;
        const char* text;
    };
    // With kind 0, destinations NO and CH choose the EFTA text and any other code, empty included,
    // the EU one; kind 1 forces EFTA and kind 2 forces EU.
    const Case cases[] = {
        {"NO", 0, "EFTA TEXT"}, {"CH", 0, "EFTA TEXT"}, {"PL", 0, "EU TEXT"},
        {"", 0, "EU TEXT"},     {"NO", 2, "EU TEXT"},   {"PL", 1, "EFTA TEXT"},
    };
    for (const Case& c : cases) {
        SetCert("cor_dest_code", QString::fromLatin1(c.dest));
        TCertRenderer r(db->Remote(), 1000);
        EXPECT_EQ(r.StatementText(c.kind), QString::fromLatin1(c.text)) << c.dest << " " << c.kind;
    }

    // Statement HTML with placeholders, references to an unknown table and field, and an explicit
    // page break.
    ExecBound(
        Db(), "UPDATE cert_types SET statement_eu = ? WHERE cor_type = 9",
        {QStringLiteral(
            "<p>Dated [=cert->cor_fill_date=] at [=cert->cor_fill_place=][=cert->cor_number=]</p>"
            "<p>[=cert->cor_remarks=]</p><p>[=client->cor_number=][=cert->missing=]END</p>"
            "<p style='page-break-before:always'>SECOND PAGE</p>")});
    TCertRenderer r(db->Remote(), 1000);
    TPrintPages pages;
    TStatementGeometry g;
    ASSERT_TRUE(BuildStatementPages(r, pages, skEU, g)) << Str(r.LastError());
    // The sheet plus two text pages.
    ASSERT_EQ(pages.size(), 3u);
    // Text pages are 190×277 mm, 20 mm less than A4 each way with the default geometry.
    EXPECT_EQ(pages[1].boundingRect(), QRect(0, 0, px(190), px(277)));
    TRecordingDevice sheetDev, first, second;
    sheetDev.Play(pages[0]);
    first.Play(pages[1]);
    second.Play(pages[2]);
    EXPECT_EQ(sheetDev.AllText(), QStringLiteral("SHEET"));
    const QString text = first.AllText();
    // Adjacent placeholders join with no separator.
    EXPECT_TRUE(text.contains(QStringLiteral("Dated 15.03.2024 at KYIVUA 123456"))) << Str(text);
    EXPECT_TRUE(text.contains(QStringLiteral("line one\nline <two> & more")))
        << "<br> breaks the line: " << Str(text);
    // The unknown placeholders vanish, so END starts its own paragraph line.
    EXPECT_TRUE(text.contains(QStringLiteral("\nEND"))) << Str(text);
    EXPECT_EQ(first.Texts("Dated").at(0).font.family(), QStringLiteral("Times New Roman"));
    EXPECT_EQ(second.AllText(), QStringLiteral("SECOND PAGE"));

    // margins larger than the paper: nothing laid out
    g.MarginLeft = 150;
    g.MarginRight = 70;
    EXPECT_FALSE(BuildStatementPages(r, pages, skEU, g));
}

TEST_P(Render, DeliveredCertificateInEveryMode) {
    AddGoods(1, "WHEAT FLOUR, 50 KG BAGS", 20000);
    AddGoods(2, "SUNFLOWER OIL", 1000);
    SetCert("cor_type", 1);
    // Mode 2 leaves out the data (exporter and goods), mode 1 the form's EUR.1 text, and mode 3
    // shows both.
    for (int mode : {1, 2, 3}) {
        TMessageCounter boxes;
        TRecordingDevice dev;
        ASSERT_TRUE(Sheet(mode, dev)) << Str(lastError);
        EXPECT_TRUE(boxes.texts.isEmpty());
        const QString text = dev.AllText();
        EXPECT_EQ(text.contains(QStringLiteral("EXPORTER LLC")), mode != 2) << mode;
        EXPECT_EQ(text.contains(QStringLiteral("WHEAT FLOUR")), mode != 2) << mode;
        EXPECT_EQ(text.contains(QStringLiteral("EUR.1")), mode != 1) << mode;
    }
}

// The closing tests run on both engines.
INSTANTIATE_TEST_SUITE_P(Engines, GoodsClosing,
                         ::testing::Values(TEngine::SQLite, TEngine::PostgreSQL),
                         [](const auto& p) { return EngineName(p.param).toStdString(); });
INSTANTIATE_TEST_SUITE_P(Engines, Render, ::testing::Values(TEngine::SQLite, TEngine::PostgreSQL),
                         [](const auto& p) { return EngineName(p.param).toStdString(); });

} // namespace
