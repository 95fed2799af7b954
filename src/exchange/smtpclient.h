// One SMTP delivery over one connection: greeting, TLS by the port rule, login,
// envelope and data, quit.
#pragma once

#include "mailaccount.h"

#include <QByteArray>
#include <QString>

// False with the reason in the interface language (the server's own answer
// included). The password never appears in it.
bool SmtpSendMessage(const TMailAccount& Account, const QString& From, const QString& To,
                     const QByteArray& Message, QString& Error);
