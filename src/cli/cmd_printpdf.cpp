// print-pdf: renders a stored certificate (mode 1 data only, 2 blank only, 3
// data on the blank, the default) or its statement (0 by destination, 1 EFTA,
// 2 EU) to a PDF at true size, on the configured database, without a display.
#include "cli.h"
#include "dmremote.h"
#include "langtext.h"
#include "msghook.h"
#include "previewprinter.h"
#include "render.h"

#include <climits>
#include <cstdio>

int RunPrintPdf(const QStringList& args) {
    const TCliArgs a(args, {QStringLiteral("--cert"), QStringLiteral("--mode"), QStringLiteral("--statement"),
                            QStringLiteral("--out")});
    int cert = 0, mode = 3, statement = -1;
    const QString out = a.Value(QStringLiteral("--out"));
    const bool modeGiven = a.Has(QStringLiteral("--mode"));
    const bool statementGiven = a.Has(QStringLiteral("--statement"));
    if (!a.Valid() || !a.Number(QStringLiteral("--cert"), 1, INT_MAX, cert) || out.isEmpty() ||
        (modeGiven && !a.Number(QStringLiteral("--mode"), 1, 3, mode)) ||
        (statementGiven && !a.Number(QStringLiteral("--statement"), 0, 2, statement)) ||
        (modeGiven && statementGiven))
        return CliUsage();
    // Nothing may wait for a person: a box of a lower layer becomes a line on stderr.
    SetMessageHook([](const TMessageRequest& r) {
        CliFail(r.text);
        return 1;
    });
    QString error;
    if (!CliConnectConfigured(error)) {
        CliFail(error);
        return cliFailed;
    }
    TCertRenderer renderer(*TdmRemote::Instance(), cert);
    TPrintPages pages;
    bool ok = false;
    if (statement >= 0) {
        TStatementGeometry g; // A4, 10 mm margins
        ok = BuildStatementPages(renderer, pages, statement, g);
    } else {
        ok = BuildCertificatePages(renderer, pages, mode);
    }
    if (!ok) {
        CliFail(QStringLiteral("certificate %1 not rendered: %2").arg(cert).arg(GetLangText(renderer.LastError())));
        return cliFailed;
    }
    if (!SavePagesAsPdf(pages, out, &error)) {
        CliFail(GetLangText(error));
        return cliFailed;
    }
    std::printf("pelmo-admin: %d page(s) written to %s\n", int(pages.size()), qPrintable(out));
    return cliDone;
}
