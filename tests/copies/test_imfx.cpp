// Packages (.imfx) and the image-document XML: what is written, what comes back
// into another database on both engines, and hostile packages refused whole.
#include "dbtestenv.h"
#include "docimages.h"
#include "imfxcertdef.h"
#include "imfxpackage.h"
#include "langtext.h"
#include "safezip.h"
#include "testenv.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <sys/resource.h>

namespace {

// Exercises the .imfx package path from start to finish. The helpers below put certificates,
// clients, goods and image documents into a test database. BuildImfxPackage writes them as a ZIP
// of XML members plus a document list with checksums, and ImportImfxPackage or the admin
// executable reads them into another database and an images folder. The parameterised fixture runs
// each package test once on SQLite and once on PostgreSQL. Hostile packages are made by unpacking
// a good one into a name-to-bytes map, editing it, then zipping it again with or without mended
// list checksums. ReadAll itself returns an empty array when the file cannot be opened, so a
// missing file shows up as a content mismatch.
QByteArray ReadAll(const QString& Path) {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates or overwrites the file. A failed open is a fatal failure of this helper only, and it
// reaches a test through ASSERT_NO_FATAL_FAILURE around callers such as AttachDocuments.
void WriteAll(const QString& Path, const QByteArray& Bytes) {
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Bytes);
}

// Encodes a solid image in the named Qt format. The width 40 + Seed and the red channel Seed * 40
// % 255 make each seed's bytes differ; for example, seed 3 gives a 43×30 image with red 120.
QByteArray ImageBytes(const char* Format, int Seed) {
    QImage img(40 + Seed, 30, QImage::Format_RGB32);
    img.fill(QColor(Seed * 40 % 255, 120, 200));
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, Format);
    return bytes;
}

// Binds Values in order to the '?' placeholders of Sql. A failed statement is a fatal failure of
// this helper, reported with the SQL text and the driver's error.
void Exec(QSqlDatabase db, const QString& Sql, const QVariantList& Values = {}) {
    QSqlQuery q(db);
    q.prepare(Sql);
    for (const QVariant& v : Values)
        q.addBindValue(v);
    ASSERT_TRUE(q.exec()) << Sql.toStdString() << ": " << q.lastError().text().toStdString();
}

// Returns the first column of the first row. A failed statement and an empty result both give an
// invalid QVariant, which reads as 0 through toInt and counts as null, so callers cannot tell the
// two apart.
QVariant Scalar(QSqlDatabase db, const QString& Sql, const QVariantList& Values = {}) {
    QSqlQuery q(db);
    q.prepare(Sql);
    for (const QVariant& v : Values)
        q.addBindValue(v);
    if (!q.exec() || !q.next()) return {};
    return q.value(0);
}

// Table is pasted into the SQL text, so it must be a plain table name written in the test itself.
int Count(QSqlDatabase db, const QString& Table) {
    return Scalar(db, QStringLiteral("SELECT COUNT(*) FROM %1").arg(Table)).toInt();
}

// Inserts with a zero crc column and returns the largest cor_cli_id, which the tests take as the
// row just added.
int InsertClient(QSqlDatabase db, const QString& Code, const QString& Name, const QString& Adr,
                 const QString& Cnt, const QString& CntName) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO cert_client (crc, cor_cli_code, cor_cli_name, "
                             "cor_cli_adr, cor_cli_cnt, cor_cli_cnt_name) "
                             "VALUES (0, ?, ?, ?, ?, ?)"));
    for (const QString& v : {Code, Name, Adr, Cnt, CntName})
        q.addBindValue(v);
    EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
    return Scalar(db, QStringLiteral("SELECT MAX(cor_cli_id) FROM cert_client")).toInt();
}

// A certificate with the given clients (0: none) and goods lines numbered 7, 8, 9 ...
int InsertCert(QSqlDatabase db, int Cli1, int Cli2, int Goods) {
    // The values are chosen for the round trip. The '<', '>' and '&' in the customs name test
    // escaping, the blank remarks test that blank values are left out of the XML, the CR/LF in the
    // transport detail tests line breaks, and the NULL cor_md_date tests an absent date. A client
    // of 0 binds a typed NULL int, so the foreign key column stays empty.
    Exec(db,
         QStringLiteral(
             "INSERT INTO cert (cor_type, cor_lang, cor_status, cor_cli1_id, cor_cli2_id, "
             "cor_btw1_code, "
             "cor_btw1_name, cor_dest_code, cor_dest_name, cor_trn_detail, cor_remarks, "
             "cor_fill_place, "
             "cor_fill_date, cor_fill_name, cor_iss_cust_name, order_docs, cor_md_date) "
             "VALUES (1, 'UA', 'N', ?, ?, 'UA', 'Україна', 'PL', 'Польща', ?, '  ', 'Київ', ?, "
             "'Іваненко', 'Митниця <Київська> & Co', ?, NULL)"),
         {Cli1 ? QVariant(Cli1) : QVariant(QMetaType::fromType<int>()),
          Cli2 ? QVariant(Cli2) : QVariant(QMetaType::fromType<int>()),
          QStringLiteral("Авто\r\nAA1234BB"), QDate(2026, 3, 1),
          QStringLiteral("1. 15 від 01.03.2026 p.")});
    // The new certificate is taken as the largest cor_id, just as InsertClient does for clients.
    const int id = Scalar(db, QStringLiteral("SELECT MAX(cor_id) FROM cert")).toInt();
    // Goods start at number 7 with quantities 12.5, 13.5, ... and invoice dates of 10, 11, ...
    // February. This makes the importer's renumbering from 1 and the values of each line visible.
    for (int i = 0; i < Goods; ++i)
        Exec(db,
             QStringLiteral("INSERT INTO cert_goods (cor_id, cor_g_num, cor_g_name, cor_g_quant, "
                            "cor_g_unit_code, "
                            "cor_g_unit_name, cor_g_inv_num, cor_g_inv_date) VALUES (?, ?, ?, ?, "
                            "'166', 'кг', ?, ?)"),
             {id, 7 + i, QStringLiteral("Товар %1").arg(i + 1), 12.5 + i,
              QStringLiteral("INV-%1").arg(i), QDate(2026, 2, 10 + i)});
    return id;
}

// Fixture parameterised by engine. Each test gets a fresh source database in src, an images folder
// for page files and a work folder for packages and scratch files.
class ImfxPackages : public ::testing::TestWithParam<TEngine> {
protected:
    void SetUp() override {
        // OpenEngineDatabase reports through ASSERT, so the wrapper is what stops SetUp when
        // opening fails.
        ASSERT_NO_FATAL_FAILURE(OpenEngineDatabase(GetParam(), src));
        ASSERT_TRUE(images.isValid() && work.isValid());
    }

    // Two documents: the first with a PNG and a BMP page, the second with a JPEG;
    // a third whose only page file is gone.
    void AttachDocuments(int CorId) {
        // The names mix upper and lower case on purpose. The document XML lower-cases page names,
        // so imported pages come back as scan1.png and so on.
        pages = {QDir(images.path()).filePath(QStringLiteral("Scan1.PNG")),
                 QDir(images.path()).filePath(QStringLiteral("scan2.bmp")),
                 QDir(images.path()).filePath(QStringLiteral("invoice.jpg"))};
        WriteAll(pages[0], ImageBytes("PNG", 1));
        WriteAll(pages[1], ImageBytes("BMP", 2));
        WriteAll(pages[2], ImageBytes("JPG", 3));
        TImfxImageDocuments docs;
        docs.SetDatabase(src->Db());
        auto d1 = std::make_unique<TImfxImageDoc>(QStringLiteral("1101"), QStringLiteral("15"),
                                                  QDate(2026, 3, 1));
        d1->AddPage(pages[0]);
        d1->AddPage(pages[1]);
        auto d2 = std::make_unique<TImfxImageDoc>(QStringLiteral("4104"),
                                                  QStringLiteral("К-7/2026"), QDate());
        // This file is never written, so the second document has no readable page. Packages leave
        // it out, which gives the member gap doc1, doc3.
        d2->AddPage(QDir(images.path()).filePath(QStringLiteral("gone.png")));
        auto d3 = std::make_unique<TImfxImageDoc>(QStringLiteral("3301"), QStringLiteral("INV-0"),
                                                  QDate(2026, 2, 10));
        d3->AddPage(pages[2]);
        // The order of Add sets the numbering doc1, doc2, doc3 that the package tests rely on.
        docs.Add(std::move(d1));
        docs.Add(std::move(d2));
        docs.Add(std::move(d3));
        QString error;
        // Binds all three documents to CorId and stores them through the database set above; the
        // error text explains a failure.
        ASSERT_TRUE(docs.UpdateCorID(CorId, false, &error)) << error.toStdString();
    }

    std::unique_ptr<TTestDatabase> src;
    QTemporaryDir images, work;
    // Paths of the written pages in the order PNG, BMP, JPEG; imported files are compared byte for
    // byte against them.
    QStringList pages;
};

// Fixed expectations for the helpers. An empty input checksums to 0, the default file name is
// yyyyMMdd_id.imfx, and the program version has exactly three dot-separated parts.
TEST(ImfxChecksums, MemberChecksumAndNames) {
    EXPECT_EQ(ImfxCrc32("abc"), -899311408);
    EXPECT_EQ(ImfxCrc32(""), 0);
    EXPECT_EQ(DefaultImfxFileName(42, QDate(2026, 12, 14)), QStringLiteral("20261214_42.imfx"));
    EXPECT_EQ(ImfxProgramVersion().count(u'.'), 2);
    // Client identity: group elements only, blanks and case do not count.
    const qint32 a = XmlRecordCrc(
        {{"cor_cli_gr", "1"}, {"cor_cli_code", "123"}, {"cor_cli_name", "ТОВ Ромашка"}});
    const qint32 b = XmlRecordCrc(
        {{"cor_cli_code", "1 2 3"}, {"cor_cli_uori", "x"}, {"cor_cli_name", "тов  ромашка"}});
    // These are equal although b lacks cor_cli_gr, adds cor_cli_uori, spaces out its code and
    // writes its name in lower case with a doubled space. So neither of those two elements enters
    // the checksum, and spaces and case are normalised away.
    EXPECT_EQ(a, b);
    // The same code and name in the other order give a different checksum, so element order
    // counts.
    EXPECT_NE(a, XmlRecordCrc({{"cor_cli_name", "ТОВ Ромашка"}, {"cor_cli_code", "123"}}));
}

// Each case states whether the name passes as a ZIP member and as a page file. Path separators, a
// drive prefix, .., an absolute path and the empty name fail both. A page also needs an accepted
// extension such as png, jpg, pdf or tiff, so xml, sh, desktop and a bare .png are acceptable as
// members only.
TEST(ImfxNames, UnsafeMemberAndPageNamesAreRefused) {
    const struct {
        const char* name;
        bool member, page;
    } cases[] = {
        {"doc1.xml", true, false},     {"scan.PNG", true, true},      {"скан 1.jpg", true, true},
        {"../x.png", false, false},    {"a/b.png", false, false},     {"a\\b.png", false, false},
        {"/etc/passwd", false, false}, {"C:evil.png", false, false},  {"..", false, false},
        {"run.sh", true, false},       {"page.desktop", true, false}, {".png", true, false},
        {"x.pdf", true, true},         {"x.tiff", true, true},        {"", false, false},
    };
    for (const auto& c : cases) {
        // Both functions signal refusal with an empty result, hence the comparison of isEmpty
        // against the expected flag.
        EXPECT_EQ(!SafeMemberName(QString::fromUtf8(c.name)).isEmpty(), c.member) << c.name;
        EXPECT_EQ(!SafePageFileName(QString::fromUtf8(c.name)).isEmpty(), c.page) << c.name;
    }
}

TEST(ImfxNames, UniqueFileNameCounts) {
    QTemporaryDir dir;
    // With nothing taken, the name comes back unchanged inside the folder.
    EXPECT_EQ(UniqueFileName(dir.path(), "a.png"), dir.filePath("a.png"));
    WriteAll(dir.filePath("a.png"), "1");
    WriteAll(dir.filePath("a(1).png"), "1");
    // With a.png and a(1).png already taken, the counter moves on to (2).
    EXPECT_EQ(UniqueFileName(dir.path(), "a.png"), dir.filePath("a(2).png"));
}

TEST(ImageDocumentXml, WrittenInWindows1251WithLinesOf76) {
    QTemporaryDir dir;
    const QString page = dir.filePath("Scan One.PNG");
    const QByteArray png = ImageBytes("PNG", 9);
    WriteAll(page, png);
    TImfxImageDoc doc(QStringLiteral("1101"), QStringLiteral("Рахунок № 5 & <7>"),
                      QDate(2026, 3, 1));
    // The missing file is listed first but skipped, so the readable page is the one numbered 1.
    doc.AddPage(dir.filePath("missing.png"));
    doc.AddPage(page);
    const QByteArray xml = doc.GetStream();
    ASSERT_FALSE(xml.isEmpty());
    // The declaration must name windows-1251 exactly, as the first bytes of the stream.
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"windows-1251\"?>"));
    // Cyrillic as single bytes of the code page.
    EXPECT_TRUE(xml.contains("\xD0\xE0\xF5\xF3\xED\xEE\xEA \xB9 5 &amp; &lt;7&gt;"))
        << xml.left(400).toStdString();
    EXPECT_TRUE(xml.contains("<page_num>1</page_num>"));
    // The page name loses its case but keeps its space. Zip status 0 goes with a page stored as
    // is, and dates are written as yyyyMMdd.
    EXPECT_TRUE(xml.contains("<page_file_name>scan one.png</page_file_name>"));
    EXPECT_TRUE(xml.contains("<page_zip_status>0</page_zip_status>"));
    EXPECT_TRUE(xml.contains("<doc_date>20260301</doc_date>"));
    // 12 is the length of <page_image>, so image holds only the base64 text between the tags.
    const qsizetype at = xml.indexOf("<page_image>") + 12;
    const QByteArray image = xml.mid(at, xml.indexOf("</page_image>") - at);
    // Splitting on LF leaves a CR at the end of each line, and that CR is cut off before the
    // 76-character check.
    for (const QByteArray& line : image.split('\n')) {
        const QByteArray l = line.endsWith('\r') ? line.chopped(1) : line;
        EXPECT_LE(l.size(), 76);
    }
    // The first element keeps its CR, so a base64 text longer than 76 characters has a first line
    // of 77 bytes, while a shorter one is a single line of its own length.
    EXPECT_EQ(image.split('\n').first().size(),
              png.toBase64().size() > 76 ? 77 : png.toBase64().size());

    // Reading the stream back restores the header fields, the lower-cased name and the exact PNG
    // bytes; the skipped missing page does not reappear.
    TImfxImageDoc back;
    back.LoadFromBuffer(xml);
    EXPECT_EQ(back.FDocNum, doc.FDocNum);
    EXPECT_EQ(back.FDocCode, QStringLiteral("1101"));
    EXPECT_EQ(back.FDocDate, QDate(2026, 3, 1));
    ASSERT_EQ(back.PageCount(), 1);
    EXPECT_EQ(back.Pages[0].FileName, QStringLiteral("scan one.png"));
    EXPECT_EQ(*back.Pages[0].Object.FStream, png);

    // No readable page: no member at all.
    TImfxImageDoc empty(QStringLiteral("1"), QStringLiteral("2"), {});
    empty.AddPage(dir.filePath("missing.png"));
    // An empty file counts as unreadable just like a missing one, so a document with only these
    // two pages produces no stream at all.
    WriteAll(dir.filePath("empty.png"), "");
    empty.AddPage(dir.filePath("empty.png"));
    EXPECT_TRUE(empty.GetStream().isEmpty());
}

TEST(ImageDocumentXml, DamagedDocumentsKeepTheirHeader) {
    // Shared header with a document code, a number holding one code-page byte, and a date in
    // dd.MM.yyyy form. The reader accepts that date form although the writer uses yyyyMMdd.
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"windows-1251\"?><img "
                            "version=\"1\"><doc_code>11</doc_code>"
                            "<doc_num>N\xB9"
                            "1</doc_num><doc_date>01.03.2026</doc_date>";
    const struct {
        const char* what;
        QByteArray body;
        int pages;
    } cases[] = {
        {"good",
         "<img_page><page_file_name>a.png</page_file_name><page_image>QUJD\r\nREVG</page_image></"
         "img_page></img>",
         1},
        {"bad base64",
         "<img_page><page_file_name>a.png</page_file_name><page_image>QU*D</page_image></"
         "img_page></img>",
         0},
        {"not a zip",
         "<img_page><page_file_name>a.bmp</page_file_name><page_zip_status>1</page_zip_status>"
         "<page_image>QUJD</page_image></img_page></img>",
         0},
        {"truncated", "<img_page><page_file_name>a.png</page_file_name><page_ima", 0},
    };
    // Each damaged page leaves the document with no pages while the header fields survive. The
    // truncated case is checked only for having no pages.
    for (const auto& c : cases) {
        TImfxImageDoc doc;
        doc.LoadFromBuffer(head + c.body);
        EXPECT_EQ(doc.PageCount(), c.pages) << c.what;
        if (QByteArray(c.what) != "truncated") {
            EXPECT_EQ(doc.FDocCode, QStringLiteral("11")) << c.what;
            EXPECT_EQ(doc.FDocNum, QStringLiteral("N№1")) << c.what;
            EXPECT_EQ(doc.FDocDate, QDate(2026, 3, 1)) << c.what;
        }
    }
    TImfxImageDoc other;
    // A document whose root element is not img yields no pages.
    other.LoadFromBuffer("<?xml version=\"1.0\"?><cor/>");
    EXPECT_EQ(other.PageCount(), 0);
    // A page larger than allowed drops the pages.
    TImfxImageDoc big;
    TImfxReadLimits limits;
    // The good page's eight base64 characters decode to six bytes, more than the two allowed, so
    // the page is dropped.
    limits.MaxPageBytes = 2;
    big.LoadFromBuffer(head + cases[0].body, limits);
    EXPECT_EQ(big.PageCount(), 0);
}

// The fuzz seeds are real packages and documents, so mutations start from the good path.
TEST(ImfxSeeds, SeedsAreAccepted) {
    // CheckImfxPackage returns -1 for an acceptable package and otherwise describes the refusal in
    // detail.
    for (const char* name : {"plain.imfx", "with_docs.imfx", "cert1251.imfx"}) {
        QString detail;
        EXPECT_EQ(
            CheckImfxPackage(ReadAll(QStringLiteral(PELMO_FUZZ_CORPUS "/imfx/") + name), &detail),
            -1)
            << name << ": " << detail.toStdString();
    }
    for (const char* name : {"png.xml", "zipped_bmp.xml"}) {
        TImfxImageDoc doc;
        QString error;
        doc.LoadFromBuffer(ReadAll(QStringLiteral(PELMO_FUZZ_CORPUS "/imgdoc/") + name), {},
                           &error);
        EXPECT_GE(doc.PageCount(), 1) << name << ": " << error.toStdString();
        // The first page of each seed document must decode to an image 2 pixels wide.
        EXPECT_TRUE(QImage::fromData(*doc.Pages[0].Object.FStream).width() == 2) << name;
    }
}

TEST_P(ImfxPackages, RoundTripIntoAnotherDatabase) {
    QSqlDatabase db = src->Db();
    // Both clients carry Cyrillic, quotes and a separate country name. The certificate XML folds
    // the country name into the address, and the import splits it out again.
    const int exporter = InsertClient(
        db, QStringLiteral("12345678"), QStringLiteral("ТОВ \"Експорт\""),
        QStringLiteral("вул. Хрещатик, 1, Київ"), QStringLiteral("UA"), QStringLiteral("UKRAINE"));
    const int consignee = InsertClient(
        db, QStringLiteral("PL999"), QStringLiteral("Odbiorca sp. z o.o."),
        QStringLiteral("ul. Długa 5, Gdańsk"), QStringLiteral("PL"), QStringLiteral("Poland"));
    // Three goods lines, numbered 7 to 9 in the source.
    const int corId = InsertCert(db, exporter, consignee, 3);
    ASSERT_NO_FATAL_FAILURE(AttachDocuments(corId));

    const QString file = work.filePath(DefaultImfxFileName(corId));
    // The callback returns true to keep the build going; the test only requires that it is called.
    int progressCalls = 0;
    const TImfxBuildResult built =
        BuildImfxPackage(src->Remote(), corId, file, false, {}, [&](int, int) {
            ++progressCalls;
            return true;
        });
    ASSERT_TRUE(built.Ok) << built.Error.toStdString();
    EXPECT_GT(progressCalls, 0);
    // Documents without a readable page leave a gap in the numbers.
    EXPECT_EQ(built.Members, QStringList({QStringLiteral("cert%1.xml").arg(corId), "doc1.xml",
                                          "doc3.xml", "doclist.xml"}));

    TSafeZipReader zip;
    ASSERT_TRUE(zip.OpenFile(file));
    EXPECT_EQ(zip.MemberNames(), built.Members);
    QByteArray certXml, listXml;
    ASSERT_EQ(zip.Read(built.Members[0], certXml), TSafeZipReader::zsOk);
    // Reading the list as DOCLIST.XML succeeds, so member lookup ignores case.
    ASSERT_EQ(zip.Read("DOCLIST.XML", listXml), TSafeZipReader::zsOk);
    EXPECT_TRUE(
        certXml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?><cor><cor_type>1</cor_type>"))
        << certXml.left(120).toStdString();
    // No newline is followed by '<', so elements are written one after another with no line breaks
    // between them.
    EXPECT_FALSE(certXml.contains('\n' + QByteArray("<")));
    EXPECT_TRUE(certXml.contains(QStringLiteral("<cor_id>%1</cor_id>").arg(corId).toUtf8()));
    pugi::xml_document cert;
    ASSERT_TRUE(cert.load_buffer(certXml.constData(), size_t(certXml.size())));
    const pugi::xml_node cor = cert.child("cor");
    // The database column cor_iss_cust_name travels as cor_cust_name, with its markup characters
    // escaped by the writer and restored by the parser.
    EXPECT_EQ(cor.child("cor_fill_date").text().as_string(), std::string("20260301"));
    EXPECT_FALSE(cor.child("cor_remarks")) << "blank values are left out";
    EXPECT_FALSE(cor.child("cor_md_date"));
    EXPECT_EQ(QString::fromUtf8(cor.child("cor_cust_name").text().get()),
              QStringLiteral("Митниця <Київська> & Co"));
    // The exporter gets group 1 and an identifier that ends in its code, and its address gains the
    // country name on a new line.
    auto cl = cor.child("cor_client");
    EXPECT_EQ(cl.child("cor_cli_gr").text().as_string(), std::string("1"));
    EXPECT_EQ(cl.child("cor_cli_uori").text().as_string(), std::string("UA10012345678"));
    EXPECT_EQ(QString::fromUtf8(cl.child("cor_cli_adr").text().get()),
              QStringLiteral("вул. Хрещатик, 1, Київ\nUKRAINE"));
    cl = cl.next_sibling("cor_client");
    // The foreign consignee gets group 3 and the fixed identifier shown here.
    EXPECT_EQ(cl.child("cor_cli_gr").text().as_string(), std::string("3"));
    EXPECT_EQ(cl.child("cor_cli_uori").text().as_string(), std::string("000/0000/000000"));
    int n = 0;
    // Goods are renumbered 1, 2, 3 in the XML and keep their unit name; 12.5 is written with no
    // trailing zeros and the invoice date as yyyyMMdd.
    for (auto g = cor.child("cor_goods"); g; g = g.next_sibling("cor_goods")) {
        EXPECT_EQ(g.child("cor_g_num").text().as_int(), ++n);
        EXPECT_STREQ(g.child("cor_g_unit_name").text().as_string(), "кг");
    }
    EXPECT_EQ(n, 3);
    EXPECT_STREQ(cor.child("cor_goods").child("cor_g_quant").text().as_string(), "12.5");
    EXPECT_STREQ(cor.child("cor_goods").child("cor_g_inv_date").text().as_string(), "20260210");

    pugi::xml_document list;
    ASSERT_TRUE(list.load_buffer(listXml.constData(), size_t(listXml.size())));
    const pugi::xml_node l = list.child("cor");
    // The list carries version 3, the exporter's code as sender and the build moment. For each
    // entry, the member it names must exist and its CRC must equal ImfxCrc32 of the member bytes.
    // An unsigned package has no Protection element.
    EXPECT_STREQ(l.attribute("version").as_string(), "3");
    EXPECT_STREQ(l.child("SenderCode").text().as_string(), "12345678");
    EXPECT_STREQ(l.child("SenderProgName").text().as_string(), "Pelmo");
    EXPECT_EQ(QString::fromUtf8(l.child("CreationDate").text().get()),
              built.Moment.toString("yyyyMMdd'T'HHmmss"));
    QStringList ids, crcs;
    for (auto d = l.child("Document"); d; d = d.next_sibling("Document")) {
        ids << QString::fromUtf8(d.child("ID").text().get()) + "/" +
                   d.child("DocCode").text().get();
        QByteArray member;
        ASSERT_EQ(zip.Read(QString::fromUtf8(d.child("FileName").text().get()), member),
                  TSafeZipReader::zsOk);
        EXPECT_EQ(d.child("CRC").text().as_int(), ImfxCrc32(member));
        EXPECT_FALSE(d.child("Protection"));
    }
    // The ID of the certificate and the IDs of the attached documents each count from 1, with
    // codes 86 and 43, and the list does not list itself. The second entry's Description holds the
    // document code.
    EXPECT_EQ(ids, QStringList({"1/86", "1/43", "2/43"}));
    EXPECT_STREQ(
        l.child("Document").next_sibling("Document").child("Description").text().as_string(),
        "1101");

    // Into another database: twice.
    std::unique_ptr<TTestDatabase> dst;
    // A fresh database of the same engine receives the package twice.
    ASSERT_NO_FATAL_FAILURE(OpenEngineDatabase(GetParam(), dst));
    QTemporaryDir into;
    TImfxImportOptions options;
    options.ImagesFolder = into.path();
    const TImfxImportResult first = ImportImfxPackage(dst->Remote(), file, options);
    ASSERT_GT(first.CorId, 0) << first.Detail.toStdString();
    EXPECT_EQ(first.Message, -1);
    // The first import adds both clients. The second finds them by identity and adds none, yet
    // still creates a new certificate with a larger id.
    EXPECT_EQ(first.ClientsAdded, 2);
    const TImfxImportResult second = ImportImfxPackage(dst->Remote(), file, options);
    ASSERT_GT(second.CorId, first.CorId);
    EXPECT_EQ(second.ClientsAdded, 0);
    QSqlDatabase d = dst->Db();
    EXPECT_EQ(Count(d, "cert"), 2);
    EXPECT_EQ(Count(d, "cert_client"), 2);
    // Two certificates of three goods lines each.
    EXPECT_EQ(Count(d, "cert_goods"), 6);

    auto value = [&](const QString& Sql, const QVariantList& Args = {}) {
        return Scalar(d, Sql, Args).toString();
    };
    EXPECT_EQ(value("SELECT cor_dest_name FROM cert WHERE cor_id = ?", {first.CorId}),
              QStringLiteral("Польща"));
    EXPECT_EQ(value("SELECT cor_iss_cust_name FROM cert WHERE cor_id = ?", {first.CorId}),
              QStringLiteral("Митниця <Київська> & Co"));
    EXPECT_EQ(value("SELECT order_docs FROM cert WHERE cor_id = ?", {first.CorId}),
              QStringLiteral("1. 15 від 01.03.2026 p."));
    EXPECT_EQ(Scalar(d, "SELECT cor_fill_date FROM cert WHERE cor_id = ?", {first.CorId}).toDate(),
              QDate(2026, 3, 1));
    // An absent date stays NULL, while date_modify is filled in by the import.
    EXPECT_TRUE(Scalar(d, "SELECT cor_md_date FROM cert WHERE cor_id = ?", {first.CorId}).isNull());
    EXPECT_FALSE(
        Scalar(d, "SELECT date_modify FROM cert WHERE cor_id = ?", {first.CorId}).isNull());
    EXPECT_EQ(
        value("SELECT cor_trn_detail FROM cert WHERE cor_id = ?", {first.CorId}).remove(u'\r'),
        QStringLiteral("Авто\nAA1234BB"));
    // Goods renumbered from 1.
    EXPECT_EQ(
        value("SELECT MIN(cor_g_num) || '-' || MAX(cor_g_num) FROM cert_goods WHERE cor_id = ?",
              {first.CorId}),
        "1-3");
    EXPECT_DOUBLE_EQ(Scalar(d,
                            "SELECT cor_g_quant FROM cert_goods WHERE cor_id = ? AND cor_g_num = 2",
                            {first.CorId})
                         .toDouble(),
                     13.5);
    // The country name is cut from the address again and kept apart.
    const int cli1 =
        Scalar(d, "SELECT cor_cli1_id FROM cert WHERE cor_id = ?", {second.CorId}).toInt();
    EXPECT_EQ(cli1,
              Scalar(d, "SELECT cor_cli1_id FROM cert WHERE cor_id = ?", {first.CorId}).toInt());
    EXPECT_EQ(value("SELECT cor_cli_adr FROM cert_client WHERE cor_cli_id = ?", {cli1}),
              QStringLiteral("вул. Хрещатик, 1, Київ"));
    EXPECT_EQ(value("SELECT cor_cli_cnt_name FROM cert_client WHERE cor_cli_id = ?", {cli1}),
              QStringLiteral("UKRAINE"));
    EXPECT_EQ(value("SELECT cor_cli_name FROM cert_client WHERE cor_cli_id = ?", {cli1}),
              QStringLiteral("ТОВ \"Експорт\""));

    // The documents with their pages, the files written once per import.
    TImfxImageDocuments back;
    back.SetDatabase(d);
    back.SetCorID(first.CorId);
    // Only the two documents with readable pages arrive. Their page files sit in the images folder
    // under the lower-cased package names.
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.At(0).FDocCode, QStringLiteral("1101"));
    EXPECT_EQ(back.At(0).FDocNum, QStringLiteral("15"));
    EXPECT_EQ(back.At(0).FDocDate, QDate(2026, 3, 1));
    ASSERT_EQ(back.At(0).PageCount(), 2);
    EXPECT_EQ(QFileInfo(back.At(0).Pages[0].FileName).fileName(), QStringLiteral("scan1.png"));
    EXPECT_EQ(ReadAll(back.At(0).Pages[0].FileName), ReadAll(pages[0]));
    EXPECT_EQ(ReadAll(back.At(0).Pages[1].FileName), ReadAll(pages[1]))
        << "the zipped bitmap comes back whole";
    EXPECT_EQ(ReadAll(back.At(1).Pages[0].FileName), ReadAll(pages[2]));
    // cert_img records the byte size of each page written.
    EXPECT_EQ(Scalar(d, "SELECT filesize FROM cert_img WHERE filename = ?",
                     {back.At(1).Pages[0].FileName})
                  .toLongLong(),
              ReadAll(pages[2]).size());
    // Six files, three pages per import. In the second import scan1.png was already taken, so the
    // page was written as scan1(1).png.
    EXPECT_EQ(QDir(into.path()).entryList(QDir::Files).size(), 6);
    EXPECT_TRUE(QFileInfo::exists(QDir(into.path()).filePath("scan1(1).png")));
}

TEST_P(ImfxPackages, CertificateWithoutClientsOrDocuments) {
    // A certificate with no clients, no documents and one goods line.
    const int corId = InsertCert(src->Db(), 0, 0, 1);
    const QString file = work.filePath("plain.imfx");
    const TImfxBuildResult built = BuildImfxPackage(src->Remote(), corId, file, false);
    ASSERT_TRUE(built.Ok) << built.Error.toStdString();
    // Only the certificate and the list are packed; with no exporter, the list has no sender code
    // or name.
    EXPECT_EQ(built.Members.size(), 2);
    TSafeZipReader zip;
    ASSERT_TRUE(zip.OpenFile(file));
    QByteArray cert, list;
    zip.Read(built.Members[0], cert);
    zip.Read("doclist.xml", list);
    EXPECT_FALSE(cert.contains("cor_client"));
    EXPECT_FALSE(list.contains("SenderCode"));
    EXPECT_FALSE(list.contains("SenderName"));
    // A failed build leaves no file behind and an older one untouched.
    WriteAll(file, "old");
    // Certificate 987654 does not exist in the fresh database, so the build fails and the file
    // must still hold "old".
    EXPECT_FALSE(BuildImfxPackage(src->Remote(), 987654, file, false).Ok);
    EXPECT_EQ(ReadAll(file), QByteArray("old"));
}

// Fields a descriptor added travel under their own names into a database
// that has them; one that lacks them takes the rest.
TEST_P(ImfxPackages, AddedFieldsTravelWithTheCertificate) {
    // addFields creates these columns in the source and in the first destination. Values are then
    // set on the certificate, on the exporter and only on the goods line numbered 8.
    const char* const added[] = {"ALTER TABLE cert ADD COLUMN cor_route VARCHAR(40)",
                                 "ALTER TABLE cert_client ADD COLUMN cor_cli_phone VARCHAR(20)",
                                 "ALTER TABLE cert_goods ADD COLUMN cor_g_hs VARCHAR(12)"};
    // Statements of the schema are not prepared (PostgreSQL takes none).
    auto addFields = [&](QSqlDatabase Db) {
        for (const char* sql : added) {
            QSqlQuery q(Db);
            // A failing ASSERT ends only the lambda, so callers wrap addFields in
            // ASSERT_NO_FATAL_FAILURE.
            ASSERT_TRUE(q.exec(QLatin1String(sql)))
                << sql << ": " << q.lastError().text().toStdString();
        }
    };
    QSqlDatabase db = src->Db();
    ASSERT_NO_FATAL_FAILURE(addFields(db));
    const int exporter = InsertClient(db, "12345678", "Exporter", "Kyiv", "UA", "UKRAINE");
    const int corId = InsertCert(db, exporter, 0, 2);
    Exec(db, "UPDATE cert SET cor_route = 'Kyiv - Berlin' WHERE cor_id = ?", {corId});
    Exec(db, "UPDATE cert_client SET cor_cli_phone = '+380 44' WHERE cor_cli_id = ?", {exporter});
    Exec(db, "UPDATE cert_goods SET cor_g_hs = '1512' WHERE cor_id = ? AND cor_g_num = 8", {corId});
    const QString file = work.filePath("added.imfx");
    const TImfxBuildResult built = BuildImfxPackage(src->Remote(), corId, file, false);
    ASSERT_TRUE(built.Ok) << built.Error.toStdString();

    // One database at a time: the clients of a test share their connections' names.
    src.reset();
    QTemporaryDir into;
    TImfxImportOptions options;
    options.ImagesFolder = into.path();
    std::unique_ptr<TTestDatabase> dst;
    ASSERT_NO_FATAL_FAILURE(OpenEngineDatabase(GetParam(), dst));
    ASSERT_NO_FATAL_FAILURE(addFields(dst->Db()));
    const TImfxImportResult r = ImportImfxPackage(dst->Remote(), file, options);
    ASSERT_GT(r.CorId, 0) << r.Detail.toStdString();
    QSqlDatabase d = dst->Db();
    EXPECT_EQ(Scalar(d, "SELECT cor_route FROM cert WHERE cor_id = ?", {r.CorId}).toString(),
              "Kyiv - Berlin");
    EXPECT_EQ(Scalar(d,
                     "SELECT cor_cli_phone FROM cert_client c JOIN cert ON cor_cli1_id = "
                     "c.cor_cli_id WHERE cor_id = ?",
                     {r.CorId})
                  .toString(),
              "+380 44");
    EXPECT_EQ(
        Scalar(d, "SELECT cor_g_hs FROM cert_goods WHERE cor_id = ? AND cor_g_num = 2", {r.CorId})
            .toString(),
        "1512");
    EXPECT_TRUE(
        Scalar(d, "SELECT cor_g_hs FROM cert_goods WHERE cor_id = ? AND cor_g_num = 1", {r.CorId})
            .isNull());

    // The handle copy is dropped before the destination is closed. A fresh database without the
    // added columns then imports the same package and still gets its two goods lines.
    d = QSqlDatabase();
    dst.reset();
    ASSERT_NO_FATAL_FAILURE(OpenEngineDatabase(GetParam(), dst));
    const TImfxImportResult p = ImportImfxPackage(dst->Remote(), file, options);
    ASSERT_GT(p.CorId, 0) << p.Detail.toStdString();
    EXPECT_EQ(Count(dst->Db(), "cert_goods"), 2);
}

// The signed form: each member's .p7s, made here by the openssl command line
// with a test CA, verifies against that CA and carries the member.
TEST_P(ImfxPackages, SignedMembersVerifyWithOpenssl) {
    // A scratch PKI in the work folder: a self-signed CA, a signer key with its request, and the
    // signer certificate issued by that CA.
    const QString ca = work.filePath("ca.pem"), caKey = work.filePath("ca.key");
    const QString key = work.filePath("signer.key"), csr = work.filePath("signer.csr"),
                  crt = work.filePath("signer.pem");
    // Success means a normal finish with exit code 0; a run that hangs is given up after 60
    // seconds.
    auto openssl = [&](const QStringList& Args) {
        QProcess p;
        p.start("openssl", Args);
        p.waitForFinished(60000);
        return p.exitCode() == 0 && p.exitStatus() == QProcess::NormalExit;
    };
    ASSERT_TRUE(openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", caKey, "-out",
                         ca, "-days", "365", "-subj", "/CN=Pelmo Test CA"}));
    ASSERT_TRUE(openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
                         "-subj", "/CN=Exporter"}));
    ASSERT_TRUE(openssl({"x509", "-req", "-in", csr, "-CA", ca, "-CAkey", caKey, "-CAcreateserial",
                         "-out", crt, "-days", "365"}));
    // Signs each file into DER CMS with the content attached and writes it next to the file as its
    // base name plus Ext, so doc1.xml becomes doc1.p7s. The first failure refuses the whole set.
    const TImfxSigner signer = [&](const QStringList& Files, const QString& Ext, QString*) {
        for (const QString& f : Files)
            if (!openssl({"cms", "-sign", "-binary", "-nodetach", "-outform", "DER", "-in", f,
                          "-signer", crt, "-inkey", key, "-out",
                          QFileInfo(f).path() + "/" + QFileInfo(f).completeBaseName() + Ext}))
                return false;
        return true;
    };
    const int corId = InsertCert(src->Db(), 0, 0, 2);
    ASSERT_NO_FATAL_FAILURE(AttachDocuments(corId));
    const QString file = work.filePath("signed.imfx");
    const TImfxBuildResult built = BuildImfxPackage(src->Remote(), corId, file, true, signer);
    ASSERT_TRUE(built.Ok) << built.Error.toStdString();
    const QString cert = QStringLiteral("cert%1").arg(corId);
    // Signature members follow the four XML members in the same order, and the list has its own
    // signature.
    EXPECT_EQ(built.Members, QStringList({cert + ".xml", "doc1.xml", "doc3.xml", "doclist.xml",
                                          cert + ".p7s", "doc1.p7s", "doc3.p7s", "doclist.p7s"}));
    TSafeZipReader zip;
    ASSERT_TRUE(zip.OpenFile(file));
    QByteArray list;
    zip.Read("doclist.xml", list);
    // For each member the list records a Protection block with method 1, not self-signed, and the
    // name of the signature file.
    EXPECT_TRUE(list.contains(
        ("<Protection><MethodID>1</MethodID><SelfSigned>0</SelfSigned><SignFileName>" + cert +
         ".p7s</SignFileName>")
            .toUtf8()));
    EXPECT_TRUE(list.contains("<SignFileName>doc3.p7s</SignFileName>"));
    // Verifying against the CA writes out the attached content, which must be exactly the member's
    // bytes.
    for (const QString& m : {cert, QStringLiteral("doc1"), QStringLiteral("doclist")}) {
        QByteArray xml, p7s;
        ASSERT_EQ(zip.Read(m + ".xml", xml), TSafeZipReader::zsOk);
        ASSERT_EQ(zip.Read(m + ".p7s", p7s), TSafeZipReader::zsOk);
        WriteAll(work.filePath("check.p7s"), p7s);
        ASSERT_TRUE(
            openssl({"cms", "-verify", "-binary", "-inform", "DER", "-in",
                     work.filePath("check.p7s"), "-CAfile", ca, "-out", work.filePath("content")}))
            << m.toStdString();
        EXPECT_EQ(ReadAll(work.filePath("content")), xml) << m.toStdString();
    }
    // A refusing signer: no package, nothing left.
    const QString refused = work.filePath("refused.imfx");
    // The signer returns false at once, so the build must fail without creating the file.
    const TImfxBuildResult no =
        BuildImfxPackage(src->Remote(), corId, refused, true,
                         [](const QStringList&, const QString&, QString*) { return false; });
    EXPECT_FALSE(no.Ok);
    EXPECT_FALSE(QFileInfo::exists(refused));
}

// Hostile and damaged packages: each refused with its message, the database
// and the images folder left as they were.
TEST_P(ImfxPackages, HostilePackagesChangeNothing) {
    // The client has an empty country name.
    const int corId = InsertCert(src->Db(), InsertClient(src->Db(), "1", "A", "B", "UA", ""), 0, 2);
    ASSERT_NO_FATAL_FAILURE(AttachDocuments(corId));
    const QString good = work.filePath("good.imfx");
    ASSERT_TRUE(BuildImfxPackage(src->Remote(), corId, good, false).Ok);
    TSafeZipReader zip;
    ASSERT_TRUE(zip.OpenFile(good));
    // Members of the good package by name; every hostile case below edits a copy of this map.
    QMap<QString, QByteArray> members;
    for (const QString& name : zip.MemberNames())
        zip.Read(name, members[name]);
    const QString certName = QStringLiteral("cert%1.xml").arg(corId);

    // Members changed on purpose get their checksums in the list mended, so that
    // the change itself is what the import meets.
    auto mendCrcs = [](QMap<QString, QByteArray>& M) {
        QByteArray& list = M["doclist.xml"];
        for (qsizetype at = list.indexOf("<FileName>"); at >= 0;
             at = list.indexOf("<FileName>", at + 1)) {
            const qsizetype end = list.indexOf("</FileName>", at);
            const QString name = QString::fromUtf8(list.mid(at + 10, end - at - 10));
            const qsizetype crc = list.indexOf("<CRC>", end), crcEnd = list.indexOf("</CRC>", crc);
            if (crc < 0 || !M.contains(name)) continue;
            list.replace(crc + 5, crcEnd - crc - 5, QByteArray::number(ImfxCrc32(M[name])));
        }
    };
    // M is taken by value, so the mending and edits never reach members. QMap iterates in key
    // order, so the rebuilt archive holds its members sorted by name. Mend false keeps the list's
    // old checksums.
    auto pack = [&](const QString& Name, QMap<QString, QByteArray> M, bool Mend = true) {
        if (Mend) mendCrcs(M);
        TZipWriter w;
        EXPECT_TRUE(w.Create(work.filePath(Name)));
        for (auto it = M.begin(); it != M.end(); ++it)
            w.AddBytes(it.key(), it.value());
        EXPECT_TRUE(w.Close());
        return work.filePath(Name);
    };
    // Each of these helpers returns a copy of the good members with one textual replacement in one
    // member.
    auto withList = [&](const QByteArray& From, const QByteArray& To) {
        auto m = members;
        m["doclist.xml"].replace(From, To);
        return m;
    };
    auto withCert = [&](const QByteArray& From, const QByteArray& To) {
        auto m = members;
        m[certName].replace(From, To);
        return m;
    };
    auto withDoc = [&](const QByteArray& From, const QByteArray& To) {
        auto m = members;
        m["doc1.xml"].replace(From, To);
        return m;
    };
    // Moves the list's second Document, the first attached one, in front of the certificate's
    // entry. 11 is the length of </Document>.
    auto attachedFirst = members;
    {
        QByteArray& l = attachedFirst["doclist.xml"];
        const qsizetype first = l.indexOf("<Document>");
        const qsizetype second = l.indexOf("<Document>", first + 1);
        const qsizetype end = l.indexOf("</Document>", second) + 11;
        const QByteArray attached = l.mid(second, end - second);
        l.remove(second, end - second);
        l.insert(first, attached);
    }
    // A member of 64 MB of zeros, eight times the limit below, a few dozen KB packed.
    auto bomb = members;
    // 64 << 20 is 67,108,864 bytes, eight times MaxMemberBytes of 8 << 20 set below.
    bomb["doc1.xml"] = QByteArray(64 << 20, '\0');
    QByteArray truncated = ReadAll(good);
    // Half the archive, which cuts off the central directory kept at the end of a ZIP.
    truncated.truncate(truncated.size() / 2);
    WriteAll(work.filePath("truncated.imfx"), truncated);
    WriteAll(work.filePath("text.imfx"), "not a zip at all");
    // The same package claiming a smaller size for its member than it holds.
    QByteArray lying = ReadAll(pack("lying.imfx", bomb));
    {
        const QByteArray name = "doc1.xml";
        // Each occurrence of the name is checked for a local header signature 30 bytes before it
        // or a central header signature 46 bytes before it. The uncompressed size then sits 22 or
        // 24 bytes into that header, and it is overwritten with little-endian 16.
        for (qsizetype at = lying.indexOf(name); at >= 0; at = lying.indexOf(name, at + 1)) {
            // Local header: uncompressed size 4 bytes before the name length fields; central header
            // likewise.
            const bool local = at >= 30 && lying.mid(at - 30, 4) == QByteArray("PK\x03\x04", 4);
            const bool central = at >= 46 && lying.mid(at - 46, 4) == QByteArray("PK\x01\x02", 4);
            const qsizetype sizeAt = local ? at - 30 + 22 : central ? at - 46 + 24 : -1;
            if (sizeAt >= 0) lying.replace(sizeAt, 4, QByteArray("\x10\x00\x00\x00", 4));
        }
    }
    WriteAll(work.filePath("lying.imfx"), lying);

    // message is what ImportImfxPackage must report. The loop expects CorId -1 alongside message 2
    // and CorId 0 alongside message 0.
    const struct {
        const char* what;
        QString file;
        int message;
    } cases[] = {
        {"traversal member name",
         pack("t1.imfx", withList("<FileName>doc1.xml", "<FileName>../../doc1.xml")), 0},
        {"absolute member name",
         pack("t2.imfx", withList("<FileName>doc1.xml", "<FileName>/tmp/doc1.xml")), 0},
        {"document before its certificate", pack("t3.imfx", attachedFirst), 0},
        {"DocCode not a number",
         pack("t4.imfx", withList("<DocCode>43</DocCode>", "<DocCode>4x</DocCode>")), 0},
        {"no certificate",
         pack("t5.imfx", withList("<DocCode>86</DocCode>", "<DocCode>87</DocCode>")), 0},
        {"no document list",
         [&] {
             auto m = members;
             m.remove("doclist.xml");
             return pack("t6.imfx", m);
         }(),
         0},
        {"missing certificate member",
         [&] {
             auto m = members;
             m.remove(certName);
             return pack("t7.imfx", m);
         }(),
         2},
        {"missing attached member",
         [&] {
             auto m = members;
             m.remove("doc3.xml");
             return pack("t8.imfx", m);
         }(),
         2},
        {"third client",
         pack("t9.imfx",
              withCert("<cor_client>",
                       "<cor_client><cor_cli_name>X</cor_cli_name></cor_client>"
                       "<cor_client><cor_cli_name>Y</cor_cli_name></cor_client><cor_client>")),
         2},
        {"damaged certificate XML", pack("t10.imfx", withCert("</cor>", "")), 2},
        {"zip bomb", pack("bomb.imfx", bomb), 2},
        // The list's checksums are checked always.
        {"member changed after the list was made",
         pack("crc.imfx", withCert("Київ", "Львів"), false), 0},
        {"checksum missing",
         pack(
             "nocrc.imfx",
             [&] {
                 // Renaming both CRC tags leaves every list entry without a checksum.
                 auto m = withList("<CRC>", "<CRCX>");
                 m["doclist.xml"].replace("</CRC>", "</CRCX>");
                 return m;
             }(),
             false),
         0},
        // One member listed twice would be written twice.
        {"member listed twice",
         pack("twice.imfx", withList("<FileName>doc3.xml", "<FileName>doc1.xml")), 0},
        {"lying size", work.filePath("lying.imfx"), 2},
        {"truncated archive", work.filePath("truncated.imfx"), 0},
        {"not an archive", work.filePath("text.imfx"), 0},
        {"missing file", work.filePath("nowhere.imfx"), 0},
    };
    QSqlDatabase db = src->Db();
    // Row counts before the loop; each refused case must leave all five unchanged.
    const int certs = Count(db, "cert"), clients = Count(db, "cert_client"),
              goods = Count(db, "cert_goods"), docs = Count(db, "cert_docs"),
              imgs = Count(db, "cert_img");
    QTemporaryDir into;
    TImfxImportOptions options;
    options.ImagesFolder = into.path();
    // 8 MiB per member, so the 64 MiB bomb and the lying member both exceed it.
    options.MaxMemberBytes = 8 << 20;
    for (const auto& c : cases) {
        const TImfxImportResult r = ImportImfxPackage(src->Remote(), c.file, options);
        EXPECT_EQ(r.Message, c.message) << c.what << ": " << r.Detail.toStdString();
        EXPECT_LE(r.CorId, 0) << c.what;
        EXPECT_EQ(r.CorId, c.message == 2 ? -1 : 0) << c.what;
        EXPECT_EQ(Count(db, "cert"), certs) << c.what;
        EXPECT_EQ(Count(db, "cert_client"), clients) << c.what;
        EXPECT_EQ(Count(db, "cert_goods"), goods) << c.what;
        EXPECT_EQ(Count(db, "cert_docs"), docs) << c.what;
        EXPECT_EQ(Count(db, "cert_img"), imgs) << c.what;
        // No page, staging file or folder may remain in the images folder after a refusal.
        EXPECT_TRUE(QDir(into.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty())
            << c.what;
        // CheckImfxPackage, given only the bytes, must reach the same message as the import for
        // each file that exists.
        if (QFileInfo::exists(c.file) && c.message >= 0) {
            EXPECT_EQ(CheckImfxPackage(ReadAll(c.file)), c.message) << c.what;
        }
    }
    // Stopped late, after page files were written: they are removed again.
    TImfxImportOptions stopping = options;
    // Progress refuses only the final step, where Done equals Total.
    stopping.Progress = [](int Done, int Total) { return Done < Total; };
    const TImfxImportResult stopped = ImportImfxPackage(src->Remote(), good, stopping);
    // The good package, stopped at its last step, gives message 2 and keeps no row and no file.
    EXPECT_EQ(stopped.Message, 2);
    EXPECT_EQ(Count(db, "cert"), certs);
    EXPECT_EQ(Count(db, "cert_img"), imgs);
    EXPECT_TRUE(QDir(into.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());

    // Page names from a package stay inside the images folder and are images.
    auto evil = withDoc("<page_file_name>scan1.png", "<page_file_name>../../evil.png");
    // doc1's first page gets a traversal name and doc3's page a runnable type. The import still
    // succeeds but writes only the untouched scan2.bmp.
    evil = [&] {
        auto m = evil;
        m["doc3.xml"].replace("<page_file_name>invoice.jpg", "<page_file_name>run.desktop");
        return m;
    }();
    const TImfxImportResult r = ImportImfxPackage(src->Remote(), pack("evil.imfx", evil), options);
    ASSERT_GT(r.CorId, 0) << r.Detail.toStdString();
    EXPECT_EQ(QDir(into.path()).entryList(QDir::Files), QStringList({"scan2.bmp"}));
    EXPECT_FALSE(QFileInfo::exists(QDir(into.path()).filePath("../../evil.png")));

    // The messages name the file in the interface language.
    LanguageScope uk(1058);
    EXPECT_EQ(ImfxImportMessage(0, "a.imfx"),
              QStringLiteral("Файл a.imfx\r\nне містить електронних копій сертифікатів."));
}

// The command line on its own embedded database: import, export again, refuse.
TEST_P(ImfxPackages, CommandLine) {
    // The admin executable opens its own configured database, which is only set up here for
    // SQLite.
    if (GetParam() != TEngine::SQLite)
        GTEST_SKIP() << "the command line works on the configured database";
    const int corId = InsertCert(
        src->Db(), InsertClient(src->Db(), "12345678", "Експортер", "Адреса", "UA", ""), 0, 3);
    ASSERT_NO_FATAL_FAILURE(AttachDocuments(corId));
    const QString package = work.filePath("in.imfx");
    ASSERT_TRUE(BuildImfxPackage(src->Remote(), corId, package, false).Ok);
    QTemporaryDir data, runtime;
    // Runs the admin executable with its data, runtime and home folders pointed at temporary
    // folders and waits up to two minutes. It returns the exit code, stdout and stderr.
    auto admin = [&](const QStringList& Args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PELMO_DATA_DIR", data.path());
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("HOME", data.path());
        p.setProcessEnvironment(env);
        p.start(PELMO_ADMIN_EXE, Args);
        EXPECT_TRUE(p.waitForFinished(120000));
        return std::make_tuple(p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                               QString::fromUtf8(p.readAllStandardError()));
    };
    auto [code, out, err] = admin({"import-imfx", package});
    ASSERT_EQ(code, 0) << err.toStdString();
    // The import prints the new certificate id and a count of one client; the captured id feeds
    // the export below.
    static const QRegularExpression idRe("certificate (\\d+) imported, 1 client");
    const auto m = idRe.match(out);
    ASSERT_TRUE(m.hasMatch()) << out.toStdString();
    const QString again = work.filePath("again.imfx");
    std::tie(code, out, err) = admin({"export-imfx", "--cert", m.captured(1), "--out", again});
    ASSERT_EQ(code, 0) << err.toStdString();
    TSafeZipReader a, b;
    ASSERT_TRUE(a.OpenFile(package));
    ASSERT_TRUE(b.OpenFile(again));
    QByteArray docA, docB;
    a.Read("doc3.xml", docA);
    b.Read("doc2.xml", docB); // the document without pages did not travel
    EXPECT_EQ(docA, docB) << "the page comes back byte for byte";
    // Four members: the certificate, two documents and the list.
    EXPECT_EQ(b.MemberNames().size(), 4);

    // A ZIP signature followed by junk must be refused with exit code 1 and a single prefixed line
    // on stderr.
    WriteAll(work.filePath("bad.imfx"), "PK\x03\x04 broken");
    std::tie(code, out, err) = admin({"import-imfx", work.filePath("bad.imfx")});
    EXPECT_EQ(code, 1);
    EXPECT_EQ(err.count(u'\n'), 1) << err.toStdString();
    EXPECT_TRUE(err.startsWith("pelmo-admin: import-imfx: ")) << err.toStdString();
    // A certificate that does not exist fails with 1 and writes no file. Leaving out --cert gives
    // exit code 2 instead.
    std::tie(code, out, err) =
        admin({"export-imfx", "--cert", "999999", "--out", work.filePath("none.imfx")});
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(QFileInfo::exists(work.filePath("none.imfx")));
    std::tie(code, out, err) = admin({"export-imfx", "--out", work.filePath("none.imfx")});
    EXPECT_EQ(code, 2);

    // Signed by the signing library with a key given for unattended use.
    auto openssl = [&](const QStringList& Args) {
        QProcess p;
        p.start("openssl", Args);
        p.waitForFinished(60000);
        return p.exitCode() == 0;
    };
    const QString ca = work.filePath("ca.pem"), caKey = work.filePath("ca.key"),
                  key = work.filePath("s.key"), csr = work.filePath("s.csr"),
                  crt = work.filePath("s.pem"), p12 = work.filePath("s.p12");
    ASSERT_TRUE(openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", caKey, "-out",
                         ca, "-days", "365", "-subj", "/CN=Pelmo Test CA"}));
    ASSERT_TRUE(openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
                         "-subj", "/CN=Exporter"}));
    ASSERT_TRUE(openssl({"x509", "-req", "-in", csr, "-CA", ca, "-CAkey", caKey, "-CAcreateserial",
                         "-out", crt, "-days", "365"}));
    // The signer key and certificate are bundled into a PKCS#12 file with a password kept in a
    // file. The two environment variables point the admin run at them and are cleared right after,
    // so later runs export unsigned.
    ASSERT_TRUE(openssl(
        {"pkcs12", "-export", "-inkey", key, "-in", crt, "-out", p12, "-passout", "pass:secret"}));
    WriteAll(work.filePath("pass.txt"), "secret\n");
    qputenv("PELMO_EDS_KEYFILE", p12.toUtf8());
    qputenv("PELMO_EDS_PASSWORD_FILE", work.filePath("pass.txt").toUtf8());
    const QString signedFile = work.filePath("signed.imfx");
    std::tie(code, out, err) =
        admin({"export-imfx", "--cert", m.captured(1), "--out", signedFile, "--signed"});
    qunsetenv("PELMO_EDS_KEYFILE");
    qunsetenv("PELMO_EDS_PASSWORD_FILE");
    ASSERT_EQ(code, 0) << err.toStdString();
    TSafeZipReader s;
    ASSERT_TRUE(s.OpenFile(signedFile));
    // Eight members: four XML files and one .p7s for each.
    EXPECT_EQ(s.MemberNames().size(), 8);
    QByteArray list, sig;
    ASSERT_EQ(s.Read("doclist.xml", list), TSafeZipReader::zsOk);
    ASSERT_EQ(s.Read("doclist.p7s", sig), TSafeZipReader::zsOk);
    WriteAll(work.filePath("doclist.p7s"), sig);
    // The list's signature verifies against the CA and carries the list's bytes exactly.
    ASSERT_TRUE(
        openssl({"cms", "-verify", "-binary", "-inform", "DER", "-in", work.filePath("doclist.p7s"),
                 "-CAfile", ca, "-out", work.filePath("doclist.out")}));
    EXPECT_EQ(ReadAll(work.filePath("doclist.out")), list);

    // Read back: every signature checked against the CA given for the run.
    qputenv("PELMO_EDS_CAFILE", ca.toUtf8());
    std::tie(code, out, err) = admin({"import-imfx", signedFile});
    EXPECT_EQ(code, 0) << err.toStdString();
    EXPECT_TRUE(out.contains("Підписи пакета перевірено")) << out.toStdString();
    // A certificate member changed after signing (its checksum mended too): refused.
    QMap<QString, QByteArray> sm;
    for (const QString& name : s.MemberNames())
        s.Read(name, sm[name]);
    const QString certMember = s.MemberNames().first();
    // Raising one quantity and mending its checksum makes the list differ from what was signed, so
    // the list's own signature is what refuses the package.
    ASSERT_TRUE(sm[certMember].contains("<cor_g_quant>12.5</cor_g_quant>"));
    const qint32 oldCrc = ImfxCrc32(sm[certMember]);
    sm[certMember].replace("<cor_g_quant>12.5</cor_g_quant>", "<cor_g_quant>92.5</cor_g_quant>");
    sm["doclist.xml"].replace("<CRC>" + QByteArray::number(oldCrc) + "</CRC>",
                              "<CRC>" + QByteArray::number(ImfxCrc32(sm[certMember])) + "</CRC>");
    auto repack = [&](const QString& Name) {
        TZipWriter w;
        EXPECT_TRUE(w.Create(work.filePath(Name)));
        for (auto it = sm.begin(); it != sm.end(); ++it)
            w.AddBytes(it.key(), it.value());
        EXPECT_TRUE(w.Close());
        return work.filePath(Name);
    };
    std::tie(code, out, err) = admin({"import-imfx", repack("tampered.imfx")});
    EXPECT_EQ(code, 1) << out.toStdString();
    EXPECT_TRUE(err.contains("doclist.xml: підпис не відповідає вмісту")) << err.toStdString();
    // ... and the list signed again by the same key: the member's own signature refuses it.
    WriteAll(work.filePath("doclist.xml"), sm["doclist.xml"]);
    ASSERT_TRUE(openssl({"cms", "-sign", "-binary", "-nodetach", "-outform", "DER", "-in",
                         work.filePath("doclist.xml"), "-signer", crt, "-inkey", key, "-out",
                         work.filePath("doclist.p7s")}));
    sm["doclist.p7s"] = ReadAll(work.filePath("doclist.p7s"));
    std::tie(code, out, err) = admin({"import-imfx", repack("tampered2.imfx")});
    EXPECT_EQ(code, 1) << out.toStdString();
    EXPECT_TRUE(err.contains(certMember + ": підпис не відповідає вмісту")) << err.toStdString();
    // Signed by someone customs do not trust (no anchors at all here): imported, with a warning.
    qunsetenv("PELMO_EDS_CAFILE");
    std::tie(code, out, err) = admin({"import-imfx", signedFile});
    EXPECT_EQ(code, 0) << err.toStdString();
    EXPECT_TRUE(out.contains("якому митниця не довіряє")) << out.toStdString();
    EXPECT_TRUE(out.contains("CN=Exporter")) << out.toStdString();
}

// Members read back: office files among the pages, a certificate member in
// windows-1251, values cut or not readable, and the summary that says so.
TEST_P(ImfxPackages, OfficePagesEncodingsAndTheSummary) {
    const int corId = InsertCert(src->Db(), 0, 0, 1);
    // Bytes starting with the ZIP signature, as office files do, followed by filler; a shell
    // script is added as a third page.
    const QByteArray docx = QByteArray("PK\x03\x04", 4) + "word document " + QByteArray(300, 'w');
    const QByteArray xlsx = QByteArray("PK\x03\x04", 4) + "spreadsheet " + QByteArray(300, 'x');
    {
        WriteAll(QDir(images.path()).filePath("inv.docx"), docx);
        WriteAll(QDir(images.path()).filePath("goods_annex.xlsx"), xlsx);
        WriteAll(QDir(images.path()).filePath("tool.sh"), "#!/bin/sh\necho hi\n");
        TImfxImageDocuments docs;
        docs.SetDatabase(src->Db());
        auto d = std::make_unique<TImfxImageDoc>(QStringLiteral("1101"), QStringLiteral("15"),
                                                 QDate(2026, 3, 1));
        // All three go on one document in this order.
        for (const char* n : {"inv.docx", "goods_annex.xlsx", "tool.sh"})
            d->AddPage(QDir(images.path()).filePath(QLatin1String(n)));
        docs.Add(std::move(d));
        QString error;
        ASSERT_TRUE(docs.UpdateCorID(corId, false, &error)) << error.toStdString();
    }
    const QString file = work.filePath("office.imfx");
    ASSERT_TRUE(BuildImfxPackage(src->Remote(), corId, file, false).Ok);
    QTemporaryDir into;
    TImfxImportOptions options;
    options.ImagesFolder = into.path();
    LanguageScope uk(1058);
    TImfxImportResult r = ImportImfxPackage(src->Remote(), file, options);
    ASSERT_GT(r.CorId, 0) << r.Detail.toStdString();
    // Office files come back byte for byte, not runnable; the script is skipped and named.
    EXPECT_EQ(QDir(into.path()).entryList(QDir::Files),
              QStringList({"goods_annex.xlsx", "inv.docx"}));
    EXPECT_EQ(ReadAll(QDir(into.path()).filePath("inv.docx")), docx);
    EXPECT_EQ(ReadAll(QDir(into.path()).filePath("goods_annex.xlsx")), xlsx);
    // The written office files carry no execute bit for owner, group or others.
    for (const char* n : {"inv.docx", "goods_annex.xlsx"})
        EXPECT_FALSE(QFileInfo(QDir(into.path()).filePath(QLatin1String(n))).permissions() &
                     (QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther))
            << n;
    // Only the two office pages are recorded for the new certificate.
    EXPECT_EQ(
        Scalar(src->Db(), "SELECT COUNT(*) FROM cert_img WHERE cor_id = ?", {r.CorId}).toInt(), 2);
    EXPECT_EQ(r.Summary.Certificates, 1);
    EXPECT_EQ(r.Summary.Documents, 1);
    EXPECT_EQ(r.Summary.Pages, 2);
    ASSERT_EQ(r.Summary.SkippedPages.size(), 1);
    EXPECT_TRUE(r.Summary.SkippedPages[0].contains("tool.sh"))
        << r.Summary.SkippedPages[0].toStdString();
    // The summary text starts with the counts, says the package is unsigned and lists each skipped
    // page name in guillemets after a CRLF.
    const QString text = ImfxImportSummaryText(r);
    EXPECT_TRUE(text.startsWith("Сертифікатів: 1, документів: 1, сторінок записано: 2"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("Пакет не підписано")) << text.toStdString();
    EXPECT_TRUE(text.contains("Сторінки пропущено:\r\n  «tool.sh»")) << text.toStdString();

    // The certificate member in windows-1251, with a value too long for its
    // field and a date that is none.
    TSafeZipReader zip;
    ASSERT_TRUE(zip.OpenFile(file));
    QMap<QString, QByteArray> m;
    for (const QString& name : zip.MemberNames())
        zip.Read(name, m[name]);
    const QString certName = QStringLiteral("cert%1.xml").arg(corId);
    // The certificate member is rewritten in windows-1251. The declaration is changed,
    // cor_fill_name gets 150 more characters (9 + 150 = 159), and the fill date becomes 31
    // February.
    QString certText = QString::fromUtf8(m[certName]);
    certText.replace("encoding=\"UTF-8\"", "encoding=\"windows-1251\"");
    certText.replace("<cor_fill_name>Іваненко</cor_fill_name>",
                     "<cor_fill_name>Іваненко " + QString(150, u'Ї') + "</cor_fill_name>");
    certText.replace("<cor_fill_date>20260301</cor_fill_date>",
                     "<cor_fill_date>20260231</cor_fill_date>");
    // The encoder converts to the code page; hasError would show a character that the code page
    // cannot hold.
    QStringEncoder to1251("windows-1251");
    m[certName] = to1251.encode(certText);
    ASSERT_FALSE(to1251.hasError());
    ASSERT_FALSE(m[certName].contains("Іваненко")) << "now in windows-1251";
    // Mends only the certificate's checksum, the first CRC after the certificate's name in the
    // list.
    auto repack = [&](const QString& Name, QMap<QString, QByteArray> M) {
        QByteArray& list = M["doclist.xml"];
        const qsizetype at = list.indexOf("<CRC>", list.indexOf(certName.toUtf8()));
        list.replace(at + 5, list.indexOf("</CRC>", at) - at - 5,
                     QByteArray::number(ImfxCrc32(M[certName])));
        TZipWriter w;
        EXPECT_TRUE(w.Create(work.filePath(Name)));
        for (auto it = M.begin(); it != M.end(); ++it)
            w.AddBytes(it.key(), it.value());
        EXPECT_TRUE(w.Close());
        return work.filePath(Name);
    };
    QTemporaryDir into2;
    options.ImagesFolder = into2.path();
    r = ImportImfxPackage(src->Remote(), repack("cp1251.imfx", m), options);
    ASSERT_GT(r.CorId, 0) << r.Detail.toStdString();
    const QString name =
        Scalar(src->Db(), "SELECT cor_fill_name FROM cert WHERE cor_id = ?", {r.CorId}).toString();
    EXPECT_TRUE(name.startsWith("Іваненко ЇЇЇ")) << name.toStdString();
    // The 159-character value is cut to 100 and reported in Summary.Cut. The impossible date is
    // stored as NULL and reported in Summary.Unreadable.
    EXPECT_EQ(name.size(), 100);
    EXPECT_EQ(Scalar(src->Db(), "SELECT cor_iss_cust_name FROM cert WHERE cor_id = ?", {r.CorId})
                  .toString(),
              QStringLiteral("Митниця <Київська> & Co"));
    EXPECT_TRUE(
        Scalar(src->Db(), "SELECT cor_fill_date FROM cert WHERE cor_id = ?", {r.CorId}).isNull());
    ASSERT_EQ(r.Summary.Cut.size(), 1);
    EXPECT_EQ(r.Summary.Cut[0], certName + ", cor_fill_name: 159 символів, збережено 100");
    ASSERT_EQ(r.Summary.Unreadable.size(), 1);
    EXPECT_EQ(r.Summary.Unreadable[0], certName + ", cor_fill_date: «20260231»");
    // An encoding nobody knows, or bytes it cannot hold: refused with the reason.
    m[certName] = m[certName].replace("windows-1251", "x-unknown-42");
    r = ImportImfxPackage(src->Remote(), repack("unknown.imfx", m), options);
    EXPECT_EQ(r.Message, 2);
    EXPECT_TRUE(r.Detail.contains("x-unknown-42")) << r.Detail.toStdString();
    EXPECT_TRUE(ImfxImportFailureText(r, "unknown.imfx").contains("Причина: "))
        << r.Detail.toStdString();
}

// What one import may write: a total for the pages, named in the message.
TEST_P(ImfxPackages, PagesBeyondTheWriteLimitAreRefused) {
    const int corId = InsertCert(src->Db(), 0, 0, 1);
    TImfxImageDocuments docs;
    docs.SetDatabase(src->Db());
    for (int i = 0; i < 3; ++i) {
        // 400 << 10 is 409,600 bytes. Three pages make 1,228,800, above MaxWriteBytes of 1 << 20
        // (1,048,576) but below 2 << 20 (2,097,152).
        QByteArray page(400 << 10, '\0');
        for (qsizetype k = 0; k < page.size(); ++k)
            page[k] = char((k * 7919 + i) >> 3);
        const QString path = QDir(images.path()).filePath(QStringLiteral("scan%1.tif").arg(i));
        WriteAll(path, page);
        auto d =
            std::make_unique<TImfxImageDoc>(QStringLiteral("1101"), QString::number(i), QDate());
        d->AddPage(path);
        docs.Add(std::move(d));
    }
    QString error;
    ASSERT_TRUE(docs.UpdateCorID(corId, false, &error));
    const QString file = work.filePath("three.imfx");
    ASSERT_TRUE(BuildImfxPackage(src->Remote(), corId, file, false).Ok);
    QTemporaryDir into;
    TImfxImportOptions options;
    options.ImagesFolder = into.path();
    options.MaxWriteBytes = 1 << 20;
    const int certs = Count(src->Db(), "cert");
    LanguageScope uk(1058);
    const TImfxImportResult r = ImportImfxPackage(src->Remote(), file, options);
    // Message 0 names the 1 MB limit, and neither a certificate nor any file is left, hidden ones
    // included.
    EXPECT_EQ(r.Message, 0);
    EXPECT_TRUE(r.Detail.contains("більші за допустимі 1 МБ")) << r.Detail.toStdString();
    EXPECT_EQ(Count(src->Db(), "cert"), certs);
    EXPECT_TRUE(QDir(into.path())
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                    .isEmpty());
    // At 2 MiB the same package imports, which adds one certificate.
    options.MaxWriteBytes = 2 << 20;
    EXPECT_GT(ImportImfxPackage(src->Remote(), file, options).CorId, 0);

    // Another workstation holds the tables: waited for (here only briefly), then message 1.
    std::unique_ptr<TdmRemote> other = src->SecondClient(QStringLiteral("other"));
    QSqlDatabase odb = other->GetDatabase(kCertAlias);
    ASSERT_TRUE(odb.transaction());
    QSqlQuery lock(odb);
    ASSERT_TRUE(lock.exec(GetParam() == TEngine::SQLite
                              ? QStringLiteral("UPDATE cert SET cor_remarks = cor_remarks")
                              : QStringLiteral("LOCK TABLE cert IN EXCLUSIVE MODE")))
        << lock.lastError().text().toStdString();
    // A 1 ms wait makes the import give up at once, with message 1 and an untouched images folder.
    options.LockWaitMs = 1;
    QTemporaryDir into3;
    options.ImagesFolder = into3.path();
    const TImfxImportResult locked = ImportImfxPackage(src->Remote(), file, options);
    EXPECT_EQ(locked.Message, 1) << locked.Detail.toStdString();
    EXPECT_TRUE(ImfxImportFailureText(locked, "three.imfx").startsWith("Заблоковано доступ"));
    EXPECT_TRUE(QDir(into3.path())
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                    .isEmpty());
    // After the rollback the count is one above the start, because of the 2 MiB import.
    odb.rollback();
    EXPECT_EQ(Count(src->Db(), "cert"), certs + 1);
}

namespace {

// A page of Size MB of zeros packed as the page's ZIP (a few hundred KB).
QByteArray ZippedZeros(const QString& Folder, int Megabytes) {
    // Resizes an empty file to Megabytes << 20 zero bytes (300 gives 314,572,800), zips it in
    // memory as zeros.tif, deletes the file and returns the archive bytes.
    const QString path = QDir(Folder).filePath(QStringLiteral("zeros%1.bin").arg(Megabytes));
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.resize(qint64(Megabytes) << 20)); // sparse
    }
    TZipWriter w;
    QByteArray bytes;
    EXPECT_TRUE(w.CreateInMemory() && w.AddFile(QStringLiteral("zeros.tif"), path) &&
                w.Close(&bytes));
    QFile::remove(path);
    return bytes;
}

// Wraps the zipped page as a document XML with page_zip_status 1 and the archive in base64; Number
// becomes doc_num so the documents differ.
QByteArray ZippedPageDocument(const QByteArray& Zip, int Number) {
    return "<?xml version=\"1.0\" encoding=\"windows-1251\"?><img "
           "version=\"1\"><doc_code>1101</doc_code><doc_num>" +
           QByteArray::number(Number) +
           "</doc_num><img_page><page_num>1</page_num><page_file_name>zeros.tif</page_file_name>"
           "<page_zip_status>1</page_zip_status><page_image>" +
           Zip.toBase64() + "</page_image></img_page></img>";
}

// A package of a small certificate and the given documents, checksums right.
QByteArray PackageOf(const QList<QPair<QString, QByteArray>>& Docs,
                     const QStringList& Listed = {}) {
    // The certificate is listed with ID 1 and code 86. Each document follows with its own ID
    // counted from 1, ParentID 1 and code 43.
    const QByteArray cert =
        "<?xml version=\"1.0\" "
        "encoding=\"UTF-8\"?><cor><cor_type>1</cor_type><cor_lang>UA</cor_lang></cor>";
    QByteArray list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><cor "
                      "version=\"3\"><Document><ID>1</ID><DocCode>86</DocCode>"
                      "<FileName>cert1.xml</FileName><CRC>" +
                      QByteArray::number(ImfxCrc32(cert)) + "</CRC></Document>";
    // Listed defaults to each document name once. A name listed again repeats its entry, and a
    // name not in Docs gets the checksum of empty bytes.
    const QStringList names = Listed.isEmpty() ? [&] {
        QStringList n;
        for (const auto& d : Docs)
            n << d.first;
        return n;
    }() : Listed;
    int id = 0;
    for (const QString& name : names) {
        QByteArray bytes;
        for (const auto& d : Docs)
            if (d.first == name) bytes = d.second;
        list += "<Document><ID>" + QByteArray::number(++id) +
                "</ID><ParentID>1</ParentID><DocCode>43</DocCode><FileName>" + name.toUtf8() +
                "</FileName><CRC>" + QByteArray::number(ImfxCrc32(bytes)) + "</CRC></Document>";
    }
    list += "</cor>";
    TZipWriter w;
    QByteArray out;
    EXPECT_TRUE(w.CreateInMemory());
    w.AddBytes(QStringLiteral("cert1.xml"), cert);
    // Each document is zipped once, however often the list names it.
    for (const auto& d : Docs)
        w.AddBytes(d.first, d.second);
    w.AddBytes(QStringLiteral("doclist.xml"), list);
    EXPECT_TRUE(w.Close(&out));
    return out;
}

} // namespace

// Packages of a few hundred KB that unpack to gigabytes: a page beyond the page
// limit, one page listed three times, pages beyond the write limit. pelmo-admin
// refuses each within a bounded memory and leaves nothing behind.
TEST(ImfxAmplification, RefusedWithinBoundedMemory) {
    QTemporaryDir work, data, runtime;
    // A 300 MB page exceeds the 64 MB page limit. Nine 60 MB pages make 540 MB, over the 512 MB
    // write total. One 60 MB page listed three times is refused as listed twice.
    const QByteArray big = ZippedZeros(work.path(), 300);
    const QByteArray page60 = ZippedZeros(work.path(), 60);
    QList<QPair<QString, QByteArray>> many;
    for (int i = 1; i <= 9; ++i)
        many.append({QStringLiteral("doc%1.xml").arg(i), ZippedPageDocument(page60, i)});
    const struct {
        const char* what;
        QByteArray package;
        const char* reason;
    } cases[] = {
        {"a 300 MB page", PackageOf({{"doc1.xml", ZippedPageDocument(big, 1)}}),
         "doc1.xml: сторінка більша за допустимі 64 МБ"},
        {"one page listed three times",
         PackageOf({{"doc1.xml", ZippedPageDocument(page60, 1)}},
                   {"doc1.xml", "doc1.xml", "doc1.xml"}),
         "зазначено у списку документів двічі"},
        {"nine pages of 60 MB", PackageOf(many), "більші за допустимі 512 МБ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each package stays below 2 << 20 bytes, 2 MiB.
        EXPECT_LT(c.package.size(), 2 << 20);
        const QString file = work.filePath("amplifying.imfx");
        WriteAll(file, c.package);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PELMO_DATA_DIR", data.path());
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("HOME", data.path());
        env.insert("LANG", "C.UTF-8");
        p.setProcessEnvironment(env);
        p.start(PELMO_ADMIN_EXE, {"import-imfx", file});
        ASSERT_TRUE(p.waitForFinished(300000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
        EXPECT_TRUE(err.contains(QString::fromUtf8(c.reason))) << err.toStdString();
        // Nothing written: no page, no leftover of the staging folder.
        QDir pictures(QDir(data.path()).filePath("Pictures"));
        EXPECT_TRUE(
            !pictures.exists() ||
            pictures.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    }
    // The largest child's peak: far below what the pages unpack to.
    rusage usage{};
    // RUSAGE_CHILDREN reports the largest peak resident size among the children waited for, in
    // kilobytes on Linux; 1024 * 1024 KB is 1 GiB.
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
    RecordProperty("peak_kb", std::to_string(usage.ru_maxrss));
    EXPECT_LT(usage.ru_maxrss, 1024l * 1024) << "KB";
}

// Runs each ImfxPackages test once per engine and names the instance by EngineName.
INSTANTIATE_TEST_SUITE_P(Engines, ImfxPackages,
                         ::testing::Values(TEngine::SQLite, TEngine::PostgreSQL),
                         [](const auto& p) { return EngineName(p.param).toStdString(); });

} // namespace
