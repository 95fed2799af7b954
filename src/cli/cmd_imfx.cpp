// export-imfx: a stored certificate as a package file (signed with --signed),
// several (--cert again and again, or --found) one file each in --out-dir;
// import-imfx: package files into the configured database, each in one
// transaction. Both on the configured database, without a display.
#include "clibatch.h"
#include "dmremote.h"
#include "imfxpackage.h"
#include "langtext.h"
#include "msghook.h"
#include "packageverifier.h"

#include <QFileInfo>
#include <climits>
#include <cstdio>

TImfxSigner CliSigner();
TImfxSigner CliBatchSigner();

namespace {

// The package of certificate Cert in Out; the reason when it was not written.
QString exportOne(int Cert, const QString& Out, bool Sign, const TImfxSigner& Signer,
                  int& Members) {
    // A failed build with an empty Error is reported as a signing failure. Members is set only on
    // success.
    const TImfxBuildResult r = BuildImfxPackage(*TdmRemote::Instance(), Cert, Out, Sign, Signer);
    if (!r.Ok)
        return r.Error.isEmpty() ? QStringLiteral("signing failed") : ImfxBuildErrorText(r.Error);
    Members = int(r.Members.size());
    return {};
}

QString exportedLine(int Cert, const QString& Out, int Members) {
    return QStringLiteral("pelmo-admin: certificate %1 written to %2 (%3 members)")
        .arg(Cert)
        .arg(Out)
        .arg(Members);
}

} // namespace

int RunExportImfx(const QStringList& args) {
    const TCliArgs a(args,
                     TCliSelection::Options() +
                         QStringList{QStringLiteral("--out"), QStringLiteral("--out-dir")},
                     {QStringLiteral("--signed")}, false, {QStringLiteral("--cert")});
    const QString out = a.Value(QStringLiteral("--out"));
    const QString dir = a.Value(QStringLiteral("--out-dir"));
    if (!a.Valid()) return CliUsage();
    CliFailOnMessages();
    TCliSelection selection;
    // Exactly one of --out and --out-dir must be given, and a batch selection needs --out-dir.
    // "--out a.imfx --out-dir d" and giving neither are both usage errors.
    if (!selection.Read(a) || out.isEmpty() == dir.isEmpty() ||
        (selection.IsBatch() && dir.isEmpty()))
        return CliUsage();
    // The output folder is checked before the database is connected.
    if (!dir.isEmpty() && !CliCheckOutDir(dir)) return cliFailed;
    QString error;
    if (!CliConnectConfigured(error)) {
        CliFail(error);
        return cliFailed;
    }
    const bool sign = a.Has(QStringLiteral("--signed"));
    // One key read for the whole batch.
    const TImfxSigner signer = !sign           ? TImfxSigner()
                               : dir.isEmpty() ? CliSigner()
                                               : CliBatchSigner();
    // The signer tests false when no signing library could be had. Unsigned exports never reach
    // this check.
    if (sign && !signer) {
        CliFail(QStringLiteral("the signing library is not available"));
        return cliFailed;
    }
    // members is captured by reference and overwritten by each export, so a line only reports the
    // certificate just written.
    int members = 0;
    if (dir.isEmpty()) {
        // Without --out-dir, only the first selected certificate is exported.
        const int cert = selection.FirstId();
        error = exportOne(cert, out, sign, signer, members);
        if (!error.isEmpty()) {
            CliFail(error);
            return cliFailed;
        }
        std::printf("%s\n", qPrintable(exportedLine(cert, out, members)));
        return cliDone;
    }
    QList<TBatchItem> certs;
    // A selection that cannot be resolved to certificates fails the whole command before any file
    // is written.
    if (!selection.Resolve(certs)) return cliFailed;
    return TCliBatch().Run(certs, [&](TBatchItem& Cert) {
        const QString file = CliCertFile(dir, Cert, QStringLiteral(".imfx"));
        // CliWriteWhole hands the writer a path Part to write. The reason for a failed export goes
        // into Cert.Reason, and returning false marks this certificate failed.
        if (!CliWriteWhole(
                file,
                [&](const QString& Part, QString& Reason) {
                    Reason = exportOne(Cert.CorId, Part, sign, signer, members);
                    return Reason.isEmpty();
                },
                Cert.Reason))
            return false;
        TCliBatch::Done(exportedLine(Cert.CorId, file, members));
        return true;
    });
}

int RunImportImfx(const QStringList& args) {
    const TCliArgs a(args, {}, {}, true);
    // At least one package file is required.
    if (!a.Valid() || a.Positional().isEmpty()) return CliUsage();
    CliFailOnMessages();
    QString error;
    if (!CliConnectConfigured(error)) {
        CliFail(error);
        return cliFailed;
    }
    int status = cliDone;
    TImfxImportOptions options;
    // One verifier checks the signatures of every imported file.
    options.Verifier = PackageVerifier();
    for (const QString& file : a.Positional()) {
        const TImfxImportResult r = ImportImfxPackage(*TdmRemote::Instance(), file, options);
        // A positive CorId marks success. A failed file sets the status but the loop goes on, so
        // later files are still imported.
        if (r.CorId > 0) {
            std::printf("pelmo-admin: %s: certificate %d imported, %d client(s) added\n",
                        qPrintable(file), r.CorId, r.ClientsAdded);
            // What was written, cut, not read or skipped, and the signatures.
            std::printf("%s\n", qPrintable(ImfxImportSummaryText(r).replace(QStringLiteral("\r\n"),
                                                                            QStringLiteral("\n"))));
            continue;
        }
        // The failure text is put on one line by turning each CRLF into a space.
        CliFail(
            ImfxImportFailureText(r, file).replace(QStringLiteral("\r\n"), QStringLiteral(" ")));
        status = cliFailed;
    }
    return status;
}
