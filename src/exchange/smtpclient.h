// One SMTP delivery over one connection: greeting, TLS by the port rule, login,
// envelope and data, quit.
#pragma once

#include "mailaccount.h"

#include <QByteArray>
#include <QString>

// How far a failed delivery got: nothing of the message left (no server, a
// cut before the data), the server answered no, or the message was sent and
// its answer never came (the server may have taken it).
enum class TSmtpFailure { None, NotSent, Refused, Unknown };

// False with the reason in the interface language (the server's own answer
// included). The password never appears in it.
bool SmtpSendMessage(const TMailAccount& Account, const QString& From, const QString& To,
                     const QByteArray& Message, QString& Error, TSmtpFailure* Failure = nullptr);
