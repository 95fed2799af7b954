// The "mail client" way of reading replies: a local Maildir (the store desktop
// mail clients keep) chosen on the parameters page. Unread messages are listed
// and read without being marked, and can be deleted.
#pragma once

#include "mailmessage.h"
#include "mailprogress.h"

#include <QList>
#include <QString>
#include <QStringList>

// True when Dir is a Maildir (cur, new and tmp below it); false with the reason.
bool TestMaildir(const QString& Dir, QString& Error);
// The unread messages of the configured senders, newest first. MessageID is the
// message's unique name in the store.
QList<TEDSMailMessage> ReadMaildirHeaders(const QString& Dir, const QStringList& Senders,
                                          const TMailProgress& Progress, QString& ErrorText);
// The message saved parts go to Folder (see ExtractMessageParts).
QStringList ReadMaildirContent(const QString& Dir, const QString& MessageID, const QString& Folder,
                               QString& Text);
// Removes the listed messages; the number removed.
int DeleteMaildirMessages(const QString& Dir, const QStringList& MessageIDs);
