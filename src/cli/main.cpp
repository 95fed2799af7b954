// pelmo-admin: the batch command line over the certificate database, for
// administrators and scripts. Each command lives in a file of its own
// (cmd_*.cpp) and has a line in the table of cli.cpp.
#include "cli.h"
#include "datadir.h"
#include "dmremote.h"
#include "xmlinifile.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdio>
#include <memory>
#include <string_view>

namespace {

void printCommands(std::FILE* out) {
    std::fputs("usage: pelmo-admin COMMAND [OPTIONS]\n"
               "       pelmo-admin COMMAND --help\n\ncommands:\n",
               out);
    for (const TCliCommand& c : CliCommands())
        std::fprintf(out, "  %-16s %s\n", c.name, c.summary);
}

bool isHelp(std::string_view a) {
    return a == "--help" || a == "-h";
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        printCommands(stderr);
        return cliUsage;
    }
    if (isHelp(argv[1])) {
        printCommands(stdout);
        return cliDone;
    }
    const TCliCommand* command = nullptr;
    for (const TCliCommand& c : CliCommands())
        if (std::string_view(argv[1]) == c.name) command = &c;
    if (!command) {
        std::fprintf(stderr, "pelmo-admin: unknown command '%s'\n", argv[1]);
        printCommands(stderr);
        return cliUsage;
    }
    SetCliCommand(command);
    if (argc == 3 && isHelp(argv[2])) {
        std::printf("usage: pelmo-admin %s %s\n%s\n", command->name, command->usage,
                    command->summary);
        if (command->details) std::printf("%s\n", command->details);
        return cliDone;
    }
    std::unique_ptr<QCoreApplication> app;
    if (command->needsGui) {
        // Rendering needs fonts, not a screen.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
            qEnvironmentVariableIsEmpty("DISPLAY") &&
            qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("pelmo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PELMO_VERSION));
    // The settings are the program's: its database, mail, signing library.
    SetProgramBaseName(QStringLiteral("pelmo"));
    SetSettingsWriteReporter(
        [](const QString& text) { std::fprintf(stderr, "pelmo-admin: %s\n", qPrintable(text)); });
    const int rc = command->run(QCoreApplication::arguments().mid(2));
    TdmRemote::ReleaseInstance();
    TdmServer::ReleaseEmbeddedServer();
    return rc;
}
