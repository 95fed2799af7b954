/*
 * Keeps a text index of certificates in step with the tables and turns a search into a
 * TCertFilter: an SQL condition with positional binds that list statements append. Each
 * certificate's text joins its number, the name, code and eori of the clients joined as e and i,
 * and its goods names and invoice numbers, one per line. Triggers on cert, cert_goods and
 * cert_client rebuild that text when those rows change. SQLite holds the texts in cert_search_doc
 * under an fts5 trigram index; PostgreSQL holds them lowercased in cert_search, with a trigram
 * index when pg_trgm is present. EnsureCertSearch must succeed before a word search: it checks the
 * tables and the eight triggers, and if any is missing it builds everything in one transaction.
 * CertSearchFilter then combines date bounds and per-word conditions with TCertFilter::And, and
 * the filter's values are bound after the statement's own.
 */
#include "certsearch.h"

#include "catalog.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// The table both engines search: on SQLite an fts5 trigram table, on PostgreSQL a plain table of
// lowercased texts.
const QString kTable = QStringLiteral("cert_search");
// Matches beyond which reading them all and sorting costs more than walking the list.
constexpr int kManyMatches = 2000;
const QString kDocTable =
    QStringLiteral("cert_search_doc"); // SQLite: the texts the index is made of

// Every trigger the index needs; one missing means the index is stale.
const QStringList kTriggers = {
    QStringLiteral("cert_search_cert_ins"),  QStringLiteral("cert_search_cert_upd"),
    QStringLiteral("cert_search_cert_del"),  QStringLiteral("cert_search_goods_ins"),
    QStringLiteral("cert_search_goods_upd"), QStringLiteral("cert_search_goods_del"),
    QStringLiteral("cert_search_cli_upd"),   QStringLiteral("cert_search_cli_del"),
};

// Copies the query's last error into Error when one is given and answers false, so a caller can
// write exec(...) || fail(...) and return that.
bool fail(const QSqlQuery& q, QString* Error) {
    if (Error) *Error = q.lastError().text();
    return false;
}

// Runs one unprepared statement on Db; on failure it answers false with the database's message.
bool run(QSqlDatabase& Db, const QString& Sql, QString* Error) {
    QSqlQuery q(Db);
    return q.exec(Sql) || fail(q, Error);
}

// The indexed text of the certificates "c" of a statement: the fields the
// search reads, one per line, so no word runs into the next field's.
QString docExpression(TEngine E) {
    // The line break as each engine writes it in SQL: an escaped string literal on PostgreSQL,
    // char(10) on SQLite.
    const QString nl =
        E == TEngine::PostgreSQL ? QStringLiteral("E'\\n'") : QStringLiteral("char(10)");
    QStringList parts;
    // The certificate's number and each client's name, code and eori; coalesce keeps one missing
    // field from turning the whole concatenation null.
    for (const char* f : {"c.cor_number", "e.cor_cli_name", "e.cor_cli_code", "e.cor_cli_eori",
                          "i.cor_cli_name", "i.cor_cli_code", "i.cor_cli_eori"})
        parts << QStringLiteral("coalesce(%1, '')").arg(QLatin1String(f));
    // The text of one goods line: its name, a line break, then its invoice number.
    const QString line =
        QStringLiteral("coalesce(g.cor_g_name, '') || %1 || coalesce(g.cor_g_inv_num, '')").arg(nl);
    // All goods lines of the certificate, joined by line breaks. PostgreSQL orders them by
    // cor_g_num, while SQLite's group_concat has no ORDER BY. A certificate without goods gives
    // the empty string.
    const QString goods =
        E == TEngine::PostgreSQL
            ? QStringLiteral(
                  "coalesce((SELECT string_agg(%1, %2 ORDER BY g.cor_g_num) FROM cert_goods g "
                  "WHERE g.cor_id = c.cor_id), '')")
                  .arg(line, nl)
            : QStringLiteral("coalesce((SELECT group_concat(%1, %2) FROM cert_goods g WHERE "
                             "g.cor_id = c.cor_id), '')")
                  .arg(line, nl);
    parts << goods;
    // Example: a certificate with one goods line gives its number, the six client fields (an empty
    // one as an empty line), then the line's name and its invoice number, each on its own line.
    return parts.join(QStringLiteral(" || %1 || ").arg(nl));
}

// A SELECT of cor_id and the indexed text for the certificates that Where picks, or for all of
// them when Where is empty, ready to feed an INSERT. The clients are left-joined, so a certificate
// without them still gets a text.
QString docSelect(TEngine E, const QString& Where) {
    // PostgreSQL keeps the text folded: LIKE on it reads several times faster than ILIKE.
    return QStringLiteral("SELECT c.cor_id, %1 FROM cert c LEFT JOIN cert_client e ON e.cor_cli_id "
                          "= c.cor_cli1_id "
                          "LEFT JOIN cert_client i ON i.cor_cli_id = c.cor_cli2_id%2")
        .arg(E == TEngine::PostgreSQL ? QStringLiteral("lower(%1)").arg(docExpression(E))
                                      : docExpression(E),
             Where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + Where);
}

// How many triggers named with the cert_search_ prefix the database holds (on PostgreSQL, in the
// current schema, each name counted once); -1 when the count cannot be read. The backslash keeps
// the underscore literal in LIKE.
int triggersPresent(QSqlDatabase& Db, TEngine E) {
    QSqlQuery q(Db);
    if (E == TEngine::PostgreSQL)
        q.prepare(QStringLiteral(
            "SELECT count(DISTINCT tgname) FROM pg_trigger t JOIN pg_class r ON r.oid = t.tgrelid "
            "WHERE r.relnamespace = current_schema()::regnamespace AND t.tgname LIKE "
            "'cert\\_search\\_%'"));
    else
        q.prepare(QStringLiteral(
            "SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE "
            "'cert\\_search\\_%' ESCAPE '\\'"));
    return q.exec() && q.next() ? q.value(0).toInt() : -1;
}

bool searchReady(QSqlDatabase& Db, TEngine E) {
    // Ready only with the index table, on SQLite also its text table, and exactly as many prefixed
    // triggers as kTriggers names. A failed count (-1) means not ready, so the index is made
    // again.
    return TableExists(Db, kTable) && (E == TEngine::PostgreSQL || TableExists(Db, kDocTable)) &&
           triggersPresent(Db, E) == int(kTriggers.size());
}

bool makeSqlite(QSqlDatabase& Db, QString* Error) {
    // A stale index (its triggers lost) is made again from the tables. The
    // texts are kept in a plain table, read through for words too short for
    // the trigrams; the index holds only the trigrams.
    for (const QString& t : kTriggers)
        if (!run(Db, QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(t), Error)) return false;
    // The fts5 table takes its content from outside: it stores only the trigram index and reads
    // doc from cert_search_doc by cor_id. Every change must therefore pass through both tables, in
    // the order the statements below keep.
    if (!run(Db, QStringLiteral("DROP TABLE IF EXISTS %1").arg(kTable), Error) ||
        !run(Db, QStringLiteral("DROP TABLE IF EXISTS %1").arg(kDocTable), Error) ||
        !run(Db,
             QStringLiteral("CREATE TABLE %1 (cor_id INTEGER PRIMARY KEY, doc TEXT NOT NULL)")
                 .arg(kDocTable),
             Error) ||
        !run(Db,
             QStringLiteral("CREATE VIRTUAL TABLE %1 USING fts5(doc, content = '%2', "
                            "content_rowid = 'cor_id', tokenize = 'trigram')")
                 .arg(kTable, kDocTable),
             Error))
        return false;
    // The texts of the certificates Ids (a SELECT of cor_id) out, then in again.
    auto remove = [](const QString& Ids) {
        // An fts5 table with outside content forgets a row only through the special 'delete'
        // insert, which carries the text it indexed. The old text is therefore read from
        // cert_search_doc before that row is deleted, and the two statements must run in this
        // order.
        return QStringLiteral("INSERT INTO cert_search (cert_search, rowid, doc) SELECT 'delete', "
                              "cor_id, doc FROM cert_search_doc WHERE cor_id IN (%1); "
                              "DELETE FROM cert_search_doc WHERE cor_id IN (%1);")
            .arg(Ids);
    };
    // Refreshes the certificates that Where picks: their old texts out, new ones built from the
    // tables into cert_search_doc, then indexed. Example: certOf with NEW gives the ids SELECT
    // c.cor_id FROM cert c WHERE c.cor_id = NEW.cor_id.
    auto refresh = [&remove](const QString& Where) {
        const QString ids = QStringLiteral("SELECT c.cor_id FROM cert c WHERE %1").arg(Where);
        return remove(ids) +
               QStringLiteral(" INSERT INTO cert_search_doc (cor_id, doc) %1; INSERT INTO "
                              "cert_search (rowid, doc) SELECT cor_id, doc FROM cert_search_doc "
                              "WHERE cor_id IN (%2);")
                   .arg(docSelect(TEngine::SQLite, Where), ids);
    };
    // certOf ties a cert or cert_goods row to its certificate; clientOf picks every certificate
    // that names the client as either party.
    const QString certOf = QStringLiteral("c.cor_id = %1.cor_id");
    const QString clientOf =
        QStringLiteral("c.cor_cli1_id = %1.cor_cli_id OR c.cor_cli2_id = %1.cor_cli_id");
    // A certificate update removes the text under OLD.cor_id and rebuilds it under NEW.cor_id, so
    // a changed key leaves no stale text. Goods and client updates refresh the certificates of
    // both the old and the new row. A certificate delete only removes, since no cert row is left
    // to build from.
    const QString triggers[] = {
        QStringLiteral("CREATE TRIGGER cert_search_cert_ins AFTER INSERT ON cert BEGIN %1 END")
            .arg(refresh(certOf.arg(QLatin1String("NEW")))),
        QStringLiteral("CREATE TRIGGER cert_search_cert_upd AFTER UPDATE ON cert BEGIN %1 %2 END")
            .arg(remove(QStringLiteral("OLD.cor_id")), refresh(certOf.arg(QLatin1String("NEW")))),
        QStringLiteral("CREATE TRIGGER cert_search_cert_del AFTER DELETE ON cert BEGIN %1 END")
            .arg(remove(QStringLiteral("OLD.cor_id"))),
        QStringLiteral(
            "CREATE TRIGGER cert_search_goods_ins AFTER INSERT ON cert_goods BEGIN %1 END")
            .arg(refresh(certOf.arg(QLatin1String("NEW")))),
        QStringLiteral(
            "CREATE TRIGGER cert_search_goods_upd AFTER UPDATE ON cert_goods BEGIN %1 %2 END")
            .arg(refresh(certOf.arg(QLatin1String("OLD"))),
                 refresh(certOf.arg(QLatin1String("NEW")))),
        QStringLiteral(
            "CREATE TRIGGER cert_search_goods_del AFTER DELETE ON cert_goods BEGIN %1 END")
            .arg(refresh(certOf.arg(QLatin1String("OLD")))),
        QStringLiteral(
            "CREATE TRIGGER cert_search_cli_upd AFTER UPDATE ON cert_client BEGIN %1 %2 END")
            .arg(refresh(clientOf.arg(QLatin1String("OLD"))),
                 refresh(clientOf.arg(QLatin1String("NEW")))),
        QStringLiteral(
            "CREATE TRIGGER cert_search_cli_del AFTER DELETE ON cert_client BEGIN %1 END")
            .arg(refresh(clientOf.arg(QLatin1String("OLD")))),
    };
    for (const QString& t : triggers)
        if (!run(Db, t, Error)) return false;
    // Fills the text table from every certificate, then has fts5 rebuild its whole index from that
    // content table in one pass.
    return run(Db,
               QStringLiteral("INSERT INTO cert_search_doc (cor_id, doc) %1")
                   .arg(docSelect(TEngine::SQLite, {})),
               Error) &&
           run(Db, QStringLiteral("INSERT INTO cert_search (cert_search) VALUES ('rebuild')"),
               Error);
}

// On PostgreSQL the index is an ordinary table of lowercased texts, kept up by plpgsql trigger
// functions that call one refresh function.
bool makePostgres(QSqlDatabase& Db, QString* Error) {
    // Refreshes certificate $1: its row is deleted and built again; when the certificate is gone,
    // the SELECT yields nothing and only the delete takes effect.
    const QString refreshBody =
        QStringLiteral(
            "DELETE FROM cert_search WHERE cor_id = $1; INSERT INTO cert_search (cor_id, doc) %1;")
            .arg(docSelect(TEngine::PostgreSQL, QStringLiteral("c.cor_id = $1")));
    // The functions are made before the triggers that call them, and dropping the table also drops
    // any trigram index on it. On a goods update the new certificate is refreshed only when the
    // line's cor_id changed, since the refresh of OLD already covered it otherwise.
    const QString statements[] = {
        QStringLiteral("DROP TABLE IF EXISTS cert_search"),
        QStringLiteral("CREATE TABLE cert_search (cor_id INTEGER PRIMARY KEY, doc TEXT NOT NULL)"),
        QStringLiteral("CREATE OR REPLACE FUNCTION cert_search_refresh(integer) RETURNS void "
                       "LANGUAGE sql AS $f$ "
                       "%1 $f$")
            .arg(refreshBody),
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION cert_search_cert_trg() RETURNS trigger LANGUAGE plpgsql AS "
            "$f$ BEGIN "
            "IF TG_OP <> 'INSERT' THEN DELETE FROM cert_search WHERE cor_id = OLD.cor_id; END IF; "
            "IF TG_OP <> 'DELETE' THEN PERFORM cert_search_refresh(NEW.cor_id); END IF; "
            "RETURN NULL; END $f$"),
        QStringLiteral("CREATE OR REPLACE FUNCTION cert_search_goods_trg() RETURNS trigger "
                       "LANGUAGE plpgsql AS $f$ BEGIN "
                       "IF TG_OP <> 'INSERT' THEN PERFORM cert_search_refresh(OLD.cor_id); END IF; "
                       "IF TG_OP <> 'DELETE' AND (TG_OP = 'INSERT' OR NEW.cor_id IS DISTINCT FROM "
                       "OLD.cor_id) THEN "
                       "PERFORM cert_search_refresh(NEW.cor_id); END IF; "
                       "RETURN NULL; END $f$"),
        QStringLiteral("CREATE OR REPLACE FUNCTION cert_search_cli_trg() RETURNS trigger LANGUAGE "
                       "plpgsql AS $f$ BEGIN "
                       "PERFORM cert_search_refresh(c.cor_id) FROM cert c "
                       "WHERE c.cor_cli1_id = OLD.cor_cli_id OR c.cor_cli2_id = OLD.cor_cli_id "
                       "OR (TG_OP = 'UPDATE' AND (c.cor_cli1_id = NEW.cor_cli_id OR c.cor_cli2_id "
                       "= NEW.cor_cli_id)); "
                       "RETURN NULL; END $f$"),
    };
    for (const QString& s : statements)
        if (!run(Db, s, Error)) return false;
    struct TTrig {
        const char *name, *when, *table, *function;
    };
    // One row trigger per event, named as in kTriggers, so searchReady's count finds all eight.
    const TTrig trigs[] = {
        {"cert_search_cert_ins", "INSERT", "cert", "cert_search_cert_trg"},
        {"cert_search_cert_upd", "UPDATE", "cert", "cert_search_cert_trg"},
        {"cert_search_cert_del", "DELETE", "cert", "cert_search_cert_trg"},
        {"cert_search_goods_ins", "INSERT", "cert_goods", "cert_search_goods_trg"},
        {"cert_search_goods_upd", "UPDATE", "cert_goods", "cert_search_goods_trg"},
        {"cert_search_goods_del", "DELETE", "cert_goods", "cert_search_goods_trg"},
        {"cert_search_cli_upd", "UPDATE", "cert_client", "cert_search_cli_trg"},
        {"cert_search_cli_del", "DELETE", "cert_client", "cert_search_cli_trg"},
    };
    // Each trigger is dropped before it is made, so making it again does not fail on an existing
    // name.
    for (const TTrig& t : trigs) {
        if (!run(Db,
                 QStringLiteral("DROP TRIGGER IF EXISTS %1 ON %2")
                     .arg(QLatin1String(t.name), QLatin1String(t.table)),
                 Error) ||
            !run(Db,
                 QStringLiteral(
                     "CREATE TRIGGER %1 AFTER %2 ON %3 FOR EACH ROW EXECUTE FUNCTION %4()")
                     .arg(QLatin1String(t.name), QLatin1String(t.when), QLatin1String(t.table),
                          QLatin1String(t.function)),
                 Error))
            return false;
    }
    // The table is filled with every certificate's text only after the triggers exist, all inside
    // the caller's transaction.
    if (!run(Db,
             QStringLiteral("INSERT INTO cert_search (cor_id, doc) %1")
                 .arg(docSelect(TEngine::PostgreSQL, {})),
             Error))
        return false;
    // The trigram index, when the extension is there (made outside, see below).
    QSqlQuery has(Db);
    // Without pg_trgm the table is still searched by reading it through; a failed lookup of the
    // extension counts as its absence.
    if (has.exec(QStringLiteral("SELECT 1 FROM pg_extension WHERE extname = 'pg_trgm'")) &&
        has.next())
        return run(Db,
                   QStringLiteral(
                       "CREATE INDEX cert_search_trgm ON cert_search USING gin (doc gin_trgm_ops)"),
                   Error);
    return true;
}

// Words of the search text; each is found on its own.
QStringList words(const QString& Text) {
    // Example: "  ab  cde " gives ab and cde; a text of only spaces gives no words.
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return Text.split(space, Qt::SkipEmptyParts);
}

// Every spelling of a short word by letter case (at most four for two letters).
QStringList caseVariants(const QString& Word) {
    // Starts from one empty spelling and, for each character, extends every spelling with its
    // lower form and, when that differs, its upper form. Example: ab gives ab, aB, Ab, AB.
    QStringList out{QString()};
    for (const QChar ch : Word) {
        QStringList next;
        const QString lower = QString(ch).toLower(), upper = QString(ch).toUpper();
        for (const QString& s : out) {
            next << s + lower;
            if (upper != lower) next << s + upper;
        }
        out = next;
    }
    // Any repeated spelling is dropped, so each one is bound only once.
    out.removeDuplicates();
    return out;
}

QString likePattern(const QString& Word) {
    // Backslashes are escaped first, so the backslashes added before % and _ are not doubled; the
    // word is then wrapped to match anywhere. Example: 5%_a gives %5\%\_a%, read with ESCAPE '\'.
    QString w = Word;
    w.replace(u'\\', QLatin1String("\\\\"))
        .replace(u'%', QLatin1String("\\%"))
        .replace(u'_', QLatin1String("\\_"));
    return u'%' + w + u'%';
}

} // namespace

void TCertFilter::And(const TCertFilter& Other) {
    // Combining with an empty filter changes nothing.
    if (Other.IsEmpty()) return;
    // AtLeast survives only when Other is combined into an empty filter; a real combination
    // carries 0.
    AtLeast = IsEmpty() ? Other.AtLeast : 0;
    Sql = IsEmpty() ? Other.Sql : QStringLiteral("(%1) AND (%2)").arg(Sql, Other.Sql);
    // Other's binds follow this filter's, in the same order as their placeholders in the joined
    // Sql.
    Binds += Other.Binds;
}

QString TCertFilter::Where() const {
    // Both forms are empty for an empty filter, so either can be appended to any statement
    // unchanged.
    return IsEmpty() ? QString() : QStringLiteral(" WHERE ") + Sql;
}

QString TCertFilter::AndWhere() const {
    return IsEmpty() ? QString() : QStringLiteral(" AND (%1)").arg(Sql);
}

void TCertFilter::BindTo(QSqlQuery& Query) const {
    // The values are bound by position, after whatever the caller bound already, so the filter's
    // placeholders must be the last ones in the statement.
    for (const QVariant& v : Binds)
        Query.addBindValue(v);
}

TCertFilter CertIdFilter(const QList<int>& Ids) {
    TCertFilter f;
    // No ids must match nothing: an empty filter would let every certificate through, and IN () is
    // not valid SQL.
    if (Ids.isEmpty()) {
        f.Sql = QStringLiteral("1 = 0");
        return f;
    }
    QStringList marks;
    for (int id : Ids) {
        marks << QStringLiteral("?");
        f.Binds << id;
    }
    // Example: ids 4 and 9 give c.cor_id IN (?,?) with binds 4 and 9.
    f.Sql = QStringLiteral("c.cor_id IN (%1)").arg(marks.join(u','));
    return f;
}

bool EnsureCertSearch(QSqlDatabase Db, QString* Error) {
    // Answers true at once when the index is complete; otherwise it makes the index under a
    // transaction and answers whether it is complete afterwards.
    if (!Db.isValid() || !Db.isOpen()) {
        if (Error) *Error = QStringLiteral("no database");
        return false;
    }
    const TEngine e = EngineOf(Db);
    if (searchReady(Db, e)) return true;
    if (e == TEngine::PostgreSQL) {
        // A trusted extension the database's owner may add; when it cannot be
        // had the search reads the table through, which is only slower.
        QSqlQuery ext(Db);
        // Run before the transaction begins, and its result is not checked: without the extension,
        // only the trigram index is left out.
        ext.exec(QStringLiteral("CREATE EXTENSION IF NOT EXISTS pg_trgm"));
    }
    if (!Db.transaction()) {
        if (Error) *Error = Db.lastError().text();
        return false;
    }
    bool ok = true;
    if (e == TEngine::PostgreSQL) {
        // Workstations making it at once: one after the other, the later ones find it made.
        QSqlQuery lock(Db);
        // The advisory lock is held until commit or rollback. Readiness is checked again after it,
        // so a workstation that waited finds the index made and builds nothing.
        ok = lock.exec(
                 QStringLiteral("SELECT pg_advisory_xact_lock(hashtext('pelmo cert_search'))")) ||
             fail(lock, Error);
    }
    if (ok && !searchReady(Db, e))
        ok = e == TEngine::PostgreSQL ? makePostgres(Db, Error) : makeSqlite(Db, Error);
    // A failed build keeps its own message in Error; only a failed commit records the database's
    // last error.
    if (ok && Db.commit()) return true;
    if (ok && Error) *Error = Db.lastError().text();
    // The rollback undoes a partial build, and the answer then rests on whether the index exists
    // anyway.
    Db.rollback();
    // Another workstation made it meanwhile.
    return searchReady(Db, e);
}

QString ManyMatchesSql() {
    // An fts5 query that counts matches and is stopped at kManyMatches by the inner LIMIT, so its
    // cost is bounded however many certificates match.
    return QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM cert_search WHERE cert_search MATCH "
                          "? LIMIT %1)")
        .arg(kManyMatches);
}

bool CertSearchFilter(QSqlDatabase Db, const TCertSearch& Search, TCertFilter& Out,
                      QString* Error) {
    // Out is reset first, so after any false it holds at most the date conditions.
    Out = {};
    if (Search.From.isValid()) {
        Out.And({QStringLiteral("c.cor_fill_date >= ?"), {Search.From}});
    }
    if (Search.To.isValid()) {
        // Below the next day: a date stored with a time of day still counts.
        Out.And({QStringLiteral("c.cor_fill_date < ?"), {Search.To.addDays(1)}});
    }
    // Without words the filter holds only dates, and the index is neither needed nor made.
    const QStringList ws = words(Search.Text);
    if (ws.isEmpty()) return true;
    if (!EnsureCertSearch(Db, Error)) return false;
    TCertFilter text;
    if (EngineOf(Db) == TEngine::PostgreSQL) {
        // pg_trgm answers LIKE from its index. Short words are looked for row
        // by row, so the first page stops as soon as it is full.
        QStringList indexed;
        QVariantList indexedBinds;
        for (const QString& w : ws) {
            // Code points, not UTF-16 units, decide whether a word has the three letters that
            // trigrams need.
            if (w.toUcs4().size() >= 3) {
                indexed << QStringLiteral("s.doc LIKE lower(?) ESCAPE '\\'");
                indexedBinds << likePattern(w);
                continue;
            }
            text.And(
                {QStringLiteral("EXISTS (SELECT 1 FROM cert_search s WHERE s.cor_id = c.cor_id "
                                "AND s.doc LIKE lower(?) ESCAPE '\\')"),
                 {likePattern(w)}});
        }
        // All long words share one subquery, so the trigram index answers them together. It is
        // added after the loop, with its binds, which keeps the binds in placeholder order.
        if (!indexed.isEmpty())
            text.And({QStringLiteral("c.cor_id IN (SELECT s.cor_id FROM cert_search s WHERE %1)")
                          .arg(indexed.join(QStringLiteral(" AND "))),
                      indexedBinds});
    } else {
        // The trigram index folds letter case in every script but needs three
        // letters; shorter words are looked for in each spelling (SQLite's
        // LIKE folds ASCII only), row by row, so the first page stops early.
        QStringList phrases;
        for (const QString& w : ws) {
            if (w.toUcs4().size() >= 3) {
                // Each long word becomes a quoted fts5 phrase with its inner quotes doubled;
                // phrases joined by AND must all occur. Example: a"b1 becomes "a""b1".
                phrases << u'"' + QString(w).replace(u'"', QLatin1String("\"\"")) + u'"';
                continue;
            }
            QStringList any;
            QVariantList binds;
            // instr compares exactly, so each case spelling is tried, and finding any one of them
            // is enough.
            for (const QString& v : caseVariants(w)) {
                any << QStringLiteral("instr(d.doc, ?) > 0");
                binds << v;
            }
            text.And({QStringLiteral("EXISTS (SELECT 1 FROM cert_search_doc d WHERE d.cor_id = "
                                     "c.cor_id AND (%1))")
                          .arg(any.join(QStringLiteral(" OR "))),
                      binds});
        }
        if (!phrases.isEmpty()) {
            const QString match = phrases.join(QStringLiteral(" AND "));
            // Many matches: the list is walked in its order, each row looked up
            // among them, and a page stops early ("+" keeps the planner from
            // reading every match and sorting them); few: they are read and sorted.
            QSqlQuery look(Db);
            look.prepare(ManyMatchesSql());
            look.addBindValue(match);
            if (!look.exec() || !look.next()) return fail(look, Error);
            // The count stops at kManyMatches, so reaching it means at least that many matches.
            const bool many = look.value(0).toInt() >= kManyMatches;
            // Each indexed text is a certificate's (the triggers keep it so).
            text.And({QStringLiteral("%1c.cor_id IN (SELECT s.rowid FROM cert_search s WHERE "
                                     "s.cert_search MATCH ?)")
                          .arg(many ? QStringLiteral("+") : QString()),
                      {match},
                      many ? kManyMatches : 0});
        }
    }
    // The text conditions follow the date conditions, so their binds come after the date binds.
    Out.And(text);
    return true;
}

bool FilteredCertIds(QSqlDatabase Db, const TCertFilter& Filter, QList<int>& Ids, bool NewestFirst,
                     QString* Error) {
    // Ids is emptied first, so it holds nothing when the statement fails.
    Ids.clear();
    QSqlQuery q(Db);
    q.setForwardOnly(true);
    // cor_id breaks ties between equal fill dates, so the order is total and the same on every
    // read.
    q.prepare(QStringLiteral("SELECT c.cor_id FROM cert c%1 ORDER BY %2")
                  .arg(Filter.Where(), NewestFirst
                                           ? QStringLiteral("c.cor_fill_date DESC, c.cor_id DESC")
                                           : QStringLiteral("c.cor_fill_date, c.cor_id")));
    Filter.BindTo(q);
    if (!q.exec()) return fail(q, Error);
    while (q.next())
        Ids << q.value(0).toInt();
    return true;
}
