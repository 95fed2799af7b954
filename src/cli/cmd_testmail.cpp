// test-mail: checks the mail servers of the settings the way the parameters
// page's test buttons do: a test message from the sender to itself over the
// outgoing server, and a login to the incoming one (or a look at the mail
// store when replies are read from it). --outgoing or --incoming checks one side.
#include "cli.h"
#include "datadir.h"
#include "langtext.h"
#include "maildirclient.h"
#include "mailtransport.h"
#include "mainparams.h"
#include "xmlinifile.h"

#include <cstdio>

// Checks the outgoing side first and the incoming side second, and stops at the first failure with
// cliFailed. With neither flag both sides run. With both flags each Has is true, so both sides run
// as well.
int RunTestMail(const QStringList& args) {
    const TCliArgs a(args, {}, {QStringLiteral("--outgoing"), QStringLiteral("--incoming")});
    if (!a.Valid()) return CliUsage();
    const bool both = !a.Has(QStringLiteral("--outgoing")) && !a.Has(QStringLiteral("--incoming"));
    const TMailParams p = CliMainParams().Mail;

    if (both || a.Has(QStringLiteral("--outgoing"))) {
        // Each settings check runs before any connection is tried, so a missing server or an
        // unreadable password fails before any network traffic.
        if (p.SmtpServer.isEmpty()) {
            CliFail(QStringLiteral("no outgoing mail server in the settings"));
            return cliFailed;
        }
        if (p.SmtpPasswordLost) {
            CliFail(QStringLiteral(
                "the stored outgoing mail password cannot be read by this user; enter it again"));
            return cliFailed;
        }
        const TMailAccount account = OutgoingAccount(p);
        // Unlike a package send, this call passes true and no files, subject or recipient. Only
        // the configured sender address is given, and the success line reports the message as sent
        // to that address.
        const TMailReport r = SendMailMessage(account, true, {}, {}, {}, p.SmtpMailAddr);
        if (!r.Ok) {
            CliFail(QStringLiteral("outgoing %1:%2: %3")
                        .arg(account.End.Host)
                        .arg(account.End.Port)
                        .arg(r.Error));
            return cliFailed;
        }
        std::printf("pelmo-admin: outgoing %s:%d: test message sent to %s\n",
                    qPrintable(account.End.Host), account.End.Port, qPrintable(p.SmtpMailAddr));
    }
    if (both || a.Has(QStringLiteral("--incoming"))) {
        // When replies are not read over POP3, the mail store check replaces the server login. The
        // early cliDone skips nothing, because the incoming side is the last check.
        if (!p.ReadFromPOP3) {
            QString error;
            if (!TestMaildir(p.MaildirPath, error)) {
                CliFail(QStringLiteral("mail store: %1").arg(error));
                return cliFailed;
            }
            std::printf("pelmo-admin: mail store %s: ok\n", qPrintable(p.MaildirPath));
            return cliDone;
        }
        if (p.POP3Server.isEmpty()) {
            CliFail(QStringLiteral("no incoming mail server in the settings"));
            return cliFailed;
        }
        if (p.POP3PswdLost) {
            CliFail(QStringLiteral(
                "the stored incoming mail password cannot be read by this user; enter it again"));
            return cliFailed;
        }
        const TMailAccount account = IncomingAccount(p);
        const TMailReport r = TestIncomingServer(account, p.UseImap);
        // UseImap picks both the protocol of the test and the label used in the failure and
        // success lines.
        const char* proto = p.UseImap ? "IMAP" : "POP3";
        if (!r.Ok) {
            CliFail(QStringLiteral("incoming %1 %2:%3: %4")
                        .arg(QLatin1String(proto), account.End.Host)
                        .arg(account.End.Port)
                        .arg(r.Error));
            return cliFailed;
        }
        std::printf("pelmo-admin: incoming %s %s:%d: login ok\n", proto,
                    qPrintable(account.End.Host), account.End.Port);
    }
    return cliDone;
}
