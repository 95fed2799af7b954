// The signing library: found, loaded and called at run time through its C entry
// points (EUInitialize, EUFinalize, EUGUIAndSettings, EUReadPrivateKey,
// EUProcessFile). Ours is built from src/eds; any library with the same entry
// points may replace it.
//
// Where it is looked up (once per run): the folder of settings section
// "EdsSettings" key "LibraryPath"; else <program folder>/EDS; else, for an
// installed program, <program folder>/../lib/pelmo/EDS. The library file there
// is libEUCustom.so (EUCustom.dll on Windows).
//
// Every operation loads the library first and answers false with a text ready
// to show (already in the interface language) in *Error; the caller shows it
// once, with the caption EdsErrorCaption(). No function here opens a window;
// only the library itself may (its settings window, its password prompt), and
// only on the main thread of a process with a QApplication. Calls from other
// threads (verifying replies) are served one at a time.
//
// Usage:
//   QString error;
//   if (!EdsSignFiles({a, b}, QStringLiteral(".p7s"), &error))   // a.p7s, b.p7s
//       MessageBoxText(this, error, EdsErrorCaptionText, MB_OK | MB_ICONERROR | MB_TOPMOST);
//   EdsOpenSigned(signedFile, contentOut, true, &error);           // unwraps after verifying
#pragma once

#include <QString>
#include <QStringList>

// Bilingual caption of the boxes that show the errors below.
inline constexpr char EdsErrorCaptionText[] =
    "Электронная цифровая подпись|Електронний цифровий підпис";
QString EdsErrorCaption();

// "libEUCustom.so" ("EUCustom.dll" on Windows).
QString EdsLibraryFileName();
// The folder decided once per run (see above).
QString GetEdsLibraryDir();
// Does that folder hold the library? Tested once per run.
bool IsEdsLibraryPresent();
// Forgets the folder, the presence test and the loaded library, so that the next
// call decides anew (after the setting changed; tests).
void EdsResetLibraryDir();

// Loads the library and calls EUInitialize; true when it is usable. Entry points
// are resolved by name on first use.
bool EdsInitialize(QString* Error = nullptr);
// EUFinalize when initialised; the library is let go and the key read is forgotten.
void EdsUnload();

// Signs each file into the same name with its extension replaced by Ext (".p7s"),
// in order, reading the key (and asking its password) once for the batch; stops
// at the first failure.
bool EdsSignFiles(const QStringList& Files, const QString& Ext, QString* Error);
// Starts a signing batch of several packages: forgets the key read before and
// reads it now (asking its password here, on the main thread), so that the
// EdsSignFile calls that follow, on any thread, sign with it without asking.
bool EdsReadKey(QString* Error);
// Signs Source into Target (attached content), reading the key first when no key
// has been read in this batch. The current folder is restored afterwards.
bool EdsSignFile(const QString& Source, const QString& Target, QString* Error);
// Verifies the signature file Signed. Attached: its content is written to Target;
// otherwise Target is the data file the detached signature covers.
bool EdsOpenSigned(const QString& Signed, const QString& Target, bool Attached, QString* Error);
// The library's own settings window, then the library is let go. False only
// when the library could not be loaded (a cancelled window is no error).
bool EdsRunSettings(QString* Error);

// Source with its last extension replaced by Ext ("a.b.xml" -> "a.b.p7s").
QString EdsChangeFileExt(const QString& File, const QString& Ext);
