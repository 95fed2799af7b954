/*
 * Keeps a certificate's supporting documents and their scanned pages. It reads and writes them in
 * the tables cert_docs and cert_img, and converts a document to and from the windows-1251 "img"
 * XML with Base64 pages. TImfxImageDocuments holds the documents of one cor_id, loads them when
 * the id changes and saves them with Save. In Save a negative id marks a row to delete, zero a row
 * to insert, and a positive id with its modified flag a row to update. GetStream and
 * LoadFromBuffer are the two directions of the XML; LoadFromBuffer enforces page and total size
 * limits and can hand each page to a sink instead of keeping its bytes. DocImgList gives one
 * shared list, created on first use.
 */
#include "docimages.h"

#include "catalog.h"
#include "dmremote.h"
#include "langtext.h"
#include "safezip.h"
#include "schema.h"
#include "textcrc.h"
#include "xmlencoding.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringDecoder>
#include <array>
#include <cstring>
#include <pugixml.hpp>

namespace {

// The namespace of our image-document XML.
constexpr const char* kImgNamespace = "urn:pelmo:imfx:img:1";

// Accepts a date or date-time value, or text in ISO form, whose date part is kept. Null and
// unreadable values give an invalid date.
QDate DateOf(const QVariant& v) {
    if (v.isNull()) return {};
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().date();
    const QDate d = v.toDate();
    if (d.isValid()) return d;
    return QDateTime::fromString(v.toString(), Qt::ISODate).date();
}

// A date "yyyymmdd", optionally followed by "T" and "hhmmss".
QDate PackedDate(const QString& Text) {
    // The time part is matched only so that the form is accepted, and is then dropped. An
    // impossible day or month yields an invalid date.
    const QString t = Text.trimmed();
    static const QRegularExpression re(QStringLiteral("^(\\d{8})(T\\d{6})?$"));
    const auto m = re.match(t);
    if (!m.hasMatch()) return {};
    return QDate::fromString(m.captured(1), QStringLiteral("yyyyMMdd"));
}

// The system's short date, or any day.month.year form with two separators.
QDate ShortDate(const QString& Text) {
    const QString t = Text.trimmed();
    // The system locale's short format is tried first, so its order of day and month wins over the
    // day-first fallback below.
    QDate d = QLocale::system().toDate(t, QLocale::ShortFormat);
    if (d.isValid()) return d;
    static const QRegularExpression re(
        QStringLiteral("^(\\d{1,2})[./-](\\d{1,2})[./-](\\d{2,4})$"));
    const auto m = re.match(t);
    if (!m.hasMatch()) return {};
    // A one- or two-digit year gets 2000 added, so 24 becomes 2024; a year of three or four digits
    // stays as written.
    int y = m.captured(3).toInt();
    if (m.captured(3).size() <= 2) y += 2000;
    // An out-of-range day or month makes QDate invalid rather than failing here.
    return QDate(y, m.captured(2).toInt(), m.captured(1).toInt());
}

// Strict Base64 without blanks: false on any other character or bad padding.
// Qt's decoder reads a few tens of MB a second, too slow for scanned pages.
bool DecodeBase64(const char* In, qsizetype Size, QByteArray& Out) {
    // Built once on the first call: each of the 64 alphabet characters maps to its 6-bit value and
    // every other byte, '=' included, to -1. A single OR of four lookups then reveals any bad
    // character.
    static const auto table = [] {
        std::array<qint8, 256> t;
        t.fill(-1);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            t[uchar(alphabet[i])] = qint8(i);
        return t;
    }();
    // The length must be a multiple of 4, so the caller must strip blanks and line breaks first.
    // Empty input passes and gives an empty array.
    if (Size % 4 != 0) return false;
    qsizetype pad = 0;
    // Up to two trailing '=' count as padding; for example 8 characters ending in "==" give
    // 8/4*3-2 = 4 bytes.
    if (Size >= 1 && In[Size - 1] == '=') pad = Size >= 2 && In[Size - 2] == '=' ? 2 : 1;
    Out.resize(Size / 4 * 3 - pad);
    auto* o = reinterpret_cast<uchar*>(Out.data());
    const auto* p = reinterpret_cast<const uchar*>(In);
    // Full groups are decoded in the loop; a padded last group is excluded here and handled
    // separately below.
    const qsizetype full = pad ? Size - 4 : Size;
    for (qsizetype i = 0; i < full; i += 4) {
        const int a = table[p[i]], b = table[p[i + 1]], c = table[p[i + 2]], d = table[p[i + 3]];
        if ((a | b | c | d) < 0) return false;
        // Four 6-bit values form 24 bits, which are emitted high byte first as three bytes.
        const quint32 v = quint32(a) << 18 | quint32(b) << 12 | quint32(c) << 6 | quint32(d);
        *o++ = uchar(v >> 16);
        *o++ = uchar(v >> 8);
        *o++ = uchar(v);
    }
    if (pad) {
        const uchar* q = p + Size - 4;
        // With two '=' only the first two characters carry data and one byte is produced; with one
        // '=' three characters give two bytes.
        const int a = table[q[0]], b = table[q[1]], c = pad == 1 ? table[q[2]] : 0;
        if ((a | b | c) < 0) return false;
        const quint32 v = quint32(a) << 18 | quint32(b) << 12 | quint32(c) << 6;
        *o++ = uchar(v >> 16);
        if (pad == 1) *o++ = uchar(v >> 8);
    }
    return true;
}

QByteArray Base64Lines(const QByteArray& Bytes) {
    // Cuts the encoding into lines of 76 characters joined by CRLF, with no break at the end. For
    // example, 100 bytes give 136 characters, written as 76, CRLF, then 60.
    const QByteArray b64 = Bytes.toBase64();
    QByteArray out;
    out.reserve(b64.size() + b64.size() / 76 * 2 + 2);
    for (qsizetype i = 0; i < b64.size(); i += 76) {
        if (i) out.append("\r\n");
        out.append(b64.constData() + i, std::min<qsizetype>(76, b64.size() - i));
    }
    return out;
}

void Element(QByteArray& Out, const char* Indent, const char* Name, const QString& Value) {
    // A blank value writes no element at all. Text goes through ToWindows1251Xml to match the
    // windows-1251 declaration that GetStream writes.
    if (Value.trimmed().isEmpty()) return;
    Out.append(Indent).append('<').append(Name).append('>');
    Out.append(ToWindows1251Xml(Value));
    Out.append("</").append(Name).append(">\r\n");
}

bool ReadWholeFile(const QString& Path, QByteArray& Bytes) {
    QFile f(Path);
    // Returns false for a missing, empty or short-read file, so GetStream falls back to the page's
    // stored bytes.
    if (!f.open(QIODevice::ReadOnly)) return false;
    const qint64 size = f.size();
    Bytes = f.readAll();
    return size > 0 && Bytes.size() == size;
}

// Texts of a single-byte document are parsed as raw bytes (entities left
// alone) and decoded here: the pages, nearly all of the document, are never copied.
struct TXmlCodec {
    // When set, texts are windows-1251 bytes converted by FromWindows1251; this takes precedence
    // over Other.
    bool Single1251 = false;
    // Decoder for any other declared encoding, used only when UseOther is set; with neither flag,
    // texts are read as UTF-8.
    QStringDecoder Other;
    bool UseOther = false;

    QString Decode(const char* Raw) {
        // Raw is a parsed text that still holds its entity references. It is decoded from the
        // document's encoding first and unescaped afterwards, so "&#x41;" gives "A" whatever the
        // byte encoding.
        const QByteArray bytes(Raw);
        QString t = Single1251 ? FromWindows1251(bytes)
                    : UseOther ? QString(Other.decode(bytes))
                               : QString::fromUtf8(bytes);
        return Unescape(t);
    }
    static QString Unescape(const QString& T) {
        // Handles the five predefined entities and decimal or hex character references. An
        // ampersand with no ';' within 10 characters, an unknown name, or a code point of 0 or
        // above 0x10FFFF is copied through as written, character by character.
        if (!T.contains(u'&')) return T;
        QString out;
        out.reserve(T.size());
        for (qsizetype i = 0; i < T.size(); ++i) {
            const qsizetype semi = T[i] == u'&' ? T.indexOf(u';', i) : -1;
            if (semi < 0 || semi - i > 10) {
                out += T[i];
                continue;
            }
            const QString name = T.mid(i + 1, semi - i - 1);
            char32_t c = 0;
            if (name == QLatin1String("amp"))
                c = u'&';
            else if (name == QLatin1String("lt"))
                c = u'<';
            else if (name == QLatin1String("gt"))
                c = u'>';
            else if (name == QLatin1String("quot"))
                c = u'"';
            else if (name == QLatin1String("apos"))
                c = u'\'';
            else if (name.startsWith(QLatin1String("#x")))
                c = char32_t(name.mid(2).toUInt(nullptr, 16));
            else if (name.startsWith(u'#'))
                c = char32_t(name.mid(1).toUInt());
            if (c == 0 || c > 0x10FFFF) {
                out += T[i];
                continue;
            }
            // fromUcs4 writes a surrogate pair for code points above 0xFFFF. Setting i to the ';'
            // lets the loop's increment step past it.
            out += QString::fromUcs4(&c, 1);
            i = semi;
        }
        return out;
    }
};

QString Text(TXmlCodec& Codec, const pugi::xml_node& Parent, const char* Name) {
    // A missing child yields pugixml's empty text, so the result is an empty string.
    return Codec.Decode(Parent.child(Name).text().get()).trimmed();
}

// The declared encoding; false for one we cannot read.
bool SetUpCodec(const QByteArray& Bytes, TXmlCodec& Codec, QString& Error) {
    // The byte-order mark, else the declaration, as every XML from outside is read.
    const QString enc = DeclaredXmlEncoding(Bytes).toLower();
    // UTF-8 needs no setup, because the codec's defaults already mean UTF-8.
    if (enc == QLatin1String("utf-8") || enc == QLatin1String("utf8")) return true;
    if (enc == QLatin1String("windows-1251") || enc == QLatin1String("cp1251")) {
        Codec.Single1251 = true;
        return true;
    }
    // Any other name goes to QStringDecoder. UTF-16 and UTF-32 are refused even when Qt knows
    // them, because LoadFromBuffer parses the bytes in place as UTF-8.
    Codec.Other = QStringDecoder(enc.toLatin1().constData());
    if (!Codec.Other.isValid() || enc.startsWith(QLatin1String("utf-16")) ||
        enc.startsWith(QLatin1String("utf-32"))) {
        Error = QStringLiteral("unsupported encoding %1").arg(enc);
        return false;
    }
    Codec.UseOther = true;
    return true;
}

} // namespace

// ---- TDocObject ------------------------------------------------------------------

void TDocObject::SetCanDelete(bool Value) {
    // The delete mark is carried by the sign of FImageID, which is negated only when the requested
    // state differs, so repeating a call changes nothing. An id of 0 stays 0 when negated.
    if (Value != CanDelete()) FImageID = -FImageID;
}

// ---- TImfxImageDoc ---------------------------------------------------------------

TImfxImageDoc::TImfxImageDoc(const QString& ADocCode, const QString& ADocNum, const QDate& ADocDate)
    : FDocCode(ADocCode), FDocNum(ADocNum), FDocDate(ADocDate) {}

QString TImfxImageDoc::AsDocument() const {
    // Code, number and packed yyyyMMdd date run together with no separators; an invalid date adds
    // nothing.
    return FDocCode + FDocNum +
           (FDocDate.isValid() ? FDocDate.toString(QStringLiteral("yyyyMMdd")) : QString());
}

int TImfxImageDoc::IndexOfFile(const QString& FileName) const {
    // Compares full paths exactly and case-sensitively; returns -1 when the file is not found.
    for (int i = 0; i < Pages.size(); ++i)
        if (Pages[i].FileName == FileName) return i;
    return -1;
}

void TImfxImageDoc::AddPage(const QString& FileName, const TDocObject& Object) {
    Pages.append({FileName, Object});
}

QByteArray TImfxImageDoc::GetStream() const {
    // Pages marked for deletion are skipped, and page_num counts only the pages written, so
    // numbers run from 1 without gaps. A page whose file cannot be read falls back to bytes kept
    // from a loaded package; a page with neither is dropped without notice.
    QByteArray pages;
    int written = 0;
    for (const TImfxPage& page : Pages) {
        if (page.Object.CanDelete()) continue;
        QByteArray bytes;
        if (!ReadWholeFile(page.FileName, bytes)) {
            // A page read from a package whose file is gone still has its bytes.
            if (!page.Object.FStream || page.Object.FStream->isEmpty()) continue;
            bytes = *page.Object.FStream;
        }
        const QString name = QFileInfo(page.FileName).fileName().toLower();
        bool zipped = false;
        // Only .bmp pages are zipped, and only when FZipper is set. If building the ZIP fails, the
        // raw bytes go out with zip status 0.
        if (FZipper && name.endsWith(QLatin1String(".bmp"))) {
            // Bitmaps shrink a lot: they travel as a ZIP holding the page.
            TZipWriter z;
            QByteArray packed;
            if (z.CreateInMemory() && z.AddBytes(name, bytes) && z.Close(&packed)) {
                bytes = packed;
                zipped = true;
            }
        }
        ++written;
        pages.append("  <img_page>\r\n");
        Element(pages, "    ", "page_num", QString::number(written));
        Element(pages, "    ", "page_file_name", name);
        Element(pages, "    ", "page_zip_status",
                zipped ? QStringLiteral("1") : QStringLiteral("0"));
        pages.append("    <page_image>").append(Base64Lines(bytes)).append("</page_image>\r\n");
        pages.append("  </img_page>\r\n");
    }
    // With no page written there is no document at all, not even the header.
    if (written == 0) return {};
    QByteArray out;
    out.reserve(pages.size() + 1024);
    out.append("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n");
    out.append("<img version=\"1\" xmlns:vxt=\"").append(kImgNamespace).append("\">\r\n");
    // doc_img is 1 only in copy mode for a document without a code.
    Element(out, "  ", "doc_img",
            FDocCopyMode && FDocCode.isEmpty() ? QStringLiteral("1") : QStringLiteral("0"));
    Element(out, "  ", "doc_code", FDocCode);
    Element(out, "  ", "doc_num", FDocNum);
    // The date is written only when valid, in the packed form that PackedDate reads back.
    if (FDocDate.isValid())
        Element(out, "  ", "doc_date", FDocDate.toString(QStringLiteral("yyyyMMdd")));
    if (FDocCopyMode) {
        Element(out, "  ", "parent_guid", FDocGuid);
        if (FDocType != 0) Element(out, "  ", "parent_doctype", QString::number(FDocType));
        Element(out, "  ", "doc_comment", FStrPart);
    }
    Element(out, "  ", "cli_code", FUserCode);
    out.append(pages);
    out.append("</img>\r\n");
    return out;
}

void TImfxImageDoc::LoadFromBuffer(QByteArray Bytes, const TImfxReadLimits& Limits, QString* Error,
                                   bool* SinkRefused) {
    // Bytes is taken by value because pugixml parses that buffer in place and node texts point
    // into it. Every failure goes through fail, which clears Pages.
    if (SinkRefused) *SinkRefused = false;
    auto fail = [&](const QString& Why) {
        Pages.clear();
        if (Error) *Error = Why;
    };
    // Beyond a limit the document is not damaged but too large: the caller refuses it.
    auto tooLarge = [&](qint64 Limit) {
        if (SinkRefused) *SinkRefused = true;
        fail(LangFormat(
            QStringLiteral("страница больше допустимых %s МБ|сторінка більша за допустимі %s МБ"),
            {QString::number(Limit >> 20)}));
    };
    // Fewer than 4 bytes returns at once, with no error set and Pages left as they were.
    if (Bytes.size() < 4) return;
    TXmlCodec codec;
    QString why;
    if (!SetUpCodec(Bytes, codec, why)) return fail(why);
    // Entities stay as they are: the texts are decoded on the way out.
    pugi::xml_document doc;
    // parse_escapes is off, so entities stay in node text for TXmlCodec::Unescape. The buffer is
    // declared UTF-8, so pugixml does not convert single-byte text and leaves it to the codec.
    const pugi::xml_parse_result r =
        doc.load_buffer_inplace(Bytes.data(), size_t(Bytes.size()),
                                pugi::parse_default & ~pugi::parse_escapes, pugi::encoding_utf8);
    if (!r) return fail(QString::fromUtf8(r.description()));
    const pugi::xml_node root = doc.document_element();
    // The root must be named exactly "img"; a prefixed root is rejected.
    if (QString::fromUtf8(root.name()) != QLatin1String("img"))
        return fail(QStringLiteral("the root element is not \"img\""));
    FDocCode = Text(codec, root, "doc_code");
    FDocNum = Text(codec, root, "doc_num");
    const QString date = Text(codec, root, "doc_date");
    // The packed form is tried first and any other form falls to ShortDate. Empty text leaves the
    // date invalid.
    FDocDate = PackedDate(date);
    if (!FDocDate.isValid() && !date.isEmpty()) FDocDate = ShortDate(date);
    FDocGuid = Text(codec, root, "parent_guid");
    // A missing or non-numeric doctype gives 0.
    FDocType = Text(codec, root, "parent_doctype").toInt();
    FStrPart = Text(codec, root, "doc_comment");
    FUserCode = Text(codec, root, "cli_code");
    // Pages is cleared only after the header fields are read; an error from here on still leaves
    // those fields set.
    Pages.clear();
    qint64 total = 0;
    for (pugi::xml_node p = root.child("img_page"); p; p = p.next_sibling("img_page")) {
        const char* raw = p.child("page_image").text().get();
        // Removes only CR, LF, space and tab into a buffer of the original length, then truncates
        // it. Any other stray character later fails DecodeBase64.
        QByteArray b64(qsizetype(std::strlen(raw)), Qt::Uninitialized);
        char* out = b64.data();
        for (const char* c = raw; *c; ++c)
            if (*c != '\r' && *c != '\n' && *c != ' ' && *c != '\t') *out++ = *c;
        b64.truncate(out - b64.constData());
        // The decoded size is estimated before decoding, so an oversized page is refused without
        // allocating it. For example, 4,000,000 Base64 characters mean about 3,000,000 bytes.
        if (b64.size() / 4 * 3 > Limits.MaxPageBytes) return tooLarge(Limits.MaxPageBytes);
        QByteArray bytes;
        if (!DecodeBase64(b64.constData(), b64.size(), bytes))
            return fail(QStringLiteral("a page is not valid Base64"));
        // A page that decodes to nothing is skipped and adds nothing to the total.
        if (bytes.isEmpty()) continue;
        if (QByteArray(p.child("page_zip_status").text().get()).trimmed() == "1") {
            TSafeZipReader zip;
            // The unpacked page is held to the same page limit. Only the first entry of the
            // archive is read.
            zip.SetLimits(Limits.MaxPageBytes, Limits.MaxPageBytes);
            QByteArray inner;
            if (!zip.OpenBuffer(bytes)) return fail(zip.ErrorText());
            const TSafeZipReader::TStatus st = zip.ReadIndex(0, inner);
            if (st == TSafeZipReader::zsTooLarge) return tooLarge(Limits.MaxPageBytes);
            if (st != TSafeZipReader::zsOk) return fail(zip.ErrorText());
            bytes = inner;
        }
        // The total counts the sizes after unzipping. When both limits are exceeded, the page
        // limit is the one reported.
        total += bytes.size();
        if (bytes.size() > Limits.MaxPageBytes || total > Limits.MaxTotalBytes)
            return tooLarge(bytes.size() > Limits.MaxPageBytes ? Limits.MaxPageBytes
                                                               : Limits.MaxTotalBytes);
        // With a sink, the bytes go to it and the page keeps only its file name. A refusal clears
        // every page, including those the sink already took.
        if (Limits.Sink) {
            TImfxPage page{Text(codec, p, "page_file_name"), {}};
            QString refusal;
            if (!Limits.Sink(page, bytes, refusal)) {
                if (SinkRefused) *SinkRefused = true;
                return fail(refusal);
            }
            Pages.append(page);
            continue;
        }
        TDocObject obj;
        // Without a sink the bytes stay in the page object, which is what GetStream falls back to
        // when the file is absent.
        obj.FStream = bytes;
        Pages.append({Text(codec, p, "page_file_name"), obj});
    }
}

// ---- TImfxImageDocuments --------------------------------------------------------

QSqlDatabase TImfxImageDocuments::Database() const {
    // Uses the explicitly set connection when it is valid, otherwise the shared connection under
    // kCertAlias.
    if (FDb.isValid()) return FDb;
    return TdmRemote::Instance()->GetDatabase(kCertAlias);
}

void TImfxImageDocuments::SetCorID(int ACorID) {
    // The same id does nothing and does not reload. A positive id loads its rows; zero or a
    // negative id only clears the list.
    if (ACorID == FCorID) return;
    FCorID = ACorID;
    if (FCorID > 0)
        Load();
    else
        Clear();
}

void TImfxImageDocuments::SetIsNew() {
    // Prepares the list to be saved under another certificate. Documents marked for deletion and
    // pages marked for deletion are dropped. Everything left gets id 0 so that Save inserts it,
    // and kept page bytes are discarded so that GetStream reads the files.
    FCorID = -1;
    // What was marked for deletion does not come along into the copy.
    for (int i = Count() - 1; i >= 0; --i)
        if (At(i).FDocID < 0) RemoveAt(i);
    for (auto& doc : FItems) {
        doc->FDocID = 0;
        doc->FModified = false;
        for (int p = doc->PageCount() - 1; p >= 0; --p)
            if (doc->Pages[p].Object.CanDelete()) doc->Pages.removeAt(p);
        for (TImfxPage& page : doc->Pages) {
            page.Object.FImageID = 0;
            page.Object.FModified = false;
            page.Object.FStream.reset();
        }
    }
}

bool TImfxImageDocuments::Load() {
    // Clearing comes first, so any failure leaves an empty list. Without a positive FCorID, a
    // valid connection or the cert_docs table, the result is false.
    Clear();
    const QSqlDatabase db = Database();
    if (FCorID <= 0 || !db.isValid() || !TableExists(db, QStringLiteral("cert_docs"))) return false;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT doc_id, doc_num, doc_code, doc_date FROM cert_docs WHERE "
                             "cor_id = ? ORDER BY doc_id"));
    q.addBindValue(FCorID);
    if (!q.exec()) return false;
    while (q.next()) {
        auto doc = std::make_unique<TImfxImageDoc>(q.value(2).toString(), q.value(1).toString(),
                                                   DateOf(q.value(3)));
        doc->FDocID = q.value(0).toInt();
        Add(std::move(doc));
    }
    // Pages are attached by doc_id, and rows for a document not loaded are ignored. A failing page
    // query leaves the documents without pages, and the result still depends only on the document
    // count.
    if (TableExists(db, QStringLiteral("cert_img"))) {
        QSqlQuery p(db);
        p.prepare(QStringLiteral("SELECT img_id, doc_id, filename FROM cert_img WHERE cor_id = ? "
                                 "ORDER BY doc_id, img_id"));
        p.addBindValue(FCorID);
        if (p.exec())
            while (p.next())
                if (TImfxImageDoc* doc = FindDocByID(p.value(1).toInt()))
                    doc->AddPage(p.value(2).toString(), TDocObject(p.value(0).toInt()));
    }
    return Count() > 0;
}

bool TImfxImageDocuments::Save(QString* Error) {
    QSqlDatabase db = Database();
    auto fail = [&](const QString& Why) {
        if (Error) *Error = Why;
        return false;
    };
    // Missing tables are created from the schema definitions before any row is written; a failure
    // there stops the save.
    if (!db.isValid()) return fail(QStringLiteral("no database"));
    const TEngine engine = EngineOf(db);
    for (const char* name : {"cert_docs", "cert_img"}) {
        if (TableExists(db, QLatin1String(name))) continue;
        for (const QString& sql : CreateTableSql(engine, *FindTableDef(QLatin1String(name)))) {
            QSqlQuery q(db);
            if (!q.exec(sql)) return fail(q.lastError().text());
        }
    }
    const bool pg = engine == TEngine::PostgreSQL;
    auto exec = [&](QSqlQuery& q) { return q.exec(); };
    // Inserts a row and answers its new id (0 on failure).
    auto insert = [&](const QString& Sql, const QString& IdField,
                      const QVariantList& Values) -> int {
        QSqlQuery q(db);
        // On PostgreSQL the new id comes back through RETURNING, elsewhere through lastInsertId. A
        // failed statement gives 0.
        q.prepare(pg ? Sql + QStringLiteral(" RETURNING ") + IdField : Sql);
        for (const QVariant& v : Values)
            q.addBindValue(v);
        if (!exec(q)) return 0;
        if (pg) return q.next() ? q.value(0).toInt() : 0;
        return q.lastInsertId().toInt();
    };
    auto run = [&](const QString& Sql, const QVariantList& Values) {
        QSqlQuery q(db);
        q.prepare(Sql);
        for (const QVariant& v : Values)
            q.addBindValue(v);
        return exec(q);
    };
    // A null value typed as a date, so an invalid date is bound as NULL of the date type.
    const QVariant nullDate(QMetaType::fromType<QDate>());
    for (auto& docPtr : FItems) {
        TImfxImageDoc& doc = *docPtr;
        const QVariant date = doc.FDocDate.isValid() ? QVariant(doc.FDocDate) : nullDate;
        if (doc.FDocID < 0) {
            // The id is made positive again before the DELETE, so the document no longer counts as
            // marked once saved.
            doc.FDocID = -doc.FDocID;
            run(QStringLiteral("DELETE FROM cert_docs WHERE cor_id = ? AND doc_id = ?"),
                {FCorID, doc.FDocID});
        } else if (doc.FDocID > 0 && doc.FModified) {
            run(QStringLiteral("UPDATE cert_docs SET doc_num = ?, doc_code = ?, doc_date = ? WHERE "
                               "cor_id = ? AND doc_id = ?"),
                {doc.FDocNum, doc.FDocCode, date, FCorID, doc.FDocID});
        } else if (doc.FDocID == 0) {
            doc.FDocID =
                insert(QStringLiteral("INSERT INTO cert_docs (cor_id, doc_num, doc_code, doc_date) "
                                      "VALUES (?, ?, ?, ?)"),
                       QStringLiteral("doc_id"), {FCorID, doc.FDocNum, doc.FDocCode, date});
            if (doc.FDocID == 0) continue; // its pages have nothing to belong to
        }
        for (TImfxPage& page : doc.Pages) {
            TDocObject& o = page.Object;
            // The size is taken from the file at save time; a missing file gives 0.
            const qint64 size = QFileInfo(page.FileName).size();
            // A failed insert leaves the id at 0, so the next Save tries the insert again.
            if (o.FImageID == 0) {
                o.FImageID =
                    insert(QStringLiteral("INSERT INTO cert_img (cor_id, doc_id, filename, "
                                          "filesize) VALUES (?, ?, ?, ?)"),
                           QStringLiteral("img_id"), {FCorID, doc.FDocID, page.FileName, size});
            } else if (o.FImageID < 0) {
                o.FImageID = -o.FImageID;
                run(QStringLiteral(
                        "DELETE FROM cert_img WHERE cor_id = ? AND doc_id = ? AND img_id = ?"),
                    {FCorID, doc.FDocID, o.FImageID});
            } else if (o.FModified) {
                // The modified flag is cleared only when the update succeeded.
                if (run(QStringLiteral("UPDATE cert_img SET filename = ?, filesize = ? WHERE "
                                       "cor_id = ? AND doc_id = ? AND img_id = ?"),
                        {page.FileName, size, FCorID, doc.FDocID, o.FImageID}))
                    o.FModified = false;
            }
        }
    }
    // Failures of individual row statements are not reported here; false comes only from a missing
    // database or table creation.
    return true;
}

bool TImfxImageDocuments::UpdateCorID(int ACorID, bool ReLoad, QString* Error) {
    // Sets the id without SetCorID's reload, so the rows in memory are saved under the new id;
    // ReLoad then reads them back with their database ids.
    FCorID = ACorID;
    const bool ok = Save(Error);
    if (ReLoad) Load();
    return ok;
}

TImfxImageDoc* TImfxImageDocuments::FindDocByID(int ADocID) {
    for (auto& d : FItems)
        if (d->FDocID == ADocID) return d.get();
    return nullptr;
}

TImfxImageDoc* TImfxImageDocuments::FindDocByTemp(int ATempID) {
    for (auto& d : FItems)
        if (d->FTempID == ATempID) return d.get();
    return nullptr;
}

int TImfxImageDocuments::GetMaxTempID() const {
    // Returns 0 for an empty list or when no temporary id is positive.
    int m = 0;
    for (const auto& d : FItems)
        m = std::max(m, d->FTempID);
    return m;
}

TImfxImageDoc& TImfxImageDocuments::Add(std::unique_ptr<TImfxImageDoc> Doc) {
    FItems.push_back(std::move(Doc));
    return *FItems.back();
}

void TImfxImageDocuments::RemoveAt(int i) {
    FItems.erase(FItems.begin() + i);
}

namespace {
std::unique_ptr<TImfxImageDocuments> gDocImgList;
}

TImfxImageDocuments& DocImgList() {
    // Created on first use; after FreeDocImgList the next call creates a fresh empty list.
    if (!gDocImgList) gDocImgList = std::make_unique<TImfxImageDocuments>();
    return *gDocImgList;
}

void FreeDocImgList() {
    gDocImgList.reset();
}

QString DocumentsText(const QList<TDocTextRow>& Rows) {
    // Numbers rows from 1. A date is added as " від <date> p." only when its text is not blank, so
    // number N with date D gives "1. N від D p.".
    QStringList lines;
    for (int i = 0; i < Rows.size(); ++i) {
        QString line = QStringLiteral("%1. %2").arg(i + 1).arg(Rows[i].Number);
        if (!Rows[i].DateText.trimmed().isEmpty())
            line += QStringLiteral(" від %1 p.").arg(Rows[i].DateText.trimmed());
        lines << line;
    }
    return lines.join(u'\n').trimmed();
}
