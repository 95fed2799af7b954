/*
 * Builds the benchmark databases and fills them. The database is either the embedded server in a
 * temporary data folder or a PostgreSQL server named by environment variables, and each is reached
 * through a TdmRemote that the returned TBenchDb owns together with its folder.
 * PopulateCertificates then fills the certificate tables with SQL that the server itself expands
 * into rows. NameInCyrillic rewrites names in rows that must already exist, so it runs after the
 * filling. Both take a pg flag that chooses PostgreSQL or SQLite syntax, and maxRssKb gives the
 * peak memory that the benchmarks report.
 */
#include "benchdata.h"

#include "refdata.h"

#include <QSqlError>
#include <QSqlQuery>
#include <cstdio>
#include <sys/resource.h>

// Clients come first because certificates refer to client ids 1 + i % 2000, which fall in 1..2000.
// Goods lines come last because they are joined from the cert table, so every certificate row in
// it, not only the new ones, gets five lines numbered 1..5.
bool PopulateCertificates(QSqlDatabase db, bool pg, int Count) {
    QSqlQuery q(db);
    // A row source of the integers 1..Count: generate_series on PostgreSQL, a recursive CTE on
    // SQLite. For example, Count 3 yields the rows 1, 2 and 3.
    const QString series =
        pg ? QStringLiteral("SELECT i FROM generate_series(1, %1) AS n(i)").arg(Count)
           : QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                            "WHERE i < %1) SELECT i FROM n")
                 .arg(Count);
    // Fill dates cycle through 2900 consecutive days from the start date. Row 1 falls one day
    // after the start, and row 2901 falls on the same day as row 1.
    const QString day = pg ? QStringLiteral("DATE '2019-01-01' + (s.i % 2900)")
                           : QStringLiteral("date('2019-01-01', '+' || (s.i % 2900) || ' days')");
    // The four statements run in this order inside the transaction below; the final ANALYZE
    // refreshes the planner's statistics for the new rows.
    const QStringList statements{
        QStringLiteral(
            "INSERT INTO cert_client (crc, uid, cor_cli_code, cor_cli_name, cor_cli_adr, "
            "cor_cli_cnt) "
            "SELECT s.i, 1, '3' || s.i, 'Client ' || s.i, 'Street ' || s.i, 'UA' FROM (%1) s "
            "WHERE s.i <= 2000")
            .arg(series),
        QStringLiteral(
            "INSERT INTO cert (cor_type, cor_number, cor_lang, cor_status, uid, cor_cli1_id, "
            "cor_cli2_id, "
            "cor_btw1_code, cor_btw1_name, cor_btw2_code, cor_btw2_name, cor_orig_code, "
            "cor_orig_name, "
            "cor_dest_code, cor_dest_name, cor_trn_detail, cor_iss_place, cor_iss_name, "
            "cor_fill_place, "
            "cor_fill_date, cor_fill_name) "
            "SELECT 1, 'UA/' || s.i, 'EN', 'W', 1, 1 + s.i % 2000, 1 + (s.i * 7) % 2000, 'UA', "
            "'UKRAINE', 'EU', 'EUROPEAN UNION', 'UA', 'UKRAINE', 'DE', 'GERMANY', 'Truck "
            "AA1234BB', "
            "'Kyiv', 'Inspector', 'Kyiv', %2, 'Director' FROM (%1) s")
            .arg(series, day),
        QStringLiteral(
            "INSERT INTO cert_goods (cor_id, cor_g_num, cor_g_name, cor_g_quant, cor_g_unit_code, "
            "cor_g_unit_name, cor_g_inv_num, cor_g_inv_date) "
            "SELECT c.cor_id, k.n, 'Goods ' || k.n, 10 * k.n, '166', 'kg', 'INV-' || c.cor_id, "
            "c.cor_fill_date FROM cert c CROSS JOIN (SELECT 1 AS n UNION ALL SELECT 2 UNION ALL "
            "SELECT 3 UNION ALL SELECT 4 UNION ALL SELECT 5) k"),
        pg ? QStringLiteral("ANALYZE cert, cert_goods, cert_client") : QStringLiteral("ANALYZE"),
    };
    // The first failing statement prints the server's error, rolls back every row inserted so far
    // and returns false. Otherwise the result is whether the commit succeeds.
    if (!db.transaction()) return false;
    for (const QString& sql : statements)
        if (!q.exec(sql)) {
            std::fprintf(stderr, "populate: %s\n", qPrintable(q.lastError().text()));
            db.rollback();
            return false;
        }
    return db.commit();
}

// Runs without a transaction, so a failure in the second UPDATE leaves the clients renamed while
// the goods keep their old names.
bool NameInCyrillic(QSqlDatabase db, bool pg) {
    const QStringList companies{
        "ТОВ «Ромашка»",     "ПрАТ «Дніпро-Агро»",  "ТОВ «Карпатська вода»", "ФОП Шевченко",
        "АТ «Укрзалізниця»", "ТОВ «Світанок»",      "ПП «Яблуневий сад»",    "ТОВ «Полтавахліб»",
        "ТОВ «Житомир-Ліс»", "ПрАТ «Одеський порт»"};
    const QStringList goods{"Мед натуральний", "Соняшникова олія", "Пшениця м'яка",
                            "Яблука свіжі",    "Деталі зі сталі",  "Меблі дубові",
                            "Насіння гарбуза", "Борошно житнє",    "Цукор білий",
                            "Вино столове",    "Скло листове",     "Кава мелена"};
    // Builds a SQL CASE on Index that maps 0..n-1 to the names in order, doubling single quotes so
    // that each name stays one literal. With two names a and b it gives: CASE x WHEN 0 THEN 'a'
    // WHEN 1 THEN 'b' END. The indices used below are taken modulo the list size, so they stay
    // inside the range.
    auto caseOf = [](const QStringList& names, const QString& index) {
        QString sql = QStringLiteral("CASE %1").arg(index);
        for (int i = 0; i < names.size(); ++i)
            sql += QStringLiteral(" WHEN %1 THEN '%2'")
                       .arg(i)
                       .arg(QString(names[i]).replace(u'\'', QLatin1String("''")));
        return sql + QStringLiteral(" END");
    };
    const QStringList statements{
        QStringLiteral("UPDATE cert_client SET cor_cli_name = %1 || ' ' || cor_cli_id")
            .arg(caseOf(companies, QStringLiteral("cor_cli_id % 10"))),
        QStringLiteral("UPDATE cert_goods SET cor_g_name = %1 || ', партія ' || cor_id")
            .arg(caseOf(goods, QStringLiteral("(cor_id * 5 + cor_g_num) % 12"))),
        pg ? QStringLiteral("ANALYZE cert_goods, cert_client") : QStringLiteral("ANALYZE"),
    };
    QSqlQuery q(db);
    for (const QString& sql : statements)
        if (!q.exec(sql)) {
            std::fprintf(stderr, "names: %s\n", qPrintable(q.lastError().text()));
            return false;
        }
    return true;
}

// The data folder is set to the TBenchDb's temporary folder before the embedded server starts, so
// the server's files go with that folder. The caller owns the returned object.
TBenchDb* NewSqliteBenchDb(const QString& Prefix) {
    auto* b = new TBenchDb;
    qputenv("PELMO_DATA_DIR", b->dir.path().toUtf8());
    TdmServer::StartEmbeddedServer(DefaultAliases(), 0);
    b->remote = std::make_unique<TdmRemote>(Prefix);
    b->remote->SetConnectionParams(0, 0, kEmbeddedServerName);
    b->remote->SetActive(true);
    return b;
}

// Returns null only when PELMO_BENCH_PG is empty, so a benchmark can skip. Any failure to get a
// valid database or to create the missing tables prints both errors and aborts the process.
TBenchDb* NewPgBenchDb(const QString& Prefix) {
    const QString server = qEnvironmentVariable("PELMO_BENCH_PG");
    if (server.isEmpty()) return nullptr;
    auto* b = new TBenchDb;
    b->remote = std::make_unique<TdmRemote>(Prefix);
    TServerLogin login;
    login.Database = qEnvironmentVariable("PELMO_BENCH_PG_DB", QStringLiteral("bench"));
    login.User = qEnvironmentVariable("PELMO_BENCH_PG_USER", QStringLiteral("pelmo"));
    login.Password = qEnvironmentVariable("PELMO_BENCH_PG_PASSWORD", QStringLiteral("pelmo-test"));
    b->remote->SetLogin(login);
    b->remote->SetConnectionParams(1, 1, server);
    b->remote->SetActive(true);
    QSqlDatabase db = b->remote->GetDatabase(kCertAlias);
    QString error;
    // A database left by another benchmark already has the tables.
    if (!db.isValid() ||
        (!db.tables().contains(QStringLiteral("cert")) && !CreateCertDatabase(db, &error))) {
        std::fprintf(stderr, "PostgreSQL: %s %s\n", qPrintable(error),
                     qPrintable(b->remote->LastError()));
        std::abort();
    }
    return b;
}

// Reads ru_maxrss for the whole process. It is a peak value, so it never falls between calls.
long maxRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}
