// Small SQL steps for test set-ups on an engine's database.
#pragma once

#include "catalog.h"

#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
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
    return q.exec(QStringLiteral("SELECT max(%1) FROM %2")
                      .arg(QLatin1String(Key), QLatin1String(Table))) &&
                   q.next()
               ? q.value(0).toInt()
               : 0;
}

// A new row of Table with every writable field filled (dates, a text, "UA" as
// the origin code, a byte, a 1), as a complete certificate has them; its key.
inline int InsertFilledRow(const QSqlDatabase& Db, const char* Table, const char* Key) {
    QStringList names, marks;
    QVariantList values;
    for (const TFieldInfo& f : TableFields(Db, QLatin1String(Table))) {
        if (f.readOnly || f.name.compare(QLatin1String(Key), Qt::CaseInsensitive) == 0) continue;
        names << f.name;
        marks << QStringLiteral("?");
        switch (f.type) {
        case TFieldType::Date:
            values << QDate(2026, 12, 1);
            break;
        case TFieldType::DateTime:
            values << QDateTime(QDate(2026, 12, 1), QTime(10, 0));
            break;
        case TFieldType::Text:
        case TFieldType::Memo:
            values << (f.name == QLatin1String("cor_orig_code") ? "UA" : "X");
            break;
        case TFieldType::Blob:
            values << QByteArray("x");
            break;
        default:
            values << 1;
            break;
        }
    }
    ExecSql(Db,
            QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(QLatin1String(Table), names.join(u','), marks.join(u',')),
            values);
    return LastId(Db, Table, Key);
}
