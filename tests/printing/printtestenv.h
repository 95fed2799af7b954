// Certificates for printing tests: a fresh database with clients, a certificate,
// its goods and a layout template of the test's own.
#pragma once

#include "dbtestenv.h"
#include "msghook.h"
#include "render.h"

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariantMap>
#include <gtest/gtest.h>

// Runs one statement with bound values.
inline bool ExecBound(QSqlDatabase db, const QString& sql, const QVariantList& values = {}) {
    // Values are bound positionally, in list order, to the ? marks of sql.
    QSqlQuery q(db);
    q.prepare(sql);
    for (const QVariant& v : values)
        q.addBindValue(v);
    const bool ok = q.exec();
    // The failure is non-fatal and carries the driver's text and the statement. The caller
    // decides, through the return value, whether to stop.
    if (!ok) ADD_FAILURE() << q.lastError().text().toStdString() << " in " << sql.toStdString();
    return ok;
}

// Inserts a row of Fields into Table.
inline bool InsertRow(QSqlDatabase db, const QString& table, const QVariantMap& fields) {
    // One "?" per field. QVariantMap keys() and values() both come in sorted key order, so columns
    // and values line up. Table and column names go into the SQL text; only the values are bound.
    QStringList marks(fields.size(), QStringLiteral("?"));
    return ExecBound(db,
                     QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                         .arg(table, fields.keys().join(u','), marks.join(u',')),
                     fields.values());
}

// Counts the message boxes shown while it lives and answers them with OK.
class TMessageCounter {
public:
    TMessageCounter() {
        // Each box's text is recorded and 1 is returned as the answer. The hook lasts until the
        // destructor clears it with an empty function.
        SetMessageHook([this](const TMessageRequest& r) {
            texts << r.text;
            return 1;
        });
    }
    ~TMessageCounter() { SetMessageHook({}); }
    QStringList texts;
};

// Page images of the certificate cor_id 1000 (cert_types row 9 when a template is set).
class PrintDb : public ::testing::TestWithParam<TEngine> {
protected:
    void SetUp() override {
        // The engine comes from the test parameter, so each test runs once per database engine.
        ASSERT_NO_FATAL_FAILURE(OpenEngineDatabase(GetParam(), db));
        ASSERT_TRUE(InsertRow(Db(), "cert_client",
                              {{"cor_cli_id", 1001},
                               {"cor_cli_name", "EXPORTER LLC"},
                               {"cor_cli_adr", "1 Main St, Kyiv"},
                               {"cor_cli_cnt_name", "UKRAINE"}}));
        // The second client has an empty address, so empty fields are exercised in layouts.
        ASSERT_TRUE(InsertRow(Db(), "cert_client",
                              {{"cor_cli_id", 1002},
                               {"cor_cli_name", "CONSIGNEE GMBH"},
                               {"cor_cli_adr", ""},
                               {"cor_cli_cnt_name", "GERMANY"}}));
        ASSERT_TRUE(InsertRow(Db(), "cert",
                              {{"cor_id", 1000},
                               {"cor_type", 1},
                               {"cor_number", "UA 123456"},
                               {"cor_lang", "EN"},
                               {"cor_cli1_id", 1001},
                               {"cor_cli2_id", 1002},
                               {"cor_btw1_name", "UKRAINE"},
                               {"cor_btw2_name", "EU"},
                               {"cor_orig_name", "UKRAINE"},
                               {"cor_dest_code", "DE"},
                               {"cor_dest_name", "GERMANY"},
                               {"cor_remarks", "line one\r\nline <two> & more"},
                               {"cor_fill_place", "KYIV"},
                               {"cor_fill_date", QDate(2024, 3, 15)},
                               {"cor_trn_detail", "BY TRUCK AA1234BB"}}));
    }
    // Closes the database before the next parameterised run opens another.
    void TearDown() override { db.reset(); }
    QSqlDatabase Db() { return db->Db(); }

    void SetCert(const QString& field, const QVariant& v) {
        // The column name is spliced into the SQL text; only the value is bound. ASSERT stops the
        // calling test on failure.
        ASSERT_TRUE(ExecBound(
            Db(), QStringLiteral("UPDATE cert SET %1 = ? WHERE cor_id = 1000").arg(field), {v}));
    }
    // Uses Xml as the certificate (and statement) template of the test certificate.
    void UseTemplate(const QString& xml, const QString& statement = {}) {
        // Deleting first lets a test call this more than once without a duplicate cor_type 9 row.
        // Finding no row is not an error, so the result is ignored.
        ExecBound(Db(), "DELETE FROM cert_types WHERE cor_type = 9");
        ASSERT_TRUE(InsertRow(Db(), "cert_types",
                              {{"cor_type", 9},
                               {"print_mask", xml},
                               {"statement_mask", statement.isEmpty() ? xml : statement},
                               {"statement_text", "EFTA TEXT"},
                               {"statement_eu", "EU TEXT"}}));
        // Points certificate 1000 at the new row, so printing picks up these templates.
        SetCert("cor_type", 9);
    }
    // The invoice number follows the line number, so n = 2 gives "INV-2". All lines share the
    // invoice date, the unit kg, and a default quantity of 1.
    void AddGoods(int n, const QString& name, double quant = 1) {
        ASSERT_TRUE(InsertRow(Db(), "cert_goods",
                              {{"cor_id", 1000},
                               {"cor_g_num", n},
                               {"cor_g_name", name},
                               {"cor_g_quant", quant},
                               {"cor_g_unit_name", "kg"},
                               {"cor_g_inv_num", QStringLiteral("INV-%1").arg(n)},
                               {"cor_g_inv_date", QDate(2024, 3, 1)}}));
    }

    std::unique_ptr<TTestDatabase> db;
};

// QString to std::string, for gtest failure messages.
inline std::string Str(const QString& s) {
    return s.toStdString();
}
