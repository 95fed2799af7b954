// The schema descriptor on both engines: read through the file service,
// applied table by table, deleted after success, kept after a failure.
#include "catalog.h"
#include "dbtestenv.h"
#include "langtext.h"
#include "schemapatch.h"
#include "tablebackup.h"
#include "xmlinifile.h"

#include <QDir>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace {

// The fields and indexes of cert_client exactly as the database has them.
const char* const kClientAsDelivered = R"(
  <cert_client>
    <fields><name>cor_cli_id</name><type>nxtAutoInc</type></fields>
    <fields><NAME>cor_cli_name</NAME><Type>nxtWideString</Type><fdUnits>250</fdUnits></fields>
    <fields><name>crc</name><type>nxtInt32</type><fdUnits>4</fdUnits></fields>
    <Sequential><indexname>Sequential Access Index</indexname><indexfieldnames></indexfieldnames></Sequential>
    <key><indexname>cor_cli_id</indexname><indexfieldnames>cor_cli_id</indexfieldnames><iddups>idNone</iddups></key>
    <crc><indexname>crc</indexname><indexfieldnames>crc</indexfieldnames><iddups>idAll</iddups></crc>
  </cert_client>)";

// Tests how ApplySchemaDescriptor brings the certificate tables in line with an XML descriptor on
// SQLite and PostgreSQL. A test writes the descriptor through the remote file stream of the
// certificate alias, applies it, then checks column types, indexes, rows, the report of changed
// and skipped tables and backups, and whether the file is still there. Success deletes the file; a
// refusal or failure returns 1 with a text in the current language, keeps the file, changes no
// table and leaves no backup. Here, descriptor wraps a body in an XML declaration and a CertData
// root unless another root is given.
QByteArray descriptor(const QString& body, const QString& root = QStringLiteral("CertData")) {
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<%1>%2</%1>\n")
        .arg(root, body)
        .toUtf8();
}

// Each test runs once per engine, on a database opened by OpenEngineDatabase.
class Descriptor : public ::testing::TestWithParam<TEngine> {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenEngineDatabase(GetParam(), db)); }
    void TearDown() override { db.reset(); }

    TdmRemote& R() { return db->Remote(); }
    // Decides which engine's spelling of types and of backups a check expects.
    bool Pg() const { return GetParam() == TEngine::PostgreSQL; }

    // The write must report every byte or the test stops here; by default the file is
    // kSchemaDescriptorFile, the one apply reads.
    void put(const QByteArray& bytes, const QString& name = kSchemaDescriptorFile) {
        auto stream = R().CreateRemoteFileStream(kCertAlias, name, fmCreate);
        ASSERT_TRUE(stream);
        ASSERT_EQ(stream->Write(bytes.constData(), bytes.size()), bytes.size());
    }
    // 0 from FileExists means the check itself ran; exists then tells whether the descriptor still
    // waits to be applied.
    bool pending() {
        bool exists = false;
        EXPECT_EQ(R().RFSPlugin()->FileExists(kSchemaDescriptorFile, exists), 0);
        return exists;
    }
    // 0 for success or nothing to do, 1 for a refusal or failure; error and report are filled only
    // when given.
    int apply(QString* error = nullptr, TDescriptorReport* report = nullptr) {
        return ApplySchemaDescriptor(R(), kCertAlias, kSchemaDescriptorFile, error, report);
    }
    // Applies Body and expects it to succeed.
    TDescriptorReport applied(const QString& body) {
        // Beyond the result, success means an empty error and the descriptor removed.
        TDescriptorReport report;
        put(descriptor(body));
        QString error;
        EXPECT_EQ(apply(&error, &report), 0) << error.toStdString();
        EXPECT_TRUE(error.isEmpty());
        EXPECT_FALSE(pending());
        return report;
    }
    // Columns match by name in any case; SQLite types are upper-cased so checks do not depend on
    // how they were declared, and an empty result means the column does not exist.
    QString type(const QString& table, const QString& field) {
        for (const TColumnInfo& c : TableColumns(db->Db(), table))
            if (c.name.compare(field, Qt::CaseInsensitive) == 0)
                return Pg() ? c.type : c.type.toUpper();
        return {};
    }
    // The primary key's index is left out, and names are lower-cased and sorted, so the list does
    // not depend on engine order or case.
    QStringList indexNames(const QString& table) {
        QStringList out;
        for (const TIndexInfo& ix : TableIndexes(db->Db(), table))
            if (!ix.primary) out << ix.name.toLower();
        out.sort();
        return out;
    }
    const TIndexInfo* index(const QString& table, const QString& name) {
        // The static vector keeps the list alive after return, so the pointer stays usable only
        // until the next call of index replaces it.
        static std::vector<TIndexInfo> kept;
        kept = TableIndexes(db->Db(), table);
        for (const TIndexInfo& ix : kept)
            if (ix.name.compare(name, Qt::CaseInsensitive) == 0) return &ix;
        return nullptr;
    }
    // First column of the first row, or an invalid QVariant when the query yields no row.
    QVariant value(const QString& sql) {
        QSqlQuery q(db->Db());
        EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString() << " " << sql.toStdString();
        return q.next() ? q.value(0) : QVariant();
    }
    int count(const QString& table) {
        return value(QStringLiteral("SELECT count(*) FROM %1").arg(table)).toInt();
    }
    bool backupLeft() {
        // SQLite backups are files matching *.bkp* in the data directory, PostgreSQL ones a
        // separate schema; any of either counts as left behind.
        if (!Pg())
            return !QDir(db->DataDir())
                        .entryList({QStringLiteral("*.bkp*")}, QDir::Files)
                        .isEmpty();
        return value(QStringLiteral(
                         "SELECT count(*) FROM pg_namespace WHERE nspname = 'pelmo_backup'"))
                   .toInt() > 0;
    }
    void exec(const QString& sql) {
        QSqlQuery q(db->Db());
        ASSERT_TRUE(q.exec(sql)) << q.lastError().text().toStdString() << " " << sql.toStdString();
    }
    // Client i gets crc i % 3: with six clients the crc values are 1, 2, 0, 1, 2, 0, and client 1
    // is the first row with crc 1.
    void addClients(int n) {
        for (int i = 1; i <= n; ++i)
            exec(QStringLiteral(
                     "INSERT INTO cert_client (crc, cor_cli_name) VALUES (%1, 'Client %2')")
                     .arg(i % 3)
                     .arg(i));
    }
    // One certificate with three goods lines numbered 1 to 3 that share one name, which a unique
    // index on the name cannot accept.
    void addCertWithGoods() {
        exec("INSERT INTO cert (cor_type, cor_number, cor_status) VALUES (1, 'UA/1', 'W')");
        const int id = value("SELECT max(cor_id) FROM cert").toInt();
        for (int n = 1; n <= 3; ++n)
            exec(QStringLiteral("INSERT INTO cert_goods (cor_id, cor_g_num, cor_g_name) VALUES "
                                "(%1, %2, 'same name')")
                     .arg(id)
                     .arg(n));
    }

    // pelmo-admin works on the configured database: this one.
    void configureAdmin() {
        // SQLite needs no settings: admin hands the data directory over in PELMO_DATA_DIR.
        if (!Pg()) return;
        TXmlIniFile ini(db->DataDir() + "/pelmo.ini", "pelmo");
        ini.WriteString("DataBaseSettings", "ServerName", TPgTestServer::TcpServerName());
        ini.WriteInteger("DataBaseSettings", "Transport", 1);
        ini.WriteString("DataBaseSettings", "Database", db->PgDatabase());
        ini.WriteString("DataBaseSettings", "User", "pelmo");
    }
    // Waits up to two minutes and returns the exit code; output is kept only where a pointer is
    // given. Codes seen below: 0 success or help, 1 failure, 2 wrong arguments.
    int admin(const QStringList& args, QByteArray* out = nullptr, QByteArray* err = nullptr) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PELMO_DATA_DIR", db->DataDir());
        env.insert("PGPASSWORD", "pelmo-test");
        p.setProcessEnvironment(env);
        p.start(PELMO_ADMIN_EXE, args);
        EXPECT_TRUE(p.waitForFinished(120000));
        if (out) *out = p.readAllStandardOutput();
        if (err) *err = p.readAllStandardError();
        return p.exitCode();
    }

    std::unique_ptr<TTestDatabase> db;
};

} // namespace

// With no descriptor file 0 is returned and error is not touched, as the preset text shows; no
// backup is made.
TEST_P(Descriptor, NoDescriptorIsNothingToDo) {
    QString error = "unchanged";
    TDescriptorReport report;
    EXPECT_EQ(apply(&error, &report), 0);
    EXPECT_EQ(error, "unchanged");
    EXPECT_EQ(report.backups, 0);
    EXPECT_FALSE(backupLeft());
}

TEST_P(Descriptor, RootInOtherLetterCaseIsRejectedAndKept) {
    // The root differs from CertData only in letter case and is still refused; the file stays for
    // the next start.
    put(descriptor(
        "<cert_client><fields><name>extra</name><type>nxtInt32</type></fields></cert_client>",
        "certdata"));
    QString error;
    EXPECT_EQ(apply(&error), 1);
    EXPECT_EQ(error, FormatText("Описатель %s содержит неверный корневой узел %s",
                                {"version.xml", "certdata"}));
    EXPECT_TRUE(pending());
    EXPECT_TRUE(type("cert_client", "extra").isEmpty());
}

TEST_P(Descriptor, FileThatIsNoXmlIsRejectedAndKept) {
    // A truncated document, an empty file and plain text all fail to load with the same text.
    for (const QByteArray& bytes :
         {QByteArray("<CertData><cert>"), QByteArray(), QByteArray("not xml")}) {
        put(bytes);
        QString error;
        EXPECT_EQ(apply(&error), 1);
        EXPECT_EQ(error, FormatText("Не удалось загрузить описатель из %s", {"version.xml"}));
        EXPECT_TRUE(pending());
    }
}

TEST_P(Descriptor, MissingTableIsSkipped) {
    // A table the database lacks is listed as skipped, not refused, and the rest of the descriptor
    // is still applied.
    const TDescriptorReport report = applied(
        "<no_such_table><fields><name>x</name><type>nxtInt32</type></fields></no_such_table>" +
        QString::fromUtf8(kClientAsDelivered)
            .replace("</cert_client>", "<fields><name>extra</name><type>nxtInt32</type></fields>"
                                       "</cert_client>"));
    EXPECT_EQ(report.skippedTables, QStringList{"no_such_table"});
    EXPECT_EQ(report.changedTables, QStringList{"cert_client"});
    EXPECT_EQ(type("cert_client", "extra"), Pg() ? "integer" : "INTEGER");
}

TEST_P(Descriptor, DescriptorMatchingTheDatabaseChangesNothingAndMakesNoBackup) {
    // Five rows must survive a descriptor that matches the database, and applied checks that the
    // file is deleted even though nothing changed.
    addClients(5);
    const QStringList before = indexNames("cert_client");
    const TDescriptorReport report = applied(kClientAsDelivered);
    EXPECT_TRUE(report.changedTables.isEmpty());
    EXPECT_EQ(report.backups, 0);
    EXPECT_EQ(indexNames("cert_client"), before);
    EXPECT_EQ(count("cert_client"), 5);
    EXPECT_FALSE(backupLeft());
}

TEST_P(Descriptor, NewFieldsGetTheirTypesAndDefaults) {
    addClients(2);
    // Defaults: True for a boolean, 12, a decimal comma in 2,5 read as 2.5, and a quote kept
    // inside the text; twelve is no number, and the rows hold 0 for it.
    const TDescriptorReport report =
        applied(QString::fromUtf8(kClientAsDelivered).replace("</cert_client>", R"(
        <fields><name>flag</name><type>nxtBoolean</type><fdDefaultValue>True</fdDefaultValue></fields>
        <fields><name>qty</name><type>nxtInt32</type><fdDefaultValue>12</fdDefaultValue></fields>
        <fields><name>bad_qty</name><type>nxtInt16</type><fdDefaultValue>twelve</fdDefaultValue></fields>
        <fields><name>rate</name><type>nxtDouble</type><fdDefaultValue>2,5</fdDefaultValue></fields>
        <fields><name>note</name><type>nxtWideString</type><fdUnits>20</fdUnits><fdDefaultValue>it's new</fdDefaultValue></fields>
        <fields><name>Price</name><type>nxtBCD</type><fdUnits>12</fdUnits><fdDecPl>2</fdDecPl></fields>
        <fields><name>made</name><type>nxtDate</type><fdDefaultValue>2020-01-01</fdDefaultValue></fields>
      </cert_client>)"));
    EXPECT_EQ(report.changedTables, QStringList{"cert_client"});
    // One backup for the one table changed.
    EXPECT_EQ(report.backups, 1);
    EXPECT_EQ(type("cert_client", "note"), Pg() ? "character varying(20)" : "VARCHAR(20)");
    EXPECT_EQ(type("cert_client", "price"), Pg() ? "numeric(12,2)" : "NUMERIC(12,2)");
    EXPECT_EQ(type("cert_client", "made"), Pg() ? "date" : "DATE");
    // Rows already there and rows added later both carry the defaults.
    exec("INSERT INTO cert_client (crc) VALUES (99)");
    // crc 1 is client 1, a row from before the change; crc 99 is added after it.
    for (const char* where : {"crc = 1", "crc = 99"}) {
        SCOPED_TRACE(where);
        QSqlQuery q(db->Db());
        ASSERT_TRUE(q.exec(
            QStringLiteral(
                "SELECT flag, qty, bad_qty, rate, note, price, made FROM cert_client WHERE %1")
                .arg(where)));
        ASSERT_TRUE(q.next());
        EXPECT_TRUE(q.value(0).toBool());
        EXPECT_EQ(q.value(1).toInt(), 12);
        EXPECT_EQ(q.value(2).toInt(), 0);
        EXPECT_DOUBLE_EQ(q.value(3).toDouble(), 2.5);
        EXPECT_EQ(q.value(4).toString(), "it's new");
        // Price has no default and stays null.
        EXPECT_TRUE(q.value(5).isNull());
        EXPECT_TRUE(q.value(6).isNull());
    }
    EXPECT_FALSE(backupLeft());
    // The same descriptor again: nothing to do.
    const TDescriptorReport again =
        applied(QString::fromUtf8(kClientAsDelivered).replace("</cert_client>", R"(
        <fields><name>flag</name><type>nxtBoolean</type></fields>
        <fields><name>note</name><type>nxtWideString</type><fdUnits>20</fdUnits></fields>
        <fields><name>PRICE</name><type>nxtFmtBCD</type><fdUnits>12</fdUnits><fdDecPl>2</fdDecPl></fields>
      </cert_client>)"));
    // Fields the descriptor leaves out are kept, a field given without its default is no change,
    // and nxtFmtBCD(12,2) matches the numeric made from nxtBCD(12,2).
    EXPECT_TRUE(again.changedTables.isEmpty());
    EXPECT_EQ(again.backups, 0);
}

TEST_P(Descriptor, IndexesTheDescriptorDoesNotNameAreRemovedButNotTheKey) {
    addClients(4);
    // The database starts with one secondary index, cert_client_crc, the form the descriptor's crc
    // index takes.
    ASSERT_EQ(indexNames("cert_client"), QStringList{"cert_client_crc"});
    // The descriptor names only Sequential Access Index, which is no index in the database, so
    // cert_client_crc is dropped.
    applied(R"(<cert_client><fields><name>crc</name><type>nxtInt32</type></fields>
               <seq><indexname>Sequential Access Index</indexname></seq></cert_client>)");
    EXPECT_TRUE(indexNames("cert_client").isEmpty());
    // The primary key need not be named by the descriptor; it stays, as do the rows.
    EXPECT_EQ(PrimaryKeyFields(db->Db(), "cert_client"), QStringList{"cor_cli_id"});
    EXPECT_EQ(count("cert_client"), 4);
    // The key's fields still refuse a second record with the same key.
    QSqlQuery q(db->Db());
    // cor_cli_id 1 belongs to the first client, so this insert must fail.
    EXPECT_FALSE(q.exec("INSERT INTO cert_client (cor_cli_id, crc) VALUES (1, 5)"));
}

TEST_P(Descriptor, ChangedIndexesAreReplacedWithRuleAndFilter) {
    addClients(3);
    // The filter comes inside TnxSqlFilterDescriptor.Create('...') with doubled quotes, and &gt;
    // is XML for >.
    const QString body = R"(<goods><fields><name>crc</name><type>nxtInt32</type></fields>
        <ix><indexname>crc</indexname><indexfieldnames>crc;g_unit_code</indexfieldnames><iddups>idNone</iddups>
            <filter>TnxSqlFilterDescriptor.Create('g_unit_code = ''KG'' and crc &gt; 0')</filter></ix>
        <ix2><indexname>by_name</indexname><indexfieldnames>g_name</indexfieldnames>
            <filter>'G_NAME IS NOT NULL'</filter></ix2>
      </goods>)";
    TDescriptorReport report = applied(body);
    EXPECT_EQ(report.changedTables, QStringList{"goods"});
    // The crc index is stored as goods_crc and is unique because of idNone; by_name keeps its
    // name.
    const TIndexInfo* crc = index("goods", "goods_crc");
    ASSERT_TRUE(crc);
    EXPECT_TRUE(crc->unique);
    EXPECT_EQ(crc->fields, (QStringList{"crc", "g_unit_code"}));
    // The filter becomes SQL with quoted field names and AND, wrapped in parentheses; a bare
    // quoted text such as 'G_NAME IS NOT NULL' is taken without its outer quotes.
    EXPECT_EQ(crc->filter, "(\"g_unit_code\" = 'KG' AND \"crc\" > 0)");
    ASSERT_TRUE(index("goods", "by_name"));
    EXPECT_EQ(index("goods", "by_name")->filter, "\"g_name\" IS NOT NULL");
    // The filter makes the key unique only where it holds.
    exec("INSERT INTO goods (crc, g_name, g_unit_code) VALUES (1, 'a', 'PCS')");
    exec("INSERT INTO goods (crc, g_name, g_unit_code) VALUES (1, 'b', 'PCS')");
    exec("INSERT INTO goods (crc, g_name, g_unit_code) VALUES (1, 'c', 'KG')");
    QSqlQuery q(db->Db());
    EXPECT_FALSE(q.exec("INSERT INTO goods (crc, g_name, g_unit_code) VALUES (1, 'd', 'KG')"));
    // Applied again: the same indexes are recognised, filters included.
    report = applied(body);
    // A second run finds indexes and filters equal and makes no backup.
    EXPECT_TRUE(report.changedTables.isEmpty());
    EXPECT_EQ(report.backups, 0);
}

TEST_P(Descriptor, FieldTypeChangesKeepRowsAndTheRowsThatReferToThem) {
    addCertWithGoods();
    // The second certificate is added and deleted so that last, the highest number ever given,
    // lies above every stored one.
    exec("INSERT INTO cert (cor_type, cor_number) VALUES (1, 'UA/2')");
    const int last = value("SELECT max(cor_id) FROM cert").toInt();
    exec(QStringLiteral("DELETE FROM cert WHERE cor_id = %1").arg(last));
    const TDescriptorReport report = applied(R"(<cert>
        <fields><name>cor_number</name><type>nxtWideString</type><fdUnits>40</fdUnits></fields>
        <fields><name>uid</name><type>nxtInt64</type></fields>
        <list><indexname>cor_fill_date</indexname><indexfieldnames>cor_fill_date</indexfieldnames></list>
      </cert>)");
    EXPECT_EQ(report.changedTables, QStringList{"cert"});
    // cor_number widens to 40 and uid is added as a 64-bit integer.
    EXPECT_EQ(type("cert", "cor_number"), Pg() ? "character varying(40)" : "VARCHAR(40)");
    EXPECT_EQ(type("cert", "uid"), Pg() ? "bigint" : "BIGINT");
    EXPECT_EQ(count("cert"), 1);
    // Only UA/1 remains, and its value survives the change.
    EXPECT_EQ(value("SELECT cor_number FROM cert").toString(), "UA/1");
    // The goods lines were not taken along by the rebuilt certificate table.
    EXPECT_EQ(count("cert_goods"), 3);
    // Only the index the descriptor names remains on cert.
    EXPECT_EQ(indexNames("cert"), QStringList{"cor_fill_date"});
    // Numbers given once are not given again.
    exec("INSERT INTO cert (cor_type, cor_number) VALUES (1, 'UA/3')");
    EXPECT_GT(value("SELECT max(cor_id) FROM cert").toInt(), last);
    // Deleting the certificate still deletes its lines.
    exec("DELETE FROM cert WHERE cor_number = 'UA/1'");
    // The cascade from cert to cert_goods still works after the change: all three lines go.
    EXPECT_EQ(count("cert_goods"), 0);
}

TEST_P(Descriptor, FailingRestructureLeavesTableRowsAndDescriptor) {
    addCertWithGoods();
    // Three lines share a name: a unique index on it cannot be built.
    put(descriptor(R"(<cert_goods>
        <fields><name>added</name><type>nxtInt32</type></fields>
        <u><indexname>by_name</indexname><indexfieldnames>cor_g_name</indexfieldnames><iddups>idNone</iddups></u>
      </cert_goods>)"));
    QString error;
    TDescriptorReport report;
    // Refused with 1; the error starts with the table's text and an empty cause, after which the
    // cause follows.
    EXPECT_EQ(apply(&error, &report), 1);
    EXPECT_TRUE(error.startsWith(LangFormat("Не удалось изменить структуру таблицы %s: %s|"
                                            "Не вдалося змінити структуру таблиці %s: %s",
                                            {"cert_goods", ""})))
        << error.toStdString();
    // The backup was made and used: one counted, none left.
    EXPECT_EQ(report.backups, 1);
    EXPECT_TRUE(pending());
    EXPECT_TRUE(type("cert_goods", "added").isEmpty());
    EXPECT_EQ(count("cert_goods"), 3);
    // The two-field primary key of cert_goods is still there after the failed change.
    EXPECT_EQ(PrimaryKeyFields(db->Db(), "cert_goods"), (QStringList{"cor_id", "cor_g_num"}));
    EXPECT_FALSE(backupLeft());
}

TEST_P(Descriptor, ChangesThatWouldCutOrAlterStoredValuesAreRefusedWithTheRowsUnchanged) {
    // Rows for the cases below: cor_number UA/123456 has 9 characters, UA/1234567 10 and UA/1 4;
    // cor_lang EN, 12 and UK; date_modify at 10:00, at midnight, and null.
    exec("INSERT INTO cert (cor_type, cor_number, cor_lang, date_modify) VALUES (1, 'UA/123456', "
         "'EN', "
         "'2024-01-02 10:00:00')");
    exec("INSERT INTO cert (cor_type, cor_number, cor_lang, date_modify) VALUES (1, 'UA/1234567', "
         "'12', "
         "'2024-01-03 00:00:00')");
    exec("INSERT INTO cert (cor_type, cor_number, cor_lang) VALUES (1, 'UA/1', 'UK')");
    const int id = value("SELECT min(cor_id) FROM cert").toInt();
    // Three goods lines with quantities 2.5, 1.25 and 3, numbered 1 to 3 by the count before each
    // insert.
    for (const char* q : {"2.5", "1.25", "3"})
        exec(QStringLiteral(
                 "INSERT INTO cert_goods (cor_id, cor_g_num, cor_g_quant) VALUES (%1, %2, %3)")
                 .arg(id)
                 .arg(count("cert_goods") + 1)
                 .arg(q));
    // The values of all these fields as text, compared before and after each refused change.
    auto snapshot = [&] {
        QStringList rows;
        QSqlQuery q(db->Db());
        EXPECT_TRUE(q.exec(
            "SELECT cor_number, cor_lang, CAST(date_modify AS TEXT) FROM cert ORDER BY cor_id"));
        while (q.next())
            rows << q.value(0).toString() + u'|' + q.value(1).toString() + u'|' +
                        q.value(2).toString();
        EXPECT_TRUE(q.exec("SELECT CAST(cor_g_quant AS TEXT) FROM cert_goods ORDER BY cor_g_num"));
        while (q.next())
            rows << q.value(0).toString();
        return rows;
    };
    const QStringList before = snapshot();
    const struct {
        const char* table;
        const char* field;
        const char* type;
        int units, decimals;
        const char* shown;
        int rows;
    } cases[] = {
        {"cert", "cor_number", "nxtWideString", 5, 0, "nxtWideString(5)", 2},
        {"cert", "cor_lang", "nxtInt32", 0, 0, "nxtInt32", 2},
        {"cert", "date_modify", "nxtDate", 0, 0, "nxtDate", 1},
        {"cert_goods", "cor_g_quant", "nxtBCD", 10, 1, "nxtBCD(10,1)", 1},
        {"cert_goods", "cor_g_quant", "nxtInt16", 0, 0, "nxtInt16", 2},
        {"cert_goods", "cor_g_quant", "nxtBlob", 0, 0, "nxtBlob", 3},
    };
    // Row counts traced: 5 characters cut two numbers; EN and UK are no integers, 12 is; a date
    // loses only the 10:00 time; one decimal cuts only 1.25; a 16-bit integer cuts 2.5 and 1.25; a
    // blob changes all three.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        // A change of another table comes first: it must not be made either.
        put(descriptor(
            QStringLiteral("<cert_client><fields><name>early</name><type>nxtInt32</type></fields></"
                           "cert_client>"
                           "<%1><fields><name>%2</name><type>%3</type><fdUnits>%4</fdUnits>"
                           "<fdDecPl>%5</fdDecPl></fields></%1>")
                .arg(c.table, c.field, c.type)
                .arg(c.units)
                .arg(c.decimals)));
        QString error;
        // The whole descriptor is checked before any table changes, so the error arrives with
        // nothing made.
        EXPECT_EQ(apply(&error), 1);
        // The same words on both engines: table, field, new type and the number of rows.
        EXPECT_EQ(
            error,
            LangFormat(
                "Описатель %s: поле %s.%s не изменено на %s: значения %d записей были бы потеряны "
                "или изменены|Описувач %s: поле %s.%s не змінено на %s: значення %d записів було б "
                "втрачено або змінено",
                {"version.xml", c.table, c.field, c.shown, c.rows}));
        EXPECT_TRUE(pending());
        EXPECT_TRUE(type("cert_client", "early").isEmpty());
        EXPECT_EQ(snapshot(), before);
        EXPECT_FALSE(backupLeft());
    }
    // Exactly as long as the longest value is no loss.
    applied(
        R"(<cert><fields><name>cor_number</name><type>nxtWideString</type><fdUnits>10</fdUnits></fields>
               <list><indexname>cor_fill_date</indexname><indexfieldnames>cor_fill_date</indexfieldnames></list></cert>)");
    EXPECT_EQ(type("cert", "cor_number"), Pg() ? "character varying(10)" : "VARCHAR(10)");
    EXPECT_EQ(snapshot(), before);
}

// A dot in a table name, a space, a double quote, an index field starting with a digit or an empty
// field name each refuse the whole descriptor, and the error quotes the name as given.
TEST_P(Descriptor, NamesThatAreNotIdentifiersRefuseTheWholeDescriptor) {
    const struct {
        const char* body;
        const char* name;
    } cases[] = {
        {"<cert.x><fields><name>a</name><type>nxtInt32</type></fields></cert.x>", "cert.x"},
        {"<cert_client><fields><name>a b</name><type>nxtInt32</type></fields></cert_client>",
         "a b"},
        {"<cert_client><fields><name>x\"; DROP TABLE cert; "
         "--</name><type>nxtInt32</type></fields></cert_client>",
         "x\"; DROP TABLE cert; --"},
        {"<cert_client><i><indexname>ix\"</indexname><indexfieldnames>crc</indexfieldnames></i></"
         "cert_client>",
         "ix\""},
        {"<cert_client><i><indexname>ix</indexname><indexfieldnames>crc;1abc</indexfieldnames></"
         "i></cert_client>",
         "1abc"},
        {"<cert_client><fields><name></name><type>nxtInt32</type></fields></cert_client>", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // A valid table first: nothing of it may be changed either.
        put(descriptor(
            QStringLiteral(
                "<cert><fields><name>early</name><type>nxtInt32</type></fields></cert>") +
            QString::fromUtf8(c.body)));
        QString error;
        EXPECT_EQ(apply(&error), 1);
        EXPECT_EQ(error,
                  LangFormat(
                      "Описатель %s: недопустимое имя \"%s\"|Описувач %s: неприпустиме ім'я \"%s\"",
                      {"version.xml", QString::fromUtf8(c.name)}));
        EXPECT_TRUE(pending());
        // early was not added to cert, the valid table placed before the bad name.
        EXPECT_TRUE(type("cert", "early").isEmpty());
    }
    // cert still exists and has no rows.
    EXPECT_EQ(count("cert"), 0);
    EXPECT_FALSE(backupLeft());
}

TEST_P(Descriptor, UnknownTypesRulesFiltersAndFieldsRefuseTheDescriptor) {
    const struct {
        const char* body;
        const char* start;
    } cases[] = {
        {"<cert_client><fields><name>a</name><type>VARCHAR</type></fields></cert_client>",
         "Описатель version.xml: неизвестный тип поля|Описувач version.xml: невідомий тип поля"},
        {"<cert_client><i><indexname>i</indexname><indexfieldnames>crc</"
         "indexfieldnames><iddups>idSome</iddups></i>"
         "</cert_client>",
         "Описатель version.xml: неизвестное правило|Описувач version.xml: невідоме правило"},
        {"<cert_client><i><indexname>i</indexname><indexfieldnames>crc</indexfieldnames>"
         "<filter>crc = 1; DELETE FROM cert_client</filter></i></cert_client>",
         "Описатель version.xml: фильтр индекса|Описувач version.xml: фільтр індексу"},
        {"<cert_client><i><indexname>i</indexname><indexfieldnames>no_field</indexfieldnames></i></"
         "cert_client>",
         "Описатель version.xml: в таблице|Описувач version.xml: у таблиці"},
    };
    // Refused for an unknown field type, an iddups value outside the known ones, a filter with a
    // second statement and an index on a field the table lacks; each time the index list and the
    // two rows stay.
    addClients(2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        put(descriptor(c.body));
        QString error;
        EXPECT_EQ(apply(&error), 1);
        // Only the start of the message is compared, as GetLangText gives it for the current
        // language.
        EXPECT_TRUE(error.startsWith(GetLangText(c.start))) << error.toStdString();
        EXPECT_TRUE(pending());
        EXPECT_EQ(indexNames("cert_client"), QStringList{"cert_client_crc"});
    }
    EXPECT_EQ(count("cert_client"), 2);
}

TEST_P(Descriptor, BackupPutsBackADamagedTable) {
    // Six clients, then number 6 deleted: five rows remain, and 6, the highest number given, is
    // above the highest stored.
    addClients(6);
    exec("DELETE FROM cert_client WHERE cor_cli_name = 'Client 6'");
    ASSERT_EQ(count("cert_client"), 5);
    QSqlDatabase d = db->Db();
    QString error;
    // Backup, drop, restore: rows, the crc index and the key come back.
    ASSERT_TRUE(BackupTable(d, "cert_client", db->DataDir(), error)) << error.toStdString();
    EXPECT_TRUE(HasTableBackup(d, "cert_client", db->DataDir()));
    exec("DROP TABLE cert_client");
    ASSERT_TRUE(RestoreTable(d, "cert_client", db->DataDir(), error)) << error.toStdString();
    EXPECT_EQ(count("cert_client"), 5);
    EXPECT_EQ(indexNames("cert_client"), QStringList{"cert_client_crc"});
    EXPECT_EQ(PrimaryKeyFields(d, "cert_client"), QStringList{"cor_cli_id"});
    exec("INSERT INTO cert_client (crc) VALUES (7)");
    // The next number is 7, not 6: the restored table keeps its counter, not only its rows.
    EXPECT_EQ(value("SELECT max(cor_cli_id) FROM cert_client").toInt(), 7);
    // Dropping the backup leaves nothing behind on either engine.
    EXPECT_TRUE(DropTableBackup(d, "cert_client", db->DataDir()));
    EXPECT_FALSE(backupLeft());
}

TEST_P(Descriptor, ARestoredTableKeepsTheKeysThatPointAtIt) {
    addCertWithGoods();
    QSqlDatabase d = db->Db();
    QString error;
    // Backup and restore of cert, the table cert_goods refers to.
    ASSERT_TRUE(BackupTable(d, "cert", db->DataDir(), error)) << error.toStdString();
    ASSERT_TRUE(RestoreTable(d, "cert", db->DataDir(), error)) << error.toStdString();
    ASSERT_TRUE(DropTableBackup(d, "cert", db->DataDir()));
    EXPECT_EQ(count("cert_goods"), 3);
    // The goods lines still refer to their certificate: no line without one, none left behind.
    QSqlQuery q(d);
    // Certificate 999 does not exist, so the reference from cert_goods to cert still holds after
    // the restore.
    EXPECT_FALSE(q.exec("INSERT INTO cert_goods (cor_id, cor_g_num) VALUES (999, 1)"));
    exec("DELETE FROM cert");
    // Deleting certificates still deletes their lines.
    EXPECT_EQ(count("cert_goods"), 0);
}

TEST_P(Descriptor, ANewAutomaticNumberNumbersOldAndNewRows) {
    addClients(3);
    applied(
        QString::fromUtf8(kClientAsDelivered)
            .replace("</cert_client>",
                     "<fields><name>seq_no</name><type>nxtAutoInc</type></fields></cert_client>"));
    // The three existing rows get three distinct numbers, 3 the highest, and the next insert gets
    // 4.
    EXPECT_EQ(
        value("SELECT count(DISTINCT seq_no) FROM cert_client WHERE seq_no IS NOT NULL").toInt(),
        3);
    EXPECT_EQ(value("SELECT max(seq_no) FROM cert_client").toInt(), 3);
    exec("INSERT INTO cert_client (crc, cor_cli_name) VALUES (7, 'new')");
    EXPECT_EQ(value("SELECT seq_no FROM cert_client WHERE cor_cli_name = 'new'").toInt(), 4);
    // A later change of the table's types keeps the numbering.
    applied(
        QString::fromUtf8(kClientAsDelivered)
            .replace("<fdUnits>250</fdUnits>", "<fdUnits>260</fdUnits>")
            .replace("</cert_client>",
                     "<fields><name>seq_no</name><type>nxtAutoInc</type></fields></cert_client>"));
    exec("INSERT INTO cert_client (crc, cor_cli_name) VALUES (8, 'newer')");
    EXPECT_EQ(value("SELECT seq_no FROM cert_client WHERE cor_cli_name = 'newer'").toInt(), 5);
}

TEST_P(Descriptor, KilledDuringTheUpgradeLeavesTheOldOrTheNewTable) {
    // Each fail point stops the applying child at one moment of its work: before or after the
    // commit.
    for (const char* point : {"descriptor-before-commit", "descriptor-after-commit"}) {
        SCOPED_TRACE(point);
        addCertWithGoods();
        put(descriptor(R"(<cert>
            <fields><name>cor_number</name><type>nxtWideString</type><fdUnits>44</fdUnits></fields>
            <fields><name>killed</name><type>nxtInt32</type></fields>
            <list><indexname>cor_fill_date</indexname><indexfieldnames>cor_fill_date</indexfieldnames></list>
          </cert>)"));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // PELMO_FAILPOINT names the moment; the child writes failpoint and that name to stderr
        // when it gets there.
        env.insert("PELMO_FAILPOINT", point);
        child.setProcessEnvironment(env);
        // The fail point speaks on stderr: wait on that channel, not on stdout.
        child.setReadChannel(QProcess::StandardError);
        if (Pg())
            child.start(DESCRIPTORCHILD_EXE,
                        {"pg", TPgTestServer::TcpServerName(), db->PgDatabase()});
        else
            child.start(DESCRIPTORCHILD_EXE, {"sqlite", db->DataDir()});
        QByteArray said;
        // Reads stderr until the fail point has spoken or two minutes pass without output; the
        // last read picks up anything still buffered.
        while (!said.contains("failpoint") && child.waitForReadyRead(120000))
            said += child.readAllStandardError();
        said += child.readAllStandardError();
        ASSERT_TRUE(said.contains(QByteArray("failpoint ") + point))
            << said.toStdString() << child.readAllStandardOutput().toStdString();
        // The child is killed while held at the fail point, so its exit is a crash.
        child.kill();
        ASSERT_TRUE(child.waitForFinished(60000));
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

        // A new connection sees one of the two tables, whole, with its rows.
        db->Remote().SetActive(false);
        db->Remote().SetActive(true);
        // killed marks the new table, present only after the commit; cor_number is 30 wide in the
        // old table and 44 in the new.
        const bool newTable = !type("cert", "killed").isEmpty();
        EXPECT_EQ(newTable, std::string(point) == "descriptor-after-commit");
        EXPECT_EQ(type("cert", "cor_number"),
                  newTable ? (Pg() ? "character varying(44)" : "VARCHAR(44)")
                           : (Pg() ? "character varying(30)" : "VARCHAR(30)"));
        EXPECT_EQ(count("cert"), 1);
        EXPECT_EQ(count("cert_goods"), 3);
        // Either way the descriptor is still there, since only success deletes it.
        EXPECT_TRUE(pending());

        // The next start finishes the work and leaves nothing behind.
        QString error;
        TDescriptorReport report;
        // From either state the next apply returns 0 and leaves the new table, no file and no
        // backup.
        EXPECT_EQ(apply(&error, &report), 0) << error.toStdString();
        EXPECT_FALSE(type("cert", "killed").isEmpty());
        EXPECT_FALSE(pending());
        EXPECT_FALSE(backupLeft());
        EXPECT_EQ(count("cert_goods"), 3);
        // Rows and the killed column go, so the next round starts with one certificate again and
        // killed can once more tell the tables apart; the cascade empties cert_goods too.
        exec("DELETE FROM cert");
        exec("ALTER TABLE cert DROP COLUMN killed");
    }
}

TEST_P(Descriptor, ThreeStartsAtOnceUpgradeOnceAndTheOthersFindNothingLeft) {
    addCertWithGoods();
    put(descriptor(R"(<cert>
        <fields><name>cor_number</name><type>nxtWideString</type><fdUnits>44</fdUnits></fields>
        <fields><name>by_one</name><type>nxtInt32</type></fields>
        <list><indexname>cor_fill_date</indexname><indexfieldnames>cor_fill_date</indexfieldnames></list>
      </cert>)"));
    // Held here until all three wait, so they truly start together.
    QString error;
    // 1 means this process now holds the upgrade lock for the alias, so every child has to wait
    // for it.
    ASSERT_EQ(R().TryLockSchemaUpgrade(kCertAlias, error), 1) << error.toStdString();
    std::vector<std::unique_ptr<QProcess>> children;
    for (int i = 0; i < 3; ++i) {
        auto child = std::make_unique<QProcess>();
        if (Pg())
            child->start(DESCRIPTORCHILD_EXE,
                         {"pg", TPgTestServer::TcpServerName(), db->PgDatabase()});
        else
            child->start(DESCRIPTORCHILD_EXE, {"sqlite", db->DataDir()});
        children.push_back(std::move(child));
    }
    std::vector<QByteArray> said(children.size());
    for (size_t i = 0; i < children.size(); ++i) {
        // Each child prints waiting on stdout once it waits for the lock; all three must do so
        // before the lock is released.
        while (!said[i].contains("waiting\n") && children[i]->waitForReadyRead(60000))
            said[i] += children[i]->readAllStandardOutput();
        ASSERT_TRUE(said[i].contains("waiting\n"))
            << said[i].toStdString() << children[i]->readAllStandardError().toStdString();
    }
    // Released only now, so the three compete for it at once.
    R().UnlockSchemaUpgrade(kCertAlias);
    int upgraded = 0;
    for (size_t i = 0; i < children.size(); ++i) {
        ASSERT_TRUE(children[i]->waitForFinished(60000));
        said[i] += children[i]->readAllStandardOutput();
        SCOPED_TRACE(said[i].toStdString() + children[i]->readAllStandardError().toStdString());
        // No false message: every start ends well.
        EXPECT_EQ(children[i]->exitCode(), 0);
        // Each child prints its result and the tables it changed: one lists cert and the others an
        // empty list, so the descriptor was applied once.
        EXPECT_TRUE(said[i].contains("result 0 \n"));
        if (said[i].contains("changed [cert]"))
            ++upgraded;
        else
            EXPECT_TRUE(said[i].contains("changed []"));
    }
    EXPECT_EQ(upgraded, 1);
    EXPECT_FALSE(pending());
    EXPECT_FALSE(backupLeft());
    EXPECT_FALSE(type("cert", "by_one").isEmpty());
    EXPECT_EQ(count("cert_goods"), 3);
}

TEST_P(Descriptor, FailedBackupIsReportedWithItsCause) {
    addCertWithGoods();
    // Something in the backup's place that the engine will not replace.
    if (Pg()) {
        exec("CREATE SCHEMA pelmo_backup");
        exec("CREATE VIEW pelmo_backup.cert AS SELECT 1 AS x");
    } else {
        // On SQLite a directory with a folder inside stands at cert.bkp.new.
        ASSERT_TRUE(QDir(db->DataDir()).mkpath("cert.bkp.new/x"));
    }
    put(descriptor("<cert><fields><name>never</name><type>nxtInt32</type></fields>"
                   "<list><indexname>cor_fill_date</indexname><indexfieldnames>cor_fill_date</"
                   "indexfieldnames></list>"
                   "</cert>"));
    QString error;
    EXPECT_EQ(apply(&error), 1);
    // The error is the bare text, a colon and the engine's cause; the length check needs more than
    // 10 extra characters, so a cause must be there.
    const QString bare = FormatText("Не удалось создать резервную копию %s", {"cert"});
    EXPECT_TRUE(error.startsWith(bare + ": ")) << error.toStdString();
    EXPECT_GT(error.size(), bare.size() + 10) << error.toStdString();
    EXPECT_TRUE(pending());
    // The column was not added and no goods line was lost.
    EXPECT_TRUE(type("cert", "never").isEmpty());
    EXPECT_EQ(count("cert_goods"), 3);
}

TEST_P(Descriptor, AdminCommandAppliesAFileAndLeavesIt) {
    addClients(1);
    const QString file = db->DataDir() + "/upgrade.xml";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(
            descriptor(QString::fromUtf8(kClientAsDelivered)
                           .replace("</cert_client>",
                                    "<fields><name>by_admin</name><type>nxtInt32</type>"
                                    "<fdDefaultValue>3</fdDefaultValue></fields></cert_client>")));
    }
    TDescriptorReport report;
    // An empty string means success; the file given by path is applied and, unlike the descriptor
    // beside the database, kept.
    EXPECT_EQ(ApplySchemaDescriptorFile(R(), file, &report), "");
    EXPECT_EQ(report.changedTables, QStringList{"cert_client"});
    EXPECT_EQ(value("SELECT by_admin FROM cert_client").toInt(), 3);
    EXPECT_TRUE(QFile::exists(file));
    // A missing file gives the load error with the full path as given.
    EXPECT_EQ(ApplySchemaDescriptorFile(R(), db->DataDir() + "/missing.xml"),
              FormatText("Не удалось загрузить описатель из %s", {db->DataDir() + "/missing.xml"}));
}

TEST_P(Descriptor, AdminCommandExitStatus) {
    configureAdmin();
    const QString good = db->DataDir() + "/good.xml";
    const QString bad = db->DataDir() + "/bad.xml";
    {
        QFile f(good);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(
            descriptor("<cert_client><fields><name>from_cli</name><type>nxtInt32</type></fields>"
                       "<crc><indexname>crc</indexname><indexfieldnames>crc</indexfieldnames></"
                       "crc></cert_client>"
                       "<absent><fields><name>x</name><type>nxtInt32</type></fields></absent>"));
        QFile g(bad);
        ASSERT_TRUE(g.open(QIODevice::WriteOnly));
        g.write(descriptor("<cert_client/>", "certdata"));
    }
    QByteArray out, err;
    // Exit code 2: no file, or two files, is wrong use.
    EXPECT_EQ(admin({"apply-descriptor"}), 2);
    EXPECT_EQ(admin({"apply-descriptor", good, bad}), 2);
    EXPECT_EQ(admin({"apply-descriptor", "--help"}, &out), 0);
    EXPECT_TRUE(out.contains("apply-descriptor [--dry-run] FILE"));
    EXPECT_EQ(admin({"--help"}, &out), 0);
    EXPECT_TRUE(out.contains("apply-descriptor"));
    // A root in the wrong case fails with exit 1 and exactly one line on stderr, led by the tool
    // and command names.
    EXPECT_EQ(admin({"apply-descriptor", bad}, &out, &err), 1);
    EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
    EXPECT_TRUE(err.startsWith("pelmo-admin: apply-descriptor: ")) << err.toStdString();
    // A dry run lists the change and makes none.
    EXPECT_EQ(admin({"apply-descriptor", "--dry-run", good}, &out, &err), 0) << err.toStdString();
    EXPECT_TRUE(out.contains("dry run, nothing changed; 1 changes planned")) << out.toStdString();
    EXPECT_TRUE(
        out.contains("cert_client: ALTER TABLE \"cert_client\" ADD COLUMN \"from_cli\" INTEGER"))
        << out.toStdString();
    EXPECT_TRUE(out.contains("skipped: absent")) << out.toStdString();
    EXPECT_TRUE(type("cert_client", "from_cli").isEmpty());
    // A refused change is refused by the dry run too.
    addClients(1);
    // The name has 21 characters, one more than the 20 the next descriptor allows.
    exec("UPDATE cert_client SET cor_cli_name = 'a name of twenty-one!'");
    const QString shrink = db->DataDir() + "/shrink.xml";
    {
        QFile f(shrink);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(
            descriptor("<cert_client><fields><name>cor_cli_name</name><type>nxtWideString</type>"
                       "<fdUnits>20</fdUnits></fields></cert_client>"));
    }
    // The dry run refuses the shrink with exit 1, naming the field.
    EXPECT_EQ(admin({"apply-descriptor", "--dry-run", shrink}, &out, &err), 1);
    EXPECT_TRUE(err.contains("cert_client.cor_cli_name")) << err.toStdString();
    // Applied for real: the server's notices stay out of the output.
    EXPECT_EQ(admin({"apply-descriptor", good}, &out, &err), 0) << err.toStdString();
    EXPECT_TRUE(out.contains("tables changed: cert_client")) << out.toStdString();
    EXPECT_TRUE(out.contains("skipped: absent")) << out.toStdString();
    EXPECT_EQ(err, "");
    EXPECT_FALSE(type("cert_client", "from_cli").isEmpty());
    // The file given stays where it was.
    EXPECT_TRUE(QFile::exists(good));
}

TEST_P(Descriptor, AdminPutsGetsListsAndRemovesTheFilesBesideTheDatabase) {
    configureAdmin();
    const QString local = db->DataDir() + "/upgrade-local.xml";
    const QByteArray bytes =
        descriptor("<cert_client><fields><name>shipped</name><type>nxtInt32</type></fields>"
                   "<crc><indexname>crc</indexname><indexfieldnames>crc</indexfieldnames></crc>"
                   "</cert_client>");
    {
        QFile f(local);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray out, err;
    // files alone, copy, and rm without a name all exit 2.
    EXPECT_EQ(admin({"files"}), 2);
    EXPECT_EQ(admin({"files", "copy", "a"}), 2);
    EXPECT_EQ(admin({"files", "rm"}), 2);
    // Putting a file under the name version.xml makes it the pending descriptor.
    EXPECT_EQ(admin({"files", "put", local, "version.xml"}, &out, &err), 0) << err.toStdString();
    EXPECT_EQ(err, "");
    // Where the program looks at start-up, on either engine.
    EXPECT_TRUE(pending());
    // The target may lie in folders that did not exist before.
    EXPECT_EQ(admin({"files", "put", local, "sub/dir/copy.xml"}, &out, &err), 0)
        << err.toStdString();
    EXPECT_EQ(admin({"files", "list"}, &out, &err), 0) << err.toStdString();
    // Each entry is listed with its size, two spaces and its name; folders end with a slash, and
    // no name with .put appears.
    EXPECT_TRUE(out.contains(QByteArray::number(bytes.size()) + "  ")) << out.toStdString();
    EXPECT_TRUE(out.contains("  version.xml\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("  sub/\n")) << out.toStdString();
    EXPECT_FALSE(out.contains(".put")) << out.toStdString();
    // A pattern lists the matching files within the folder it names.
    EXPECT_EQ(admin({"files", "list", "sub/dir/*.xml"}, &out, &err), 0) << err.toStdString();
    EXPECT_TRUE(out.contains("  copy.xml\n")) << out.toStdString();
    const QString back = db->DataDir() + "/back.xml";
    EXPECT_EQ(admin({"files", "get", "sub/dir/copy.xml", back}, &out, &err), 0)
        << err.toStdString();
    QFile f(back);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // get returns exactly the bytes put.
    EXPECT_EQ(f.readAll(), bytes);
    // The descriptor put there is applied like any other.
    QString error;
    EXPECT_EQ(apply(&error), 0) << error.toStdString();
    EXPECT_FALSE(type("cert_client", "shipped").isEmpty());
    EXPECT_EQ(admin({"files", "rm", "sub/dir/copy.xml"}, &out, &err), 0) << err.toStdString();
    // Failures: one line that names the file.
    for (const QStringList& args :
         {QStringList{"files", "rm", "sub/dir/copy.xml"},
          QStringList{"files", "get", "missing.xml", back},
          QStringList{"files", "get", "../outside.xml", back},
          QStringList{"files", "put", local, "../outside.xml"},
          QStringList{"files", "put", db->DataDir() + "/no-such-file", "x.xml"}}) {
        // Removing a file already removed, getting a missing one, a path leaving the folder with
        // .., and putting a local file that does not exist all exit 1 with one line on stderr.
        SCOPED_TRACE(args.join(' ').toStdString());
        EXPECT_EQ(admin(args, &out, &err), 1);
        EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
        EXPECT_TRUE(err.startsWith("pelmo-admin: files: ")) << err.toStdString();
    }
    // err holds the last case, which must name the missing local file.
    EXPECT_TRUE(err.contains("no-such-file")) << err.toStdString();
}

// One copy of the suite per engine, named after the engine.
INSTANTIATE_TEST_SUITE_P(Engines, Descriptor,
                         ::testing::Values(TEngine::SQLite, TEngine::PostgreSQL),
                         [](const auto& p) { return EngineName(p.param).toStdString(); });
