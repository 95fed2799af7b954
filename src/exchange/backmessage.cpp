/*
 * Collects processed messages by id, together with the attachment names each one owes a receipt
 * for. At the end it sends the receipts and removes the messages. Add keeps one entry per id in
 * first-seen order, and GetAnswer turns an entry's names into the notice text.
 * FinishProcessedMessages lets the mail parameters decide what is done and empties the list on
 * every path.
 */
#include "backmessage.h"

#include "langtext.h"
#include "mailaccount.h"
#include "maildirclient.h"
#include "mailtransport.h"

QString TBackMessage::GetAnswer() const {
    QString body = FBody;
    // Each name ends with a comma, so "a.xml,b.xml," becomes "a.xml\nb.xml\n" and the closing
    // words start a line of their own.
    body.replace(u',', u'\n');
    return GetLangText("Сообщение с вложением|Повідомлення з вкладенням") + u'\n' + body +
           GetLangText("получено и обработано|отримано та оброблено") + u'.';
}

void TProcessedMessages::Add(const QString& MessageID, const QString& MailTo,
                             const QString& FileName, bool Notice, const QString& ServerId) {
    qsizetype i = FIds.indexOf(MessageID);
    if (i < 0) {
        FIds << MessageID;
        TBackMessage m;
        m.FMailTo = MailTo;
        m.FNotice = Notice;
        m.FServerId = ServerId;
        FNotices << m;
        i = FIds.size() - 1;
    }
    TBackMessage& m = FNotices[i];
    // The address, notice flag and server id come from the first Add for an id. Later calls only
    // add names, and an entry without a notice never collects any.
    if (FileName.isEmpty() || !m.FNotice) return;
    const QStringList names = m.FBody.split(u',', Qt::SkipEmptyParts);
    if (!names.contains(FileName, Qt::CaseInsensitive)) m.FBody += FileName + u',';
}

void TProcessedMessages::Clear() {
    FIds.clear();
    FNotices.clear();
}

TFinishResult FinishProcessedMessages(const TMailParams& Params, TProcessedMessages& List) {
    TFinishResult r;
    // The hidden "UseMail" is implied by either box: a ticked box does what it says.
    if (List.IsEmpty() || !(Params.UseMail || Params.NotifyOnSuccess || Params.RemoveOnSuccess)) {
        List.Clear();
        return r;
    }
    if (Params.NotifyOnSuccess) {
        const TMailAccount out = OutgoingAccount(Params);
        for (const TBackMessage& m : List.Notices()) {
            // Entries with no names or no notice get no receipt, but they are still removed below.
            if (!m.FNotice || m.FBody.isEmpty()) continue;
            if (SendReceiptNotice(out, Params.SmtpMailAddr, m.GetAnswer(), m.FMailTo)) {
                ++r.NoticesSent;
                r.Noticed << m.FServerId;
            } else
                ++r.NoticesFailed;
        }
    }
    if (Params.RemoveOnSuccess) {
        // Removal goes to the server or to the mail store according to ReadFromPOP3, over every
        // listed id, including those answered before.
        if (Params.ReadFromPOP3)
            r.Removed =
                DeleteMailMessages(IncomingAccount(Params), Params.UseImap, List.MessageIDs());
        else
            r.Removed = DeleteMaildirMessages(Params.MaildirPath, List.MessageIDs());
    }
    List.Clear();
    return r;
}
