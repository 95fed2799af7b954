/*
 * Handles customs replies from a mailbox or a maildir. ReadReplyHeaders lists the candidates.
 * OpenMailMessage fetches one message into a temporary folder and hands each attachment to
 * ProcessExchangeFile. That method renders the file and checks the journal for an earlier receipt.
 * A new file is journaled together with a state row of server id, digest, sender and verdict.
 * Messages whose files all went through are added to FProcessed, and Finish passes them to
 * FinishProcessedMessages and marks their notices sent. OpenJournalFile shows a stored file
 * without journaling, using the verdict kept at receipt through FStored.
 */
#include "replyprocessor.h"

#include "connectioncutter.h"
#include "dmremote.h"
#include "edslibrary.h"
#include "langtext.h"
#include "mailaccount.h"
#include "maildirclient.h"
#include "mailmime.h"
#include "mailtransport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <exception>

// Order is kept, blanks are dropped and duplicates are removed without regard to case. For
// example, " a@x " and "A@X" with MailTo "b@y" give a@x and b@y.
QStringList ReplySenders(const QStringList& CustomsAddresses, const TMailParams& Params) {
    QStringList out;
    for (const QString& a : CustomsAddresses + QStringList{Params.MailTo}) {
        const QString t = a.trimmed();
        if (!t.isEmpty() && !out.contains(t, Qt::CaseInsensitive)) out << t;
    }
    return out;
}

// A date that does not parse as "yyyy.MM.dd hh:mm" falls back to the current time.
QDateTime MessageFileTime(const TEDSMailMessage& Message) {
    const QDateTime t =
        QDateTime::fromString(Message.DateTimeStr, QStringLiteral("yyyy.MM.dd hh:mm"));
    return t.isValid() ? t : QDateTime::currentDateTime();
}

QList<TEDSMailMessage> ReadReplyHeaders(const TMailParams& Params, const QStringList& Senders,
                                        const TMailProgress& Progress, QString& ErrorText,
                                        std::shared_ptr<TConnectionCutter> Cutter) {
    // A maildir read does not use the cutter.
    if (!Params.ReadFromPOP3)
        return ReadMaildirHeaders(Params.MaildirPath, Senders, Progress, ErrorText);
    TMailAccount account = IncomingAccount(Params);
    account.End.Cutter = std::move(Cutter);
    // "ForceReadMail": also the messages another mail client has already read.
    return ReadMailHeaders(account, Params.UseImap, Senders, Progress, ErrorText,
                           Params.ForceReadMail);
}

TReplyProcessor::TReplyProcessor(const TMailParams& Params, TdmRemote* Remote)
    : FParams(Params), FRemote(Remote) {}

// With no remote at all, an invalid QSqlDatabase is passed on to the queries.
QSqlDatabase TReplyProcessor::Db() const {
    TdmRemote* remote = FRemote ? FRemote : TdmRemote::Instance();
    return remote ? remote->GetDatabase(kCertAlias) : QSqlDatabase();
}

namespace {

// The time the journal gave a row written elsewhere (the main window): the
// first row of that file at or after the asked time that no state row claims.
QDateTime JournalTimeOf(QSqlDatabase Db, const TExchangeLogEntry& E) {
    // The seconds are rounded down to even: 12:30:47 becomes 12:30:46.
    const QDateTime t = E.Time;
    const QDateTime from(t.date(),
                         QTime(t.time().hour(), t.time().minute(), t.time().second() / 2 * 2));
    QSqlQuery q(Db);
    q.prepare(QStringLiteral("SELECT filetime FROM mail_files WHERE dir = ? AND filename = ? AND "
                             "description = ? AND cor_id = ? AND filetime >= ? ORDER BY filetime"));
    q.addBindValue(E.Dir);
    q.addBindValue(E.FileName.left(255));
    q.addBindValue(E.Description.left(255));
    q.addBindValue(E.CorId);
    q.addBindValue(from);
    if (!q.exec()) return {};
    // Rows come in time order, and the first one with no state row wins. A failed query or no free
    // row gives an invalid time.
    while (q.next()) {
        const QDateTime at = q.value(0).toDateTime();
        std::optional<TExchangeState> claimed;
        if (FindByJournal(Db, E.Dir, at, claimed) && !claimed) return at;
    }
    return {};
}

QString KnownText(const TExchangeState& S) {
    return LangFormat("Файл уже получен %s и записан в журнал: повторно не записывается и не "
                      "подтверждается|Файл вже отримано %s і записано до журналу: повторно не "
                      "записується і не підтверджується",
                      {S.Recorded.toString(QStringLiteral("dd.MM.yyyy hh:mm"))});
}

} // namespace

QString TReplyProcessor::ProcessExchangeFile(const QString& FileName, TEDSMailMessage* Message,
                                             bool DeleteAfter, bool NoJournal,
                                             THtmlProducer& Report, bool* Processed,
                                             TFileOutcome* Outcome) {
    // FInLoadProgress is true for the whole call and is cleared on every exit, exceptions
    // included.
    struct TLoadMark {
        bool& Flag;
        explicit TLoadMark(bool& f) : Flag(f) { Flag = true; }
        ~TLoadMark() { Flag = false; }
    } mark(FInLoadProgress);
    if (Processed) *Processed = false;
    TFileOutcome outcome = TFileOutcome::Failed;
    QString error;
    // The per-file fields are cleared so the caller never reads a verdict left from an earlier
    // file.
    FLastVerdict.clear();
    FLastOwed.clear();
    Report.clear();
    if (FileName.isEmpty()) {
        error = GetLangText("Не найден присоединенный файл|Не знайдено приєднаний файл");
    } else if (!QFileInfo(FileName).isFile()) {
        error = QStringLiteral("Файл <%1> не ").arg(FileName) +
                GetLangText("извлечен из письма|отримано з повідомлення");
    } else {
        try {
            TReportOptions options;
            if (Message) {
                options.Sender =
                    Message->FromName.isEmpty() ? Message->FromAddr : Message->FromName;
                options.FileTime = MessageFileTime(*Message);
            }
            // Journaling needs a message; OpenJournalFile passes none.
            options.Journal = !NoJournal && Message;
            options.Opener =
                Opener ? Opener : [](const QString& Signed, const QString& Target, QString* Error) {
                    return EdsOpenSigned(Signed, Target, true, Error);
                };
            options.Countries = Countries;
            options.Trust = &Trust;
            // Received before: by the message's server id, else by digest and sender.
            QByteArray bytes;
            {
                QFile f(FileName);
                // A file that cannot be opened, or is larger than 512 MiB, leaves bytes empty.
                if (f.open(QIODevice::ReadOnly) && f.size() <= (512ll << 20)) bytes = f.readAll();
            }
            const QString digest = Sha256Hex(bytes);
            const QString sender = Message ? Message->FromAddr : QString();
            std::optional<TExchangeState> known;
            QString why;
            if (options.Journal) {
                const QSqlDatabase db = Db();
                // A lookup failure sets the error, which skips rendering below.
                if (!FindReceived(db, Message->ServerId, digest, sender, known, &why))
                    error = LangFormat(
                        "Файл %s не записан в журнал: %s|Файл %s не записано до журналу: %s",
                        {QFileInfo(FileName).fileName(), why});
                // A message seen before may hold another file not yet received.
                if (known && !Message->ServerId.isEmpty() &&
                    !FindReceived(db, {}, digest, sender, known, &why))
                    known.reset();
            }
            // FStored, set by OpenJournalFile, supplies the stored verdict when the journal gave
            // none.
            if (!known && FStored) known = FStored;
            if (known && known->Verify != TVerifyState::Unchecked) {
                options.Stored = known->Verify;
                options.StoredSigner = known->Signer;
                options.StoredReason = known->Reason;
            }
            // Without journaling, the earlier receipt served only to give the stored verdict; the
            // file is just shown.
            if (!options.Journal) known.reset();
            const TReportResult r =
                error.isEmpty() ? RenderExchangeFile(FileName, Report, options) : TReportResult();
            if (!error.isEmpty()) {
            } else if (known) {
                // Shown with the verdict of its receipt, below a line saying so.
                Report.insert(1, QStringLiteral("<p>%1</p>").arg(Escaped(KnownText(*known))));
                // What was not genuine then is not now: it stays where it is.
                const bool genuine = known->Verify == TVerifyState::Valid ||
                                     known->Verify == TVerifyState::Unchecked;
                outcome = genuine ? TFileOutcome::Known : TFileOutcome::Untrusted;
                // Journaled by another reader whose notice did not go out: still owed.
                if (genuine && !known->NoticeSent) FLastOwed = known->FileName;
                FLastVerdict = genuine ? KnownText(*known) : UntrustedBannerText(known->Reason);
            } else if (options.Journal && r.Journal) {
                QSqlDatabase db = Db();
                QDateTime stored;
                // A Journal hook does not report the stored time, so the time is then found
                // through JournalTimeOf.
                bool written = Journal ? Journal(*r.Journal, &why)
                                       : WriteExchangeJournal(db, *r.Journal, &why, &stored);
                if (written && !stored.isValid()) stored = JournalTimeOf(db, *r.Journal);
                TExchangeState state;
                // Dir 1 marks a received file.
                state.Dir = 1;
                state.FileTime = stored;
                state.CorId = r.Journal->CorId;
                state.ServerId = Message->ServerId;
                state.FileName = r.Journal->FileName;
                state.Sender = sender;
                state.Sha256 = digest;
                // A file without a reply is stored as Unchecked.
                state.Verify = r.HasReply ? r.Verify : TVerifyState::Unchecked;
                state.Signer = r.Signer;
                state.Reason = r.Reason;
                // Without its state row the file would be journaled again next time.
                if (written && !RecordExchangeState(db, state, &why)) written = false;
                if (!written) {
                    error = LangFormat(
                        "Файл %s не записан в журнал: %s|Файл %s не записано до журналу: %s",
                        {QFileInfo(FileName).fileName(), why});
                } else {
                    // A file without a reply counts as processed; a reply that is not genuine
                    // counts as Untrusted.
                    outcome = !r.HasReply || r.Genuine() ? TFileOutcome::Processed
                                                         : TFileOutcome::Untrusted;
                    if (outcome == TFileOutcome::Untrusted)
                        FLastVerdict = UntrustedBannerText(r.Reason);
                    if (Processed) *Processed = outcome == TFileOutcome::Processed;
                    if (Received)
                        Received({r.Journal->FileName, Message->ServerId, r.Journal->CorId,
                                  r.HasReply, r.Genuine(), r.ActionCode});
                }
            } else {
                outcome = TFileOutcome::Shown;
            }
        } catch (const std::exception& e) {
            error = LangFormat(
                "При обрабоке файла %s возникла ошибка %s|При обробці файлу %s виникла помилка %s",
                {FileName, QString::fromLocal8Bit(e.what())});
        }
    }
    // Any error forces Failed, whatever outcome had been set before.
    if (!error.isEmpty()) outcome = TFileOutcome::Failed;
    if (!error.isEmpty() && Message)
        Message->Stream += QStringLiteral("<br>%1<br>").arg(error.toHtmlEscaped()).toUtf8();
    // The file is removed on success and on failure alike.
    if (DeleteAfter && !FileName.isEmpty()) QFile::remove(FileName);
    if (Outcome) *Outcome = outcome;
    return error;
}

bool TReplyProcessor::OpenMailMessage(TEDSMailMessage& M, QString& Html) {
    // A message fetched again starts with a clean error record.
    M.Stream.clear();
    M.ReadError = false;
    M.Attachment.clear();
    M.Verdict.clear();
    // The temporary folder and anything left in it are removed when the method returns.
    QTemporaryDir folder;
    QString text;
    QStringList files;
    if (!folder.isValid())
        text = GetLangText("Нет временной папки|Немає тимчасової теки");
    else if (FParams.ReadFromPOP3) {
        TMailAccount account = IncomingAccount(FParams);
        account.End.Cutter = Cutter;
        files = ReadMailContent(account, FParams.UseImap, M.MessageID, folder.path(), text);
    } else
        files = ReadMaildirContent(FParams.MaildirPath, M.MessageID, folder.path(), text);
    // With no files, the reader's own text is the error when it gave one; otherwise a generic text
    // is used.
    if (files.isEmpty()) {
        const QString error = !text.isEmpty()
                                  ? text
                                  : GetLangText(" Ошибка получения содержимого сообщения| Помилка "
                                                "отримання вмісту повідомлення");
        M.Stream = error.toHtmlEscaped().toUtf8();
        M.ReadError = true;
        Html = QString::fromUtf8(M.Stream);
        return false;
    }
    // Every file of the message must be a genuine decision (or received
    // before) for the message to be answered and removed.
    bool all = true;
    QString names;
    QStringList done, reports;
    for (const QString& file : files) {
        const QString name = QFileInfo(file).fileName();
        names += name + u',';
        THtmlProducer report;
        TFileOutcome outcome = TFileOutcome::Failed;
        const QString error = ProcessExchangeFile(file, &M, true, false, report, nullptr, &outcome);
        if (!error.isEmpty()) {
            M.ReadError = true;
            QFile::remove(file);
        } else {
            reports << report.Html();
        }
        // A processed file adds its name. A known file adds the file whose notice is still owed,
        // if any. A known file with nothing owed adds nothing and still keeps all true. Any other
        // outcome makes all false.
        if (outcome == TFileOutcome::Processed)
            done << name;
        else if (outcome == TFileOutcome::Known && !FLastOwed.isEmpty())
            done << FLastOwed;
        else if (outcome != TFileOutcome::Known)
            all = false;
        // Not genuine says more than received before.
        if (outcome == TFileOutcome::Untrusted ||
            (outcome == TFileOutcome::Known && M.Verdict.isEmpty()))
            M.Verdict = FLastVerdict;
    }
    if (!reports.isEmpty()) M.LoadMessage = reports.join(u'\n');
    // For example, with one Processed file and one Known file with nothing owed, done holds one
    // name, so Add is called once with true.
    if (all && !M.ReadError) {
        // Answered before: removed when the settings say so, not answered again.
        if (done.isEmpty()) FProcessed.Add(M.MessageID, M.FromAddr, {}, false, M.ServerId);
        for (const QString& name : done)
            FProcessed.Add(M.MessageID, M.FromAddr, name, true, M.ServerId);
    }
    // Drops the trailing comma: "a.xml,b.xml," becomes "a.xml,b.xml".
    names.chop(1);
    M.Attachment = names;
    Html = M.ReadError ? QString::fromUtf8(M.Stream) : M.LoadMessage;
    return all && !M.ReadError;
}

QString TReplyProcessor::OpenJournalFile(const QString& FileName, const QByteArray& Bytes, int Dir,
                                         const QDateTime& Time) {
    // A name that cleans down to empty is rejected like a missing file.
    const QString name = SafeAttachmentName(FileName);
    QTemporaryDir folder;
    THtmlProducer report;
    QString error;
    if (name.isEmpty() || !folder.isValid()) {
        error = GetLangText("Не найден присоединенный файл|Не знайдено приєднаний файл");
    } else {
        const QString path = folder.filePath(name);
        QFile f(path);
        // A short write counts as an error.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(Bytes) != Bytes.size())
            error = f.errorString();
        f.close();
        if (error.isEmpty()) {
            // The verdict stored at receipt, not one made today.
            std::optional<TExchangeState> stored;
            // FStored holds the receipt's verdict only for the one call below and is reset right
            // after it.
            if (Time.isValid()) FindByJournal(Db(), Dir, Time, stored);
            if (stored && stored->Verify != TVerifyState::Unchecked) FStored = stored;
            // No message and NoJournal make this a pure display; the file is deleted afterwards.
            error = ProcessExchangeFile(path, nullptr, true, true, report);
            FStored.reset();
        }
    }
    // Returns the report's HTML, or the escaped error text.
    return error.isEmpty() ? report.Html() : error.toHtmlEscaped();
}

TFinishResult TReplyProcessor::Finish() {
    TFinishResult r = FinishProcessedMessages(FParams, FProcessed);
    // MarkNoticeSent runs for each noticed id, and its result is not checked.
    for (const QString& id : r.Noticed)
        MarkNoticeSent(Db(), id);
    return r;
}
