// Dates, times and quantities as users type them: one reading for the editor's
// fields, the goods grid and the Excel answer, and validators that keep the
// cell editors from holding anything else.
#pragma once

#include <QDate>
#include <QLocale>
#include <QString>
#include <QTime>
#include <QValidator>
#include <optional>

// The hint an empty date field shows.
inline const char* const kDatePlaceholder = "дд.мм.гггг|дд.мм.рррр";

// d.m.yy or d.m.yyyy (also with "/" or "-"), and yyyy-mm-dd; a two-digit year
// is in this century. Null for anything else, 31.02 included.
std::optional<QDate> ParseUserDate(const QString& Text);
// H:mm or H.mm (hours 0-23); null for anything else.
std::optional<QTime> ParseUserTime(const QString& Text);
// A number with the user's decimal separator or a point, group separators
// (spaces, the locale's) left out; null for anything else ("12 кг").
std::optional<double> ParseUserNumber(const QString& Text, const QLocale& Locale = QLocale());

// Accepts while typing what can still become a date or time, and only a real
// one (or nothing) as the final value.
class TDateValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& Input, int& Pos) const override;
    void fixup(QString& Input) const override;
};

class TTimeValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& Input, int& Pos) const override;
};

class TNumberValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& Input, int& Pos) const override;
};
