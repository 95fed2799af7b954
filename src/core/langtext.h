// Bilingual texts: every user-visible string is "Russian|Ukrainian" and one
// function picks the half of the current interface language.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <cstdint>

inline constexpr std::uint16_t LANG_UKRAINIAN = 1058;
inline constexpr std::uint16_t LANG_RUSSIAN = 1049;

// The process-wide interface language id. Any value other than 1058 reads as Russian.
std::uint16_t GetCurrentLanguage();
void SetCurrentLanguage(std::uint16_t langId);
bool IsUkrainian();

// The half of Text for the current language: the text after the first bar for
// Ukrainian, before it otherwise; the whole text when that half is empty.
QString GetLangText(const QString& Text);
QString GetLangText(const char* Text);

// printf-style filling: %s %d %u %x %X %f %e %g %n %m %% with optional '-' flag,
// width and precision ("%.5d" zero-pads to five digits, "%5s" right-aligns,
// "%*d" takes the width from the arguments). A placeholder without a matching
// argument is left out; a bad conversion character is kept as written.
QString FormatText(const QString& Format, const QVariantList& Args);

// GetLangText, then FormatText: the usual way to show a bilingual format string.
QString LangFormat(const QString& Format, const QVariantList& Args);
