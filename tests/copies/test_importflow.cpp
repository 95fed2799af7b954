// Goods from Excel inside the main window: the editor's command opens the
// import window, its answer goes through the main window into the goods grid,
// and leaving the editor page closes the window.
#include "dmremote.h"
#include "editorpage.h"
#include "langtext.h"
#include "loadinvoice.h"
#include "mainharness.h"
#include "msgbox.h"
#include "msghook.h"
#include "ribbon.h"
#include "testenv.h"

#include <QApplication>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>
#include <gtest/gtest.h>

namespace {

class ImportFlow : public MainHarness {
protected:
    int Answer(const TMessageRequest&) override { return IDOK; }
    void SetUp() override {
        MainHarness::SetUp();
        TfrmLoadInvoice::SetFileChooser(
            [](QWidget*, const QString&, const QString&, const QString&) {
                return QStringLiteral(PELMO_COPIES_FIXTURES "/xlsxwriter.xlsx");
            });
        start(true);
    }
    void TearDown() override {
        CloseExcelImport();
        TfrmLoadInvoice::SetFileChooser({});
        MainHarness::TearDown();
    }
    QToolButton* xlsButton() {
        return frm->Editor()->findChild<QToolButton*>(QStringLiteral("btnGoodFromXLS"));
    }
    TfrmLoadInvoice* openImport() {
        QToolButton* b = xlsButton();
        EXPECT_TRUE(b && b->isEnabled());
        frm->findChild<QScrollArea*>("sbPage")->ensureWidgetVisible(b);
        QTest::mouseClick(b, Qt::LeftButton);
        // The workbook is read on the worker; the window is ready when that read has ended.
        QPointer<TfrmLoadInvoice> w = ExcelImportWindow();
        EXPECT_TRUE(QTest::qWaitFor([&w] { return !w || !w->Reading(); }));
        return w;
    }
};

} // namespace

TEST_F(ImportFlow, TheAnswerFillsTheGoodsGridThroughTheMainWindow) {
    ASSERT_TRUE(frm->Ribbon()->SetActiveTab(TMainFrm::ribEdit));
    TfrmLoadInvoice* w = openImport();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    // Rows 2 to 4, description from A, weight from B, the invoice date from F2.
    w->Item(1).SetXlsRow(1);
    w->Item(2).SetXlsRow(3);
    w->Item(3).SetXlsCol(0);
    w->Item(4).SetXlsCol(1);
    w->Item(8).SetXlsCol(5);
    w->Item(8).SetXlsRow(1);
    auto* bar = w->findChild<QToolBar*>(QStringLiteral("ToolBar"));
    QTest::mouseClick(bar->widgetForAction(w->ActionLoad), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ExcelImportWindow(); }));
    const QList<TGoodsRow> rows = frm->Editor()->GoodsGrid()->Rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].Cells[gcName].toString(), QStringLiteral("Стол дубовый"));
    EXPECT_DOUBLE_EQ(rows[2].Cells[gcQuant].toDouble(), 1234567.891);
    EXPECT_EQ(rows[1].Cells[gcInvDate].toDate(), QDate(2024, 3, 15));
    EXPECT_TRUE(frm->Editor()->DataChanged());
}

TEST_F(ImportFlow, LeavingTheEditorPageClosesTheWindow) {
    ASSERT_TRUE(frm->Ribbon()->SetActiveTab(TMainFrm::ribEdit));
    ASSERT_TRUE(openImport());
    EXPECT_EQ(openImport(), ExcelImportWindow()) << "one window at most";
    ASSERT_TRUE(frm->Ribbon()->SetActiveTab(TMainFrm::ribList));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ExcelImportWindow(); }));
}
