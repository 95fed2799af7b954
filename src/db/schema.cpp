/*
 * Builds the certificate database's table list once and turns each table description into SQL for
 * either engine. The small makers below fill a TFieldDef by position: name, type, size, not-null,
 * then generated source. build() lists every table, and CertSchema() keeps the result in a
 * function-local static that FindTableDef scans by name, ignoring letter case. CreateTableSql
 * combines SqlType for each field with the key, cascade and index rules. FieldTypeOfSql and
 * SqlTypeLength read types reported by an engine back into field types.
 */
#include "schema.h"

#include <algorithm>

namespace {

using F = TFieldDef;
using T = TFieldType;

F txt(const char* n, int size) {
    return {n, T::Text, size};
}
F memo(const char* n) {
    return {n, T::Memo};
}
F num(const char* n) {
    return {n, T::Integer};
}
// Key fields are marked not null; each table's primary key list still has to name them separately.
F key(const char* n) {
    return {n, T::Integer, 0, true};
}
// Also not null; whether it becomes an inline SQLite key or a row id depends on the table's key,
// which CreateTableSql decides.
F autoinc(const char* n) {
    return {n, T::AutoInc, 0, true};
}
F date(const char* n) {
    return {n, T::Date};
}
F stamp(const char* n) {
    return {n, T::DateTime};
}
F flag(const char* n) {
    return {n, T::Boolean};
}
F blob(const char* n) {
    return {n, T::Blob};
}

// Tables are pushed in the order they are to be created, so cert comes before cert_goods, whose
// key references it.
std::vector<TTableDef> build() {
    std::vector<TTableDef> s;

    // Aggregate order is name, fields, primary key, indexes; the list index is not unique, since
    // TIndexDef leaves unique false by default.
    s.push_back({"cert",
                 {autoinc("cor_id"),         num("cor_type"),
                  txt("cor_number", 30),     txt("cor_lang", 2),
                  txt("cor_status", 1),      num("uid"),
                  stamp("date_modify"),      num("cor_cli1_id"),
                  num("cor_cli2_id"),        txt("cor_btw1_code", 10),
                  txt("cor_btw1_name", 100), txt("cor_btw2_code", 10),
                  txt("cor_btw2_name", 100), txt("cor_orig_code", 10),
                  txt("cor_orig_name", 250), txt("cor_dest_code", 10),
                  txt("cor_dest_name", 100), memo("cor_trn_detail"),
                  memo("cor_remarks"),       txt("cor_cust", 10),
                  memo("cor_iss_cust_name"), txt("cor_iss_cnt_name", 100),
                  txt("cor_iss_place", 100), date("cor_iss_date"),
                  txt("cor_iss_name", 100),  txt("cor_fill_place", 100),
                  date("cor_fill_date"),     txt("cor_fill_name", 100),
                  txt("cor_md_num", 30),     txt("cor_md_type", 10),
                  date("cor_md_date"),       memo("order_conds"),
                  memo("order_docs"),        txt("order_place", 100),
                  stamp("order_date"),       txt("order_issued", 100)},
                 {"cor_id"},
                 {{kListIndexName, {"cor_fill_date"}}}});

    s.push_back({"cert_client",
                 {autoinc("cor_cli_id"), num("crc"), num("uid"), stamp("date_modify"),
                  txt("cor_cli_code", 20), txt("cor_cli_name", 250), txt("cor_cli_adr", 500),
                  txt("cor_cli_cnt", 10), txt("cor_cli_cnt_name", 100), txt("cor_cli_eori", 30)},
                 {"cor_cli_id"},
                 {{"cert_client_crc", {"crc"}}}});

    // cor_g_quant is written out in full as Number because no maker exists for that type.
    TTableDef goods{"cert_goods",
                    {key("cor_id"),
                     key("cor_g_num"),
                     txt("cor_g_name", 1000),
                     {"cor_g_quant", T::Number},
                     txt("cor_g_unit_code", 10),
                     txt("cor_g_unit_name", 30),
                     txt("cor_g_inv_num", 50),
                     date("cor_g_inv_date")},
                    {"cor_id", "cor_g_num"},
                    {}};
    // Only a field named like the first key field, cor_id, gets the REFERENCES clause, so deleting
    // a certificate deletes its goods rows.
    goods.cascadeFrom = "cert(cor_id)";
    s.push_back(goods);

    s.push_back({"cert_types",
                 {key("cor_type"), memo("print_mask"), memo("statement_mask"),
                  memo("statement_text"), memo("statement_eu")},
                 {"cor_type"},
                 {}});

    s.push_back({"language", {{"lng", T::Text, 2, true}, txt("lngname_orig", 50)}, {"lng"}, {}});

    s.push_back({"doc_mask", {key("id"), txt("name", 100), blob("file")}, {"id"}, {}});

    TTableDef docs{"cert_docs",
                   {autoinc("doc_id"), key("cor_id"), txt("doc_num", 100), txt("doc_code", 5),
                    date("doc_date")},
                   {"cor_id", "doc_id"},
                   {}};
    // Marked on demand and given their own key names, cor_doc and cor_doc_img, which
    // CreateTableSql uses for the primary constraint or, on SQLite, for the unique index that
    // stands in for it.
    docs.onDemand = true;
    docs.primaryName = "cor_doc";
    s.push_back(docs);

    TTableDef img{
        "cert_img",
        {autoinc("img_id"), key("cor_id"), key("doc_id"), txt("filename", 200), num("filesize")},
        {"cor_id", "doc_id", "img_id"},
        {}};
    img.onDemand = true;
    img.primaryName = "cor_doc_img";
    s.push_back(img);

    // filetime is written in full because no maker produces a not-null timestamp.
    s.push_back({"mail_files",
                 {key("dir"),
                  {"filetime", T::DateTime, 0, true},
                  num("cor_id"),
                  txt("filename", 255),
                  txt("description", 255),
                  num("sentby"),
                  blob("attach")},
                 {"dir", "filetime"},
                 {}});

    s.push_back({"dirlist",
                 {key("id"), txt("NAME", 100), txt("FILENAME", 50), flag("ISACTIVE"),
                  txt("SHORTFIELD", 50)},
                 {"id"},
                 {}});

    s.push_back(
        {"dirfield",
         {key("ID"), key("COLINDEX"), txt("FIELDNAME", 50), txt("CAPTION", 100), flag("VISIBLE"),
          num("COLWIDTH"), flag("COLFIXED"), num("COLALIGN"), num("FIELDTYPE"), num("FIELDSIZE")},
         {"ID", "COLINDEX"},
         {}});

    // Directory tables. NAME_UA is what code lookups read for Ukrainian, NAME_UK what
    // the picker shows and edits: one value, so the first follows the second.
    s.push_back({"earth",
                 {{"a2code", T::Text, 2, true},
                  txt("a3code", 3),
                  txt("NAME_EN", 100),
                  txt("NAME_RU", 100),
                  txt("NAME_UK", 100),
                  {"NAME_UA", T::Text, 100, false, "NAME_UK"}},
                 {"a2code"},
                 {}});

    s.push_back(
        {"measure",
         {{"code", T::Text, 10, true}, txt("LATCODE", 20), txt("NAME", 100), txt("NAME_RU", 100)},
         {"code"},
         {}});

    s.push_back({"goods",
                 {autoinc("g_id"), num("crc"), txt("g_name", 1000), txt("g_unit_code", 10),
                  txt("g_unit_name", 30)},
                 {"g_id"},
                 {{"goods_crc", {"crc"}}}});

    s.push_back({"duane",
                 {{"code", T::Text, 9, true},
                  txt("NAME", 250),
                  num("rootkey"),
                  date("date_s"),
                  date("date_f")},
                 {"code"},
                 {{"duane_rootkey", {"rootkey"}}}});

    s.push_back({"doctype",
                 {{"CODE", T::Text, 5, true}, txt("NAME", 250), date("date_s"), date("date_f")},
                 {"CODE"},
                 {}});
    return s;
}

} // namespace

// Linear scan ignoring letter case; the first match wins, and nullptr means the table has no such
// field.
const TFieldDef* TTableDef::field(const QString& n) const {
    for (const TFieldDef& f : fields)
        if (f.name.compare(n, Qt::CaseInsensitive) == 0) return &f;
    return nullptr;
}

// Initialised on the first call only, which C++ makes thread-safe; the returned reference stays
// valid for the rest of the program.
const std::vector<TTableDef>& CertSchema() {
    static const std::vector<TTableDef> schema = build();
    return schema;
}

const TTableDef* FindTableDef(const QString& name) {
    for (const TTableDef& t : CertSchema())
        if (t.name.compare(name, Qt::CaseInsensitive) == 0) return &t;
    return nullptr;
}

// soleKey matters only for AutoInc on SQLite: with it the type text carries the primary key
// itself, without it the field is a plain INTEGER.
QString SqlType(TEngine engine, const TFieldDef& f, bool soleKey) {
    const bool pg = engine == TEngine::PostgreSQL;
    switch (f.type) {
    case TFieldType::Integer:
        return QStringLiteral("INTEGER");
    case TFieldType::AutoInc:
        if (pg) return QStringLiteral("INTEGER GENERATED BY DEFAULT AS IDENTITY");
        // SQLite numbers a sole INTEGER PRIMARY KEY itself; AUTOINCREMENT keeps
        // numbers of deleted rows from coming back.
        return soleKey ? QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT")
                       : QStringLiteral("INTEGER");
    case TFieldType::Text:
        // txt with size 30 gives VARCHAR(30); a size of 0 gives TEXT.
        return f.size > 0 ? QStringLiteral("VARCHAR(%1)").arg(f.size) : QStringLiteral("TEXT");
    case TFieldType::Memo:
        return QStringLiteral("TEXT");
    case TFieldType::Date:
        return QStringLiteral("DATE");
    case TFieldType::DateTime:
        return pg ? QStringLiteral("TIMESTAMP(3)") : QStringLiteral("DATETIME");
    case TFieldType::Boolean:
        return QStringLiteral("BOOLEAN");
    case TFieldType::Blob:
        return pg ? QStringLiteral("BYTEA") : QStringLiteral("BLOB");
    case TFieldType::Number:
        return QStringLiteral("NUMERIC");
    }
    // Reached only if the switch meets a value outside the enumeration.
    return QStringLiteral("TEXT");
}

// On PostgreSQL, "timestamp without time zone" is DateTime at the first test and "character
// varying" is Text; "integer" falls through to the shared rules below.
TFieldType FieldTypeOfSql(TEngine engine, const QString& sqlType) {
    const QString d = sqlType.toUpper();
    if (engine == TEngine::PostgreSQL) {
        if (d.startsWith(QLatin1String("TIMESTAMP"))) return TFieldType::DateTime;
        if (d == QLatin1String("BYTEA")) return TFieldType::Blob;
        if (d.contains(QLatin1String("CHAR")) || d == QLatin1String("TEXT"))
            return TFieldType::Text;
    }
    // SQLite's affinity rules, in their order, with dates and booleans on top.
    if (d.contains(QLatin1String("INT"))) return TFieldType::Integer;
    if (d.contains(QLatin1String("CHAR")) || d.contains(QLatin1String("CLOB")) ||
        d.contains(QLatin1String("TEXT")))
        return TFieldType::Text;
    // The INT test runs first, so a declared DATETIME, which holds no INT, reaches its own test,
    // while anything containing INT, such as BIGINT, is Integer before the later tests run.
    if (d.contains(QLatin1String("BOOL"))) return TFieldType::Boolean;
    if (d.contains(QLatin1String("DATETIME")) || d.contains(QLatin1String("TIMESTAMP")))
        return TFieldType::DateTime;
    if (d.contains(QLatin1String("DATE"))) return TFieldType::Date;
    if (d.contains(QLatin1String("BLOB")) || d.contains(QLatin1String("BYTEA")))
        return TFieldType::Blob;
    // NUMERIC, DECIMAL, REAL, FLOAT and DOUBLE map to Number; a type nothing recognises is Text.
    for (const char* n : {"NUM", "DEC", "REAL", "FLOA", "DOUB"})
        if (d.contains(QLatin1String(n))) return TFieldType::Number;
    return TFieldType::Text;
}

// For "VARCHAR(40)" the parentheses sit at 7 and 10, the text between is "40" and 40 is returned.
// "NUMERIC(10,2)" gives 0 because "10,2" is no integer; a missing or non-positive length gives 0
// as well.
int SqlTypeLength(const QString& sqlType) {
    const qsizetype open = sqlType.indexOf(u'(');
    // Without a '(' the search starts at 0, but the check below still returns 0.
    const qsizetype close = sqlType.indexOf(u')', open + 1);
    if (open < 0 || close < 0) return 0;
    bool ok = false;
    const int n = sqlType.mid(open + 1, close - open - 1).trimmed().toInt(&ok);
    return ok && n > 0 ? n : 0;
}

QString CreateIndexSql(TEngine, const TTableDef& t, const TIndexDef& ix) {
    // IF NOT EXISTS lets the statement run again on a database that already has the index.
    return QStringLiteral("CREATE %1INDEX IF NOT EXISTS %2 ON %3 (%4)")
        .arg(ix.unique ? QStringLiteral("UNIQUE ") : QString(), ix.name, t.name,
             ix.fields.join(QStringLiteral(", ")));
}

QStringList CreateTableSql(TEngine engine, const TTableDef& t) {
    const bool pg = engine == TEngine::PostgreSQL;
    QStringList cols;
    bool keyInline = false;
    for (const TFieldDef& f : t.fields) {
        // True only for a one-field key that names this field, compared ignoring letter case.
        const bool soleKey = t.primaryKey.size() == 1 &&
                             t.primaryKey.first().compare(f.name, Qt::CaseInsensitive) == 0;
        QString col = f.name + u' ';
        // A generated field is typed from its name, type and size only, so it never gets NOT NULL
        // or an inline key.
        if (!f.generatedFrom.isEmpty()) {
            col += SqlType(engine, {f.name, f.type, f.size}, false) +
                   QStringLiteral(" GENERATED ALWAYS AS (%1) %2")
                       .arg(f.generatedFrom,
                            pg ? QStringLiteral("STORED") : QStringLiteral("VIRTUAL"));
        } else {
            col += SqlType(engine, f, soleKey);
            // On SQLite the sole AutoInc key already says PRIMARY KEY, so no NOT NULL is added and
            // the constraint below is skipped.
            if (!pg && f.type == TFieldType::AutoInc && soleKey)
                keyInline = true;
            else if (f.notNull)
                col += QStringLiteral(" NOT NULL");
        }
        // Any field named like the first key field gets the cascade clause; for cert_goods that is
        // cor_id.
        if (!t.cascadeFrom.isEmpty() && !t.primaryKey.isEmpty() &&
            t.primaryKey.first().compare(f.name, Qt::CaseInsensitive) == 0)
            col += QStringLiteral(" REFERENCES %1 ON DELETE CASCADE").arg(t.cascadeFrom);
        cols << col;
    }
    // SQLite cannot number a field of a composite key: the field numbers itself
    // as the row id and a unique index named like the key keeps the key's order.
    QString keyIndex;
    const bool autoincInCompositeKey =
        !pg && t.primaryKey.size() > 1 &&
        std::any_of(t.fields.begin(), t.fields.end(),
                    [](const TFieldDef& f) { return f.type == TFieldType::AutoInc; });
    // For cert_img on SQLite, img_id becomes INTEGER PRIMARY KEY AUTOINCREMENT and cor_doc_img
    // becomes a unique index on cor_id, doc_id, img_id. On PostgreSQL the same table gets
    // CONSTRAINT cor_doc_img PRIMARY KEY instead.
    if (autoincInCompositeKey) {
        // The AutoInc column is found because its text starts with the field name followed by a
        // space, and that whole text is replaced.
        for (QString& col : cols)
            for (const TFieldDef& f : t.fields)
                if (f.type == TFieldType::AutoInc && col.startsWith(f.name + u' '))
                    col = f.name + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT");
        keyIndex = QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                       .arg(t.keyName(), t.name, t.primaryKey.join(QStringLiteral(", ")));
    } else if (!keyInline && !t.primaryKey.isEmpty()) {
        cols << QStringLiteral("CONSTRAINT %1 PRIMARY KEY (%2)")
                    .arg(t.keyName(), t.primaryKey.join(QStringLiteral(", ")));
    }
    // The table statement comes first, then the key index, then the declared indexes, so each
    // index finds its table.
    QStringList out{
        QStringLiteral("CREATE TABLE %1 (%2)").arg(t.name, cols.join(QStringLiteral(", ")))};
    if (!keyIndex.isEmpty()) out << keyIndex;
    for (const TIndexDef& ix : t.indexes)
        out << CreateIndexSql(engine, t, ix);
    return out;
}

QString CreateCertDocsSql(TEngine engine) {
    // The statements become one text; cert_docs is listed in build(), so the pointer is not null.
    return CreateTableSql(engine, *FindTableDef(QStringLiteral("cert_docs")))
        .join(QStringLiteral(";\r "));
}

QString CreateCertImgSql(TEngine engine) {
    return CreateTableSql(engine, *FindTableDef(QStringLiteral("cert_img")))
        .join(QStringLiteral(";\r "));
}

// isoDate is placed inside the quotes as given. PostgreSQL gets typed date literals, while SQLite
// compares the stored text. A null end date means the record is still valid.
QString ValidityCondition(TEngine engine, const QString& isoDate) {
    if (engine == TEngine::PostgreSQL)
        return QStringLiteral("(date_s <=date'%1') and ((date_f is null) or (date_f >=date'%1'))")
            .arg(isoDate);
    return QStringLiteral("(date_s <='%1') and ((date_f is null) or (date_f >='%1'))").arg(isoDate);
}
