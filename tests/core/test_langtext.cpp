/*
 * Tests GetLangText, which keeps the Russian or the Ukrainian half of a "Russian|Ukrainian" text
 * according to the current language. It also tests FormatText and LangFormat, which fill
 * printf-style placeholders from a QVariantList. LanguageScope sets the language for a block, and
 * outside any scope the language is expected to be Ukrainian.
 */
#include "langtext.h"
#include "testenv.h"

#include <gtest/gtest.h>

struct PickCase {
    const char* text;
    const char* russian;
    const char* ukrainian;
};

TEST(GetLangText, PicksTheHalfOfTheLanguage) {
    // Only the first bar splits the text, so for "один|два|три" Ukrainian gets "два", not the
    // rest. A half that would be empty gives the whole text instead: "|x" stays whole in Russian,
    // "x|" stays whole in Ukrainian, and "|" stays "|" in both.
    const PickCase cases[] = {
        {"Сохранить|Зберегти", "Сохранить", "Зберегти"},
        {"Назад|Назад", "Назад", "Назад"},
        {"OK", "OK", "OK"},
        {"|", "|", "|"},
        {"", "", ""},
        {"один|два|три", "один", "два"},
        {"|Только украинский", "|Только украинский", "Только украинский"},
        {"Только русский|", "Только русский", "Только русский|"},
        {"строка 1\nстрока 2|рядок 1\nрядок 2", "строка 1\nстрока 2", "рядок 1\nрядок 2"},
    };
    for (const PickCase& c : cases) {
        {
            LanguageScope ru(LANG_RUSSIAN);
            EXPECT_EQ(GetLangText(c.text), QString::fromUtf8(c.russian)) << c.text;
        }
        {
            LanguageScope uk(LANG_UKRAINIAN);
            EXPECT_EQ(GetLangText(c.text), QString::fromUtf8(c.ukrainian)) << c.text;
        }
    }
}

TEST(GetLangText, UnknownLanguageReadsAsRussianAndDefaultIsUkrainian) {
    EXPECT_EQ(GetCurrentLanguage(), LANG_UKRAINIAN);
    // A language other than Russian or Ukrainian reads the Russian half.
    LanguageScope other(1033);
    EXPECT_EQ(GetLangText("Да|Так"), QStringLiteral("Да"));
}

struct FormatCase {
    const char* format;
    QVariantList args;
    const char* expected;
};

TEST(FormatText, FillsPrintfPlaceholders) {
    // Notable cases: precision on %d pads the digits after the sign, so -42 becomes -00042. A
    // missing argument prints nothing. An unknown conversion or a lone trailing % is copied as
    // written. %* takes the width from the next argument, so 4 then 7 gives three spaces and 7.
    const FormatCase cases[] = {
        {"позиций: %d", {12}, "позиций: 12"},
        {"№ %.5d", {42}, "№ 00042"},
        {"%.5d", {-42}, "-00042"},
        {"%s - %s", {QStringLiteral("а"), QStringLiteral("б")}, "а - б"},
        {"100%% готово", {}, "100% готово"},
        {"[%5s][%-5s]", {QStringLiteral("ab"), QStringLiteral("cd")}, "[   ab][cd   ]"},
        {"%.2f кг", {1.5}, "1.50 кг"},
        {"%x/%X", {255, 255}, "ff/FF"},
        {"%.3s", {QStringLiteral("abcdef")}, "abc"},
        {"%d и %d", {1}, "1 и "}, // missing argument: left out, no crash
        {"%q %d", {3}, "%q 3"},   // unknown conversion kept as written
        {"конец %", {}, "конец %"},
        {"%*d", {4, 7}, "   7"},
    };
    for (const FormatCase& c : cases)
        EXPECT_EQ(FormatText(QString::fromUtf8(c.format), c.args), QString::fromUtf8(c.expected))
            << c.format;
}

TEST(FormatText, PicksTheHalfBeforeFilling) {
    LanguageScope uk(LANG_UKRAINIAN);
    // The Ukrainian half is chosen first and only then filled, so 3 lands in the Ukrainian
    // wording.
    EXPECT_EQ(LangFormat("позиций: %d|позицій: %d", {3}), QStringLiteral("позицій: 3"));
    // A bar inside an argument is not a language separator.
    EXPECT_EQ(LangFormat("файл %s|файл %s", {QStringLiteral("a|b")}), QStringLiteral("файл a|b"));
}
