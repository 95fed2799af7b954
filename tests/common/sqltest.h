// Small SQL steps for test set-ups on an engine's database.
#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <gtest/gtest.h>

// Runs Sql with its bound values; a failure fails the test with the engine's reason.
inline void ExecSql(const QSqlDatabase& Db, const QString& Sql, const QVariantList& Binds = {}) {
    QSqlQuery q(Db);
    ASSERT_TRUE(q.prepare(Sql)) << q.lastError().text().toStdString();
    for (const QVariant& v : Binds)
        q.addBindValue(v);
    ASSERT_TRUE(q.exec()) << Sql.toStdString() << ": " << q.lastError().text().toStdString();
}

// The highest key of Table (the row just added); 0 when there is none.
inline int LastId(const QSqlDatabase& Db, const char* Table, const char* Key) {
    QSqlQuery q(Db);
    return q.exec(QStringLiteral("SELECT max(%1) FROM %2").arg(QLatin1String(Key), QLatin1String(Table))) && q.next()
               ? q.value(0).toInt()
               : 0;
}
