// report: the HTML report of an exchange file (a package or a customs reply),
// on stdout or into a file. Country names come from the configured database
// when it can be reached.
#include "cli.h"
#include "datacache.h"
#include "dmremote.h"
#include "exchangeconfig.h"
#include "exchangereport.h"
#include "msghook.h"

#include <QFile>
#include <QFileInfo>
#include <cstdio>

TSignedOpener CliSignedOpener();

int RunReport(const QStringList& args) {
    const TCliArgs a(args, {QStringLiteral("--out")}, {}, true);
    if (!a.Valid() || a.Positional().size() != 1) return CliUsage();
    const QString file = a.Positional().first();
    if (!QFileInfo(file).isFile()) {
        CliFail(QStringLiteral("%1: no such file").arg(file));
        return cliFailed;
    }
    SetMessageHook([](const TMessageRequest&) { return 1; });
    QString error;
    std::unique_ptr<TDataCache> countries;
    if (CliConnectConfigured(error))
        countries = std::make_unique<TDataCache>(TdmRemote::Instance());
    THtmlProducer report;
    TReportOptions options;
    options.Journal = false;
    options.Opener = CliSignedOpener();
    options.Countries = countries.get();
    // Replies are genuine only when signed by the customs anchors of exchange.xml.
    TExchangeConfig config;
    if (!LoadExchangeConfig(&config, &error)) {
        CliFail(error);
        return cliFailed;
    }
    options.Trust = &config.Trust;
    const TReportResult r = RenderExchangeFile(file, report, options);
    const QByteArray html = HtmlFileBytes(report.Html());
    const QString out = a.Value(QStringLiteral("--out"));
    if (out.isEmpty()) {
        std::fwrite(html.constData(), 1, size_t(html.size()), stdout);
        std::fputc('\n', stdout);
    } else {
        QFile f(out);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(html) != html.size()) {
            CliFail(QStringLiteral("%1: %2").arg(out, f.errorString()));
            return cliFailed;
        }
    }
    if (r.Count < 1) {
        CliFail(QStringLiteral("%1: no document of an exchange file could be shown").arg(file));
        return cliFailed;
    }
    if (!out.isEmpty())
        std::printf("pelmo-admin: %d document(s) of %s reported in %s\n", r.Count, qPrintable(file),
                    qPrintable(out));
    return cliDone;
}
