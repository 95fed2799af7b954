#include "catalog.h"

#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlRecord>

TEngine EngineOf(const QSqlDatabase& db) {
    return db.driverName() == QLatin1String("QPSQL") ? TEngine::PostgreSQL : TEngine::SQLite;
}

bool TableExists(const QSqlDatabase& db, const QString& table) {
    if (!db.isOpen() || table.trimmed().isEmpty())
        return false;
    QSqlQuery q(db);
    if (EngineOf(db) == TEngine::PostgreSQL) {
        q.prepare(QStringLiteral("SELECT 1 FROM pg_class c WHERE c.relname = lower(?) "
                                 "AND c.relkind IN ('r','p','v') AND pg_table_is_visible(c.oid)"));
    } else {
        q.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type IN ('table','view') "
                                 "AND name = ? COLLATE NOCASE"));
    }
    q.addBindValue(table);
    return q.exec() && q.next();
}

std::vector<TIndexInfo> TableIndexes(const QSqlDatabase& db, const QString& table) {
    std::vector<TIndexInfo> out;
    if (!db.isOpen())
        return out;
    if (EngineOf(db) == TEngine::PostgreSQL) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral(
            "SELECT i.relname, ix.indisunique, ix.indisprimary, "
            "array_to_string(array(SELECT a.attname FROM unnest(ix.indkey) WITH ORDINALITY "
            "k(attnum, ord) JOIN pg_attribute a ON a.attrelid = ix.indrelid AND a.attnum = k.attnum "
            "ORDER BY k.ord), ',') "
            "FROM pg_index ix JOIN pg_class t ON t.oid = ix.indrelid "
            "JOIN pg_class i ON i.oid = ix.indexrelid "
            "WHERE t.relname = lower(?) AND pg_table_is_visible(t.oid) ORDER BY i.relname"));
        q.addBindValue(table);
        if (q.exec())
            while (q.next())
                out.push_back({q.value(0).toString(), q.value(3).toString().split(u',', Qt::SkipEmptyParts),
                               q.value(1).toBool(), q.value(2).toBool()});
        return out;
    }
    // SQLite: pragmas take no parameters; the name is checked to be a table first.
    if (!TableExists(db, table))
        return out;
    QString name = table;
    name.replace(u'"', QStringLiteral("\"\""));
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("PRAGMA table_info(\"%1\")").arg(name))) {
        QStringList pk;
        QString pkType;
        while (q.next())
            if (q.value(5).toInt() > 0) {
                pk << q.value(1).toString();
                pkType = q.value(2).toString();
            }
        // An INTEGER PRIMARY KEY is the row id itself and has no index of its own.
        if (pk.size() == 1 && pkType.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0)
            out.push_back({QStringLiteral("primary"), pk, true, true});
    }
    QList<TIndexInfo> found;
    if (q.exec(QStringLiteral("PRAGMA index_list(\"%1\")").arg(name)))
        while (q.next())
            found.append({q.value(1).toString(), {}, q.value(2).toBool(),
                          q.value(3).toString() == QLatin1String("pk")});
    for (TIndexInfo& ix : found) {
        QString ixName = ix.name;
        ixName.replace(u'"', QStringLiteral("\"\""));
        QSqlQuery cols(db);
        if (cols.exec(QStringLiteral("PRAGMA index_info(\"%1\")").arg(ixName))) {
            QList<QPair<int, QString>> ordered;
            while (cols.next())
                ordered.append({cols.value(0).toInt(), cols.value(2).toString()});
            std::sort(ordered.begin(), ordered.end());
            for (const auto& c : ordered)
                ix.fields << c.second;
        }
        out.push_back(ix);
    }
    return out;
}

bool SameFieldList(const QStringList& a, const QStringList& b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].compare(b[i], Qt::CaseInsensitive) != 0)
            return false;
    return true;
}

QStringList PrimaryKeyFields(const QSqlDatabase& db, const QString& table) {
    for (const TIndexInfo& ix : TableIndexes(db, table))
        if (ix.primary)
            return ix.fields;
    if (EngineOf(db) == TEngine::SQLite)
        return {QStringLiteral("rowid")};
    return {};
}

bool HasIndexOn(const QSqlDatabase& db, const QString& table, const QStringList& fields) {
    for (const TIndexInfo& ix : TableIndexes(db, table))
        if (SameFieldList(ix.fields, fields))
            return true;
    return false;
}

QStringList SplitFieldNames(const QString& names) {
    QStringList out;
    for (const QString& part : names.split(u';'))
        if (!part.trimmed().isEmpty())
            out << part.trimmed();
    return out;
}

QStringList SplitSqlStatements(const QString& script) {
    QStringList out;
    QString current;
    QChar quote;
    for (qsizetype i = 0; i < script.size(); ++i) {
        const QChar c = script.at(i);
        if (!quote.isNull()) {
            current += c;
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c;
            current += c;
        } else if (c == u'-' && i + 1 < script.size() && script.at(i + 1) == u'-') {
            while (i < script.size() && script.at(i) != u'\n')
                ++i;
        } else if (c == u';') {
            if (!current.trimmed().isEmpty())
                out << current.trimmed();
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.trimmed().isEmpty())
        out << current.trimmed();
    return out;
}
