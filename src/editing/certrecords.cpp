#include "certrecords.h"
#include "clientcodes.h"

#include "catalog.h"
#include "dmremote.h"
#include "table.h"
#include "textcrc.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>

namespace {

QString g_certLanguage;

[[noreturn]] void Raise(const QString& What) { throw std::runtime_error(What.toStdString()); }

bool IsClientFrame(TEditorFrame f) { return f == frBox1 || f == frBox3; }

// The value of a stored field as the control of that kind holds it.
QVariant ControlValue(TControlKind Kind, const QVariant& Stored) {
    switch (Kind) {
    case TControlKind::Date:
        return Stored.typeId() == QMetaType::QDateTime ? QVariant(Stored.toDateTime().date())
                                                       : QVariant(Stored.toDate());
    case TControlKind::Time:
        return Stored.toTime();
    default:
        return Stored.toString();
    }
}

QVariant GoodsCellValue(int Column, const QVariant& Stored) {
    if (Stored.isNull())
        return {};
    switch (Column) {
    case gcQuant: {
        bool ok = false;
        const double d = Stored.toString().toDouble(&ok);
        return ok ? QVariant(d) : QVariant(Stored.toString());
    }
    case gcInvDate:
        return Stored.typeId() == QMetaType::QDateTime ? QVariant(Stored.toDateTime().date())
                                                       : QVariant(Stored.toDate());
    default:
        return Stored.toString();
    }
}

// The value a non-blank control or cell stores.
QVariant StoredValue(const QVariant& v) {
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

bool BindsGoods(const TTable& t) {
    for (const char* f : kGoodsFields)
        if (!t.HasField(QLatin1String(f)))
            return false;
    return true;
}

// The fields of a table as a query returns them.
QSqlRecord FieldsOf(QSqlDatabase& Db, const QString& Table) {
    QSqlQuery q(Db);
    if (!q.exec(QStringLiteral("SELECT * FROM %1 WHERE 1=0").arg(Table)))
        Raise(Table + QStringLiteral(": ") + q.lastError().text());
    return q.record();
}

// The values one statement writes into one record: fields the table lacks are
// left out, and a field set again keeps its last value.
class TRecordValues {
public:
    explicit TRecordValues(const QSqlRecord& Fields) : FFields(Fields) {}
    void Set(const QString& Field, const QVariant& Value) {
        const int i = FFields.indexOf(Field);
        if (i < 0)
            return;
        const QString name = FFields.fieldName(i);
        const qsizetype at = FNames.indexOf(name);
        if (at >= 0) {
            FValues[at] = Value;
            return;
        }
        FNames << name;
        FValues << Value;
    }
    bool IsEmpty() const { return FNames.isEmpty(); }
    // Binds the values in order, from the first placeholder on.
    void Bind(QSqlQuery& q) const {
        for (const QVariant& v : FValues)
            q.addBindValue(v);
    }
    QString InsertSql(const QString& Table) const {
        if (FNames.isEmpty())
            return QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(Table);
        return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
            .arg(Table, FNames.join(u','), QStringList(FNames.size(), QStringLiteral("?")).join(u','));
    }
    QString UpdateSql(const QString& Table, const QString& Key) const {
        QStringList sets;
        for (const QString& f : FNames)
            sets << f + QStringLiteral(" = ?");
        return QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?").arg(Table, sets.join(QStringLiteral(", ")), Key);
    }

private:
    QSqlRecord FFields;
    QStringList FNames;
    QVariantList FValues;
};

// Appends a record; the number the engine gave its Key.
int InsertRecord(QSqlDatabase& Db, const QString& Table, const QString& Key, const TRecordValues& Values) {
    const bool returning = EngineOf(Db) == TEngine::PostgreSQL;
    QSqlQuery q(Db);
    if (!q.prepare(Values.InsertSql(Table) + (returning ? QStringLiteral(" RETURNING ") + Key : QString())))
        Raise(Table + QStringLiteral(": ") + q.lastError().text());
    Values.Bind(q);
    if (!q.exec())
        Raise(Table + QStringLiteral(": ") + q.lastError().text());
    const int id = returning ? (q.next() ? q.value(0).toInt() : 0) : q.lastInsertId().toInt();
    if (id <= 0)
        Raise(Table + QStringLiteral(": no id"));
    return id;
}

// The clients of boxes 1 (the exporter) and 3: the first stored one with the
// box's checksum, else a new record; 0 for a box with nothing to store. Both
// looked up by one statement. Counts new records in Created.
std::array<int, 2> StoreClients(QSqlDatabase& Db, const TEditorContent& C, int& Created) {
    const QString prefixes[2] = {QStringLiteral("col1"), QStringLiteral("col3")};
    qint32 crcs[2];
    for (int i = 0; i < 2; ++i) {
        const QString& p = prefixes[i];
        const QString code = i == 0 ? C.Text(p + QStringLiteral("_cor_cli_code")) : QString();
        crcs[i] = TextCrc32(ClientCrcText(code, C.Text(p + QStringLiteral("_cor_cli_name")),
                                          C.Text(p + QStringLiteral("_cor_cli_adr")),
                                          C.Text(p + QStringLiteral("_cor_cli_cnt"))));
    }
    QHash<qint32, int> known;
    {
        QSqlQuery q(Db);
        q.prepare(QStringLiteral("SELECT crc, cor_cli_id FROM cert_client WHERE crc IN (?, ?) ORDER BY crc, cor_cli_id"));
        q.addBindValue(crcs[0]);
        q.addBindValue(crcs[1]);
        if (!q.exec())
            Raise(QStringLiteral("cert_client: ") + q.lastError().text());
        while (q.next()) {
            const qint32 crc = q.value(0).toInt();
            if (!known.contains(crc))
                known.insert(crc, q.value(1).toInt());
        }
    }
    std::array<int, 2> ids{0, 0};
    std::optional<QSqlRecord> fields;
    for (int i = 0; i < 2; ++i) {
        if (known.contains(crcs[i])) {
            ids[size_t(i)] = known.value(crcs[i]);
            continue;
        }
        if (!fields)
            fields = FieldsOf(Db, QStringLiteral("cert_client"));
        TRecordValues v(*fields);
        for (const TEditorControl& ctl : EditorControls()) {
            const QString name = QLatin1String(ctl.Name);
            if (PrefixOfControl(name) == prefixes[i] && !C.IsBlank(name))
                v.Set(FieldOfControl(name), C.Text(name));
        }
        if (v.IsEmpty())
            continue;
        v.Set(QStringLiteral("crc"), crcs[i]);
        v.Set(QStringLiteral("uid"), 1);
        const QString code = C.Text(prefixes[i] + QStringLiteral("_cor_cli_code"));
        if (i == 0 && !code.trimmed().isEmpty())
            v.Set(QStringLiteral("cor_cli_eori"),
                  MakeEoriNumber(C.Text(prefixes[i] + QStringLiteral("_cor_cli_cnt")), code));
        ids[size_t(i)] = InsertRecord(Db, QStringLiteral("cert_client"), QStringLiteral("cor_cli_id"), v);
        known.insert(crcs[i], ids[size_t(i)]);
        ++Created;
    }
    return ids;
}

// The certificate's own fields. On an edit every field the content covers is
// written, null where it is blank; a new record leaves those out.
TRecordValues CertValues(const QSqlRecord& Fields, const TEditorContent& C, const std::array<int, 2>& Clients,
                         bool Editing) {
    TRecordValues v(Fields);
    v.Set(QStringLiteral("uid"), 1);
    v.Set(QStringLiteral("cor_type"), 1);
    v.Set(QStringLiteral("cor_status"), QStringLiteral("W"));
    v.Set(QStringLiteral("cor_btw1_code"), QStringLiteral("UA"));
    v.Set(QStringLiteral("cor_btw1_name"), QStringLiteral("UKRAINE"));
    const QDateTime now = QDateTime::currentDateTime();
    v.Set(QStringLiteral("date_modify"),
          QDateTime(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second())));
    const QDate orderDate = C.Date(QStringLiteral("col_date"));
    if (!orderDate.isValid() || orderDate <= QDate(1899, 12, 30)) {
        if (Editing)
            v.Set(QStringLiteral("order_date"), QVariant());
    } else {
        const QTime t = C.Value(QStringLiteral("col_date_time")).toTime();
        v.Set(QStringLiteral("order_date"), QDateTime(orderDate, t.isValid() ? t : QTime(0, 0)));
    }
    const char* clientFields[2] = {"cor_cli1_id", "cor_cli2_id"};
    for (size_t i = 0; i < 2; ++i) {
        if (Clients[i] > 0)
            v.Set(QLatin1String(clientFields[i]), Clients[i]);
        else if (Editing)
            v.Set(QLatin1String(clientFields[i]), QVariant());
    }
    for (const TEditorControl& ctl : EditorControls()) {
        if (IsClientFrame(ctl.Frame) || ctl.Kind == TControlKind::Grid)
            continue;
        const QString name = QLatin1String(ctl.Name);
        const QString field = FieldOfControl(name);
        if (field.isEmpty())
            continue;
        if (!C.IsBlank(name))
            v.Set(field, ctl.Kind == TControlKind::Date ? QVariant(C.Date(name)) : QVariant(C.Text(name)));
        else if (Editing)
            v.Set(field, QVariant());
    }
    return v;
}

bool TableExists(QSqlDatabase& Db, const QString& Name) {
    return Db.tables().contains(Name, Qt::CaseInsensitive);
}

void ExecOrRaise(QSqlQuery& q) {
    if (!q.exec())
        Raise(q.lastError().text());
}

} // namespace

QString CertLanguage() { return g_certLanguage; }
void SetCertLanguage(const QString& Lang) { g_certLanguage = Lang; }

void ClearEditor(TEditorContent& Content, const QDateTime& Now) {
    Content.Clear();
    Content.SetValue(QStringLiteral("ed_cor_lang"), CertLanguage());
    Content.SetValue(QStringLiteral("ed_cor_orig_code"), QStringLiteral("UA"));
    Content.SetValue(QStringLiteral("ed_cor_orig_name"), QStringLiteral("UKRAINE"));
    const QDateTime order = Now.addSecs(2700);
    Content.SetValue(QStringLiteral("col_date"), order.date());
    Content.SetValue(QStringLiteral("col_date_time"), QTime(order.time().hour(), order.time().minute()));
    Content.SetValue(QStringLiteral("ed_cor_fill_date"), order.date());
}

bool LoadCertificate(TdmRemote& Remote, int CorId, TEditorContent& Content) {
    TTable cert;
    if (!Remote.OpenTable(cert, QStringLiteral("cert"), kCertAlias, QStringLiteral("cor_id"), true) ||
        !cert.FindKey({CorId}))
        return false;
    for (const TEditorControl& ctl : EditorControls()) {
        if (IsClientFrame(ctl.Frame) || ctl.Kind == TControlKind::Grid)
            continue;
        const QString field = FieldOfControl(QLatin1String(ctl.Name));
        if (field.isEmpty() || !cert.HasField(field))
            continue;
        const QVariant v = cert.Value(field);
        if (!v.isNull())
            Content.SetValue(QLatin1String(ctl.Name), ControlValue(ctl.Kind, v));
    }
    const QVariant order = cert.Value(QStringLiteral("order_date"));
    if (!order.isNull()) {
        const QDateTime dt = order.toDateTime();
        Content.SetValue(QStringLiteral("col_date"), dt.date());
        Content.SetValue(QStringLiteral("col_date_time"), QTime(dt.time().hour(), dt.time().minute()));
    }
    const int ids[2] = {cert.AsInteger(QStringLiteral("cor_cli1_id")), cert.AsInteger(QStringLiteral("cor_cli2_id"))};
    if (ids[0] > 0 || ids[1] > 0) {
        TTable clients;
        if (Remote.OpenTable(clients, QStringLiteral("cert_client"), kCertAlias, QStringLiteral("cor_cli_id"), true)) {
            const char* prefixes[2] = {"col1", "col3"};
            for (int i = 0; i < 2; ++i) {
                if (ids[i] <= 0 || !clients.FindKey({ids[i]}))
                    continue;
                for (const TEditorControl& ctl : EditorControls()) {
                    const QString name = QLatin1String(ctl.Name);
                    if (PrefixOfControl(name) != QLatin1String(prefixes[i]))
                        continue;
                    const QString field = FieldOfControl(name);
                    if (!clients.HasField(field))
                        continue;
                    const QVariant v = clients.Value(field);
                    if (!v.isNull())
                        Content.SetValue(name, v.toString());
                }
            }
        }
    }
    // Without its goods lines the next save would drop the stored ones.
    return LoadGoods(Remote, CorId, Content.Goods);
}

bool LoadGoods(TdmRemote& Remote, int CorId, QList<TGoodsRow>& Rows) {
    TTable goods;
    if (!Remote.OpenTable(goods, QStringLiteral("cert_goods"), kCertAlias, QStringLiteral("cor_id;cor_g_num"), true) ||
        !BindsGoods(goods))
        return false;
    goods.SetRange({CorId});
    QList<TGoodsRow> rows;
    for (bool ok = goods.First(); ok && !goods.Eof(); ok = goods.Next()) {
        TGoodsRow row;
        for (int j = 0; j < kGoodsColumns; ++j)
            row.Cells[size_t(j)] = GoodsCellValue(j, goods.Value(QLatin1String(kGoodsFields[size_t(j + 2)])));
        rows << row;
    }
    Rows = rows;
    return true;
}

void StoreGoods(QSqlDatabase& Db, int CorId, bool OverStored, const QList<TGoodsRow>& Rows) {
    if (OverStored) {
        // Renumbered 1..N on every save: the stored lines beyond N go, whatever
        // their numbers (a gap left by another program included).
        QSqlQuery q(Db);
        q.prepare(QStringLiteral("DELETE FROM cert_goods WHERE cor_id = ? AND cor_g_num > ?"));
        q.addBindValue(CorId);
        q.addBindValue(int(Rows.size()));
        if (!q.exec())
            Raise(QStringLiteral("cert_goods: ") + q.lastError().text());
    }
    if (Rows.isEmpty())
        return;
    // Many lines to a statement, as a statement is a round trip to a server.
    // Stored lines 1..N are overwritten in place; blank cells are null.
    QStringList fields;
    for (const char* f : kGoodsFields)
        fields << QLatin1String(f);
    const QString head = QStringLiteral("INSERT INTO cert_goods (%1) VALUES ").arg(fields.join(u','));
    const QString row = u'(' + QStringList(fields.size(), QStringLiteral("?")).join(u',') + u')';
    QString tail;
    if (OverStored) {
        QStringList sets;
        for (qsizetype i = 2; i < fields.size(); ++i)
            sets << fields[i] + QStringLiteral(" = excluded.") + fields[i];
        tail = QStringLiteral(" ON CONFLICT (cor_id, cor_g_num) DO UPDATE SET ") + sets.join(QStringLiteral(", "));
    }
    QSqlQuery q(Db);
    qsizetype prepared = 0; // lines of the statement q holds
    for (qsizetype first = 0; first < Rows.size(); first += kGoodsPerStatement) {
        const qsizetype n = std::min<qsizetype>(kGoodsPerStatement, Rows.size() - first);
        if (n != prepared) {
            if (!q.prepare(head + QStringList(n, row).join(u',') + tail))
                Raise(QStringLiteral("cert_goods: ") + q.lastError().text());
            prepared = n;
        }
        int at = 0;
        for (qsizetype r = first; r < first + n; ++r) {
            q.bindValue(at++, CorId);
            q.bindValue(at++, int(r + 1));
            for (const QVariant& cell : Rows[r].Cells)
                q.bindValue(at++, IsBlankValue(cell) ? QVariant() : StoredValue(cell));
        }
        if (!q.exec())
            Raise(QStringLiteral("cert_goods: ") + q.lastError().text());
    }
}

TSaveResult SaveCertificate(TdmRemote& Remote, const TEditorContent& C, int CorId) {
    TSaveResult res;
    QSqlDatabase db = Remote.GetDatabase(kCertAlias);
    if (!db.isValid()) {
        res.Error = Remote.LastError();
        return res;
    }
    if (!db.transaction()) {
        res.Error = db.lastError().text();
        return res;
    }
    // Few statements whatever the size: on a server each one is a round trip.
    try {
        const std::array<int, 2> clients = StoreClients(db, C, res.ClientsCreated);
        const QSqlRecord fields = FieldsOf(db, QStringLiteral("cert"));
        bool editing = false;
        if (CorId >= 1) {
            const TRecordValues v = CertValues(fields, C, clients, true);
            QSqlQuery q(db);
            if (!q.prepare(v.UpdateSql(QStringLiteral("cert"), QStringLiteral("cor_id"))))
                Raise(QStringLiteral("cert: ") + q.lastError().text());
            v.Bind(q);
            q.addBindValue(CorId);
            if (!q.exec())
                Raise(QStringLiteral("cert: ") + q.lastError().text());
            editing = q.numRowsAffected() > 0;
        }
        const int id = editing ? CorId
                               : InsertRecord(db, QStringLiteral("cert"), QStringLiteral("cor_id"),
                                              CertValues(fields, C, clients, false));
        StoreGoods(db, id, editing, C.Goods);
        if (!db.commit())
            Raise(db.lastError().text());
        res.Ok = true;
        res.CorId = id;
    } catch (const std::exception& e) {
        db.rollback();
        res = TSaveResult{};
        res.Error = QString::fromStdString(e.what());
    }
    return res;
}

TDeleteOutcome DeleteCertificate(TdmRemote& Remote, int CorId, const std::function<bool()>& Confirm,
                                 QString* Error) {
    if (CorId <= 0)
        return TDeleteOutcome::Failed;
    if (!Remote.TryLockRecord(QStringLiteral("cert"), CorId))
        return TDeleteOutcome::Locked;
    if (Confirm && !Confirm()) {
        Remote.UnlockRecord(QStringLiteral("cert"), CorId);
        return TDeleteOutcome::Declined;
    }
    QSqlDatabase db = Remote.GetDatabase(kCertAlias);
    TDeleteOutcome outcome = TDeleteOutcome::Failed;
    // All or nothing: a certificate never stays without its goods, nor goods without their certificate.
    if (db.isValid() && db.transaction()) {
        try {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT cor_cli1_id, cor_cli2_id FROM cert WHERE cor_id = ?"));
            q.addBindValue(CorId);
            ExecOrRaise(q);
            if (!q.next())
                Raise(QStringLiteral("cert"));
            const int ids[2] = {q.value(0).toInt(), q.value(1).toInt()};
            q.finish();
            QList<int> unused;
            for (int id : ids) {
                if (id <= 0 || unused.contains(id))
                    continue;
                QSqlQuery u(db);
                if (!u.exec(QString::asprintf(kSqlClientUsedElsewhere, id, id, CorId)))
                    Raise(u.lastError().text());
                if (!u.next())
                    unused << id;
            }
            auto remove = [&](const QString& sql, int key) {
                QSqlQuery d(db);
                d.prepare(sql);
                d.addBindValue(key);
                ExecOrRaise(d);
            };
            for (int id : unused)
                remove(QStringLiteral("DELETE FROM cert_client WHERE cor_cli_id = ?"), id);
            remove(QStringLiteral("DELETE FROM cert_goods WHERE cor_id = ?"), CorId);
            // The attachment tables appear with the first attachment.
            for (const char* t : {"cert_docs", "cert_img"})
                if (TableExists(db, QLatin1String(t)))
                    remove(QStringLiteral("DELETE FROM %1 WHERE cor_id = ?").arg(QLatin1String(t)), CorId);
            remove(QStringLiteral("DELETE FROM cert WHERE cor_id = ?"), CorId);
            if (!db.commit())
                Raise(db.lastError().text());
            outcome = TDeleteOutcome::Deleted;
        } catch (const std::exception& e) {
            db.rollback();
            if (Error)
                *Error = QString::fromStdString(e.what());
        }
    }
    Remote.UnlockRecord(QStringLiteral("cert"), CorId);
    return outcome;
}

void TCertLock::SetRemote(TdmRemote* Remote) {
    Release();
    FRemote = Remote;
}

TdmRemote* TCertLock::remote() const { return FRemote ? FRemote : TdmRemote::Instance(); }

bool TCertLock::Acquire(int CorId) {
    if (CorId == FCorId && CorId > 0)
        return true;
    Release();
    if (CorId <= 0 || !remote()->TryLockRecord(QStringLiteral("cert"), CorId))
        return false;
    FCorId = CorId;
    return true;
}

void TCertLock::Release() {
    if (FCorId > 0)
        remote()->UnlockRecord(QStringLiteral("cert"), FCorId);
    FCorId = 0;
}
