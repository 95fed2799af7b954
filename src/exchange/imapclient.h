// An IMAP session for one operation. Messages are read with BODY.PEEK so the
// \Seen flag is never set by reading.
#pragma once

#include "mailaccount.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

struct mailimap;

class TImapClient {
public:
    TImapClient() = default;
    TImapClient(const TImapClient&) = delete;
    TImapClient& operator=(const TImapClient&) = delete;
    ~TImapClient(); // logs out when still connected

    bool Open(const TMailAccount& Account, QString& Error);
    bool ListMailboxes(QStringList& Names, QString& Error);
    bool Create(const QString& Mailbox, QString& Error);
    bool SelectInbox(QString& Error);
    // The selected mailbox's UIDVALIDITY (0 when the server gave none).
    std::uint32_t UidValidity() const;
    // UIDs of the messages without \Seen (All: every message), highest message number first.
    bool UnseenUids(QList<std::uint32_t>& Uids, QString& Error, bool All = false);
    bool FetchHeader(std::uint32_t Uid, QByteArray& Header, QString& Error);
    // The headers of several messages in one command (a message gone since
    // is simply absent from Headers).
    bool FetchHeaders(const QList<std::uint32_t>& Uids, QHash<std::uint32_t, QByteArray>& Headers,
                      QString& Error);
    bool FetchMessage(std::uint32_t Uid, QByteArray& Message, QString& Error);
    bool Copy(std::uint32_t Uid, const QString& Mailbox, QString& Error);
    bool MarkDeleted(std::uint32_t Uid, QString& Error);
    bool Expunge(QString& Error);
    void CloseMailbox();

private:
    QString Fail(int Code) const;
    bool FetchSection(std::uint32_t Uid, bool HeaderOnly, QByteArray& Out, QString& Error);
    // Messages by UID, whole or their headers (BODY.PEEK), in one command.
    bool FetchSections(const QList<std::uint32_t>& Uids, bool HeaderOnly,
                       QHash<std::uint32_t, QByteArray>& Out, QString& Error);
    mailimap* FSession = nullptr;
    bool FSelected = false;
};
