/*
 * Splits a certificate's goods between it and a new copy, inside one transaction with the record
 * lock held. It first checks that the certificate exists, is not journalled as sent and has items
 * beyond Keep, and it turns each outcome into a two-language message. Failures inside the
 * transaction travel as exceptions thrown by Raise. The outcome set before a throw tells a refusal
 * from a database error, and only Failed carries a text in Error.
 */
#include "certsplit.h"

#include "catalog.h"
#include "certrepository.h"
#include "dmremote.h"
#include "langtext.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <stdexcept>

namespace {

// Every error inside SplitCertificate's transaction leaves through this, so the single catch rolls
// back; an empty What marks a refusal whose reason is already in the outcome.
[[noreturn]] void Raise(const QString& What) {
    throw std::runtime_error(What.toStdString());
}

void Exec(QSqlQuery& q) {
    if (!q.exec()) Raise(q.lastError().text());
}

} // namespace

bool CertificateSent(QSqlDatabase Db, int CorId, bool& Sent, QString* Error) {
    Sent = false;
    // With no mail_files table the call still succeeds, and Sent stays false.
    if (!TableExists(Db, QStringLiteral("mail_files"))) return true; // nothing was ever journalled
    QSqlQuery q(Db);
    q.prepare(QStringLiteral("SELECT 1 FROM mail_files WHERE dir = 0 AND cor_id = ?"));
    q.addBindValue(CorId);
    if (!q.exec()) {
        if (Error) *Error = q.lastError().text();
        return false;
    }
    Sent = q.next();
    return true;
}

TSplitResult SplitCertificate(TdmRemote& Remote, int CorId, int Keep, bool LockHeld) {
    TSplitResult res;
    QSqlDatabase db = Remote.GetDatabase(kCertAlias);
    if (!db.isValid()) {
        res.Error = Remote.LastError();
        return res;
    }
    // Another workstation may be changing it: its goods are not taken from under it.
    const bool lockedHere = !LockHeld;
    if (lockedHere && !Remote.TryLockRecord(QStringLiteral("cert"), CorId)) {
        res.Outcome = TSplitOutcome::Locked;
        return res;
    }
    if (!db.transaction()) {
        res.Error = db.lastError().text();
        if (lockedHere) Remote.UnlockRecord(QStringLiteral("cert"), CorId);
        return res;
    }
    try {
        QSqlQuery cert(db);
        cert.prepare(QStringLiteral("SELECT 1 FROM cert WHERE cor_id = ?"));
        cert.addBindValue(CorId);
        Exec(cert);
        if (!cert.next()) {
            res.Outcome = TSplitOutcome::NotFound;
            // The catch drops the empty message, keeps NotFound and rolls back.
            Raise(QString());
        }
        cert.finish();
        bool sent = false;
        QString error;
        if (!CertificateSent(db, CorId, sent, &error)) Raise(error);
        // What customs holds is not changed behind its back.
        if (sent) {
            res.Outcome = TSplitOutcome::Sent;
            Raise(QString());
        }
        QList<int> numbers;
        QSqlQuery goods(db);
        goods.prepare(
            QStringLiteral("SELECT cor_g_num FROM cert_goods WHERE cor_id = ? ORDER BY cor_g_num"));
        goods.addBindValue(CorId);
        Exec(goods);
        while (goods.next())
            numbers << goods.value(0).toInt();
        goods.finish();
        // This is checked before Keep < 1, so a certificate with no goods is NothingToMove even
        // when Keep is 0.
        if (Keep >= numbers.size()) {
            res.Outcome = TSplitOutcome::NothingToMove;
            Raise(QString());
        }
        // Moving everything would only give the same box to the same goods.
        if (Keep < 1) {
            res.Outcome = TSplitOutcome::FirstDoesNotFit;
            Raise(QString());
        }
        // The copy is made inside the transaction, so any later failure removes it again.
        const int id = CopyCertRecord(db, CorId);
        QSqlQuery move(db);
        if (!move.prepare(QStringLiteral("UPDATE cert_goods SET cor_id = ?, cor_g_num = ? WHERE "
                                         "cor_id = ? AND cor_g_num = ?")))
            Raise(move.lastError().text());
        // Moved items are renumbered from 1 in their old order. With numbers {1, 2, 4, 7} and Keep
        // 2, item 4 becomes item 1 and item 7 becomes item 2 on the new certificate, and Moved is
        // {4, 7}.
        for (qsizetype i = Keep; i < numbers.size(); ++i) {
            move.addBindValue(id);
            move.addBindValue(int(i - Keep + 1));
            move.addBindValue(CorId);
            move.addBindValue(numbers[i]);
            Exec(move);
            // An update that touches anything other than one row undoes the whole split.
            if (move.numRowsAffected() != 1)
                Raise(QStringLiteral("cert_goods: item %1 not moved").arg(numbers[i]));
            res.Moved << numbers[i];
        }
        if (!db.commit()) Raise(db.lastError().text());
        res.Outcome = TSplitOutcome::Split;
        res.NewCorId = id;
    } catch (const std::exception& e) {
        db.rollback();
        const TSplitOutcome why = res.Outcome;
        // Every field is cleared so that a refusal or failure never reports a NewCorId or Moved
        // list from a partial run; only Failed keeps the exception's text.
        res = TSplitResult{};
        res.Outcome = why;
        if (why == TSplitOutcome::Failed) res.Error = QString::fromStdString(e.what());
    }
    if (lockedHere) Remote.UnlockRecord(QStringLiteral("cert"), CorId);
    return res;
}

// Joins runs in which each number is one more than the one before, so {3, 5, 9, 10, 11} gives "3,
// 5, 9-11". The list is not sorted, so a repeated number stands on its own, and an empty list
// gives an empty string.
QString GoodsItemsText(const QList<int>& Numbers) {
    QStringList parts;
    for (qsizetype i = 0; i < Numbers.size();) {
        qsizetype j = i;
        while (j + 1 < Numbers.size() && Numbers[j + 1] == Numbers[j] + 1)
            ++j;
        parts << (j > i ? QStringLiteral("%1-%2").arg(Numbers[i]).arg(Numbers[j])
                        : QString::number(Numbers[i]));
        i = j + 1;
    }
    return parts.join(QStringLiteral(", "));
}

// Each text holds two language variants separated by a bar, and its placeholders are filled from
// the list in order; Failed falls through to the generic message.
QString SplitOutcomeText(const TSplitResult& R, int CorId) {
    switch (R.Outcome) {
    case TSplitOutcome::Split:
        return LangFormat(
            QStringLiteral("Товары %s сертификата %d перенесены на новый сертификат %d.|"
                           "Товари %s сертифіката %d перенесено на новий сертифікат %d."),
            {GoodsItemsText(R.Moved), CorId, R.NewCorId});
    case TSplitOutcome::NothingToMove:
        return LangFormat(
            QStringLiteral("Все товары сертификата %d помещаются в графу, переносить нечего.|"
                           "Усі товари сертифіката %d вміщуються у графу, переносити нічого."),
            {CorId});
    case TSplitOutcome::FirstDoesNotFit:
        return LangFormat(
            QStringLiteral("Первый товар сертификата %d сам не помещается в графу: сократите его "
                           "описание.|Перший товар сертифіката %d сам не вміщується у графу: "
                           "скоротіть його опис."),
            {CorId});
    case TSplitOutcome::Sent:
        return LangFormat(
            QStringLiteral(
                "Сертификат %d уже отправлен в таможню, его товары не переносятся.|"
                "Сертифікат %d вже відправлено до митниці, його товари не переносяться."),
            {CorId});
    case TSplitOutcome::Locked:
        return LangFormat(
            QStringLiteral("Сертификат %d открыт на другом рабочем месте (запись заблокирована).|"
                           "Сертифікат %d відкрито на іншому робочому місці (запис заблоковано)."),
            {CorId});
    case TSplitOutcome::NotFound:
        return LangFormat(QStringLiteral("Сертификат %d не найден.|Сертифікат %d не знайдено."),
                          {CorId});
    case TSplitOutcome::Failed:
        break;
    }
    // simplified() collapses runs of whitespace, which puts the database's reason on one line.
    return LangFormat(
        QStringLiteral("Сертификат %d не разделен: %s|Сертифікат %d не розділено: %s"),
        {CorId, R.Error.simplified()});
}
