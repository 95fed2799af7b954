// The compound file of .xls workbooks (sectors, allocation tables and a
// directory of streams): finds a stream by name and returns its bytes. Every
// sector number and chain is checked, so a damaged file gives an error, never
// a read outside the data or an endless chain.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class TCompoundFile {
public:
    // False with Error set when the bytes are no well-formed compound file.
    bool Open(const QByteArray& Data);
    QString Error() const { return FError; }
    // Names of the streams (the directory's stream entries).
    QStringList StreamNames() const;
    // The stream named Name (compared without regard to case); false when it
    // is missing or its chain is broken.
    bool ReadStream(const QString& Name, QByteArray& Out);

private:
    struct TEntry {
        QString Name;
        int Type = 0;
        quint32 Start = 0;
        quint64 Size = 0;
    };
    bool Fail(const QString& e) {
        FError = e;
        return false;
    }
    bool Chain(quint32 Start, const QVector<quint32>& Fat, QVector<quint32>& Out, quint64 Limit);
    bool ReadChain(quint32 Start, quint64 Size, QByteArray& Out);
    bool ReadMiniChain(quint32 Start, quint64 Size, QByteArray& Out);
    const char* Sector(quint32 Id) const;

    QByteArray FData;
    QString FError;
    int FSectorShift = 9;
    int FMiniShift = 6;
    quint32 FMiniCutoff = 4096;
    quint32 FSectorCount = 0;
    QVector<quint32> FFat;
    QVector<quint32> FMiniFat;
    QByteArray FMiniStream;
    bool FMiniLoaded = false;
    quint32 FMiniFatStart = 0;
    quint32 FMiniFatCount = 0;
    QVector<TEntry> FEntries;
};
