// The pieces of the schema descriptor that need no database: type names,
// default values, index filters, table definitions, and the file service's
// name rules.
#include "descfilter.h"
#include "nxtypes.h"
#include "rfscommon.h"
#include "tablerebuild.h"

#include <QDateTime>
#include <gtest/gtest.h>

// Each test runs a table of cases through one or two pure helpers and checks every row, under both
// SQLite and PostgreSQL wherever the helper takes an engine. SCOPED_TRACE tags each failure with
// the row's input so a bad row can be found. No test shares state with another, so they can run in
// any order.
TEST(NxtTypes, NamesMapToTheTypesTheSchemaUses) {
    // Each row gives an nxt type name with its units and decimals, the expected SQLite text, the
    // PostgreSQL declared text and its differing canonical spelling. For example, nxtFmtBCD with
    // 12 and 3 gives NUMERIC(12,3), while nxtInt32 ignores its 7 and 2.
    const struct {
        const char* name;
        int units, decimals;
        const char* sqlite;
        const char* pgSql;
        const char* pgCanon;
    } cases[] = {
        {"nxtWideString", 30, 0, "VARCHAR(30)", "VARCHAR(30)", "character varying(30)"},
        {"nxtShortString", 0, 0, "TEXT", "TEXT", "text"},
        {"nxtBlobWideMemo", 0, 0, "TEXT", "TEXT", "text"},
        {"nxtInt32", 7, 2, "INTEGER", "INTEGER", "integer"},
        {"nxtAutoInc", 0, 0, "INTEGER", "INTEGER", "integer"},
        {"nxtWord32", 0, 0, "BIGINT", "BIGINT", "bigint"},
        {"nxtDateTime", 0, 0, "DATETIME", "TIMESTAMP(3)", "timestamp(3) without time zone"},
        {"nxtBCD", 0, 0, "NUMERIC", "NUMERIC", "numeric"},
        {"nxtFmtBCD", 12, 3, "NUMERIC(12,3)", "NUMERIC(12,3)", "numeric(12,3)"},
        {"nxtBlob", 0, 0, "BLOB", "BYTEA", "bytea"},
        {"nxtChar", 0, 0, "CHAR(1)", "CHAR(1)", "character(1)"},
        {"nxtBoolean", 0, 0, "BOOLEAN", "BOOLEAN", "boolean"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // ASSERT_TRUE returns from the whole test, so one unknown name stops every later row.
        TSqlFieldType lite, pg;
        ASSERT_TRUE(MapNxtType(c.name, c.units, c.decimals, TEngine::SQLite, lite));
        ASSERT_TRUE(MapNxtType(c.name, c.units, c.decimals, TEngine::PostgreSQL, pg));
        EXPECT_EQ(lite.sql, c.sqlite);
        // For SQLite the canonical form is expected to equal the declared text itself.
        EXPECT_EQ(lite.canon, c.sqlite);
        EXPECT_EQ(pg.sql, c.pgSql);
        EXPECT_EQ(pg.canon, c.pgCanon);
    }
    TSqlFieldType t;
    // The lookup is case-sensitive, so "nxtwidestring" is refused, and a plain SQL type name is
    // not an nxt name.
    EXPECT_FALSE(MapNxtType("nxtwidestring", 10, 0, TEngine::SQLite, t));
    EXPECT_FALSE(MapNxtType("VARCHAR", 10, 0, TEngine::SQLite, t));
    // Canonical SQLite text trims, drops inner spaces and uppercases, so " varchar ( 30 ) "
    // becomes "VARCHAR(30)".
    EXPECT_EQ(CanonicalSqliteType(" varchar ( 30 ) "), "VARCHAR(30)");
}

TEST(NxtTypes, DefaultValuesByType) {
    // Booleans accept "True" and "F" but turn "yes" into false, and they are written as 1/0 for
    // SQLite and TRUE/FALSE for PostgreSQL. Numbers that do not parse, such as "x1" and "abc",
    // fall back to 0, and "2,5" becomes "2.5". Strings are quoted with apostrophes doubled, and
    // the date and blob rows yield an empty literal.
    const struct {
        const char* type;
        const char* text;
        const char* sqlite;
        const char* pg;
    } cases[] = {
        {"nxtBoolean", "True", "1", "TRUE"}, {"nxtBoolean", "F", "0", "FALSE"},
        {"nxtBoolean", "yes", "0", "FALSE"}, {"nxtInt32", "42", "42", "42"},
        {"nxtByte", "x1", "0", "0"},         {"nxtInt64", "9000000000", "9000000000", "9000000000"},
        {"nxtDouble", "2,5", "2.5", "2.5"},  {"nxtSingle", "-0.25", "-0.25", "-0.25"},
        {"nxtExtended", "abc", "0", "0"},    {"nxtWideString", "it's", "'it''s'", "'it''s'"},
        {"nxtDate", "2020-01-01", "", ""},   {"nxtBlob", "x", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.text);
        EXPECT_EQ(NxtDefaultLiteral(c.type, c.text, TEngine::SQLite), c.sqlite);
        EXPECT_EQ(NxtDefaultLiteral(c.type, c.text, TEngine::PostgreSQL), c.pg);
    }
}

TEST(NxtTypes, StoredValuesThatANewTypeWouldCutOrAlter) {
    // Widths are counted in characters: "Ґанок" fits five units despite its longer UTF-8 form, and
    // zero units means no limit. Integers accept surrounding spaces and whole values such as
    // "12.0" or "1.0e+3", but refuse fractions, empty text and values past the type's range (32768
    // for nxtInt16). For nxtBCD 10,1, "2.50" fits because the dropped digit is zero; with 4,2 only
    // two integer digits remain, so 123.4 fails. Dates must exist (2023-02-29 fails) and may carry
    // only a midnight time.
    const struct {
        const char* type;
        int units, decimals;
        const char* value;
        bool fits;
    } cases[] = {
        {"nxtWideString", 5, 0, "UA/12", true},
        {"nxtWideString", 5, 0, "UA/123", false},
        {"nxtWideString", 5, 0, "Ґанок", true}, // characters, not bytes
        {"nxtWideString", 0, 0, "any length at all", true},
        {"nxtChar", 0, 0, "W", true},
        {"nxtChar", 0, 0, "WX", false},
        {"nxtInt16", 0, 0, " 32767 ", true},
        {"nxtInt16", 0, 0, "32768", false},
        {"nxtByte", 0, 0, "-5", true}, // the field is wider than the engine's byte
        {"nxtInt32", 0, 0, "12.0", true},
        {"nxtInt32", 0, 0, "12.5", false},
        {"nxtInt32", 0, 0, "1.0e+3", true},
        {"nxtInt32", 0, 0, "EN", false},
        {"nxtInt32", 0, 0, "", false},
        {"nxtInt64", 0, 0, "9223372036854775807", true},
        {"nxtInt64", 0, 0, "9223372036854775808", false},
        {"nxtBCD", 10, 1, "2.50", true},
        {"nxtBCD", 10, 1, "1.25", false},
        {"nxtBCD", 4, 2, "123.4", false},
        {"nxtBCD", 0, 0, "1.234567", true},
        {"nxtCurrency", 0, 0, "0.00005", false},
        {"nxtDouble", 0, 0, "-1.5e-7", true},
        {"nxtDouble", 0, 0, "abc", false},
        {"nxtSingle", 0, 0, "0.1", true},
        {"nxtSingle", 0, 0, "0.123456789", false},
        {"nxtBoolean", 0, 0, "1", true},
        {"nxtBoolean", 0, 0, "2", false},
        {"nxtDate", 0, 0, "2024-02-29", true},
        {"nxtDate", 0, 0, "2023-02-29", false},
        {"nxtDate", 0, 0, "2024-01-02T00:00:00.000", true},
        {"nxtDate", 0, 0, "2024-01-02 10:00:00", false},
        {"nxtDateTime", 0, 0, "2024-01-02 10:00:00.123", true},
        {"nxtDateTime", 0, 0, "2024-01-02T10:00:00.1234", false},
        {"nxtDateTime", 0, 0, "02.01.2024", false},
        {"nxtTime", 0, 0, "23:59:59", true},
        {"nxtTime", 0, 0, "24:00", false},
        {"nxtGuid", 0, 0, "{6F9619FF-8B86-D011-B42D-00C04FC964FF}", true},
        {"nxtGuid", 0, 0, "not a guid", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.value);
        // QString::fromUtf8 makes the Cyrillic row arrive as characters rather than bytes.
        EXPECT_EQ(NxtValueFits(c.type, c.units, c.decimals, QString::fromUtf8(c.value)), c.fits);
    }
    // A graphic blob counts as binary, while a memo blob does not.
    EXPECT_TRUE(IsNxtBinaryType("nxtBlobGraphic"));
    EXPECT_FALSE(IsNxtBinaryType("nxtBlobMemo"));
}

TEST(IndexFilter, SimpleConditionsAreWrittenAgainBySql) {
    // Only these three names may appear as columns in a filter.
    const QStringList cols{"cor_status", "uid", "cor_number"};
    const struct {
        const char* value;
        const char* sqlite;
        const char* pg;
    } accepted[] = {
        {"cor_status = 'W'", "\"cor_status\" = 'W'", "\"cor_status\" = 'W'"},
        {"'COR_STATUS=''W'''", "\"cor_status\" = 'W'", "\"cor_status\" = 'W'"},
        {"TnxSqlFilterDescriptor.Create('uid > 0 and cor_status <> ''X''')",
         "(\"uid\" > 0 AND \"cor_status\" <> 'X')", "(\"uid\" > 0 AND \"cor_status\" <> 'X')"},
        {"not (uid is null) or cor_number != uid",
         "(NOT (\"uid\" IS NULL) OR \"cor_number\" <> \"uid\")",
         "(NOT (\"uid\" IS NULL) OR \"cor_number\" <> \"uid\")"},
        {"uid >= -1.5 and cor_status = true", "(\"uid\" >= -1.5 AND \"cor_status\" = 1)",
         "(\"uid\" >= -1.5 AND \"cor_status\" = TRUE)"},
    };
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.value);
        QString sql, error;
        // sql and error are reused for both engines, and error is printed only when parsing fails.
        EXPECT_TRUE(ParseIndexFilter(c.value, cols, TEngine::SQLite, sql, error))
            << error.toStdString();
        EXPECT_EQ(sql, c.sqlite);
        EXPECT_TRUE(ParseIndexFilter(c.value, cols, TEngine::PostgreSQL, sql, error))
            << error.toStdString();
        EXPECT_EQ(sql, c.pg);
    }
    // These cases refuse a second statement, subqueries, function calls, unknown columns,
    // comments, unterminated strings, quoted identifiers, dangling operators, a bare column, empty
    // text, an empty wrapper, exponent literals (while -1.5 passes) and concatenation.
    const char* refused[] = {
        "cor_status = 'W'; DROP TABLE cert",
        "cor_status = (SELECT 1)",
        "lower(cor_status) = 'w'",
        "nosuchfield = 1",
        "cor_status = 'W' -- comment",
        "cor_status = 'W",
        "\"cor status\" = 1",
        "uid = 1 OR",
        "uid",
        "",
        "TnxSqlFilterDescriptor.Create",
        "uid = 1e5",
        "cor_status || 'x' = 'Wx'",
    };
    for (const char* value : refused) {
        SCOPED_TRACE(value);
        QString sql, error;
        EXPECT_FALSE(ParseIndexFilter(value, cols, TEngine::PostgreSQL, sql, error));
        // Every refusal must also explain itself through error.
        EXPECT_FALSE(error.isEmpty());
    }
    QString sql, error;
    // Forty nested parentheses exceed the parser's depth limit, even around a valid condition.
    EXPECT_FALSE(ParseIndexFilter(QString(40, u'(') + "uid = 1" + QString(40, u')'), cols,
                                  TEngine::SQLite, sql, error));
}

TEST(TableRebuild, OnlyTheNamedFieldTypesChange) {
    // Only the listed columns change type; references, constraints and defaults are copied
    // verbatim. The table is renamed to the quoted new name. The quoted "cor_g_quant" and the
    // spaced "VARCHAR ( 10 )" are still found and replaced whole.
    const QString create = QStringLiteral(
        "CREATE TABLE cert_goods (cor_id INTEGER NOT NULL REFERENCES cert(cor_id) ON DELETE "
        "CASCADE, "
        "cor_g_num INTEGER NOT NULL, cor_g_name VARCHAR(1000), \"cor_g_quant\" NUMERIC, "
        "CONSTRAINT cert_goods_pkey PRIMARY KEY (cor_id, cor_g_num), cor_g_unit_code VARCHAR ( 10 "
        ") DEFAULT 'KG')");
    // Keys are lowercase and match column names regardless of quoting or case, as with NAME_UA
    // below.
    QHash<QString, QString> types{
        {"cor_g_name", "TEXT"}, {"cor_g_quant", "NUMERIC(12,3)"}, {"cor_g_unit_code", "CHAR(3)"}};
    EXPECT_EQ(
        ReplaceColumnTypes(create, "tmp", types).toStdString(),
        "CREATE TABLE \"tmp\" (cor_id INTEGER NOT NULL REFERENCES cert(cor_id) ON DELETE CASCADE, "
        "cor_g_num INTEGER NOT NULL, cor_g_name TEXT, \"cor_g_quant\" NUMERIC(12,3), "
        "CONSTRAINT cert_goods_pkey PRIMARY KEY (cor_id, cor_g_num), cor_g_unit_code CHAR(3) "
        "DEFAULT 'KG')");
    // Generated fields keep their expression; a field the text lacks refuses the change.
    EXPECT_EQ(
        ReplaceColumnTypes(
            "CREATE TABLE earth (NAME_UK VARCHAR(100), NAME_UA VARCHAR(100) GENERATED ALWAYS AS "
            "(NAME_UK) VIRTUAL)",
            "t", {{"name_ua", "VARCHAR(120)"}})
            .toStdString(),
        "CREATE TABLE \"t\" (NAME_UK VARCHAR(100), NAME_UA VARCHAR(120) GENERATED ALWAYS AS "
        "(NAME_UK) VIRTUAL)");
    // An unknown column yields an empty string rather than partly changed text.
    EXPECT_TRUE(ReplaceColumnTypes(create, "t", {{"missing", "TEXT"}}).isEmpty());
}

TEST(ServerPaths, NamesBelowTheFolderOnly) {
    const struct {
        const char* name;
        bool ok;
        const char* clean;
    } cases[] = {
        {"version.xml", true, "version.xml"},
        {"./sub//a.txt", true, "sub/a.txt"},
        {"sub\\a.txt", true, "sub/a.txt"},
        {"../a.txt", false, ""},
        {"sub/../../a.txt", false, ""},
        {"sub/..", false, ""},
        {"/etc/passwd", false, ""},
        {"\\\\server\\share\\a", false, ""},
        {"C:\\data\\a.txt", false, ""},
        {"c:a.txt", false, ""},
        {"", false, ""},
        {".", false, ""},
        {"a\nb", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList segments;
        EXPECT_EQ(SplitServerPath(c.name, segments), c.ok);
        if (c.ok) {
            // Segments are compared only when the name was accepted.
            EXPECT_EQ(segments.join(u'/'), c.clean);
        }
    }
}

TEST(ServerPaths, DosTimeKeepsTwoSecondSteps) {
    // DOS time stores seconds in two-second steps, so 14:07:31 comes back as 14:07:30, one second
    // earlier.
    const qint64 t = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 31)).toSecsSinceEpoch();
    EXPECT_EQ(FromDosDateTime(ToDosDateTime(t)), t - 1);
    // Patterns ignore case and must match the whole name, so a trailing ".bak" fails; "?" stands
    // for exactly one character.
    EXPECT_TRUE(MatchesPattern("*.XML", "version.xml"));
    EXPECT_FALSE(MatchesPattern("*.xml", "version.xml.bak"));
    EXPECT_TRUE(MatchesPattern("cert?.bkp", "cert1.bkp"));
}
