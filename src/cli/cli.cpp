/*
 * Holds the table of pelmo-admin commands and the helpers every command's run function shares.
 * Failure and usage lines carry the name of the command stored by SetCliCommand, and TCliArgs
 * parses options. The other helpers reach the database and settings named in pelmo.ini.
 * CliOpenConfigured connects first and only then reads the settings, whose language the later
 * messages follow. CliFailOnMessages turns any message request of a lower layer into a failure
 * line, so nothing waits for input.
 */
#include "cli.h"

#include "datadir.h"
#include "dmremote.h"
#include "langtext.h"
#include "mainparams.h"
#include "msghook.h"
#include "secretstore.h"
#include "xmlinifile.h"

#include <cstdio>

// Declared here so that kCommands can take their addresses.
int RunApplyDescriptor(const QStringList& args);
int RunFiles(const QStringList& args);
int RunCreateSchema(const QStringList& args);
int RunPrintPdf(const QStringList& args);
int RunExportImfx(const QStringList& args);
int RunImportImfx(const QStringList& args);
int RunImportGoods(const QStringList& args);
int RunReport(const QStringList& args);
int RunTestMail(const QStringList& args);
int RunSend(const QStringList& args);
int RunReadReplies(const QStringList& args);
int RunSplit(const QStringList& args);
int RunList(const QStringList& args);

namespace {

// Spliced by string-literal concatenation into the usage of print-pdf, export-imfx and send, so
// the three show the same search options.
#define SEARCH_USAGE "--found TEXT [--state STATE] [--from YYYY-MM-DD] [--to YYYY-MM-DD]"
// Ends both BATCH_DETAILS and the details of send, so every batch command states the same exit
// statuses.
#define BATCH_OUTCOME                                                                              \
    "Each certificate is done on its own: stdout has one line for each one\n"                      \
    "done, stderr at the end names each certificate that failed (id and number) and why.\n"        \
    "Exit status: 0 every certificate done; 1 any failed, or the search found none;\n"             \
    "2 wrong usage."
// name is placed between literals, so it must itself be a string literal such as "ID_NUMBER.pdf".
#define BATCH_DETAILS(name)                                                                        \
    "Several certificates: --cert again for each, or the certificates --found finds (with\n"       \
    "--state, --from, --to as list finds them), one file each in the folder --out-dir,\n"          \
    "named " name " (the id, then the number with every character other than a letter\n"           \
    "or a digit as '-'); a file of that name is replaced, a failed one is not "                    \
    "written.\n" BATCH_OUTCOME

// A new command: a file of its own with its Run function, and a line here.
const TCliCommand kCommands[] = {
    {"create-schema", "[--server HOST[:PORT]|/SOCKET/DIR[:PORT]] [--database NAME] [--user NAME]",
     "create the tables and reference data on an empty PostgreSQL database", RunCreateSchema,
     false},
    {"print-pdf",
     "--cert ID [--mode 1|2|3 | --statement 0|1|2] --out FILE.pdf [--partial]\n"
     "       pelmo-admin print-pdf (--cert ID --cert ID... | " SEARCH_USAGE ") "
     "[--mode 1|2|3 | --statement 0|1|2] --out-dir DIR [--partial]",
     "render a stored certificate or its statement to PDF; fails when goods do not fit unless "
     "--partial",
     RunPrintPdf, true, BATCH_DETAILS("ID_NUMBER.pdf")},
    {"split", "--cert ID",
     "move the goods that do not fit the printed goods box to a new certificate", RunSplit, true},
    {"apply-descriptor", "[--dry-run] FILE",
     "apply a schema descriptor file to the configured database; --dry-run lists the changes "
     "without making them",
     RunApplyDescriptor, false},
    {"files", "put LOCAL [NAME] | get NAME [LOCAL] | list [PATTERN] | rm NAME",
     "the files beside the configured database (data folder or server table), as every workstation "
     "sees them",
     RunFiles, false},
    {"export-imfx",
     "--cert ID --out FILE.imfx [--signed]\n"
     "       pelmo-admin export-imfx (--cert ID --cert ID... | " SEARCH_USAGE ") "
     "--out-dir DIR [--signed]",
     "save a stored certificate as an electronic copy (package file)", RunExportImfx, false,
     BATCH_DETAILS("ID_NUMBER.imfx") "\nThe signing key is read once for the batch."},
    {"import-imfx", "FILE.imfx...", "read electronic copies into the configured database",
     RunImportImfx, false},
    {"import-goods",
     "--cert ID WORKBOOK (--scheme NAME | --rows FIRST-LAST --name COL --weight COL [--unit COL] "
     "[--inv-num CELL|COL] [--inv-date CELL|COL]) [--sheet N] [--hidden include|skip] [--keep]",
     "fill a certificate's goods from a workbook as the goods import window does", RunImportGoods,
     false},
    {"report", "FILE [--out FILE.html]",
     "the HTML report of an exchange file (package or customs reply)", RunReport, false},
    {"test-mail", "[--outgoing] [--incoming]",
     "check the outgoing and incoming mail servers of the settings", RunTestMail, false},
    {"send",
     "--cert ID [--cert ID...] [--soap|--mail] [--sender ADDRESS] [--add-office CODE] "
     "[--allow-unfilled]\n"
     "       pelmo-admin send " SEARCH_USAGE " [--soap|--mail] [--sender ADDRESS] "
     "[--add-office CODE] [--allow-unfilled]",
     "send a stored certificate to customs the configured way and journal it", RunSend, false,
     "Several certificates: --cert again for each, or the certificates --found finds (with\n"
     "--state, --from, --to as list finds them). They are sent one by one with the signing\n"
     "key read once; one that went to customs before is sent again, as with one --cert, and\n"
     "named at the end. " BATCH_OUTCOME},
    {"read-replies", "[--process [--out DIR]]",
     "list the customs replies of the configured mailbox; --process reports, journals and answers "
     "them",
     RunReadReplies, false},
    {"list", "[--found TEXT] [--state STATE] [--from YYYY-MM-DD] [--to YYYY-MM-DD]",
     "the certificates, one tab-separated line each: id, number, date, exporter, consignee, state",
     RunList, false},
};

// While this is null, CliFail prints no command name and CliUsage prints nothing but still returns
// cliUsage.
const TCliCommand* g_command = nullptr;

} // namespace

// The span covers the whole array, so the order of the list is the order of the entries above.
std::span<const TCliCommand> CliCommands() {
    return kCommands;
}

void SetCliCommand(const TCliCommand* command) {
    g_command = command;
}

void CliFail(const QString& text) {
    // One line: a reason with line breaks would read as several failures.
    QString line = text.simplified();
    // With print-pdf set the line reads "pelmo-admin: print-pdf: reason"; before any command is
    // set it reads "pelmo-admin: reason".
    if (g_command)
        std::fprintf(stderr, "pelmo-admin: %s: %s\n", g_command->name, qPrintable(line));
    else
        std::fprintf(stderr, "pelmo-admin: %s\n", qPrintable(line));
}

// Returns cliUsage in every case, so a caller can return its result directly as the exit status.
int CliUsage() {
    if (g_command)
        std::fprintf(stderr, "usage: pelmo-admin %s %s\n", g_command->name, g_command->usage);
    return cliUsage;
}

// Walks the arguments once, trying valueOptions, then flags, then positional, so a name in both
// lists is taken as a value option. The first bad argument sets FValid false and stops parsing,
// which leaves whatever was collected so far incomplete.
TCliArgs::TCliArgs(const QStringList& args, const QStringList& valueOptions,
                   const QStringList& flags, bool positional, const QStringList& repeatable) {
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (valueOptions.contains(a)) {
            // A value option as the last argument has no value, and a second occurrence is refused
            // unless it is repeatable. The next argument is taken as the value even if it starts
            // with "--": with --out a value option, "--out --cert" makes "--cert" the value.
            if (i + 1 >= args.size() || (FValues.contains(a) && !repeatable.contains(a))) {
                FValid = false;
                return;
            }
            FValues[a] << args[++i];
        } else if (flags.contains(a)) {
            // A flag given twice makes the whole argument list invalid, just as a repeated value
            // option does.
            if (FFlags.contains(a)) {
                FValid = false;
                return;
            }
            FFlags << a;
        } else if (positional && !a.startsWith(QLatin1String("--"))) {
            FPositional << a;
        } else {
            FValid = false;
            return;
        }
    }
}

// Only the first value is read. With lo 1 and hi 3, "--mode 2" sets value to 2, while "--mode 4"
// or "--mode x" returns false and leaves value unchanged.
bool TCliArgs::Number(const QString& name, int lo, int hi, int& value) const {
    if (!FValues.contains(name)) return false;
    bool ok = false;
    const int v = Value(name).toInt(&ok);
    if (!ok || v < lo || v > hi) return false;
    value = v;
    return true;
}

// Reads DataBaseSettings from pelmo.ini in the data folder. An empty ServerName selects the
// embedded database; any other text names the server. The stored password goes through
// UnprotectSecret, and Database keeps TServerLogin's default when the key is absent.
bool CliConnectConfigured(QString& error) {
    TXmlIniFile ini(DataDir() + QStringLiteral("/pelmo.ini"), QStringLiteral("pelmo"));
    const QString section = QStringLiteral("DataBaseSettings");
    const QString server = ini.ReadString(section, QStringLiteral("ServerName")).trimmed();
    const int transport = ini.ReadInteger(section, QStringLiteral("Transport"), 0);
    TServerLogin login;
    login.Database = ini.ReadString(section, QStringLiteral("Database"), login.Database);
    login.User = ini.ReadString(section, QStringLiteral("User"));
    login.Password = UnprotectSecret(ini.ReadString(section, QStringLiteral("Password")));
    TdmRemote& remote = *TdmRemote::Instance();
    remote.SetLogin(login);
    remote.SetStartImmediate(true);
    if (server.isEmpty()) {
        TdmServer* embedded = TdmServer::StartEmbeddedServer(DefaultAliases(), 0);
        if (!embedded) {
            error = QStringLiteral("cannot open the embedded database");
            return false;
        }
        // An embedded server that is not active gets transport mode -1 before its mode and name
        // are handed to the client.
        if (!embedded->Active()) embedded->SetTransportMode(-1);
        remote.SetConnectionParams(0, embedded->TransportMode(), embedded->ServerName());
    } else {
        // A stored Transport of 0 is passed as 0; every other value, such as 2, is passed as 1.
        remote.SetConnectionParams(1, transport == 0 ? 0 : 1, server);
    }
    // Both must hold: TestAliases must return 0 and the client must be active. Either failure is
    // told with the client's last error.
    if (TestAliases(remote, DefaultAliases()) != 0 || !remote.Active()) {
        error = QStringLiteral("cannot connect to the certificate database: %1")
                    .arg(remote.LastError());
        return false;
    }
    return true;
}

// Reads the private settings of the main section. As a side effect it sets the process-wide
// language, so messages made after this call use the settings' language.
TMainParams CliMainParams() {
    TXmlIniFile ini(DataDir() + QStringLiteral("/pelmo.ini"), QStringLiteral("pelmo"));
    QStringList pairs;
    ini.ReadSectionValues(kMainSection, QStringLiteral("PrivateSettings"), pairs);
    const TMainParams p = MainParamsFromPairs(pairs);
    SetCurrentLanguage(p.Language);
    return p;
}

void CliFailOnMessages() {
    // Each request is answered with 1 at once, after its text goes to stderr as a failure line.
    SetMessageHook([](const TMessageRequest& r) {
        CliFail(r.text);
        return 1;
    });
}

// A connection failure is told before CliMainParams runs, so it is in whatever language was set
// before. Only the language effect of the settings is kept here; the returned settings are
// dropped.
bool CliOpenConfigured() {
    QString error;
    if (!CliConnectConfigured(error)) {
        CliFail(error);
        return false;
    }
    CliMainParams();
    return true;
}
