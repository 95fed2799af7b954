/*
 * Reads, saves, copies and deletes certificates with their two parties and goods lines through Qt
 * SQL on SQLite or PostgreSQL, and builds the queries of the certificate list. The helpers in the
 * anonymous namespace throw on failure, and the public methods catch, roll back the transaction
 * they opened and hand back the message. Save runs StoreClients, then updates or inserts the cert
 * row, then StoreGoods, in one transaction; Load reads cert, then each party, then the goods.
 * TCertLock holds at most one record lock through TdmRemote, and CertList builds count, page and
 * position queries in the list's fill-date and id order.
 */
#include "certrepository.h"

#include "catalog.h"
#include "clientcodes.h"
#include "dmremote.h"
#include "schema.h"
#include "textcrc.h"

#include <QHash>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <array>
#include <libpq-fe.h>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <stdexcept>

namespace {

// toStdString encodes the text as UTF-8, and the catch blocks turn it back with fromStdString, so
// non-ASCII messages survive the trip.
[[noreturn]] void Raise(const QString& What) {
    throw std::runtime_error(What.toStdString());
}

// With a table name the message reads "cert_goods: <engine text>"; the QSqlError travels in the
// exception as well.
void ExecOrRaise(QSqlQuery& q, const QString& Table = {}) {
    if (!q.exec())
        throw TCertDbError(Table.isEmpty() ? q.lastError().text()
                                           : Table + QStringLiteral(": ") + q.lastError().text(),
                           q.lastError());
}

void PrepareOrRaise(QSqlQuery& q, const QString& Sql, const QString& Table) {
    if (!q.prepare(Sql))
        throw TCertDbError(Table + QStringLiteral(": ") + q.lastError().text(), q.lastError());
}

// Drops the milliseconds so date_modify holds whole seconds: 10:15:42.731 is stored as 10:15:42.
QDateTime NowToTheSecond() {
    const QDateTime now = QDateTime::currentDateTime();
    return QDateTime(now.date(),
                     QTime(now.time().hour(), now.time().minute(), now.time().second()));
}

// The value a non-blank field stores; blank ones store null.
QVariant StoredValue(const QVariant& v) {
    // Dates, times, doubles, Int and LongLong are bound as they are; every other type, such as
    // UInt, Float or bool, is bound as its text, and that text is not trimmed.
    if (IsBlankValue(v)) return {};
    switch (v.typeId()) {
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime:
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::LongLong:
        return v;
    default:
        return v.toString();
    }
}

// The fields of a table as a query returns them.
QSqlRecord FieldsOf(QSqlDatabase& Db, const QString& Table) {
    // WHERE 1=0 returns no rows, yet the record still describes every column; Table is put into
    // the statement unquoted.
    QSqlQuery q(Db);
    if (!q.exec(QStringLiteral("SELECT * FROM %1 WHERE 1=0").arg(Table)))
        Raise(Table + QStringLiteral(": ") + q.lastError().text());
    return q.record();
}

// Every field of a record by name, nulls included.
void ReadRecord(const QSqlRecord& Rec, TFieldValues& Into, const QStringList& Skip = {}) {
    // Names are lowered before the Skip check, so Skip entries must be in lower case.
    for (int i = 0; i < Rec.count(); ++i) {
        const QString name = Rec.fieldName(i).toLower();
        if (!Skip.contains(name)) Into.SetValue(name, Rec.isNull(i) ? QVariant() : Rec.value(i));
    }
}

// The values one statement writes into one record: fields the table lacks are
// left out, and a field set again keeps its last value.
class TRecordValues {
public:
    // The record's field list decides which names are written.
    explicit TRecordValues(const QSqlRecord& Fields) : FFields(Fields) {}
    void Set(const QString& Field, const QVariant& Value) {
        // QSqlRecord::indexOf ignores case, so "COR_NUMBER" matches cor_number; the table's own
        // spelling is the one kept for the statement.
        const int i = FFields.indexOf(Field);
        if (i < 0) return;
        const QString name = FFields.fieldName(i);
        const qsizetype at = FNames.indexOf(name);
        // Replacing the value in place keeps FNames and FValues in step with the placeholders.
        if (at >= 0) {
            FValues[at] = Value;
            return;
        }
        FNames << name;
        FValues << Value;
    }
    bool IsEmpty() const { return FNames.isEmpty(); }
    // Values are bound by position in FNames order; for an update the caller binds the key
    // afterwards, for the trailing ? of UpdateSql.
    void Bind(QSqlQuery& q) const {
        for (const QVariant& v : FValues)
            q.addBindValue(v);
    }
    QString InsertSql(const QString& Table) const {
        // Without any value an insert takes every column's default.
        if (FNames.isEmpty()) return QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(Table);
        return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
            .arg(Table, FNames.join(u','),
                 QStringList(FNames.size(), QStringLiteral("?")).join(u','));
    }
    // Names go in unquoted, in the order they were first set.
    QString UpdateSql(const QString& Table, const QString& Key) const {
        QStringList sets;
        for (const QString& f : FNames)
            sets << f + QStringLiteral(" = ?");
        return QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
            .arg(Table, sets.join(QStringLiteral(", ")), Key);
    }

private:
    QSqlRecord FFields;
    QStringList FNames;
    QVariantList FValues;
};

// Appends a record; the number the engine gave its Key.
int InsertRecord(QSqlDatabase& Db, const QString& Table, const QString& Key,
                 const TRecordValues& Values) {
    // PostgreSQL hands back the key through RETURNING and the row is read with next(); SQLite
    // reports it through lastInsertId. Any id of 0 or less raises, so callers never get an
    // unusable key.
    const bool returning = EngineOf(Db) == TEngine::PostgreSQL;
    QSqlQuery q(Db);
    PrepareOrRaise(
        q, Values.InsertSql(Table) + (returning ? QStringLiteral(" RETURNING ") + Key : QString()),
        Table);
    Values.Bind(q);
    ExecOrRaise(q, Table);
    const int id = returning ? (q.next() ? q.value(0).toInt() : 0) : q.lastInsertId().toInt();
    if (id <= 0) Raise(Table + QStringLiteral(": no id"));
    return id;
}

// Fields of a client the save computes itself.
bool IsClientBookkeeping(const QString& Field) {
    // These are never copied from the party's values: cor_cli_id comes from the engine, and crc,
    // uid and cor_cli_eori are set by StoreClients when it adds a record.
    static const QStringList fields = {QStringLiteral("cor_cli_id"), QStringLiteral("crc"),
                                       QStringLiteral("uid"), QStringLiteral("date_modify"),
                                       QStringLiteral("cor_cli_eori")};
    return fields.contains(Field);
}

// The exporter and the consignee: the first stored client with the party's
// checksum, else a new record; 0 for a party with nothing to store. Both
// looked up by one statement. Counts new records in Created.
std::array<int, 2> StoreClients(QSqlDatabase& Db, const TCertificate& C, int& Created) {
    // Each party's checksum is taken over its code, name, address and country text through
    // ClientCrcText.
    const TCertParty* parties[2] = {&C.Exporter, &C.Consignee};
    qint32 crcs[2];
    for (int i = 0; i < 2; ++i) {
        const TFieldValues& f = parties[i]->Fields;
        // The consignee's checksum leaves any code out, as box 3 has none.
        const QString code = i == 0 ? f.Text(QStringLiteral("cor_cli_code")) : QString();
        crcs[i] = TextCrc32(ClientCrcText(code, f.Text(QStringLiteral("cor_cli_name")),
                                          f.Text(QStringLiteral("cor_cli_adr")),
                                          f.Text(QStringLiteral("cor_cli_cnt"))));
    }
    QHash<qint32, int> known;
    {
        QSqlQuery q(Db);
        // One statement serves both checksums; ordered by crc, then id, so the first row of each
        // checksum carries its lowest id, and only that one is kept.
        q.prepare(QStringLiteral("SELECT crc, cor_cli_id FROM cert_client WHERE crc IN (?, ?) "
                                 "ORDER BY crc, cor_cli_id"));
        q.addBindValue(crcs[0]);
        q.addBindValue(crcs[1]);
        ExecOrRaise(q, QStringLiteral("cert_client"));
        while (q.next()) {
            const qint32 crc = q.value(0).toInt();
            if (!known.contains(crc)) known.insert(crc, q.value(1).toInt());
        }
    }
    std::array<int, 2> ids{0, 0};
    // The cert_client field list is read only when a party needs a new record, and then at most
    // once.
    std::optional<QSqlRecord> fields;
    for (int i = 0; i < 2; ++i) {
        // A party whose checksum matches a stored client reuses that record and writes nothing.
        if (known.contains(crcs[i])) {
            ids[size_t(i)] = known.value(crcs[i]);
            continue;
        }
        if (!fields) fields = FieldsOf(Db, QStringLiteral("cert_client"));
        const TFieldValues& f = parties[i]->Fields;
        TRecordValues v(*fields);
        for (auto it = f.Values().cbegin(); it != f.Values().cend(); ++it)
            if (!IsClientBookkeeping(it.key()) && !IsBlankValue(it.value()))
                v.Set(it.key(), StoredValue(it.value()));
        // A party with no non-blank value stores nothing and keeps id 0, so the certificate points
        // to no client for that box.
        if (v.IsEmpty()) continue;
        v.Set(QStringLiteral("crc"), crcs[i]);
        v.Set(QStringLiteral("uid"), 1);
        const QString code = f.Text(QStringLiteral("cor_cli_code"));
        // Only the exporter, and only with a non-blank code, gets an EORI number built from its
        // country and code.
        if (i == 0 && !code.trimmed().isEmpty())
            v.Set(QStringLiteral("cor_cli_eori"),
                  MakeEoriNumber(f.Text(QStringLiteral("cor_cli_cnt")), code));
        ids[size_t(i)] =
            InsertRecord(Db, QStringLiteral("cert_client"), QStringLiteral("cor_cli_id"), v);
        // Recording the new id means a consignee with the same checksum as a just-inserted
        // exporter reuses it rather than inserting a twin.
        known.insert(crcs[i], ids[size_t(i)]);
        ++Created;
    }
    return ids;
}

// The certificate's own fields. On an edit every field it holds is written,
// null where it is blank; a new record leaves those out.
TRecordValues CertValues(const QSqlRecord& Fields, const TCertificate& C,
                         const std::array<int, 2>& Clients, bool Editing) {
    // The key and the two party ids are skipped here because they come from Id and Clients. On an
    // edit blank values are written as null to clear them; on an insert they are left out so the
    // column defaults apply.
    TRecordValues v(Fields);
    for (auto it = C.Fields.Values().cbegin(); it != C.Fields.Values().cend(); ++it) {
        if (it.key() == QLatin1String("cor_id") || it.key() == QLatin1String(kExporterIdField) ||
            it.key() == QLatin1String(kConsigneeIdField))
            continue;
        const QVariant stored = StoredValue(it.value());
        if (!stored.isNull() || Editing) v.Set(it.key(), stored);
    }
    // Set after the loop, so this value wins over any date_modify the fields held.
    v.Set(QStringLiteral("date_modify"), NowToTheSecond());
    const char* clientFields[2] = {kExporterIdField, kConsigneeIdField};
    // A party with id 0 clears the link on an edit and leaves it out on an insert.
    for (size_t i = 0; i < 2; ++i) {
        if (Clients[i] > 0)
            v.Set(QLatin1String(clientFields[i]), Clients[i]);
        else if (Editing)
            v.Set(QLatin1String(clientFields[i]), QVariant());
    }
    return v;
}

void ReadParty(QSqlDatabase& Db, int Id, TCertParty& Party) {
    // The party is reset first, so an id of 0 or a missing record returns an empty box.
    Party = TCertParty{};
    if (Id <= 0) return;
    QSqlQuery q(Db);
    q.prepare(QStringLiteral("SELECT * FROM cert_client WHERE cor_cli_id = ?"));
    q.addBindValue(Id);
    ExecOrRaise(q, QStringLiteral("cert_client"));
    if (!q.next()) return; // a client deleted elsewhere: the box stays empty
    Party.Id = Id;
    // cor_cli_id is skipped because it is kept in Party.Id.
    ReadRecord(q.record(), Party.Fields, {QStringLiteral("cor_cli_id")});
}

void ReadGoods(QSqlDatabase& Db, int CorId, QList<TGoodsLine>& Lines) {
    QSqlQuery q(Db);
    // Forward-only, as the rows are read once and in order.
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT * FROM cert_goods WHERE cor_id = ? ORDER BY cor_g_num"));
    q.addBindValue(CorId);
    ExecOrRaise(q, QStringLiteral("cert_goods"));
    const QSqlRecord rec = q.record();
    // Where each column stands in the record; a table without one cannot be
    // read (a save after it would drop the lines' values).
    std::array<int, kGoodsColumns> at{};
    for (int j = 0; j < kGoodsColumns; ++j) {
        at[size_t(j)] = rec.indexOf(QLatin1String(kGoodsColumnFields[size_t(j)].Field));
        if (at[size_t(j)] < 0)
            Raise(QStringLiteral("cert_goods: no field %1")
                      .arg(QLatin1String(kGoodsColumnFields[size_t(j)].Field)));
    }
    // Every field that is neither key field nor a column is an added field, kept by its index in
    // the record.
    QList<int> extra;
    for (int i = 0; i < rec.count(); ++i) {
        const QString name = rec.fieldName(i).toLower();
        if (name != QLatin1String(kGoodsCertField) && name != QLatin1String(kGoodsNumField) &&
            GoodsColumnOf(name) < 0)
            extra << i;
    }
    // Without a cor_g_num field each line keeps Num 0.
    const int num = rec.indexOf(QLatin1String(kGoodsNumField));
    QList<TGoodsLine> lines;
    while (q.next()) {
        TGoodsLine l;
        l.Num = num >= 0 ? q.value(num).toInt() : 0;
        for (int j = 0; j < kGoodsColumns; ++j)
            l.Cells[size_t(j)] = GoodsValueFromStored(j, q.value(at[size_t(j)]));
        for (int i : extra)
            l.Extra.SetValue(rec.fieldName(i), q.isNull(i) ? QVariant() : q.value(i));
        lines << l;
    }
    // Lines is assigned only after every row was read, so a throw above leaves the caller's list
    // untouched.
    Lines = lines;
}

// A new record of exactly these fields; the number the engine gave Key.
int InsertFields(QSqlDatabase& Db, const QString& Table, const QString& Key,
                 const TFieldValues& Fields) {
    // Unlike TRecordValues, nothing is checked against the table: every field goes in, nulls
    // included, so a field the table lacks makes the prepare fail. Names and values come from the
    // same map in the same key order, so they stay paired.
    QStringList names;
    for (auto it = Fields.Values().cbegin(); it != Fields.Values().cend(); ++it)
        names << QuoteSqlName(it.key());
    const bool returning = EngineOf(Db) == TEngine::PostgreSQL;
    QSqlQuery q(Db);
    PrepareOrRaise(q,
                   QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                           .arg(Table, names.join(u','),
                                QStringList(names.size(), QStringLiteral("?")).join(u',')) +
                       (returning ? QStringLiteral(" RETURNING ") + Key : QString()),
                   Table);
    for (const QVariant& v : Fields.Values())
        q.addBindValue(v);
    ExecOrRaise(q);
    const int id = returning ? (q.next() ? q.value(0).toInt() : 0) : q.lastInsertId().toInt();
    if (id <= 0) Raise(QStringLiteral("%1: no new id").arg(Table));
    return id;
}

} // namespace

void LockCertTablesForInsert(QSqlDatabase& Db) {
    // SQLite returns at once. On PostgreSQL the lock lasts until the transaction ends, and LOCK
    // TABLE is refused outside one, so it must be called inside an open transaction.
    if (EngineOf(Db) != TEngine::PostgreSQL) return;
    QSqlQuery q(Db);
    if (!q.exec(QStringLiteral("LOCK TABLE cert, cert_client, cert_goods IN ROW EXCLUSIVE MODE")))
        throw TCertDbError(q.lastError().text(), q.lastError());
}

int FindClientByCrc(QSqlDatabase& Db, qint32 Crc) {
    QSqlQuery q(Db);
    q.prepare(
        QStringLiteral("SELECT cor_cli_id FROM cert_client WHERE crc = ? ORDER BY cor_cli_id"));
    q.addBindValue(Crc);
    ExecOrRaise(q);
    // The lowest id with that checksum; 0 when none has it.
    return q.next() ? q.value(0).toInt() : 0;
}

int InsertClientRecord(QSqlDatabase& Db, const TFieldValues& Fields) {
    return InsertFields(Db, QStringLiteral("cert_client"), QStringLiteral("cor_cli_id"), Fields);
}

int InsertCertRecord(QSqlDatabase& Db, const TFieldValues& Fields) {
    return InsertFields(Db, QStringLiteral("cert"), QStringLiteral("cor_id"), Fields);
}

bool TCertRepository::LoadGoods(int CorId, QList<TGoodsLine>& Lines, QString* Error) {
    QSqlDatabase db = FRemote.GetDatabase(kCertAlias);
    try {
        // A closed or invalid connection raises the remote's last error, which the catch turns
        // into Error; Lines is left unchanged.
        if (!db.isValid() || !db.isOpen()) Raise(FRemote.LastError());
        ReadGoods(db, CorId, Lines);
        return true;
    } catch (const std::exception& e) {
        if (Error) *Error = QString::fromStdString(e.what());
        return false;
    }
}

bool TCertRepository::Load(int CorId, TCertificate& Cert, QString* Error, bool* NotFound) {
    // NotFound is set only when no cert row matches; every other failure leaves it false.
    if (NotFound) *NotFound = false;
    QSqlDatabase db = FRemote.GetDatabase(kCertAlias);
    try {
        if (!db.isValid() || !db.isOpen()) Raise(FRemote.LastError());
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT * FROM cert WHERE cor_id = ?"));
        q.addBindValue(CorId);
        ExecOrRaise(q, QStringLiteral("cert"));
        if (!q.next()) {
            if (NotFound) *NotFound = true;
            Raise(QStringLiteral("cert %1: not found").arg(CorId));
        }
        TCertificate c;
        c.Id = CorId;
        ReadRecord(q.record(), c.Fields);
        // Both party ids are read before finish() frees the result, as the next queries run on the
        // same connection.
        const int exporter = q.record().value(QLatin1String(kExporterIdField)).toInt();
        const int consignee = q.record().value(QLatin1String(kConsigneeIdField)).toInt();
        q.finish();
        ReadParty(db, exporter, c.Exporter);
        ReadParty(db, consignee, c.Consignee);
        ReadGoods(db, CorId, c.Goods);
        // Cert is assigned only after every read succeeded, so a failure leaves it as it was.
        Cert = c;
        return true;
    } catch (const std::exception& e) {
        if (Error) *Error = QString::fromStdString(e.what());
        return false;
    }
}

void StoreGoods(QSqlDatabase& Db, int CorId, bool OverStored, const QList<TGoodsLine>& Lines) {
    // OverStored is true when the certificate's stored lines are to be overwritten in place.
    if (OverStored) {
        // Renumbered 1..N on every save: the stored lines beyond N go, whatever
        // their numbers (a gap left by another program included).
        QSqlQuery q(Db);
        // Example: 5 stored lines and 3 to save delete numbers 4 and 5, and 1 to 3 are then
        // updated; an empty list deletes every line with a number above 0.
        q.prepare(QStringLiteral("DELETE FROM cert_goods WHERE cor_id = ? AND cor_g_num > ?"));
        q.addBindValue(CorId);
        q.addBindValue(int(Lines.size()));
        ExecOrRaise(q, QStringLiteral("cert_goods"));
    }
    if (Lines.isEmpty()) return;
    QStringList fields = {QLatin1String(kGoodsCertField), QLatin1String(kGoodsNumField)};
    for (const TGoodsColumnDef& c : kGoodsColumnFields)
        fields << QLatin1String(c.Field);
    // Added fields a line holds go too; a line without one stores null there.
    QStringList extra;
    for (const TGoodsLine& l : Lines)
        for (auto it = l.Extra.Values().cbegin(); it != l.Extra.Values().cend(); ++it)
            if (!extra.contains(it.key())) extra << it.key();
    if (!extra.isEmpty()) {
        const QSqlRecord table = FieldsOf(Db, QStringLiteral("cert_goods"));
        extra.removeIf([&](const QString& f) { return table.indexOf(f) < 0; });
        fields << extra;
    }
    // Many lines to a statement, as a statement is a round trip to a server.
    // Stored lines 1..N are overwritten in place; blank cells are null.
    const QString head =
        QStringLiteral("INSERT INTO cert_goods (%1) VALUES ").arg(fields.join(u','));
    const QString row = u'(' + QStringList(fields.size(), QStringLiteral("?")).join(u',') + u')';
    QString tail;
    // The update sets every field but the two key fields, which sit at indexes 0 and 1; it relies
    // on a unique constraint over (cor_id, cor_g_num). A new certificate has nothing stored, so it
    // uses plain inserts.
    if (OverStored) {
        QStringList sets;
        for (qsizetype i = 2; i < fields.size(); ++i)
            sets << fields[i] + QStringLiteral(" = excluded.") + fields[i];
        tail = QStringLiteral(" ON CONFLICT (cor_id, cor_g_num) DO UPDATE SET ") +
               sets.join(QStringLiteral(", "));
    }
    QSqlQuery q(Db);
    qsizetype prepared = 0; // lines of the statement q holds
    for (qsizetype first = 0; first < Lines.size(); first += kGoodsPerStatement) {
        const qsizetype n = std::min<qsizetype>(kGoodsPerStatement, Lines.size() - first);
        // A statement is prepared again only when its row count changes: with K lines per
        // statement, 2K+1 lines run K, K and then 1, and are prepared twice.
        if (n != prepared) {
            PrepareOrRaise(q, head + QStringList(n, row).join(u',') + tail,
                           QStringLiteral("cert_goods"));
            prepared = n;
        }
        // Per row the order is cor_id, number, the six cells, then the added fields, matching the
        // fields list.
        int at = 0;
        for (qsizetype r = first; r < first + n; ++r) {
            q.bindValue(at++, CorId);
            // Numbers come from the position in the list, not from a line's Num, so the lines are
            // stored as 1..N.
            q.bindValue(at++, int(r + 1));
            for (const QVariant& cell : Lines[r].Cells)
                q.bindValue(at++, StoredValue(cell));
            for (const QString& f : extra)
                q.bindValue(at++, StoredValue(Lines[r].Extra.Value(f)));
        }
        ExecOrRaise(q, QStringLiteral("cert_goods"));
    }
}

// Any failure, or no such certificate, gives nullopt; no helper here throws.
std::optional<int> TCertRepository::CertType(int CorId) {
    QSqlQuery q(FRemote.GetDatabase(kCertAlias));
    q.prepare(QStringLiteral("SELECT cor_type FROM cert WHERE cor_id = ?"));
    q.addBindValue(CorId);
    if (!q.exec() || !q.next()) return std::nullopt;
    return q.value(0).toInt();
}

TSaveResult TCertRepository::Save(const TCertificate& C, int CorId) {
    TSaveResult res;
    QSqlDatabase db = FRemote.GetDatabase(kCertAlias);
    if (!db.isValid()) {
        res.Error = FRemote.LastError();
        return res;
    }
    if (!db.transaction()) {
        res.Error = db.lastError().text();
        return res;
    }
    // Few statements whatever the size: on a server each one is a round trip.
    try {
        // Clients are stored first because their ids are written into the cert row.
        const std::array<int, 2> clients = StoreClients(db, C, res.ClientsCreated);
        // Read once and shared by the update and the insert.
        const QSqlRecord fields = FieldsOf(db, QStringLiteral("cert"));
        bool editing = false;
        if (CorId >= 1) {
            const TRecordValues v = CertValues(fields, C, clients, true);
            QSqlQuery q(db);
            if (!q.prepare(v.UpdateSql(QStringLiteral("cert"), QStringLiteral("cor_id"))))
                Raise(QStringLiteral("cert: ") + q.lastError().text());
            v.Bind(q);
            q.addBindValue(CorId);
            ExecOrRaise(q, QStringLiteral("cert"));
            // Editing depends on rows affected: a CorId that matches no row falls through to an
            // insert under a new id, and its goods are then written without OverStored.
            editing = q.numRowsAffected() > 0;
        }
        const int id = editing ? CorId
                               : InsertRecord(db, QStringLiteral("cert"), QStringLiteral("cor_id"),
                                              CertValues(fields, C, clients, false));
        StoreGoods(db, id, editing, C.Goods);
        if (!db.commit()) Raise(db.lastError().text());
        res.Ok = true;
        res.CorId = id;
    } catch (const std::exception& e) {
        db.rollback();
        // The result is reset, so ClientsCreated goes back to 0 as the rollback undoes those
        // records too.
        res = TSaveResult{};
        res.Error = QString::fromStdString(e.what());
    }
    return res;
}

int CopyCertRecord(QSqlDatabase& Db, int CorId) {
    QSqlQuery src(Db);
    src.prepare(QStringLiteral("SELECT * FROM cert WHERE cor_id = ?"));
    src.addBindValue(CorId);
    ExecOrRaise(src, QStringLiteral("cert"));
    if (!src.next()) Raise(QStringLiteral("cert %1: not found").arg(CorId));
    const QSqlRecord original = src.record();
    src.finish();
    // Two forms never share a serial number: the copy has none.
    QStringList names;
    QVariantList values;
    for (int i = 0; i < original.count(); ++i) {
        const QString name = original.fieldName(i);
        const QString key = name.toLower();
        if (key == QLatin1String("cor_id") || key == QLatin1String("cor_number")) continue;
        QVariant v = original.value(i);
        if (key == QLatin1String("cor_fill_date"))
            v = QDate::currentDate();
        else if (key == QLatin1String("cor_status"))
            v = QStringLiteral("W");
        else if (key == QLatin1String("date_modify"))
            v = NowToTheSecond();
        names << name;
        values << v;
    }
    const bool returning = EngineOf(Db) == TEngine::PostgreSQL;
    QSqlQuery q(Db);
    const QString sql =
        QStringLiteral("INSERT INTO cert (%1) VALUES (%2)")
            .arg(names.join(u','), QStringList(names.size(), QStringLiteral("?")).join(u',')) +
        (returning ? QStringLiteral(" RETURNING cor_id") : QString());
    if (!q.prepare(sql)) Raise(q.lastError().text());
    for (const QVariant& v : values)
        q.addBindValue(v);
    ExecOrRaise(q, QStringLiteral("cert"));
    const int id = returning ? (q.next() ? q.value(0).toInt() : 0) : q.lastInsertId().toInt();
    if (id <= 0) Raise(QStringLiteral("cert: no id"));
    return id;
}

// Both party ids are copied as they are, so the copy shares the source's client records. Goods are
// read before the copy and written with OverStored false as plain inserts numbered 1..N. Failure
// returns 0 with Error set.
int TCertRepository::Copy(int CorId, QString* Error) {
    QSqlDatabase db = FRemote.GetDatabase(kCertAlias);
    if (!db.isValid() || !db.transaction()) {
        if (Error) *Error = db.isValid() ? db.lastError().text() : FRemote.LastError();
        return 0;
    }
    try {
        QList<TGoodsLine> goods;
        ReadGoods(db, CorId, goods);
        const int id = CopyCertRecord(db, CorId);
        StoreGoods(db, id, false, goods);
        if (!db.commit()) Raise(db.lastError().text());
        return id;
    } catch (const std::exception& e) {
        db.rollback();
        if (Error) *Error = QString::fromStdString(e.what());
        return 0;
    }
}

bool TCertRepository::TryLock(int CorId) {
    return FRemote.TryLockRecord(QStringLiteral("cert"), CorId);
}

void TCertRepository::Unlock(int CorId) {
    FRemote.UnlockRecord(QStringLiteral("cert"), CorId);
}

TDeleteOutcome TCertRepository::Delete(int CorId, const std::function<bool()>& Confirm,
                                       QString* Error) {
    // An id of 0 or less fails without taking the lock.
    if (CorId <= 0) return TDeleteOutcome::Failed;
    if (!TryLock(CorId)) return TDeleteOutcome::Locked;
    // Confirm is asked while the lock is held; declining releases it.
    if (Confirm && !Confirm()) {
        Unlock(CorId);
        return TDeleteOutcome::Declined;
    }
    QSqlDatabase db = FRemote.GetDatabase(kCertAlias);
    TDeleteOutcome outcome = TDeleteOutcome::Failed;
    // All or nothing: a certificate never stays without its goods, nor goods without their
    // certificate.
    if (db.isValid() && db.transaction()) {
        try {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT cor_cli1_id, cor_cli2_id FROM cert WHERE cor_id = ?"));
            q.addBindValue(CorId);
            ExecOrRaise(q);
            if (!q.next()) Raise(QStringLiteral("cert"));
            const int ids[2] = {q.value(0).toInt(), q.value(1).toInt()};
            q.finish();
            QList<int> unused;
            // A client is deleted only when kSqlClientUsedElsewhere, filled with the client id
            // twice and this certificate's id, returns no row; an id already in unused is not
            // checked twice.
            for (int id : ids) {
                if (id <= 0 || unused.contains(id)) continue;
                QSqlQuery u(db);
                if (!u.exec(QString::asprintf(kSqlClientUsedElsewhere, id, id, CorId)))
                    Raise(u.lastError().text());
                if (!u.next()) unused << id;
            }
            auto remove = [&](const QString& sql, int key) {
                QSqlQuery d(db);
                d.prepare(sql);
                d.addBindValue(key);
                ExecOrRaise(d);
            };
            // Deleted in this order: unused clients, goods, any attachments, then the certificate.
            for (int id : unused)
                remove(QStringLiteral("DELETE FROM cert_client WHERE cor_cli_id = ?"), id);
            remove(QStringLiteral("DELETE FROM cert_goods WHERE cor_id = ?"), CorId);
            // The attachment tables appear with the first attachment.
            for (const char* t : {"cert_docs", "cert_img"})
                if (db.tables().contains(QLatin1String(t), Qt::CaseInsensitive))
                    remove(QStringLiteral("DELETE FROM %1 WHERE cor_id = ?").arg(QLatin1String(t)),
                           CorId);
            remove(QStringLiteral("DELETE FROM cert WHERE cor_id = ?"), CorId);
            if (!db.commit()) Raise(db.lastError().text());
            outcome = TDeleteOutcome::Deleted;
        } catch (const std::exception& e) {
            db.rollback();
            if (Error) *Error = QString::fromStdString(e.what());
        }
    }
    // Every path that took the lock releases it here.
    Unlock(CorId);
    return outcome;
}

void TCertLock::SetRemote(TdmRemote* Remote) {
    // The lock is released through the old remote before the new one is set.
    Release();
    FRemote = Remote;
}

TdmRemote* TCertLock::remote() const {
    // Without a remote of its own the lock uses TdmRemote::Instance.
    return FRemote ? FRemote : TdmRemote::Instance();
}

bool TCertLock::Acquire(int CorId) {
    // The lock already held answers true without asking the remote again; any other id releases
    // the held lock first, so a failed Acquire leaves nothing held.
    if (CorId == FCorId && CorId > 0) return true;
    Release();
    if (CorId <= 0 || !remote()->TryLockRecord(QStringLiteral("cert"), CorId)) return false;
    FCorId = CorId;
    return true;
}

void TCertLock::Release() {
    if (FCorId > 0) remote()->UnlockRecord(QStringLiteral("cert"), FCorId);
    FCorId = 0;
}

namespace CertList {

QString CountSql(int Limit, const TCertFilter& Filter) {
    // A negative Limit counts every matching row; otherwise the inner LIMIT caps the count, e.g.
    // Limit 1000 stops at 1000 however many match.
    return Limit < 0 ? QStringLiteral("SELECT count(*) FROM cert c") + Filter.Where()
                     : QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM cert c%1 LIMIT %2) t")
                           .arg(Filter.Where())
                           .arg(Limit);
}

QString PageSql(TEngine Engine, bool NewestFirst, int Offset, int Limit,
                const TCertFilter& Filter) {
    // Along the list index: the engine reads it forwards or backwards.
    const QString order = NewestFirst ? QStringLiteral("c.cor_fill_date DESC, c.cor_id DESC")
                                      : QStringLiteral("c.cor_fill_date, c.cor_id");
    // The columns' order must match the indexes ReadPage reads, 0 to 8.
    return QStringLiteral(
               "SELECT c.cor_id, c.cor_number, c.cor_fill_date, c.cor_fill_place, c.cor_fill_name, "
               "c.cor_orig_name, c.cor_dest_name, e.cor_cli_name, i.cor_cli_name "
               "FROM cert c LEFT JOIN cert_client e ON e.cor_cli_id = c.cor_cli1_id "
               "LEFT JOIN cert_client i ON i.cor_cli_id = c.cor_cli2_id%1 "
               "ORDER BY %2%3")
        .arg(Filter.Where(), order,
             Limit < 0
                 ? (Offset <= 0                 ? QString()
                    : Engine == TEngine::SQLite ? QStringLiteral(" LIMIT -1 OFFSET %1").arg(Offset)
                                                : QStringLiteral(" OFFSET %1").arg(Offset))
                 : QStringLiteral(" LIMIT %1 OFFSET %2").arg(Limit).arg(Offset));
}

// Returns a call that interrupts the statement running on Db, for use from another thread; an
// empty function when the connection is closed or its driver handle is of neither engine.
std::function<void()> Canceller(const QSqlDatabase& Db) {
    if (!Db.isOpen() || !Db.driver()) return {};
    const QVariant handle = Db.driver()->handle();
    if (qstrcmp(handle.typeName(), "sqlite3*") == 0) {
        sqlite3* db = *static_cast<sqlite3* const*>(handle.constData());
        if (!db) return {};
        // The raw sqlite3 handle is captured, so the call may run only while that connection is
        // still open.
        return [db] { sqlite3_interrupt(db); };
    }
    // The metatype carries the struct's own name.
    if (qstrcmp(handle.typeName(), "pg_conn*") == 0 || qstrcmp(handle.typeName(), "PGconn*") == 0) {
        PGconn* conn = *static_cast<PGconn* const*>(handle.constData());
        // The cancel request needs no connection of its own: it outlives this one safely.
        std::shared_ptr<PGcancel> cancel(conn ? PQgetCancel(conn) : nullptr, PQfreeCancel);
        if (!cancel) return {};
        return [cancel] {
            char error[256];
            // Whether the cancel request succeeded is not checked; the error buffer is discarded.
            PQcancel(cancel.get(), error, sizeof error);
        };
    }
    return {};
}

int Count(const QSqlDatabase& Db, int Limit, const TCertFilter& Filter) {
    if (!Db.isOpen()) return -1;
    // Example: Limit 1000 with Filter.AtLeast 1200 returns 1000 without a query.
    if (Limit >= 0 && Filter.AtLeast >= Limit) return Limit; // known without asking
    QSqlQuery q(Db);
    const QString sql = CountSql(Limit, Filter);
    // An empty filter runs the text directly with nothing to bind; any failure returns -1.
    if (Filter.IsEmpty()) return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
    q.prepare(sql);
    Filter.BindTo(q);
    return q.exec() && q.next() ? q.value(0).toInt() : -1;
}

std::optional<QList<TCertListRow>> ReadPage(const QSqlDatabase& Db, bool NewestFirst, int Offset,
                                            int Limit, const TCertFilter& Filter) {
    QSqlQuery q(Db);
    q.setForwardOnly(true);
    q.prepare(PageSql(EngineOf(Db), NewestFirst, Offset, Limit, Filter));
    Filter.BindTo(q);
    // A failure gives nullopt, while a page with no rows gives an empty list, so callers can tell
    // them apart.
    if (!q.exec()) return std::nullopt;
    QList<TCertListRow> rows;
    if (Limit > 0) rows.reserve(Limit);
    while (q.next()) {
        TCertListRow r;
        r.corId = q.value(0).toInt();
        r.number = q.value(1).toString();
        r.fillDate = q.value(2).toDate();
        r.place = q.value(3).toString();
        r.signatory = q.value(4).toString();
        r.origin = q.value(5).toString();
        r.destination = q.value(6).toString();
        r.exporter = q.value(7).toString();
        r.consignee = q.value(8).toString();
        rows.append(r);
    }
    return rows;
}

// Counts the rows that come before CorId in list order, fill date then id, which is the row's
// 0-based position; the count runs over the whole table, with no filter, and gives -1 when the row
// is missing or a query fails.
int RowsBefore(const QSqlDatabase& Db, int CorId, bool NewestFirst) {
    if (!Db.isOpen()) return -1;
    QSqlQuery q(Db);
    q.prepare(QStringLiteral("SELECT cor_fill_date FROM cert WHERE cor_id = ?"));
    q.addBindValue(CorId);
    if (!q.exec() || !q.next()) return -1;
    const QVariant date = q.value(0);
    const bool dateNull = q.isNull(0);
    q.finish();
    // SQLite puts empty dates below every date, PostgreSQL above.
    const QString op = NewestFirst ? QStringLiteral(">") : QStringLiteral("<");
    const bool nullSmallest = EngineOf(Db) == TEngine::SQLite;
    // Nulls lead when they sort smallest in ascending order or largest in descending order:
    // NewestFirst on PostgreSQL gives nullSmallest false and nullsBefore true.
    const bool nullsBefore = NewestFirst ? !nullSmallest : nullSmallest;
    QString where;
    QVariantList params;
    if (!dateNull) {
        where = QStringLiteral("%1cor_fill_date %2 ? OR (cor_fill_date = ? AND cor_id %2 ?)")
                    .arg(nullsBefore ? QStringLiteral("cor_fill_date IS NULL OR ") : QString(), op);
        params << date << date << CorId;
    } else {
        where =
            QStringLiteral("%1(cor_fill_date IS NULL AND cor_id %2 ?)")
                .arg(nullsBefore ? QString() : QStringLiteral("cor_fill_date IS NOT NULL OR "), op);
        params << CorId;
    }
    QSqlQuery count(Db);
    count.prepare(QStringLiteral("SELECT count(*) FROM cert WHERE ") + where);
    for (const QVariant& v : params)
        count.addBindValue(v);
    if (!count.exec() || !count.next()) return -1;
    return count.value(0).toInt();
}

QList<TCertListGoods> Goods(const QSqlDatabase& Db, int CorId) {
    QList<TCertListGoods> lines;
    QSqlQuery q(Db);
    q.prepare(QStringLiteral(
        "SELECT cor_g_num, cor_g_name, cor_g_quant, cor_g_unit_code, cor_g_unit_name, "
        "cor_g_inv_num, cor_g_inv_date FROM cert_goods WHERE cor_id = ? "
        "ORDER BY cor_g_num"));
    q.addBindValue(CorId);
    // A failed query gives an empty list, just as a certificate without lines does; the quantity
    // is read as text.
    if (q.exec())
        while (q.next())
            lines.append({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(),
                          q.value(3).toString(), q.value(4).toString(), q.value(5).toString(),
                          q.value(6).toDate()});
    return lines;
}

} // namespace CertList
