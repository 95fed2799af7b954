// The required-field list and both checks: the editor's content and a stored certificate.
#include "certrecords.h"
#include "dbtestenv.h"
#include "langtext.h"
#include "requiredfields.h"
#include "testenv.h"

#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace {

// Builds editor content that passes every check. Controls that ClearEditor left blank get a value
// of their kind, and the grid gets three goods rows.
TEditorContent AllFilled() {
    TEditorContent c;
    // ClearEditor gets a fixed date and time, so the content is the same on every run.
    ClearEditor(c, QDateTime(QDate(2026, 3, 1), QTime(10, 0)));
    for (const TEditorControl& ctl : EditorControls()) {
        const QString n = QLatin1String(ctl.Name);
        // Controls ClearEditor already filled keep its value. The grid is filled through Goods
        // below rather than through SetValue.
        if (!c.IsBlank(n) || ctl.Kind == TControlKind::Grid) continue;
        c.SetValue(n, ctl.Kind == TControlKind::Date   ? QVariant(QDate(2026, 3, 1))
                      : ctl.Kind == TControlKind::Time ? QVariant(QTime(9, 0))
                                                       : QVariant(QStringLiteral("x")));
    }
    TGoodsRow r;
    r.Cells = {QStringLiteral("oil"), 1.0,
               QStringLiteral("166"), QStringLiteral("kg"),
               QStringLiteral("I"),   QDate(2026, 1, 1)};
    // Three equal rows, so a single row can later be blanked and reported by its 1-based number.
    c.Goods = {r, r, r};
    return c;
}

TEST(RequiredFields, ListIsBuiltIn) {
    const auto list = LoadRequiredFields();
    // The list has 29 entries in a fixed order. The checks below pin the first entry, the grid at
    // index 27 and the UA rule last.
    ASSERT_EQ(list.size(), 29);
    EXPECT_EQ(list.first().first, "col_cor_g_name");
    EXPECT_EQ(
        list.first().second,
        QString::fromUtf8("Графа 8, товар %d: Название товара|Графа 8, товар %d: Назва товара"));
    EXPECT_EQ(list[27].first, "GoodsGrid");
    EXPECT_EQ(list.last().first, "UA");
    EXPECT_EQ(
        list.last().second,
        QString::fromUtf8(
            "Графа 4: В поле Код страны следует указать \"UA\"|Графа 4: у полі Код країни потрібно "
            "зазначити \"UA\""));
    // Each message holds exactly one '|', which splits it into the two texts that the warnings
    // choose between.
    for (const auto& [key, message] : list)
        EXPECT_EQ(message.count(u'|'), 1) << key.toStdString();
    // The not required ones.
    for (const char* k :
         {"ed_cor_number", "ed_cor_lang", "ed_cor_trn_detail", "ed_cor_remarks", "ed_order_conds",
          "ed_cor_md_num", "ed_cor_md_type", "ed_cor_md_date", "col_date_time"})
        for (const auto& l : list)
            EXPECT_NE(l.first, QLatin1String(k));
}

TEST(RequiredFields, EditorExampleInOrder) {
    // Under this scope the warnings show the second text of each message, with %d replaced by the
    // row number.
    LanguageScope ua(1058);
    TEditorContent c = AllFilled();
    // A fully filled editor gives no warnings at all.
    EXPECT_TRUE(CollectEditorWarnings(c).isEmpty());
    c.SetValue("col1_cor_cli_adr", QVariant());
    // A single blank counts as an empty name.
    c.Goods[1].Cells[gcName] = QString(" ");
    // Warnings come in form order, each with the control to focus. The grid warning carries the
    // 1-based row number, 2 for Goods[1].
    const TWarnList expected = {{QString::fromUtf8("Графа 1: Адреса"), "col1_cor_cli_adr"},
                                {QString::fromUtf8("Графа 8, товар 2: Назва товара"), "GoodsGrid"}};
    EXPECT_EQ(CollectEditorWarnings(c), expected);
    // Yes saves, No does not; the question is the save's.
    QString asked;
    // The callback gets the question and the warning list and decides. It answers true here, so
    // the check returns true.
    EXPECT_TRUE(CheckEditorFields(c, [&](const QString& q, const TWarnList& w) {
        asked = q;
        return w == expected;
    }));
    EXPECT_EQ(asked, QString::fromUtf8("Зберігати дані сертифікату?"));
    // Declining the question makes the check fail.
    EXPECT_FALSE(CheckEditorFields(c, [](const QString&, const TWarnList&) { return false; }));
    // With nothing missing the check passes, even though this callback would decline.
    EXPECT_TRUE(
        CheckEditorFields(AllFilled(), [](const QString&, const TWarnList&) { return false; }));
}

TEST(RequiredFields, EditorOrderOfFramesAndRules) {
    // Under this scope the first text of each message is shown.
    LanguageScope ru(1049);
    TEditorContent c;
    c.SetValue("ed_cor_orig_code", "PL");
    c.SetValue("ed_cor_orig_name", "POLAND");
    // The origin code and name are filled, so the origin code is reported only by the UA rule,
    // which comes last. The time control is not required.
    c.SetValue("col_date_time", QTime(1, 0));
    QStringList got;
    // Only the controls are compared here; the texts are checked below.
    for (const TWarnLine& w : CollectEditorWarnings(c))
        got << w.Control;
    const QStringList expected = {"col1_cor_cli_code",
                                  "col1_cor_cli_name",
                                  "col1_cor_cli_adr",
                                  "col1_cor_cli_cnt",
                                  "col1_cor_cli_cnt_name",
                                  "ed_cor_btw2_code",
                                  "ed_cor_btw2_name",
                                  "col3_cor_cli_name",
                                  "col3_cor_cli_adr",
                                  "col3_cor_cli_cnt",
                                  "col3_cor_cli_cnt_name",
                                  "ed_cor_dest_code",
                                  "ed_cor_dest_name",
                                  "GoodsGrid",
                                  "ed_cor_iss_cust_name",
                                  "ed_cor_iss_place",
                                  "ed_cor_iss_date",
                                  "ed_cor_iss_name",
                                  "ed_order_docs",
                                  "ed_order_place",
                                  "col_date",
                                  "ed_order_issued",
                                  "ed_cor_fill_place",
                                  "ed_cor_fill_date",
                                  "ed_cor_fill_name",
                                  "ed_cor_orig_code"};
    // The grid comes fourteenth although the list starts with a goods key, so the warnings follow
    // this frame order rather than the order of the list.
    EXPECT_EQ(got, expected);
    const TWarnList w = CollectEditorWarnings(c);
    // With no goods rows at all, the grid gets one general warning instead of warnings per row.
    EXPECT_EQ(w[13].Text, QString::fromUtf8("Информация о товаре"));
    EXPECT_EQ(w.last().Text,
              QString::fromUtf8("Графа 4: В поле Код страны следует указать \"UA\""));
    // "UA" exactly.
    TEditorContent f = AllFilled();
    // Lowercase ua fails the rule, which wants UA exactly, and it is the only warning in an
    // otherwise full editor.
    f.SetValue("ed_cor_orig_code", "ua");
    ASSERT_EQ(CollectEditorWarnings(f).size(), 1);
    EXPECT_EQ(CollectEditorWarnings(f)[0].Control, "ed_cor_orig_code");
}

class StoredCheck : public ::testing::TestWithParam<TEngine> {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenEngineDatabase(GetParam(), db)); }
    // Runs SQL that must succeed, and reports the database's error text when it does not.
    void exec(const QString& sql) {
        QSqlQuery q(db->Db());
        ASSERT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
    }
    QStringList texts(int id) {
        TWarnList w;
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value. A failed collect still returns the texts gathered so far.
        EXPECT_TRUE(CollectStoredWarnings(db->Remote(), id, w));
        QStringList out;
        for (const TWarnLine& l : w) {
            // Stored warnings never name a control, since there is no editor to move the focus to.
            EXPECT_TRUE(l.Control.isEmpty());
            out << l.Text;
        }
        return out;
    }
    std::unique_ptr<TTestDatabase> db;
};

TEST_P(StoredCheck, DeletedExporterAndGoods) {
    LanguageScope ru(1049);
    // Saves a full certificate under id 0. r.CorId then names the stored row that the steps below
    // damage.
    const TSaveResult r = SaveCertificate(db->Remote(), AllFilled(), 0);
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_TRUE(texts(r.CorId).isEmpty());
    // A null callback is accepted when there is nothing to ask.
    EXPECT_TRUE(CheckStoredCertificate(db->Remote(), r.CorId, nullptr));
    EXPECT_FALSE(CheckStoredCertificate(db->Remote(), 999999, nullptr)) << "no such certificate";

    // Deleting the exporter's client row leaves the certificate without frame 1 data, which
    // produces five frame 1 warnings.
    exec(QStringLiteral("DELETE FROM cert_client WHERE cor_cli_id = (SELECT cor_cli1_id FROM cert "
                        "WHERE cor_id = %1)")
             .arg(r.CorId));
    // Only goods row 3 loses its name, and the warning names that number.
    exec(QStringLiteral(
             "UPDATE cert_goods SET cor_g_name = NULL WHERE cor_id = %1 AND cor_g_num = 3")
             .arg(r.CorId));
    // PL breaks the UA rule, and the null signer gives the frame 12 warning.
    exec(QStringLiteral(
             "UPDATE cert SET cor_orig_code = 'PL', cor_fill_name = NULL WHERE cor_id = %1")
             .arg(r.CorId));
    // The stored check orders frame 1, then frame 12, then the goods, with the UA rule last. In
    // the editor the goods come before the signer's fields.
    const QStringList expected = {
        QString::fromUtf8("Графа 1: Адрес"),
        QString::fromUtf8("Графа 1: Название страны"),
        QString::fromUtf8("Графа 1: Код страны"),
        QString::fromUtf8("Графа 1: Код ЕДРПОУ"),
        QString::fromUtf8("Графа 1: Название"),
        QString::fromUtf8("Графа 12: Подписант"),
        QString::fromUtf8("Графа 8, товар 3: Название товара"),
        QString::fromUtf8("Графа 4: В поле Код страны следует указать \"UA\"")};
    EXPECT_EQ(texts(r.CorId), expected);
    QString asked;
    // Declining makes the stored check return false, and the question asked differs from the
    // editor's save question.
    EXPECT_FALSE(
        CheckStoredCertificate(db->Remote(), r.CorId, [&](const QString& q, const TWarnList&) {
            asked = q;
            return false;
        }));
    EXPECT_EQ(asked, QString::fromUtf8("Сформировать электронную копию ?"));

    // With every goods row gone, the general goods warning appears.
    exec(QStringLiteral("DELETE FROM cert_goods WHERE cor_id = %1").arg(r.CorId));
    EXPECT_TRUE(texts(r.CorId).contains(QString::fromUtf8("Информация о товаре")));
}

INSTANTIATE_TEST_SUITE_P(Engines, StoredCheck,
                         ::testing::Values(TEngine::SQLite, TEngine::PostgreSQL),
                         [](const auto& p) { return EngineName(p.param).toStdString(); });

} // namespace
