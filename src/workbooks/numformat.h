// Excel number formats: which formats show dates, and the text a number shows
// under a format code, as a spreadsheet program displays it.
#pragma once

#include <QChar>
#include <QDateTime>
#include <QString>

class QLocale;

// The separators a number is shown with (the user's, as the spreadsheet
// program would take them from the system).
struct TNumberLocale {
    QChar Decimal = u'.';
    QChar Group = u',';
    // What "/" of a date code shows, and whose month and day names are shown
    // (a locale name such as "uk_UA"; empty: English).
    QChar DateSeparator = u'/';
    QString Names;
    static TNumberLocale FromLocale(const QLocale& Locale);
};

// The code of a built-in format id; "General" for ids without one. Short dates
// use the day.month.year order of the program's users.
QString BuiltinFormatCode(int Id);

// Whether a format code shows a date or a time (its first section holds date
// or time letters outside quotes, escapes and brackets).
bool IsDateFormatCode(const QString& Code);

// The text of Value under Code. Date1904 chooses the workbook's date system.
QString FormatNumber(double Value, const QString& Code, bool Date1904, const TNumberLocale& Locale);

// The "General" text of a number as a wide column shows it: up to 15
// significant digits, scientific only from 10^15 on and below 10^-9.
QString FormatGeneral(double Value, const TNumberLocale& Locale);

// A date-time serial of the given date system as a date and time; false for
// serials outside 0 .. 9999-12-31.
bool SerialToDateTime(double Serial, bool Date1904, QDateTime& Result);
// The reverse (used for ISO dates stored as text in a workbook).
double DateTimeToSerial(const QDateTime& Value, bool Date1904);
