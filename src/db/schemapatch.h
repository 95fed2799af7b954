// The schema descriptor: an XML file "version.xml" in the database's folder
// that brings new fields, changed field types and sizes, and new, changed or
// removed indexes; applied table by table at start-up and deleted once it
// has been applied.
#pragma once

#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>

class TdmRemote;

inline const QString kSchemaDescriptorFile = QStringLiteral("version.xml");

struct TDescField {
    QString name;
    QString type; // the engine's type name, "nxtWideString"
    int units = 0;
    int decimals = 0;
    QString defaultValue;
};

struct TDescIndex {
    QString name;
    QStringList fields; // empty: the record order, which every SQL table has
    QString filter;
    QString duplicates; // "idNone", "idNull" or "idAll"
};

struct TDescTable {
    QString name;
    QList<TDescField> fields;
    QList<TDescIndex> indexes;
};

struct TSchemaDescriptor {
    QString fileName;
    QList<TDescTable> tables;
};

// What applying a descriptor did.
struct TDescriptorReport {
    QStringList changedTables;
    QStringList skippedTables; // named by the descriptor, missing from the database
    int backups = 0;
    // A dry run: what would be done, one line per change ("table: statement").
    QStringList planned;
};

// Where an upgrade stands, for a window to show.
struct TUpgradeState {
    bool waiting = false; // another client of the database is upgrading it
    int done = 0;         // steps (backup, change, pack of each changed table)
    int total = 0;
    QString table; // the table being worked on
};
using TUpgradeProgress = std::function<void(const TUpgradeState&)>;

// Reads a descriptor: the root element must be named Alias exactly; every name
// must be a plain identifier, every type one of the engine's. False with Error
// (in the interface language) otherwise.
bool ReadSchemaDescriptor(const QByteArray& Xml, const QString& Alias, const QString& FileName,
                          TSchemaDescriptor& Descriptor, QString& Error);

// Applies one table's definitions: backs the table up, changes it in one
// transaction, and drops the backup; a table the database lacks is skipped.
// On failure the table is as before (put back from the backup when it no
// longer opened) and Error says why.
bool PatchoneDataSet(const TDescTable& Table, QSqlDatabase& Db, const QString& Folder,
                     const QString& FileName, TDescriptorReport& Report, QString& Error,
                     const std::function<void(int Step)>& Step = {});

// Applies a descriptor already read to the database of Alias. Every table is
// checked before the first one is changed; tables changed before a failure
// keep their changes.
// DryRun: nothing is changed, Report->planned lists what would be.
bool ApplySchemaDescriptorXml(TdmRemote& Remote, const QString& Alias, const QString& FileName,
                              const QByteArray& Xml, QString& Error,
                              TDescriptorReport* Report = nullptr,
                              const TUpgradeProgress& Progress = {}, bool DryRun = false);

// The start-up step: FileName in the folder of Alias, read through the file
// service. 0 when there is none or it was applied (and then deleted); 1 when
// it failed: the descriptor stays for the next start and Error says why.
// One client of a database upgrades at a time: the others wait for it
// (Progress hears of it every quarter second) and then find nothing left to do.
int ApplySchemaDescriptor(TdmRemote& Remote, const QString& Alias, const QString& FileName,
                          QString* Error = nullptr, TDescriptorReport* Report = nullptr,
                          const TUpgradeProgress& Progress = {});
// Whether a descriptor waits to be applied (a quick look, no lock taken).
bool SchemaDescriptorPending(TdmRemote& Remote, const QString& Alias, const QString& FileName);
// The same on the program's one database client.
int ApplySchemaDescriptor(const QString& Alias, const QString& FileName, QString* Error = nullptr,
                          const TUpgradeProgress& Progress = {});

// The administrator's command: a descriptor file of this computer applied to
// the database of "CertData"; the file is left as it is. Empty when done,
// else why not. DryRun changes nothing and fills Report->planned.
QString ApplySchemaDescriptorFile(TdmRemote& Remote, const QString& Path,
                                  TDescriptorReport* Report = nullptr, bool DryRun = false);
