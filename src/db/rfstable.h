// The file service of a PostgreSQL database: files are rows of a table of the
// server database, so every workstation on that database sees the same files.
// Folders are rows too; a name is its path below the service's root.
#pragma once

#include "rfscommon.h"

#include <QSqlDatabase>
#include <map>

inline const QString kServerFilesTable = QStringLiteral("rfs_files");

class TTableRFSPlugin : public TpsnxRFSPlugin {
public:
    // Works on its own connection, a copy of Source named ConnectionName, so a
    // file written is there at once, whatever transaction the program has open.
    TTableRFSPlugin(const QSqlDatabase& Source, const QString& ConnectionName);
    ~TTableRFSPlugin() override;

    // The connection is open and the table exists (created when missing).
    bool Ready() const { return FReady; }
    QString LastError() const { return FLastError; }

    int Open(const QString& aFileName, quint16 aMode, qint32& aHandle) override;
    int Close(qint32 aHandle) override;
    int GetSize(qint32 aHandle, qint64& aSize) override;
    int read(qint32 aHandle, QByteArray& aBuffer, qint64& aBytesRead, qint64 aCount,
             qint64 aOffSet) override;
    int write(qint32 aHandle, const char* aBuffer, qint64& aBytesWritten, qint64 aCount,
              qint64 aOffSet) override;
    int SetSize(qint32 aHandle, qint64 aSize) override;
    int FileExists(const QString& aFileName, bool& aExists) override;
    int DeleteFile(const QString& aFileName) override;
    int RenameFile(const QString& aFrom, const QString& aTo) override;
    int CopyFile(const QString& aFrom, const QString& aTo) override;
    int GetDirectory(const QString& aPath, int aAttributes, TnxRFSRemoteDir& aDirList) override;
    int MakeDirectory(const QString& aPath) override;
    int RemoveDirectory(const QString& aPath) override;
    int GetFileAttributes(const QString& aPath, int& aAttributes, qint32& aTime) override;
    int SetFileAttributes(const QString& aPath, int aAttributes, qint32 aTime) override;
    TRFSStatistics Statistics() const override;

private:
    struct TActiveItem {
        QString fileName;
        quint16 mode = 0;
    };
    struct TRow {
        bool found = false;
        int attr = 0;
        qint64 mtime = 0;
        qint64 size = 0;
    };
    int Lookup(const QString& Name, TRow& Row);
    // Every folder of Segments (all of them) made when missing.
    int EnsureFolders(const QStringList& Segments);
    // The folder holding Segments exists (the root always does).
    int ParentExists(const QStringList& Segments);
    QSqlDatabase Db() const;
    // A file has one writer among all connections: 0 when this one may write, EBUSY when another
    // does.
    int LockWriter(const QString& Name);
    void UnlockWriter(const QString& Name);

    QString FConnection;
    bool FReady = false;
    QString FLastError;
    std::map<qint32, TActiveItem> FActiveList;
    qint32 FNextHandle = 1;
    TRFSStatistics FStats;
};
