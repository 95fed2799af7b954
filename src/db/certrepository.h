// The one place certificates are read and written, on both engines: load,
// save (one transaction, known clients reused, goods lines overwritten and the
// surplus deleted), copy, delete, the record lock and the list's reading.
#pragma once

#include "certificate.h"
#include "certsearch.h"
#include "schema.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <functional>
#include <optional>
#include <stdexcept>

class TdmRemote;

struct TSaveResult {
    bool Ok = false;
    int CorId = 0;          // the stored certificate
    int ClientsCreated = 0; // new cert_client records
    QString Error;          // what failed (not shown; the save answers false)
};

enum class TDeleteOutcome { Deleted, Locked, Declined, Failed };

// Goods lines go to the server this many to a statement.
inline constexpr int kGoodsPerStatement = 100;

class TCertRepository {
public:
    explicit TCertRepository(TdmRemote& Remote) : FRemote(Remote) {}

    // Certificate CorId with its parties and goods lines, every field of the
    // tables (null ones too, so Has tells what the table holds). False, with
    // Error, when it is not there (NotFound set) or cannot be read whole.
    bool Load(int CorId, TCertificate& Cert, QString* Error = nullptr, bool* NotFound = nullptr);
    // The goods lines in number order; false (Lines untouched) when the table
    // lacks a column or cannot be read.
    bool LoadGoods(int CorId, QList<TGoodsLine>& Lines, QString* Error = nullptr);

    // The kind (cor_type) of a stored certificate; nullopt when it is not there.
    std::optional<int> CertType(int CorId);

    // Stores Cert as certificate CorId (0, or one no longer there: a new one)
    // in one transaction: each party is the first stored client with its
    // checksum, else a new record (none when it holds nothing); of cert, every
    // field Cert holds is written (a null one cleared on an edit, left out of a
    // new record); the goods become lines 1..N, those beyond N deleted.
    // date_modify is stamped. Nothing is written on failure.
    TSaveResult Save(const TCertificate& Cert, int CorId);

    // A new certificate with every field of CorId but its number, filled today
    // and marked a working one, with the same clients and a copy of the goods
    // lines (added fields too); its id, 0 with Error on failure.
    int Copy(int CorId, QString* Error = nullptr);

    // Deletes CorId with its goods, documents, images and the clients no other
    // certificate uses, in one transaction. Locked elsewhere: Locked, nothing
    // asked. Else Confirm is asked (none: yes); false declines.
    TDeleteOutcome Delete(int CorId, const std::function<bool()>& Confirm = {},
                          QString* Error = nullptr);

    bool TryLock(int CorId);
    void Unlock(int CorId);

private:
    TdmRemote& FRemote;
};

// A statement about certificates failed; Sql is the database's error (a lock
// waited for too long among them).
class TCertDbError : public std::runtime_error {
public:
    TCertDbError(const QString& What, const QSqlError& SqlError)
        : std::runtime_error(What.toStdString()), Sql(SqlError) {}
    QSqlError Sql;
};

// Writing certificates inside the caller's transaction (a package's import);
// these throw TCertDbError, or std::runtime_error when no id comes back.
// On PostgreSQL, takes first the locks the inserts of certificates take (so a
// lock waited for too long fails with its own error, not a prepared insert's).
void LockCertTablesForInsert(QSqlDatabase& Db);
// The first stored client with checksum Crc; 0 when there is none.
int FindClientByCrc(QSqlDatabase& Db, qint32 Crc);
// A new cert_client / cert record of exactly these fields (of the table); its id.
int InsertClientRecord(QSqlDatabase& Db, const TFieldValues& Fields);
int InsertCertRecord(QSqlDatabase& Db, const TFieldValues& Fields);

// Writes Lines as lines 1..N of certificate CorId. Over a stored certificate
// its lines are overwritten and those beyond N deleted. An added field goes
// into the statement when a line holds it and the table has it. Throws
// TCertDbError on failure.
void StoreGoods(QSqlDatabase& Db, int CorId, bool OverStored, const QList<TGoodsLine>& Lines);

// Inserts a copy of cert record CorId (every field but the key and the number,
// filled today, status "W", stamped); the new id. Throws std::runtime_error.
int CopyCertRecord(QSqlDatabase& Db, int CorId);

// The record lock of the certificate being edited, held until released.
class TCertLock {
public:
    explicit TCertLock(TdmRemote* Remote = nullptr) : FRemote(Remote) {}
    ~TCertLock() { Release(); }
    TCertLock(const TCertLock&) = delete;
    TCertLock& operator=(const TCertLock&) = delete;

    void SetRemote(TdmRemote* Remote);
    // Takes the lock of CorId (giving up any other); false when another client holds it.
    bool Acquire(int CorId);
    void Release();
    int LockedId() const { return FCorId; }

private:
    TdmRemote* remote() const;
    TdmRemote* FRemote;
    int FCorId = 0;
};

// The certificate list: rows in the order of the list index, read a page at a time.
struct TCertListRow {
    int corId = 0;
    QString number, place, signatory, exporter, consignee, origin, destination;
    QDate fillDate;
};
// A goods line as the list shows it: the stored texts.
struct TCertListGoods {
    int num = 0;
    QString name, quant, unitCode, unitName, invNum;
    QDate invDate;
};

namespace CertList {
// The number of certificates (those Filter lets through), -1 when it cannot be
// read; with Limit, counted no further than that.
int Count(const QSqlDatabase& Db, int Limit = -1, const TCertFilter& Filter = {});
// Rows of the list in its order; Limit < 0: all from Offset on.
std::optional<QList<TCertListRow>> ReadPage(const QSqlDatabase& Db, bool NewestFirst, int Offset,
                                            int Limit, const TCertFilter& Filter = {});
// The statements of Count and ReadPage (Filter's values bound after them).
QString CountSql(int Limit, const TCertFilter& Filter);
QString PageSql(TEngine Engine, bool NewestFirst, int Offset, int Limit, const TCertFilter& Filter);
// Stops the statement running on Db, from any thread (a count the user no
// longer waits for). Made on Db's own thread; dropped before Db is closed.
std::function<void()> Canceller(const QSqlDatabase& Db);
// How many rows come before CorId in the list; -1 when it is not there.
int RowsBefore(const QSqlDatabase& Db, int CorId, bool NewestFirst);
QList<TCertListGoods> Goods(const QSqlDatabase& Db, int CorId);
} // namespace CertList
