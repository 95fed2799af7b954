// apply-descriptor: a schema descriptor file of this computer applied to the
// configured database (server or embedded), or with --dry-run only the changes
// it would make listed. The file is left where it is; the program itself
// applies "version.xml" of the database's folder at start-up.
#include "cli.h"
#include "dmremote.h"
#include "schemapatch.h"

#include <cstdio>

int RunApplyDescriptor(const QStringList& args) {
    const TCliArgs a(args, {}, {QStringLiteral("--dry-run")}, true);
    if (!a.Valid() || a.Positional().size() != 1) return CliUsage();
    QString error;
    if (!CliConnectConfigured(error)) {
        CliFail(error);
        return cliFailed;
    }
    const bool dry = a.Has(QStringLiteral("--dry-run"));
    TDescriptorReport report;
    error = ApplySchemaDescriptorFile(*TdmRemote::Instance(), a.Positional().first(), &report, dry);
    if (!error.isEmpty()) {
        CliFail(error);
        return cliFailed;
    }
    if (dry) {
        // The statements that would run, nothing run.
        std::printf("pelmo-admin: dry run, nothing changed; %lld changes planned\n",
                    qint64(report.planned.size()));
        for (const QString& line : std::as_const(report.planned))
            std::printf("%s\n", qPrintable(line));
        if (!report.skippedTables.isEmpty())
            std::printf("pelmo-admin: not in the database, skipped: %s\n",
                        qPrintable(report.skippedTables.join(u' ')));
        return cliDone;
    }
    const QString changed =
        report.changedTables.isEmpty() ? QStringLiteral("none") : report.changedTables.join(u' ');
    std::printf("pelmo-admin: descriptor applied; tables changed: %s\n", qPrintable(changed));
    if (!report.skippedTables.isEmpty())
        std::printf("pelmo-admin: not in the database, skipped: %s\n",
                    qPrintable(report.skippedTables.join(u' ')));
    return cliDone;
}
