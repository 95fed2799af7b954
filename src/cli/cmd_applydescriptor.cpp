// apply-descriptor: a schema descriptor file of this computer applied to the
// configured database (server or embedded). The file is left where it is; the
// program itself applies "version.xml" of the database's folder at start-up.
#include "cli.h"
#include "dmremote.h"
#include "schemapatch.h"

#include <cstdio>

int RunApplyDescriptor(const QStringList& args) {
    const TCliArgs a(args, {}, {}, true);
    if (!a.Valid() || a.Positional().size() != 1)
        return CliUsage();
    QString error;
    if (!CliConnectConfigured(error)) {
        CliFail(error);
        return cliFailed;
    }
    TDescriptorReport report;
    error = ApplySchemaDescriptorFile(*TdmRemote::Instance(), a.Positional().first(), &report);
    if (!error.isEmpty()) {
        CliFail(error);
        return cliFailed;
    }
    const QString changed = report.changedTables.isEmpty() ? QStringLiteral("none") : report.changedTables.join(u' ');
    std::printf("pelmo-admin: descriptor applied; tables changed: %s\n", qPrintable(changed));
    if (!report.skippedTables.isEmpty())
        std::printf("pelmo-admin: not in the database, skipped: %s\n", qPrintable(report.skippedTables.join(u' ')));
    return cliDone;
}
