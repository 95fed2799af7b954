/*
 * Builds an SQL condition, over the aliases c, e and i of kCertWithParties, that is true for a
 * certificate with an unfilled required field, and keeps one copy of it per database.
 * unfilledConditionOf reads the required-field list and the field lists of cert and cert_client,
 * turns each required key into a null test on the matching alias, and joins the tests with OR.
 * UnfilledCertCondition caches the result under a key made of the connection's driver, host, port
 * and database name, with a mutex around the shared table.
 */
#include "certconditions.h"

#include "catalog.h"
#include "requiredlist.h"

#include <QHash>
#include <QMutex>
#include <QStringList>

namespace {

// Two connections that agree on driver, host, port and database name share one cached condition,
// e.g. "QPSQL|srv|5432|certs"; nothing else about the connection is part of the key.
QString databaseKey(const QSqlDatabase& Db) {
    return Db.driverName() + u'|' + Db.hostName() + u'|' + QString::number(Db.port()) + u'|' +
           Db.databaseName();
}

QString unfilledConditionOf(const QSqlDatabase& Db) {
    const auto list = LoadRequiredFields();
    const auto certFields = TableFields(Db, QStringLiteral("cert"));
    const auto clientFields = TableFields(Db, QStringLiteral("cert_client"));
    QStringList any;
    for (const auto& [key, message] : list) {
        Q_UNUSED(message);
        // A key is split at its first underscore, so "col1_cor_cli_name" gives prefix "col1" and
        // field "cor_cli_name"; a key without an underscore adds no test in this loop.
        const int us = key.indexOf(u'_');
        if (us < 0) continue;
        const QString prefix = key.left(us), field = key.mid(us + 1);
        // cor_g_name lives on the goods lines, so a single line with a null name is enough to mark
        // the certificate.
        if (field == QLatin1String("cor_g_name")) {
            any << QStringLiteral("EXISTS (SELECT 1 FROM cert_goods g WHERE g.cor_id = c.cor_id "
                                  "AND g.cor_g_name IS NULL)");
            continue;
        }
        // The prefixes col1 and col3 name the two parties and are looked up in cert_client; any
        // other prefix is looked up in cert.
        const bool client = prefix.compare(QLatin1String("col1"), Qt::CaseInsensitive) == 0 ||
                            prefix.compare(QLatin1String("col3"), Qt::CaseInsensitive) == 0;
        const TFieldInfo* f = FindField(client ? clientFields : certFields, field);
        // A required field the table lacks adds no test, so it never makes the statement fail on
        // an unknown column.
        if (!f) continue;
        // col1 maps to the exporter alias e and col3 to the consignee alias i, matching the joins
        // of kCertWithParties.
        const QString alias = !client                 ? QStringLiteral("c")
                              : prefix.endsWith(u'1') ? QStringLiteral("e")
                                                      : QStringLiteral("i");
        any << QStringLiteral("%1.%2 IS NULL").arg(alias, QuoteSqlName(f->name));
    }
    if (HasRequiredField(list, kRequiredGoodsKey))
        any << QStringLiteral("NOT EXISTS (SELECT 1 FROM cert_goods g WHERE g.cor_id = c.cor_id)");
    if (HasRequiredField(list, QStringLiteral("UA")) &&
        FindField(certFields, QStringLiteral("cor_orig_code")))
        any << QStringLiteral("(c.cor_orig_code IS NOT NULL AND c.cor_orig_code <> 'UA')");
    // With no tests the result is "1 = 0", false on every row, so ANDing it selects nothing
    // instead of leaving an empty OR.
    return any.isEmpty() ? QStringLiteral("1 = 0") : u'(' + any.join(QStringLiteral(" OR ")) + u')';
}

} // namespace

QString UnfilledCertCondition(const QSqlDatabase& Db) {
    static QMutex lock;
    static QHash<QString, QString> known;
    const QString key = databaseKey(Db);
    {
        QMutexLocker l(&lock);
        // The lookup and the insert each take the lock, but the build between them does not, so a
        // slow read of the table fields blocks no other caller; two callers may build at once, and
        // the later insert replaces the earlier.
        if (auto it = known.constFind(key); it != known.constEnd()) return *it;
    }
    const QString sql = unfilledConditionOf(Db);
    QMutexLocker l(&lock);
    known.insert(key, sql);
    return sql;
}
