/*
 * Works out each certificate's exchange state from the sent-files journal (mail_files), the
 * exchange-state rows and the content of received replies. It turns states and history rows into
 * words, icons and texts. exchangeStates is the core: it joins journaled sends with their recorded
 * tries, reads each valid reply's kind through a digest-keyed cache, orders all events in time and
 * keeps the last one as the state. CertStates adds Ready or NotReady for certificates with no
 * exchange, and CertStateFilter turns a chosen state into an SQL filter. CertHistory lists every
 * send and reply of one certificate, newest first.
 */
#include "certstate.h"

#include "catalog.h"
#include "certconditions.h"
#include "exchangereport.h"
#include "exchangestate.h"
#include "langtext.h"
#include "replyverify.h"
#include "requiredlist.h"
#include "safezip.h"

#include <QMutex>
#include <QSqlError>
#include <QSqlQuery>
#include <pugixml.hpp>

namespace {

// One row of the table: the word CertStateWord and CertStateByWord use for a state, and the icon
// IconName gives it.
struct TWord {
    TCertState State;
    const char* Word;
    const char* Icon;
};

// CertStateWords lists the words in this row order.
const TWord kWords[] = {
    {TCertState::NotReady, "not-ready", "dialog-warning"},
    {TCertState::Ready, "ready", "document-properties"},
    {TCertState::Sent, "sent", "mail-send"},
    {TCertState::Received, "received", "mail-mark-read"},
    {TCertState::Accepted, "accepted", "emblem-default"},
    {TCertState::Refused, "refused", "dialog-error"},
    {TCertState::Issued, "issued", "security-high"},
    {TCertState::IssueRefused, "issue-refused", "process-stop"},
    {TCertState::Request, "request", "dialog-question"},
    {TCertState::Unknown, "unknown", "network-error"},
};

// Always false, so callers can write return fail(q, Error); the driver's message is copied only
// when Error is given.
bool fail(const QSqlQuery& q, QString* Error) {
    if (Error) *Error = q.lastError().text();
    return false;
}

QString timeText(const QDateTime& t) {
    return t.toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

// 2 names the web service; every other value, including 0, reads as mail.
QString wayText(int SentBy) {
    return GetLangText(SentBy == 2 ? "через веб-сервис|через веб-сервіс" : "по почте|поштою");
}

// Journal keys are kept to the second in exchange_state.
QDateTime fromKey(const QString& s) {
    // An empty key, or text not in this exact format, gives an invalid time.
    return s.isEmpty() ? QDateTime()
                       : QDateTime::fromString(s, QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

// Per database (driver, name, server): the answers of the catalog do not
// change while the program runs, only grow by a table made on first use.
QString idMarks(const QList<int>& Ids) {
    // One placeholder per id; for example, three ids give "?,?,?". Callers then bind the ids in
    // the same order.
    return QStringList(Ids.size(), QStringLiteral("?")).join(u',');
}

// 0 a receipt (or a protocol without a decision), 1..5 a decision, -1 no reply.
int xmlKind(const QByteArray& Xml) {
    pugi::xml_document doc;
    // Empty or unparsable bytes count as no reply.
    if (Xml.isEmpty() || !doc.load_buffer(Xml.constData(), size_t(Xml.size()))) return -1;
    const pugi::xml_node root = doc.document_element();
    const QString name = QString::fromUtf8(root.name());
    if (name == QLatin1String("EdResponse")) return 0;
    if (name != QLatin1String("EdAction")) return -1;
    bool ok = false;
    const int code = QString::fromUtf8(root.child("ActionCode").text().get()).trimmed().toInt(&ok);
    // An EdAction with ActionCode "3" gives 3; a missing, non-numeric or out-of-range code such as
    // 7 falls back to 0, a plain receipt.
    return ok && code >= 1 && code <= 5 ? code : 0;
}

// The reply a journaled file holds. Its signature was judged at receipt; here
// only the signed content is read.
int replyKind(const QByteArray& Bytes) {
    const TReplyTrust none;
    // Not a zip archive: the whole file is taken as one signed document.
    if (!Bytes.startsWith("PK")) return xmlKind(VerifySignedBytes(Bytes, none).Content);
    TSafeZipReader zip;
    zip.SetLimits(16ll << 20, 64ll << 20);
    QByteArray list;
    if (!zip.OpenBuffer(Bytes) ||
        zip.Read(QStringLiteral("doclist.xml"), list) != TSafeZipReader::zsOk)
        return -1;
    pugi::xml_document doc;
    if (!doc.load_buffer(list.constData(), size_t(list.size()))) return -1;
    int kind = -1;
    for (pugi::xml_node d = doc.document_element().child("Document"); d;
         d = d.next_sibling("Document")) {
        const int code = QString::fromUtf8(d.child("DocCode").text().get()).trimmed().toInt();
        // Only entries with DocCode 61 or 62 are looked at; the rest are skipped.
        if (code != 61 && code != 62) continue;
        const QString member = QString::fromUtf8(d.child("FileName").text().get()).trimmed();
        QByteArray bytes;
        // A nameless or unreadable member is skipped, so one bad entry does not hide another's
        // decision; if no entry yields a kind, the result stays -1.
        if (member.isEmpty() || zip.Read(member, bytes) != TSafeZipReader::zsOk) continue;
        if (member.endsWith(QLatin1String(".p7s"), Qt::CaseInsensitive))
            bytes = VerifySignedBytes(bytes, none).Content;
        // A decision outweighs a receipt in the same file.
        kind = std::max(kind, xmlKind(bytes));
    }
    return kind;
}

// Reply kinds by the file's digest: a journaled file never changes.
int cachedReplyKind(QSqlDatabase& Db, const QString& Sha256, const QDateTime& JournalTime) {
    // Function-level statics shared by every caller and thread and guarded by the mutex; nothing
    // in this code ever removes an entry.
    static QMutex lock;
    static QHash<QString, int> known;
    {
        QMutexLocker l(&lock);
        // An empty digest never hits the cache.
        if (!Sha256.isEmpty())
            if (auto it = known.constFind(Sha256); it != known.constEnd()) return *it;
    }
    QSqlQuery q(Db);
    q.prepare(QStringLiteral("SELECT attach FROM mail_files WHERE dir = 1 AND filetime = ?"));
    q.addBindValue(JournalTime);
    // Without a valid journal time or a matching received row, the kind is -1 and nothing is
    // cached.
    if (!JournalTime.isValid() || !q.exec() || !q.next()) return -1;
    const QByteArray bytes = q.value(0).toByteArray();
    const int kind = replyKind(bytes);
    // Cached only when the stored bytes hash to the row's digest, so a different file at the same
    // journal time is not saved under that key.
    if (Sha256 == Sha256Hex(bytes)) {
        QMutexLocker l(&lock);
        known.insert(Sha256, kind);
    }
    return kind;
}

// Decision codes 1..5 map to their states; 0 and anything else read as Received.
TCertState stateOfKind(int Kind) {
    switch (Kind) {
    case 1:
        return TCertState::Accepted;
    case 2:
        return TCertState::Refused;
    case 3:
        return TCertState::Issued;
    case 4:
        return TCertState::IssueRefused;
    case 5:
        return TCertState::Request;
    default:
        return TCertState::Received;
    }
}

struct TSendTry {
    QDateTime Recorded;
    TSendState Outcome = TSendState::None;
};

// What the journal and the state rows say of the exchanges of Ids; certificates
// never sent are left out.
bool exchangeStates(QSqlDatabase& Db, const QList<int>& Ids, QHash<int, TCertStatus>& Out,
                    QString* Error, const QDateTime& Now, QHash<int, bool>* FailedLast = nullptr) {
    // No ids: success without touching Out.
    if (Ids.isEmpty()) return true;
    // Made on first use: asked for only when the rows cannot be read.
    if (!TableExists(Db, QLatin1String(kExchangeStateTable)) && !EnsureExchangeState(Db, Error))
        return false;
    // Journaled sends: their way, and the sends of versions that kept no state (delivered).
    struct TJournalSend {
        int CorId;
        QDateTime Time;
        int SentBy;
    };
    // Keyed by the send time as text to the second, the form the state rows' filetime uses, so the
    // two sources can be matched.
    QHash<QString, TJournalSend> journal; // by the state table's key
    {
        QSqlQuery q(Db);
        q.setForwardOnly(true);
        q.prepare(
            QStringLiteral(
                "SELECT cor_id, filetime, sentby FROM mail_files WHERE dir = 0 AND cor_id IN (%1)")
                .arg(idMarks(Ids)));
        // Bound in the order of the placeholders made by idMarks.
        for (int id : Ids)
            q.addBindValue(id);
        if (!q.exec()) return fail(q, Error);
        while (q.next()) {
            const QDateTime t = q.value(1).toDateTime();
            journal.insert(t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")),
                           {q.value(0).toInt(), t, q.value(2).toInt()});
        }
    }
    struct TReplyRow {
        int CorId;
        QDateTime Recorded, JournalTime;
        QString Sha256;
    };
    QHash<QString, QList<TSendTry>> tries; // sends by journal key
    QHash<QString, int> triesOf;           // journal key -> certificate
    QHash<int, bool> failedLast;
    QHash<int, QDateTime> lastTry;
    QList<TReplyRow> replies;
    {
        QSqlQuery q(Db);
        q.setForwardOnly(true);
        // All send rows, but only those replies whose signature was judged valid.
        q.prepare(QStringLiteral(
                      "SELECT dir, filetime, cor_id, verify, outcome, recorded, sha256 FROM %1 "
                      "WHERE cor_id IN (%2) AND (dir = 0 OR verify = %3)")
                      .arg(QLatin1String(kExchangeStateTable), idMarks(Ids))
                      .arg(int(TVerifyState::Valid)));
        for (int id : Ids)
            q.addBindValue(id);
        if (!q.exec()) return fail(q, Error);
        while (q.next()) {
            const int id = q.value(2).toInt();
            const QDateTime recorded = fromKey(q.value(5).toString());
            if (q.value(0).toInt() == 1) {
                replies << TReplyRow{id, recorded, fromKey(q.value(1).toString()),
                                     q.value(6).toString()};
                continue;
            }
            const QString key = q.value(1).toString();
            const auto outcome = static_cast<TSendState>(q.value(4).toInt());
            // The latest try decides whether a failure is worth a word.
            if (!lastTry.contains(id) || recorded >= lastTry[id]) {
                // Example: tries recorded at 10:00 as Delivered and at 10:05 as NotSent leave
                // failedLast true; at equal times the row read later wins.
                lastTry[id] = recorded;
                failedLast[id] = outcome == TSendState::NotSent || outcome == TSendState::Refused;
            }
            if (key.isEmpty()) continue; // nothing left this computer: no journal row
            tries[key] << TSendTry{recorded, outcome};
            triesOf[key] = id;
        }
    }
    // Every send and genuine reply of a certificate, taken in the order they
    // happened; within one second a send comes before the reply to it and a
    // receipt before a decision.
    struct TEvent {
        QDateTime Time;
        int Rank; // 0 send, 1 receipt, 2 decision
        TCertState State;
        int SentBy;
        QDateTime ReplyTime;
    };
    QHash<int, QList<TEvent>> events;
    for (auto it = journal.constBegin(); it != journal.constEnd(); ++it) {
        const TJournalSend& j = it.value();
        TCertState state = TCertState::Sent;
        QDateTime when = j.Time; // a version that kept no state: delivered when journaled
        // A journaled send that has state rows counts only through its Delivered or Unknown tries;
        // if none had either outcome, it adds no event.
        if (tries.contains(it.key())) {
            // Delivered once any try was, else unknown while customs may hold it.
            QDateTime delivered, unknown;
            for (const TSendTry& t : tries[it.key()]) {
                if (t.Outcome == TSendState::Delivered && t.Recorded > delivered)
                    delivered = t.Recorded;
                if (t.Outcome == TSendState::Unknown && t.Recorded > unknown) unknown = t.Recorded;
            }
            if (!delivered.isValid() && !unknown.isValid()) continue;
            // A delivery wins over an unknown outcome whatever their times.
            state = delivered.isValid() ? TCertState::Sent : TCertState::Unknown;
            when = delivered.isValid() ? delivered : unknown;
        }
        events[j.CorId] << TEvent{when, 0, state, j.SentBy, {}};
    }
    for (const TReplyRow& r : replies) {
        const int kind = cachedReplyKind(Db, r.Sha256, r.JournalTime);
        // Replies whose content could not be read add no event.
        if (kind < 0) continue;
        events[r.CorId] << TEvent{r.Recorded, kind > 0 ? 2 : 1, stateOfKind(kind), 0,
                                  r.JournalTime};
    }
    for (auto it = events.begin(); it != events.end(); ++it) {
        // The sort is stable, so events with equal time and rank keep the order in which they were
        // added.
        std::stable_sort(it->begin(), it->end(), [](const TEvent& a, const TEvent& b) {
            return a.Time != b.Time ? a.Time < b.Time : a.Rank < b.Rank;
        });
        TCertStatus s;
        int rank = -1;
        QDateTime reply;
        // The last surviving event becomes the state. Example: send 10:00, receipt 10:05, decision
        // 11:00, receipt 11:30 ends in the decision, with Time 11:00.
        for (const TEvent& e : *it) {
            // A late receipt does not undo the decision it preceded.
            if (e.Rank == 1 && rank == 2) continue;
            // A reply keeps the way of the send before it, because s is reset just after this
            // line.
            const int sentBy = e.Rank == 0 ? e.SentBy : s.SentBy;
            s = {};
            s.State = e.State;
            s.Time = e.Time;
            s.SentBy = sentBy;
            if (e.Rank > 0) reply = e.ReplyTime;
            rank = e.Rank;
        }
        // A send after a refusal still leaves that refusal to be read.
        s.ReplyTime = reply;
        Out.insert(it.key(), s);
    }
    // An invalid Now means the current time.
    const QDateTime now = Now.isValid() ? Now : QDateTime::currentDateTime();
    for (auto it = Out.begin(); it != Out.end(); ++it) {
        TCertStatus& s = it.value();
        // Waiting counts calendar days, clamped at 0: a send at 23:50 checked at 00:10 the next
        // day already waits 1 day.
        if (s.State == TCertState::Sent || s.State == TCertState::Received)
            s.WaitingDays = std::max<qint64>(0, s.Time.date().daysTo(now.date()));
        // Marked only when the latest try failed and was recorded after the time the shown state
        // came from.
        s.LastSendFailed = failedLast.value(it.key()) && lastTry.value(it.key()) > s.Time;
    }
    // The caller also receives failure flags for certificates absent from Out.
    if (FailedLast) *FailedLast = failedLast;
    return true;
}

} // namespace

// Empty for a state that has no row in kWords.
QString TCertStatus::CertStateWord(TCertState State) {
    for (const TWord& w : kWords)
        if (w.State == State) return QLatin1String(w.Word);
    return {};
}

// Exact, case-sensitive match; any other text gives no state.
std::optional<TCertState> CertStateByWord(const QString& Word) {
    for (const TWord& w : kWords)
        if (Word == QLatin1String(w.Word)) return w.State;
    return std::nullopt;
}

QStringList CertStateWords() {
    QStringList out;
    for (const TWord& w : kWords)
        out << QLatin1String(w.Word);
    return out;
}

QString TCertStatus::IconName() const {
    // A send waiting a day or more takes the icon appointment-soon instead of the Sent icon.
    if (State == TCertState::Sent && WaitingDays > 0) return QStringLiteral("appointment-soon");
    for (const TWord& w : kWords)
        if (w.State == State) return QLatin1String(w.Icon);
    return {};
}

QString TCertStatus::Text() const {
    QString text;
    switch (State) {
    case TCertState::NotReady:
        text = GetLangText("Не заполнен|Не заповнено");
        break;
    case TCertState::Ready:
        text = GetLangText("Готов к отправке|Готовий до відправлення");
        break;
    case TCertState::Sent:
        text = LangFormat("Отправлен %s %s|Відправлено %s %s", {wayText(SentBy), timeText(Time)});
        break;
    case TCertState::Received:
        text = LangFormat("Получен таможней %s|Отримано митницею %s", {timeText(Time)});
        break;
    case TCertState::Unknown:
        text = LangFormat("Результат отправки %s неизвестен|Результат відправлення %s невідомий",
                          {timeText(Time)});
        break;
    default:
        // The decision number is the state's distance from Accepted plus one, so Accepted gives 1
        // and Request gives 5. This matches stateOfKind while the enum keeps these five states in
        // that order.
        text = CustomsDecisionText(int(State) - int(TCertState::Accepted) + 1);
        break;
    }
    // Both suffixes may follow any state; exchangeStates sets waiting days only for Sent and
    // Received.
    if (WaitingDays > 0) text += LangFormat(", ожидание %d дн.|, очікування %d дн.", {WaitingDays});
    if (LastSendFailed)
        text += GetLangText(" (повторная отправка не удалась)| (повторне відправлення не вдалося)");
    return text;
}

bool CertStates(QSqlDatabase Db, const QList<int>& Ids, QHash<int, TCertStatus>& States,
                QString* Error, const QDateTime& Now) {
    States.clear();
    if (Ids.isEmpty()) return true;
    QHash<int, bool> failed;
    // Certificates with an exchange are handled first; the failure flags are kept for the others.
    if (!exchangeStates(Db, Ids, States, Error, Now, &failed)) return false;
    QList<int> rest;
    for (int id : Ids)
        if (!States.contains(id)) rest << id;
    if (rest.isEmpty()) return true;
    // Each remaining id gets 1 when the unfilled condition holds, which makes it NotReady, else
    // Ready; ids with no row stay absent.
    QSqlQuery q(Db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral(
                  "SELECT c.cor_id, CASE WHEN %1 THEN 1 ELSE 0 END FROM %2 WHERE c.cor_id IN (%3)")
                  .arg(UnfilledCertCondition(Db), kCertWithParties, idMarks(rest)));
    for (int id : rest)
        q.addBindValue(id);
    if (!q.exec()) return fail(q, Error);
    while (q.next()) {
        TCertStatus s;
        s.State = q.value(1).toInt() ? TCertState::NotReady : TCertState::Ready;
        States.insert(q.value(0).toInt(), s);
    }
    // A certificate left without an exchange state whose latest try failed still shows the failed
    // send.
    for (int id : rest)
        if (failed.value(id)) States[id].LastSendFailed = true;
    return true;
}

bool CertStateFilter(QSqlDatabase Db, TCertState State, TCertFilter& Out, QString* Error) {
    Out = {};
    if (!EnsureExchangeState(Db, Error)) return false;
    // Only certificates with an exchange can be anything but (not) ready.
    QList<int> exchanged;
    {
        QSqlQuery q(Db);
        q.setForwardOnly(true);
        // Candidates are ids with a send row or a valid reply in the state table, or a journaled
        // send; ids of 0 or below are left out.
        if (!q.exec(QStringLiteral(
                        "SELECT cor_id FROM %1 WHERE cor_id > 0 AND (dir = 0 OR verify = %2) UNION "
                        "SELECT cor_id FROM mail_files WHERE dir = 0 AND cor_id > 0")
                        .arg(QLatin1String(kExchangeStateTable))
                        .arg(int(TVerifyState::Valid))))
            return fail(q, Error);
        while (q.next())
            exchanged << q.value(0).toInt();
    }
    QHash<int, TCertStatus> states;
    // An empty time lets exchangeStates use the current time.
    if (!exchangeStates(Db, exchanged, states, Error, {})) return false;
    QList<int> in, active;
    for (auto it = states.constBegin(); it != states.constEnd(); ++it) {
        active << it.key();
        if (it->State == State) in << it.key();
    }
    // A state that only an exchange produces: the filter is the list of ids found in it.
    if (State != TCertState::Ready && State != TCertState::NotReady) {
        Out = CertIdFilter(in);
        return true;
    }
    const QString unfilled = UnfilledCertCondition(Db);
    // Example: Ready with active ids 4 and 9 gives c.cor_id IN (SELECT c.cor_id FROM ... WHERE NOT
    // <unfilled> AND c.cor_id NOT IN (?,?)) with binds 4 and 9. Certificates that have an exchange
    // state therefore never count as ready or not ready.
    Out.Sql = QStringLiteral("c.cor_id IN (SELECT c.cor_id FROM %1 WHERE %2%3)")
                  .arg(kCertWithParties,
                       State == TCertState::NotReady ? unfilled : QStringLiteral("NOT ") + unfilled,
                       active.isEmpty()
                           ? QString()
                           : QStringLiteral(" AND c.cor_id NOT IN (%1)").arg(idMarks(active)));
    for (int id : active)
        Out.Binds << id;
    return true;
}

QString TCertEvent::Text() const {
    QString what;
    if (Dir == 0) {
        what = LangFormat("Отправлен %s (%s)|Відправлено %s (%s)", {wayText(SentBy), Party});
        switch (static_cast<TSendState>(Outcome)) {
        case TSendState::NotSent:
            what += LangFormat(": не отправлен, %s|: не відправлено, %s", {Reason});
            break;
        case TSendState::Refused:
            what += LangFormat(": отказано, %s|: відмовлено, %s", {Reason});
            break;
        case TSendState::Unknown:
            what += GetLangText(": ответ не получен, таможня может иметь пакет|: відповідь не "
                                "отримано, митниця може мати пакет");
            break;
        default:
            break;
        }
    } else if (Reply) {
        // A reply reuses TCertStatus::Text for its decision wording; the other status fields stay
        // at their defaults.
        TCertStatus s;
        s.State = *Reply;
        s.Time = Time;
        // A receipt gets its own wording instead of the status text with its time.
        what = *Reply == TCertState::Received
                   ? GetLangText("Подтверждение получения|Підтвердження отримання")
                   : s.Text();
    } else {
        // A reply with no readable decision shows the stored reason if there is one, else the
        // wording of its verification state.
        what = LangFormat(
            "Ответ не принят: %s|Відповідь не прийнято: %s",
            {Reason.isEmpty() ? VerifyStateText(static_cast<TVerifyState>(Verify)) : Reason});
    }
    return timeText(Time) + QStringLiteral(" ") + what;
}

bool CertHistory(QSqlDatabase Db, int CorId, QList<TCertEvent>& Events, QString* Error) {
    Events.clear();
    if (!EnsureExchangeState(Db, Error)) return false;
    // Maps the send time, as key text, to its way, for the send rows below.
    QHash<QString, int> ways;
    {
        QSqlQuery q(Db);
        q.prepare(
            QStringLiteral("SELECT filetime, sentby FROM mail_files WHERE dir = 0 AND cor_id = ?"));
        q.addBindValue(CorId);
        if (!q.exec()) return fail(q, Error);
        while (q.next())
            ways.insert(q.value(0).toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")),
                        q.value(1).toInt());
    }
    QSqlQuery q(Db);
    q.prepare(
        QStringLiteral(
            "SELECT dir, filetime, filename, sender, verify, reason, outcome, recorded, sha256 "
            "FROM %1 WHERE cor_id = ?")
            .arg(QLatin1String(kExchangeStateTable)));
    q.addBindValue(CorId);
    if (!q.exec()) return fail(q, Error);
    QSet<QString> stated;
    while (q.next()) {
        TCertEvent e;
        e.Dir = q.value(0).toInt();
        e.JournalTime = fromKey(q.value(1).toString());
        e.FileName = q.value(2).toString();
        e.Party = q.value(3).toString();
        e.Verify = q.value(4).toInt();
        e.Reason = q.value(5).toString();
        e.Outcome = q.value(6).toInt();
        e.Time = fromKey(q.value(7).toString());
        if (e.Dir == 0) {
            // The way comes from the journal; without a journal row, a party starting with "WEB"
            // means the web service, else mail.
            e.SentBy =
                ways.value(q.value(1).toString(), e.Party.startsWith(QLatin1String("WEB")) ? 2 : 1);
            stated << q.value(1).toString();
        } else if (static_cast<TVerifyState>(e.Verify) == TVerifyState::Valid) {
            const int kind = cachedReplyKind(Db, q.value(8).toString(), e.JournalTime);
            if (kind >= 0) e.Reply = stateOfKind(kind);
        }
        Events << e;
    }
    // Sends of versions that kept no state.
    QSqlQuery j(Db);
    j.prepare(QStringLiteral("SELECT filetime, filename, description, sentby FROM mail_files WHERE "
                             "dir = 0 AND cor_id = ?"));
    j.addBindValue(CorId);
    if (!j.exec()) return fail(j, Error);
    while (j.next()) {
        const QDateTime t = j.value(0).toDateTime();
        // Skipped when a state row already described this send.
        if (stated.contains(t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")))) continue;
        TCertEvent e;
        e.Dir = 0;
        e.Time = e.JournalTime = t;
        e.FileName = j.value(1).toString();
        e.Party = j.value(2).toString();
        e.SentBy = j.value(3).toInt();
        // Counted as delivered, like the journal-only sends in exchangeStates.
        e.Outcome = int(TSendState::Delivered);
        Events << e;
    }
    // Newest first, the reverse of the order exchangeStates uses.
    std::stable_sort(Events.begin(), Events.end(), [](const TCertEvent& a, const TCertEvent& b) {
        // Rows of one second: the later journal row, then a reply before its send.
        if (a.Time != b.Time) return a.Time > b.Time;
        if (a.JournalTime != b.JournalTime) return a.JournalTime > b.JournalTime;
        return a.Dir > b.Dir;
    });
    return true;
}
