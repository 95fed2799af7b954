// Certificate records against a real database on both engines: defaults, load
// and save with client reuse, goods lines, deletion, locks and failures half way.
#include "certrecords.h"
#include "certsplit.h"
#include "clientcodes.h"
#include "dbtestenv.h"
#include "langtext.h"
#include "msgbox.h"
#include "msghook.h"
#include "requiredfields.h"
#include "schema.h"
#include "table.h"
#include "textcrc.h"

#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace {

// Fixture run once per engine. Each test gets its own database from OpenEngineDatabase. A message
// hook records every message box text in boxes and answers with answer, so code that asks the user
// never blocks. The helpers read the database directly through SQL, so the checks do not depend on
// the loading code under test.
class CertRecords : public ::testing::TestWithParam<TEngine> {
protected:
    void SetUp() override {
        // The assertion is wrapped so that a fatal failure inside the helper also ends SetUp.
        // GoogleTest then skips the test body instead of running it against a null db.
        ASSERT_NO_FATAL_FAILURE(OpenEngineDatabase(GetParam(), db));
        // The hook captures this, so it must be removed before the fixture goes away. TearDown
        // does that first.
        SetMessageHook([this](const TMessageRequest& r) {
            boxes << r.text;
            return answer;
        });
    }
    void TearDown() override {
        // Clearing the hook comes before closing the database, so nothing closed during the reset
        // can reach a dangling fixture.
        SetMessageHook({});
        db.reset();
    }
    TdmRemote& R() { return db->Remote(); }
    // Runs a statement on the raw connection and fails the test with the driver's error and the
    // statement text. It is used to set up states that the code under test would never produce,
    // such as triggers or renamed tables.
    void exec(const QString& sql) {
        QSqlQuery q(db->Db());
        ASSERT_TRUE(q.exec(sql)) << q.lastError().text().toStdString() << " in "
                                 << sql.toStdString();
    }
    // Returns the first column of the first row. It returns an invalid QVariant when the query
    // yields no row, so toInt() then gives 0 and toString() an empty string.
    QVariant scalar(const QString& sql) {
        QSqlQuery q(db->Db());
        EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
        return q.next() ? q.value(0) : QVariant();
    }
    // Counts rows of a table, optionally filtered. The condition is appended after " WHERE ", so
    // count("cert", "cor_id = 5") runs SELECT COUNT(*) FROM cert WHERE cor_id = 5.
    int count(const QString& table, const QString& where = {}) {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM %1%2")
                          .arg(table, where.isEmpty() ? QString() : " WHERE " + where))
            .toInt();
    }
    // A filled certificate as the editor would hold it.
    static TEditorContent Filled() {
        // The clock is fixed at 2026-03-01 10:00, so the defaults that ClearEditor derives from it
        // are the same on every run. The round-trip test relies on this for order_date.
        TEditorContent c;
        ClearEditor(c, QDateTime(QDate(2026, 3, 1), QTime(10, 0)));
        // A code that passes IsValidEdrpou, as the first case of the Edrpou test shows. It also
        // yields a UA EORI number for the stored exporter.
        c.SetValue("col1_cor_cli_code", "14360570");
        c.SetValue("col1_cor_cli_name", "ТОВ «Ромашка»");
        c.SetValue("col1_cor_cli_adr", "вул. Шевченка, 1\nКиїв");
        c.SetValue("col1_cor_cli_cnt", "UA");
        c.SetValue("col1_cor_cli_cnt_name", "UKRAINE");
        c.SetValue("col3_cor_cli_name", "ACME GmbH");
        c.SetValue("col3_cor_cli_adr", "Hauptstr. 1, Berlin");
        c.SetValue("col3_cor_cli_cnt", "DE");
        c.SetValue("col3_cor_cli_cnt_name", "GERMANY");
        c.SetValue("ed_cor_lang", "EN");
        c.SetValue("ed_cor_btw2_code", "EU");
        c.SetValue("ed_cor_btw2_name", "EUROPEAN UNION");
        c.SetValue("ed_cor_dest_code", "DE");
        c.SetValue("ed_cor_dest_name", "GERMANY");
        c.SetValue("ed_cor_remarks", "remarks");
        c.SetValue("ed_cor_iss_cust_name", "Київська митниця");
        c.SetValue("ed_cor_iss_place", "Kyiv");
        c.SetValue("ed_cor_iss_date", QDate(2026, 3, 2));
        c.SetValue("ed_cor_iss_name", "Inspector");
        c.SetValue("ed_cor_fill_place", "Kyiv");
        c.SetValue("ed_cor_fill_name", "Director");
        c.SetValue("ed_order_docs", "invoice");
        c.SetValue("ed_order_place", "Kyiv");
        c.SetValue("ed_order_issued", "Petrenko");
        // Three lines that share one unit, so the tests that remove or move lines can tell them
        // apart by name and invoice number.
        c.Goods = {Row("sunflower oil", 1200.5, "166", "kg", "INV-1", QDate(2026, 2, 1)),
                   Row("honey", 300, "166", "kg", "INV-2", QDate(2026, 2, 2)),
                   Row("nuts", 50, "166", "kg", "INV-3", QDate(2026, 2, 3))};
        return c;
    }
    // Builds a goods line with cells in the order name, quantity, unit code, unit name, invoice
    // number and invoice date. This is the order the gc column indices are read in throughout the
    // tests.
    static TGoodsRow Row(const QString& name, const QVariant& quant, const QString& unit,
                         const QString& unitName, const QString& inv, const QVariant& date) {
        TGoodsRow r;
        r.Cells = {name, quant, unit, unitName, inv, date};
        return r;
    }
    // Saves and reloads; the reloaded content.
    TEditorContent SaveLoad(const TEditorContent& c, int& id) {
        // id is both input and output. 0 stores a new certificate, while an existing id updates
        // it. The caller's variable receives the id that the save reports.
        const TSaveResult r = SaveCertificate(R(), c, id);
        EXPECT_TRUE(r.Ok) << r.Error.toStdString();
        id = r.CorId;
        TEditorContent back;
        // Loads into a default-constructed content rather than a cleared one, so any value the
        // load does not set stays absent and shows up in comparisons.
        EXPECT_TRUE(LoadCertificate(R(), id, back));
        return back;
    }

    std::unique_ptr<TTestDatabase> db;
    QStringList boxes;
    // Every confirmation question is answered yes unless a test changes this.
    int answer = IDYES;
};

TEST(CertDefaults, NewCertificate) {
    // The certificate language is a global setting. It is restored at the end so later tests see
    // the default again.
    SetCertLanguage("RU");
    TEditorContent c;
    c.SetValue("ed_cor_remarks", "old");
    c.Goods << TGoodsRow{};
    // ClearEditor must drop the old remarks and the goods line set above. The clock it gets is
    // 23:30:10 on the last day of the year.
    ClearEditor(c, QDateTime(QDate(2026, 12, 31), QTime(23, 30, 10)));
    EXPECT_EQ(c.Text("ed_cor_orig_code"), "UA");
    EXPECT_EQ(c.Text("ed_cor_orig_name"), "UKRAINE");
    EXPECT_EQ(c.Text("ed_cor_lang"), "RU");
    // 45 minutes later is the next day and year.
    EXPECT_EQ(c.Date("col_date"), QDate(2027, 1, 1));
    // 23:30:10 plus 45 minutes is 00:15:10. Comparing against 00:15 shows the seconds are not
    // kept.
    EXPECT_EQ(c.Value("col_date_time").toTime(), QTime(0, 15));
    EXPECT_EQ(c.Date("ed_cor_fill_date"), QDate(2027, 1, 1));
    EXPECT_TRUE(c.IsBlank("ed_cor_remarks"));
    EXPECT_TRUE(c.Goods.isEmpty());
    SetCertLanguage({});
}

TEST(CertDefaults, EoriNumbers) {
    // An eight-digit code comes out as UA, then 100, then the code. A ten-digit code comes out as
    // UA, then 0, then the code. The twelve-digit input is trimmed first and then yields ten of
    // its digits.
    EXPECT_EQ(MakeEoriNumber("UA", "12345678"), "UA10012345678");
    EXPECT_EQ(MakeEoriNumber("UA", "1234567890"), "UA01234567890");
    EXPECT_EQ(MakeEoriNumber("UA", " 123456789012 "), "UA02345678901");
    // Any country other than upper-case UA, or a code that is blank after trimming, gives the same
    // fixed fallback string.
    EXPECT_EQ(MakeEoriNumber("PL", "12345678"), "000/0000/000000");
    EXPECT_EQ(MakeEoriNumber("ua", "12345678"), "000/0000/000000");
    EXPECT_EQ(MakeEoriNumber("UA", "   "), "000/0000/000000");
}

TEST(CertDefaults, Edrpou) {
    const struct {
        const char* code;
        bool valid;
    } cases[] = {
        {"14360570", true},                          // weights 1..7, remainder 0
        {"14360571", false},   {"00032106", true},   // leading zeros count again after padding
        {"32106", true},       {"00000001", false},  // one character after the zeros
        {"", false},           {"1234567890", true}, // ten characters pass untested
        {"0123456789", false},                       // nine after the zeros
        {"123456789", false},  {"40000006", true},   // first digit 4: weights 7,1,..,6
        {"40000004", false},   {"30000005", true},   // remainder 10, then weights + 2 give 5
        {"30000003", false},   {"10000640", true},   // remainder 10 twice: control digit 0
        {"1234567A", false},   {"12 34567", false},
    };
    // The code is streamed with each failure, so a failing case names its input.
    for (const auto& c : cases)
        EXPECT_EQ(IsValidEdrpou(c.code), c.valid) << c.code;
}

TEST_P(CertRecords, SaveAndLoadRoundTrip) {
    TEditorContent c = Filled();
    int id = 0;
    // Passing 0 instead of id asks for a new record. Both parties are new, so two client rows are
    // created.
    const TSaveResult r = SaveCertificate(R(), c, 0);
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_GT(r.CorId, 0);
    EXPECT_EQ(r.ClientsCreated, 2);
    id = r.CorId;
    TEditorContent back;
    ClearEditor(back);
    ASSERT_TRUE(LoadCertificate(R(), id, back));
    // Every editor value must come back unchanged, including dates, Cyrillic text and the line
    // break in the address.
    EXPECT_EQ(back.Values(), c.Values());
    ASSERT_EQ(back.Goods.size(), 3);
    EXPECT_EQ(back.Goods, c.Goods);
    // The fields without controls.
    QSqlQuery q(db->Db());
    // These columns have no editor control, so the save must fill them itself. The round-trip
    // comparison above cannot cover them.
    ASSERT_TRUE(
        q.exec(QStringLiteral(
                   "SELECT uid, cor_type, cor_status, cor_btw1_code, cor_btw1_name, order_date, "
                   "date_modify FROM cert WHERE cor_id = %1")
                   .arg(id)) &&
        q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
    EXPECT_EQ(q.value(1).toInt(), 1);
    EXPECT_EQ(q.value(2).toString(), "W");
    EXPECT_EQ(q.value(3).toString(), "UA");
    EXPECT_EQ(q.value(4).toString(), "UKRAINE");
    // The order date is the fixed clock of Filled, 10:00, plus 45 minutes, the same shift that
    // NewCertificate shows for col_date.
    EXPECT_EQ(q.value(5).toDateTime(), QDateTime(QDate(2026, 3, 1), QTime(10, 45)));
    EXPECT_FALSE(q.value(6).isNull());
    EXPECT_EQ(scalar(QStringLiteral("SELECT cor_cli_eori FROM cert_client c JOIN cert ON "
                                    "c.cor_cli_id = cert.cor_cli1_id "
                                    "WHERE cert.cor_id = %1")
                         .arg(id))
                  .toString(),
              "UA10014360570");
    // The consignee row stores a CRC of its name, address and country joined by "|", followed by
    // an empty last field. Computing it here ties the stored value to TextCrc32 over exactly that
    // string.
    EXPECT_EQ(
        scalar(QStringLiteral(
                   "SELECT crc FROM cert_client c JOIN cert ON c.cor_cli_id = cert.cor_cli2_id "
                   "WHERE cert.cor_id = %1")
                   .arg(id))
            .toInt(),
        TextCrc32("ACME GmbH|Hauptstr. 1, Berlin|DE|"));
    // The consignee gets no EORI number. Only the exporter, cor_cli1_id, carries one.
    EXPECT_TRUE(scalar(QStringLiteral("SELECT cor_cli_eori FROM cert_client c JOIN cert ON "
                                      "c.cor_cli_id = cert.cor_cli2_id "
                                      "WHERE cert.cor_id = %1")
                           .arg(id))
                    .isNull());
}

TEST_P(CertRecords, ClientReuseIgnoresBlanksLineBreaksAndCase) {
    int id = 0;
    SaveLoad(Filled(), id);
    ASSERT_EQ(count("cert_client"), 2);
    // The stored exporter is marked so the test can show later that a reuse does not overwrite it.
    exec("UPDATE cert_client SET cor_cli_cnt_name = 'STORED' WHERE cor_cli_cnt = 'UA'");
    TEditorContent c = Filled();
    // Doubled spaces, upper case, a CRLF line break and missing spaces after the punctuation must
    // all still match the stored exporter.
    c.SetValue("col1_cor_cli_name", "тов  «РОМАШКА»");
    c.SetValue("col1_cor_cli_adr", "ВУЛ.ШЕВЧЕНКА,1\r\n  київ ");
    c.SetValue("col1_cor_cli_cnt_name", "something else"); // not part of the identity
    const TSaveResult r = SaveCertificate(R(), c, 0);
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_EQ(r.ClientsCreated, 0);
    EXPECT_EQ(count("cert_client"), 2);
    // Both certificates must point at the same exporter row.
    EXPECT_EQ(count("cert", "cor_cli1_id = (SELECT cor_cli1_id FROM cert WHERE cor_id = " +
                                QString::number(id) + ")"),
              2);
    // The stored client is not updated.
    EXPECT_EQ(
        scalar("SELECT cor_cli_cnt_name FROM cert_client WHERE cor_cli_cnt = 'UA'").toString(),
        "STORED");
    // A different code is a different client.
    c.SetValue("col1_cor_cli_code", "00032106");
    // Only the code differs from the reused exporter, and that alone is enough for a new client
    // row.
    EXPECT_EQ(SaveCertificate(R(), c, 0).ClientsCreated, 1);
}

TEST_P(CertRecords, EoriOfStoredExporters) {
    const struct {
        const char* cnt;
        const char* code;
        const char* eori;
    } cases[] = {{"UA", "12345678", "UA10012345678"},
                 {"UA", "1234567890", "UA01234567890"},
                 {"PL", "12345678", "000/0000/000000"}};
    // Each case saves a new certificate whose exporter has the given country and code, then reads
    // the EORI number stored for that exporter.
    for (const auto& k : cases) {
        TEditorContent c = Filled();
        c.SetValue("col1_cor_cli_cnt", k.cnt);
        c.SetValue("col1_cor_cli_code", k.code);
        const TSaveResult r = SaveCertificate(R(), c, 0);
        ASSERT_TRUE(r.Ok);
        EXPECT_EQ(scalar(QStringLiteral(
                             "SELECT cor_cli_eori FROM cert_client c JOIN cert ON c.cor_cli_id = "
                             "cert.cor_cli1_id WHERE cert.cor_id = %1")
                             .arg(r.CorId))
                      .toString(),
                  k.eori);
    }
}

TEST_P(CertRecords, EmptiedFieldClearedOnEditNullOnInsert) {
    TEditorContent c = Filled();
    int id = 0;
    SaveLoad(c, id);
    // Clearing text, dates and every consignee field of a stored certificate must turn the columns
    // to NULL. With all consignee fields empty, the certificate keeps no consignee at all.
    c.SetValue("ed_cor_remarks", QString());
    c.SetValue("ed_cor_iss_date", QVariant());
    c.SetValue("col_date", QVariant());
    for (const char* f :
         {"col3_cor_cli_name", "col3_cor_cli_adr", "col3_cor_cli_cnt", "col3_cor_cli_cnt_name"})
        c.SetValue(f, QVariant());
    // Saving over the stored id must update in place, leaving the id and the number of
    // certificates unchanged.
    int same = id;
    const TEditorContent back = SaveLoad(c, same);
    EXPECT_EQ(same, id);
    EXPECT_EQ(count("cert"), 1);
    const QString where = "cor_id = " + QString::number(id);
    // col_date is stored in order_date and the consignee in cor_cli2_id. cor_trn_detail was never
    // filled, and it must also be NULL after the edit.
    EXPECT_EQ(count("cert",
                    where +
                        " AND cor_remarks IS NULL AND cor_iss_date IS NULL AND order_date IS NULL "
                        "AND cor_cli2_id IS NULL AND cor_trn_detail IS NULL"),
              1);
    EXPECT_TRUE(back.IsBlank("col3_cor_cli_name"));
    // A new certificate leaves empty fields null, never "".
    TEditorContent n = Filled();
    // Text made only of spaces counts as blank, so it is stored as NULL like the unset certificate
    // number.
    n.SetValue("ed_cor_remarks", "   ");
    const TSaveResult r = SaveCertificate(R(), n, 0);
    ASSERT_TRUE(r.Ok);
    EXPECT_EQ(
        count("cert", QStringLiteral("cor_id = %1 AND cor_remarks IS NULL AND cor_number IS NULL")
                          .arg(r.CorId)),
        1);
}

TEST_P(CertRecords, GoodsRenumberedAndSurplusRemoved) {
    TEditorContent c = Filled();
    int id = 0;
    SaveLoad(c, id);
    // Copies are taken before the list changes, because removing the middle line shifts the third
    // one to index 1.
    const TGoodsRow first = c.Goods[0], third = c.Goods[2];
    c.Goods.removeAt(1);
    // Index 1 is now the former third line. Its invoice number is cleared although a value is
    // stored for it.
    c.Goods[1].Cells[gcInvNum] = QVariant(); // cleared cell of a stored line
    TEditorContent back = SaveLoad(c, id);
    ASSERT_EQ(back.Goods.size(), 2);
    EXPECT_EQ(back.Goods[0], first);
    EXPECT_EQ(back.Goods[1].Cells[gcName].toString(), third.Cells[gcName].toString());
    EXPECT_TRUE(back.Goods[1].Cells[gcInvNum].isNull());
    EXPECT_EQ(count("cert_goods", QStringLiteral("cor_id = %1").arg(id)), 2);
    // The remaining lines are renumbered 1 and 2. The row that had number 3 must be deleted, not
    // left behind.
    EXPECT_EQ(count("cert_goods", QStringLiteral("cor_id = %1 AND cor_g_num = 3").arg(id)), 0);
    EXPECT_EQ(
        count("cert_goods",
              QStringLiteral("cor_id = %1 AND cor_g_num = 2 AND cor_g_inv_num IS NULL").arg(id)),
        1);
    // New lines: empty cells stay null.
    TEditorContent n = Filled();
    // A line with only a name: the blank unit code and invoice number, and the null quantity and
    // date, must all be stored as NULL.
    n.Goods = {Row("only name", QVariant(), "", "", "", QVariant())};
    int nid = 0;
    SaveLoad(n, nid);
    EXPECT_EQ(
        count("cert_goods",
              QStringLiteral("cor_id = %1 AND cor_g_quant IS NULL AND cor_g_unit_code IS NULL "
                             "AND cor_g_inv_date IS NULL")
                  .arg(nid)),
        1);
    // All lines removed.
    c.Goods.clear();
    SaveLoad(c, id);
    EXPECT_EQ(count("cert_goods", QStringLiteral("cor_id = %1").arg(id)), 0);
}

TEST_P(CertRecords, SaveFailingHalfWayWritesNothing) {
    TEditorContent c = Filled();
    int id = 0;
    SaveLoad(c, id);
    // Counts taken before the failing saves, to show that each of them leaves every table as it
    // was.
    const int clients = count("cert_client"), certs = count("cert"), goods = count("cert_goods");
    // The second goods line cannot be written.
    if (GetParam() == TEngine::SQLite) {
        // An SQLite trigger covers one event, so separate triggers refuse an insert and an update
        // of line number 2. PostgreSQL needs a trigger function, and one trigger then covers both
        // events.
        exec("CREATE TRIGGER fail_goods BEFORE INSERT ON cert_goods WHEN NEW.cor_g_num = 2 "
             "BEGIN SELECT RAISE(ABORT, 'refused'); END");
        exec("CREATE TRIGGER fail_goods2 BEFORE UPDATE ON cert_goods WHEN NEW.cor_g_num = 2 "
             "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    } else {
        exec("CREATE FUNCTION fail_goods() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused'; "
             "END $$ "
             "LANGUAGE plpgsql");
        exec("CREATE TRIGGER fail_goods BEFORE INSERT OR UPDATE ON cert_goods FOR EACH ROW "
             "WHEN (NEW.cor_g_num = 2) EXECUTE FUNCTION fail_goods()");
    }
    TEditorContent n = Filled();
    // New party names force client inserts before the goods are written. Unchanged client counts
    // after the failure show that those inserts were rolled back together with the rest.
    n.SetValue("col1_cor_cli_name", "A new exporter");
    n.SetValue("col3_cor_cli_name", "A new consignee");
    const TSaveResult r = SaveCertificate(R(), n, 0);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(count("cert_client"), clients);
    EXPECT_EQ(count("cert"), certs);
    EXPECT_EQ(count("cert_goods"), goods);
    // An edit of the stored one that fails keeps the stored state.
    c.SetValue("ed_cor_remarks", "changed");
    c.Goods.removeAt(2);
    EXPECT_FALSE(SaveCertificate(R(), c, id).Ok);
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT cor_remarks FROM cert WHERE cor_id = %1").arg(id)).toString(),
        "remarks");
    EXPECT_EQ(count("cert_goods"), goods);
    // The connection is usable afterwards.
    exec("DROP TRIGGER fail_goods" +
         QString(GetParam() == TEngine::SQLite ? "" : " ON cert_goods"));
    if (GetParam() == TEngine::SQLite) exec("DROP TRIGGER fail_goods2");
    // A new save succeeding after the failures shows no transaction was left open on the
    // connection.
    EXPECT_TRUE(SaveCertificate(R(), n, 0).Ok);
}

TEST_P(CertRecords, DeleteKeepsSharedExporterRemovesUnusedConsignee) {
    int a = 0, b = 0;
    // Both certificates share the exporter but have different consignees, which gives three client
    // rows.
    SaveLoad(Filled(), a);
    TEditorContent other = Filled();
    other.SetValue("col3_cor_cli_name", "Other consignee");
    SaveLoad(other, b);
    ASSERT_EQ(count("cert_client"), 3);
    int asked = 0;
    // The callback counts how often it is asked and always answers yes. The deletion must ask
    // exactly once.
    EXPECT_EQ(DeleteCertificate(R(), a, [&asked] { return ++asked > 0; }), TDeleteOutcome::Deleted);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(count("cert"), 1);
    EXPECT_EQ(count("cert_goods", QStringLiteral("cor_id = %1").arg(a)), 0);
    EXPECT_EQ(count("cert_goods", QStringLiteral("cor_id = %1").arg(b)), 3);
    // The exporter is still used by b and stays. ACME GmbH was used only by a and is removed with
    // it.
    EXPECT_EQ(count("cert_client"), 2);
    EXPECT_EQ(count("cert_client", "cor_cli_name = 'ACME GmbH'"), 0);
    EXPECT_EQ(count("cert_client", "cor_cli_name = 'Other consignee'"), 1);
    // Declined: nothing happens.
    EXPECT_EQ(DeleteCertificate(R(), b, [] { return false; }), TDeleteOutcome::Declined);
    EXPECT_EQ(count("cert"), 1);
}

TEST_P(CertRecords, DeleteWithAttachmentsAndFailureHalfWay) {
    int a = 0;
    SaveLoad(Filled(), a);
    // The documents table is created only for this test, through the same SQL the program builds
    // for the engine.
    ASSERT_TRUE(R().RunSQL(CreateCertDocsSql(db->Engine())));
    exec(QStringLiteral("INSERT INTO cert_docs (cor_id, doc_num) VALUES (%1, 'D1')").arg(a));
    const int goods = count("cert_goods"), clients = count("cert_client");
    // The certificate record itself refuses to go, after its goods were deleted.
    if (GetParam() == TEngine::SQLite) {
        // The trigger refuses only the cert row. Deletion of goods and documents runs first, so
        // the unchanged counts show the whole delete rolled back.
        exec("CREATE TRIGGER keep_cert BEFORE DELETE ON cert BEGIN SELECT RAISE(ABORT, 'refused'); "
             "END");
    } else {
        exec("CREATE FUNCTION keep_cert() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused'; "
             "END $$ "
             "LANGUAGE plpgsql");
        exec("CREATE TRIGGER keep_cert BEFORE DELETE ON cert FOR EACH ROW EXECUTE FUNCTION "
             "keep_cert()");
    }
    QString error;
    // No callback is given, so nothing is asked. The deletion goes ahead and reports its failure
    // through error.
    EXPECT_EQ(DeleteCertificate(R(), a, {}, &error), TDeleteOutcome::Failed);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(count("cert"), 1);
    EXPECT_EQ(count("cert_goods"), goods);
    EXPECT_EQ(count("cert_client"), clients);
    EXPECT_EQ(count("cert_docs"), 1);
    exec("DROP TRIGGER keep_cert" + QString(GetParam() == TEngine::SQLite ? "" : " ON cert"));
    EXPECT_EQ(DeleteCertificate(R(), a), TDeleteOutcome::Deleted);
    // With the trigger gone, the certificate, its goods, its document and both of its now unused
    // clients are all removed.
    EXPECT_EQ(count("cert") + count("cert_goods") + count("cert_docs") + count("cert_client"), 0);
}

TEST_P(CertRecords, LockedCertificateRefusesEditingAndDeleting) {
    int a = 0;
    SaveLoad(Filled(), a);
    // A second connection plays another user, whose lock is visible to this one.
    std::unique_ptr<TdmRemote> other = db->SecondClient("other");
    ASSERT_TRUE(other->TryLockRecord("cert", a));
    TCertLock lock(&R());
    EXPECT_FALSE(lock.Acquire(a));
    bool asked = false;
    // A certificate that is locked elsewhere returns Locked before the confirmation callback is
    // called.
    EXPECT_EQ(DeleteCertificate(R(), a, [&asked] { return asked = true; }), TDeleteOutcome::Locked);
    EXPECT_FALSE(asked) << "a locked certificate is not offered for deletion";
    EXPECT_EQ(count("cert"), 1);
    other->UnlockRecord("cert", a);
    // The editor holds its lock until it leaves the certificate.
    ASSERT_TRUE(lock.Acquire(a));
    EXPECT_FALSE(other->TryLockRecord("cert", a));
    lock.Release();
    EXPECT_TRUE(other->TryLockRecord("cert", a));
    other->UnlockRecord("cert", a);
}

TEST_P(CertRecords, SplitMovesTheGoodsThatDoNotFitToACopyInOneTransaction) {
    TEditorContent c = Filled();
    // Five lines in all, so different keep counts can be tried against one stored certificate.
    c.Goods << Row("wheat", 10, "166", "kg", "INV-4", QDate(2026, 2, 4))
            << Row("barley", 20, "166", "kg", "INV-5", QDate(2026, 2, 5));
    c.SetValue("ed_cor_number", "UA 000123");
    int a = 0;
    SaveLoad(c, a);
    ASSERT_TRUE(R().RunSQL(CreateCertDocsSql(db->Engine())));
    exec(QStringLiteral("INSERT INTO cert_docs (cor_id, doc_num) VALUES (%1, 'D1')").arg(a));
    // Reads the lines of a certificate as "number name" in number order, so a list comparison
    // checks both the numbering and which lines belong where.
    auto goods = [this](int id) {
        QSqlQuery q(db->Db());
        q.exec(
            QStringLiteral(
                "SELECT cor_g_num, cor_g_name FROM cert_goods WHERE cor_id = %1 ORDER BY cor_g_num")
                .arg(id));
        QStringList out;
        while (q.next())
            out << q.value(0).toString() + u' ' + q.value(1).toString();
        return out;
    };
    const QStringList all = goods(a);
    ASSERT_EQ(all.size(), 5);
    // Refusals and failures leave everything as it was.
    auto unchanged = [&](const char* what) {
        EXPECT_EQ(count("cert"), 1) << what;
        EXPECT_EQ(goods(a), all) << what;
    };
    struct Case {
        const char* what;
        int keep;
        TSplitOutcome outcome;
    };
    // keep is the number of leading lines that stay. Keeping all 5 leaves nothing to move, and
    // keeping 0 means not even the first line fits.
    const Case refused[] = {
        {"everything fits", 5, TSplitOutcome::NothingToMove},
        {"the first item alone is too big", 0, TSplitOutcome::FirstDoesNotFit},
    };
    for (const Case& k : refused) {
        EXPECT_EQ(SplitCertificate(R(), a, k.keep).Outcome, k.outcome) << k.what;
        unchanged(k.what);
    }
    EXPECT_EQ(SplitCertificate(R(), 4242, 1).Outcome, TSplitOutcome::NotFound);
    std::unique_ptr<TdmRemote> other = db->SecondClient("other");
    ASSERT_TRUE(other->TryLockRecord("cert", a));
    EXPECT_EQ(SplitCertificate(R(), a, 2).Outcome, TSplitOutcome::Locked);
    unchanged("locked elsewhere");
    other->UnlockRecord("cert", a);
    // The third moved item cannot be written: nothing of the split stays.
    if (GetParam() == TEngine::SQLite) {
        // A split moves a line by updating its cor_id and renumbering it from 1. A row arriving
        // under another certificate with number 3 is therefore the third moved line, here barley.
        exec("CREATE TRIGGER fail_move BEFORE UPDATE ON cert_goods WHEN NEW.cor_g_num = 3 AND "
             "NEW.cor_id <> OLD.cor_id "
             "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    } else {
        exec("CREATE FUNCTION fail_move() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused'; "
             "END $$ "
             "LANGUAGE plpgsql");
        exec("CREATE TRIGGER fail_move BEFORE UPDATE ON cert_goods FOR EACH ROW "
             "WHEN (NEW.cor_g_num = 3 AND NEW.cor_id <> OLD.cor_id) EXECUTE FUNCTION fail_move()");
    }
    TSplitResult r = SplitCertificate(R(), a, 2);
    EXPECT_EQ(r.Outcome, TSplitOutcome::Failed);
    // The engine's message must reach both the result and the text shown to the user.
    EXPECT_TRUE(r.Error.contains("refused")) << r.Error.toStdString();
    EXPECT_TRUE(SplitOutcomeText(r, a).contains("refused"));
    unchanged("failed half way");
    exec("DROP TRIGGER fail_move" + QString(GetParam() == TEngine::SQLite ? "" : " ON cert_goods"));
    // A failed split must still release the lock it took on the certificate.
    EXPECT_TRUE(other->TryLockRecord("cert", a)) << "the lock taken for the split was given back";
    other->UnlockRecord("cert", a);

    r = SplitCertificate(R(), a, 2);
    ASSERT_EQ(r.Outcome, TSplitOutcome::Split);
    const int b = r.NewCorId;
    EXPECT_EQ(r.Moved, (QList<int>{3, 4, 5}));
    EXPECT_EQ(goods(a), all.mid(0, 2));
    EXPECT_EQ(goods(b), (QStringList{"1 nuts", "2 wheat", "3 barley"})) << "numbered from 1";
    EXPECT_EQ(count("cert_goods", QStringLiteral("cor_id = %1 AND cor_g_inv_num = 'INV-5'").arg(b)),
              1);
    QSqlQuery q(db->Db());
    ASSERT_TRUE(
        q.exec(QStringLiteral(
                   "SELECT a.cor_number, b.cor_number, a.cor_cli1_id = b.cor_cli1_id, "
                   "a.cor_cli2_id = b.cor_cli2_id, b.cor_remarks, b.cor_dest_name, b.cor_fill_date "
                   "FROM cert a, cert b WHERE a.cor_id = %1 AND b.cor_id = %2")
                   .arg(a)
                   .arg(b)));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), "UA 000123");
    // The copy is stored without the certificate number of a.
    EXPECT_TRUE(q.value(1).toString().isEmpty()) << "two forms never share a number";
    EXPECT_TRUE(q.value(2).toBool() && q.value(3).toBool()) << "the same parties";
    EXPECT_EQ(q.value(4).toString(), "remarks");
    EXPECT_EQ(q.value(5).toString(), "GERMANY");
    // The copy's fill date is the day of the split, not the date copied from a.
    EXPECT_EQ(q.value(6).toDate(), QDate::currentDate());
    EXPECT_EQ(count("cert_docs", QStringLiteral("cor_id = %1").arg(a)), 1) << "documents stay";
    EXPECT_EQ(count("cert_docs", QStringLiteral("cor_id = %1").arg(b)), 0);
    EXPECT_TRUE(SplitOutcomeText(r, a).contains(QStringLiteral("3-5")));
    // Runs of consecutive numbers are joined with a dash and the rest listed singly, so 3, 4 and 5
    // become 3-5.
    EXPECT_EQ(GoodsItemsText({1, 3, 4, 5, 9}), QStringLiteral("1, 3-5, 9"));

    // The editor holds the lock of the certificate it splits, and keeps it.
    TCertLock lock(&R());
    ASSERT_TRUE(lock.Acquire(b));
    // With true as the last argument, the split succeeds on a certificate that this connection has
    // locked itself. The lock is still held afterwards.
    EXPECT_EQ(SplitCertificate(R(), b, 1, true).Outcome, TSplitOutcome::Split);
    EXPECT_FALSE(other->TryLockRecord("cert", b));
    lock.Release();

    // Sent to customs: refused; only a journalled delivery counts.
    exec(QStringLiteral(
             "INSERT INTO mail_files (dir, filetime, cor_id, filename, description, sentby) "
             "VALUES (1, '2026-03-05 10:00:00', %1, 'reply.xml', 'customs', 0)")
             .arg(a));
    // sent starts as true, so reading false proves CertificateSent wrote it. The return value
    // reports only that the check itself worked.
    bool sent = true;
    EXPECT_TRUE(CertificateSent(db->Db(), a, sent));
    EXPECT_FALSE(sent);
    // A row with dir 0 and sentby 1 marks the certificate as sent, and the split is then refused
    // without writing anything.
    exec(QStringLiteral(
             "INSERT INTO mail_files (dir, filetime, cor_id, filename, description, sentby) "
             "VALUES (0, '2026-03-04 10:00:00', %1, 'x.imfx', 'customs@example.invalid', 1)")
             .arg(a));
    const int certs = count("cert");
    const QStringList kept = goods(a);
    EXPECT_EQ(SplitCertificate(R(), a, 1).Outcome, TSplitOutcome::Sent);
    EXPECT_EQ(count("cert"), certs);
    EXPECT_EQ(goods(a), kept);
}

// The generated test names carry the engine name, so a failure shows which engine it came from.
INSTANTIATE_TEST_SUITE_P(Engines, CertRecords,
                         ::testing::Values(TEngine::SQLite, TEngine::PostgreSQL),
                         [](const auto& p) { return EngineName(p.param).toStdString(); });

} // namespace

namespace {

// EditorFieldSizes reads column sizes from the schema. InvalidEditorValues must accept Filled and
// then name each value that would not fit or not convert.
TEST_P(CertRecords, ValuesTheDatabaseCannotTakeAreNamedBeforeSaving) {
    const TFieldSizes sizes = EditorFieldSizes(R());
    ASSERT_GT(sizes.Goods[gcInvNum], 0) << "the invoice number has a size in the schema";
    ASSERT_GT(sizes.Controls.value("ed_cor_number"), 0);
    TEditorContent c = Filled();
    for (const TWarnLine& w : InvalidEditorValues(c, sizes))
        ADD_FAILURE() << "a valid certificate is refused: " << w.Text.toStdString();
    // The five faults are an invoice number one character over its size, a quantity with a unit in
    // it, 31 February, an over-long certificate number and a month of 13.
    c.Goods[1].Cells[gcInvNum] = QString(sizes.Goods[gcInvNum] + 1, u'7');
    c.Goods[2].Cells[gcQuant] = QStringLiteral("12 кг");
    c.Goods[0].Cells[gcInvDate] = QStringLiteral("31.02.2026");
    c.SetValue("ed_cor_number", QString(sizes.Controls.value("ed_cor_number") + 5, u'N'));
    c.SetValue("ed_cor_md_date", QStringLiteral("1.13.26"));
    const TWarnList bad = InvalidEditorValues(c, sizes);
    ASSERT_EQ(bad.size(), 5);
    QStringList controls;
    for (const TWarnLine& w : bad)
        controls << w.Control;
    EXPECT_TRUE(controls.contains("ed_cor_number"));
    EXPECT_TRUE(controls.contains("ed_cor_md_date"));
    // The three goods faults are reported against the grid as a whole rather than per control.
    EXPECT_EQ(controls.count(kGoodsGrid), 3);
    // The order of the warnings is not fixed, so the quantity warning is accepted as either the
    // fourth or the last.
    EXPECT_TRUE(bad.last().Text.contains(QStringLiteral("12 кг")) ||
                bad[3].Text.contains(QStringLiteral("12 кг")));
}

TEST_P(CertRecords, GoodsSaveWithGapsInTheStoredNumbers) {
    int id = 0;
    SaveLoad(Filled(), id);
    // Another program left lines 1, 3 and 7.
    exec(QStringLiteral("UPDATE cert_goods SET cor_g_num = 7 WHERE cor_id = %1 AND cor_g_num = 2")
             .arg(id));
    TEditorContent c;
    ASSERT_TRUE(LoadCertificate(R(), id, c));
    ASSERT_EQ(c.Goods.size(), 3);
    // Dropping the last loaded line must delete the row numbered 7. The two remaining lines are
    // stored as 1 and 2.
    c.Goods.removeLast();
    const TSaveResult r = SaveCertificate(R(), c, id);
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_EQ(count("cert_goods", QStringLiteral("cor_id = %1").arg(id)), 2);
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT MAX(cor_g_num) FROM cert_goods WHERE cor_id = %1").arg(id))
            .toInt(),
        2);
}

// Goods lines as the grid holds them, different in every generation: texts
// with quotes and semicolons, numbers, dates and blank cells in turn.
QList<TGoodsRow> GoodsLines(int Count, int Generation) {
    QList<TGoodsRow> rows;
    for (int i = 1; i <= Count; ++i) {
        const int k = i + Generation;
        TGoodsRow r;
        r.Cells = {QStringLiteral("Товар %1 «O'Neil»; \"%2\"").arg(i).arg(Generation),
                   k % 5 == 0 ? QVariant() : QVariant(k * 1.25),
                   k % 3 == 0 ? QVariant(QStringLiteral("  ")) : QVariant(QStringLiteral("166")),
                   QStringLiteral("kg"),
                   k % 4 == 0 ? QVariant(QString())
                              : QVariant(QStringLiteral("INV-%1/%2").arg(i).arg(Generation)),
                   k % 7 == 0 ? QVariant() : QVariant(QDate(2026, 1, 1).addDays(k))};
        rows << r;
    }
    return rows;
}

// The lines as they read back: blank cells null.
QList<TGoodsRow> Stored(QList<TGoodsRow> Rows) {
    // Rows is taken by value, so the caller's list keeps its blank strings while the copy gets
    // nulls.
    for (TGoodsRow& r : Rows)
        for (QVariant& cell : r.Cells)
            if (IsBlankValue(cell)) cell = QVariant();
    return Rows;
}

TEST_P(CertRecords, GoodsOfEverySizeNewAndOverThemselves) {
    // Every pair of sizes is saved, first as a new certificate and then over itself. That is 16
    // pairs, from empty to more than one statement's worth of lines.
    const int sizes[] = {0, 1, kGoodsPerStatement, 250};
    int generation = 0;
    // Compares the loaded lines with the expected ones after blanks become null. It also checks
    // the row count and that numbering ends at the line count, so the numbers run without gaps.
    auto check = [&](int id, const QList<TGoodsRow>& want, const std::string& what) {
        QList<TGoodsRow> back;
        ASSERT_TRUE(LoadGoods(R(), id, back)) << what;
        ASSERT_EQ(back.size(), want.size()) << what;
        const QList<TGoodsRow> stored = Stored(want);
        for (qsizetype i = 0; i < want.size(); ++i) {
            ASSERT_EQ(back[i], stored[i]) << what << ", line " << i + 1;
        }
        const QString where = QStringLiteral("cor_id = %1").arg(id);
        EXPECT_EQ(count("cert_goods", where), want.size()) << what;
        if (!want.isEmpty()) {
            EXPECT_EQ(scalar("SELECT MAX(cor_g_num) FROM cert_goods WHERE " + where).toInt(),
                      want.size())
                << what;
        }
        // Blank cells are null, never "", on both engines.
        int blanks = 0;
        for (const TGoodsRow& r : want)
            for (const QVariant& cell : r.Cells)
                blanks += IsBlankValue(cell);
        // COUNT of a column skips NULLs. All non-null cells must therefore equal lines times
        // columns minus blank cells, so a blank stored as "" would raise the total.
        EXPECT_EQ(scalar("SELECT COUNT(cor_g_name) + COUNT(cor_g_quant) + COUNT(cor_g_unit_code) + "
                         "COUNT(cor_g_unit_name) + COUNT(cor_g_inv_num) + COUNT(cor_g_inv_date) "
                         "FROM cert_goods "
                         "WHERE " +
                         where)
                      .toInt(),
                  want.size() * kGoodsColumns - blanks)
            << what;
        if (want.size() >= 3 && !want[2].Cells[gcQuant].isNull() &&
            !want[2].Cells[gcInvDate].isNull()) {
            // Numbers and dates stored as such: the engine compares them by value.
            EXPECT_EQ(count("cert_goods",
                            where + " AND cor_g_num = 3 AND cor_g_quant = " +
                                QString::number(want[2].Cells[gcQuant].toDouble()) +
                                " AND cor_g_inv_date = '" +
                                want[2].Cells[gcInvDate].toDate().toString(Qt::ISODate) + "'"),
                      1)
                << what;
        }
    };
    for (int before : sizes) {
        for (int after : sizes) {
            const std::string what =
                std::to_string(before) + " lines, then " + std::to_string(after);
            TEditorContent c = Filled();
            // generation increases before every save, so the second save writes different content
            // over the first.
            c.Goods = GoodsLines(before, ++generation);
            const TSaveResult first = SaveCertificate(R(), c, 0);
            ASSERT_TRUE(first.Ok) << what << ": " << first.Error.toStdString();
            ASSERT_NO_FATAL_FAILURE(check(first.CorId, c.Goods, what + " (new)"));
            c.Goods = GoodsLines(after, ++generation);
            const TSaveResult again = SaveCertificate(R(), c, first.CorId);
            ASSERT_TRUE(again.Ok) << what << ": " << again.Error.toStdString();
            EXPECT_EQ(again.CorId, first.CorId) << what;
            ASSERT_NO_FATAL_FAILURE(check(first.CorId, c.Goods, what + " (over itself)"));
        }
    }
    // Other certificates keep their lines.
    EXPECT_EQ(
        count("cert_goods"),
        scalar("SELECT COUNT(*) FROM cert_goods g JOIN cert c ON c.cor_id = g.cor_id").toInt());
}

TEST_P(CertRecords, SaveOverACertificateDeletedElsewhereStoresANewOne) {
    int id = 0;
    SaveLoad(Filled(), id);
    ASSERT_EQ(DeleteCertificate(R(), id), TDeleteOutcome::Deleted);
    TEditorContent c = Filled();
    c.Goods = GoodsLines(120, 1);
    // The id of a certificate deleted meanwhile is passed. The save must store a new certificate
    // with a new id and all 120 lines.
    const TSaveResult r = SaveCertificate(R(), c, id);
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_NE(r.CorId, id);
    EXPECT_EQ(count("cert"), 1);
    QList<TGoodsRow> back;
    ASSERT_TRUE(LoadGoods(R(), r.CorId, back));
    EXPECT_EQ(back, Stored(c.Goods));
}

TEST_P(CertRecords, ExporterWithoutCodeLikeTheConsigneeIsOneClient) {
    TEditorContent c = Filled();
    // The exporter gets every consignee field, including the blank code. Both parties must then
    // resolve to one client row.
    for (const char* f :
         {"_cor_cli_code", "_cor_cli_name", "_cor_cli_adr", "_cor_cli_cnt", "_cor_cli_cnt_name"})
        c.SetValue(QStringLiteral("col1") + f, c.Value(QStringLiteral("col3") + f));
    const TSaveResult r = SaveCertificate(R(), c, 0);
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_EQ(r.ClientsCreated, 1);
    EXPECT_EQ(count("cert_client"), 1);
    EXPECT_EQ(count("cert", "cor_cli1_id = cor_cli2_id"), 1);
}

TEST_P(CertRecords, UnreadableGoodsRefuseTheLoad) {
    int id = 0;
    SaveLoad(Filled(), id);
    // With the goods table out of reach, the load must fail rather than return a certificate
    // without lines. The table is renamed back afterwards.
    exec("ALTER TABLE cert_goods RENAME TO cert_goods_away");
    TEditorContent c;
    EXPECT_FALSE(LoadCertificate(R(), id, c)) << "a save after it would drop the stored lines";
    exec("ALTER TABLE cert_goods_away RENAME TO cert_goods");
}

} // namespace
