/*
 * Changes the declared types of some columns of an SQLite table by rebuilding it.
 * ReplaceColumnTypes rewrites the stored CREATE TABLE text for a new table name, splitting the
 * body at top-level commas and swapping the type words after each named column. RebuildSqliteTable
 * builds that table and copies the non-generated columns into it, then drops the original and
 * renames the new one to the old name. It then recreates the indexes and triggers and keeps the
 * AUTOINCREMENT counter. Text the parser cannot follow makes ReplaceColumnTypes return an empty
 * string, and the rebuild stops before changing anything.
 */
#include "tablerebuild.h"

#include "catalog.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace {

// Splits at commas outside brackets and quotes.
QStringList splitTopLevel(const QString& body) {
    // Commas inside parentheses stay in their part. Example: "a INT, b DECIMAL(10,2), PRIMARY
    // KEY(a,b)" gives three parts.
    QStringList parts;
    QString current;
    int depth = 0;
    // Holds the opening quote while inside a quoted span, null otherwise; brackets and commas
    // there count as text.
    QChar quote;
    for (QChar c : body) {
        if (!quote.isNull()) {
            current += c;
            // A doubled quote as in 'it''s' closes and reopens at once, so the text stays whole.
            if (c == quote || (quote == u'[' && c == u']')) quote = QChar();
            continue;
        }
        if (c == u'\'' || c == u'"' || c == u'`' || c == u'[') {
            quote = c;
        } else if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            --depth;
        } else if (c == u',' && depth == 0) {
            parts << current;
            current.clear();
            continue;
        }
        current += c;
    }
    // The last part has no comma after it; an empty body still gives one empty part.
    parts << current;
    return parts;
}

// The test is case-insensitive; these words end a column's type in replaceType.
bool isConstraintWord(const QString& word) {
    static const QStringList words{"CONSTRAINT", "PRIMARY",   "NOT",     "NULL",
                                   "UNIQUE",     "CHECK",     "DEFAULT", "COLLATE",
                                   "REFERENCES", "GENERATED", "AS",      "FOREIGN"};
    return words.contains(word.toUpper());
}

// The name a column definition starts with, and where it ends.
QString leadingName(const QString& part, qsizetype& end) {
    // end is set only when a name is found. An all-blank part, an unclosed quote or a part
    // starting with another character such as "(" yields an empty name.
    qsizetype i = 0;
    while (i < part.size() && part.at(i).isSpace())
        ++i;
    if (i >= part.size()) return {};
    const QChar c = part.at(i);
    if (c == u'"' || c == u'`' || c == u'[') {
        const QChar close = c == u'[' ? QChar(u']') : c;
        const qsizetype j = part.indexOf(close, i + 1);
        if (j < 0) return {};
        end = j + 1;
        // The delimiters are dropped: [Price] gives Price.
        return part.mid(i + 1, j - i - 1);
    }
    qsizetype j = i;
    while (j < part.size() && (part.at(j).isLetterOrNumber() || part.at(j) == u'_'))
        ++j;
    end = j;
    return part.mid(i, j - i);
}

// Replaces the type that follows the column name: words up to the first
// constraint word, with one bracketed group of sizes.
QString replaceType(const QString& part, qsizetype nameEnd, const QString& newType) {
    // typeEnd grows only past accepted type words, so a column with no type gets the new one
    // inserted right after its name.
    qsizetype i = nameEnd;
    qsizetype typeEnd = nameEnd;
    for (;;) {
        qsizetype j = i;
        while (j < part.size() && part.at(j).isSpace())
            ++j;
        if (j >= part.size()) break;
        // The type ends at the first ")" after the group; sizes have no nesting.
        if (part.at(j) == u'(') {
            const qsizetype close = part.indexOf(u')', j);
            if (close < 0) break;
            typeEnd = close + 1;
            break;
        }
        qsizetype k = j;
        while (k < part.size() && (part.at(k).isLetterOrNumber() || part.at(k) == u'_'))
            ++k;
        // A non-word character or a constraint word ends the type. Example: " price DECIMAL(10,2)
        // NOT NULL" with NUMERIC gives " price NUMERIC NOT NULL".
        if (k == j || isConstraintWord(part.mid(j, k - j))) break;
        typeEnd = k;
        i = k;
    }
    return part.left(nameEnd) + u' ' + newType + part.mid(typeEnd);
}

} // namespace

// Returns empty when there is no bracketed body, a part has no leading name, or a key of NewTypes
// names no column.
QString ReplaceColumnTypes(const QString& CreateSql, const QString& NewName,
                           const QHash<QString, QString>& NewTypes) {
    // The body lies between the first "(" and the last ")". Whatever follows, such as WITHOUT
    // ROWID, is kept at the end.
    const qsizetype open = CreateSql.indexOf(u'(');
    const qsizetype close = CreateSql.lastIndexOf(u')');
    if (open < 0 || close <= open) return {};
    QStringList parts = splitTopLevel(CreateSql.mid(open + 1, close - open - 1));
    int replaced = 0;
    for (QString& part : parts) {
        qsizetype end = 0;
        const QString name = leadingName(part, end);
        if (name.isEmpty()) return {};
        const QString upper = name.toUpper();
        if (upper == QLatin1String("CONSTRAINT") || upper == QLatin1String("PRIMARY") ||
            upper == QLatin1String("UNIQUE") || upper == QLatin1String("CHECK") ||
            upper == QLatin1String("FOREIGN"))
            continue;
        // Names are compared in lower case, so NewTypes needs lower-case keys.
        const auto it = NewTypes.constFind(name.toLower());
        if (it == NewTypes.constEnd()) continue;
        part = replaceType(part, end, it.value());
        ++replaced;
    }
    // Each part matches at most one key, so equal counts mean every requested column was found.
    if (replaced != NewTypes.size()) return {};
    return QStringLiteral("CREATE TABLE %1 (%2)%3")
        .arg(QuoteSqlName(NewName), parts.join(u','), CreateSql.mid(close + 1));
}

bool RebuildSqliteTable(QSqlDatabase& Db, const QString& Table,
                        const QHash<QString, QString>& NewTypes, QString& Error) {
    QSqlQuery q(Db);
    auto run = [&](const QString& sql) {
        if (q.exec(sql)) return true;
        Error = q.lastError().text();
        return false;
    };
    q.prepare(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?"));
    q.addBindValue(Table);
    if (!q.exec() || !q.next()) {
        Error = QStringLiteral("no table %1").arg(Table);
        return false;
    }
    // A table left under this name by an interrupted rebuild is dropped below.
    const QString temp = Table + QStringLiteral("_pelmo_new");
    const QString create = ReplaceColumnTypes(q.value(0).toString(), temp, NewTypes);
    if (create.isEmpty()) {
        Error = QStringLiteral("the definition of %1 cannot be changed here").arg(Table);
        return false;
    }
    QStringList others; // indexes and triggers, made again on the new table
    // Automatic indexes have NULL sql and come back with the new CREATE. Dropping the old table
    // removes its indexes and triggers, so their text is read first.
    q.prepare(QStringLiteral(
        "SELECT sql FROM sqlite_master WHERE tbl_name = ? AND type IN ('index', 'trigger') "
        "AND sql IS NOT NULL ORDER BY rowid"));
    q.addBindValue(Table);
    if (!q.exec()) return (Error = q.lastError().text()), false;
    while (q.next())
        others << q.value(0).toString();
    // Stays -1 when there is no counter row, or when the query fails because sqlite_sequence does
    // not exist.
    qint64 sequence = -1;
    q.prepare(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ?"));
    q.addBindValue(Table);
    if (q.exec() && q.next()) sequence = q.value(0).toLongLong();
    QStringList cols;
    for (const TColumnInfo& c : TableColumns(Db, Table))
        if (!c.generated) cols << QuoteSqlName(c.name);
    const QString list = cols.join(QStringLiteral(", "));
    if (!run(QStringLiteral("DROP TABLE IF EXISTS %1").arg(QuoteSqlName(temp))) || !run(create) ||
        !run(QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3")
                 .arg(QuoteSqlName(temp), list, QuoteSqlName(Table))) ||
        !run(QStringLiteral("DROP TABLE %1").arg(QuoteSqlName(Table))))
        return false;
    // Triggers of other tables that name this one (the search index's) would
    // fail the renaming's check while the table is away; they name it again after.
    run(QStringLiteral("PRAGMA legacy_alter_table = ON"));
    const bool renamed = run(
        QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(QuoteSqlName(temp), QuoteSqlName(Table)));
    // Switched off again whether or not the rename worked.
    run(QStringLiteral("PRAGMA legacy_alter_table = OFF"));
    if (!renamed) return false;
    // These statements name the original table, which exists again after the rename.
    for (const QString& sql : others)
        if (!run(sql)) return false;
    // Numbers of rows deleted before stay used.
    if (sequence >= 0) {
        // The copied rows set the counter to the highest copied number, and max keeps the larger
        // value. Example: saved 150 and highest row 120 keep 150, so the next row gets 151. When
        // no counter row was updated, the saved value is inserted.
        q.prepare(QStringLiteral("UPDATE sqlite_sequence SET seq = max(seq, ?) WHERE name = ?"));
        q.addBindValue(sequence);
        q.addBindValue(Table);
        if (!q.exec()) return (Error = q.lastError().text()), false;
        if (q.numRowsAffected() == 0) {
            q.prepare(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)"));
            q.addBindValue(Table);
            q.addBindValue(sequence);
            if (!q.exec()) return (Error = q.lastError().text()), false;
        }
    }
    return true;
}
