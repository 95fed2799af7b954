/*
 * Upgrades the tables of a database to an XML schema descriptor without losing stored values.
 * ReadSchemaDescriptor parses and checks the descriptor. MakePlan compares one table's catalog
 * entries with its description and collects added columns, type changes, and index drops and
 * creations; Restructure carries such a plan out in one locked transaction. PatchoneDataSet wraps
 * that in a backup, restored when the table no longer opens, and ApplySchemaDescriptorXml plans
 * every table before changing the first. ApplySchemaDescriptor takes the descriptor from the
 * remote file service under the database's upgrade lock and deletes it once applied.
 */
#include "schemapatch.h"

#include "catalog.h"
#include "descfilter.h"
#include "dmremote.h"
#include "failpoint.h"
#include "langtext.h"
#include "nxtypes.h"
#include "table.h"
#include "tablebackup.h"
#include "tablerebuild.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringDecoder>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <pugixml.hpp>

namespace {

// The texts the upgrade has always shown.
const char* const kLoadError = "Не удалось загрузить описатель из %s";
const char* const kRootError = "Описатель %s содержит неверный корневой узел %s";
const char* const kBackupError = "Не удалось создать резервную копию %s";
// What the descriptor may not contain.
const char* const kNameError =
    "Описатель %s: недопустимое имя \"%s\"|Описувач %s: неприпустиме ім'я \"%s\"";
const char* const kTypeError = "Описатель %s: неизвестный тип поля %s.%s: \"%s\"|Описувач %s: "
                               "невідомий тип поля %s.%s: \"%s\"";
const char* const kDupsError = "Описатель %s: неизвестное правило повторов индекса %s.%s: \"%s\"|"
                               "Описувач %s: невідоме правило повторів індексу %s.%s: \"%s\"";
const char* const kFilterError = "Описатель %s: фильтр индекса %s.%s не принят: %s|Описувач %s: "
                                 "фільтр індексу %s.%s не прийнято: %s";
const char* const kFieldMissing = "Описатель %s: в таблице %s нет поля %s для индекса %s|"
                                  "Описувач %s: у таблиці %s немає поля %s для індексу %s";
const char* const kRestructureError =
    "Не удалось изменить структуру таблицы %s: %s|Не вдалося змінити структуру таблиці %s: %s";
const char* const kRestoreError = "Таблица %s не восстановлена из резервной копии: %s|"
                                  "Таблицю %s не відновлено з резервної копії: %s";
const char* const kDeleteError = "Не удалось удалить описатель %s|Не вдалося видалити описувач %s";
const char* const kLockError =
    "Не удалось начать обновление базы данных: %s|Не вдалося почати оновлення бази даних: %s";
const char* const kNoDatabase = "Нет доступа к базе данных %s|Немає доступу до бази даних %s";
// Filled with the file, table, field, the type as shownType writes it, and the row count from
// rowsThatWouldChange; '|' separates the two language texts.
const char* const kLossError =
    "Описатель %s: поле %s.%s не изменено на %s: значения %d записей были бы потеряны "
    "или изменены|Описувач %s: поле %s.%s не змінено на %s: значення %d записів було б "
    "втрачено або змінено";
const char* const kReadError = "Описатель %s: не удалось прочитать поле %s.%s: %s|"
                               "Описувач %s: не вдалося прочитати поле %s.%s: %s";

// The program's longest name of a table, field or index on any engine.
constexpr int kMaxName = 63;

// The text of the child element named Name (any letter case) of Node.
QString valueOf(const pugi::xml_node& node, const char* name) {
    // Only direct children are searched and the first match wins; child_value is the element's own
    // text, so a missing or empty element gives an empty string.
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element &&
            QString::fromUtf8(child.name()).compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return QString::fromUtf8(child.child_value()).trimmed();
    return {};
}

// A descriptor written in an 8-bit code page reaches the parser as UTF-8.
QByteArray toUtf8(const QByteArray& xml) {
    // Only a declaration at the very start is recognised; the head is read as Latin-1 so that
    // every byte maps to a character whatever the real encoding.
    static const QRegularExpression declared(
        QStringLiteral("^\\s*<\\?xml[^>]*encoding\\s*=\\s*[\"']([^\"']+)[\"']"));
    const QRegularExpressionMatch m = declared.match(QString::fromLatin1(xml.left(200)));
    if (!m.hasMatch()) return xml;
    const QString name = m.captured(1).toLower();
    // UTF names are left to the parser's own detection.
    if (name.startsWith(QLatin1String("utf"))) return xml;
    QStringDecoder decoder(name.toLatin1().constData());
    // An unknown code page name, or a decoding error below, hands the bytes over unchanged.
    if (!decoder.isValid()) return xml;
    const QString text = decoder.decode(xml);
    return decoder.hasError() ? xml : text.toUtf8();
}

// One table's change, worked out from the database and the descriptor.
struct TPlan {
    QString table;                    // as the database spells it
    QStringList addColumns;           // statements
    QHash<QString, QString> newTypes; // lower-case field -> SQL type
    QStringList typeStatements;       // PostgreSQL: ALTER COLUMN ... TYPE
    QStringList dropIndexes;          // names
    QStringList createIndexes;        // statements
    int changes = 0;
};

// Returns the column as the catalog spells it, so statements use its real name; empty when absent.
QString lookupColumn(const QStringList& columns, const QString& name) {
    for (const QString& c : columns)
        if (c.compare(name, Qt::CaseInsensitive) == 0) return c;
    return {};
}

// Any kind of database object counts: to_regclass finds tables, indexes and sequences on
// PostgreSQL, and sqlite_master lists tables, indexes, views and triggers. A failed query reads as
// not taken.
bool nameTaken(const QSqlDatabase& db, const QString& name) {
    QSqlQuery q(db);
    if (EngineOf(db) == TEngine::PostgreSQL) {
        q.prepare(QStringLiteral("SELECT to_regclass(?) IS NOT NULL"));
        q.addBindValue(QuoteSqlName(name));
        return q.exec() && q.next() && q.value(0).toBool();
    }
    q.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = ? COLLATE NOCASE"));
    q.addBindValue(name);
    return q.exec() && q.next();
}

// The type as the descriptor writes it, with its size.
QString shownType(const TDescField& f) {
    // Units of 10 with 2 decimals give "type(10,2)", units of 10 alone give "type(10)", and zero
    // units give the bare type.
    if (f.units <= 0) return f.type;
    return f.decimals > 0 ? QStringLiteral("%1(%2,%3)").arg(f.type).arg(f.units).arg(f.decimals)
                          : QStringLiteral("%1(%2)").arg(f.type).arg(f.units);
}

// The rows of Table whose value of Column the new type would cut, round or
// not take. The values are judged here, not by the engine, so both engines
// give the same answer; -1 when they cannot be read.
qint64 rowsThatWouldChange(QSqlDatabase& db, const QString& table, const QString& column,
                           const QString& oldType, const TDescField& f, QString& error) {
    const bool pg = EngineOf(db) == TEngine::PostgreSQL;
    // The old type is compared with each engine's catalog spelling of its binary type.
    const bool oldBinary = oldType == (pg ? QLatin1String("bytea") : QLatin1String("BLOB"));
    const bool newBinary = IsNxtBinaryType(f.type);
    // Bytes moved between two binary types are kept as they are.
    if (oldBinary && newBinary) return 0;
    const QString col = QuoteSqlName(column);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // Between binary and non-binary types, every non-null value counts as changed.
    if (oldBinary != newBinary) {
        if (!q.exec(QStringLiteral("SELECT count(*) FROM %1 WHERE %2 IS NOT NULL")
                        .arg(QuoteSqlName(table), col)) ||
            !q.next())
            return (error = q.lastError().text()), -1;
        return q.value(0).toLongLong();
    }
    // Otherwise each non-null value is read as text and NxtValueFits judges it against the new
    // type, units and decimals.
    if (!q.exec(QStringLiteral("SELECT CAST(%2 AS TEXT) FROM %1 WHERE %2 IS NOT NULL")
                    .arg(QuoteSqlName(table), col)))
        return (error = q.lastError().text()), -1;
    // A truth value reads as the number SQLite keeps for it.
    const bool boolean = pg && oldType == QLatin1String("boolean");
    qint64 n = 0;
    while (q.next()) {
        QString v = q.value(0).toString();
        // Any text other than "true" reads as 0.
        if (boolean) v = v == QLatin1String("true") ? QStringLiteral("1") : QStringLiteral("0");
        if (!NxtValueFits(f.type, f.units, f.decimals, v)) ++n;
    }
    return n;
}

// Compares the table with its definitions. False with Error when the
// descriptor asks for something that cannot be (a field an index names is missing,
// a filter that is not a simple condition).
bool MakePlan(QSqlDatabase& db, const QString& table, const TDescTable& desc,
              const QString& fileName, TPlan& plan, QString& error) {
    const TEngine engine = EngineOf(db);
    const bool pg = engine == TEngine::PostgreSQL;
    // The plan is cleared first, so a table that is refused carries no statements from an earlier
    // table.
    plan = {};
    plan.table = table;
    QStringList columns;
    QHash<QString, QString> types; // lower-case name -> type as the catalog gives it
    for (const TColumnInfo& c : TableColumns(db, table)) {
        columns << c.name;
        // SQLite's declared types are brought to canonical form so that they compare with
        // type.canon below.
        types.insert(c.name.toLower(), pg ? c.type : CanonicalSqliteType(c.type));
    }
    const QString qt = QuoteSqlName(table);

    for (const TDescField& f : desc.fields) {
        TSqlFieldType type;
        MapNxtType(f.type, f.units, f.decimals, engine, type); // checked when read
        const QString existing = lookupColumn(columns, f.name);
        // A descriptor field the table lacks becomes an ADD COLUMN. NxtDefaultLiteral may return
        // an empty literal, and then no DEFAULT clause is written.
        if (existing.isEmpty()) {
            // New names follow the engine's folding, as every other name of the program does.
            const QString name = pg ? f.name.toLower() : f.name;
            QString sql = QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                              .arg(qt, QuoteSqlName(name), type.addSql);
            const QString def = f.defaultValue.isEmpty()
                                    ? QString()
                                    : NxtDefaultLiteral(f.type, f.defaultValue, engine);
            if (!def.isEmpty()) sql += QStringLiteral(" DEFAULT ") + def;
            plan.addColumns << sql;
            // SQLite numbers only a key: the rows there get their numbers now, new rows from a
            // trigger.
            if (!pg && f.type.trimmed() == QLatin1String("nxtAutoInc")) {
                const QString col = QuoteSqlName(name);
                // The first statement numbers the existing rows 1, 2, 3 in rowid order. The
                // trigger, named table_field_number, gives a row inserted with NULL the largest
                // number plus one.
                plan.addColumns
                    << QStringLiteral(
                           "UPDATE %1 SET %2 = n.num FROM (SELECT rowid AS r, row_number() "
                           "OVER (ORDER BY rowid) AS num FROM %1) AS n WHERE %1.rowid = n.r")
                           .arg(qt, col)
                    << QStringLiteral(
                           "CREATE TRIGGER %3 AFTER INSERT ON %1 FOR EACH ROW WHEN NEW.%2 IS NULL "
                           "BEGIN UPDATE %1 SET %2 = (SELECT coalesce(max(%2), 0) + 1 FROM %1) "
                           "WHERE rowid = NEW.rowid; END")
                           .arg(qt, col,
                                QuoteSqlName(table + u'_' + name + QStringLiteral("_number")));
            }
            // Recorded at once, so an index of this descriptor can name the new field, and a field
            // repeated in the descriptor matches and adds nothing.
            columns << name;
            types.insert(name.toLower(), type.canon);
            ++plan.changes;
        } else if (types.value(existing.toLower()) != type.canon) {
            // Stored values are never cut or altered: such a change is refused as a whole.
            QString why;
            // Only a type whose canonical form differs is checked; any row that would change, or a
            // failure to read, stops the plan for this table.
            const qint64 lost =
                rowsThatWouldChange(db, table, existing, types.value(existing.toLower()), f, why);
            if (lost != 0) {
                error = lost < 0 ? LangFormat(kReadError, {fileName, table, existing, why})
                                 : LangFormat(kLossError,
                                              {fileName, table, existing, shownType(f), lost});
                return false;
            }
            // newTypes drives the SQLite table rebuild and the dry-run listing; the ALTER
            // statements are run only on PostgreSQL.
            plan.newTypes.insert(existing.toLower(), type.sql);
            plan.typeStatements << QStringLiteral(
                                       "ALTER TABLE %1 ALTER COLUMN %2 TYPE %3 USING %2::%3")
                                       .arg(qt, QuoteSqlName(existing), type.sql);
            types.insert(existing.toLower(), type.canon);
            ++plan.changes;
        }
    }

    const std::vector<TIndexInfo> indexes = TableIndexes(db, table);
    const QStringList keyFields = PrimaryKeyFields(db, table);
    // The built-in schema supplies the key name, for example cor_doc for cert_docs; tables it does
    // not list have none.
    const TTableDef* def = FindTableDef(table);
    // On SQLite a key with an automatic number is a unique index named like the key.
    const QString keyIndex = def ? def->keyName() : QString();
    // The key is never dropped or replaced. An index counts as the key when it is primary, backs a
    // constraint, is one of SQLite's automatic indexes, or is the unique index named like the key.
    auto isKey = [&](const TIndexInfo& ix) {
        return ix.primary || ix.constraint ||
               ix.name.startsWith(QLatin1String("sqlite_autoindex_")) ||
               (!keyIndex.isEmpty() && ix.unique &&
                ix.name.compare(keyIndex, Qt::CaseInsensitive) == 0);
    };
    // named collects the existing indexes the descriptor accounts for. created collects the names
    // this plan will create, so two descriptor indexes cannot take the same new name.
    QSet<QString> named;
    QSet<QString> created;
    for (const TDescIndex& d : desc.indexes) {
        if (d.fields.isEmpty()) continue; // the record order: every table has it
        QStringList fields;
        // Every field an index names must exist, counting columns added above.
        for (const QString& f : d.fields) {
            const QString c = lookupColumn(columns, f);
            if (c.isEmpty()) {
                error = LangFormat(kFieldMissing, {fileName, desc.name, f, d.name});
                return false;
            }
            fields << c;
        }
        QString filter;
        if (!d.filter.isEmpty()) {
            QString why;
            // The filter is parsed against the columns into the SQL condition that is written out
            // and compared with the stored one.
            if (!ParseIndexFilter(d.filter, columns, engine, filter, why)) {
                error = LangFormat(kFilterError, {fileName, desc.name, d.name, why});
                return false;
            }
        }
        // Empty and idAll allow duplicates; idNone and idNull make the index unique.
        const bool unique = !d.duplicates.isEmpty() && d.duplicates != QLatin1String("idAll");
        const TIndexInfo* found = nullptr;
        // An index matches by its own name or by that name with the table as prefix; when several
        // match, the last one is taken.
        for (const TIndexInfo& ix : indexes)
            if (ix.name.compare(d.name, Qt::CaseInsensitive) == 0 ||
                ix.name.compare(table + u'_' + d.name, Qt::CaseInsensitive) == 0)
                found = &ix;
        if (found && isKey(*found)) {
            named.insert(found->name.toLower());
            continue;
        }
        // The table's key stands for an index on the key's fields.
        if (!found && SameFieldList(fields, keyFields)) continue;
        if (found) {
            named.insert(found->name.toLower());
            // An unchanged index stays; a changed one is dropped and created again under its
            // existing name.
            if (SameFieldList(found->fields, fields) && found->filter == filter &&
                found->unique == unique)
                continue;
            plan.dropIndexes << found->name;
        }
        QString name = found ? found->name : (pg ? d.name.toLower() : d.name);
        // A name already used in the database or by this plan gets the table as prefix, so an
        // index ix on goods becomes goods_ix.
        if (!found && (nameTaken(db, name) || created.contains(name.toLower())))
            name = (pg ? table.toLower() : table) + u'_' + name;
        // When the name is longer than 63 characters, or is still taken with the prefix, the index
        // is refused rather than renamed further.
        if (name.size() > kMaxName ||
            (!found && (nameTaken(db, name) || created.contains(name.toLower())))) {
            error = LangFormat(kNameError, {fileName, d.name});
            return false;
        }
        created.insert(name.toLower());
        QStringList quoted;
        for (const QString& f : fields)
            quoted << QuoteSqlName(f);
        // There is no IF NOT EXISTS here: a name still in use makes the transaction fail instead
        // of keeping a different index.
        QString sql = QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
                          .arg(unique ? QStringLiteral("UNIQUE ") : QString(), QuoteSqlName(name),
                               qt, quoted.join(QStringLiteral(", ")));
        if (!filter.isEmpty()) sql += QStringLiteral(" WHERE ") + filter;
        plan.createIndexes << sql;
        // The server rewrites a condition: the one written is kept beside it for comparing.
        if (pg && !filter.isEmpty())
            plan.createIndexes << QStringLiteral("COMMENT ON INDEX %1 IS %2")
                                      .arg(QuoteSqlName(name), QuoteSqlText(filter));
        ++plan.changes;
    }
    // Indexes the descriptor did not name go; the table's key is not one of them.
    for (const TIndexInfo& ix : indexes) {
        if (isKey(ix) || named.contains(ix.name.toLower()) || plan.dropIndexes.contains(ix.name))
            continue;
        plan.dropIndexes << ix.name;
        ++plan.changes;
    }
    return true;
}

// The statement's error text goes to error, and the caller's chain of ok stops.
bool run(QSqlQuery& q, const QString& sql, QString& error) {
    if (q.exec(sql)) return true;
    error = q.lastError().text();
    return false;
}

// Carries out the plan in one transaction, worked out again under the
// transaction's lock so that another workstation's change in between counts.
// Changed: whether anything was left to change.
bool Restructure(QSqlDatabase& db, const TDescTable& desc, const QString& fileName, bool& changed,
                 QString& error) {
    const bool pg = EngineOf(db) == TEngine::PostgreSQL;
    changed = false;
    QSqlQuery q(db);
    if (!pg) q.exec(QStringLiteral("PRAGMA foreign_keys=OFF"));
    // IMMEDIATE takes SQLite's write lock at once, so no other connection writes between the plan
    // and the commit.
    bool ok = run(q, pg ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"), error);
    TPlan plan;
    // SET LOCAL ends with the transaction, and waiting more than 30 seconds for the table lock
    // fails it. The lock uses the descriptor's name quoted in lower case, the way PostgreSQL
    // stores unquoted names.
    if (ok && pg)
        ok = run(q, QStringLiteral("SET LOCAL lock_timeout = '30s'"), error) &&
             run(q,
                 QStringLiteral("LOCK TABLE %1 IN ACCESS EXCLUSIVE MODE")
                     .arg(QuoteSqlName(desc.name.toLower())),
                 error);
    // The catalog name is looked up only after the lock, so it reflects any rename or drop that
    // another workstation committed meanwhile.
    const QString table = ok ? CatalogTableName(db, desc.name) : QString();
    if (ok && table.isEmpty()) {
        error = QStringLiteral("no table %1").arg(desc.name);
        ok = false;
    }
    // The plan is worked out again here; PatchoneDataSet's earlier plan decided only that a backup
    // was needed.
    ok = ok && MakePlan(db, table, desc, fileName, plan, error);
    if (ok && plan.changes > 0) {
        changed = true;
        for (const QString& sql : std::as_const(plan.addColumns))
            ok = ok && run(q, sql, error);
        if (ok && !plan.newTypes.isEmpty()) {
            if (pg) {
                for (const QString& sql : std::as_const(plan.typeStatements))
                    ok = ok && run(q, sql, error);
            } else {
                // The open query is finished before the rebuild, which works on the same
                // connection.
                q.finish();
                ok = RebuildSqliteTable(db, table, plan.newTypes, error);
            }
        }
        for (const QString& name : std::as_const(plan.dropIndexes))
            ok = ok && run(q, QStringLiteral("DROP INDEX %1").arg(QuoteSqlName(name)), error);
        for (const QString& sql : std::as_const(plan.createIndexes))
            ok = ok && run(q, sql, error);
        // The pack of the original: the table's indexes built afresh.
        ok = ok && run(q,
                       (pg ? QStringLiteral("REINDEX TABLE %1") : QStringLiteral("REINDEX %1"))
                           .arg(QuoteSqlName(table)),
                       error);
        if (ok) FailPoint("descriptor-before-commit");
    }
    // A plan with no changes is rolled back rather than committed, and changed stays false.
    if (ok && changed) ok = run(q, QStringLiteral("COMMIT"), error);
    if (!ok || !changed) QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
    q.finish();
    if (!pg) QSqlQuery(db).exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    if (ok && changed) FailPoint("descriptor-after-commit");
    return ok;
}

// True when the table is found in the catalog and a select returning no rows runs on it.
bool tableOpens(const QSqlDatabase& db, const QString& table) {
    QSqlQuery q(db);
    return !CatalogTableName(db, table).isEmpty() &&
           q.exec(QStringLiteral("SELECT * FROM %1 WHERE 1=0")
                      .arg(QuoteSqlName(CatalogTableName(db, table))));
}

} // namespace

bool ReadSchemaDescriptor(const QByteArray& Xml, const QString& Alias, const QString& FileName,
                          TSchemaDescriptor& Descriptor, QString& Error) {
    // Cleared at the start, so a failure leaves an empty descriptor apart from the file name.
    Descriptor = {};
    Descriptor.fileName = FileName;
    pugi::xml_document doc;
    const QByteArray utf8 = toUtf8(Xml);
    // Empty input, XML that does not parse, and a document without a root element all report the
    // same load error.
    if (Xml.isEmpty() ||
        !doc.load_buffer(utf8.constData(), size_t(utf8.size()), pugi::parse_default,
                         pugi::encoding_auto) ||
        !doc.document_element()) {
        Error = LangFormat(kLoadError, {FileName});
        return false;
    }
    const pugi::xml_node root = doc.document_element();
    const QString rootName = QString::fromUtf8(root.name());
    // The root element must carry the database alias exactly, letter case included.
    if (rootName != Alias) {
        Error = LangFormat(kRootError, {FileName, rootName});
        return false;
    }
    // Returns true and sets Error when a name is not a plain identifier or is longer than 63
    // characters.
    auto badName = [&](const QString& name) {
        if (IsPlainIdentifier(name) && name.size() <= kMaxName) return false;
        Error = LangFormat(kNameError, {FileName, name});
        return true;
    };
    // Every child element of the root is one table, named by its element name; text and comment
    // nodes are skipped.
    for (pugi::xml_node t = root.first_child(); t; t = t.next_sibling()) {
        if (t.type() != pugi::node_element) continue;
        TDescTable table;
        table.name = QString::fromUtf8(t.name());
        if (badName(table.name)) return false;
        for (pugi::xml_node e = t.first_child(); e; e = e.next_sibling()) {
            if (e.type() != pugi::node_element) continue;
            // A child named fields, in any letter case, describes one field; any other child
            // element is read as an index.
            if (QString::fromUtf8(e.name()).compare(QLatin1String("fields"), Qt::CaseInsensitive) ==
                0) {
                // Missing or non-numeric units and decimals read as 0.
                TDescField f{valueOf(e, "name"), valueOf(e, "type"), valueOf(e, "fdUnits").toInt(),
                             valueOf(e, "fdDecPl").toInt(), valueOf(e, "fdDefaultValue")};
                if (badName(f.name)) return false;
                TSqlFieldType type;
                // The type is checked against the SQLite mapping only; the mapped result is
                // dropped here and worked out again for the real engine in MakePlan.
                if (!MapNxtType(f.type, f.units, f.decimals, TEngine::SQLite, type)) {
                    Error = LangFormat(kTypeError, {FileName, table.name, f.name, f.type});
                    return false;
                }
                table.fields.append(f);
                continue;
            }
            TDescIndex ix;
            ix.name = valueOf(e, "indexname");
            ix.fields = SplitFieldNames(valueOf(e, "indexfieldnames"));
            ix.filter = valueOf(e, "filter");
            ix.duplicates = valueOf(e, "iddups");
            // The record order ("Sequential Access Index") is no SQL index: its
            // name never reaches a statement.
            if (!ix.fields.isEmpty() && badName(ix.name)) return false;
            for (const QString& f : std::as_const(ix.fields))
                if (badName(f)) return false;
            // Only idNone, idNull, idAll or nothing is accepted as the duplicates rule.
            if (!ix.duplicates.isEmpty() && ix.duplicates != QLatin1String("idNone") &&
                ix.duplicates != QLatin1String("idNull") &&
                ix.duplicates != QLatin1String("idAll")) {
                Error = LangFormat(kDupsError, {FileName, table.name, ix.name, ix.duplicates});
                return false;
            }
            table.indexes.append(ix);
        }
        Descriptor.tables.append(table);
    }
    return true;
}

bool PatchoneDataSet(const TDescTable& Table, QSqlDatabase& Db, const QString& Folder,
                     const QString& FileName, TDescriptorReport& Report, QString& Error,
                     const std::function<void(int Step)>& Step) {
    // A table the database lacks is reported as skipped, not as an error.
    const QString table = CatalogTableName(Db, Table.name);
    if (table.isEmpty()) {
        Report.skippedTables << Table.name;
        return true;
    }
    TPlan plan;
    // Planned outside a transaction only to learn whether anything changes and a backup is worth
    // making.
    if (!MakePlan(Db, table, Table, FileName, plan, Error)) return false;
    if (plan.changes == 0) {
        // A backup left by an upgrade that was cut short is of no use once the table opens.
        if (HasTableBackup(Db, table, Folder) && tableOpens(Db, table))
            DropTableBackup(Db, table, Folder);
        return true;
    }
    QString why;
    // Step 0 comes before the backup and step 1 before the restructuring, for the progress
    // counter.
    if (Step) Step(0);
    if (!BackupTable(Db, table, Folder, why)) {
        // The engine's reason goes with it: the administrator has to act on it.
        Error = LangFormat(kBackupError, {table}) + QStringLiteral(": ") + why;
        return false;
    }
    ++Report.backups;
    if (Step) Step(1);
    bool changed = false;
    // On success the backup is dropped, even when the second plan found nothing left to change.
    if (Restructure(Db, Table, FileName, changed, why)) {
        DropTableBackup(Db, table, Folder);
        if (changed) Report.changedTables << table;
        return true;
    }
    Error = LangFormat(kRestructureError, {table, why});
    // A failed transaction that rolled back leaves a table that opens, so the backup goes.
    // Otherwise the backup is restored, and if that fails too the backup stays and both errors are
    // returned.
    if (tableOpens(Db, table)) {
        DropTableBackup(Db, table, Folder);
    } else if (RestoreTable(Db, table, Folder, why)) {
        DropTableBackup(Db, table, Folder);
    } else {
        Error += u'\n' + LangFormat(kRestoreError, {table, why});
    }
    return false;
}

bool ApplySchemaDescriptorXml(TdmRemote& Remote, const QString& Alias, const QString& FileName,
                              const QByteArray& Xml, QString& Error, TDescriptorReport* Report,
                              const TUpgradeProgress& Progress, bool DryRun) {
    TSchemaDescriptor desc;
    if (!ReadSchemaDescriptor(Xml, Alias, FileName, desc, Error)) return false;
    QSqlDatabase db = Remote.GetDatabase(Alias);
    if (!db.isValid() || !db.isOpen()) {
        Error = LangFormat(kNoDatabase, {Alias});
        return false;
    }
    const bool pg = EngineOf(db) == TEngine::PostgreSQL;
    const QString folder = Remote.GetDatabaseAbsPath(Alias);
    TDescriptorReport local;
    // Without a report from the caller, the entries go to a local one that is dropped on return.
    TDescriptorReport& report = Report ? *Report : local;
    // Every table is checked before the first is changed: a descriptor that
    // cannot be applied as a whole changes nothing.
    int changing = 0;
    // The first table whose plan is refused ends the call before anything is backed up or altered.
    for (const TDescTable& t : std::as_const(desc.tables)) {
        const QString table = CatalogTableName(db, t.name);
        TPlan plan;
        if (table.isEmpty()) {
            // Skipped tables are reported here only for a dry run; the real pass reports them in
            // PatchoneDataSet.
            if (DryRun) report.skippedTables << t.name;
            continue;
        }
        if (!MakePlan(db, table, t, FileName, plan, Error)) return false;
        if (plan.changes > 0) ++changing;
        if (!DryRun || plan.changes == 0) continue;
        report.changedTables << table;
        QStringList lines = plan.addColumns;
        if (pg) {
            lines << plan.typeStatements;
        } else {
            // SQLite has no ALTER COLUMN TYPE; the line shows the change the rebuild will make.
            for (auto it = plan.newTypes.constBegin(); it != plan.newTypes.constEnd(); ++it)
                lines << QStringLiteral(
                             "ALTER TABLE %1 ALTER COLUMN %2 TYPE %3 (the table is rebuilt)")
                             .arg(QuoteSqlName(table), QuoteSqlName(it.key()), it.value());
        }
        for (const QString& ix : std::as_const(plan.dropIndexes))
            lines << QStringLiteral("DROP INDEX %1").arg(QuoteSqlName(ix));
        lines << plan.createIndexes;
        for (const QString& line : std::as_const(lines))
            report.planned << table + QStringLiteral(": ") + line;
    }
    if (DryRun) return true;
    TUpgradeState state;
    // Two steps for each table that plans a change, so three such tables give a total of 6.
    state.total = changing * 2;
    int base = 0;
    for (const TDescTable& t : std::as_const(desc.tables)) {
        const int before = report.backups;
        auto step = [&](int s) {
            state.done = base + s;
            state.table = t.name;
            if (Progress) Progress(state);
        };
        if (!PatchoneDataSet(t, db, folder, FileName, report, Error, step)) return false;
        // base moves on only when the table was backed up, that is when it had changes, so the
        // second changing table reports steps 2 and 3.
        if (report.backups > before) base += 2;
    }
    state.done = state.total;
    state.table.clear();
    // A last report at the full count is sent only when some table was due to change.
    if (Progress && state.total > 0) Progress(state);
    return true;
}

namespace {

// Holds the database's upgrade lock, waiting for another client that has it.
class TUpgradeLock {
public:
    // Construction takes nothing; the destructor releases the lock only when Take got it.
    TUpgradeLock(TdmRemote& Remote, const QString& Alias) : FRemote(Remote), FAlias(Alias) {}
    ~TUpgradeLock() {
        if (FHeld) FRemote.UnlockSchemaUpgrade(FAlias);
    }
    bool Take(const TUpgradeProgress& Progress, QString& Error) {
        for (;;) {
            // 0 means another client holds the lock, and the call is retried; 1 means the lock is
            // held. Any other value is a failure whose message is wrapped in the lock error text.
            const int rc = FRemote.TryLockSchemaUpgrade(FAlias, Error);
            if (rc != 0) {
                FHeld = rc == 1;
                if (!FHeld) Error = LangFormat(kLockError, {Error});
                return FHeld;
            }
            // Polled, as the engine's own tasks were, so a window can show the wait.
            if (Progress) {
                TUpgradeState waiting;
                waiting.waiting = true;
                Progress(waiting);
            }
            // The loop has no limit and ends only when the lock is got or refused.
            QThread::msleep(250);
        }
    }

private:
    TdmRemote& FRemote;
    QString FAlias;
    bool FHeld = false;
};

} // namespace

int ApplySchemaDescriptor(TdmRemote& Remote, const QString& Alias, const QString& FileName,
                          QString* Error, TDescriptorReport* Report,
                          const TUpgradeProgress& Progress) {
    QString error;
    const std::shared_ptr<TpsnxRFSPlugin> plugin = Remote.RFSPlugin();
    const QString name = Remote.RemoteFileName(Alias, FileName);
    bool exists = false;
    // No file service, no remote name, a failed existence check or an absent file all mean there
    // is nothing to apply, and the call returns 0.
    if (!plugin || name.isEmpty() || plugin->FileExists(name, exists) != 0 || !exists) return 0;
    TUpgradeLock lock(Remote, Alias);
    if (!lock.Take(Progress, error)) {
        if (Error) *Error = error;
        return 1;
    }
    // Another client may have applied and deleted it while this one waited.
    std::unique_ptr<TpsnxRemoteFileStream> stream =
        Remote.CreateRemoteFileStream(Alias, FileName, fmOpenRead | fmShareDenyNone);
    if (!stream) return 0;
    // Known to be there: the window may say so before the tables are looked at.
    if (Progress) Progress(TUpgradeState{});
    bool whole = false;
    const QByteArray xml = stream->ReadAll(&whole);
    // The stream is closed before the tables are changed.
    stream.reset();
    if (!whole)
        error = LangFormat(kLoadError, {FileName});
    else if (ApplySchemaDescriptorXml(Remote, Alias, FileName, xml, error, Report, Progress)) {
        const int rc = plugin->DeleteFile(name);
        // ENOENT also counts as done, since the file is gone either way.
        if (rc == 0 || rc == ENOENT) return 0;
        error = LangFormat(kDeleteError, {FileName}) + QStringLiteral(": ") +
                QString::fromLocal8Bit(std::strerror(rc));
    }
    if (Error) *Error = error;
    // 1 means the descriptor stays in place, with the reason in Error when one is given.
    return 1;
}

// The same existence check as ApplySchemaDescriptor, without the lock.
bool SchemaDescriptorPending(TdmRemote& Remote, const QString& Alias, const QString& FileName) {
    const std::shared_ptr<TpsnxRFSPlugin> plugin = Remote.RFSPlugin();
    const QString name = Remote.RemoteFileName(Alias, FileName);
    bool exists = false;
    return plugin && !name.isEmpty() && plugin->FileExists(name, exists) == 0 && exists;
}

int ApplySchemaDescriptor(const QString& Alias, const QString& FileName, QString* Error,
                          const TUpgradeProgress& Progress) {
    // Uses the program-wide TdmRemote and keeps no report.
    return ApplySchemaDescriptor(*TdmRemote::Instance(), Alias, FileName, Error, nullptr, Progress);
}

// Applies a local file to the certificate database; returns an empty string on success, otherwise
// the error text.
QString ApplySchemaDescriptorFile(TdmRemote& Remote, const QString& Path, TDescriptorReport* Report,
                                  bool DryRun) {
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly)) return LangFormat(kLoadError, {Path});
    const QByteArray xml = file.readAll();
    QString error;
    TUpgradeLock lock(Remote, kCertAlias);
    // A dry run changes nothing, so it plans without waiting for the lock; the lock is then never
    // held and never released.
    if (!DryRun && !lock.Take({}, error)) return error;
    if (!ApplySchemaDescriptorXml(Remote, kCertAlias, Path, xml, error, Report, {}, DryRun))
        return error;
    return {};
}
