/*
 * Holds the program's common settings for its lifetime and makes them reachable through Instance.
 * The constructor registers the object, reads the language, imfx files folder and zoom from the
 * PrivateSettings section of "common", and then hands the language to the localizer. The
 * destructor writes those values back. ResolveImfxFilesDir turns a stored folder into an existing
 * one, using a folder under UserFilesDir when needed, or an empty string.
 */
#include "dircommon.h"

#include "datadir.h"

#include "langtext.h"
#include "localizer.h"
#include "xmlinifile.h"

#include <QDir>
#include <QFileInfo>

namespace {
TDirCommon* g_instance = nullptr;
const QString kCommon = QStringLiteral("common");
const QString kPrivate = QStringLiteral("PrivateSettings");
} // namespace

TDirCommon::TDirCommon(QObject* parent) : QObject(parent) {
    // A later instance replaces an earlier one in Instance(). The destructor clears the pointer
    // only while this object is still the registered one.
    g_instance = this;
    FLocalizer = new TLocalizer(this);
    ReadCommonSettings();
    // This runs after ReadCommonSettings, so a stored language reaches the localizer.
    FLocalizer->SetLocale(GetCurrentLanguage());
}

TDirCommon::~TDirCommon() {
    WriteCommonSettings();
    if (g_instance == this) g_instance = nullptr;
}

TDirCommon* TDirCommon::Instance() {
    return g_instance;
}

QString TDirCommon::ResolveImfxFilesDir(const QString& Dir) {
    if (!Dir.isEmpty() && QFileInfo(Dir).isDir()) return Dir;
    // Never the process's current folder: on Linux that is wherever the program was started from.
    const QString fallback = UserFilesDir() + QStringLiteral("/imfxfiles");
    if (QFileInfo(fallback).isDir() || QDir().mkpath(fallback)) return fallback;
    return {};
}

QString TDirCommon::StoredImfxFilesDir() {
    QStringList pairs;
    TXmlIniFile ini;
    ini.ReadSectionValues(kCommon, kPrivate, pairs);
    return ValueByName(pairs, QStringLiteral("imfxFilesDir"));
}

void TDirCommon::ReadCommonSettings() {
    QStringList pairs;
    {
        TXmlIniFile ini;
        ini.ReadSectionValues(kCommon, kPrivate, pairs);
    }
    // With no stored section, the language, folder and zoom keep whatever values they already
    // held.
    if (pairs.isEmpty()) return;
    bool ok = false;
    const int lang = ValueByName(pairs, QStringLiteral("Current_Language")).toInt(&ok);
    // A missing, non-numeric, zero or negative language, or one above 0xFFFF, falls back to
    // Ukrainian; 70000, for example, does.
    SetCurrentLanguage(ok && lang > 0 && lang <= 0xFFFF ? std::uint16_t(lang) : LANG_UKRAINIAN);
    FImfxFilesDir = ResolveImfxFilesDir(ValueByName(pairs, QStringLiteral("imfxFilesDir")));
    const int zoom = ValueByName(pairs, QStringLiteral("CurrentZoom")).toInt(&ok);
    // Any integer is taken as the zoom; an unreadable value gives 100.
    FCurrentZoom = ok ? zoom : 100;
}

void TDirCommon::WriteCommonSettings() {
    TXmlIniFile ini;
    QStringList pairs;
    // Written under the same key names that ReadCommonSettings and StoredImfxFilesDir look up.
    pairs << QStringLiteral("Current_Language=%1").arg(GetCurrentLanguage())
          << QStringLiteral("imfxFilesDir=") + FImfxFilesDir
          << QStringLiteral("CurrentZoom=%1").arg(FCurrentZoom);
    ini.WriteSection(kCommon, kPrivate, pairs);
}
