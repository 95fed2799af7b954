/*
 * Turns the mail settings' text fields into connection accounts for the SMTP, POP3 and IMAP
 * clients. Each protocol function reads the port with a default and applies its TLS port rule. It
 * then hands the pieces to one shared builder, which trims the host and CA file. The Outgoing and
 * Incoming wrappers pick the fields from the stored parameters.
 */
#include "mailaccount.h"

namespace {

// Text that is not a whole number from 1 to 65535 after trimming gives the fallback, so "", "abc"
// and "0" all yield it.
int portOf(const QString& text, int fallback) {
    bool ok = false;
    const int p = text.trimmed().toInt(&ok);
    return ok && p > 0 && p < 65536 ? p : fallback;
}

TMailAccount make(const QString& server, int port, const QString& user, const QString& password,
                  bool tls, bool implicit, const QString& caFile) {
    TMailAccount a;
    a.End.Host = server.trimmed();
    a.End.Port = port;
    a.End.Tls = tls;
    // Implicit TLS survives only when TLS is on, so a plain connection never starts a handshake,
    // whatever the caller passes.
    a.End.Implicit = tls && implicit;
    a.End.CAFile = caFile.trimmed();
    a.User = user;
    a.Password = password;
    return a;
}

} // namespace

TMailAccount SmtpAccount(const QString& Server, const QString& Port, const QString& User,
                         const QString& Password, bool Tls, bool Authenticate,
                         const QString& CAFile) {
    int port = portOf(Port, 25);
    // Only the default plain port is moved. With TLS, port 587 stays and gets STARTTLS, while an
    // empty field becomes 25, then 465 with implicit TLS.
    if (Tls && port == 25) port = 465;
    TMailAccount a = make(Server, port, User, Password, Tls, port == 465, CAFile);
    a.Authenticate = Authenticate;
    return a;
}

TMailAccount Pop3Account(const QString& Server, const QString& Port, const QString& User,
                         const QString& Password, bool Tls, const QString& CAFile) {
    int port = portOf(Port, 110);
    if (Tls && port == 110) port = 995;
    // POP3 with TLS is always implicit, on 995 or on any other port set.
    return make(Server, port, User, Password, Tls, true, CAFile);
}

TMailAccount ImapAccount(const QString& Server, const QString& Port, const QString& User,
                         const QString& Password, bool Tls, const QString& CAFile) {
    return make(Server, portOf(Port, Tls ? 993 : 143), User, Password, Tls, true, CAFile);
}

TMailAccount OutgoingAccount(const TMailParams& p) {
    return SmtpAccount(p.SmtpServer, p.SmtpPort, p.SmtpUser, p.SmtpPassword, p.SmtpSSL,
                       p.SmtpAuthenticate, p.MailCAFile);
}

TMailAccount IncomingAccount(const TMailParams& p) {
    return p.UseImap ? ImapAccount(p.POP3Server, p.POP3Port, p.POP3User, p.POP3Pswd, p.Pop3SSL,
                                   p.MailCAFile)
                     : Pop3Account(p.POP3Server, p.POP3Port, p.POP3User, p.POP3Pswd, p.Pop3SSL,
                                   p.MailCAFile);
}

bool SmtpGreetingNameValid(const QString& HostName) {
    if (HostName.isEmpty()) return false;
    for (QChar c : HostName) {
        const char16_t u = c.unicode();
        if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
              u == '-'))
            return false;
    }
    return true;
}
