// The file service of the embedded database: files in the data folder.
#pragma once

#include "rfscommon.h"

#include <map>

class TLocalRFSPlugin : public TpsnxRFSPlugin {
public:
    // Root: the folder every name is taken relative to; nothing outside it is reached.
    explicit TLocalRFSPlugin(const QString& Root);
    ~TLocalRFSPlugin() override;

    QString Root() const { return FRoot; }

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
        int fd = -1;
        QString fileName;
        quint16 mode = 0;
    };
    // The full path of Name; every folder on the way is a real folder, not a link.
    int Resolve(const QString& Name, QByteArray& Full, bool CreateFolders) const;

    QString FRoot;
    std::map<qint32, TActiveItem> FActiveList;
    qint32 FNextHandle = 1;
    TRFSStatistics FStats;
};
