#include "backmessage.h"

#include "langtext.h"
#include "mailaccount.h"
#include "maildirclient.h"
#include "mailtransport.h"

QString TBackMessage::GetAnswer() const {
    QString body = FBody;
    body.replace(u',', QStringLiteral("<br>"));
    return GetLangText("Сообщение с вложением|Повідомлення з вкладенням") + QStringLiteral("<br>") +
           body + GetLangText("получено и обработано|отримано та оброблено") + u'.';
}

void TProcessedMessages::Add(const QString& MessageID, const QString& MailTo,
                             const QString& FileName) {
    qsizetype i = FIds.indexOf(MessageID);
    if (i < 0) {
        FIds << MessageID;
        TBackMessage m;
        m.FMailTo = MailTo;
        FNotices << m;
        i = FIds.size() - 1;
    }
    TBackMessage& m = FNotices[i];
    const QStringList names = m.FBody.split(u',', Qt::SkipEmptyParts);
    if (!names.contains(FileName, Qt::CaseInsensitive)) m.FBody += FileName + u',';
}

void TProcessedMessages::Clear() {
    FIds.clear();
    FNotices.clear();
}

TFinishResult FinishProcessedMessages(const TMailParams& Params, TProcessedMessages& List) {
    TFinishResult r;
    if (List.IsEmpty() || !Params.UseMail) {
        List.Clear();
        return r;
    }
    if (Params.NotifyOnSuccess) {
        const TMailAccount out = OutgoingAccount(Params);
        for (const TBackMessage& m : List.Notices()) {
            if (SendReceiptNotice(out, Params.SmtpMailAddr, m.GetAnswer(), m.FMailTo))
                ++r.NoticesSent;
            else
                ++r.NoticesFailed;
        }
    }
    if (Params.RemoveOnSuccess) {
        if (Params.ReadFromPOP3)
            r.Removed =
                DeleteMailMessages(IncomingAccount(Params), Params.UseImap, List.MessageIDs());
        else
            r.Removed = DeleteMaildirMessages(Params.MaildirPath, List.MessageIDs());
    }
    List.Clear();
    return r;
}
