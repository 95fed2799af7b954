// Attached documents inside the main window, as a user works with them: the
// ribbon's and the editor's buttons open the window, its text reaches the
// documents box, clicking the main window ends the editing, the Save button
// stores the documents, a language switch reaches the open window.
#include "certdocdelegates.h"
#include "certdocuments.h"
#include "dmremote.h"
#include "docimages.h"
#include "editorpage.h"
#include "langtext.h"
#include "mainfrm.h"
#include "mainharness.h"
#include "msgbox.h"
#include "msghook.h"
#include "ribbon.h"
#include "testenv.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>
#include <gtest/gtest.h>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

class DocsFlow : public MainHarness {
protected:
    // No printer on the test machine: its warning is not counted.
    bool Keep(const TMessageRequest& r) override {
        return !r.text.contains(QStringLiteral("принтер"));
    }
    int Answer(const TMessageRequest& r) override {
        return (r.flags & 0xF) == MB_YESNO ? IDYES : IDOK;
    }
    void SetUp() override {
        MainHarness::SetUp();
        TfrmCertDocuments::SetFileChooser(
            [this](QWidget*, const QString&, const QString&, const QString&) {
                TPictureChoice c;
                c.Files = chosen;
                return c;
            });
        for (const char* n : {"page1.jpg", "page2.png", "page3.png"}) {
            QImage img(200, 280, QImage::Format_RGB32);
            img.fill(Qt::darkCyan);
            ASSERT_TRUE(img.save(files.filePath(QLatin1String(n))));
        }
    }
    void TearDown() override {
        CloseCertDocuments();
        if (frm)
            if (TEditorPage* editor = frm->EditorIfBuilt()) editor->LeaveEditor();
        frm.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TfrmCertDocuments::SetFileChooser({});
        FreeDocImgList();
        MainHarness::TearDown();
    }
    int addCert() {
        QSqlQuery q(TdmRemote::Instance()->GetDatabase(kCertAlias));
        EXPECT_TRUE(q.exec("INSERT INTO cert (cor_type, cor_number, cor_fill_date, cor_lang) "
                           "VALUES (1, 'UA/1', '2026-01-10', 'EN')"));
        return q.lastInsertId().toInt();
    }
    QStringList rows(const QString& sql) {
        QSqlQuery q(TdmRemote::Instance()->GetDatabase(kCertAlias));
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
        QStringList out;
        while (q.next())
            out << q.value(0).toString();
        return out;
    }
    TMainFrm& start() {
        TMainFrm& w = MainHarness::start(true);
        w.Editor()->SetUnfilledAsk([](const QString&, const TWarnList&) { return true; });
        return w;
    }
    // The documents window opened by a button, shown and active.
    TfrmCertDocuments* openWith(QToolButton* b) {
        EXPECT_TRUE(b && b->isEnabled());
        QTest::mouseClick(b, Qt::LeftButton);
        TfrmCertDocuments* w = CertDocumentsWindow();
        EXPECT_TRUE(w);
        if (w) {
            EXPECT_TRUE(QTest::qWaitFor([w] { return QApplication::activeWindow() == w; }, 3000));
        }
        return w;
    }
    // A command's tool button carries the command's name.
    void click(TfrmCertDocuments* w, const char* name) {
        QTest::mouseClick(w->findChild<QToolButton*>(QLatin1String(name)), Qt::LeftButton);
    }
    void typeCell(const QString& text, Qt::Key key = Qt::Key_Tab) {
        QWidget* e = QApplication::focusWidget();
        ASSERT_TRUE(qobject_cast<QLineEdit*>(e)) << "a cell editor is open";
        QTest::keyClicks(e, text);
        QTest::keyClick(e, key);
        QCoreApplication::sendPostedEvents(); // the cell commits through a queued call
    }
    // Clicking the main window: it becomes active and the documents window goes.
    bool activateMain() {
        frm->activateWindow();
        return QTest::qWaitFor([] { return CertDocumentsWindow() == nullptr; }, 3000);
    }
    QString path(const char* n) {
        return QFileInfo(files.filePath(QLatin1String(n))).absoluteFilePath();
    }

    QTemporaryDir files;
    QStringList chosen;
};

TEST_F(DocsFlow, DocumentsAddedSavedReopenedAndAPageRowReused) {
    const int id = addCert();
    TMainFrm& w = start();
    button("btnEditCert")->click();
    ASSERT_EQ(w.WndState(), TWndState::wsEdit);
    EXPECT_FALSE(button("btnSave")->isEnabled());

    // The ribbon's button: a document with two pages, its text into the box.
    TfrmCertDocuments* docs = openWith(button("btnAddImages"));
    ASSERT_TRUE(docs);
    EXPECT_EQ(docs->windowTitle(), QStringLiteral("Документи, що додаються до заяви"));
    EXPECT_EQ(docs->Zoom(), w.ZoomPercent());
    click(docs, "btnNew");
    typeCell("380");
    typeCell("15");
    typeCell("1.3.26", Qt::Key_Return);
    chosen = {path("page1.jpg"), path("page2.png")};
    click(docs, "btnAddImages");
    click(docs, "btnCreateTextDescr");
    auto* box = qobject_cast<QPlainTextEdit*>(w.Editor()->Control(QStringLiteral("ed_order_docs")));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->toPlainText(), QStringLiteral("1. 15 від 01.03.2026 p."));

    // A language switch while it is open changes its captions.
    w.findChild<QComboBox*>("cbLanguage")->setCurrentIndex(1);
    ASSERT_EQ(GetCurrentLanguage(), LANG_RUSSIAN);
    EXPECT_EQ(docs->windowTitle(), QStringLiteral("Документы, прилагаемые к заявлению"));
    EXPECT_EQ(docs->findChild<QAction*>(QStringLiteral("btnAddImages"))->text(),
              QStringLiteral("Добавить изображение"));
    EXPECT_EQ(docs->findChild<QStandardItemModel*>(QStringLiteral("DocsModel"))
                  ->headerData(dcNum, Qt::Horizontal)
                  .toString(),
              QStringLiteral("Номер документа"));
    w.findChild<QComboBox*>("cbLanguage")->setCurrentIndex(0);

    // Clicking the main window ends the editing; the certificate counts as changed.
    ASSERT_TRUE(activateMain());
    EXPECT_TRUE(button("btnSave")->isEnabled());
    {
        QSqlQuery q(TdmRemote::Instance()->GetDatabase(kCertAlias));
        EXPECT_TRUE(!q.exec("SELECT doc_id FROM cert_docs") || !q.next())
            << "nothing stored before the save";
    }
    button("btnSave")->click();
    EXPECT_FALSE(button("btnSave")->isEnabled());
    EXPECT_EQ(rows(QStringLiteral("SELECT doc_num FROM cert_docs WHERE cor_id = %1").arg(id)),
              QStringList({"15"}));
    const QStringList imgs = rows(
        QStringLiteral("SELECT img_id FROM cert_img WHERE cor_id = %1 ORDER BY img_id").arg(id));
    ASSERT_EQ(imgs.size(), 2);
    EXPECT_EQ(rows(QStringLiteral("SELECT filename FROM cert_img WHERE img_id = %1").arg(imgs[1])),
              QStringList({path("page2.png")}));

    // Back to the list and in again: the small button beside the box shows them.
    ASSERT_TRUE(w.Ribbon()->SetActiveTab(TMainFrm::ribList));
    button("btnEditCert")->click();
    ASSERT_EQ(w.WndState(), TWndState::wsEdit);
    auto* small = w.Editor()->findChild<QToolButton*>(QStringLiteral("btnSmallAddImages"));
    ASSERT_TRUE(small);
    EXPECT_EQ(small->toolTip(), QStringLiteral("Додати скан-копії"));
    docs = openWith(small);
    ASSERT_TRUE(docs);
    ASSERT_EQ(docs->findChild<QStandardItemModel*>(QStringLiteral("DocsModel"))->rowCount(), 1);
    ASSERT_EQ(docs->findChild<QStandardItemModel*>(QStringLiteral("PagesModel"))->rowCount(), 2);
    // The second page replaced by another file: its row is reused.
    auto* pages = docs->findChild<QTableView*>(QStringLiteral("ImagesView"));
    pages->setFocus();
    pages->setCurrentIndex(pages->model()->index(1, pcFile));
    click(docs, "btnDelImages");
    chosen = {path("page3.png")};
    click(docs, "btnAddImages");
    ASSERT_TRUE(activateMain());
    button("btnSave")->click();
    EXPECT_EQ(rows(QStringLiteral("SELECT img_id FROM cert_img WHERE cor_id = %1 ORDER BY img_id")
                       .arg(id)),
              imgs);
    EXPECT_EQ(rows(QStringLiteral("SELECT filename FROM cert_img WHERE img_id = %1").arg(imgs[1])),
              QStringList({path("page3.png")}));

    // Opened and closed without edits: nothing to save.
    docs = openWith(small);
    ASSERT_TRUE(docs);
    ASSERT_TRUE(activateMain());
    EXPECT_FALSE(button("btnSave")->isEnabled());
    EXPECT_TRUE(shown.isEmpty()) << texts().join(u'\n').toStdString();
}

TEST_F(DocsFlow, LeavingTheEditorAsksAboutDocumentsOfAnOpenWindow) {
    addCert();
    TMainFrm& w = start();
    button("btnEditCert")->click();
    TfrmCertDocuments* docs = openWith(button("btnAddImages"));
    ASSERT_TRUE(docs);
    click(docs, "btnNew");
    typeCell("380");
    typeCell("7", Qt::Key_Return);
    // The list tab while the window is still open: the question comes, the save stores it.
    ASSERT_TRUE(w.Ribbon()->SetActiveTab(TMainFrm::ribList));
    EXPECT_EQ(CertDocumentsWindow(), nullptr);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].text.startsWith(QStringLiteral("Є незбережені дані")));
    EXPECT_EQ(rows("SELECT doc_num FROM cert_docs"), QStringList({"7"}));
}

TEST_F(DocsFlow, NewCertificateStartsWithoutDocuments) {
    addCert();
    TMainFrm& w = start();
    button("btnEditCert")->click();
    TfrmCertDocuments* docs = openWith(button("btnAddImages"));
    ASSERT_TRUE(docs);
    click(docs, "btnNew");
    typeCell("380");
    typeCell("9", Qt::Key_Return);
    ASSERT_TRUE(activateMain());
    button("btnSave")->click();
    ASSERT_TRUE(w.Ribbon()->SetActiveTab(TMainFrm::ribList));
    button("btnNewCert")->click();
    ASSERT_EQ(w.WndState(), TWndState::wsNew);
    docs = openWith(button("btnAddImages"));
    ASSERT_TRUE(docs);
    EXPECT_EQ(docs->findChild<QStandardItemModel*>(QStringLiteral("DocsModel"))->rowCount(), 0);
}

} // namespace
