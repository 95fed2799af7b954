// ZIP archives from outside read with care (member names checked, every size
// capped as it is read, not as the archive claims) and archives written with
// Deflate, on disk or in memory.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

struct zip;

// A member name fit to become a file name: no folders, no "..", no drive or
// absolute path, no control characters. Empty when the name is not fit.
QString SafeMemberName(const QString& Name);

class TSafeZipReader {
public:
    enum TStatus { zsOk, zsMissing, zsTooLarge, zsDamaged };

    TSafeZipReader();
    ~TSafeZipReader();
    TSafeZipReader(const TSafeZipReader&) = delete;
    TSafeZipReader& operator=(const TSafeZipReader&) = delete;

    // MaxMember caps one member, MaxTotal everything read through this reader.
    void SetLimits(qint64 MaxMember, qint64 MaxTotal);
    bool OpenFile(const QString& FileName);
    bool OpenBuffer(const QByteArray& Data);
    QString ErrorText() const { return FError; }

    // Names as stored in the archive, in archive order.
    QStringList MemberNames() const;
    // Reads the first member of that name (letter case ignored).
    TStatus Read(const QString& Name, QByteArray& Out);
    TStatus ReadIndex(int Index, QByteArray& Out);

private:
    bool OpenSource(void* Source);
    struct zip* FZip = nullptr;
    QByteArray FBuffer; // keeps an in-memory archive alive
    qint64 FMaxMember = 64ll << 20;
    qint64 FMaxTotal = 1ll << 30;
    qint64 FTotal = 0;
    QString FError;
};

class TZipWriter {
public:
    TZipWriter();
    ~TZipWriter();
    TZipWriter(const TZipWriter&) = delete;
    TZipWriter& operator=(const TZipWriter&) = delete;

    // A new archive file (an existing one is replaced when Close succeeds).
    bool Create(const QString& FileName);
    // An existing archive to add members to (rewritten when Close succeeds).
    bool OpenExisting(const QString& FileName);
    // An archive in memory, taken with Close(&Bytes).
    bool CreateInMemory();
    // Adds a member compressed with Deflate; the bytes are copied.
    bool AddBytes(const QString& Name, const QByteArray& Bytes);
    bool AddFile(const QString& Name, const QString& FileName);
    // Writes the archive; Bytes receives an in-memory archive.
    bool Close(QByteArray* Bytes = nullptr);
    void Discard();
    QString ErrorText() const { return FError; }

private:
    bool AddSource(const QString& Name, void* Source);
    struct zip* FZip = nullptr;
    void* FSource = nullptr; // in-memory archive
    QString FError;
};
