// export-imfx: a stored certificate as a package file (signed with --signed);
// import-imfx: package files into the configured database, each in one
// transaction. Both on the configured database, without a display.
#include "cli.h"
#include "dmremote.h"
#include "imfxpackage.h"
#include "langtext.h"
#include "msghook.h"
#include "packageverifier.h"

#include <QFileInfo>
#include <climits>
#include <cstdio>

TImfxSigner CliSigner();

int RunExportImfx(const QStringList& args) {
    const TCliArgs a(args, {QStringLiteral("--cert"), QStringLiteral("--out")},
                     {QStringLiteral("--signed")});
    int cert = 0;
    const QString out = a.Value(QStringLiteral("--out"));
    if (!a.Valid() || !a.Number(QStringLiteral("--cert"), 1, INT_MAX, cert) || out.isEmpty())
        return CliUsage();
    CliFailOnMessages();
    QString error;
    if (!CliConnectConfigured(error)) {
        CliFail(error);
        return cliFailed;
    }
    const bool sign = a.Has(QStringLiteral("--signed"));
    const TImfxSigner signer = sign ? CliSigner() : TImfxSigner();
    if (sign && !signer) {
        CliFail(QStringLiteral("the signing library is not available"));
        return cliFailed;
    }
    const TImfxBuildResult r = BuildImfxPackage(*TdmRemote::Instance(), cert, out, sign, signer);
    if (!r.Ok) {
        CliFail(r.Error.isEmpty() ? QStringLiteral("signing failed") : ImfxBuildErrorText(r.Error));
        return cliFailed;
    }
    std::printf("pelmo-admin: certificate %d written to %s (%d members)\n", cert, qPrintable(out),
                int(r.Members.size()));
    return cliDone;
}

int RunImportImfx(const QStringList& args) {
    const TCliArgs a(args, {}, {}, true);
    if (!a.Valid() || a.Positional().isEmpty()) return CliUsage();
    CliFailOnMessages();
    QString error;
    if (!CliConnectConfigured(error)) {
        CliFail(error);
        return cliFailed;
    }
    int status = cliDone;
    TImfxImportOptions options;
    options.Verifier = PackageVerifier();
    for (const QString& file : a.Positional()) {
        const TImfxImportResult r = ImportImfxPackage(*TdmRemote::Instance(), file, options);
        if (r.CorId > 0) {
            std::printf("pelmo-admin: %s: certificate %d imported, %d client(s) added\n",
                        qPrintable(file), r.CorId, r.ClientsAdded);
            // What was written, cut, not read or skipped, and the signatures.
            std::printf("%s\n", qPrintable(ImfxImportSummaryText(r).replace(QStringLiteral("\r\n"),
                                                                            QStringLiteral("\n"))));
            continue;
        }
        CliFail(
            ImfxImportFailureText(r, file).replace(QStringLiteral("\r\n"), QStringLiteral(" ")));
        status = cliFailed;
    }
    return status;
}
