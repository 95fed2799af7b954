/*
 * Turns a service handle into a stream with its own position. Each Read and Write passes FPosition
 * as the offset and advances it by the bytes the service reports, so consecutive calls need no
 * seeking. The service is held weakly, so a stream never keeps it alive; once it is gone, every
 * request fails through Check as an invalid handle. Check stores each result code and records an
 * error value only for the invalid-handle code.
 */
#include "rfsstream.h"

TpsnxRemoteFileStream::TpsnxRemoteFileStream(const std::shared_ptr<TpsnxRFSPlugin>& aPlugIn,
                                             quint16 aMode, const QString& aFileName)
    : FPlugin(aPlugIn), FFileName(aFileName), FMode(aMode) {
    if (aPlugIn && FHandle == 0) Check(aPlugIn->Open(FFileName, FMode, FHandle));
}

TpsnxRemoteFileStream::~TpsnxRemoteFileStream() {
    if (const auto plugin = FPlugin.lock(); plugin && FHandle != 0) plugin->Close(FHandle);
}

// Returns true only for kRFSSuccess; FError, once set, stays set through later requests.
bool TpsnxRemoteFileStream::Check(int Result) {
    FLastResult = Result;
    if (Result == kRFSInvalidHandle) FError = EpsnxRFSException{kInvalidStreamHandleText, Result};
    return Result == kRFSSuccess;
}

qint64 TpsnxRemoteFileStream::Read(char* Buffer, qint64 Count) {
    const auto plugin = FPlugin.lock();
    if (!plugin) return Check(kRFSInvalidHandle), -1;
    if (Count < 0) return -1;
    QByteArray data;
    qint64 done = 0;
    if (!Check(plugin->read(FHandle, data, done, Count, FPosition))) return -1;
    // The service may return fewer bytes than asked, so only done bytes are copied into the
    // caller's buffer.
    std::copy(data.constBegin(), data.constBegin() + done, Buffer);
    FPosition += done;
    return done;
}

qint64 TpsnxRemoteFileStream::Write(const char* Buffer, qint64 Count) {
    const auto plugin = FPlugin.lock();
    if (!plugin) return Check(kRFSInvalidHandle), -1;
    if (Count < 0) return -1;
    qint64 done = 0;
    if (!Check(plugin->write(FHandle, Buffer, done, Count, FPosition))) return -1;
    FPosition += done;
    return done;
}

qint64 TpsnxRemoteFileStream::Seek(qint64 Offset, TSeekOrigin Origin) {
    switch (Origin) {
    case soBeginning:
        FPosition = Offset;
        break;
    case soCurrent:
        FPosition += Offset;
        break;
    // The end is asked of the service each time: with a size of 100, Seek(-10, soEnd) gives 90; a
    // failed size query leaves the position unchanged.
    case soEnd: {
        const qint64 size = GetSize();
        if (size < 0) return -1;
        FPosition = size + Offset;
        break;
    }
    }
    // A negative result, such as Seek(-5, soBeginning), is clamped to 0 rather than failing.
    if (FPosition < 0) FPosition = 0;
    return FPosition;
}

qint64 TpsnxRemoteFileStream::GetSize() {
    const auto plugin = FPlugin.lock();
    if (!plugin) return Check(kRFSInvalidHandle), -1;
    qint64 size = 0;
    return Check(plugin->GetSize(FHandle, size)) ? size : -1;
}

bool TpsnxRemoteFileStream::SetSize(qint64 NewSize) {
    const auto plugin = FPlugin.lock();
    if (!plugin) return Check(kRFSInvalidHandle), false;
    if (!Check(plugin->SetSize(FHandle, NewSize))) return false;
    FPosition = 0;
    return true;
}

QByteArray TpsnxRemoteFileStream::ReadAll(bool* ok) {
    if (ok) *ok = false;
    const qint64 size = GetSize();
    if (size < 0) return {};
    QByteArray all(size, Qt::Uninitialized);
    FPosition = 0;
    qint64 total = 0;
    // Reads may come back short, so this loops until size bytes arrived; a read of 0 or -1 ends
    // the loop, and the check below turns that into an empty result.
    while (total < size) {
        const qint64 n = Read(all.data() + total, size - total);
        if (n <= 0) break;
        total += n;
    }
    if (total != size) return {};
    if (ok) *ok = true;
    return all;
}
