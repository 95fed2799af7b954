/*
 * Carries out the exchange's mail operations. It sends messages and receipt notices through SMTP,
 * with the MIME built by BuildMimeMessage. It lists headers, fetches a message and deletes
 * messages over POP3 or IMAP, and tests servers. Each call opens its own client session and closes
 * it before returning. The MessageID that ReadMailHeaders fills in is what ReadMailContent and
 * DeleteMailMessages take back. Over POP3 it is the UIDL, with duplicate UIDLs dropped. Over IMAP
 * it is the UID in decimal.
 */
#include "mailtransport.h"

#include "imapclient.h"
#include "langtext.h"
#include "mailmime.h"
#include "pop3client.h"
#include "smtpclient.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString testCaption(const QString& server) {
    return LangFormat("Тест подключения к серверу %s|Тест підключення до серверу %s",
                      {server, server});
}

// Ok is true exactly when the error is empty. The text is either the connection-settings hint or
// the error shown after a heading.
TMailReport testReport(const QString& server, const QString& error) {
    TMailReport r;
    r.Caption = testCaption(server);
    r.Ok = error.isEmpty();
    r.Error = error;
    r.Text =
        r.Ok ? GetLangText("Указанные параметры соединения можно сохранить.|"
                           "Зазначні параметри з'єднання можно зберегти.")
             : LangFormat("Ошибка соединения с сервером\r\n%s|Помилка з'єднання з сервером\r\n%s",
                          {error});
    return r;
}

// The UIDL of each message number (index n - 1); an id the server gives to
// more than one message is dropped for all of them.
QStringList PopUidls(const TPop3Client& Pop, int Count) {
    // Index n - 1 holds message n. For UIDLs a, b, a the result is empty, b, empty. Empty UIDLs
    // are not counted.
    QStringList ids;
    QHash<QString, int> times;
    for (int n = 1; n <= Count; ++n) {
        ids << QString::fromLatin1(Pop.Uidl(n));
        if (!ids.last().isEmpty()) ++times[ids.last()];
    }
    for (QString& id : ids)
        if (times.value(id) > 1) id.clear();
    return ids;
}

QString contentError(const QString& error) {
    return GetLangText(
               " Ошибка получения содержимого сообщения:| Помилка отримання вмісту повідомлення:") +
           u' ' + error;
}

} // namespace

// Both addresses are normalised first. A test message goes to the sender's own address with a
// fixed subject and a body naming the SMTP host and port. The report's text lists the attached
// file names.
TMailReport SendMailMessage(const TMailAccount& Account, bool Test, const QStringList& Files,
                            const QString& Subject, const QString& Recipient,
                            const QString& SenderAddress) {
    const QString recipient = NormalizeMailAddress(Recipient);
    const QString sender = NormalizeMailAddress(SenderAddress);
    TOutgoingMail mail;
    mail.FromAddr = sender;
    // With no account user, the sender's address also serves as the display name.
    mail.FromName = Account.User.isEmpty() ? sender : Account.User;
    if (Test) {
        mail.Subject = QStringLiteral("тест PELMO");
        mail.To = sender;
        mail.HasText = true;
        mail.Text = FormatText(QStringLiteral("тест PELMO SMTP-сервер %s Порт %d"),
                               {Account.End.Host, Account.End.Port});
    } else {
        mail.Subject = Subject;
        mail.To = recipient;
    }
    mail.Files = Files;
    QString error;
    // Starts as NotSent, so a message that could not be built (SMTP never called) is reported as
    // NotSent.
    TSmtpFailure failure = TSmtpFailure::NotSent;
    const QByteArray message = BuildMimeMessage(mail, error);
    // An empty message means BuildMimeMessage failed, for example on an unreadable file. Its
    // reason is already in error, and no connection is made.
    const bool ok =
        !message.isEmpty() && SmtpSendMessage(Account, sender, mail.To, message, error, &failure);

    TMailReport r;
    r.Ok = ok;
    r.Error = error;
    r.Failure = ok ? TSmtpFailure::None : failure;
    // A test returns the connection-test report, and the Failure value set above is dropped.
    if (Test) return testReport(Account.End.Host, ok ? QString() : error);
    r.Caption = GetLangText("Электронные сообщения|Електронні повідомлення");
    QStringList names;
    for (const QString& f : Files)
        names << QFileInfo(f).fileName();
    QString t;
    if (ok) {
        t = GetLangText("Сообщение|Повідомлення") + u' ';
        if (!Files.isEmpty())
            t += (Files.size() == 1
                      ? GetLangText("c присоединенным файлом|з приєднаним файлом")
                      : GetLangText("с присоединенными файлами :|з приєднаними файлами :")) +
                 u'\n' + names.join(u'\n') + u'\n';
        t += GetLangText("отправлено получателю|відправлено отримувачу") + QStringLiteral(" : ") +
             recipient;
    } else {
        t = GetLangText("Возникла ошибка|Виникла помилка");
        t += error.isEmpty() ? QStringLiteral(" ") : u'\n' + error + u'\n';
        t += GetLangText("при отправке сообщения |при відправленні повідомлення") + u'\n';
        t += u' ' + GetLangText("по эдектронной почте|електронною поштою");
        t += GetLangText(" получателю| отримувачу") + QStringLiteral(" : ") + recipient;
        if (!Files.isEmpty()) {
            const bool one = Files.size() == 1;
            t += u'\n' + (one ? GetLangText("Присоединенный файл|Приєднаний файл")
                              : GetLangText("Присоединенные файлы :|Приєднані файли :"));
            t += u'\n' + names.join(u'\n') + u'\n';
            // The failure text says the attachments remain in the folder of the first file.
            t += (one ? GetLangText("сохранен|збережено") : GetLangText("сохранены|збережені")) +
                 u' ' + GetLangText("в папке:|у теку:") + u'\n' +
                 QDir::toNativeSeparators(QFileInfo(Files.first()).absolutePath());
        }
    }
    r.Text = t;
    return r;
}

// No attachments, only the body text. The error text is not returned, only whether sending
// succeeded.
bool SendReceiptNotice(const TMailAccount& Account, const QString& SenderAddress,
                       const QString& Body, const QString& Recipient) {
    TOutgoingMail mail;
    mail.FromAddr = NormalizeMailAddress(SenderAddress);
    mail.FromName = Account.User.isEmpty() ? mail.FromAddr : Account.User;
    mail.To = NormalizeMailAddress(Recipient);
    mail.Subject = GetLangText("Уведомление о получении|Повідомлення про отримання");
    mail.HasText = true;
    mail.Text = Body;
    QString error;
    const QByteArray message = BuildMimeMessage(mail, error);
    return !message.isEmpty() && SmtpSendMessage(Account, mail.FromAddr, mail.To, message, error);
}

QString NoNewMailText(const QString& Host) {
    return LangFormat("Новые сообщения на сервере %s отсутствуют|Нові "
                      "повідомлення на сервері %s відсутні",
                      {Host});
}

// With no senders to match, no connection is made. The Progress callback may set stop to end the
// listing early. The final progress(0, -1) is sent on every path past the sender check.
QList<TEDSMailMessage> ReadMailHeaders(const TMailAccount& Account, bool UseImap,
                                       const QStringList& Senders, const TMailProgress& Progress,
                                       QString& ErrorText, bool AllMessages) {
    QList<TEDSMailMessage> out;
    ErrorText.clear();
    if (Senders.isEmpty()) return out;
    bool stop = false;
    const auto progress = [&](int total, int index) {
        if (Progress) Progress(total, index, stop);
    };
    if (!UseImap) {
        TPop3Client pop;
        int count = 0;
        if (pop.Open(Account, ErrorText) && pop.Count(count, ErrorText)) {
            const QStringList uidls = PopUidls(pop, count);
            progress(count, 1);
            // Newest first, from the highest message number down. done counts the steps, so the
            // first header reports (count, 1) and the last reports (count, count).
            for (int n = count, done = 1; n >= 1 && !stop; --n, ++done) {
                QByteArray header;
                // A failed TOP ends the listing. Headers already matched are kept, ErrorText holds
                // the reason, and QUIT is skipped.
                if (!pop.Top(n, header, ErrorText)) break;
                TEDSMailMessage m = ParseMailHeaders(header);
                // The header's Message-ID may be missing or repeated: the UIDL is the identity.
                m.MessageID = uidls.value(n - 1);
                if (!m.MessageID.isEmpty())
                    m.ServerId = QStringLiteral("pop3://%1@%2/%3")
                                     .arg(Account.User, Account.End.Host, m.MessageID);
                if (SenderMatches(m.FromAddr, Senders)) out << m;
                progress(count, done);
            }
            if (ErrorText.isEmpty()) pop.Quit(ErrorText);
        }
    } else {
        TImapClient imap;
        QList<std::uint32_t> unseen;
        if (imap.Open(Account, ErrorText) && imap.SelectInbox(ErrorText) &&
            imap.UnseenUids(unseen, ErrorText, AllMessages)) {
            // An empty inbox listing is reported through ErrorText with the no-new-mail text, not
            // as a connection error.
            if (unseen.isEmpty()) {
                ErrorText = NoNewMailText(Account.End.Host);
            } else {
                // One step more than there are messages: step 1 is the initial report and message
                // i is step i + 2. For example, 3 unseen messages give total 4 with steps 1 to 4.
                const int total = static_cast<int>(unseen.size()) + 1;
                progress(total, 1);
                // Headers come in batches (one round trip each); a stop still
                // ends the listing after the current message.
                constexpr int kBatch = 50;
                QHash<std::uint32_t, QByteArray> batch;
                for (int i = 0; i < unseen.size() && !stop; ++i) {
                    // A new batch is fetched at indexes 0, 50, 100 ... For example, i = 50 fetches
                    // the UIDs at indexes 50 to 99.
                    if (i % kBatch == 0 &&
                        !imap.FetchHeaders(unseen.mid(i, kBatch), batch, ErrorText))
                        break;
                    const auto header = batch.constFind(unseen[i]);
                    if (header == batch.cend()) { // removed meanwhile
                        progress(total, i + 2);
                        continue;
                    }
                    TEDSMailMessage m = ParseMailHeaders(*header);
                    if (SenderMatches(m.FromAddr, Senders)) {
                        // The IMAP UID becomes MessageID. The ServerId also carries UIDVALIDITY,
                        // so it names the message only within that mailbox generation.
                        m.MessageID = QString::number(unseen[i]);
                        m.ServerId = QStringLiteral("imap://%1@%2/%3/%4")
                                         .arg(Account.User, Account.End.Host)
                                         .arg(imap.UidValidity())
                                         .arg(unseen[i]);
                        out << m;
                    }
                    progress(total, i + 2);
                }
            }
            imap.CloseMailbox();
        }
    }
    progress(0, -1);
    return out;
}

// Fetches the whole message by its MessageID and hands it to ExtractMessageParts, which saves
// attachments into Folder and fills Text. On any failure Text holds the error and the list is
// empty.
QStringList ReadMailContent(const TMailAccount& Account, bool UseImap, const QString& MessageID,
                            const QString& Folder, QString& Text) {
    Text.clear();
    QString error;
    QByteArray message;
    if (!UseImap) {
        TPop3Client pop;
        int count = 0;
        if (pop.Open(Account, error) && pop.Count(count, error)) {
            bool found = false;
            // An empty id gives -1. An id not in the list gives indexOf -1 + 1 = 0. Both fail the
            // n > 0 test.
            const int n = MessageID.isEmpty() ? -1 : PopUidls(pop, count).indexOf(MessageID) + 1;
            if (n > 0) found = pop.Retr(n, message, error);
            if (!found && error.isEmpty())
                error = GetLangText("сообщение не найдено|повідомлення не знайдено");
            // QUIT is sent only after a successful RETR.
            if (found) pop.Quit(error);
        }
    } else {
        bool ok = false;
        // The id must parse as an unsigned integer. Anything else is reported as not found without
        // connecting.
        const std::uint32_t uid = MessageID.toUInt(&ok);
        TImapClient imap;
        if (!ok)
            error = GetLangText("сообщение не найдено|повідомлення не знайдено");
        else if (imap.Open(Account, error) && imap.SelectInbox(error)) {
            imap.FetchMessage(uid, message, error);
            imap.CloseMailbox();
        }
    }
    // An empty message covers every failure path. The error may itself be empty, and then only the
    // heading is shown.
    if (message.isEmpty()) {
        Text = contentError(error);
        return {};
    }
    return ExtractMessageParts(message, Folder, Text);
}

// Returns how many messages were removed. Any failure that stops the removal from being committed
// returns 0.
int DeleteMailMessages(const TMailAccount& Account, bool UseImap, const QStringList& MessageIDs) {
    if (MessageIDs.isEmpty()) return 0;
    QString error;
    int removed = 0;
    if (!UseImap) {
        TPop3Client pop;
        int count = 0;
        if (!pop.Open(Account, error) || !pop.Count(count, error)) return 0;
        // Only the listed UIDLs; a message without its own UIDL is never touched.
        const QStringList uidls = PopUidls(pop, count);
        // Walks from the highest message number down to 1.
        for (int n = count; n >= 1; --n) {
            const QString uidl = uidls.value(n - 1);
            if (uidl.isEmpty() || !MessageIDs.contains(uidl)) continue;
            if (!pop.Dele(n, error)) return 0; // no QUIT: the server keeps every message
            ++removed;
        }
        // POP3 deletions take effect only at QUIT, so a failed QUIT reports 0.
        return pop.Quit(error) ? removed : 0;
    }
    TImapClient imap;
    if (!imap.Open(Account, error)) return 0;
    QStringList boxes;
    bool refuse = false;
    // Copies go to the refuse mailbox only when listing succeeded and the mailbox exists or was
    // just created. Otherwise messages are deleted without a copy.
    if (imap.ListMailboxes(boxes, error))
        refuse = boxes.contains(kRefuseMailbox) || imap.Create(kRefuseMailbox, error);
    if (!imap.SelectInbox(error)) return 0;
    for (const QString& id : MessageIDs) {
        bool ok = false;
        const std::uint32_t uid = id.toUInt(&ok);
        if (!ok) continue;
        // The copy's result is not checked, so a message is marked deleted even if the copy
        // failed.
        if (refuse) imap.Copy(uid, kRefuseMailbox, error);
        if (imap.MarkDeleted(uid, error)) ++removed;
    }
    // Marks become removals only through EXPUNGE, so its failure reports 0.
    if (removed > 0 && !imap.Expunge(error)) removed = 0;
    imap.CloseMailbox();
    return removed;
}

// POP3 passes when login and QUIT succeed. IMAP also needs the mailbox listing to succeed, and an
// empty listing is reported as an error.
TMailReport TestIncomingServer(const TMailAccount& Account, bool UseImap) {
    QString error;
    if (!UseImap) {
        TPop3Client pop;
        if (pop.Open(Account, error)) pop.Quit(error);
    } else {
        TImapClient imap;
        QStringList boxes;
        if (imap.Open(Account, error) && imap.ListMailboxes(boxes, error) && boxes.isEmpty())
            error =
                GetLangText("на сервере нет почтовых ящиков|на сервері немає поштових скриньок");
    }
    return testReport(Account.End.Host, error);
}
