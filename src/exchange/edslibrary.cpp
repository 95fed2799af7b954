/*
 * Finds, loads and calls the signing library, keeping all of its state in one process-wide record
 * under a recursive lock. The folder and the presence test are decided once and cached until
 * reset. Each operation loads the library and calls EUInitialize on demand, and entry points are
 * resolved and cached by name. A key read is held in fixed buffers and reused by later signings
 * until a new batch, a failed read or an unload forgets it.
 */
#include "edslibrary.h"

#include "langtext.h"
#include "mainparams.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLibrary>
#include <QMutex>
#include <QThread>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

using TEUBool = std::int32_t (*)();
using TEUReadPrivateKey = std::int32_t (*)(char*, char*, char*, char*, char*, void*, void*);
using TEUProcessFile = std::int32_t (*)(const char*, const char*, std::int32_t, std::int32_t,
                                        std::int32_t, std::int32_t, char*, char*, char*, char*,
                                        char*, char*);

// The values passed for the library's yes/no arguments.
constexpr std::int32_t kTrue = -1;
constexpr std::int32_t kFalse = 0;

// The key description EUReadPrivateKey fills in and EUProcessFile gets back:
// buffers of 1024, 14, 14, 64 and 1024 bytes, each with room for the zero.
struct TKeyBuffers {
    // The extra byte in each array keeps a terminating zero even when the declared size is filled;
    // {} zeroes every byte, so a fresh TKeyBuffers() is an empty key.
    std::array<char, 1025> Media{};
    std::array<char, 15> Code1{};
    std::array<char, 15> Code2{};
    std::array<char, 65> KeyId{};
    std::array<char, 1025> Subject{};
    std::array<unsigned char, 16> ValidFrom{};
    std::array<unsigned char, 16> ValidTo{};
};

// One record for the whole process, read and changed only under Lock(). Each Known flag marks its
// value as decided until EdsResetLibraryDir clears it.
struct TEdsState {
    bool DirKnown = false;
    QString Dir;
    bool PresenceKnown = false;
    bool Present = false;
    std::unique_ptr<QLibrary> Library;
    bool Initialized = false;
    QHash<QByteArray, QFunctionPointer> Entries;
    bool KeyRead = false; // the key mark: a key was read for this batch
    TKeyBuffers Key;
};

TEdsState& State() {
    static TEdsState state;
    return state;
}

// One call into the library at a time, from whichever thread; the main thread
// may come back in while a window of the library runs its event loop.
QRecursiveMutex& Lock() {
    // Recursive because the public functions call one another and each takes the lock:
    // EdsSignFiles takes it, then EdsSignFile, EdsInitialize and IsEdsLibraryPresent take it again
    // on the same thread.
    static QRecursiveMutex mutex;
    return mutex;
}

void SetError(QString* Error, const QString& Text) {
    if (Error) *Error = Text;
}

QString LoadErrorText(bool Absent) {
    return GetLangText(
               "При инициализации библиотеки цифровой электронной подписи возникла ошибка|"
               "При ініціалізації бібліотеки цифрового електронного підпису виникла помилка") +
           u'\n' +
           GetLangText(Absent ? "Необходимо установить библиотеку цифровой электронной подписи|"
                                "Потрібно встановити бібліотеку цифрового електронного підпису"
                              : "Не удалось загрузить библиотеку цифровой электронной подписи|"
                                "Не вдалося завантажити бібліотеку цифрового електронного підпису");
}

bool HoldsLibrary(const QString& Dir) {
    return QFileInfo(Dir + u'/' + EdsLibraryFileName()).isFile();
}

// Our library speaks the program's interface language; it reads it from here.
void AnnounceLanguage() {
    QCoreApplication* app = QCoreApplication::instance();
    // The property is set only from the application's thread; calls on other threads leave the
    // value last set there.
    if (app && QThread::currentThread() == app->thread())
        app->setProperty("pelmoLanguage", int(GetCurrentLanguage()));
}

// A failed lookup is cached as a null pointer too, so a missing entry point is looked up once per
// load; the cache is emptied whenever the library is let go.
template <typename F> F Entry(const char* Name) {
    TEdsState& s = State();
    if (!s.Library) return nullptr;
    const QByteArray key(Name);
    auto it = s.Entries.find(key);
    if (it == s.Entries.end()) it = s.Entries.insert(key, s.Library->resolve(Name));
    return reinterpret_cast<F>(it.value());
}

void ForgetKey() {
    TEdsState& s = State();
    s.KeyRead = false;
    s.Key = TKeyBuffers();
}

// Takes the text up to the first zero byte, or the whole buffer when it holds none, decoded as
// UTF-8 and trimmed.
QString BufferText(const char* Buffer, std::size_t Size) {
    const void* end = std::memchr(Buffer, 0, Size);
    const qsizetype len = end ? static_cast<const char*>(end) - Buffer : qsizetype(Size);
    return QString::fromUtf8(Buffer, len).trimmed();
}

// Restores the current folder however the call ends: a library may change it.
class TCurrentDirGuard {
public:
    TCurrentDirGuard() : FDir(QDir::currentPath()) {}
    ~TCurrentDirGuard() { QDir::setCurrent(FDir); }

private:
    QString FDir;
};

bool ProcessFile(const QString& Source, const QString& Target, bool Sign, bool Attached,
                 QString& Error) {
    const auto process = Entry<TEUProcessFile>("EUProcessFile");
    if (!process) {
        Error = LoadErrorText(false);
        return false;
    }
    TKeyBuffers& k = State().Key;
    std::array<char, 1025> error{};
    AnnounceLanguage();
    const QByteArray source = QFile::encodeName(Source);
    const QByteArray target = QFile::encodeName(Target);
    // The key buffers go back to the library as they stand: filled by ReadKeyOnce for a signing,
    // and unchanged, possibly empty, for a verification.
    const std::int32_t ok =
        process(source.constData(), target.constData(), Sign ? kTrue : kFalse, -1,
                Attached ? kTrue : kFalse, 0, k.Media.data(), k.Code1.data(), k.Code2.data(),
                k.KeyId.data(), k.Subject.data(), error.data());
    if (ok) return true;
    Error = BufferText(error.data(), error.size());
    // When the library left no reason, the text names the file and says whether signing or
    // verifying failed.
    if (Error.isEmpty())
        Error =
            Sign
                ? LangFormat("Не удалось подписать файл %s|Не вдалося підписати файл %s", {Source})
                : LangFormat(
                      "Не удалось проверить подпись файла %s|Не вдалося перевірити підпис файлу %s",
                      {Source});
    return false;
}

} // namespace

QString EdsErrorCaption() {
    return GetLangText(EdsErrorCaptionText);
}

QString EdsLibraryFileName() {
#ifdef Q_OS_WIN
    return QStringLiteral("EUCustom.dll");
#else
    return QStringLiteral("libEUCustom.so");
#endif
}

QString GetEdsLibraryDir() {
    QMutexLocker locker(&Lock());
    TEdsState& s = State();
    if (s.DirKnown) return s.Dir;
    // The registry entry of a vendor's installation exists only on Windows and
    // is not read: the setting names such a folder as well.
    QString dir = ReadEdsLibraryPath().trimmed();
    if (dir.isEmpty()) {
        const QString programDir = QCoreApplication::applicationDirPath();
        const QString beside = programDir + QStringLiteral("/EDS");
        const QString installed = QDir::cleanPath(programDir + QStringLiteral("/../lib/pelmo/EDS"));
        // The installed folder wins only when it holds the library and the folder beside the
        // program does not; when neither holds it, the folder beside the program is kept, so the
        // absence test looks there.
        dir = !HoldsLibrary(beside) && HoldsLibrary(installed) ? installed : beside;
    }
    // Trailing separators are cut but a lone root is kept: /opt/eds// becomes /opt/eds, and /
    // stays /.
    while (dir.size() > 1 && (dir.endsWith(u'/') || dir.endsWith(u'\\')))
        dir.chop(1);
    s.Dir = dir;
    s.DirKnown = true;
    return s.Dir;
}

bool IsEdsLibraryPresent() {
    QMutexLocker locker(&Lock());
    TEdsState& s = State();
    if (!s.PresenceKnown) {
        s.Present = HoldsLibrary(GetEdsLibraryDir());
        s.PresenceKnown = true;
    }
    return s.Present;
}

void EdsResetLibraryDir() {
    QMutexLocker locker(&Lock());
    EdsUnload();
    TEdsState& s = State();
    s.DirKnown = s.PresenceKnown = s.Present = false;
    s.Dir.clear();
}

bool EdsInitialize(QString* Error) {
    QMutexLocker locker(&Lock());
    TEdsState& s = State();
    // Already loaded and initialised means nothing to do; loaded but not initialised skips the
    // load and tries EUInitialize again.
    if (s.Library && s.Initialized) return true;
    if (!IsEdsLibraryPresent()) {
        SetError(Error, LoadErrorText(true));
        return false;
    }
    if (!s.Library) {
        s.Library = std::make_unique<QLibrary>(GetEdsLibraryDir() + u'/' + EdsLibraryFileName());
        // A library with windows may leave events behind that still point into it.
        s.Library->setLoadHints(QLibrary::PreventUnloadHint);
        if (!s.Library->load()) {
            s.Library.reset();
            SetError(Error, LoadErrorText(false));
            return false;
        }
    }
    const auto init = Entry<TEUBool>("EUInitialize");
    AnnounceLanguage();
    // A failed initialisation lets the library go and empties the entry cache, so the next call
    // starts from a fresh load.
    if (!init || !init()) {
        s.Library->unload();
        s.Library.reset();
        s.Entries.clear();
        SetError(Error, LoadErrorText(false));
        return false;
    }
    s.Initialized = true;
    return true;
}

void EdsUnload() {
    QMutexLocker locker(&Lock());
    TEdsState& s = State();
    if (s.Library) {
        if (s.Initialized)
            if (const auto finalize = Entry<TEUBool>("EUFinalize")) finalize();
        s.Library->unload();
        s.Library.reset();
    }
    s.Initialized = false;
    s.Entries.clear();
    // A key read belongs to one load; after unloading, the next signing reads it again.
    ForgetKey();
}

QString EdsChangeFileExt(const QString& File, const QString& Ext) {
    const qsizetype slash = std::max(File.lastIndexOf(u'/'), File.lastIndexOf(u'\\'));
    const qsizetype dot = File.lastIndexOf(u'.');
    // Only a dot after the last separator of either kind counts: dir.x/file with .p7s gives
    // dir.x/file.p7s, not dir.p7s.
    return (dot > slash ? File.left(dot) : File) + Ext;
}

bool EdsSignFiles(const QStringList& Files, const QString& Ext, QString* Error) {
    QMutexLocker locker(&Lock());
    if (!EdsInitialize(Error)) return false;
    // The key is forgotten before the loop, so the first EdsSignFile reads it and asks for the
    // password, and the rest reuse it.
    ForgetKey();
    for (const QString& file : Files)
        if (!EdsSignFile(file, EdsChangeFileExt(file, Ext), Error)) return false;
    return true;
}

namespace {
// Reads the key unless one is marked; under the lock.
bool ReadKeyOnce(QString* Error) {
    TEdsState& s = State();
    if (!s.KeyRead) {
        const auto readKey = Entry<TEUReadPrivateKey>("EUReadPrivateKey");
        if (!readKey) {
            SetError(Error, LoadErrorText(false));
            return false;
        }
        s.Key = TKeyBuffers();
        AnnounceLanguage();
        if (!readKey(s.Key.Media.data(), s.Key.Code1.data(), s.Key.Code2.data(), s.Key.KeyId.data(),
                     s.Key.Subject.data(), s.Key.ValidFrom.data(), s.Key.ValidTo.data())) {
            // Our library leaves the reason in the first buffer.
            const QString reason = BufferText(s.Key.Media.data(), s.Key.Media.size());
            // ForgetKey comes after the reason is copied, since it clears the buffer that holds
            // it.
            ForgetKey();
            SetError(Error, GetLangText("Не удалось прочитать личный ключ подписи|"
                                        "Не вдалося прочитати особистий ключ підпису") +
                                (reason.isEmpty() ? QString() : u'\n' + reason));
            return false;
        }
        // Set only on success, so a failed read is tried again by the next signing.
        s.KeyRead = true;
    }
    return true;
}
} // namespace

bool EdsReadKey(QString* Error) {
    QMutexLocker locker(&Lock());
    if (!EdsInitialize(Error)) return false;
    TCurrentDirGuard dirGuard;
    // Unlike EdsSignFile, this drops an earlier key first, so the key is always read anew.
    ForgetKey();
    return ReadKeyOnce(Error);
}

bool EdsSignFile(const QString& Source, const QString& Target, QString* Error) {
    QMutexLocker locker(&Lock());
    if (!EdsInitialize(Error)) return false;
    TCurrentDirGuard dirGuard;
    // Reads only when no key is marked; after EdsReadKey or an earlier file of the batch, the
    // stored key is reused.
    if (!ReadKeyOnce(Error)) return false;
    QString error;
    if (!ProcessFile(Source, Target, true, true, error)) {
        SetError(Error, error);
        return false;
    }
    return true;
}

bool EdsOpenSigned(const QString& Signed, const QString& Target, bool Attached, QString* Error) {
    QMutexLocker locker(&Lock());
    if (!EdsInitialize(Error)) return false;
    TCurrentDirGuard dirGuard;
    QString error;
    if (!ProcessFile(Signed, Target, false, Attached, error)) {
        SetError(Error, error);
        return false;
    }
    return true;
}

bool EdsRunSettings(QString* Error) {
    QMutexLocker locker(&Lock());
    if (!EdsInitialize(Error)) return false;
    const auto settings = Entry<TEUBool>("EUGUIAndSettings");
    if (!settings) {
        EdsUnload();
        SetError(Error, LoadErrorText(false));
        return false;
    }
    AnnounceLanguage();
    // Its answer is ignored, so a cancelled window is not reported as a failure; the library is
    // let go afterwards either way.
    settings();
    EdsUnload();
    return true;
}
