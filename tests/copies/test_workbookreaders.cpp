// Both workbook readers on files written by other programs (LibreOffice,
// openpyxl, xlsxwriter, xlwt) give the same sheet model; damaged and hostile
// files open nothing and say why.
#include "workbook.h"
#include "xlsxreader.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <zip.h>

namespace {

// QStringLiteral takes only a string literal, so PELMO_COPIES_FIXTURES must expand to one.
const QString kFixtures = QStringLiteral(PELMO_COPIES_FIXTURES);

// A fixture that fails to open is reported, but the test goes on and the readers then get empty
// data.
QByteArray ReadFixture(const char* name) {
    QFile f(kFixtures + u'/' + QLatin1String(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

// Expected text of row i of the long sheet: "Строка " with the one-based row number, then the
// phrase repeated i % 7 + 1 times; for i = 8 that is "Строка 9: " and the phrase twice.
QString LongText(int i) {
    QString s = QStringLiteral("Строка %1: ").arg(i + 1);
    for (int k = 0; k < i % 7 + 1; ++k)
        s += QStringLiteral("ёжик в тумане ");
    return s;
}

// What differs between fixture files: the workbook's date system, whether B6 holds the stored
// result of its formula, and whether the third, 400-row sheet is present.
struct TFixture {
    const char* file;
    bool date1904;
    bool formulaValue; // the writer stores the formula's result
    bool longSheet;
};

// Mixing .xls and .xlsx files here checks that both formats give the same sheet model and the same
// cell texts.
const TFixture kFixtureFiles[] = {
    {"libreoffice.xlsx", false, true, true}, {"libreoffice.xls", false, true, true},
    {"openpyxl.xlsx", false, false, false},  {"openpyxl_1904.xlsx", true, false, false},
    {"xlsxwriter.xlsx", false, true, true},  {"xlsxwriter_1904.xlsx", true, true, true},
    {"xlwt.xls", false, false, true},
};

// Writes a ZIP package of the given members; its bytes.
QByteArray MakeZip(const std::map<std::string, std::string>& Members) {
    // libzip writes the archive to a temporary file, removed with dir on return, and the bytes are
    // read back after zip_close.
    QTemporaryDir dir;
    const QByteArray path = (dir.path() + QStringLiteral("/p.zip")).toLocal8Bit();
    int err = 0;
    zip_t* z = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    EXPECT_TRUE(z);
    for (const auto& [name, data] : Members) {
        // zip_source_buffer with 0 for freep neither copies nor frees the data, which is only read
        // at zip_close; each string in Members therefore has to stay alive until then, and the
        // const reference keeps it so.
        zip_source_t* s = zip_source_buffer(z, data.data(), data.size(), 0);
        zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8);
    }
    // Nothing is written until zip_close succeeds; only then can the file be read back.
    EXPECT_EQ(zip_close(z), 0);
    QFile f(QString::fromLocal8Bit(path));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// The smallest package used here: root relationships pointing at xl/workbook.xml, a workbook with
// one sheet S under rId1, and workbook relationships mapping rId1 to the sheet and rId2 to the
// shared strings.
const std::string kRootRels =
    R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)";
const std::string kWorkbook =
    R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
    R"(<sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)";
const std::string kWorkbookRels =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)"
    R"(</Relationships>)";

// Wraps raw row XML in a worksheet's sheetData; the rows are not checked, so broken XML can be
// passed on purpose.
std::string Sheet(const std::string& Rows) {
    return R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" +
           Rows + "</sheetData></worksheet>";
}

// The default "<sst/>" is an empty shared-string table, so any t="s" cell points out of range.
QByteArray SimpleXlsx(const std::string& Rows, const std::string& Shared = "<sst/>") {
    return MakeZip({{"_rels/.rels", kRootRels},
                    {"xl/workbook.xml", kWorkbook},
                    {"xl/_rels/workbook.xml.rels", kWorkbookRels},
                    {"xl/worksheets/sheet1.xml", Sheet(Rows)},
                    {"xl/sharedStrings.xml", Shared}});
}

// Sets a comma decimal and no-break-space grouping on each book that opens, so CellText matches
// the expected strings on any machine; a failed result is passed on untouched.
TWorkbookResult Load(const QByteArray& Data) {
    TWorkbookResult r = LoadWorkbookData(Data);
    if (r.Book) r.Book->Locale = TNumberLocale{u',', QChar(0xA0)};
    return r;
}

} // namespace

// Rows and columns are zero-based: {1, 1} is B2 and {8, 2} is C9. A cell of three spaces keeps its
// spaces, and number cells are compared as formatted text under the locale set by Load.
TEST(WorkbookReaders, FilesOfOtherProgramsGiveTheSameSheets) {
    const struct {
        int row, col;
        const char* text;
    } cells[] = {
        {0, 0, "Наименование"}, {0, 5, "Дата"},
        {1, 0, "Стол дубовый"}, {1, 1, "1\u00A0234,50"},
        {1, 2, "796"},          {1, 4, "INV-17/1"},
        {1, 5, "15.03.2024"},   {2, 0, "Стілець «Віденський»"},
        {2, 1, "12"},           {2, 3, "кг"},
        {2, 5, "31.12.2000"},   {3, 1, "1\u00A0234\u00A0567,891"},
        {3, 5, "02.01.2001"},   {5, 0, "Итого"},
        {6, 0, "   "},          {7, 5, "2023-12-31 13:30"},
        {8, 2, "007"},
    };
    for (const TFixture& fx : kFixtureFiles) {
        SCOPED_TRACE(fx.file);
        const TWorkbookResult r = Load(ReadFixture(fx.file));
        ASSERT_TRUE(r.Book) << r.Error.toStdString();
        const TWorkbook& book = *r.Book;
        EXPECT_EQ(book.Date1904, fx.date1904);
        // Two sheets, or three when the fixture has the long sheet.
        ASSERT_EQ(book.Sheets.size(), fx.longSheet ? 3u : 2u);
        const TWorksheet& goods = book.Sheets[0];
        EXPECT_EQ(goods.Name, QStringLiteral("Товары"));
        EXPECT_EQ(goods.FirstRow(), 0);
        EXPECT_EQ(goods.LastRow(), 8);
        // The column indices that hold cells, A to F here.
        EXPECT_EQ(goods.Columns(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
        for (const auto& c : cells) {
            const TXlsCell* cell = goods.Cell(c.row, c.col);
            ASSERT_TRUE(cell) << c.row << "," << c.col;
            EXPECT_EQ(book.CellText(*cell), QString::fromUtf8(c.text)) << c.row << "," << c.col;
        }
        // Row 5, index 4, has no cells, and nothing lies to the right of column F.
        EXPECT_FALSE(goods.Cell(4, 0)) << "an empty row";
        EXPECT_FALSE(goods.Cell(0, 6));
        // The formula's result, where the writer stored one.
        const TXlsCell* total = goods.Cell(5, 1);
        // openpyxl and xlwt fixtures have formulaValue false, so B6 must be absent for them.
        EXPECT_EQ(bool(total), fx.formulaValue);
        if (total) {
            EXPECT_EQ(book.CellText(*total), QStringLiteral("1\u00A0235\u00A0814,39"));
        }
        // Dates by their number format, in the workbook's date system.
        const struct {
            int row;
            QDateTime value;
        } dates[] = {{1, QDateTime(QDate(2024, 3, 15), QTime(0, 0))},
                     {2, QDateTime(QDate(2000, 12, 31), QTime(0, 0))},
                     {7, QDateTime(QDate(2023, 12, 31), QTime(13, 30))}};
        // The same dates are expected from the 1904 fixtures as from the 1900 ones, so the
        // conversion has to follow book.Date1904.
        for (const auto& d : dates) {
            const TXlsCell* cell = goods.Cell(d.row, 5);
            ASSERT_TRUE(cell);
            EXPECT_TRUE(book.IsDateCell(*cell));
            QDateTime value;
            ASSERT_TRUE(book.CellDateTime(*cell, value));
            EXPECT_EQ(value, d.value);
        }
        // B2 holds a plain number, which is not a date cell.
        EXPECT_FALSE(book.IsDateCell(*goods.Cell(1, 1)));
        QDateTime none;
        // A2 holds text, so CellDateTime returns false.
        EXPECT_FALSE(book.CellDateTime(*goods.Cell(1, 0), none)) << "text has no date";
        const TWorksheet& second = book.Sheets[1];
        EXPECT_EQ(second.Name, QStringLiteral("Second"));
        // The second sheet's only cell is C5, so its first and last rows are both index 4 and its
        // only column is 2.
        EXPECT_EQ(second.FirstRow(), 4);
        EXPECT_EQ(second.LastRow(), 4);
        EXPECT_EQ(second.Columns(), std::vector<int>{2});
        ASSERT_TRUE(second.Cell(4, 2));
        EXPECT_EQ(book.CellText(*second.Cell(4, 2)), QStringLiteral("одна ячейка"));
        if (fx.longSheet) {
            // Many shared strings: in an .xls they cross continuation records.
            const TWorksheet& longSheet = book.Sheets[2];
            ASSERT_EQ(longSheet.LastRow(), 399);
            // An ASSERT failure here ends the whole test, including the fixtures not yet checked,
            // rather than printing up to 400 failures.
            for (int i = 0; i < 400; ++i) {
                const TXlsCell* cell = longSheet.Cell(i, 0);
                ASSERT_TRUE(cell) << i;
                ASSERT_EQ(book.CellText(*cell), LongText(i)) << i;
            }
        }
    }
}

// Traced: the two runs of the first shared string join to "Переказ" and the phonetic run is
// dropped; "_x000D_" becomes a carriage return; cells without "r" take the next column, A2, B2,
// C2, and a row without "r" after row 2 is row 3; style 1 leads to format 170, so 1234.56 shows "1
// 234,6"; style 2 is built-in format 14, a date; style 99 lies past the three cellXfs and shows
// plain "7".
TEST(WorkbookReaders, PackageVariantsOfOtherWriters) {
    // Prefixed elements, an absolute target, inline and rich strings with
    // phonetic runs, escapes, ISO dates, booleans, errors, cells without "r".
    const std::string rels =
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="a" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/worksheets/other.xml"/>)"
        R"(<Relationship Id="b" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="/xl/strings.xml"/>)"
        R"(<Relationship Id="c" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
        R"(</Relationships>)";
    const std::string workbook =
        R"(<x:workbook xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:rel="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
        R"(<x:workbookPr date1904="true"/><x:sheets><x:sheet name="Лист" sheetId="7" rel:id="a"/></x:sheets></x:workbook>)";
    const std::string strings =
        R"(<sst><si><r><t>Пере</t></r><r><rPr/><t>каз</t></r><rPh><t>phonetic</t></rPh></si><si><t>a_x000D_b</t></si></sst>)";
    const std::string styles =
        R"(<styleSheet><numFmts count="1"><numFmt numFmtId="170" formatCode="#,##0.0"/></numFmts>)"
        R"(<cellXfs count="3"><xf numFmtId="0"/><xf numFmtId="170"/><xf numFmtId="14"/></cellXfs></styleSheet>)";
    const std::string sheet =
        R"(<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:sheetData>)"
        R"(<x:row r="2"><x:c t="s"><x:v>0</x:v></x:c><x:c t="s"><x:v>1</x:v></x:c><x:c t="inlineStr"><x:is><x:t xml:space="preserve"> x </x:t></x:is></x:c></x:row>)"
        R"(<x:row><x:c r="B3" s="1"><x:v>1234.56</x:v></x:c><x:c r="C3" t="d" s="2"><x:v>2024-03-15T00:00:00</x:v></x:c>)"
        R"(<x:c r="D3" t="b"><x:v>1</x:v></x:c><x:c r="E3" t="e"><x:v>#DIV/0!</x:v></x:c><x:c r="F3" s="99"><x:v>7</x:v></x:c>)"
        R"(<x:c r="G3" s="1"/><x:c r="H3" t="str"><x:f>A1</x:f><x:v>итог</x:v></x:c></x:row>)"
        R"(</x:sheetData></x:worksheet>)";
    const QByteArray zip = MakeZip({{"_rels/.rels", kRootRels},
                                    {"xl/workbook.xml", workbook},
                                    {"xl/_rels/workbook.xml.rels", rels},
                                    {"xl/worksheets/other.xml", sheet},
                                    {"xl/strings.xml", strings},
                                    {"xl/styles.xml", styles}});
    const TWorkbookResult r = Load(zip);
    ASSERT_TRUE(r.Book) << r.Error.toStdString();
    const TWorkbook& b = *r.Book;
    ASSERT_EQ(b.Sheets.size(), 1u);
    const TWorksheet& s = b.Sheets[0];
    EXPECT_EQ(s.Name, QStringLiteral("Лист"));
    EXPECT_TRUE(b.Date1904);
    // The first row is r="2", index 1, and the row without r is index 2.
    EXPECT_EQ(s.FirstRow(), 1);
    EXPECT_EQ(s.LastRow(), 2);
    const struct {
        int row, col;
        const char* text;
    } cells[] = {{1, 0, "Переказ"},      {1, 1, "a\rb"},       {1, 2, " x "},
                 {2, 1, "1\u00A0234,6"}, {2, 2, "15.03.2024"}, {2, 3, "TRUE"},
                 {2, 4, "#DIV/0!"},      {2, 5, "7"},          {2, 7, "итог"}};
    for (const auto& c : cells) {
        const TXlsCell* cell = s.Cell(c.row, c.col);
        ASSERT_TRUE(cell) << c.row << "," << c.col;
        EXPECT_EQ(b.CellText(*cell), QString::fromUtf8(c.text)) << c.row << "," << c.col;
    }
    EXPECT_FALSE(s.Cell(2, 6)) << "a cell with a style and no value is empty";
    QDateTime d;
    // The t="d" cell holds an ISO date instead of a serial, yet CellDateTime still gives the day.
    ASSERT_TRUE(b.CellDateTime(*s.Cell(2, 2), d));
    EXPECT_EQ(d.date(), QDate(2024, 3, 15));
}

// Every damaged input must give no book and a non-empty error; where a case names an error, the
// text must match exactly.
TEST(WorkbookReaders, DamagedAndHostileFilesOpenNothingAndSayWhy) {
    const QByteArray xlsx = ReadFixture("xlsxwriter.xlsx");
    const QByteArray xls = ReadFixture("libreoffice.xls");
    QByteArray encrypted = xls;
    {
        // The date-system record of the globals turned into the encryption record.
        const int at = encrypted.indexOf(QByteArray("\x22\x00\x02\x00", 4));
        // ASSERT_GT stops the test if the bytes are not found, instead of writing at index -1.
        ASSERT_GT(at, 0);
        encrypted[at] = '\x2F';
    }
    QByteArray excel95 = xls;
    {
        // The stream renamed "Book", as Excel 95 names it.
        const QByteArray name = QByteArray("W\0o\0r\0k\0b\0o\0o\0k\0", 16);
        // The stream name is stored as UTF-16LE, which is why each letter is followed by a zero
        // byte.
        const int at = excel95.indexOf(name);
        ASSERT_GT(at, 0);
        excel95.replace(at, 16, QByteArray("B\0o\0o\0k\0\0\0\0\0\0\0\0\0", 16));
        excel95[at + 0x40] = 10;
    }
    // Row 2000000 lies past the last sheet row, 1048576; ZZZZ lies past the last column, XFD; the
    // broken sheet never closes sheetData; the cut files keep half of the .xlsx and the first 3000
    // bytes of the .xls.
    const struct {
        const char* what;
        QByteArray data;
        QString error;
    } cases[] = {
        {"empty", QByteArray(), WorkbookErrors::NotWorkbook()},
        {"text", QByteArray("Name;Weight\nTable;12\n"), WorkbookErrors::NotWorkbook()},
        {"zip without a workbook", MakeZip({{"hello.txt", "hi"}}), WorkbookErrors::NotWorkbook()},
        {"missing sheet part",
         MakeZip({{"_rels/.rels", kRootRels},
                  {"xl/workbook.xml", kWorkbook},
                  {"xl/_rels/workbook.xml.rels", kWorkbookRels}}),
         QString()},
        {"shared string out of range",
         SimpleXlsx(R"(<row r="1"><c r="A1" t="s"><v>5</v></c></row>)"), QString()},
        {"row beyond the sheet", SimpleXlsx(R"(<row r="2000000"><c><v>1</v></c></row>)"),
         QString()},
        {"bad cell reference", SimpleXlsx(R"(<row r="1"><c r="ZZZZ1"><v>1</v></c></row>)"),
         QString()},
        {"broken sheet XML", SimpleXlsx(R"(<row r="1"><c r="A1"><v>1</v></c>)"), QString()},
        {"cut zip", xlsx.left(xlsx.size() / 2), QString()},
        {"cut compound file", xls.left(3000), QString()},
        {"encrypted xls", encrypted, WorkbookErrors::Encrypted()},
        {"Excel 95 workbook", excel95, WorkbookErrors::OldFormat()},
        {"Excel 4 worksheet", QByteArray("\x09\x04\x06\x00\x00\x00\x10\x00\x00\x00", 10),
         WorkbookErrors::OldFormat()},
    };
    for (const auto& c : cases) {
        const TWorkbookResult r = Load(c.data);
        EXPECT_FALSE(r.Book) << c.what;
        EXPECT_FALSE(r.Error.isEmpty()) << c.what;
        EXPECT_TRUE(r.Error.contains(u'|')) << c.what << ": the reason in both languages";
        // An empty expected error means only the general checks above apply to that case.
        if (!c.error.isEmpty()) {
            EXPECT_EQ(r.Error, c.error) << c.what;
        }
    }
}

// Spaces compress well, so an archive under 2 MiB unpacks to a member 1024 bytes over
// kMaxXlsxMemberSize; the reader must answer TooLarge for it.
TEST(WorkbookReaders, OversizedMembersAreRefusedBeforeTheyAreRead) {
    const std::string huge(std::size_t(kMaxXlsxMemberSize) + 1024, ' ');
    const QByteArray zip = MakeZip({{"_rels/.rels", kRootRels},
                                    {"xl/workbook.xml", kWorkbook},
                                    {"xl/_rels/workbook.xml.rels", kWorkbookRels},
                                    {"xl/worksheets/sheet1.xml", Sheet("") + huge}});
    EXPECT_LT(zip.size(), 2 * 1024 * 1024) << "a small file that unpacks to a large one";
    const TWorkbookResult r = Load(zip);
    EXPECT_FALSE(r.Book);
    EXPECT_EQ(r.Error, WorkbookErrors::TooLarge());
}

TEST(WorkbookReaders, MutatedFilesNeverCrashTheReaders) {
    // Bytes changed at random places of real files: an answer, never a crash.
    QRandomGenerator rnd(17);
    for (const char* name : {"libreoffice.xls", "xlwt.xls", "libreoffice.xlsx"}) {
        const QByteArray original = ReadFixture(name);
        int opened = 0;
        for (int i = 0; i < 400; ++i) {
            QByteArray d = original;
            const int changes = 1 + int(rnd.bounded(8));
            for (int k = 0; k < changes; ++k)
                d[int(rnd.bounded(d.size()))] = char(rnd.bounded(256));
            // LoadWorkbookData is called directly, so the book keeps whatever locale the reader
            // gives it.
            const TWorkbookResult r = LoadWorkbookData(d);
            EXPECT_TRUE(r.Book || !r.Error.isEmpty()) << name;
            if (r.Book) {
                ++opened;
                // Every cell of an opened book is formatted, so the formatting code also meets the
                // damaged values.
                for (const TWorksheet& s : r.Book->Sheets)
                    for (const TXlsCell& c : s.Cells)
                        (void)r.Book->CellText(c);
            }
        }
        // At least one mutant of each file must still open, or the loop above would never reach
        // CellText.
        EXPECT_GT(opened, 0) << name;
    }
}

// The progress callback returns false on its first call; the reader must stop there, with no book,
// Cancelled set and exactly one call made.
TEST(WorkbookReaders, CancelStopsTheReading) {
    int calls = 0;
    const TWorkbookResult r =
        LoadWorkbook(kFixtures + QStringLiteral("/libreoffice.xlsx"), [&calls](int) {
            ++calls;
            return false;
        });
    EXPECT_FALSE(r.Book);
    EXPECT_TRUE(r.Cancelled);
    EXPECT_EQ(calls, 1);
}

// Column letters count from A = 0, with AA = 26 after Z = 25; XFD is 24×676 + 6×26 + 4 − 1 =
// 16383, and rows 1 to 1048576 become 0 to 1048575. The $ signs are skipped. XFE, row 0, row
// 1048577, digits before letters, empty text, letters alone and letters after the row all fail.
TEST(WorkbookReaders, CellReferences) {
    const struct {
        const char* ref;
        bool ok;
        int col, row;
    } cases[] = {{"A1", true, 0, 0},    {"Z9", true, 25, 8},
                 {"AA10", true, 26, 9}, {"XFD1048576", true, 16383, 1048575},
                 {"$B$2", true, 1, 1},  {"XFE1", false, 0, 0},
                 {"A0", false, 0, 0},   {"A1048577", false, 0, 0},
                 {"1A", false, 0, 0},   {"", false, 0, 0},
                 {"A", false, 0, 0},    {"A1B", false, 0, 0}};
    for (const auto& c : cases) {
        // col and row start at -1 and are compared only when parsing succeeds.
        int col = -1, row = -1;
        EXPECT_EQ(ParseCellReference(c.ref, col, row), c.ok) << c.ref;
        if (c.ok) {
            EXPECT_EQ(col, c.col) << c.ref;
            EXPECT_EQ(row, c.row) << c.ref;
        }
    }
}
