// The file service beside the database on both engines: streams, file and
// folder operations, names confined to the service's folder, and files shared
// by every connection to the same database.
#include "dbtestenv.h"
#include "langtext.h"
#include "rfsstream.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

class RemoteFiles : public ::testing::TestWithParam<TEngine> {
protected:
    // The database must be open before the plugin is asked for, because the plugin comes from that
    // database's remote connection. A missing plugin stops the test and reports the connection's
    // last error.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenEngineDatabase(GetParam(), db));
        plugin = db->Remote().RFSPlugin();
        ASSERT_TRUE(plugin) << db->Remote().LastError().toStdString();
    }
    // Drops the test's own share of the plugin first, then the database that handed it out.
    void TearDown() override {
        plugin.reset();
        db.reset();
    }

    // The stream is a local, so the file is closed when the helper returns. This matters to later
    // tests that open the same name for writing, since a second writer is refused with EBUSY.
    // fmCreate also makes missing folders on the way: the stream test writes "sub/dir/data.bin"
    // without any MakeDirectory.
    void write(const QString& name, const QByteArray& bytes) {
        TpsnxRemoteFileStream s(plugin, fmCreate, name);
        ASSERT_TRUE(s.IsOpen()) << s.LastResult();
        ASSERT_EQ(s.Write(bytes.constData(), bytes.size()), bytes.size());
    }
    // Uses EXPECT rather than ASSERT because the gtest ASSERT macros can only be used in functions
    // returning void. On failure it still returns whatever ReadAll produced.
    QByteArray read(const QString& name) {
        TpsnxRemoteFileStream s(plugin, fmOpenRead | fmShareDenyNone, name);
        EXPECT_TRUE(s.IsOpen()) << name.toStdString() << " " << s.LastResult();
        bool ok = false;
        const QByteArray all = s.ReadAll(&ok);
        EXPECT_TRUE(ok);
        return all;
    }

    // Owns the open test database for one test. It is reset last in TearDown.
    std::unique_ptr<TTestDatabase> db;
    // Shared with every stream the test creates, each of which is constructed from this pointer.
    std::shared_ptr<TpsnxRFSPlugin> plugin;
};

} // namespace

TEST_P(RemoteFiles, StreamReadsWritesSeeksAndStopsAtTheEnd) {
    // 11 bytes, so the size and the seek results below are counted from 11.
    write("sub/dir/data.bin", "hello world");
    TpsnxRemoteFileStream s(plugin, fmOpenReadWrite, "sub/dir/data.bin");
    ASSERT_TRUE(s.IsOpen());
    EXPECT_EQ(s.GetSize(), 11);
    char buf[64] = {};
    // Positions at the 'w': offset 6 of "hello world".
    EXPECT_EQ(s.Seek(6, TpsnxRemoteFileStream::soBeginning), 6);
    EXPECT_EQ(s.Read(buf, 5), 5);
    EXPECT_EQ(QByteArray(buf, 5), "world");
    // Past the end: fewer bytes, then none, never an error.
    EXPECT_EQ(s.Seek(-3, TpsnxRemoteFileStream::soEnd), 8);
    EXPECT_EQ(s.Read(buf, 40), 3);
    EXPECT_EQ(QByteArray(buf, 3), "rld");
    EXPECT_EQ(s.Read(buf, 40), 0);
    // The position is 11 after the read to the end, so 11 + 100 = 111. Seeking past the end is
    // allowed, and reading there returns 0 with LastResult still 0.
    EXPECT_EQ(s.Seek(100, TpsnxRemoteFileStream::soCurrent), 111);
    EXPECT_EQ(s.Read(buf, 4), 0);
    EXPECT_EQ(s.LastResult(), 0);
    // Writing at an offset inside, and beyond the end (the gap reads as zeros).
    EXPECT_EQ(s.Seek(0, TpsnxRemoteFileStream::soBeginning), 0);
    // Overwrites the 'h' in place, giving "Jello world".
    EXPECT_EQ(s.Write("J", 1), 1);
    // Offset 13 on an 11-byte file leaves bytes 11 and 12 unwritten. Writing one byte makes the
    // size 13 + 1 = 14.
    EXPECT_EQ(s.Seek(13, TpsnxRemoteFileStream::soBeginning), 13);
    EXPECT_EQ(s.Write("!", 1), 1);
    EXPECT_EQ(s.GetSize(), 14);
    // The explicit length 14 keeps the two embedded zero bytes. Replacing byte 0 turns the literal
    // into "Jello world\0\0!".
    EXPECT_EQ(s.ReadAll(), QByteArray("jello world\0\0!", 14).replace(0, 1, "J"));
    // A new size: cut or padded, and the position back at the start.
    EXPECT_TRUE(s.SetSize(5));
    EXPECT_EQ(s.Position(), 0);
    EXPECT_EQ(s.ReadAll(), "Jello");
    // Growing from 5 to 7 appends two zero bytes.
    EXPECT_TRUE(s.SetSize(7));
    EXPECT_EQ(s.ReadAll(), QByteArray("Jello\0\0", 7));
}

// The copy overwrites a longer target completely and leaves the source as it was. A missing source
// gives ENOENT and leaves the target untouched. A target whose folder does not exist also gives
// ENOENT, so the copy makes no folders, unlike an fmCreate open.
TEST_P(RemoteFiles, CopyReplacesAnExistingTarget) {
    write("a.txt", "new");
    write("b.txt", "old and longer");
    EXPECT_EQ(plugin->CopyFile("a.txt", "b.txt"), 0);
    EXPECT_EQ(read("b.txt"), "new");
    EXPECT_EQ(read("a.txt"), "new");
    EXPECT_EQ(plugin->CopyFile("missing.txt", "b.txt"), ENOENT);
    EXPECT_EQ(read("b.txt"), "new");
    EXPECT_EQ(plugin->CopyFile("a.txt", "no/folder/c.txt"), ENOENT);
}

TEST_P(RemoteFiles, FileAndFolderOperations) {
    // Makes the intermediate folders in one call. Repeating it on an existing path still returns
    // 0.
    EXPECT_EQ(plugin->MakeDirectory("x/y/z"), 0);
    EXPECT_EQ(plugin->MakeDirectory("x/y/z"), 0);
    write("x/y/one.xml", "1");
    write("x/y/two.XML", "22");
    write("x/y/other.txt", "333");
    TnxRFSRemoteDir dir;
    // The pattern matches regardless of case: "*.xml" finds "two.XML". With attribute 0, only the
    // files come back.
    EXPECT_EQ(plugin->GetDirectory("x/y/*.xml", 0, dir), 0);
    QStringList names;
    for (const auto& e : dir)
        names << e.FFileName;
    names.sort();
    EXPECT_EQ(names, (QStringList{"one.xml", "two.XML"}));
    // Three files in x/y. Adding faDirectory also lists the folder z, giving 4.
    EXPECT_EQ(plugin->GetDirectory("x/y/*", 0, dir), 0);
    EXPECT_EQ(dir.size(), 3);
    EXPECT_EQ(plugin->GetDirectory("x/y/*", faDirectory, dir), 0);
    EXPECT_EQ(dir.size(), 4);
    EXPECT_EQ(plugin->GetDirectory("nowhere/*", 0, dir), ENOENT);

    bool exists = true;
    // A folder name gives result 0 with exists false, not an error.
    EXPECT_EQ(plugin->FileExists("x/y", exists), 0);
    EXPECT_FALSE(exists) << "a folder is no file";
    // The move crosses folders. Afterwards the old name is gone and the contents come along.
    EXPECT_EQ(plugin->RenameFile("x/y/one.xml", "x/moved.xml"), 0);
    EXPECT_EQ(plugin->FileExists("x/y/one.xml", exists), 0);
    EXPECT_FALSE(exists);
    EXPECT_EQ(read("x/moved.xml"), "1");
    EXPECT_EQ(plugin->DeleteFile("x/moved.xml"), 0);
    // The second delete finds nothing and reports ENOENT.
    EXPECT_EQ(plugin->DeleteFile("x/moved.xml"), ENOENT);

    int attr = 0;
    qint32 time = 0;
    // A newly written file carries faArchive.
    EXPECT_EQ(plugin->GetFileAttributes("x/y/two.XML", attr, time), 0);
    EXPECT_TRUE(attr & faArchive);
    // Packs year minus 1980 (41) from bit 25, then 4 at bit 21, 9 at bit 16, 10 at bit 11, 20 at
    // bit 5 and 15 in the low five bits. This is the packed DOS date and time layout.
    const quint32 dosTime =
        (quint32(2021 - 1980) << 25) | (4u << 21) | (9u << 16) | (10u << 11) | (20u << 5) | 15u;
    // Only the time is checked afterwards; the -1 attribute value is not looked at again.
    EXPECT_EQ(plugin->SetFileAttributes("x/y/two.XML", -1, qint32(dosTime)), 0);
    EXPECT_EQ(plugin->GetFileAttributes("x/y/two.XML", attr, time), 0);
    EXPECT_EQ(quint32(time), dosTime);
    EXPECT_EQ(plugin->GetFileAttributes("x/y", attr, time), 0);
    EXPECT_TRUE(attr & faDirectory);

    // A folder that still holds something stays; result 0 all the same.
    EXPECT_EQ(plugin->RemoveDirectory("x/y"), 0);
    EXPECT_EQ(plugin->GetFileAttributes("x/y", attr, time), 0);
    // z is empty, so it is removed and its attributes can no longer be read.
    EXPECT_EQ(plugin->RemoveDirectory("x/y/z"), 0);
    EXPECT_NE(plugin->GetFileAttributes("x/y/z", attr, time), 0);
}

// Every name below either escapes the service folder, is absolute, is empty, or contains a control
// character. Each must be refused by every operation.
TEST_P(RemoteFiles, NamesOutsideTheFolderAreRefused) {
    const char* names[] = {"../outside.txt",
                           "a/../../outside.txt",
                           "/etc/passwd",
                           "C:\\Windows\\win.ini",
                           "",
                           "..",
                           "a\tb"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        qint32 handle = -1;
        // Open answers EACCES and resets the handle to 0, even though it held -1 before the call.
        EXPECT_EQ(plugin->Open(name, fmCreate, handle), EACCES);
        EXPECT_EQ(handle, 0);
        bool exists = true;
        // FileExists does not report an error for such names; it just says the file is absent.
        EXPECT_EQ(plugin->FileExists(name, exists), 0);
        EXPECT_FALSE(exists);
        EXPECT_EQ(plugin->DeleteFile(name), EACCES);
        EXPECT_EQ(plugin->CopyFile("version.xml", name), EACCES);
        EXPECT_EQ(plugin->RenameFile(name, "x"), EACCES);
        EXPECT_EQ(plugin->MakeDirectory(name), EACCES);
        TnxRFSRemoteDir dir;
        EXPECT_EQ(plugin->GetDirectory(QString::fromUtf8(name) + "/*", 0, dir), EACCES);
        EXPECT_EQ(db->Remote().CreateRemoteFileStream(kCertAlias, name, fmCreate), nullptr);
    }
    // Nothing may have appeared one level above the data folder.
    EXPECT_FALSE(QFile::exists(QDir(db->DataDir()).filePath("../outside.txt")));
}

// Both a link to an outside folder and a link to an outside file are planted. Each one is then
// tried for reading, creating, copying, deleting and listing.
TEST_P(RemoteFiles, LinksOutOfTheDataFolderAreNotFollowed) {
    if (GetParam() == TEngine::PostgreSQL)
        GTEST_SKIP() << "the server's files are rows: there are no links to follow";
    QTemporaryDir outside;
    ASSERT_TRUE(QFile(outside.filePath("secret.txt")).open(QIODevice::WriteOnly));
    // POSIX symlink returns 0 on success. The links are made directly in the engine's data folder.
    ASSERT_EQ(::symlink(qPrintable(outside.path()), qPrintable(db->DataDir() + "/linkdir")), 0);
    ASSERT_EQ(::symlink(qPrintable(outside.filePath("secret.txt")),
                        qPrintable(db->DataDir() + "/link.txt")),
              0);
    qint32 handle = 0;
    EXPECT_EQ(plugin->Open("linkdir/secret.txt", fmOpenRead, handle), EACCES);
    EXPECT_EQ(plugin->Open("linkdir/new.txt", fmCreate, handle), EACCES);
    EXPECT_EQ(plugin->Open("link.txt", fmOpenRead, handle), EACCES);
    EXPECT_EQ(plugin->Open("link.txt", fmCreate, handle), EACCES);
    EXPECT_EQ(plugin->CopyFile("link.txt", "copy.txt"), EACCES);
    EXPECT_EQ(plugin->DeleteFile("linkdir/secret.txt"), EACCES);
    TnxRFSRemoteDir dir;
    EXPECT_EQ(plugin->GetDirectory("linkdir/*", 0, dir), EACCES);
    // The outside file must survive the refused delete, and the refused create must not have made
    // new.txt.
    EXPECT_TRUE(QFile::exists(outside.filePath("secret.txt")));
    EXPECT_FALSE(QFile::exists(outside.filePath("new.txt")));
}

// A stream for a missing file comes back as nullptr rather than a closed stream.
TEST_P(RemoteFiles, UnknownHandlesAndMissingFiles) {
    EXPECT_EQ(
        db->Remote().CreateRemoteFileStream(kCertAlias, "absent.xml", fmOpenRead | fmShareDenyNone),
        nullptr);
    qint64 size = 0;
    QByteArray bytes;
    qint64 n = 0;
    // 4711 was never returned by Open, so size, read and write all report kRFSInvalidHandle. Close
    // of the same handle still returns 0.
    EXPECT_EQ(plugin->GetSize(4711, size), kRFSInvalidHandle);
    EXPECT_EQ(plugin->read(4711, bytes, n, 1, 0), kRFSInvalidHandle);
    EXPECT_EQ(plugin->write(4711, "x", n, 1, 0), kRFSInvalidHandle);
    EXPECT_EQ(plugin->Close(4711), 0);

    auto stream = db->Remote().CreateRemoteFileStream(kCertAlias, "made.xml", fmCreate);
    ASSERT_TRUE(stream);
    // The connection ends under the stream: its handle is gone with it.
    plugin.reset();
    db->Remote().SetActive(false);
    char c;
    // The failed read returns -1 and records the result. It also attaches an error object with the
    // fixed message and the code 0xFFFF.
    EXPECT_EQ(stream->Read(&c, 1), -1);
    EXPECT_EQ(stream->LastResult(), kRFSInvalidHandle);
    ASSERT_TRUE(stream->Error());
    EXPECT_EQ(stream->Error()->Message, "Invalid Remote File Stream Handle");
    EXPECT_EQ(stream->Error()->FError, 0xFFFF);
}

// Counts open files through two streams, closes one, then ends the connection while the other is
// still alive.
TEST_P(RemoteFiles, AConnectionThatEndsLeavesNoOpenFiles) {
    auto a = db->Remote().CreateRemoteFileStream(kCertAlias, "a.xml", fmCreate);
    auto b = db->Remote().CreateRemoteFileStream(kCertAlias, "b.xml", fmCreate);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(plugin->Statistics().OpenFiles, 2);
    a.reset();
    EXPECT_EQ(plugin->Statistics().OpenFiles, 1);
    // Reads 1 after one of the two streams has closed.
    EXPECT_EQ(plugin->Statistics().FilesAccessed, 1);
    std::weak_ptr<TpsnxRFSPlugin> weak = plugin;
    plugin.reset();
    db->Remote().SetActive(false);
    // Expired although stream b still exists: after the connection is deactivated, no shared_ptr
    // to this plugin remains anywhere.
    EXPECT_TRUE(weak.expired());
    b.reset();
    db->Remote().SetActive(true);
    ASSERT_TRUE(db->Remote().RFSPlugin());
    // The fresh plugin after reactivation starts with no open files, even though b was only
    // released after the old connection had ended.
    EXPECT_EQ(db->Remote().RFSPlugin()->Statistics().OpenFiles, 0);
}

// A second client of the same database reads a file written through the first. A delete done by
// the second is then seen by the first.
TEST_P(RemoteFiles, TwoConnectionsSeeEachOthersFiles) {
    std::unique_ptr<TdmRemote> other = db->SecondClient("other");
    ASSERT_TRUE(other->Active());
    std::shared_ptr<TpsnxRFSPlugin> theirs = other->RFSPlugin();
    ASSERT_TRUE(theirs);
    write("shared/version.xml", "<CertData/>");
    {
        auto s = other->CreateRemoteFileStream(kCertAlias, "shared/version.xml",
                                               fmOpenRead | fmShareDenyNone);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->ReadAll(), "<CertData/>");
    }
    EXPECT_EQ(theirs->DeleteFile("shared/version.xml"), 0);
    bool exists = true;
    EXPECT_EQ(plugin->FileExists("shared/version.xml", exists), 0);
    EXPECT_FALSE(exists);
    if (GetParam() == TEngine::PostgreSQL) {
        // Not a file of this computer: the rows of the server's table.
        EXPECT_FALSE(QFile::exists(db->DataDir() + "/shared"));
    }
}

// While one stream holds a file for writing, every further writing open of that name fails with
// EBUSY. This holds from the other connection and from the same one. Reading stays allowed.
TEST_P(RemoteFiles, ASecondWriterOfOneFileIsRefusedAtOnce) {
    write("shared/data.txt", "first");
    std::unique_ptr<TdmRemote> other = db->SecondClient("other");
    ASSERT_TRUE(other->Active());
    std::shared_ptr<TpsnxRFSPlugin> theirs = other->RFSPlugin();
    ASSERT_TRUE(theirs);
    {
        TpsnxRemoteFileStream writer(plugin, fmOpenReadWrite, "shared/data.txt");
        ASSERT_TRUE(writer.IsOpen());
        // Another workstation, or another stream of this one, in every writing mode.
        const struct {
            const char* who;
            std::shared_ptr<TpsnxRFSPlugin> service;
            quint16 mode;
        } seconds[] = {{"other create", theirs, fmCreate},
                       {"other write", theirs, fmOpenWrite},
                       {"other read-write", theirs, fmOpenReadWrite},
                       {"same create", plugin, fmCreate},
                       {"same write", plugin, fmOpenWrite | fmShareDenyNone}};
        for (const auto& c : seconds) {
            SCOPED_TRACE(c.who);
            TpsnxRemoteFileStream second(c.service, c.mode, "shared/data.txt");
            EXPECT_FALSE(second.IsOpen());
            EXPECT_EQ(second.LastResult(), EBUSY);
        }
        // Readers are no writers; the refused create emptied nothing.
        TpsnxRemoteFileStream reader(theirs, fmOpenRead | fmShareDenyNone, "shared/data.txt");
        ASSERT_TRUE(reader.IsOpen());
        // The reader still sees "first", so the refused fmCreate attempts did not truncate the
        // file. The holder can keep writing after the refusals.
        EXPECT_EQ(reader.ReadAll(), "first");
        EXPECT_EQ(writer.Write("FIRST", 5), 5);
        // The EBUSY message names the file. It must equal LangFormat of the two '|'-separated
        // texts with the name as argument.
        EXPECT_EQ(
            RFSErrorText(EBUSY, "shared/data.txt"),
            LangFormat(
                "Файл %s открыт для записи другим пользователем|Файл %s відкрито для запису іншим "
                "користувачем",
                {"shared/data.txt"}));
    }
    // Once the writer has closed it, the next one may write; other files were never held.
    TpsnxRemoteFileStream next(theirs, fmCreate, "shared/data.txt");
    EXPECT_TRUE(next.IsOpen()) << next.LastResult();
    TpsnxRemoteFileStream another(plugin, fmCreate, "shared/other.txt");
    EXPECT_TRUE(another.IsOpen()) << another.LastResult();
}

// Runs every test once per engine. EngineName gives each instance its suffix.
INSTANTIATE_TEST_SUITE_P(Engines, RemoteFiles,
                         ::testing::Values(TEngine::SQLite, TEngine::PostgreSQL),
                         [](const auto& p) { return EngineName(p.param).toStdString(); });
