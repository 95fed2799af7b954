// Where and how each client connects: the port and TLS rules of the outgoing
// and incoming servers, taken from the settings or the parameters page.
#pragma once

#include "mailparams.h"
#include "mailtls.h"

#include <QString>

struct TMailAccount {
    TMailEndpoint End;
    QString User;
    QString Password;
    bool Authenticate = false; // SMTP only: log in before sending
};

// SMTP: an empty or non-numeric port is 25; with TLS port 25 becomes 465,
// 465 is TLS from the first byte and any other port STARTTLS.
TMailAccount SmtpAccount(const QString& Server, const QString& Port, const QString& User,
                         const QString& Password, bool Tls, bool Authenticate,
                         const QString& CAFile);
// POP3: an empty or non-numeric port is 110; with TLS port 110 becomes 995, always
// TLS from the first byte.
TMailAccount Pop3Account(const QString& Server, const QString& Port, const QString& User,
                         const QString& Password, bool Tls, const QString& CAFile);
// IMAP: an empty or non-numeric port is 143, or 993 with TLS; with TLS the
// connection is TLS from the first byte on whatever port is set.
TMailAccount ImapAccount(const QString& Server, const QString& Port, const QString& User,
                         const QString& Password, bool Tls, const QString& CAFile);

TMailAccount OutgoingAccount(const TMailParams& Params);
TMailAccount IncomingAccount(const TMailParams& Params);

// The greeting name: the host name when it holds only ASCII letters, digits and
// "-"; false when the address literal must be sent instead.
bool SmtpGreetingNameValid(const QString& HostName);
