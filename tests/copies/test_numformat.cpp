// Number formats: the text a number shows under a format, which formats are
// dates, and date-time serials in both date systems.
#include "numformat.h"

#include <gtest/gtest.h>

namespace {

const TNumberLocale kDot{u'.', u','};
const TNumberLocale kComma{u',', QChar(0xA0)};

struct TFormatCase {
    double value;
    const char* code;
    const char* dot;   // with "." and ","
    const char* comma; // with "," and a no-break space
};

} // namespace

TEST(NumberFormat, TextAsTheSpreadsheetShowsIt) {
    const TFormatCase cases[] = {
        {1234.5, "General", "1234.5", "1234,5"},
        {0.1 + 0.2, "General", "0.3", "0,3"},
        {-42, "General", "-42", "-42"},
        {123456789012.0, "General", "1.23457E+11", "1,23457E+11"},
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
        {12, "\"No. \"0", "No. 12", "No. 12"},
        {5, "@", "5", "5"},
        // Dates and times.
        {45366, "dd.mm.yyyy", "15.03.2024", "15.03.2024"},
        {45366, "d/m/yy", "15/3/24", "15/3/24"},
        {45366, "dd\\.mm\\.yyyy", "15.03.2024", "15.03.2024"},
        {45366, "[$-419]dd mmm yyyy", "15 Mar 2024", "15 Mar 2024"},
        {45291.5625, "yyyy-mm-dd hh:mm", "2023-12-31 13:30", "2023-12-31 13:30"},
        {45291.5625, "h:mm AM/PM", "1:30 PM", "1:30 PM"},
        {1.5, "[h]:mm", "36:00", "36:00"},
        {0.000011574, "mm:ss.0", "00:01.0", "00:01,0"},
        {45366, "dddd, mmmm d", "Friday, March 15", "Friday, March 15"},
    };
    for (const TFormatCase& c : cases) {
        EXPECT_EQ(FormatNumber(c.value, QString::fromUtf8(c.code), false, kDot), QString::fromUtf8(c.dot))
            << c.code << " " << c.value;
        EXPECT_EQ(FormatNumber(c.value, QString::fromUtf8(c.code), false, kComma), QString::fromUtf8(c.comma))
            << c.code << " " << c.value;
    }
}

TEST(NumberFormat, DateFormatsAreFoundByTheirFirstSection) {
    const struct {
        const char* code;
        bool date;
    } cases[] = {
        {"General", false}, {"0.00", false}, {"#,##0", false}, {"dd.mm.yyyy", true}, {"m/d/yy h:mm", true},
        {"[h]:mm:ss", true}, {"\"day\" 0", false}, {"[Red]0.00", false}, {"[$-F800]dddd, mmmm dd, yyyy", true},
        {"0;[Red]d", false}, {"h\\h", true}, {"@", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsDateFormatCode(QString::fromUtf8(c.code)), c.date) << c.code;
    for (int id : {14, 15, 16, 17, 18, 19, 20, 21, 22, 45, 46, 47})
        EXPECT_TRUE(IsDateFormatCode(BuiltinFormatCode(id))) << id;
    for (int id : {0, 1, 2, 3, 4, 9, 10, 11, 49})
        EXPECT_FALSE(IsDateFormatCode(BuiltinFormatCode(id))) << id;
}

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
        if (c.serial >= 61 || c.date1904) {
            EXPECT_DOUBLE_EQ(DateTimeToSerial(c.expected, c.date1904), c.serial);
        }
    }
    QDateTime dt;
    EXPECT_FALSE(SerialToDateTime(-1, false, dt));
    EXPECT_FALSE(SerialToDateTime(1e9, false, dt));
    EXPECT_FALSE(SerialToDateTime(std::nan(""), false, dt));
}
