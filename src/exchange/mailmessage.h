// One message as a mailbox listing sees it, and the address routines every
// comparison and every server goes through.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

struct TEDSMailMessage {
    QString FromName;
    QString FromAddr;
    QString Subject;
    QString DateTimeStr; // "yyyy.mm.dd hh:nn"
    QString MessageID;   // the UIDL (POP3), the UID (IMAP), the file's key (Maildir)
    QString ServerId;    // the same with its mailbox, to know a message met before
    QByteArray Stream;   // filled by the import manager
    QString Attachment;
    QString MailTo;
    QString LoadMessage;
    bool ReadError = false;
    QString Verdict; // why an opened message is not answered: not genuine, or received before

    // DateTimeStr as a DOS date-time: 0 when empty, the current time when it
    // does not read as a date.
    std::uint32_t FileTime() const;
};

// "smtp:" and then "smtp :" removed once (any case), doubled blanks halved
// until none is left, trimmed.
QString NormalizeMailAddress(const QString& Address);

// A reply is taken when its sender's address is one of Senders (normalised,
// any case). The display name is not looked at: anyone can set it.
bool SenderMatches(const QString& FromAddr, const QStringList& Senders);

// The DOS date-time of a local date and time; 0 when it cannot be encoded.
std::uint32_t DosDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second);
