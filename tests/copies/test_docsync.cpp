// The window's rows carried back into the documents list: ids kept, pages
// matched by file name, deleted rows reused, temporary ids for new documents.
#include "docsync.h"

#include <QSqlDatabase>
#include <gtest/gtest.h>

namespace {

class DocSync : public ::testing::Test {
protected:
    void SetUp() override {
        // An empty database: the list takes the certificate id and reads nothing.
        if (!QSqlDatabase::contains(QStringLiteral("docsync"))) {
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("docsync"));
            db.setDatabaseName(QStringLiteral(":memory:"));
            ASSERT_TRUE(db.open());
        }
        L.SetDatabase(QSqlDatabase::database(QStringLiteral("docsync")));
        L.SetCorID(7);
        ASSERT_EQ(L.CorID(), 7);
        Fill();
    }
    void Fill() {
        L.Clear();
        // Documents 10 (pages 100, 101) and 20 (page 200) as stored.
        auto a = std::make_unique<TImfxImageDoc>(QStringLiteral("380"), QStringLiteral("INV-1"),
                                                 QDate(2026, 3, 1));
        a->FDocID = 10;
        a->AddPage(QStringLiteral("/s/a1.jpg"), TDocObject(100));
        a->AddPage(QStringLiteral("/s/a2.jpg"), TDocObject(101));
        L.Add(std::move(a));
        auto b =
            std::make_unique<TImfxImageDoc>(QStringLiteral("861"), QStringLiteral("C-7"), QDate());
        b->FDocID = 20;
        b->AddPage(QStringLiteral("/s/b1.pdf"), TDocObject(200));
        L.Add(std::move(b));
    }
    // Pages of a document as "name:id" in order.
    static QStringList Pages(const TImfxImageDoc& d) {
        QStringList out;
        for (const TImfxPage& p : d.Pages)
            out << QStringLiteral("%1:%2%3")
                       .arg(p.FileName)
                       .arg(p.Object.FImageID)
                       .arg(p.Object.FModified ? "*" : "");
        return out;
    }
    static std::string S(const QStringList& l) { return l.join(u' ').toStdString(); }
    TImfxImageDocuments L;
};

TEST_F(DocSync, UneditedRowsChangeNothing) {
    QList<TDocGridRow> rows = DocGridRows(L);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].Files, QStringList({"/s/a1.jpg", "/s/a2.jpg"}));
    EXPECT_FALSE(SyncAttachedDocuments(rows, L));
    EXPECT_FALSE(L.At(0).FModified);
    EXPECT_FALSE(L.At(1).FModified);
    EXPECT_TRUE(L.At(0).FExists);
    EXPECT_EQ(S(Pages(L.At(0))), "/s/a1.jpg:100 /s/a2.jpg:101");
}

TEST_F(DocSync, HeaderChangesMarkTheDocumentModified) {
    struct Case {
        const char* what;
        std::function<void(TDocGridRow&)> edit;
    } cases[] = {
        {"code", [](TDocGridRow& r) { r.DocCode = QStringLiteral("381"); }},
        {"number", [](TDocGridRow& r) { r.DocNum = QStringLiteral("INV-2"); }},
        {"date", [](TDocGridRow& r) { r.DocDate = QDate(2026, 3, 2); }},
        {"date cleared", [](TDocGridRow& r) { r.DocDate = QDate(); }},
    };
    for (const Case& c : cases) {
        Fill();
        QList<TDocGridRow> rows = DocGridRows(L);
        c.edit(rows[0]);
        EXPECT_TRUE(SyncAttachedDocuments(rows, L)) << c.what;
        EXPECT_TRUE(L.At(0).FModified) << c.what;
        EXPECT_EQ(L.At(0).FDocID, 10) << c.what;
        EXPECT_FALSE(L.At(1).FModified) << c.what;
    }
}

TEST_F(DocSync, DeletedStoredPageIsReusedByTheNextFile) {
    QList<TDocGridRow> rows = DocGridRows(L);
    rows[0].Files = {QStringLiteral("/s/a1.jpg"), QStringLiteral("/new/scan.png")};
    EXPECT_TRUE(SyncAttachedDocuments(rows, L));
    EXPECT_EQ(S(Pages(L.At(0))), "/s/a1.jpg:100 /new/scan.png:101*")
        << "page 101 takes the new file";
    EXPECT_FALSE(L.At(0).FModified) << "the header is unchanged";
}

TEST_F(DocSync, PagesDeletedAndAddedOverTwoOpenings) {
    // First opening: a stored page removed; it stays, marked for deletion.
    QList<TDocGridRow> rows = DocGridRows(L);
    rows[0].Files = {QStringLiteral("/s/a1.jpg")};
    EXPECT_TRUE(SyncAttachedDocuments(rows, L));
    EXPECT_EQ(S(Pages(L.At(0))), "/s/a1.jpg:100 /s/a2.jpg:-101*");
    // The next opening does not show it and, unedited, changes nothing.
    rows = DocGridRows(L);
    EXPECT_EQ(rows[0].Files, QStringList({"/s/a1.jpg"}));
    EXPECT_FALSE(SyncAttachedDocuments(rows, L));
    EXPECT_EQ(S(Pages(L.At(0))), "/s/a1.jpg:100 /s/a2.jpg:-101*");
    // Adding the same file again brings the stored page back instead of a new row.
    rows[0].Files << QStringLiteral("/s/a2.jpg") << QStringLiteral("/s/a3.jpg");
    EXPECT_TRUE(SyncAttachedDocuments(rows, L));
    EXPECT_EQ(S(Pages(L.At(0))), "/s/a1.jpg:100 /s/a2.jpg:101* /s/a3.jpg:0");
    // An unsaved page removed again simply goes.
    rows = DocGridRows(L);
    rows[0].Files.removeLast();
    EXPECT_TRUE(SyncAttachedDocuments(rows, L));
    EXPECT_EQ(S(Pages(L.At(0))), "/s/a1.jpg:100 /s/a2.jpg:101*");
}

TEST_F(DocSync, NewDocumentsGetTemporaryIdsOneAndTwo) {
    QList<TDocGridRow> rows = DocGridRows(L);
    TDocGridRow n1;
    n1.DocCode = QStringLiteral("380");
    n1.DocNum = QStringLiteral("N1");
    n1.Files = {QStringLiteral("/n/1.jpg"), QString(), QStringLiteral("/n/2.jpg")};
    TDocGridRow n2;
    n2.DocNum = QStringLiteral("N2");
    rows << n1 << n2;
    EXPECT_TRUE(SyncAttachedDocuments(rows, L));
    ASSERT_EQ(L.Count(), 4);
    EXPECT_EQ(L.At(2).FTempID, 1);
    EXPECT_EQ(L.At(3).FTempID, 2);
    EXPECT_EQ(rows[2].TempID, 1) << "written back into the row";
    EXPECT_EQ(rows[3].TempID, 2);
    EXPECT_EQ(L.At(2).FDocID, 0);
    EXPECT_EQ(S(Pages(L.At(2))), "/n/1.jpg:0 /n/2.jpg:0") << "blank page rows are left out";
    // Found again by their temporary ids next time: nothing new.
    rows = DocGridRows(L);
    EXPECT_EQ(rows[2].TempID, 1);
    EXPECT_FALSE(SyncAttachedDocuments(rows, L));
    EXPECT_EQ(L.Count(), 4);
    // A new document removed before the save simply goes.
    rows.removeAt(2);
    EXPECT_TRUE(SyncAttachedDocuments(rows, L));
    ASSERT_EQ(L.Count(), 3);
    EXPECT_EQ(L.At(2).FDocNum, QStringLiteral("N2"));
}

TEST_F(DocSync, RemovedStoredDocumentIsMarkedWithItsPages) {
    L.At(1).AddPage(QStringLiteral("/n/unsaved.jpg"));
    QList<TDocGridRow> rows = DocGridRows(L);
    rows.removeAt(1);
    EXPECT_TRUE(SyncAttachedDocuments(rows, L));
    ASSERT_EQ(L.Count(), 2);
    EXPECT_EQ(L.At(1).FDocID, -20);
    EXPECT_EQ(S(Pages(L.At(1))), "/s/b1.pdf:-200") << "the page never stored is dropped";
    // Not shown again, and left marked (not flipped back) by the next sync.
    rows = DocGridRows(L);
    EXPECT_EQ(rows.size(), 1);
    EXPECT_FALSE(SyncAttachedDocuments(rows, L));
    EXPECT_EQ(L.At(1).FDocID, -20);
    EXPECT_EQ(S(Pages(L.At(1))), "/s/b1.pdf:-200");
}

TEST_F(DocSync, CopiedRowIsANewDocument) {
    QList<TDocGridRow> rows = DocGridRows(L);
    TDocGridRow copy = rows[0]; // a copy that kept the id by mistake
    rows << copy;
    EXPECT_TRUE(SyncAttachedDocuments(rows, L));
    ASSERT_EQ(L.Count(), 3);
    EXPECT_EQ(L.At(0).FDocID, 10);
    EXPECT_EQ(L.At(2).FDocID, 0);
    EXPECT_EQ(L.At(2).FTempID, 1);
    EXPECT_EQ(S(Pages(L.At(2))), "/s/a1.jpg:0 /s/a2.jpg:0");
}

TEST_F(DocSync, UnstoredCertificateTakesEveryRowAsNew) {
    L.SetIsNew(); // a copy of a stored certificate
    QList<TDocGridRow> rows = DocGridRows(L);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(SyncAttachedDocuments(rows, L));
    ASSERT_EQ(L.Count(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(L.At(i).FDocID, 0);
        EXPECT_EQ(L.At(i).FTempID, i + 1);
        for (const TImfxPage& p : L.At(i).Pages)
            EXPECT_EQ(p.Object.FImageID, 0);
    }
    EXPECT_EQ(S(Pages(L.At(0))), "/s/a1.jpg:0 /s/a2.jpg:0");
    // An empty window for a new certificate leaves an empty list.
    L.SetCorID(0);
    rows.clear();
    SyncAttachedDocuments(rows, L);
    EXPECT_EQ(L.Count(), 0);
}

} // namespace
