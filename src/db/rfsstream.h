// A file of the file service read and written like a local stream.
#pragma once

#include "rfscommon.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

// A failure of the stream, kept as a value: the text and the result code.
struct EpsnxRFSException {
    QString Message;
    int FError = 0;
};

inline const QString kInvalidStreamHandleText = QStringLiteral("Invalid Remote File Stream Handle");

class TpsnxRemoteFileStream {
public:
    enum TSeekOrigin { soBeginning, soCurrent, soEnd };

    // Opens the file at once; IsOpen() tells whether that worked. A stream that
    // outlives its service (the connection ended) answers as an unknown handle.
    TpsnxRemoteFileStream(const std::shared_ptr<TpsnxRFSPlugin>& aPlugIn, quint16 aMode,
                          const QString& aFileName);
    ~TpsnxRemoteFileStream();
    TpsnxRemoteFileStream(const TpsnxRemoteFileStream&) = delete;
    TpsnxRemoteFileStream& operator=(const TpsnxRemoteFileStream&) = delete;

    bool IsOpen() const { return FHandle != 0; }
    QString FileName() const { return FFileName; }
    // The result code of the last request.
    int LastResult() const { return FLastResult; }
    // Set when the service no longer knows the handle.
    const std::optional<EpsnxRFSException>& Error() const { return FError; }

    // Bytes read or written (fewer at the end of the file), -1 on failure.
    qint64 Read(char* Buffer, qint64 Count);
    qint64 Write(const char* Buffer, qint64 Count);
    // Moves only the position; the end is the size the service reports.
    qint64 Seek(qint64 Offset, TSeekOrigin Origin);
    qint64 Position() const { return FPosition; }
    // -1 on failure.
    qint64 GetSize();
    // The position goes back to the beginning.
    bool SetSize(qint64 NewSize);
    // The whole file from the beginning; empty with ok false when not every byte came.
    QByteArray ReadAll(bool* ok = nullptr);

private:
    bool Check(int Result);

    std::weak_ptr<TpsnxRFSPlugin> FPlugin;
    QString FFileName;
    quint16 FMode;
    qint32 FHandle = 0;
    qint64 FPosition = 0;
    int FLastResult = 0;
    std::optional<EpsnxRFSException> FError;
};
