// Number formats: the text a number shows under a format, which formats are
// dates, and date-time serials in both date systems.
#include "numformat.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {

// Two fixed separator pairs, decimal first and grouping second, so the expected text does not
// depend on the machine's locale; kComma groups with U+00A0, the no-break space.
const TNumberLocale kDot{u'.', u','};
const TNumberLocale kComma{u',', QChar(0xA0)};

// One value and format code with the text expected under each pair; only the separators differ
// between the two columns, while quoted text, currency symbols and dates stay the same.
struct TFormatCase {
    double value;
    const char* code;
    const char* dot;   // with "." and ","
    const char* comma; // with "," and a no-break space
};

} // namespace

// Traced: 0.5 under "0" gives "1"; 0.1 + 0.2 is stored slightly above 0.3, but General keeps 15
// significant digits, so "0.3"; 1234567890123456 has 16 digits and turns to 1.23456789012346E+15;
// each trailing comma divides by 1000, so 1234567890 under "0.0,," is 1234.56789 and shows 1234.6;
// 0.000011574 of a day is about one second, hence "00:01.0"; 45291.5625 is 13:30 because 0.5625 ×
// 24 = 13.5; [h] counts elapsed hours, so 1.5 days is 36.
TEST(NumberFormat, TextAsTheSpreadsheetShowsIt) {
    const TFormatCase cases[] = {
        {1234.5, "General", "1234.5", "1234,5"},
        {0.1 + 0.2, "General", "0.3", "0,3"},
        {-42, "General", "-42", "-42"},
        // General shows up to 15 significant digits before it turns to an exponent.
        {123456789012.0, "General", "123456789012", "123456789012"},
        {202600000001.0, "General", "202600000001", "202600000001"},
        {123456789012345.0, "General", "123456789012345", "123456789012345"},
        {1234567890123456.0, "General", "1.23456789012346E+15", "1,23456789012346E+15"},
        {1.0 / 3, "General", "0.333333333333333", "0,333333333333333"},
        {0.000000000123, "General", "1.23E-10", "1,23E-10"},
        {1234567.891, "#,##0.00", "1,234,567.89", "1\u00A0234\u00A0567,89"},
        {1234.5, "#,##0.000", "1,234.500", "1\u00A0234,500"},
        {-1234.5, "#,##0.00", "-1,234.50", "-1\u00A0234,50"},
        {-1234.5, "#,##0.00;(#,##0.00)", "(1,234.50)", "(1\u00A0234,50)"},
        {0, "#,##0.00;-#,##0.00;\"zero\"", "zero", "zero"},
        {0.5, "0", "1", "1"},
        {12, "0", "12", "12"},
        {7, "000", "007", "007"},
        {0.25, "0%", "25%", "25%"},
        {0.12345, "0.00%", "12.35%", "12,35%"},
        {12345.678, "0.00E+00", "1.23E+04", "1,23E+04"},
        {1.5, "0.0#", "1.5", "1,5"},
        {1.25, "0.0#", "1.25", "1,25"},
        {1234.5, "#,##0.00 \"кг\"", "1,234.50 кг", "1\u00A0234,50 кг"},
        {1234.5, "[$€-407] #,##0.00", "€ 1,234.50", "€ 1\u00A0234,50"},
        {1234.5, "[Red]#,##0.00", "1,234.50", "1\u00A0234,50"},
        {1500000, "#,##0,", "1,500", "1\u00A0500"},
        // Thousands scaling after the decimals.
        {1234567, "0.0,\"т\"", "1234.6т", "1234,6т"},
        {1234567890, "0.0,,\"M\"", "1234.6M", "1234,6M"},
        {1234567890, "#,##0.00,,", "1,234.57", "1\u00A0234,57"},
        {12, "\"No. \"0", "No. 12", "No. 12"},
        {5, "@", "5", "5"},
        // Dates and times.
        {45366, "dd.mm.yyyy", "15.03.2024", "15.03.2024"},
        {45366, "d/m/yy", "15/3/24", "15/3/24"},
        {45366, "dd\\.mm\\.yyyy", "15.03.2024", "15.03.2024"},
        {45366, "[$-409]dd mmm yyyy", "15 Mar 2024", "15 Mar 2024"},
        {45366, "[$-422]d mmmm yyyy", "15 березня 2024", "15 березня 2024"},
        {45366, "\\/m/d", "/3/15", "/3/15"},
        // Beyond the last date: the number, not a date (nor an overflow).
        {1e305, "dd.mm.yyyy", "1E+305", "1E+305"},
        {2958466.5, "dd.mm.yyyy h:mm", "2958466.5", "2958466,5"},
        {45291.5625, "yyyy-mm-dd hh:mm", "2023-12-31 13:30", "2023-12-31 13:30"},
        {45291.5625, "h:mm AM/PM", "1:30 PM", "1:30 PM"},
        {1.5, "[h]:mm", "36:00", "36:00"},
        {0.000011574, "mm:ss.0", "00:01.0", "00:01,0"},
        {45366, "dddd, mmmm d", "Friday, March 15", "Friday, March 15"},
    };
    // Each case is formatted under both pairs, and a failure names the code and value so the
    // failing row of the table can be found.
    for (const TFormatCase& c : cases) {
        EXPECT_EQ(FormatNumber(c.value, QString::fromUtf8(c.code), false, kDot),
                  QString::fromUtf8(c.dot))
            << c.code << " " << c.value;
        EXPECT_EQ(FormatNumber(c.value, QString::fromUtf8(c.code), false, kComma),
                  QString::fromUtf8(c.comma))
            << c.code << " " << c.value;
    }
}

// Separators and month names come from a QLocale: Ukrainian and Russian give one month form after
// a day and another alone, and put their date separator in place of "/", so "m/d/yyyy" reads
// 3.15.2024; the C locale gives English names.
TEST(NumberFormat, DatesInTheUsersLanguageAndSeparator) {
    const struct {
        const char* locale;
        const char* dayMonthYear; // "d mmmm yyyy"
        const char* monthYear;    // "mmmm yyyy"
        const char* slashes;      // "m/d/yyyy"
    } cases[] = {
        {"uk_UA", "15 березня 2024", "березень 2024", "3.15.2024"},
        {"ru_RU", "15 марта 2024", "март 2024", "3.15.2024"},
        {"en_US", "15 March 2024", "March 2024", "3/15/2024"},
        {"C", "15 March 2024", "March 2024", "3/15/2024"},
    };
    for (const auto& c : cases) {
        const TNumberLocale l = TNumberLocale::FromLocale(QLocale(QLatin1String(c.locale)));
        EXPECT_EQ(FormatNumber(45366, QStringLiteral("d mmmm yyyy"), false, l),
                  QString::fromUtf8(c.dayMonthYear))
            << c.locale;
        // Both sides are lowercased, so only the letters of the standalone month are checked, not
        // their case.
        EXPECT_EQ(FormatNumber(45366, QStringLiteral("mmmm yyyy"), false, l).toLower(),
                  QString::fromUtf8(c.monthYear).toLower())
            << c.locale;
        EXPECT_EQ(FormatNumber(45366, QStringLiteral("m/d/yyyy"), false, l),
                  QString::fromUtf8(c.slashes))
            << c.locale;
    }
}

// Only the first section decides: "0;[Red]d" is not a date though its second section is; quoted
// text and a colour such as [Red] hold no date letters, while "h\\h" still has an unescaped h; a
// [$-F800] prefix does not hide the letters after it.
TEST(NumberFormat, DateFormatsAreFoundByTheirFirstSection) {
    const struct {
        const char* code;
        bool date;
    } cases[] = {
        {"General", false},   {"0.00", false},       {"#,##0", false},
        {"dd.mm.yyyy", true}, {"m/d/yy h:mm", true}, {"[h]:mm:ss", true},
        {"\"day\" 0", false}, {"[Red]0.00", false},  {"[$-F800]dddd, mmmm dd, yyyy", true},
        {"0;[Red]d", false},  {"h\\h", true},        {"@", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsDateFormatCode(QString::fromUtf8(c.code)), c.date) << c.code;
    // The built-in ids 14 to 22 and 45 to 47 must map to date codes, and the number ids below must
    // not.
    for (int id : {14, 15, 16, 17, 18, 19, 20, 21, 22, 45, 46, 47})
        EXPECT_TRUE(IsDateFormatCode(BuiltinFormatCode(id))) << id;
    for (int id : {0, 1, 2, 3, 4, 9, 10, 11, 49})
        EXPECT_FALSE(IsDateFormatCode(BuiltinFormatCode(id))) << id;
}

// In the 1900 system serial 1 is 1 Jan 1900, 59 is 28 Feb and 61 is 1 Mar, leaving 60 between
// them; in the 1904 system 0 is 1 Jan 1904 and the same day is 1462 less, so 45366 becomes 43904.
// 2958465, 31 Dec 9999, is the highest serial in the table.
TEST(NumberFormat, SerialsInBothDateSystems) {
    const struct {
        double serial;
        bool date1904;
        QDateTime expected;
    } cases[] = {
        {1, false, QDateTime(QDate(1900, 1, 1), QTime(0, 0))},
        {59, false, QDateTime(QDate(1900, 2, 28), QTime(0, 0))},
        {61, false, QDateTime(QDate(1900, 3, 1), QTime(0, 0))},
        {36892, false, QDateTime(QDate(2001, 1, 1), QTime(0, 0))},
        {45366.5, false, QDateTime(QDate(2024, 3, 15), QTime(12, 0))},
        {0, true, QDateTime(QDate(1904, 1, 1), QTime(0, 0))},
        {43904, true, QDateTime(QDate(2024, 3, 15), QTime(0, 0))},
        {2958465, false, QDateTime(QDate(9999, 12, 31), QTime(0, 0))},
    };
    for (const auto& c : cases) {
        QDateTime dt;
        ASSERT_TRUE(SerialToDateTime(c.serial, c.date1904, dt)) << c.serial;
        EXPECT_EQ(dt, c.expected) << c.serial;
        // The reverse conversion is checked only from serial 61 up in the 1900 system and for
        // every 1904 case, so serials 1 and 59 are converted one way only.
        if (c.serial >= 61 || c.date1904) {
            EXPECT_DOUBLE_EQ(DateTimeToSerial(c.expected, c.date1904), c.serial);
        }
    }
    QDateTime dt;
    // A negative serial, 1e9 and NaN all return false; the output is not checked then.
    EXPECT_FALSE(SerialToDateTime(-1, false, dt));
    EXPECT_FALSE(SerialToDateTime(1e9, false, dt));
    EXPECT_FALSE(SerialToDateTime(std::nan(""), false, dt));
}
