/*
 * Wraps libzip to read packages under size limits and to write archives to a file or to memory.
 * The reader copies the whole archive into its own buffer, opens it from there, and reads members
 * by name or index, counting every unpacked byte against a per-member limit and a running total,
 * so SetLimits belongs before opening and reading. The writer drops any open archive on Create,
 * OpenExisting or CreateInMemory and queues members that libzip reads only at Close. For the
 * in-memory form, Close hands back the finished bytes. SafeMemberName screens member names before
 * they are used as file names.
 */
#include "safezip.h"

#include <QFile>
#include <cstdlib>
#include <cstring>
#include <zip.h>

QString SafeMemberName(const QString& Name) {
    const QString n = Name.trimmed();
    if (n.isEmpty() || n == u'.' || n == QLatin1String("..")) return {};
    for (QChar c : n) {
        // Folders, drives and characters no file name should carry.
        if (c.unicode() < 32 || c == u'/' || c == u'\\' || c == u':' || c == u'*' || c == u'?' ||
            c == u'"' || c == u'<' || c == u'>' || c == u'|')
            return {};
    }
    if (n.contains(QLatin1String(".."))) return {};
    return n;
}

// ---- reading -------------------------------------------------------------------

TSafeZipReader::TSafeZipReader() = default;

TSafeZipReader::~TSafeZipReader() {
    // zip_discard closes without writing anything, which is all a read-only archive needs.
    if (FZip) zip_discard(FZip);
}

void TSafeZipReader::SetLimits(qint64 MaxMember, qint64 MaxTotal) {
    FMaxMember = MaxMember;
    FMaxTotal = MaxTotal;
}

// Takes Source over: on failure it is freed here, on success the opened archive holds it.
// ZIP_CHECKCONS has libzip check the archive's consistency while opening.
bool TSafeZipReader::OpenSource(void* Source) {
    zip_error_t err;
    zip_error_init(&err);
    FZip =
        zip_open_from_source(static_cast<zip_source_t*>(Source), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!FZip) {
        FError = QString::fromUtf8(zip_error_strerror(&err));
        zip_source_free(static_cast<zip_source_t*>(Source));
    }
    zip_error_fini(&err);
    return FZip != nullptr;
}

bool TSafeZipReader::OpenFile(const QString& FileName) {
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly)) {
        FError = f.errorString();
        return false;
    }
    // Packages are small enough to read whole; a file that is not one is refused by its size.
    if (f.size() > FMaxTotal) {
        FError = QStringLiteral("archive too large");
        return false;
    }
    return OpenBuffer(f.readAll());
}

// The open archive is dropped before FBuffer is replaced, since its source points into the old
// bytes. The buffer source is made with freep 0, so libzip never frees FBuffer. Reopening also
// resets the running total FTotal.
bool TSafeZipReader::OpenBuffer(const QByteArray& Data) {
    if (FZip) {
        zip_discard(FZip);
        FZip = nullptr;
    }
    FBuffer = Data;
    FTotal = 0;
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src =
        zip_source_buffer_create(FBuffer.constData(), zip_uint64_t(FBuffer.size()), 0, &err);
    if (!src) {
        FError = QString::fromUtf8(zip_error_strerror(&err));
        zip_error_fini(&err);
        return false;
    }
    zip_error_fini(&err);
    return OpenSource(src);
}

QStringList TSafeZipReader::MemberNames() const {
    QStringList names;
    if (!FZip) return names;
    // Position i in this list is the libzip index, so Read can pass it straight to ReadIndex; an
    // entry without a name keeps its place as an empty string.
    const zip_int64_t n = zip_get_num_entries(FZip, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* name = zip_get_name(FZip, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        names << (name ? QString::fromUtf8(name) : QString());
    }
    return names;
}

TSafeZipReader::TStatus TSafeZipReader::Read(const QString& Name, QByteArray& Out) {
    Out.clear();
    if (!FZip) return zsDamaged;
    const QStringList names = MemberNames();
    for (int i = 0; i < names.size(); ++i)
        if (names[i].compare(Name, Qt::CaseInsensitive) == 0) return ReadIndex(i, Out);
    return zsMissing;
}

TSafeZipReader::TStatus TSafeZipReader::ReadIndex(int Index, QByteArray& Out) {
    Out.clear();
    if (!FZip) return zsDamaged;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(FZip, zip_uint64_t(Index), 0, &st) != 0) {
        FError = QString::fromUtf8(zip_strerror(FZip));
        return zsDamaged;
    }
    // A stated size over a limit is refused before anything is inflated. For example, with limits
    // of 64 MiB and 100 MiB and 90 MiB already read, a member stating 20 MiB gives zsTooLarge. A
    // member without a stated size goes on to the counting loop.
    if ((st.valid & ZIP_STAT_SIZE) &&
        (st.size > zip_uint64_t(FMaxMember) || qint64(st.size) + FTotal > FMaxTotal))
        return zsTooLarge;
    zip_file_t* f = zip_fopen_index(FZip, zip_uint64_t(Index), 0);
    if (!f) {
        FError = QString::fromUtf8(zip_strerror(FZip));
        return zsDamaged;
    }
    if (st.valid & ZIP_STAT_SIZE) Out.reserve(qsizetype(st.size));
    char buf[65536];
    for (;;) {
        const zip_int64_t n = zip_fread(f, buf, sizeof buf);
        if (n < 0) {
            FError = QString::fromUtf8(zip_file_strerror(f));
            zip_fclose(f);
            Out.clear();
            return zsDamaged;
        }
        if (n == 0) break;
        // The stored size may lie: count what really comes out.
        FTotal += n;
        // Bytes counted into FTotal stay there even when this member is refused, so later reads
        // start from the higher total.
        if (qint64(Out.size()) + n > FMaxMember || FTotal > FMaxTotal) {
            zip_fclose(f);
            Out.clear();
            return zsTooLarge;
        }
        Out.append(buf, qsizetype(n));
    }
    zip_fclose(f);
    return zsOk;
}

// ---- writing -------------------------------------------------------------------

TZipWriter::TZipWriter() = default;

TZipWriter::~TZipWriter() {
    Discard();
}

// Frees the unwritten archive and the kept in-memory source. It runs before each open and in the
// destructor, so one writer can be reused.
void TZipWriter::Discard() {
    if (FZip) {
        zip_discard(FZip);
        FZip = nullptr;
    }
    if (FSource) {
        zip_source_free(static_cast<zip_source_t*>(FSource));
        FSource = nullptr;
    }
}

bool TZipWriter::Create(const QString& FileName) {
    Discard();
    int code = 0;
    // ZIP_TRUNCATE empties an existing file; nothing reaches the disk until Close.
    FZip = zip_open(QFile::encodeName(FileName).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!FZip) {
        zip_error_t err;
        zip_error_init_with_code(&err, code);
        FError = QString::fromUtf8(zip_error_strerror(&err));
        zip_error_fini(&err);
    }
    return FZip != nullptr;
}

bool TZipWriter::OpenExisting(const QString& FileName) {
    Discard();
    int code = 0;
    // Without ZIP_CREATE a missing file fails; members added later join the ones already there.
    FZip = zip_open(QFile::encodeName(FileName).constData(), ZIP_CHECKCONS, &code);
    if (!FZip) {
        zip_error_t err;
        zip_error_init_with_code(&err, code);
        FError = QString::fromUtf8(zip_error_strerror(&err));
        zip_error_fini(&err);
    }
    return FZip != nullptr;
}

// zip_source_keep adds a reference so the buffer source outlives zip_close; Close reads the
// archive's bytes back from it and then frees that last reference.
bool TZipWriter::CreateInMemory() {
    Discard();
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
    if (src) {
        zip_source_keep(src);
        FZip = zip_open_from_source(src, ZIP_TRUNCATE, &err);
        if (FZip)
            FSource = src;
        else
            zip_source_free(src);
    }
    if (!FZip) FError = QString::fromUtf8(zip_error_strerror(&err));
    zip_error_fini(&err);
    return FZip != nullptr;
}

// Source is null when making it failed; the archive's libzip error is then reported. libzip takes
// the source only when the add succeeds, so a failed add frees it here. ZIP_FL_OVERWRITE replaces
// a member of the same name.
bool TZipWriter::AddSource(const QString& Name, void* Source) {
    auto* src = static_cast<zip_source_t*>(Source);
    if (!src) {
        FError = QString::fromUtf8(zip_strerror(FZip));
        return false;
    }
    const zip_int64_t idx =
        zip_file_add(FZip, Name.toUtf8().constData(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (idx < 0) {
        zip_source_free(src);
        FError = QString::fromUtf8(zip_strerror(FZip));
        return false;
    }
    // Every added member is deflated at level 6.
    zip_set_file_compression(FZip, zip_uint64_t(idx), ZIP_CM_DEFLATE, 6);
    return true;
}

bool TZipWriter::AddBytes(const QString& Name, const QByteArray& Bytes) {
    if (!FZip) return false;
    // libzip reads the data when the archive is closed: give it its own copy.
    void* copy = Bytes.isEmpty() ? nullptr : malloc(size_t(Bytes.size()));
    if (copy) memcpy(copy, Bytes.constData(), size_t(Bytes.size()));
    zip_source_t* src = zip_source_buffer(FZip, copy, zip_uint64_t(Bytes.size()), 1);
    if (!src) free(copy);
    return AddSource(Name, src);
}

bool TZipWriter::AddFile(const QString& Name, const QString& FileName) {
    if (!FZip) return false;
    return AddSource(Name, zip_source_file(FZip, QFile::encodeName(FileName).constData(), 0, -1));
}

// A failed zip_close discards the archive, so nothing is written and the writer must be opened
// again. For an in-memory archive the bytes are read back only when Bytes is given, and the source
// is freed either way; a read error (n < 0) makes the result false.
bool TZipWriter::Close(QByteArray* Bytes) {
    if (!FZip) return false;
    if (zip_close(FZip) != 0) {
        FError = QString::fromUtf8(zip_strerror(FZip));
        Discard();
        return false;
    }
    FZip = nullptr;
    if (FSource) {
        auto* src = static_cast<zip_source_t*>(FSource);
        bool ok = zip_source_open(src) == 0;
        if (ok && Bytes) {
            Bytes->clear();
            char buf[65536];
            zip_int64_t n;
            while ((n = zip_source_read(src, buf, sizeof buf)) > 0)
                Bytes->append(buf, qsizetype(n));
            ok = n == 0;
        }
        zip_source_close(src);
        zip_source_free(src);
        FSource = nullptr;
        return ok;
    }
    return true;
}
