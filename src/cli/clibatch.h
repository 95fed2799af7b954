// Commands over several certificates: which ones (--cert given again and
// again, or those the list's search finds), one file each in an output
// folder, and what failed told once at the end.
//
// Exit status of a batch: 0 every certificate done, 1 any failed or the search
// found none, 2 wrong usage.
#pragma once

#include "certbatch.h"
#include "certrepository.h"
#include "certsearch.h"
#include "certstate.h"
#include "cli.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The list's search as options: --found TEXT --state STATE --from DATE --to DATE.
struct TCliSearch {
    TCertSearch Search;
    std::optional<TCertState> State;
    bool Given = false; // any of the options
};
QStringList CliSearchOptions();
// Reads the options; a date or state that is none is told: false (wrong usage).
bool CliReadSearch(const TCliArgs& Args, TCliSearch& Out);
// The certificates found on the connected database, in the list's order;
// false once the reason is told.
bool CliFindCerts(const TCliSearch& Search, QList<TCertListRow>& Rows);

// The certificates of a batch command.
class TCliSelection {
public:
    // The options the selection takes, for TCliArgs (--cert repeats).
    static QStringList Options();
    // False for wrong usage: a bad id or search value, --cert with a search, neither.
    bool Read(const TCliArgs& Args);
    // Several --cert, or a search; one --cert alone is the command's old form.
    bool IsBatch() const { return FSearch.Given || FIds.size() > 1; }
    int FirstId() const { return FIds.value(0); }
    // The certificates with their numbers, on the connected database (one
    // not there already failed); false once the reason is told (a search that
    // finds nothing among them).
    bool Resolve(QList<TBatchItem>& Out) const;

private:
    QList<int> FIds;
    TCliSearch FSearch;
};

// A folder the files may be written to; false once the reason is told.
bool CliCheckOutDir(const QString& Dir);
// The file of a certificate in Dir: "ID_NUMBER.EXT", the number's characters
// other than letters and digits as '-'; the id keeps two apart.
QString CliCertFile(const QString& Dir, const TBatchItem& Cert, const QString& Ext);
// Runs Write on a hidden file beside File and puts it in place only when Write
// succeeded, so a failure leaves no half-written file; false with the reason.
bool CliWriteWhole(const QString& File, const std::function<bool(const QString&, QString&)>& Write,
                   QString& Error);

// A batch run: Step does one certificate and writes its line on stdout; at the
// end the summary on stderr (the notes, then each failed certificate with its
// reason). cliDone when none failed, else cliFailed.
class TCliBatch {
public:
    int Run(const QList<TBatchItem>& Items, const TBatchStep& Step);
    // Said of a certificate done, in the summary.
    void Note(const TBatchItem& Cert, const QString& Text);
    static void Done(const QString& Line);

private:
    QStringList FNotes;
};
// "certificate ID (NUMBER)" in the interface language.
QString CliCertName(const TBatchItem& Cert);
