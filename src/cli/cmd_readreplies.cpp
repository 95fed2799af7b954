// read-replies: the customs replies waiting in the configured mailbox (or mail
// store), one line each: sender, subject, date. With --process each is
// fetched, reported and journaled as the import manager does it; processed
// replies get their receipt notice and are removed as the settings say.
// --out keeps each message's report as an HTML file in a folder.
#include "cli.h"
#include "datacache.h"
#include "dmremote.h"
#include "exchangeconfig.h"
#include "mailboxlock.h"
#include "mailtransport.h"
#include "mainparams.h"
#include "msghook.h"
#include "replyprocessor.h"

#include <QDir>
#include <QFile>
#include <cstdio>

TSignedOpener CliSignedOpener();

namespace {

QString OneLine(const QString& Text) {
    QString t = Text;
    t.replace(u'\t', u' ');
    return t.simplified();
}

} // namespace

int RunReadReplies(const QStringList& args) {
    const TCliArgs a(args, {QStringLiteral("--out")}, {QStringLiteral("--process")});
    if (!a.Valid() || (a.Has(QStringLiteral("--out")) && !a.Has(QStringLiteral("--process"))))
        return CliUsage();
    SetMessageHook([](const TMessageRequest&) { return 1; });
    const TMailParams params = CliMainParams().Mail;
    TExchangeConfig config;
    QString error;
    if (!LoadExchangeConfig(&config, &error)) {
        CliFail(error);
        return cliFailed;
    }
    if (params.ReadFromPOP3 && params.POP3Server.isEmpty()) {
        CliFail(QStringLiteral("no incoming mail server in the settings"));
        return cliFailed;
    }
    if (params.ReadFromPOP3 && params.POP3PswdLost) {
        CliFail(QStringLiteral(
            "the stored incoming mail password cannot be read by this user; enter it again"));
        return cliFailed;
    }
    const QString out = a.Value(QStringLiteral("--out"));
    if (!out.isEmpty() && !QDir().mkpath(out)) {
        CliFail(QStringLiteral("%1: the folder cannot be made").arg(out));
        return cliFailed;
    }
    const bool process = a.Has(QStringLiteral("--process"));
    std::unique_ptr<TDataCache> countries;
    if (process) {
        // Received files are journaled: without the database nothing is processed.
        if (!CliConnectConfigured(error)) {
            CliFail(error);
            return cliFailed;
        }
        countries = std::make_unique<TDataCache>(TdmRemote::Instance());
    }

    // One reader of the mailbox at a time: the import manager or the watch may have it.
    TMailboxLock lock;
    switch (lock.TryLock(&error)) {
    case TMailboxLock::TState::Held:
        CliFail(QStringLiteral("the mailbox is being read by another program (the import manager "
                               "or the mail watch); try again later"));
        return cliFailed;
    case TMailboxLock::TState::Failed:
        CliFail(error);
        return cliFailed;
    case TMailboxLock::TState::Taken:
        break;
    }
    const QStringList senders = ReplySenders(config.CustomsAddresses(), params);
    QList<TEDSMailMessage> list = ReadReplyHeaders(params, senders, {}, error);
    // IMAP says so when nothing is unseen: that is an empty mailbox, not a failure.
    if (list.isEmpty() && !error.isEmpty() &&
        !(params.ReadFromPOP3 && params.UseImap &&
          error == NoNewMailText(IncomingAccount(params).End.Host))) {
        CliFail(error);
        return cliFailed;
    }
    if (list.isEmpty()) {
        std::printf("pelmo-admin: no replies from %s\n",
                    qPrintable(senders.join(QStringLiteral(", "))));
        return cliDone;
    }

    TReplyProcessor processor(params, TdmRemote::Instance());
    processor.Opener = CliSignedOpener();
    processor.Countries = countries.get();
    processor.Trust = config.Trust;
    int failed = 0, number = 0;
    for (TEDSMailMessage& m : list) {
        ++number;
        const QString line =
            QStringLiteral("%1\t%2\t%3")
                .arg(OneLine(m.FromAddr), OneLine(m.Subject), OneLine(m.DateTimeStr));
        if (!process) {
            std::printf("%s\n", qPrintable(line));
            continue;
        }
        QString html;
        const bool done = processor.OpenMailMessage(m, html);
        if (!out.isEmpty()) {
            QFile f(QDir(out).filePath(QStringLiteral("reply%1.html").arg(number)));
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(HtmlFileBytes(html));
        }
        // Received before: answered and journaled then, not again.
        QString outcome =
            m.Verdict.isEmpty() ? QStringLiteral("processed") : QStringLiteral("received before");
        if (!done) {
            ++failed;
            outcome = QStringLiteral("not processed");
            if (!m.Verdict.isEmpty()) outcome += QStringLiteral(": ") + OneLine(m.Verdict);
            if (m.ReadError)
                outcome += QStringLiteral(": ") + OneLine(QString::fromUtf8(m.Stream).replace(
                                                      QStringLiteral("<br>"), QStringLiteral(" ")));
        }
        std::printf("%s\t%s\t%s\n", qPrintable(line), qPrintable(OneLine(m.Attachment)),
                    qPrintable(outcome));
    }
    if (process) {
        const int entered = int(processor.Processed().MessageIDs().size());
        const TFinishResult r = processor.Finish();
        if ((params.UseMail || params.NotifyOnSuccess || params.RemoveOnSuccess) && entered > 0)
            std::printf(
                "pelmo-admin: %d receipt notice(s) sent, %d failed; %d message(s) removed\n",
                r.NoticesSent, r.NoticesFailed, r.Removed);
        if (failed > 0) {
            CliFail(QStringLiteral("%1 of %2 replies could not be processed")
                        .arg(failed)
                        .arg(list.size()));
            return cliFailed;
        }
    }
    return cliDone;
}
