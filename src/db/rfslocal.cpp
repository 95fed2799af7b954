/*
 * Implements the file service on the local disk under one root folder. Every name goes through
 * Resolve, which applies SplitServerPath, walks each folder below the root without following links
 * and builds the full path; the last segment is guarded separately, by O_NOFOLLOW or lstat. Open
 * hands out numbered handles kept in FActiveList together with their descriptors, so read, write,
 * GetSize, SetSize and Close work by handle, and the destructor closes whatever is left. FStats
 * gathers counts as operations succeed, and Statistics adds the number of open handles.
 */
#include "rfslocal.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Only folders and regular files reach here: folders get faDirectory and files get faArchive. A
// missing owner-write bit means read-only, and a leading dot means hidden.
int attributesOf(const struct stat& st, const QString& name) {
    int attr = S_ISDIR(st.st_mode) ? faDirectory : faArchive;
    if (!(st.st_mode & S_IWUSR)) attr |= faReadOnly;
    if (name.startsWith(u'.')) attr |= faHidden;
    return attr;
}

QByteArray encode(const QString& s) {
    return QFile::encodeName(s);
}

} // namespace

TLocalRFSPlugin::TLocalRFSPlugin(const QString& Root) {
    // Links above the folder are the installation's business; below it none is followed.
    const QString canonical = QDir(Root).canonicalPath();
    FRoot = canonical.isEmpty() ? QDir::cleanPath(Root) : canonical;
}

// Closing each descriptor also drops the write lock taken in Open.
TLocalRFSPlugin::~TLocalRFSPlugin() {
    for (auto& [handle, item] : FActiveList)
        ::close(item.fd);
}

int TLocalRFSPlugin::Resolve(const QString& Name, QByteArray& Full, bool CreateFolders) const {
    QStringList segments;
    if (!SplitServerPath(Name, segments)) return EACCES;
    QByteArray path = encode(FRoot);
    // Only the folders before the last segment are checked here; "a/b/c.txt" checks a and a/b, and
    // a link or non-folder among them refuses the name. With CreateFolders a missing folder is
    // made, and EEXIST from a concurrent creator is accepted before the folder is examined again.
    for (qsizetype i = 0; i + 1 < segments.size(); ++i) {
        path += '/' + encode(segments[i]);
        struct stat st;
        if (::lstat(path.constData(), &st) != 0) {
            if (errno != ENOENT || !CreateFolders) return errno;
            if (::mkdir(path.constData(), 0755) != 0 && errno != EEXIST) return errno;
            if (::lstat(path.constData(), &st) != 0) return errno;
        }
        if (S_ISLNK(st.st_mode)) return EACCES;
        if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    }
    Full = path + '/' + encode(segments.last());
    return 0;
}

int TLocalRFSPlugin::Open(const QString& aFileName, quint16 aMode, qint32& aHandle) {
    aHandle = 0;
    // Any mode with bits above the low byte counts as create, and fmCreate is one such mode.
    const bool create = aMode > 0xFF;
    QByteArray full;
    if (const int rc = Resolve(aFileName, full, create)) return rc;
    // O_NOFOLLOW makes a link in the last segment fail with ELOOP, which is reported as EACCES
    // like the links Resolve refuses.
    int flags = O_CLOEXEC | O_NOFOLLOW;
    // Emptied only once this writer has the file to itself.
    if (create)
        flags |= O_RDWR | O_CREAT;
    else if ((aMode & 3) == fmOpenWrite)
        flags |= O_WRONLY;
    else if ((aMode & 3) == fmOpenReadWrite)
        flags |= O_RDWR;
    else
        flags |= O_RDONLY;
    const int fd = ::open(full.constData(), flags, 0644);
    if (fd < 0) return errno == ELOOP ? EACCES : errno;
    struct stat st;
    const int statRc = ::fstat(fd, &st) == 0 ? 0 : errno;
    // Only regular files open: a folder gives EISDIR and any other kind gives EACCES.
    if (statRc || !S_ISREG(st.st_mode)) {
        const int rc = statRc ? statRc : S_ISDIR(st.st_mode) ? EISDIR : EACCES;
        ::close(fd);
        return rc;
    }
    if (create || (aMode & 3) != fmOpenRead) {
        // One writer at a time, in this process or any other; the lock goes with the descriptor.
        struct flock fl = {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        // An open-file-description lock also conflicts with other descriptors of this same
        // process, unlike a classic record lock, and its zeroed length covers the whole file. A
        // lock already held elsewhere gives EBUSY at once instead of waiting.
        if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
            const int rc = (errno == EAGAIN || errno == EACCES) ? EBUSY : errno;
            ::close(fd);
            return rc;
        }
        if (create && ::ftruncate(fd, 0) != 0) {
            const int rc = errno;
            ::close(fd);
            return rc;
        }
    }
    // Each successful open takes the next handle number; the map keeps the descriptor, the full
    // name and the mode.
    aHandle = FNextHandle++;
    FActiveList[aHandle] = {fd, QFile::decodeName(full), aMode};
    return 0;
}

int TLocalRFSPlugin::Close(qint32 aHandle) {
    auto it = FActiveList.find(aHandle);
    // An unknown handle is ignored and the call still succeeds; FilesAccessed counts only real
    // closes.
    if (it == FActiveList.end()) return 0;
    ::close(it->second.fd);
    FActiveList.erase(it);
    ++FStats.FilesAccessed;
    return 0;
}

int TLocalRFSPlugin::GetSize(qint32 aHandle, qint64& aSize) {
    aSize = 0;
    auto it = FActiveList.find(aHandle);
    if (it == FActiveList.end()) return kRFSInvalidHandle;
    struct stat st;
    if (::fstat(it->second.fd, &st) != 0) return errno;
    aSize = st.st_size;
    return 0;
}

int TLocalRFSPlugin::read(qint32 aHandle, QByteArray& aBuffer, qint64& aBytesRead, qint64 aCount,
                          qint64 aOffSet) {
    aBytesRead = 0;
    aBuffer.clear();
    auto it = FActiveList.find(aHandle);
    if (it == FActiveList.end()) return kRFSInvalidHandle;
    if (aCount < 0 || aOffSet < 0) return EINVAL;
    // The buffer is sized to aCount up front and shrunk to what came back, and positional reads
    // leave the descriptor's offset untouched. For a 100-byte file, 50 bytes at offset 80 give 20,
    // and at offset 100 give none with result 0.
    aBuffer.resize(aCount);
    while (aBytesRead < aCount) {
        const ssize_t n = ::pread(it->second.fd, aBuffer.data() + aBytesRead,
                                  size_t(aCount - aBytesRead), off_t(aOffSet + aBytesRead));
        if (n < 0) {
            if (errno == EINTR) continue;
            aBuffer.resize(aBytesRead);
            return errno;
        }
        if (n == 0) break;
        aBytesRead += n;
    }
    aBuffer.resize(aBytesRead);
    FStats.BytesRead += aBytesRead;
    return 0;
}

int TLocalRFSPlugin::write(qint32 aHandle, const char* aBuffer, qint64& aBytesWritten,
                           qint64 aCount, qint64 aOffSet) {
    aBytesWritten = 0;
    auto it = FActiveList.find(aHandle);
    if (it == FActiveList.end()) return kRFSInvalidHandle;
    if (aCount < 0 || aOffSet < 0) return EINVAL;
    // Loops until every byte is written, retrying interrupted calls; writing past the end extends
    // the file.
    while (aBytesWritten < aCount) {
        const ssize_t n = ::pwrite(it->second.fd, aBuffer + aBytesWritten,
                                   size_t(aCount - aBytesWritten), off_t(aOffSet + aBytesWritten));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        aBytesWritten += n;
    }
    FStats.BytesWritten += aBytesWritten;
    return 0;
}

int TLocalRFSPlugin::SetSize(qint32 aHandle, qint64 aSize) {
    auto it = FActiveList.find(aHandle);
    if (it == FActiveList.end()) return kRFSInvalidHandle;
    return ::ftruncate(it->second.fd, off_t(aSize)) == 0 ? 0 : errno;
}

int TLocalRFSPlugin::FileExists(const QString& aFileName, bool& aExists) {
    aExists = false;
    QByteArray full;
    // A name refused by Resolve, or a missing folder, reports false with result 0, and a link or
    // folder at the last segment does not count as a file.
    if (Resolve(aFileName, full, false) != 0) return 0;
    struct stat st;
    aExists = ::lstat(full.constData(), &st) == 0 && S_ISREG(st.st_mode);
    return 0;
}

int TLocalRFSPlugin::DeleteFile(const QString& aFileName) {
    QByteArray full;
    if (const int rc = Resolve(aFileName, full, false)) return rc;
    return ::unlink(full.constData()) == 0 ? 0 : errno;
}

int TLocalRFSPlugin::RenameFile(const QString& aFrom, const QString& aTo) {
    QByteArray from, to;
    if (const int rc = Resolve(aFrom, from, false)) return rc;
    if (const int rc = Resolve(aTo, to, false)) return rc;
    // An existing target is replaced by the rename, but the target's folders must already exist.
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

int TLocalRFSPlugin::CopyFile(const QString& aFrom, const QString& aTo) {
    QByteArray from, to;
    if (const int rc = Resolve(aFrom, from, false)) return rc;
    if (const int rc = Resolve(aTo, to, false)) return rc;
    const int src = ::open(from.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (src < 0) return errno == ELOOP ? EACCES : errno;
    struct stat st;
    if (::fstat(src, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(src);
        return EISDIR;
    }
    // Written beside the target and renamed over it: the target is either the
    // old file or the whole copy, never half of it.
    const qsizetype slash = to.lastIndexOf('/');
    // The temporary name, for example ".a.pdf.Ab12Cd" for target "docs/a.pdf", sits in the
    // target's own folder so that the final rename stays on one file system.
    QByteArray temp = to.left(slash + 1) + '.' + to.mid(slash + 1) + ".XXXXXX";
    const int dst = ::mkstemp(temp.data());
    if (dst < 0) {
        const int rc = errno;
        ::close(src);
        return rc;
    }
    int rc = 0;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(src, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            rc = errno;
            break;
        }
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(dst, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                rc = errno;
                break;
            }
            done += w;
        }
        if (rc) break;
        FStats.BytesRead += n;
        FStats.BytesWritten += n;
    }
    // The copy takes the source's permission bits and is flushed to disk before it replaces the
    // target. On any failure the temporary file is removed and the target is left as it was.
    if (!rc && (::fchmod(dst, st.st_mode & 07777) != 0 || ::fsync(dst) != 0)) rc = errno;
    ::close(src);
    if (::close(dst) != 0 && !rc) rc = errno;
    if (!rc && ::rename(temp.constData(), to.constData()) != 0) rc = errno;
    if (rc) ::unlink(temp.constData());
    return rc;
}

int TLocalRFSPlugin::GetDirectory(const QString& aPath, int aAttributes,
                                  TnxRFSRemoteDir& aDirList) {
    aDirList.clear();
    QStringList segments;
    if (!SplitServerPath(aPath, segments)) return EACCES;
    // The last segment is the pattern; with no folder before it, the root itself is listed.
    const QString pattern = segments.takeLast();
    QByteArray folder = encode(FRoot);
    if (!segments.isEmpty()) {
        QByteArray full;
        if (const int rc = Resolve(segments.join(u'/'), full, false)) return rc;
        struct stat st;
        if (::lstat(full.constData(), &st) != 0) return errno;
        if (S_ISLNK(st.st_mode)) return EACCES;
        folder = full;
    }
    DIR* dir = ::opendir(folder.constData());
    if (!dir) return errno;
    while (const dirent* e = ::readdir(dir)) {
        const QString name = QFile::decodeName(e->d_name);
        if (name == QLatin1String(".") || name == QLatin1String("..") ||
            !MatchesPattern(pattern, name))
            continue;
        struct stat st;
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            S_ISLNK(st.st_mode))
            continue;
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
        const int attr = attributesOf(st, name);
        // Folders and hidden entries are listed only when their bits are asked for: aAttributes 0
        // gives visible regular files only, and faDirectory adds visible folders. Links and
        // special files never appear.
        if ((attr & (faDirectory | faHidden)) & ~aAttributes) continue;
        aDirList.append({name, ToDosDateTime(st.st_mtime), qint64(st.st_size), attr});
    }
    ::closedir(dir);
    return 0;
}

int TLocalRFSPlugin::MakeDirectory(const QString& aPath) {
    QByteArray full;
    if (const int rc = Resolve(aPath, full, true)) return rc;
    if (::mkdir(full.constData(), 0755) == 0) return 0;
    const int rc = errno;
    struct stat st;
    // An existing folder at that name counts as success, and Resolve has already created its
    // parents.
    if (rc == EEXIST && ::lstat(full.constData(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
    return rc;
}

int TLocalRFSPlugin::RemoveDirectory(const QString& aPath) {
    QByteArray full;
    // rmdir removes only an empty folder, and every outcome, including a refused name, reports 0.
    if (Resolve(aPath, full, false) == 0) ::rmdir(full.constData());
    return 0;
}

int TLocalRFSPlugin::GetFileAttributes(const QString& aPath, int& aAttributes, qint32& aTime) {
    aAttributes = 0;
    aTime = 0;
    QByteArray full;
    if (const int rc = Resolve(aPath, full, false)) return rc;
    struct stat st;
    if (::lstat(full.constData(), &st) != 0) return errno;
    if (S_ISLNK(st.st_mode)) return EACCES;
    QStringList segments;
    // The name is split again because only its last segment decides the hidden bit, and Resolve
    // returns only bytes.
    SplitServerPath(aPath, segments);
    aAttributes = attributesOf(st, segments.last());
    aTime = qint32(ToDosDateTime(st.st_mtime));
    return 0;
}

int TLocalRFSPlugin::SetFileAttributes(const QString& aPath, int aAttributes, qint32 aTime) {
    QByteArray full;
    if (const int rc = Resolve(aPath, full, false)) return rc;
    struct stat st;
    if (::lstat(full.constData(), &st) != 0) return errno;
    if (S_ISLNK(st.st_mode)) return EACCES;
    if (aAttributes != -1) {
        mode_t mode = st.st_mode & 07777;
        // Setting read-only clears every write bit, while clearing it restores owner write only.
        mode = (aAttributes & faReadOnly) ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
        if (::chmod(full.constData(), mode) != 0) return errno;
    }
    if (aTime != -1) {
        // Only the modification time changes, and the access time is left as is. When a bad time
        // gives EINVAL, the new attributes have already been applied.
        const qint64 secs = FromDosDateTime(quint32(aTime));
        if (secs < 0) return EINVAL;
        struct timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = time_t(secs);
        times[1].tv_nsec = 0;
        if (::utimensat(AT_FDCWD, full.constData(), times, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    }
    return 0;
}

TRFSStatistics TLocalRFSPlugin::Statistics() const {
    TRFSStatistics s = FStats;
    // OpenFiles is the live size of the handle map, not a kept counter.
    s.OpenFiles = int(FActiveList.size());
    return s;
}
