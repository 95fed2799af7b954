// What every pelmo-admin command shares: the table of commands, argument
// parsing with the usage rules, failure lines, the configured database.
//
// Conventions: exit status 0 done, 1 failed (one line on stderr saying why),
// 2 wrong usage (the command's usage on stderr). `pelmo-admin --help` lists
// the commands, `pelmo-admin COMMAND --help` shows one command's usage.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <span>

class TdmRemote;
struct TMainParams;

enum TCliStatus { cliDone = 0, cliFailed = 1, cliUsage = 2 };

struct TCliCommand {
    const char* name;
    const char* usage;   // options after the command name, "" when it takes none
    const char* summary; // one line for the command list
    // Runs with the arguments after the command name; QGuiApplication exists when
    // needsGui, else QCoreApplication.
    int (*run)(const QStringList& args);
    bool needsGui;
    const char* details = nullptr; // more lines for COMMAND --help
};

// The commands, in the order of the list (cli.cpp).
std::span<const TCliCommand> CliCommands();

// One line on stderr: "pelmo-admin: COMMAND: text".
void CliFail(const QString& text);
// The usage of the running command on stderr; returns cliUsage.
int CliUsage();
// The command being run (for the messages above).
void SetCliCommand(const TCliCommand* command);

// "--name value" options and "--flag" switches. Unknown options, a missing
// value, a repeated option (unless it is one of repeatable) or a stray argument
// make it invalid; positional arguments are allowed only when asked for.
class TCliArgs {
public:
    TCliArgs(const QStringList& args, const QStringList& valueOptions,
             const QStringList& flags = {}, bool positional = false,
             const QStringList& repeatable = {});
    bool Valid() const { return FValid; }
    bool Has(const QString& name) const { return FValues.contains(name) || FFlags.contains(name); }
    // The first value of an option.
    QString Value(const QString& name, const QString& fallback = QString()) const {
        return FValues.contains(name) ? FValues.value(name).first() : fallback;
    }
    // Every value of an option, in the order given.
    QStringList Values(const QString& name) const { return FValues.value(name); }
    // A whole number within [lo, hi]; false when absent or not one.
    bool Number(const QString& name, int lo, int hi, int& value) const;
    const QStringList& Positional() const { return FPositional; }

private:
    bool FValid = true;
    QHash<QString, QStringList> FValues;
    QStringList FFlags;
    QStringList FPositional;
};

// Connects the process-wide database client to the database of the settings
// file (server or embedded). Unlike the program there is no fallback: a batch
// run works on the configured database or fails. False with the reason.
bool CliConnectConfigured(QString& error);

// The program's settings from its settings file (pelmo.ini); the interface
// language of the messages follows them.
TMainParams CliMainParams();

// Nothing may wait for a person: a message box of a lower layer becomes a line
// on stderr.
void CliFailOnMessages();
// CliConnectConfigured, then the settings' language for the messages; false
// once the reason is on stderr.
bool CliOpenConfigured();
