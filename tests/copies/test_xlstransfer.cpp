// The answer of the import: records of the ticked columns with the invoice
// cells repeated, what is left out, and what the goods grid makes of it.
#include "goodslines.h"
#include "langtext.h"
#include "workbook.h"
#include "xlstransfer.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <pugixml.hpp>

namespace {

struct TFixtureBook {
    std::unique_ptr<TWorkbook> Book;
    const TWorksheet* Sheet = nullptr;
    explicit TFixtureBook(const char* Name) {
        TWorkbookResult r =
            LoadWorkbook(QStringLiteral(PELMO_COPIES_FIXTURES "/") + QLatin1String(Name));
        Book = std::move(r.Book);
        if (Book) {
            Book->Locale = TNumberLocale{u',', QChar(0xA0)};
            Sheet = &Book->Sheets[0];
        }
    }
};

// Rows 2 to 9 of the goods sheet; name from A, weight from B, unit code from C.
TLoadXlsItems GoodsScheme() {
    TLoadXlsItems items = DefaultLoadXlsItems();
    items[0].SetXlsRow(1);
    items[1].SetXlsRow(8);
    items[2].SetXlsCol(0);
    items[3].SetXlsCol(1);
    items[4].SetXlsCol(2);
    return items;
}

// (record, index) -> value ("" for a column without a value element)
QList<QList<QPair<int, QString>>> Records(const QString& Xml, QString* Clear = nullptr) {
    pugi::xml_document doc;
    const QByteArray utf8 = Xml.toUtf8();
    EXPECT_TRUE(doc.load_buffer(utf8.constData(), std::size_t(utf8.size()),
                                pugi::parse_default | pugi::parse_ws_pcdata_single));
    const pugi::xml_node root = doc.document_element();
    EXPECT_STREQ(root.name(), "xlsload");
    if (Clear) *Clear = QString::fromUtf8(root.child("clear").text().get());
    QList<QList<QPair<int, QString>>> out;
    for (pugi::xml_node r = root.child("record"); r; r = r.next_sibling("record")) {
        QList<QPair<int, QString>> cols;
        for (pugi::xml_node c = r.child("column"); c; c = c.next_sibling("column")) {
            const pugi::xml_node v = c.child("value");
            cols << qMakePair(c.child("index").text().as_int(-1),
                              v ? QString::fromUtf8(v.text().get()) : QStringLiteral("<none>"));
        }
        out << cols;
    }
    return out;
}

using TCols = QList<QPair<int, QString>>;

} // namespace

TEST(XlsTransfer, RecordsOfTheTickedColumnsWithTheInvoiceRepeated) {
    for (const char* file : {"xlsxwriter.xlsx", "libreoffice.xls"}) {
        SCOPED_TRACE(file);
        TFixtureBook fx(file);
        ASSERT_TRUE(fx.Sheet);
        TLoadXlsItems items = GoodsScheme();
        items[6].SetXlsCol(4); // invoice number E2
        items[6].SetXlsRow(1);
        items[7].SetXlsCol(5); // invoice date F2
        items[7].SetXlsRow(1);
        QString xml, clear;
        ASSERT_EQ(BuildTransferXml(*fx.Book, *fx.Sheet, items, true, xml), TTransferOutcome::Ready);
        const auto recs = Records(xml, &clear);
        EXPECT_EQ(clear, QStringLiteral("1"));
        const TCols inv = {{4, QStringLiteral("INV-17/1")}, {5, QStringLiteral("15.03.2024")}};
        const QList<TCols> expected = {
            // Weights travel as their values, whatever the format shows.
            TCols{{0, QStringLiteral("Стол дубовый")},
                  {1, QStringLiteral("1234.5")},
                  {2, QStringLiteral("796")}} +
                inv,
            TCols{{0, QStringLiteral("Стілець «Віденський»")},
                  {1, QStringLiteral("12")},
                  {2, QStringLiteral("166")}} +
                inv,
            TCols{{0, QStringLiteral("Лампа настольная")},
                  {1, QStringLiteral("1234567.891")},
                  {2, QStringLiteral("796")}} +
                inv,
            TCols{{0, QStringLiteral("Итого")}, {1, QStringLiteral("1235814.391")}} + inv,
            // Row 7 holds only blanks: its column carries no value.
            TCols{{0, QStringLiteral("<none>")}} + inv,
            // Row 9: only the unit code column has a value.
            TCols{{2, QStringLiteral("007")}} + inv,
        };
        EXPECT_EQ(recs, expected) << xml.toStdString();

        // What the editor's goods grid makes of it.
        QList<TGoodsRow> rows = {TGoodsRow{}};
        ASSERT_TRUE(FillGoodsFromXml(xml, rows));
        ASSERT_EQ(rows.size(), 6) << "\"clear\" replaced the old row";
        EXPECT_EQ(rows[0].Cells[0].toString(), QStringLiteral("Стол дубовый"));
        EXPECT_DOUBLE_EQ(rows[0].Cells[1].toDouble(), 1234.5);
        EXPECT_DOUBLE_EQ(rows[2].Cells[1].toDouble(), 1234567.891);
        EXPECT_EQ(rows[0].Cells[5].toDate(), QDate(2024, 3, 15));
        EXPECT_EQ(rows[5].Cells[4].toString(), QStringLiteral("INV-17/1"));
    }
}

TEST(XlsTransfer, InvoiceDatesOnOrBefore2001AreNotSent) {
    TFixtureBook fx("openpyxl.xlsx");
    ASSERT_TRUE(fx.Sheet);
    const struct {
        int row, col;
        const char* sent;
    } cases[] = {
        {1, 5, "15.03.2024"},                       // a date
        {2, 5, ""},                                 // 2000-12-31
        {3, 5, "02.01.2001"}, {7, 5, "31.12.2023"}, // a date and time: the date
        {1, 0, ""},                                 // text
        {1, 1, ""},                                 // a number is a serial too: 1234.5 is in 1903
        {4, 4, ""},                                 // no cell
    };
    for (const auto& c : cases)
        EXPECT_EQ(InvoiceDateText(*fx.Book, *fx.Sheet, c.row, c.col), QLatin1String(c.sent))
            << c.row << "," << c.col;
}

TEST(XlsTransfer, OnlyTheInvoiceDateTicked) {
    TFixtureBook fx("xlsxwriter.xlsx");
    ASSERT_TRUE(fx.Sheet);
    // Description and date ticked, the number not: the date goes to grid column 5.
    TLoadXlsItems items = DefaultLoadXlsItems();
    items[0].SetXlsRow(1);
    items[1].SetXlsRow(2);
    items[2].SetXlsCol(0);
    items[7].SetXlsCol(5);
    items[7].SetXlsRow(1);
    QString xml;
    ASSERT_EQ(BuildTransferXml(*fx.Book, *fx.Sheet, items, false, xml), TTransferOutcome::Ready);
    EXPECT_EQ(Records(xml), (QList<TCols>{{{0, QStringLiteral("Стол дубовый")},
                                           {5, QStringLiteral("15.03.2024")}},
                                          {{0, QStringLiteral("Стілець «Віденський»")},
                                           {5, QStringLiteral("15.03.2024")}}}));
    // The date cell holding 31.12.2000: no date is sent.
    items[7].SetXlsRow(2);
    ASSERT_EQ(BuildTransferXml(*fx.Book, *fx.Sheet, items, false, xml), TTransferOutcome::Ready);
    EXPECT_EQ(Records(xml), (QList<TCols>{{{0, QStringLiteral("Стол дубовый")}},
                                          {{0, QStringLiteral("Стілець «Віденський»")}}}));
    // With no column ticked at all, no row makes a record.
    items[2].SetXlsCol(-1);
    items[7].SetXlsRow(1);
    EXPECT_EQ(BuildTransferXml(*fx.Book, *fx.Sheet, items, false, xml),
              TTransferOutcome::NoRecords);
    EXPECT_TRUE(xml.isEmpty());
}

TEST(XlsTransfer, WhatStopsOrEmptiesTheAnswer) {
    TFixtureBook fx("xlsxwriter.xlsx");
    ASSERT_TRUE(fx.Sheet);
    QString xml;
    TLoadXlsItems items = GoodsScheme();
    items[0].XlsRow = -1;
    EXPECT_EQ(BuildTransferXml(*fx.Book, *fx.Sheet, items, false, xml), TTransferOutcome::NotReady);
    items = GoodsScheme();
    items[1].XlsRow = -1;
    EXPECT_EQ(BuildTransferXml(*fx.Book, *fx.Sheet, items, false, xml), TTransferOutcome::NotReady);
    items = GoodsScheme();
    for (int i = 2; i < 8; ++i)
        items[std::size_t(i)].Checked = false;
    EXPECT_EQ(BuildTransferXml(*fx.Book, *fx.Sheet, items, false, xml), TTransferOutcome::NotReady);
    // Goods rows whose ticked columns are all empty give no record.
    items = GoodsScheme();
    items[0].SetXlsRow(4); // row 5 is empty
    items[1].SetXlsRow(4);
    EXPECT_EQ(BuildTransferXml(*fx.Book, *fx.Sheet, items, false, xml),
              TTransferOutcome::NoRecords);
    // The last row before the first: no rows at all.
    items = GoodsScheme();
    items[0].SetXlsRow(5);
    items[1].SetXlsRow(2);
    EXPECT_EQ(BuildTransferXml(*fx.Book, *fx.Sheet, items, false, xml),
              TTransferOutcome::NoRecords);
    // "clear" follows the toggle.
    items = GoodsScheme();
    QString clear;
    ASSERT_EQ(BuildTransferXml(*fx.Book, *fx.Sheet, items, false, xml), TTransferOutcome::Ready);
    Records(xml, &clear);
    EXPECT_EQ(clear, QStringLiteral("0"));
}

TEST(XlsTransfer, TextWeightsAreReadOneWayOrRefused) {
    const struct {
        const char* text;
        int readings;
        double value;
    } cases[] = {
        {"1234", 1, 1234},
        {"1234.5", 1, 1234.5},
        {"1234,5", 1, 1234.5},
        {"1 234,5", 1, 1234.5},
        {"1\u00A0234.567", 1, 1234.567},
        {"1.234.567", 1, 1234567},
        {"1,234,567.5", 1, 1234567.5},
        {"1.234,5", 1, 1234.5},
        {"0,125", 1, 0.125},
        {"-2,5", 1, -2.5},
        {"2.50", 1, 2.5},
        {"1,234", 2, 1.234},
        {"1.234", 2, 1.234},
        {"12,345", 2, 12.345},
        {"12 кг", 0, 0},
        {"1,2,3", 0, 0},
        {"1.234,5.6", 0, 0},
        {"1 23,5", 0, 0},
        {"", 0, 0},
        {"1e5", 0, 0},
    };
    for (const auto& c : cases) {
        const TTextNumber n = ReadTextNumber(QString::fromUtf8(c.text));
        EXPECT_EQ(n.Readings, c.readings) << c.text;
        if (c.readings > 0) {
            EXPECT_DOUBLE_EQ(n.Value, c.value) << c.text;
        }
        if (c.readings == 2) {
            EXPECT_DOUBLE_EQ(n.Other, c.value * 1000) << c.text;
        }
    }
    EXPECT_EQ(WeightText(1234.0), QStringLiteral("1234"));
    EXPECT_EQ(WeightText(0.1 + 0.2), QStringLiteral("0.3"));
    EXPECT_EQ(WeightText(1234.56789049), QStringLiteral("1234.56789"));
    EXPECT_EQ(WeightText(-0.0000001), QStringLiteral("0"));
}

namespace {

// The weights sheet: name A, weight B, invoice number C2; goods rows 2 to 8.
TLoadXlsItems WeightScheme(int LastRow = 7) {
    TLoadXlsItems items = DefaultLoadXlsItems();
    items[0].SetXlsRow(1);
    items[1].SetXlsRow(LastRow);
    items[2].SetXlsCol(0);
    items[3].SetXlsCol(1);
    items[6].SetXlsCol(2);
    items[6].SetXlsRow(1);
    return items;
}

const char* const kLocales[] = {"uk_UA", "ru_RU", "en_US", "C"};

} // namespace

// A weight of 1234 shown "1,234" (or "1 234") once entered the certificate as
// 1.234; a 12-digit invoice number became "2.026E+11".
TEST(XlsTransfer, WeightsAndInvoiceNumbersUnderEveryLocale) {
    for (const char* file : {"weights.xlsx", "weights.xls"}) {
        for (const char* locale : kLocales) {
            SCOPED_TRACE(std::string(file) + " " + locale);
            QLocale::setDefault(QLocale(QLatin1String(locale)));
            TWorkbookResult r =
                LoadWorkbook(QStringLiteral(PELMO_COPIES_FIXTURES "/") + QLatin1String(file));
            ASSERT_TRUE(r.Book) << r.Error.toStdString();
            r.Book->Locale = TNumberLocale::FromLocale(QLocale());
            const TWorksheet& sheet = r.Book->Sheets[0];
            // What the sheet shows is the user's form; what travels is the value.
            EXPECT_EQ(r.Book->CellText(*sheet.Cell(1, 2)), QStringLiteral("202600000001"));
            QString xml;
            QList<TRefusedCell> refused;
            ASSERT_EQ(BuildTransferXml(*r.Book, sheet, WeightScheme(), false, xml, &refused),
                      TTransferOutcome::Ready);
            QList<TGoodsRow> rows;
            ASSERT_TRUE(FillGoodsFromXml(xml, rows));
            const double expected[] = {1234, 2000, 1234567, 1234.5678, 1234.5, 5, 2.5};
            ASSERT_EQ(rows.size(), 7) << xml.toStdString();
            for (int i = 0; i < 7; ++i) {
                EXPECT_EQ(rows[i].Cells[1].typeId(), QMetaType::Double) << i;
                EXPECT_DOUBLE_EQ(rows[i].Cells[1].toDouble(), expected[i]) << i;
                EXPECT_EQ(rows[i].Cells[4].toString(), QStringLiteral("202600000001")) << i;
            }
            // The hidden row 7 left out on request.
            ASSERT_EQ(HiddenGoodsRows(sheet, WeightScheme()), QList<int>{6});
            ASSERT_EQ(BuildTransferXml(*r.Book, sheet, WeightScheme(), false, xml, &refused,
                                       THiddenRows::Skip),
                      TTransferOutcome::Ready);
            rows.clear();
            ASSERT_TRUE(FillGoodsFromXml(xml, rows));
            ASSERT_EQ(rows.size(), 6);
            EXPECT_EQ(rows[5].Cells[0].toString(), QStringLiteral("Ящик"));
            // "1,234" reads two ways and "12 кг" none: nothing is sent, both are named.
            EXPECT_EQ(BuildTransferXml(*r.Book, sheet, WeightScheme(10), false, xml, &refused),
                      TTransferOutcome::Refused);
            EXPECT_TRUE(xml.isEmpty());
            ASSERT_EQ(refused.size(), 2);
            SetCurrentLanguage(LANG_UKRAINIAN);
            EXPECT_EQ(refused[0].Describe(),
                      QStringLiteral("B10: текст «1,234» читається і як 1.234, і як 1234"));
            EXPECT_EQ(refused[1].Describe(), QStringLiteral("B11: «12 кг» не є числом"));
        }
    }
    QLocale::setDefault(QLocale::c());
}
