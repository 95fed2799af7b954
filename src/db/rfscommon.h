// Files kept beside the database, reached through the database connection so
// that every workstation sees the same files: the operations, their result
// codes and open modes, and the path rules every implementation applies.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

// Result codes: 0 success, kRFSInvalidHandle for a handle the service does not
// know, anything else the system's error code (errno) of the failed operation.
// A file has one writer at a time: opening it for writing while another
// connection or stream writes it fails at once with EBUSY.
inline constexpr int kRFSSuccess = 0;
inline constexpr int kRFSInvalidHandle = 0xFFFF;

// Open modes, as the program passes them: access in the low two bits, sharing
// bits (accepted, not enforced), and create, which also truncates.
inline constexpr quint16 fmOpenRead = 0x0000;
inline constexpr quint16 fmOpenWrite = 0x0001;
inline constexpr quint16 fmOpenReadWrite = 0x0002;
inline constexpr quint16 fmShareDenyNone = 0x0040;
inline constexpr quint16 fmCreate = 0xFF00;

// Attribute bits of a file.
inline constexpr int faReadOnly = 0x01;
inline constexpr int faHidden = 0x02;
inline constexpr int faDirectory = 0x10;
inline constexpr int faArchive = 0x20;

struct TnxRFSRemoteDirEntry {
    QString FFileName;
    quint32 FTime = 0; // A result code as the user reads it, naming the file (interface language).
    QString RFSErrorText(int Code, const QString& FileName);

    // DOS date-time
    qint64 FSize = 0;
    int FAttr = 0;
};
using TnxRFSRemoteDir = QList<TnxRFSRemoteDirEntry>;

// What the service counted since it started.
struct TRFSStatistics {
    int OpenFiles = 0;
    qint64 FilesAccessed = 0;
    qint64 BytesRead = 0;
    qint64 BytesWritten = 0;
};

// The file service of one connection. Names are relative to the service's
// folder; open handles belong to this object and are closed with it.
class TpsnxRFSPlugin {
public:
    virtual ~TpsnxRFSPlugin() = default;

    virtual int Open(const QString& aFileName, quint16 aMode, qint32& aHandle) = 0;
    virtual int Close(qint32 aHandle) = 0;
    virtual int GetSize(qint32 aHandle, qint64& aSize) = 0;
    // Reading past the end gives fewer bytes (none at or after the end), not an error.
    virtual int read(qint32 aHandle, QByteArray& aBuffer, qint64& aBytesRead, qint64 aCount,
                     qint64 aOffSet) = 0;
    virtual int write(qint32 aHandle, const char* aBuffer, qint64& aBytesWritten, qint64 aCount,
                      qint64 aOffSet) = 0;
    virtual int SetSize(qint32 aHandle, qint64 aSize) = 0;
    virtual int FileExists(const QString& aFileName, bool& aExists) = 0;
    virtual int DeleteFile(const QString& aFileName) = 0;
    virtual int RenameFile(const QString& aFrom, const QString& aTo) = 0;
    // An existing target is replaced.
    virtual int CopyFile(const QString& aFrom, const QString& aTo) = 0;
    // aPath: a folder followed by a name pattern with "*" and "?"; directories
    // and hidden files are listed only when aAttributes has their bit.
    virtual int GetDirectory(const QString& aPath, int aAttributes, TnxRFSRemoteDir& aDirList) = 0;
    virtual int MakeDirectory(const QString& aPath) = 0;
    // Always 0: a folder that cannot be removed stays.
    virtual int RemoveDirectory(const QString& aPath) = 0;
    virtual int GetFileAttributes(const QString& aPath, int& aAttributes, qint32& aTime) = 0;
    // -1 keeps the attributes or the time.
    virtual int SetFileAttributes(const QString& aPath, int aAttributes, qint32 aTime) = 0;

    virtual TRFSStatistics Statistics() const = 0;
};

// A name checked against the service's rules: "\" counts as "/", "." and empty
// segments are dropped; an empty name, an absolute path, a drive, ".." or a
// control character refuse the name. The segments of the cleaned path.
bool SplitServerPath(const QString& Name, QStringList& Segments);

// A result code as the user reads it, naming the file (interface language).
QString RFSErrorText(int Code, const QString& FileName);

// DOS date-time (local time, 2-second steps) from seconds since the epoch and back.
quint32 ToDosDateTime(qint64 SecsSinceEpoch);
qint64 FromDosDateTime(quint32 DosTime);

// "*" and "?" against a name, without regard to case as the program's files
// were named on a system that ignores case.
bool MatchesPattern(const QString& Pattern, const QString& Name);
