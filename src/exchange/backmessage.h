// Replies that were processed: the receipt notice each one is owed and their
// removal from the mailbox, done once when the reading window is finished.
#pragma once

#include "mailparams.h"

#include <QList>
#include <QString>
#include <QStringList>

// The receipt notice owed for one processed message.
class TBackMessage {
public:
    QString FMailTo;     // the reply's sender
    QString FBody;       // the processed attachment names, each followed by ","
    bool FNotice = true; // false: answered before, only to be removed
    QString FServerId;   // the mail server's identity of the message, when known

    // "Сообщение с вложением", each name and "получено и обработано." on lines
    // of their own (the notice is plain text, customs may read it by program).
    QString GetAnswer() const;
};

// Processed messages by MessageID, in the order they were processed.
class TProcessedMessages {
public:
    // Enters a message once; a file name is added to its notice once (any case).
    // Notice false: the message was answered before and is only to be removed.
    void Add(const QString& MessageID, const QString& MailTo, const QString& FileName,
             bool Notice = true, const QString& ServerId = {});
    bool IsEmpty() const { return FIds.isEmpty(); }
    const QStringList& MessageIDs() const { return FIds; }
    const QList<TBackMessage>& Notices() const { return FNotices; }
    void Clear();

private:
    QStringList FIds;
    QList<TBackMessage> FNotices;
};

struct TFinishResult {
    int NoticesSent = 0;
    int NoticesFailed = 0;
    int Removed = 0;
    QStringList Noticed; // server ids of the messages whose notice went out
};

// Receipt notices (NotifyOnSuccess) and removal (RemoveOnSuccess, from the
// server or from the mail store) of the listed messages; either box counts as
// UseMail. Failures are only counted; the list is emptied.
TFinishResult FinishProcessedMessages(const TMailParams& Params, TProcessedMessages& List);
