/*
 * Checks the XML encoding helpers on the same Ukrainian text stored as UTF-8 with and without a
 * declaration or byte order mark, as windows-1251, and as UTF-16LE with and without a mark. For
 * each input, DeclaredXmlEncoding must name the encoding and DecodeXml must recover the text.
 * XmlToUtf8 must give mark-free UTF-8 that pugixml parses back to the same text, with a
 * declaration that no longer names the source encoding. Undeclared windows-1251 bytes and an
 * unknown encoding name must fail with errors in the interface language.
 */
#include "xmlencoding.h"

#include "langtext.h"

#include <QStringEncoder>
#include <gtest/gtest.h>
#include <pugixml.hpp>

namespace {

const QString kText = QStringLiteral("Документ оформлено: «Ї є ґ»");

// Builds the test bytes for a named encoding from the Unicode text.
QByteArray Encode(const char* Encoding, const QString& Text) {
    QStringEncoder enc(Encoding);
    return enc.encode(Text);
}

// The element's text as pugixml reads it after the conversion.
QString ParsedValue(const QByteArray& Utf8) {
    pugi::xml_document doc;
    // The buffer is parsed as UTF-8 explicitly, so the check shows what the converted bytes hold
    // rather than what pugixml would detect.
    const auto r = doc.load_buffer(Utf8.constData(), size_t(Utf8.size()), pugi::parse_default,
                                   pugi::encoding_utf8);
    // A parse failure returns a marker that cannot equal kText, so the comparison fails with a
    // readable value.
    if (!r) return QStringLiteral("<parse error>");
    return QString::fromUtf8(doc.child("a").child_value());
}

} // namespace

TEST(XmlEncoding, DecodesWhatTheDocumentDeclares) {
    struct Case {
        const char* Name;
        QByteArray Bytes;
        const char* Declared;
    };
    const QByteArray body = "<a>" + kText.toUtf8() + "</a>";
    const Case cases[] = {
        {"utf-8 without declaration", body, "utf-8"},
        {"utf-8 declared", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + body, "utf-8"},
        {"utf-8 with mark", "\xEF\xBB\xBF<?xml version=\"1.0\"?>" + body, "utf-8"},
        {"windows-1251 declared",
         "<?xml version=\"1.0\" encoding=\"windows-1251\"?><a>" + Encode("windows-1251", kText) +
             "</a>",
         "windows-1251"},
        {"windows-1251 in single quotes, upper case",
         "<?xml version='1.0' encoding='WINDOWS-1251' standalone='yes'?><a>" +
             Encode("windows-1251", kText) + "</a>",
         "windows-1251"},
        {"utf-16 with mark",
         "\xFF\xFE" +
             Encode("utf-16le", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>" + kText + "</a>"),
         "utf-16le"},
        {"utf-16 without mark",
         Encode("utf-16le", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>" + kText + "</a>"),
         "utf-16le"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // UTF-16 input is expected to be named utf-16le with or without the mark.
        EXPECT_EQ(DeclaredXmlEncoding(c.Bytes), QString::fromLatin1(c.Declared));
        QString text, error;
        ASSERT_TRUE(DecodeXml(c.Bytes, text, &error)) << error.toStdString();
        EXPECT_TRUE(text.contains(kText));
        QByteArray utf8;
        ASSERT_TRUE(XmlToUtf8(c.Bytes, utf8, &error)) << error.toStdString();
        // The converted bytes must not start with the UTF-8 byte order mark, even when the input
        // had one.
        EXPECT_FALSE(utf8.startsWith("\xEF\xBB\xBF"));
        EXPECT_EQ(ParsedValue(utf8), kText);
        // The declaration no longer names the old encoding.
        const QByteArray declaration =
            utf8.startsWith("<?xml") ? utf8.left(utf8.indexOf("?>")) : QByteArray();
        EXPECT_FALSE(declaration.contains("1251") || declaration.contains("16"))
            << declaration.toStdString();
    }
}

TEST(XmlEncoding, RefusesBytesItCannotRead) {
    // Error messages are compared in Ukrainian, and the language is set back to Russian at the
    // end.
    SetCurrentLanguage(LANG_UKRAINIAN);
    struct Case {
        const char* Name;
        QByteArray Bytes;
        const char* InError;
    };
    const Case cases[] = {
        // windows-1251 text read as UTF-8 would be all U+FFFD.
        {"undeclared windows-1251", "<a>" + Encode("windows-1251", kText) + "</a>", "UTF-8"},
        {"unknown encoding", "<?xml version=\"1.0\" encoding=\"x-no-such\"?><a/>", "x-no-such"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QString text, error;
        // DecodeXml's error must name the encoding it could not use, or UTF-8 when none was
        // declared; XmlToUtf8's error must start with one of two Ukrainian phrases.
        EXPECT_FALSE(DecodeXml(c.Bytes, text, &error));
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.InError))) << error.toStdString();
        QByteArray utf8;
        error.clear();
        EXPECT_FALSE(XmlToUtf8(c.Bytes, utf8, &error));
        EXPECT_TRUE(error.startsWith(QStringLiteral("Документ XML не читається")) ||
                    error.startsWith(QStringLiteral("Невідоме кодування")))
            << error.toStdString();
    }
    SetCurrentLanguage(LANG_RUSSIAN);
}
