// files: the files kept beside the configured database (the data folder of the
// embedded database, the files table of a server database), as every
// workstation sees them: put a file of this computer there, get one back,
// list them, remove one.
#include "cli.h"
#include "dmremote.h"
#include "langtext.h"
#include "rfsstream.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cstdio>

namespace {

// Files are copied in pieces of 1 MiB (1 << 20 bytes), so a large file is never read into memory
// whole.
constexpr qint64 kChunk = 1 << 20;

// Prints the text and returns false, so a failing step can be written as "return fail(...)".
bool fail(const QString& text) {
    CliFail(text);
    return false;
}

// Written under a name of its own and renamed over the target: the target is
// the old file or the whole new one, never a part.
bool put(TpsnxRFSPlugin& files, const QString& local, const QString& name) {
    QFile in(local);
    if (!in.open(QIODevice::ReadOnly))
        return fail(LangFormat("Не удалось открыть файл %s: %s|Не вдалося відкрити файл %s: %s",
                               {local, in.errorString()}));
    // The temporary name sits in the target's folder with a dot before the file name. "docs/a.pdf"
    // gives "docs/.a.pdf.put". With no slash, slash is -1, left(0) is empty, and "a.pdf" gives
    // ".a.pdf.put".
    const qsizetype slash = name.lastIndexOf(u'/');
    const QString temp = name.left(slash + 1) + u'.' + name.mid(slash + 1) + QStringLiteral(".put");
    qint32 handle = 0;
    // A nonzero result from Open is an error code, turned into text for the target name.
    if (const int rc = files.Open(temp, fmCreate, handle)) return fail(RFSErrorText(rc, name));
    int rc = 0;
    qint64 offset = 0;
    // The loop ends on the first nonzero write result or on an empty read. An empty read before
    // the end of the local file counts as EIO. offset grows by the bytes actually written.
    while (!rc) {
        const QByteArray chunk = in.read(kChunk);
        if (chunk.isEmpty()) {
            if (!in.atEnd()) rc = EIO;
            break;
        }
        qint64 written = 0;
        rc = files.write(handle, chunk.constData(), written, chunk.size(), offset);
        offset += written;
    }
    // The handle is closed before the rename, whatever the write result.
    files.Close(handle);
    if (!rc) rc = files.RenameFile(temp, name);
    // Any failure, the rename's included, deletes the temporary file, so no ".put" leftover stays
    // behind.
    if (rc) {
        files.DeleteFile(temp);
        return fail(RFSErrorText(rc, name));
    }
    std::printf("%s: %lld\n", qPrintable(name), offset);
    return true;
}

bool get(TdmRemote& remote, const QString& name, const QString& local) {
    QStringList segments;
    // A name SplitServerPath rejects is refused as EACCES before any stream is opened.
    if (!SplitServerPath(name, segments)) return fail(RFSErrorText(EACCES, name));
    std::unique_ptr<TpsnxRemoteFileStream> stream =
        remote.CreateRemoteFileStream(kCertAlias, name, fmOpenRead | fmShareDenyNone);
    if (!stream) return fail(RFSErrorText(ENOENT, name));
    bool whole = false;
    const QByteArray bytes = stream->ReadAll(&whole);
    // An incomplete read reports the stream's last result, or EIO when that result is zero.
    if (!whole) return fail(RFSErrorText(stream->LastResult() ? stream->LastResult() : EIO, name));
    // QSaveFile commits only a fully written file, so an existing local file is kept when writing
    // fails.
    QSaveFile out(local);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        return fail(LangFormat("Не удалось записать файл %s: %s|Не вдалося записати файл %s: %s",
                               {local, out.errorString()}));
    std::printf("%s: %lld\n", qPrintable(local), qint64(bytes.size()));
    return true;
}

bool list(TpsnxRFSPlugin& files, const QString& pattern) {
    TnxRFSRemoteDir entries;
    // Folders and hidden entries are listed too.
    if (const int rc = files.GetDirectory(pattern, faDirectory | faHidden, entries))
        return fail(RFSErrorText(rc, pattern));
    for (const TnxRFSRemoteDirEntry& e : std::as_const(entries)) {
        // FTime holds a DOS date-time, converted to seconds since the epoch for display.
        const QString when = QDateTime::fromSecsSinceEpoch(FromDosDateTime(e.FTime))
                                 .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        const bool folder = e.FAttr & faDirectory;
        // Folders print size 0 and a trailing "/".
        std::printf("%12lld  %s  %s%s\n", folder ? 0LL : qint64(e.FSize), qPrintable(when),
                    qPrintable(e.FFileName), folder ? "/" : "");
    }
    return true;
}

} // namespace

int RunFiles(const QStringList& args) {
    const TCliArgs a(args, {}, {}, true);
    const QStringList p = a.Positional();
    if (!a.Valid() || p.isEmpty()) return CliUsage();
    const QString what = p.first();
    // Counts include the subcommand word: put and get take 2 or 3, list 1 or 2, rm exactly 2. Any
    // other first word is a usage error.
    const bool usage = (what == QLatin1String("put") && (p.size() < 2 || p.size() > 3)) ||
                       (what == QLatin1String("get") && (p.size() < 2 || p.size() > 3)) ||
                       (what == QLatin1String("list") && p.size() > 2) ||
                       (what == QLatin1String("rm") && p.size() != 2) ||
                       !QStringList{"put", "get", "list", "rm"}.contains(what);
    if (usage) return CliUsage();
    QString error;
    // The database is connected only after the arguments pass.
    if (!CliConnectConfigured(error)) {
        CliFail(error);
        return cliFailed;
    }
    TdmRemote& remote = *TdmRemote::Instance();
    const std::shared_ptr<TpsnxRFSPlugin> files = remote.RFSPlugin();
    if (!files) {
        CliFail(remote.LastError());
        return cliFailed;
    }
    bool ok = false;
    if (what == QLatin1String("put")) {
        // Without a server name, put uses the local file name without its folder: "C:/tmp/a.pdf"
        // is stored as "a.pdf".
        ok = put(*files, p[1], p.size() == 3 ? p[2] : QFileInfo(p[1]).fileName());
    } else if (what == QLatin1String("get")) {
        QStringList segments;
        // The local name defaults to the last segment of the server path. If splitting fails,
        // segments stay empty; get then refuses the name with EACCES.
        SplitServerPath(p[1], segments);
        ok =
            get(remote, p[1], p.size() == 3 ? p[2] : (segments.isEmpty() ? p[1] : segments.last()));
    } else if (what == QLatin1String("list")) {
        ok = list(*files, p.size() == 2 ? p[1] : QStringLiteral("*"));
    } else {
        const int rc = files->DeleteFile(p[1]);
        // rm is successful only when DeleteFile returns 0. Otherwise fail prints the reason and
        // yields false.
        ok = rc == 0 || fail(RFSErrorText(rc, p[1]));
    }
    return ok ? cliDone : cliFailed;
}
