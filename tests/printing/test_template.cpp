// Reading layout templates: header defaults, orientation, groups, lenient
// numbers, element records and goods-table columns.
#include "printtemplate.h"

#include <QFile>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// All expected pixel values go through the same MmToPx at this density, so they carry the reader's
// own rounding. For example, 210 mm is 210 / 25.4 * 96 = 793.7, which rounds to 794.
constexpr double kPpi = 96;
int px(double mm) {
    return MmToPx(mm, kPpi);
}

// A failed read is recorded with its error text but does not stop the test. The partly filled
// template is still returned, so later checks report what was read.
TLayoutTemplate read(const QString& xml) {
    TLayoutTemplate t;
    QString err;
    EXPECT_TRUE(ReadLayoutTemplate(xml, kPpi, t, &err)) << err.toStdString();
    return t;
}

TEST(LayoutTemplate, MillimetresRoundHalfToEven) {
    struct Case {
        double mm, ppi;
        int px;
    };
    const Case cases[] = {
        {25.4, 96, 96},   {210, 96, 794}, {297, 96, 1123}, {10, 96, 38},
        {0.5, 25.4, 0},   {1.5, 25.4, 2}, {2.5, 25.4, 2},  {3.5, 25.4, 4},
        {-2.5, 25.4, -2}, {1.27, 100, 5}, // 5.0 exactly
        {25.4, 600, 600},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MmToPx(c.mm, c.ppi), c.px) << c.mm << " mm at " << c.ppi;
}

// Dot or comma is accepted as the decimal mark, and surrounding spaces are trimmed. Any other
// shape yields 0 rather than an error: a bare sign, trailing letters, two separators or a
// thousands separator.
TEST(LayoutTemplate, LenientNumbers) {
    struct Case {
        const char* text;
        double value;
    };
    const Case cases[] = {
        {"12.5", 12.5},   {"12,5", 12.5}, {" 12,5 ", 12.5}, {"7", 7},   {"", 0},
        {"   ", 0},       {"-", 0},       {"+", 0},         {"abc", 0}, {"1x", 0},
        {"-3,25", -3.25}, {"1.2.5", 0},   {"1,234.5", 0},   {"9", 9},   {"0,0", 0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(LenientNumber(QString::fromUtf8(c.text)), c.value) << c.text;
}

// A header that holds only an orientation falls back to a 210 by 297 mm sheet, 10 mm left and top
// offsets, and a single page.
TEST(LayoutTemplate, HeaderDefaultsGiveA4WithTenMillimetreOffsets) {
    const TLayoutTemplate t = read("<t name='x'><header><orient>0</orient></header></t>");
    EXPECT_EQ(t.name, QStringLiteral("x"));
    EXPECT_EQ(t.sheet, QSize(px(210), px(297)));
    EXPECT_EQ(t.loffset, px(10));
    EXPECT_EQ(t.toffset, px(10));
    EXPECT_EQ(t.pages, 1);
}

// Orientation 1 swaps the sheet's width and height, so 148 by 210 mm becomes 210 by 148. A width
// that is not a number keeps the 210 mm default. A missing or unknown orientation is stored as -1,
// and the sheet stays portrait.
TEST(LayoutTemplate, OrientationAndSize) {
    struct Case {
        const char* header;
        QSize sheet;
        int orient;
    };
    const Case cases[] = {
        {"<orient>1</orient>", QSize(px(297), px(210)), 1},
        {"<orient>0</orient><width>148</width><height>210</height>", QSize(px(148), px(210)), 0},
        {"<orient>1</orient><width>148</width><height>210</height>", QSize(px(210), px(148)), 1},
        {"<orient>0</orient><width>abc</width>", QSize(px(210), px(297)), 0},
        // no valid orientation: portrait
        {"", QSize(px(210), px(297)), -1},
        {"<orient>5</orient>", QSize(px(210), px(297)), -1},
    };
    // Each header fragment is wrapped into the same minimal template, so only the header differs
    // between cases.
    for (const Case& c : cases) {
        const TLayoutTemplate t =
            read(QStringLiteral("<t><header>%1</header></t>").arg(QString::fromUtf8(c.header)));
        EXPECT_EQ(t.sheet, c.sheet) << c.header;
        EXPECT_EQ(t.orient, c.orient) << c.header;
    }
}

// Empty input, unclosed tags, a root without a header, non-XML text and a stray nested root all
// make the read fail with a message.
TEST(LayoutTemplate, BrokenTemplatesGiveNoSheet) {
    const char* cases[] = {"", "<t><header>", "<t><nohead/></t>", "plain text", "<t><header/><t>"};
    for (const char* c : cases) {
        TLayoutTemplate t;
        QString err;
        EXPECT_FALSE(ReadLayoutTemplate(QString::fromUtf8(c), kPpi, t, &err)) << c;
        EXPECT_FALSE(err.isEmpty()) << c;
        EXPECT_TRUE(err.contains(u'|')) << "bilingual: " << err.toStdString();
    }
    // the first header counts
    const TLayoutTemplate t =
        read("<t><header><width>100</width></header><header><width>50</width></header></t>");
    // The second header's width of 50 mm is ignored.
    EXPECT_EQ(t.sheet.width(), px(100));
}

// Groups are read as page1 up to the header's page count, in number order rather than document
// order, so page1's elements come before page3's. Page4 lies beyond pages=3 and is dropped. With
// both offsets at zero, Left is the attribute alone.
TEST(LayoutTemplate, GroupsInOrderAndMissingGroups) {
    const TLayoutTemplate t =
        read("<t><header><pages>3</pages><loffset>0</loffset><toffset>0</toffset></header>"
             "<page3><a type='3' left='3'/></page3><page1><a type='3' left='1'/><b type='4' "
             "left='1,5'/></page1>"
             "<page4><a type='3' left='4'/></page4></t>");
    ASSERT_EQ(t.elems.size(), 3u);
    EXPECT_EQ(t.elems[0].Left, px(1));
    EXPECT_EQ(t.elems[1].Left, px(1.5));
    EXPECT_EQ(t.elems[2].Left, px(3));

    const TLayoutTemplate two =
        read("<t><header><pages>2</pages></header><page1><a type='1'/></page1></t>");
    // With pages=2 and no page2 group, the missing group is skipped and the read still succeeds.
    EXPECT_EQ(two.elems.size(), 1u);
}

TEST(LayoutTemplate, ElementAttributesAndChildren) {
    const TLayoutTemplate t =
        read("<t><header><loffset>5</loffset><toffset>7,5</toffset></header><page1>"
             "<e type='1' left='10,5' top='20.25' width='30' height='4' prn='1' blank='1'>"
             "<fname>Courier New</fname><fstyle>x</fstyle><fsize>12</fsize><fcolor>255</fcolor>"
             "<dbfield>a;[crlf];b</dbfield><refid>cert_client</"
             "refid><refkey>cor_cli1_id;cor_cli_id</refkey>"
             "<alignment>3</alignment><Caption>ignored</Caption><penwidth>q</penwidth><linedir>2</"
             "linedir></e>"
             "<f type='abc' left='letters' prn='yes' "
             "blank='0'><alignment>2</alignment><caption>C</caption></f>"
             "<g><alignment>x</alignment></g>"
             "</page1></t>");
    ASSERT_EQ(t.elems.size(), 3u);
    const TElem& e = t.elems[0];
    EXPECT_EQ(e.element, 1);
    // Element positions add the header offsets, each converted on its own: left 10,5 mm becomes
    // px(10.5) plus px(5) of loffset.
    EXPECT_EQ(e.Left, px(10.5) + px(5));
    EXPECT_EQ(e.Top, px(20.25) + px(10)) << "header values are integers: 7,5 takes the default";
    EXPECT_EQ(e.Width, px(30));
    EXPECT_EQ(e.Height, px(4));
    EXPECT_TRUE(e.printable);
    EXPECT_TRUE(e.isblank);
    EXPECT_EQ(e.dbfield, QStringLiteral("a;[crlf];b"));
    EXPECT_EQ(e.refid, QStringLiteral("cert_client"));
    EXPECT_EQ(e.refkey, QStringLiteral("cor_cli1_id;cor_cli_id"));
    EXPECT_TRUE(e.caption.isEmpty()) << "names are case-sensitive";
    // The penwidth 'q' is not a number and leaves the default of 1. A linedir of 2 marks the
    // element as vertical.
    EXPECT_EQ(e.penwidth, 1);
    EXPECT_TRUE(e.vertical);
    // Alignment code 3 gives right alignment together with word wrap and no clipping.
    EXPECT_EQ(e.tf & Qt::AlignHorizontal_Mask, int(Qt::AlignRight));
    EXPECT_TRUE(e.tf & Qt::TextWordWrap);
    EXPECT_TRUE(e.tf & Qt::TextDontClip);
    // Font children become one record each, in the order name, style, size, colour.
    ASSERT_EQ(e.fonts.size(), 4u);
    EXPECT_EQ(e.fonts[0].name, QStringLiteral("Courier New"));
    EXPECT_EQ(e.fonts[1].value, 1) << "fstyle text that is not a number is bold";
    EXPECT_EQ(e.fonts[2].value, 12);
    // TemplateColor takes the low byte as red and the high byte as blue. So 255 is pure red, and
    // 0xFF0000 is pure blue.
    EXPECT_EQ(TemplateColor(e.fonts[3].value), QColor(255, 0, 0));
    EXPECT_EQ(TemplateColor(0xFF0000), QColor(0, 0, 255));

    // Per-element state starts afresh.
    const TElem& f = t.elems[1];
    // The type 'abc' and left 'letters' both read as 0, so Left is only the 5 mm offset. The prn
    // 'yes' is not 1, so the element is not printable.
    EXPECT_EQ(f.element, 0);
    EXPECT_EQ(f.Left, px(5));
    EXPECT_FALSE(f.printable);
    EXPECT_FALSE(f.isblank);
    // Without a refid child the element falls back to CERT. Its lowercase caption is taken, and
    // alignment 2 centres the text.
    EXPECT_EQ(f.refid, QStringLiteral("CERT"));
    EXPECT_TRUE(f.dbfield.isEmpty());
    EXPECT_EQ(f.caption, QStringLiteral("C"));
    EXPECT_EQ(f.tf & Qt::AlignHorizontal_Mask, int(Qt::AlignHCenter));
    EXPECT_TRUE(f.fonts.empty());
    EXPECT_FALSE(f.vertical);
    // An alignment that is not a number leaves the element left-aligned.
    EXPECT_EQ(t.elems[2].tf & Qt::AlignHorizontal_Mask, int(Qt::AlignLeft));
}

// Inside a goods element, child names match in any case, unlike plain element children: RefId,
// TABINDEX, COL and Col are all recognised. RefId fills goodsRefid, not refid.
TEST(LayoutTemplate, GoodsColumnsInAnyCase) {
    const TLayoutTemplate t =
        read("<t><header><loffset>2</loffset><toffset>3</toffset></header><page1>"
             "<goods type='7' left='99' top='100' width='99' height='50' prn='1'>"
             "<RefId>cert_goods</RefId><TABINDEX>cor_id;cor_g_num</TABINDEX><refkey>x</refkey>"
             "<col left='12' width='8'><fname>Courier "
             "New</fname><fsize>8</fsize><dbfield>cor_g_num</dbfield></col>"
             "<COL left='21,5' "
             "width='100'><fname>Arial</fname><fsize>q</fsize><dbfield>cor_g_name</dbfield></COL>"
             "<Col left='150' width='20'><dbfield>cor_g_quant;[sp];cor_g_unit_name</dbfield></Col>"
             "</goods></page1></t>");
    ASSERT_EQ(t.elems.size(), 1u);
    const TElem& g = t.elems[0];
    EXPECT_EQ(g.element, 7);
    EXPECT_EQ(g.goodsRefid, QStringLiteral("cert_goods"));
    EXPECT_EQ(g.tabindex, QStringLiteral("cor_id;cor_g_num"));
    // The goods box adds the header offsets like any element: top 100 mm plus the 3 mm toffset.
    EXPECT_EQ(g.Top, px(100) + px(3));
    EXPECT_EQ(g.Height, px(50));
    ASSERT_EQ(g.cols.size(), 3u);
    // Column lefts also add loffset, while column widths do not.
    EXPECT_EQ(g.cols[0].Left, px(12) + px(2));
    EXPECT_EQ(g.cols[0].Width, px(8));
    EXPECT_EQ(g.cols[0].fontname, QStringLiteral("Courier New"));
    EXPECT_EQ(g.cols[0].fontsize, 8);
    EXPECT_EQ(g.cols[1].Left, px(21.5) + px(2));
    // A column font size that is missing or not a number falls back to 10.
    EXPECT_EQ(g.cols[1].fontsize, 10);
    EXPECT_EQ(g.cols[2].dbfield, QStringLiteral("cor_g_quant;[sp];cor_g_unit_name"));
    EXPECT_EQ(g.cols[2].fontsize, 10);
}

TEST(LayoutTemplate, GoodsClosingDefaultsAndShapes) {
    const QString cols =
        QStringLiteral("<col left='12' width='8'><dbfield>cor_g_num</dbfield></col>"
                       "<col left='150' width='40'><dbfield>cor_g_name</dbfield></col>");
    // Builds one goods element from the shared two columns, the given box attributes and an
    // optional closing child. When no element was read, it returns a default closing so the
    // remaining comparisons still run.
    auto goods = [&cols](const QString& attrs, const QString& closing) {
        const TLayoutTemplate t =
            read(QStringLiteral("<t><header><loffset>2</loffset><toffset>3</toffset></header>"
                                "<page1><goods type='7' %1 prn='1'>%2%3</goods></page1></t>")
                     .arg(attrs, cols, closing));
        EXPECT_EQ(t.elems.size(), 1u);
        return t.elems.empty() ? TGoodsClosing{} : t.elems[0].closing;
    };
    const QString box = QStringLiteral("left='10' top='134' width='190' height='70'");
    struct Case {
        const char* what;
        QString attrs, closing;
        bool line;
        TGoodsClosing::TStrike strike;
        int left, width, gap, pen;
    };
    // By default the closing is a Z-struck line with a 0.5 mm gap and pen 1, spanning the goods
    // box shifted by loffset. Without a box width, it spans from the first column's left to the
    // last column's right. For example, px(150) + px(40) - px(12) = 567 + 151 - 45 = 673. The
    // closing tag itself matches in any case.
    const Case cases[] = {
        {"no element: across the goods box",
         box,
         {},
         true,
         TGoodsClosing::stZ,
         px(10) + px(2),
         px(190),
         px(0.5),
         1},
        {"no width of its own: across the columns",
         QStringLiteral("top='134' height='70'"),
         {},
         true,
         TGoodsClosing::stZ,
         px(12) + px(2),
         px(150) + px(40) - px(12),
         px(0.5),
         1},
        {"empty element keeps the defaults", box, QStringLiteral("<closing/>"), true,
         TGoodsClosing::stZ, px(10) + px(2), px(190), px(0.5), 1},
        {"shaped", box,
         QStringLiteral(
             "<Closing line='0' strike='Diagonal' left='12,5' width='100' gap='1' penwidth='3'/>"),
         false, TGoodsClosing::stDiagonal, px(12.5) + px(2), px(100), px(1), 3},
        {"switched off", box, QStringLiteral("<CLOSING line='0' strike='none'/>"), false,
         TGoodsClosing::stNone, px(10) + px(2), px(190), px(0.5), 1},
        {"unknown strike stays z, numbers read leniently", box,
         QStringLiteral("<closing strike='wavy' gap='x' penwidth='q'/>"), true, TGoodsClosing::stZ,
         px(10) + px(2), px(190), 0, 1},
    };
    for (const Case& c : cases) {
        // In the last case the gap 'x' reads as 0 rather than keeping 0.5 mm, while the penwidth
        // 'q' keeps 1. An unknown strike name leaves Z.
        const TGoodsClosing k = goods(c.attrs, c.closing);
        EXPECT_EQ(k.line, c.line) << c.what;
        EXPECT_EQ(k.strike, c.strike) << c.what;
        EXPECT_EQ(k.Left, c.left) << c.what;
        EXPECT_EQ(k.Width, c.width) << c.what;
        EXPECT_EQ(k.gap, c.gap) << c.what;
        EXPECT_EQ(k.penwidth, c.pen) << c.what;
    }
}

// The shipped templates are read from Qt resources, so the resource file must be built into the
// test binary. Each must give an A4 sheet and more than ten elements.
TEST(LayoutTemplate, DeliveredTemplatesRead) {
    for (const char* f :
         {":/data/templates/eur1_print.xml", ":/data/templates/eur1_statement.xml"}) {
        QFile file(QString::fromLatin1(f));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << f;
        TLayoutTemplate t;
        QString err;
        ASSERT_TRUE(ReadLayoutTemplate(QString::fromUtf8(file.readAll()), kPpi, t, &err))
            << f << err.toStdString();
        EXPECT_EQ(t.sheet, QSize(px(210), px(297))) << f;
        EXPECT_GT(t.elems.size(), 10u) << f;
    }
    // The certificate's goods area is closed across boxes 8, 9 and 10 with a Z.
    QFile file(QStringLiteral(":/data/templates/eur1_print.xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    TLayoutTemplate t;
    // The error argument is left out here, since the reader does not require one.
    ASSERT_TRUE(ReadLayoutTemplate(QString::fromUtf8(file.readAll()), kPpi, t));
    // The goods area is found as the first element of type 7, in element order.
    const auto goods =
        std::find_if(t.elems.begin(), t.elems.end(), [](const TElem& e) { return e.element == 7; });
    ASSERT_NE(goods, t.elems.end());
    EXPECT_TRUE(goods->closing.line);
    EXPECT_EQ(goods->closing.strike, TGoodsClosing::stZ);
    EXPECT_EQ(goods->closing.Left, px(10));
    EXPECT_EQ(goods->closing.Width, px(190));
}

} // namespace
