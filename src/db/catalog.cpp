#include "catalog.h"

#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlRecord>

// Doubles every double quote inside and encloses the result in double quotes, so a"b becomes
// "a""b".
QString QuoteSqlName(const QString& name) {
    QString s = name;
    s.replace(u'"', QStringLiteral("\"\""));
    return u'"' + s + u'"';
}

// Same rule with single quotes: it's becomes 'it''s'.
QString QuoteSqlText(const QString& text) {
    QString s = text;
    s.replace(u'\'', QStringLiteral("''"));
    return u'\'' + s + u'\'';
}

// Any driver other than QPSQL is treated as SQLite.
TEngine EngineOf(const QSqlDatabase& db) {
    return db.driverName() == QLatin1String("QPSQL") ? TEngine::PostgreSQL : TEngine::SQLite;
}

// On PostgreSQL the fields come from information_schema in column order, limited to the schemas on
// the search path.
std::vector<TFieldInfo> TableFields(const QSqlDatabase& db, const QString& table) {
    std::vector<TFieldInfo> out;
    if (!TableExists(db, table)) return out;
    QSqlQuery q(db);
    if (EngineOf(db) == TEngine::PostgreSQL) {
        q.prepare(QStringLiteral("SELECT column_name, data_type, character_maximum_length, "
                                 "is_nullable, is_identity, is_generated, "
                                 "column_default FROM information_schema.columns "
                                 "WHERE table_name = lower(?) AND table_schema = ANY "
                                 "(current_schemas(false)) ORDER BY ordinal_position"));
        // The name is lowered before comparing, so an unquoted mixed-case name such as Cert finds
        // the folded table name cert.
        q.addBindValue(table);
        if (!q.exec()) return out;
        while (q.next()) {
            TFieldInfo f;
            f.name = q.value(0).toString();
            // A field counts as engine-numbered when it is an identity column or its default calls
            // nextval( (the serial form); such a field is read-only too.
            const bool identity = q.value(4).toString() == QLatin1String("YES") ||
                                  q.value(6).toString().startsWith(QLatin1String("nextval("));
            f.type = identity ? TFieldType::AutoInc
                              : FieldTypeOfSql(TEngine::PostgreSQL, q.value(1).toString());
            // A null maximum length (any non-character type) gives size 0, and a text field of
            // size 0 becomes Memo, the same on both engines.
            f.size = q.value(2).isNull() ? 0 : q.value(2).toInt();
            if (f.type == TFieldType::Text && f.size == 0) f.type = TFieldType::Memo;
            f.nullable = q.value(3).toString() == QLatin1String("YES");
            // A generated column is reported with is_generated ALWAYS and is read-only like an
            // identity.
            f.readOnly = identity || q.value(5).toString() == QLatin1String("ALWAYS");
            out.push_back(f);
        }
        return out;
    }
    // SQLite: pragmas take no parameters; the name was checked to be a table.
    QString name = table;
    name.replace(u'"', QStringLiteral("\"\""));
    if (!q.exec(QStringLiteral("PRAGMA table_xinfo(\"%1\")").arg(name))) return out;
    int keys = 0;
    while (q.next()) {
        // table_xinfo column 6 is the hidden flag; 0 marks an ordinary field.
        const int hidden = q.value(6).toInt();
        if (hidden == 1) // the hidden columns of virtual tables
            continue;
        TFieldInfo f;
        f.name = q.value(1).toString();
        const QString declared = q.value(2).toString();
        f.type = FieldTypeOfSql(TEngine::SQLite, declared);
        f.size = SqlTypeLength(declared);
        if (f.type == TFieldType::Text && f.size == 0) f.type = TFieldType::Memo;
        // Column 3 is notnull, so nullable is its negation; column 5 is the field's position in
        // the primary key, 0 when it is not part of it.
        f.nullable = q.value(3).toInt() == 0;
        f.readOnly = hidden == 2 || hidden == 3; // generated
        // Only a field mapped to Integer and declared exactly INTEGER (any case) becomes AutoInc;
        // INT or BIGINT stays Integer, as SQLite makes only INTEGER PRIMARY KEY the row id.
        if (q.value(5).toInt() > 0) {
            ++keys;
            // An INTEGER PRIMARY KEY is the row id: the engine numbers it.
            if (f.type == TFieldType::Integer &&
                declared.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0)
                f.type = TFieldType::AutoInc;
            f.nullable = false;
        }
        out.push_back(f);
    }
    // Example: a key of (a INTEGER, b INTEGER) gives keys 2, so both provisional AutoInc marks go
    // back to Integer.
    if (keys > 1) // only a sole key is the row id
        for (TFieldInfo& f : out)
            if (f.type == TFieldType::AutoInc) f.type = TFieldType::Integer;
    // Read-only is set after that correction, so only a surviving row id is marked.
    for (TFieldInfo& f : out)
        if (f.type == TFieldType::AutoInc) f.readOnly = true;
    return out;
}

// Linear search, first match wins; the pointer points into fields and stays valid only while that
// vector is unchanged.
const TFieldInfo* FindField(const std::vector<TFieldInfo>& fields, const QString& name) {
    for (const TFieldInfo& f : fields)
        if (f.name.compare(name, Qt::CaseInsensitive) == 0) return &f;
    return nullptr;
}

// relkind r, p and v accept ordinary and partitioned tables and views, and pg_table_is_visible
// limits the match to the search path; SQLite compares the name without case. A failed query reads
// as no table.
bool TableExists(const QSqlDatabase& db, const QString& table) {
    if (!db.isOpen() || table.trimmed().isEmpty()) return false;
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

// Lists one table's indexes with field order, uniqueness, key and constraint flags and the
// condition of a partial index.
std::vector<TIndexInfo> TableIndexes(const QSqlDatabase& db, const QString& table) {
    std::vector<TIndexInfo> out;
    if (!db.isOpen()) return out;
    if (EngineOf(db) == TEngine::PostgreSQL) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral(
            "SELECT i.relname, ix.indisunique, ix.indisprimary, "
            "array_to_string(array(SELECT a.attname FROM unnest(ix.indkey) WITH ORDINALITY "
            "k(attnum, ord) JOIN pg_attribute a ON a.attrelid = ix.indrelid AND a.attnum = "
            "k.attnum "
            "ORDER BY k.ord), ','), "
            "EXISTS (SELECT 1 FROM pg_constraint c WHERE c.conindid = ix.indexrelid), "
            "ix.indpred IS NOT NULL, coalesce(obj_description(ix.indexrelid, 'pg_class'), ''), "
            "coalesce(pg_get_expr(ix.indpred, ix.indrelid), '') "
            "FROM pg_index ix JOIN pg_class t ON t.oid = ix.indrelid "
            "JOIN pg_class i ON i.oid = ix.indexrelid "
            "WHERE t.relname = lower(?) AND pg_table_is_visible(t.oid) ORDER BY i.relname"));
        // Result columns: 0 index name, 1 unique, 2 primary, 3 comma-joined field names in key
        // order, 4 backs a constraint, 5 has a condition, 6 the index comment, 7 the server's text
        // of the condition. Key positions of expressions have no pg_attribute row, so they do not
        // appear among the fields.
        q.addBindValue(table);
        if (q.exec())
            while (q.next()) {
                TIndexInfo ix{q.value(0).toString(),
                              q.value(3).toString().split(u',', Qt::SkipEmptyParts),
                              q.value(1).toBool(), q.value(2).toBool()};
                ix.constraint = q.value(4).toBool();
                // The program notes the condition it wrote as the index's comment:
                // the server keeps only its own rewriting of it.
                if (q.value(5).toBool())
                    ix.filter = q.value(6).toString().isEmpty() ? u'?' + q.value(7).toString()
                                                                : q.value(6).toString();
                // Example of the filter set above: a comment qty > 0 is kept as it is; with no
                // comment and a server condition (qty > 0) the filter becomes ?(qty > 0).
                out.push_back(ix);
            }
        return out;
    }
    // SQLite: the catalog's pragmas as table functions, the name bound as a value;
    // no columns means no such table (or view).
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT name, type, pk FROM pragma_table_info(?, 'main')"));
    q.addBindValue(table);
    if (!q.exec()) return out;
    bool columns = false;
    QStringList pk;
    QString pkType;
    while (q.next()) {
        columns = true;
        if (q.value(2).toInt() > 0) {
            pk << q.value(0).toString();
            pkType = q.value(1).toString();
        }
    }
    // No columns means no table. A sole INTEGER key has no entry in the index list, so a synthetic
    // unique primary index named primary stands for it; any other key arrives from the index list
    // with origin pk.
    if (!columns) return out;
    // An INTEGER PRIMARY KEY is the row id itself and has no index of its own.
    if (pk.size() == 1 && pkType.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0)
        out.push_back({QStringLiteral("primary"), pk, true, true});
    // Every index with its fields in one statement.
    QList<TIndexInfo> found;
    QList<bool> partial;
    // The LEFT JOIN keeps an index with no index_info rows; ordering by il.seq and then ii.seqno
    // keeps the rows of one index together in field order, which the grouping loop relies on.
    q.prepare(
        QStringLiteral("SELECT il.name, il.\"unique\", il.origin, il.partial, ii.seqno, ii.name "
                       "FROM pragma_index_list(?, 'main') il "
                       "LEFT JOIN pragma_index_info(il.name, 'main') ii "
                       "ORDER BY il.seq, ii.seqno"));
    q.addBindValue(table);
    if (q.exec())
        while (q.next()) {
            const QString name = q.value(0).toString();
            // A new name starts a new entry; origin pk marks the primary key and any origin other
            // than c (a CREATE INDEX) marks an index backing a constraint. partial is kept
            // parallel to found, entry for entry.
            if (found.isEmpty() || found.last().name != name) {
                TIndexInfo ix{
                    name, {}, q.value(1).toBool(), q.value(2).toString() == QLatin1String("pk")};
                ix.constraint = q.value(2).toString() != QLatin1String("c");
                found.append(ix);
                partial.append(q.value(3).toBool());
            }
            // A null seqno comes from the LEFT JOIN row of an index without fields and adds none.
            if (!q.isNull(4)) found.last().fields << q.value(5).toString();
        }
    for (qsizetype i = 0; i < found.size(); ++i) {
        if (!partial[i]) continue;
        QSqlQuery sql(db);
        sql.prepare(
            QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ?"));
        sql.addBindValue(found[i].name);
        if (sql.exec() && sql.next()) {
            // The condition follows the closing bracket of the field list.
            const QString text = sql.value(0).toString();
            // Example: CREATE INDEX ix ON t(a) WHERE a > 0 gives a > 0, the 8 skipping ") WHERE ";
            // a text without that marker gives ? followed by the whole statement.
            const qsizetype at = text.indexOf(QLatin1String(") WHERE "), 0, Qt::CaseInsensitive);
            found[i].filter = at < 0 ? QStringLiteral("?") + text : text.mid(at + 8).trimmed();
        }
    }
    for (const TIndexInfo& ix : found)
        out.push_back(ix);
    return out;
}

// Unlike TableExists, views do not count; the result carries the catalog's spelling, which
// TableColumns then matches exactly.
QString CatalogTableName(const QSqlDatabase& db, const QString& table) {
    if (!db.isOpen() || table.trimmed().isEmpty()) return {};
    QSqlQuery q(db);
    if (EngineOf(db) == TEngine::PostgreSQL)
        q.prepare(QStringLiteral("SELECT c.relname FROM pg_class c WHERE c.relname = lower(?) "
                                 "AND c.relkind IN ('r','p') AND pg_table_is_visible(c.oid)"));
    else
        q.prepare(QStringLiteral(
            "SELECT name FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE"));
    q.addBindValue(table);
    return q.exec() && q.next() ? q.value(0).toString() : QString();
}

std::vector<TColumnInfo> TableColumns(const QSqlDatabase& db, const QString& table) {
    std::vector<TColumnInfo> out;
    const QString name = CatalogTableName(db, table);
    if (name.isEmpty()) return out;
    QSqlQuery q(db);
    if (EngineOf(db) == TEngine::PostgreSQL) {
        // format_type writes the type with its modifiers; attnum > 0 leaves out system columns and
        // attisdropped dropped ones; attgenerated is empty for an ordinary column.
        q.prepare(QStringLiteral(
            "SELECT a.attname, format_type(a.atttypid, a.atttypmod), a.attgenerated <> '' "
            "FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid "
            "WHERE c.relname = ? AND pg_table_is_visible(c.oid) AND a.attnum > 0 "
            "AND NOT a.attisdropped ORDER BY a.attnum"));
        q.addBindValue(name);
        if (q.exec())
            while (q.next())
                out.push_back({q.value(0).toString(), q.value(1).toString(), q.value(2).toBool()});
        return out;
    }
    QString quoted = name;
    quoted.replace(u'"', QStringLiteral("\"\""));
    // table_xinfo also lists generated fields: hidden 2 (virtual) and 3 (stored).
    if (q.exec(QStringLiteral("PRAGMA table_xinfo(\"%1\")").arg(quoted)))
        while (q.next()) {
            // Hidden 1 marks columns of a virtual table and is skipped; 2 and 3 are generated
            // fields.
            const int hidden = q.value(6).toInt();
            if (hidden == 1) continue;
            out.push_back(
                {q.value(1).toString(), q.value(2).toString(), hidden == 2 || hidden == 3});
        }
    return out;
}

// Same length and the same name at each position with case ignored, so (a,b) and (B,A) differ.
bool SameFieldList(const QStringList& a, const QStringList& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].compare(b[i], Qt::CaseInsensitive) != 0) return false;
    return true;
}

// The first index flagged primary wins; without one, a PostgreSQL table gives an empty list and a
// SQLite table gives rowid.
QStringList PrimaryKeyFields(const std::vector<TIndexInfo>& indexes, TEngine engine) {
    for (const TIndexInfo& ix : indexes)
        if (ix.primary) return ix.fields;
    if (engine == TEngine::SQLite) return {QStringLiteral("rowid")};
    return {};
}

// This and the other database overload run the whole index query on each call; a list already
// fetched can be passed to the list forms instead.
QStringList PrimaryKeyFields(const QSqlDatabase& db, const QString& table) {
    return PrimaryKeyFields(TableIndexes(db, table), EngineOf(db));
}

bool HasIndexOn(const std::vector<TIndexInfo>& indexes, const QStringList& fields) {
    for (const TIndexInfo& ix : indexes)
        if (SameFieldList(ix.fields, fields)) return true;
    return false;
}

bool HasIndexOn(const QSqlDatabase& db, const QString& table, const QStringList& fields) {
    return HasIndexOn(TableIndexes(db, table), fields);
}

// Example: " a; ;b " gives a and b.
QStringList SplitFieldNames(const QString& names) {
    QStringList out;
    for (const QString& part : names.split(u';'))
        if (!part.trimmed().isEmpty()) out << part.trimmed();
    return out;
}

// Walks the script once, remembering the open quote character; inside quotes every character,
// semicolons included, is copied. A doubled quote closes and reopens the quote, so 'it''s; fine'
// stays in one statement.
QStringList SplitSqlStatements(const QString& script) {
    QStringList out;
    QString current;
    QChar quote;
    for (qsizetype i = 0; i < script.size(); ++i) {
        const QChar c = script.at(i);
        if (!quote.isNull()) {
            current += c;
            if (c == quote) quote = QChar();
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c;
            current += c;
        } else if (c == u'-' && i + 1 < script.size() && script.at(i + 1) == u'-') {
            // Outside quotes, a -- leaves the rest of its line out of the statement.
            while (i < script.size() && script.at(i) != u'\n')
                ++i;
        } else if (c == u';') {
            // Example: create table t(x);; insert into t values('a;b') gives two statements; the
            // empty one between the semicolons is dropped.
            if (!current.trimmed().isEmpty()) out << current.trimmed();
            current.clear();
        } else {
            current += c;
        }
    }
    // A last statement without a closing semicolon is still kept.
    if (!current.trimmed().isEmpty()) out << current.trimmed();
    return out;
}
