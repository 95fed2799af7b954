/*
 * Reads a local Maildir store and changes it only by deleting files. One helper lists the files of
 * new and cur with their unique key, seen flag and modification time, newest first. The header
 * reader filters that list to unseen messages from the wanted senders. Content reading and
 * deletion look a key up in a fresh listing, so they only touch paths the listing produced.
 */
#include "maildirclient.h"

#include "langtext.h"
#include "mailmime.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

struct TEntry {
    QString key;  // the unique name, before ":2,"
    QString path; // found by listing, never built from a caller's text
    QDateTime time;
    bool seen = false;
};

QList<TEntry> entries(const QString& dir) {
    QList<TEntry> out;
    // tmp is not listed: files there are still being delivered.
    for (const char* sub : {"new", "cur"}) {
        const QFileInfoList files =
            QDir(QDir(dir).filePath(QLatin1String(sub)))
                .entryInfoList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden);
        for (const QFileInfo& f : files) {
            if (f.fileName().startsWith(u'.')) continue;
            TEntry e;
            const QString name = f.fileName();
            const qsizetype info = name.indexOf(QStringLiteral(":2,"));
            e.key = info >= 0 ? name.left(info) : name;
            // The flags after ":2," mark a message seen when they contain S; a file with no flag
            // part counts as unread.
            e.seen = info >= 0 && name.mid(info + 3).contains(u'S');
            e.path = f.absoluteFilePath();
            e.time = f.lastModified();
            out << e;
        }
    }
    std::sort(out.begin(), out.end(), [](const TEntry& a, const TEntry& b) {
        // Equal times fall back to the key in descending order, so the result does not depend on
        // the order of the directory listing.
        return a.time != b.time ? a.time > b.time : a.key > b.key;
    });
    return out;
}

QByteArray headerBlock(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    // Only the first 256 KiB is read. The block ends at the first empty line (CRLF or LF) and
    // keeps the last header's line break; with no empty line it is the whole chunk.
    QByteArray head = f.read(256 * 1024);
    qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0) end = head.indexOf("\n\n");
    return end >= 0 ? head.left(end + 2) : head;
}

} // namespace

bool TestMaildir(const QString& Dir, QString& Error) {
    const QDir d(Dir);
    if (Dir.trimmed().isEmpty() || !d.exists(QStringLiteral("cur")) ||
        !d.exists(QStringLiteral("new")) || !d.exists(QStringLiteral("tmp"))) {
        Error = LangFormat("Папка %s не является почтовым хранилищем Maildir|Тека %s не є поштовим "
                           "сховищем Maildir",
                           {QDir::toNativeSeparators(Dir)});
        return false;
    }
    return true;
}

QList<TEDSMailMessage> ReadMaildirHeaders(const QString& Dir, const QStringList& Senders,
                                          const TMailProgress& Progress, QString& ErrorText) {
    QList<TEDSMailMessage> out;
    ErrorText.clear();
    // No senders means nothing can match, so the store is not checked and the progress callback is
    // never called.
    if (Senders.isEmpty()) return out;
    bool stop = false;
    if (TestMaildir(Dir, ErrorText)) {
        QList<TEntry> unread = entries(Dir);
        unread.erase(
            std::remove_if(unread.begin(), unread.end(), [](const TEntry& e) { return e.seen; }),
            unread.end());
        const int total = static_cast<int>(unread.size());
        // Progress gets the count with position 1 first, then each finished position, and (0, -1)
        // once at the end, even when the folder check failed; setting stop in the callback ends
        // the loop.
        if (Progress) Progress(total, 1, stop);
        for (int i = 0; i < total && !stop; ++i) {
            const QByteArray header = headerBlock(unread[i].path);
            TEDSMailMessage m = ParseMailHeaders(header);
            if (SenderMatches(m.FromAddr, Senders)) {
                // The store key replaces the Message-ID read from the header, so later calls can
                // find the file again by it.
                m.MessageID = unread[i].key;
                m.ServerId = QStringLiteral("maildir:") + unread[i].key;
                out << m;
            }
            if (Progress) Progress(total, i + 1, stop);
        }
    }
    if (Progress) Progress(0, -1, stop);
    return out;
}

QStringList ReadMaildirContent(const QString& Dir, const QString& MessageID, const QString& Folder,
                               QString& Text) {
    Text.clear();
    for (const TEntry& e : entries(Dir)) {
        if (e.key != MessageID) continue;
        QFile f(e.path);
        // An unreadable file ends the search and gives the same not-found text.
        if (!f.open(QIODevice::ReadOnly)) break;
        return ExtractMessageParts(f.readAll(), Folder, Text);
    }
    Text = GetLangText(
               " Ошибка получения содержимого сообщения:| Помилка отримання вмісту повідомлення:") +
           u' ' + GetLangText("сообщение не найдено|повідомлення не знайдено");
    return {};
}

int DeleteMaildirMessages(const QString& Dir, const QStringList& MessageIDs) {
    int removed = 0;
    if (MessageIDs.isEmpty()) return 0;
    // A key present in both new and cur removes both files and counts two.
    for (const TEntry& e : entries(Dir))
        if (MessageIDs.contains(e.key) && QFile::remove(e.path)) ++removed;
    return removed;
}
