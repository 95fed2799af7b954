// The library's texts: the interface language the host program announces, and
// texts written into the caller's fixed buffers.
#pragma once

#include <QString>

// The host program puts its interface language (1049 or 1058) into the
// application's property "pelmoLanguage" before each call; without it the
// library speaks Ukrainian, the program's default.
inline constexpr char kEuLanguageProperty[] = "pelmoLanguage";
void EuTakeHostLanguage();

// Text as UTF-8 into Buffer of Size bytes plus the terminating zero, cut at a
// character boundary. A null Buffer is left alone.
void EuWriteText(char* Buffer, int Size, const QString& Text);
// A zero-terminated text of at most Size bytes from the caller (UTF-8).
QString EuReadText(const char* Buffer, int Size);

// Windows only on the main thread of a process with a widget application.
bool EuCanShowWindows();

// A warning of the library: in its own window (object name "EUWarning") when
// Window, else one line on standard error for batch use.
void EuWarn(const QString& Text, bool Window);
