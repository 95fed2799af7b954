#include "certrecords.h"
#include "clientcodes.h"

#include "dmremote.h"
#include "table.h"
#include "textcrc.h"

#include <QSqlError>
#include <QSqlQuery>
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

// Finds the client of a box by its checksum or appends it; its id (0 when the
// box is empty). Counts appended records in Created.
int StoreClient(TTable& Clients, const TEditorContent& C, const QString& Prefix, bool Exporter,
                int& Created) {
    const QString code = Exporter ? C.Text(Prefix + QStringLiteral("_cor_cli_code")) : QString();
    const qint32 crc = TextCrc32(ClientCrcText(code, C.Text(Prefix + QStringLiteral("_cor_cli_name")),
                                               C.Text(Prefix + QStringLiteral("_cor_cli_adr")),
                                               C.Text(Prefix + QStringLiteral("_cor_cli_cnt"))));
    if (Clients.FindKey({crc}))
        return Clients.AsInteger(QStringLiteral("cor_cli_id"));
    if (!Clients.Append())
        Raise(Clients.LastError());
    bool stored = false;
    for (const TEditorControl& ctl : EditorControls()) {
        const QString name = QLatin1String(ctl.Name);
        if (PrefixOfControl(name) != Prefix || C.IsBlank(name))
            continue;
        const QString field = FieldOfControl(name);
        if (!Clients.HasField(field))
            continue;
        Clients.SetValue(field, C.Text(name));
        stored = true;
    }
    if (!stored) {
        Clients.Cancel();
        return 0;
    }
    Clients.SetValue(QStringLiteral("crc"), crc);
    Clients.SetValue(QStringLiteral("uid"), 1);
    if (Exporter && !code.trimmed().isEmpty())
        Clients.SetValue(QStringLiteral("cor_cli_eori"),
                         MakeEoriNumber(C.Text(Prefix + QStringLiteral("_cor_cli_cnt")), code));
    if (!Clients.Post())
        Raise(Clients.LastError());
    ++Created;
    return Clients.AsInteger(QStringLiteral("cor_cli_id"));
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

void StoreGoods(TTable& Goods, int OldId, int NewId, const QList<TGoodsRow>& Rows) {
    if (OldId > 0) {
        // Renumbered 1..N on every save: the stored lines beyond N go, whatever
        // their numbers (a gap left by another program included).
        QSqlQuery q(Goods.Database());
        q.prepare(QStringLiteral("DELETE FROM cert_goods WHERE cor_id = ? AND cor_g_num > ?"));
        q.addBindValue(OldId);
        q.addBindValue(int(Rows.size()));
        if (!q.exec())
            Raise(QStringLiteral("cert_goods: ") + q.lastError().text());
    }
    if (Rows.isEmpty() || !BindsGoods(Goods))
        return;
    for (int r = 0; r < Rows.size(); ++r) {
        const bool existing = OldId >= 1 && Goods.FindKey({OldId, r + 1});
        if (existing ? !Goods.Edit() : !Goods.Append())
            Raise(QStringLiteral("cert_goods: ") + Goods.LastError());
        if (!existing) {
            Goods.SetValue(QStringLiteral("cor_id"), NewId);
            Goods.SetValue(QStringLiteral("cor_g_num"), r + 1);
        }
        for (int j = 0; j < kGoodsColumns; ++j) {
            const QString field = QLatin1String(kGoodsFields[size_t(j + 2)]);
            const QVariant& cell = Rows[r].Cells[size_t(j)];
            if (!IsBlankValue(cell))
                Goods.SetValue(field, StoredValue(cell));
            else if (existing && !Goods.Value(field).isNull())
                Goods.SetValue(field, QVariant());
        }
        if (!Goods.Post())
            Raise(QStringLiteral("cert_goods: ") + Goods.LastError());
    }
}

TSaveResult SaveCertificate(TdmRemote& Remote, const TEditorContent& C, int CorId) {
    TSaveResult res;
    TTable clients;
    if (!Remote.OpenTable(clients, QStringLiteral("cert_client"), kCertAlias, QStringLiteral("crc"), false)) {
        res.Error = QStringLiteral("cert_client");
        return res;
    }
    QSqlDatabase db = Remote.GetDatabase(kCertAlias);
    if (!db.transaction()) {
        res.Error = db.lastError().text();
        return res;
    }
    TTable cert, goods;
    try {
        const int cli1 = StoreClient(clients, C, QStringLiteral("col1"), true, res.ClientsCreated);
        const int cli2 = StoreClient(clients, C, QStringLiteral("col3"), false, res.ClientsCreated);
        clients.Close();

        if (!Remote.OpenTable(cert, QStringLiteral("cert"), kCertAlias, QStringLiteral("cor_id"), false))
            Raise(QStringLiteral("cert"));
        const bool editing = CorId >= 1 && cert.FindKey({CorId});
        if (editing ? !cert.Edit() : !cert.Append())
            Raise(QStringLiteral("cert: ") + cert.LastError());
        cert.SetValue(QStringLiteral("uid"), 1);
        cert.SetValue(QStringLiteral("cor_type"), 1);
        cert.SetValue(QStringLiteral("cor_status"), QStringLiteral("W"));
        cert.SetValue(QStringLiteral("cor_btw1_code"), QStringLiteral("UA"));
        cert.SetValue(QStringLiteral("cor_btw1_name"), QStringLiteral("UKRAINE"));
        const QDateTime now = QDateTime::currentDateTime();
        cert.SetValue(QStringLiteral("date_modify"), QDateTime(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second())));

        const QDate orderDate = C.Date(QStringLiteral("col_date"));
        if (!orderDate.isValid() || orderDate <= QDate(1899, 12, 30)) {
            if (editing)
                cert.SetValue(QStringLiteral("order_date"), QVariant());
        } else {
            const QTime t = C.Value(QStringLiteral("col_date_time")).toTime();
            cert.SetValue(QStringLiteral("order_date"), QDateTime(orderDate, t.isValid() ? t : QTime(0, 0)));
        }
        const std::pair<const char*, int> cli[2] = {{"cor_cli1_id", cli1}, {"cor_cli2_id", cli2}};
        for (const auto& [field, id] : cli) {
            if (id > 0)
                cert.SetValue(QLatin1String(field), id);
            else if (editing && !cert.Value(QLatin1String(field)).isNull())
                cert.SetValue(QLatin1String(field), QVariant());
        }
        for (const TEditorControl& ctl : EditorControls()) {
            if (IsClientFrame(ctl.Frame) || ctl.Kind == TControlKind::Grid)
                continue;
            const QString name = QLatin1String(ctl.Name);
            const QString field = FieldOfControl(name);
            if (field.isEmpty() || !cert.HasField(field))
                continue;
            if (!C.IsBlank(name))
                cert.SetValue(field, ctl.Kind == TControlKind::Date ? QVariant(C.Date(name))
                                                                     : QVariant(C.Text(name)));
            else if (editing)
                cert.SetValue(field, QVariant());
        }
        if (!cert.Post())
            Raise(QStringLiteral("cert: ") + cert.LastError());
        const int newId = cert.AsInteger(QStringLiteral("cor_id"));
        if (newId <= 0)
            Raise(QStringLiteral("cert: no id"));
        cert.Close();

        if (!Remote.OpenTable(goods, QStringLiteral("cert_goods"), kCertAlias, QStringLiteral("cor_id;cor_g_num"), false))
            Raise(QStringLiteral("cert_goods"));
        StoreGoods(goods, editing ? CorId : 0, newId, C.Goods);
        goods.Close();
        if (!db.commit())
            Raise(db.lastError().text());
        res.Ok = true;
        res.CorId = newId;
    } catch (const std::exception& e) {
        clients.Close();
        cert.Close();
        goods.Close();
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
