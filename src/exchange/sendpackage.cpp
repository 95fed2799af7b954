/*
 * Builds a certificate package, delivers it by mail or by web service, journals the bytes that
 * went out and records the outcome beside the journal. SendCertificatePackage runs
 * BuildSendPackage and then DeliverSendPackage, and the result's Stage gates this order: delivery
 * does nothing unless the package reached Built. ResendJournalPackage sends journaled bytes again
 * by the same channel. EarlierSendsQuestion combines state rows and journal rows into a
 * confirmation question before another send.
 */
#include "sendpackage.h"

#include "dmremote.h"
#include "envelope.h"
#include "exchangestate.h"
#include "imfxcertdef.h"
#include "langtext.h"
#include "mailparams.h"
#include "mailtransport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <QSqlQuery>
#include <QTemporaryDir>

QString SendPackageFileName(const QString& Folder, int CorId, const QDate& Today) {
    // Falls back to the system temp folder when Folder is empty or is not a directory.
    const QString dir = !Folder.isEmpty() && QFileInfo(Folder).isDir() ? Folder : QDir::tempPath();
    return QDir(dir).filePath(DefaultImfxFileName(CorId, Today));
}

QString NotSentText(const QString& Reason) {
    return LangFormat("Сообщение не отправлено: %s|Повідомлення не відправлено: %s",
                      {Reason.trimmed()});
}

// The error is trimmed, and a blank one leaves only the heading and the refusal line.
QString ServiceRefusedText(const QString& Error) {
    QString text = GetLangText(
        "При обработке сообщения на стороне сервера получено сообщение об ошибке:|"
        "При обробці повідомленя на стороні сервера отримано повідомлення про помилку:");
    if (!Error.trimmed().isEmpty()) text += QStringLiteral("\r\n") + Error.trimmed();
    return text + QStringLiteral("\r\n\r\n") +
           GetLangText("Сообщение не принято.|Повідомлення відхилено.");
}

QString UnknownOutcomeText(const QString& Reason) {
    return LangFormat("Ответ не получен: таможня могла получить пакет (%s). "
                      "Проверьте журнал перед повторной отправкой.|"
                      "Відповідь не отримано: митниця могла отримати пакет (%s). "
                      "Перевірте журнал перед повторним відправленням.",
                      {Reason.trimmed()});
}

TSendResult BuildSendPackage(TdmRemote& Remote, const TSendRequest& R, const TImfxSigner& Signer) {
    TSendResult out;
    out.PackageFile = SendPackageFileName(R.PackageFolder, R.CorId);
    // Made in a folder only the user can enter and given its final place once
    // complete: the package is never readable by others, nor seen half-made.
    const QFileInfo target(out.PackageFile);
    // The work folder sits beside the target, so the final rename stays in the same place.
    // QTemporaryDir removes itself and whatever is left in it on every return, so a failed build
    // leaves nothing behind.
    QTemporaryDir work(target.absolutePath() + QStringLiteral("/.pelmo-send-XXXXXX"));
    if (!work.isValid()) {
        out.Error =
            LangFormat("Не удалось создать папку в %s: %s|Не вдалося створити теку в %s: %s",
                       {QDir::toNativeSeparators(target.absolutePath()), work.errorString()});
        return out;
    }
    const QString file = work.filePath(target.fileName());
    const TImfxBuildResult built = BuildImfxPackage(Remote, R.CorId, file, true, Signer);
    // The build moment is kept even when the build fails.
    out.PackageTime = built.Moment;
    if (!built.Ok) {
        out.Error = built.Error;
        return out;
    }
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    // The sender is the POP3 user when that is a valid address, else the sender entered in the
    // dialog.
    const QString sender = IsValidEmail(R.Pop3User) ? R.Pop3User : R.DialogSender;
    QString error;
    if (!AddEnvelopeToPackage(file, BuildEnvelopeXml(built.Moment, R.CorId, sender, R.Receiver),
                              &error)) {
        out.Error = error;
        return out;
    }
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    // QFile::rename does not overwrite, so an existing package of the same name is removed first.
    if (QFileInfo::exists(out.PackageFile) && !QFile::remove(out.PackageFile)) {
        out.Error = LangFormat("Не удалось заменить файл %s|Не вдалося замінити файл %s",
                               {QDir::toNativeSeparators(out.PackageFile)});
        return out;
    }
    if (!QFile::rename(file, out.PackageFile)) {
        out.Error = LangFormat("Не удалось записать файл %s|Не вдалося записати файл %s",
                               {QDir::toNativeSeparators(out.PackageFile)});
        return out;
    }
    out.Stage = TSendResult::Built;
    return out;
}

void DeliverSendPackage(QSqlDatabase Db, const TSendRequest& R, TSendResult& out,
                        const TMailDelivery& Mail, const TSoapDelivery& Soap) {
    // Result starts as NotSent, so every early return below reports NotSent unless a channel set
    // something else.
    if (out.Stage != TSendResult::Built) return;
    out.Result = TDelivery::NotSent;
    TExchangeLogEntry& log = out.Journal;
    log.Dir = 0;
    log.CorId = R.CorId;
    log.FileName = QFileInfo(out.PackageFile).fileName();
    // The bytes are read before the delivery: they are what went out.
    QFile f(out.PackageFile);
    if (!f.open(QIODevice::ReadOnly)) {
        out.Error = LangFormat("Не удалось прочитать файл %s|Не вдалося прочитати файл %s",
                               {QDir::toNativeSeparators(out.PackageFile)});
        return;
    }
    log.Bytes = f.readAll();
    f.close();
    // Writes the journal only on an open database; otherwise JournalWritten keeps its earlier
    // value.
    auto journal = [&] {
        if (Db.isOpen())
            out.JournalWritten = WriteExchangeJournal(Db, log, &out.JournalError, &out.JournalTime);
    };
    // Whatever the way ends in, it is recorded beside the journal.
    const auto record = qScopeGuard([&] {
        if (Db.isOpen()) RecordSendResult(Db, R, out);
    });
    if (R.UseSoap) {
        // The package stays in its folder whatever the service answers.
        int code = -1;
        out.Result = Soap ? Soap(out.PackageFile, &code, &out.Error) : TDelivery::NotSent;
        // ServiceCode is set only for a refusal that carries a nonzero code; code 0 leaves it
        // untouched.
        if (out.Result == TDelivery::Refused && code != 0) out.ServiceCode = code;
        // Without an answer the row is journaled too: its bytes are what a resend sends.
        if (out.Result != TDelivery::Delivered && out.Result != TDelivery::Unknown) return;
        if (out.Result == TDelivery::Delivered) out.Stage = TSendResult::Delivered;
        log.Description = QStringLiteral("WEB-сервіс ДМСУ");
        log.Time = out.PackageTime;
        // SentBy 2 marks the web-service channel and 1 mail; ResendJournalPackage picks its
        // channel by this value.
        log.SentBy = 2;
        journal();
        return;
    }
    // Only the first three addresses are considered, with empty entries dropped, and one is picked
    // at random. With three, bounded(3) yields index 0, 1 or 2. If none remain, Recipient keeps
    // its prior value and must still pass the address check.
    QStringList reception = R.ReceptionAddresses.mid(0, 3);
    reception.removeAll(QString());
    if (!reception.isEmpty())
        out.Recipient =
            reception.at(int(QRandomGenerator::global()->bounded(quint32(reception.size()))));
    if (!IsValidEmail(out.Recipient)) {
        out.Error = GetLangText("Не задан адрес таможни|Не задано адресу митниці");
        return;
    }
    out.Result = Mail ? Mail(out.PackageFile, out.Recipient, &out.Error) : TDelivery::NotSent;
    if (out.Result != TDelivery::Delivered && out.Result != TDelivery::Unknown)
        return; // a failed delivery keeps the package; the failure report names its folder
    log.Description = out.Recipient;
    log.Time = QDateTime::currentDateTime();
    log.SentBy = 1;
    journal(); // the journal row keeps the package's bytes, for a resend too
    // An Unknown outcome keeps the file; only a delivered package is removed.
    if (out.Result != TDelivery::Delivered) return; // kept for a look before sending again
    out.Stage = TSendResult::Delivered;
    QFile::remove(out.PackageFile);
}

TDelivery ResendJournalPackage(const TResendRequest& R, const QString& Folder,
                               const TMailDelivery& Mail, const TSoapDelivery& Soap, QString* Error,
                               int* Code) {
    // Only the base name of the stored file name is used, so the file is written straight into
    // Folder.
    const QString name = QFileInfo(R.FileName).fileName();
    // Error and Code are written without a null check, so callers must pass both.
    if (name.isEmpty() || R.Bytes.isEmpty()) {
        *Error = GetLangText("Пакет в журнале пуст|Пакет у журналі порожній");
        return TDelivery::NotSent;
    }
    const QString file = QDir(Folder).filePath(name);
    QFile f(file);
    // Truncates any file of that name, limits it to its owner, and requires every byte written and
    // flushed. The file is left in Folder afterwards.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        !f.setPermissions(QFile::ReadOwner | QFile::WriteOwner) ||
        f.write(R.Bytes) != R.Bytes.size() || !f.flush()) {
        *Error = LangFormat("Не удалось записать файл %s|Не вдалося записати файл %s",
                            {QDir::toNativeSeparators(file)});
        return TDelivery::NotSent;
    }
    f.close();
    // Code is reset to 0 before the web-service call and is not touched on the mail path.
    if (R.SentBy == 2) {
        *Code = 0;
        return Soap ? Soap(file, Code, Error) : TDelivery::NotSent;
    }
    if (!IsValidEmail(R.Recipient)) {
        *Error = GetLangText("Не задан адрес таможни|Не задано адресу митниці");
        return TDelivery::NotSent;
    }
    return Mail ? Mail(file, R.Recipient, Error) : TDelivery::NotSent;
}

bool RecordSendResult(QSqlDatabase Db, const TSendRequest& R, TSendResult& Out) {
    TSendState state = TSendState::NotSent;
    switch (Out.Result) {
    case TDelivery::NotSent:
        state = TSendState::NotSent;
        break;
    case TDelivery::Refused:
        state = TSendState::Refused;
        break;
    case TDelivery::Unknown:
        state = TSendState::Unknown;
        break;
    case TDelivery::Delivered:
        state = TSendState::Sent;
        break;
    }
    const QString to = R.UseSoap ? QStringLiteral("WEB-сервіс ДМСУ") : Out.Recipient;
    // The journal time is passed only when the journal row was written; otherwise it is an invalid
    // QDateTime. The hash covers the bytes that were read for delivery.
    Out.StateWritten = RecordSendOutcome(Db, R.CorId, QFileInfo(Out.PackageFile).fileName(), to,
                                         state, Out.JournalWritten ? Out.JournalTime : QDateTime(),
                                         Sha256Hex(Out.Journal.Bytes), Out.Error);
    return Out.StateWritten;
}

QString EarlierSendsQuestion(QSqlDatabase Db, int CorId) {
    const auto when = [](const QDateTime& T) {
        return T.toString(QStringLiteral("dd.MM.yyyy hh:mm"));
    };
    QStringList lines;
    QSet<QDateTime> described; // journal rows told by their state row
    QList<TExchangeState> sends;
    if (EarlierSends(Db, CorId, sends))
        for (const TExchangeState& e : sends) {
            // Only Sent and Unknown state rows become lines, but the FileTime of every row with a
            // valid time marks its journal row as already described.
            if (e.Outcome == TSendState::Sent)
                lines << LangFormat("%s — %s: принят|%s — %s: прийнято",
                                    {when(e.Recorded), e.Sender});
            else if (e.Outcome == TSendState::Unknown)
                lines << LangFormat("%s — %s: ответ не получен, таможня могла получить пакет|"
                                    "%s — %s: відповіді не отримано, митниця могла отримати пакет",
                                    {when(e.Recorded), e.Sender});
            if (e.FileTime.isValid()) described << e.FileTime;
        }
    QSqlQuery q(Db);
    q.prepare(QStringLiteral(
        "SELECT dir, filetime, description FROM mail_files WHERE cor_id = ? ORDER BY filetime"));
    q.addBindValue(CorId);
    QDateTime answered;
    // Rows come in filetime order, so answered ends as the latest received row. An outgoing row
    // without a matching state time is listed as accepted, with its description as the address.
    // For example, one Sent state at T, an outgoing row at T and a received row at U give one line
    // plus an answer received at U.
    if (q.exec())
        while (q.next()) {
            const QDateTime t = q.value(1).toDateTime();
            if (q.value(0).toInt() == 1)
                answered = t;
            else if (!described.contains(t))
                lines << LangFormat("%s — %s: принят|%s — %s: прийнято",
                                    {when(t), q.value(2).toString()});
        }
    // An empty result means there is nothing earlier to ask about. Received rows alone add no
    // lines, so they also give an empty result.
    if (lines.isEmpty()) return {};
    return GetLangText("Сертификат уже отправлялся:|Сертифікат вже відправлявся:") + u'\n' +
           lines.join(u'\n') + u'\n' +
           (answered.isValid()
                ? LangFormat("Ответ таможни получен %s.|Відповідь митниці отримано %s.",
                             {when(answered)})
                : GetLangText("Ответа таможни нет.|Відповіді митниці немає.")) +
           u'\n' + GetLangText("Отправить его ещё раз?|Відправити його ще раз?");
}

TSendResult SendCertificatePackage(TdmRemote& Remote, const TSendRequest& Request,
                                   const TImfxSigner& Signer, const TMailDelivery& Mail,
                                   const TSoapDelivery& Soap) {
    TSendResult out = BuildSendPackage(Remote, Request, Signer);
    if (out.Stage == TSendResult::Built) {
        QSqlDatabase db = Remote.GetDatabase(kCertAlias);
        DeliverSendPackage(db, Request, out, Mail, Soap);
        // A delivered package whose journal was not written and produced no error met a closed
        // database, and that is reported as the journal error.
        if (out.Stage == TSendResult::Delivered && !out.JournalWritten &&
            out.JournalError.isEmpty())
            out.JournalError =
                GetLangText("нет соединения с базой данных|немає з'єднання з базою даних");
    }
    return out;
}

TDelivery MailDeliveryResult(const TMailReport& Report) {
    switch (Report.Failure) {
    case TSmtpFailure::None:
        // A report with no failure but without Ok counts as NotSent.
        return Report.Ok ? TDelivery::Delivered : TDelivery::NotSent;
    case TSmtpFailure::Refused:
        return TDelivery::Refused;
    case TSmtpFailure::Unknown:
        return TDelivery::Unknown;
    case TSmtpFailure::NotSent:
        break;
    }
    return TDelivery::NotSent;
}
