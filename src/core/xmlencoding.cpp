/*
 * Works out the encoding of an XML byte string and decodes it with QStringDecoder. Detection
 * tries, in order, a byte-order mark, the first four bytes of unmarked UTF-16/32, and the encoding
 * attribute of a leading XML declaration, and falls back to UTF-8. DecodeXml strips a mark and
 * decodes to a QString. XmlToUtf8 passes valid unmarked UTF-8 through unchanged; otherwise it
 * decodes, re-encodes as UTF-8 and rewrites the declaration's attribute.
 */
#include "xmlencoding.h"

#include "langtext.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace {

// The XML declaration, if the document starts with one (after a mark).
// Returns its span in Bytes: [Begin, End).
bool FindDeclaration(const QByteArray& Bytes, qsizetype Offset, qsizetype& Begin, qsizetype& End) {
    // The declaration must start exactly at Offset; callers pass 0, so leading whitespace or a
    // mark means there is no declaration.
    if (!Bytes.mid(Offset, 5).startsWith("<?xml")) return false;
    const qsizetype close = Bytes.indexOf("?>", Offset);
    // A "?>" found more than 512 bytes past Offset is rejected, so a "<?xml" without a nearby end
    // is not taken as a declaration.
    if (close < 0 || close - Offset > 512) return false;
    Begin = Offset;
    End = close + 2;
    return true;
}

QByteArray EncodingAttribute(const QByteArray& Declaration, qsizetype* ValueBegin = nullptr,
                             qsizetype* ValueEnd = nullptr) {
    // Group 1 captures the opening quote, and \1 requires the same quote to close; group 2 allows
    // only encoding-name characters, so encoding='windows-1251' gives windows-1251.
    static const QRegularExpression re(
        QStringLiteral("\\sencoding\\s*=\\s*([\"'])([A-Za-z0-9._:-]*)\\1"));
    // Latin-1 maps each byte to one QChar, so capture offsets are byte offsets into Declaration,
    // which the replace in XmlToUtf8 depends on.
    const QString decl = QString::fromLatin1(Declaration);
    const auto m = re.match(decl);
    if (!m.hasMatch()) return {};
    if (ValueBegin) *ValueBegin = m.capturedStart(2);
    if (ValueEnd) *ValueEnd = m.capturedEnd(2);
    return m.captured(2).toLatin1().toLower();
}

struct TMark {
    const char* Bytes;
    int Size;
    const char* Name;
};
// Longest first: the UTF-32 LE mark begins with the UTF-16 LE one.
constexpr TMark kMarks[] = {
    {"\x00\x00\xFE\xFF", 4, "utf-32be"}, {"\xFF\xFE\x00\x00", 4, "utf-32le"},
    {"\xEF\xBB\xBF", 3, "utf-8"},        {"\xFE\xFF", 2, "utf-16be"},
    {"\xFF\xFE", 2, "utf-16le"},
};

const TMark* FindMark(const QByteArray& Bytes) {
    for (const TMark& m : kMarks)
        if (Bytes.startsWith(QByteArray::fromRawData(m.Bytes, m.Size))) return &m;
    return nullptr;
}

// Unmarked UTF-16/32 still starts with "<" in its own width.
const char* SniffWide(const QByteArray& Bytes) {
    // Each test looks at the first characters in their width: "<" alone for UTF-32 and "<?" for
    // UTF-16.
    if (Bytes.startsWith(QByteArray("<\0\0\0", 4))) return "utf-32le";
    if (Bytes.startsWith(QByteArray("\0\0\0<", 4))) return "utf-32be";
    if (Bytes.startsWith(QByteArray("<\0?\0", 4))) return "utf-16le";
    if (Bytes.startsWith(QByteArray("\0<\0?", 4))) return "utf-16be";
    return nullptr;
}

QString Failure(const QString& Encoding) {
    return LangFormat("Документ XML не читается в объявленной кодировке %s|Документ XML не "
                      "читається в оголошеному кодуванні %s",
                      {Encoding});
}

} // namespace

QString DeclaredXmlEncoding(const QByteArray& Bytes) {
    if (const TMark* m = FindMark(Bytes)) return QString::fromLatin1(m->Name);
    if (const char* wide = SniffWide(Bytes)) return QString::fromLatin1(wide);
    qsizetype b = 0, e = 0;
    if (FindDeclaration(Bytes, 0, b, e)) {
        const QByteArray enc = EncodingAttribute(Bytes.mid(b, e - b));
        // An attribute that is present but empty falls through to utf-8.
        if (!enc.isEmpty()) return QString::fromLatin1(enc);
    }
    return QStringLiteral("utf-8");
}

bool DecodeXml(const QByteArray& Bytes, QString& Text, QString* Error) {
    QByteArray body = Bytes;
    QString encoding;
    // With a mark, its bytes are cut off before decoding; without one, body keeps every byte and
    // the encoding comes from sniffing or the declaration.
    if (const TMark* m = FindMark(Bytes)) {
        body = Bytes.mid(m->Size);
        encoding = QString::fromLatin1(m->Name);
    } else {
        encoding = DeclaredXmlEncoding(Bytes);
    }
    // A mark wins over the declaration, as XML says; "utf-16" alone has to be told its order.
    if (encoding == QLatin1String("utf-16")) encoding = QStringLiteral("utf-16le");
    // UTF-8 gets a decoder chosen by enum, and the common "utf8" spelling is taken as well.
    if (encoding == QLatin1String("utf-8") || encoding == QLatin1String("utf8")) {
        // Stateless decoding handles the whole buffer in one call; hasError then reports any
        // invalid sequence in it.
        QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        Text = dec.decode(body);
        if (dec.hasError()) {
            if (Error) *Error = Failure(QStringLiteral("UTF-8"));
            return false;
        }
        return true;
    }
    // Any other name is looked up by QStringDecoder, and an unsupported name gives an invalid
    // decoder and the unknown-encoding error.
    auto dec = QStringDecoder(encoding.toLatin1().constData(), QStringDecoder::Flag::Stateless);
    if (!dec.isValid()) {
        if (Error)
            *Error = LangFormat(
                "Неизвестная кодировка документа XML: %s|Невідоме кодування документа XML: %s",
                {encoding});
        return false;
    }
    Text = dec.decode(body);
    if (dec.hasError()) {
        if (Error) *Error = Failure(encoding);
        return false;
    }
    return true;
}

bool XmlToUtf8(const QByteArray& Bytes, QByteArray& Utf8, QString* Error) {
    const TMark* mark = FindMark(Bytes);
    const QString encoding = DeclaredXmlEncoding(Bytes);
    // A mark forces the decode path, even a UTF-8 mark, so that the mark is stripped from the
    // output.
    if (!mark && (encoding == QLatin1String("utf-8") || encoding == QLatin1String("utf8"))) {
        // Already UTF-8: checked, not copied through a QString.
        QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString checked = dec.decode(Bytes);
        if (dec.hasError()) {
            if (Error) *Error = Failure(QStringLiteral("UTF-8"));
            return false;
        }
        Utf8 = Bytes;
        return true;
    }
    QString text;
    if (!DecodeXml(Bytes, text, Error)) return false;
    Utf8 = text.toUtf8();
    qsizetype b = 0, e = 0, vb = 0, ve = 0;
    // vb and ve are offsets within the declaration slice, hence b + vb; for example,
    // encoding="windows-1251" becomes encoding="UTF-8", and a declaration without the attribute is
    // left as it is.
    if (FindDeclaration(Utf8, 0, b, e) &&
        !EncodingAttribute(Utf8.mid(b, e - b), &vb, &ve).isEmpty())
        Utf8.replace(b + vb, ve - vb, "UTF-8");
    return true;
}
