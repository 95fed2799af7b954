/*
 * Builds an .odt from a QTextDocument by letting Qt's ODF writer produce a package in memory and
 * then mending it. WriteOdt clones the document and gives every text fragment an explicit font
 * (ResolveFonts), then writes it. It opens the result with libzip through TZipReader and rewrites
 * table and column widths in content.xml (FixTables). It then adds a styles.xml built from the
 * page setup (StylesXml), registers it in the manifest and packs mimetype, manifest, styles and
 * content anew with WriteZip. FixTables depends on the writer naming table styles after each
 * table's format index, which it matches against the map from CollectTables.
 */
#include "odtwriter.h"

#include "langtext.h"

#include <QBuffer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentWriter>
#include <QTextFrame>
#include <QTextTable>
#include <memory>
#include <pugixml.hpp>
#include <tuple>
#include <zip.h>

namespace {

// Millimetres with two decimals as an ODF length, e.g. 25 gives "25.00mm".
QString Mm(double V) {
    return QString::number(V, 'f', 2) + QStringLiteral("mm");
}

// Every piece of text names its font and size: the writer puts "Sans" where a
// piece only inherits the document's default font.
void ResolveFonts(QTextDocument& Doc) {
    // The default font fills in for fragments that set no family or size.
    const QFont base = Doc.defaultFont();
    // Collected first: changing a format joins fragments under the iterator.
    QList<std::tuple<int, int, QTextCharFormat>> fixes;
    for (QTextBlock b = Doc.begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QTextCharFormat cf = f.charFormat();
            QTextCharFormat m;
            // The first named family wins; an empty list means the fragment inherits, so the
            // default family is written out explicitly.
            const QStringList families = cf.fontFamilies().toStringList();
            m.setProperty(QTextFormat::FontFamily,
                          families.isEmpty() ? base.family() : families.first());
            // A size is added only when the fragment has none and the default font has a point
            // size; pixel-sized fonts report -1 and are left alone.
            if (!cf.hasProperty(QTextFormat::FontPointSize) && base.pointSizeF() > 0)
                m.setFontPointSize(base.pointSizeF());
            fixes.append({f.position(), f.length(), m});
        }
    }
    QTextCursor c(&Doc);
    // Merging only adds the family and size properties; bold, colour and the rest of each
    // fragment's format stay.
    for (const auto& [position, length, format] : fixes) {
        c.setPosition(position);
        c.setPosition(position + length, QTextCursor::KeepAnchor);
        c.mergeCharFormat(format);
    }
}

double PxToMm(double Px) {
    // Assumes 96 pixels per inch, e.g. 96 px is 25.4 mm and 378 px about 100 mm.
    return Px * 25.4 / 96.0;
}

// Absolute table and column widths from the editor's constraints (Qt writes
// "100pt" for 100 % and percentages that LibreOffice ignores).
// The writer names a table's styles after its format index.
void CollectTables(QTextFrame* Frame, QHash<int, QTextTable*>& Tables) {
    // Recurses into every child frame, so tables nested in cells or other frames are found too.
    for (QTextFrame* child : Frame->childFrames()) {
        if (auto* table = qobject_cast<QTextTable*>(child))
            Tables.insert(table->formatIndex(), table);
        CollectTables(child, Tables);
    }
}

// Works in two passes. The first handles table styles and records each table's width in
// millimetres by style name; the second handles column styles, which need that width to turn
// percentages into lengths.
void FixTables(pugi::xml_document& Content, QTextDocument& Doc, double TextWidthMm) {
    pugi::xml_node styles =
        Content.child("office:document-content").child("office:automatic-styles");
    QHash<int, QTextTable*> tables;
    CollectTables(Doc.rootFrame(), tables);
    QHash<QString, double> tableWidth;
    for (pugi::xml_node s : styles.children("style:style")) {
        const QString name = QString::fromUtf8(s.attribute("style:name").value());
        const QString family = QString::fromUtf8(s.attribute("style:family").value());
        if (family != QLatin1String("table") || !name.startsWith(QLatin1String("Table"))) continue;
        bool ok = false;
        // Strips the five-letter "Table" prefix, e.g. "Table12" gives index 12; a style whose rest
        // is no number, or whose index has no table, is left unchanged.
        const int index = name.mid(5).toInt(&ok);
        QTextTable* table = ok ? tables.value(index) : nullptr;
        if (!table) continue;
        const QTextLength w = table->format().width();
        // Variable widths and any other length type take the full text width.
        double mm = TextWidthMm;
        if (w.type() == QTextLength::PercentageLength)
            mm = TextWidthMm * w.rawValue() / 100.0;
        else if (w.type() == QTextLength::FixedLength)
            mm = std::min(TextWidthMm, PxToMm(w.rawValue()));
        tableWidth.insert(name, mm);
        pugi::xml_node props = s.child("style:table-properties");
        if (!props) props = s.append_child("style:table-properties");
        props.remove_attribute("style:width");
        // Old values are removed first so each attribute occurs once.
        props.append_attribute("style:width") = Mm(mm).toUtf8().constData();
        props.remove_attribute("table:align");
        // Within half a millimetre of the text width the table spans the margins; narrower tables
        // sit at the left, e.g. 50 % of 170 mm is 85 mm, aligned left.
        const bool full = std::abs(mm - TextWidthMm) < 0.5;
        props.append_attribute("table:align") = full ? "margins" : "left";
    }
    for (pugi::xml_node s : styles.children("style:style")) {
        if (QLatin1String(s.attribute("style:family").value()) != QLatin1String("table-column"))
            continue;
        const QString name = QString::fromUtf8(s.attribute("style:name").value());
        const qsizetype dot = name.lastIndexOf(u'.');
        // The part before the last dot must be a table style handled in the first pass, and the
        // part after it is read as the column number.
        if (dot < 0 || !tableWidth.contains(name.left(dot))) continue;
        const double total = tableWidth.value(name.left(dot));
        // Never null here: tableWidth only holds names whose table was found in the first pass.
        QTextTable* table = tables.value(name.mid(5, dot - 5).toInt());
        const int column = name.mid(dot + 1).toInt();
        const QList<QTextLength> widths = table->format().columnWidthConstraints();
        if (column < 0 || column >= widths.size()) continue;
        // Fixed and percentage columns first, the others share what is left.
        double fixed = 0;
        int variable = 0;
        for (const QTextLength& l : widths) {
            if (l.type() == QTextLength::PercentageLength)
                fixed += total * l.rawValue() / 100.0;
            else if (l.type() == QTextLength::FixedLength)
                fixed += PxToMm(l.rawValue());
            else
                ++variable;
        }
        // On a 170 mm table with constraints of 20 %, 100 px and two variable columns, fixed is 34
        // + 26.46 = 60.46 mm, so each variable column gets (170 - 60.46) / 2 = 54.77 mm. The max
        // calls keep this from going negative and avoid dividing by zero.
        const QTextLength l = widths[column];
        double mm = l.type() == QTextLength::PercentageLength ? total * l.rawValue() / 100.0
                    : l.type() == QTextLength::FixedLength
                        ? PxToMm(l.rawValue())
                        : std::max(0.0, total - fixed) / std::max(1, variable);
        pugi::xml_node props = s.child("style:table-column-properties");
        if (!props) props = s.append_child("style:table-column-properties");
        props.remove_attribute("style:column-width");
        props.remove_attribute("style:rel-column-width");
        props.append_attribute("style:column-width") = Mm(mm).toUtf8().constData();
        // The relative width is hundredths of a millimetre with a star, e.g. 54.77 mm gives
        // "5477*", so relative and absolute widths agree.
        props.append_attribute("style:rel-column-width") =
            (QString::number(qRound(mm * 100)) + u'*').toUtf8().constData();
    }
}

// Returns a complete styles.xml: the base font as the default paragraph style, a centred 10pt
// Footer style, and page layout pm1 with paper, orientation and margins, used by the Standard
// master page.
QByteArray StylesXml(const TDocPageSetup& Setup, const QFont& Base) {
    const QSizeF page = Setup.PageSizeMm();
    // The footer with the page number takes its room from the bottom margin, so
    // the text keeps the area it has in the editor.
    constexpr double kFooterMm = 5.0;
    double bottom = Setup.MarginsMm.bottom();
    double footerGap = 0;
    if (Setup.PageNumbers) {
        // With a 20 mm bottom margin and FooterMm 15, bottom becomes max(2, 15 - 2.5) = 12.5 mm
        // and the gap 20 - 12.5 - 5 = 2.5 mm, so margin, footer and gap add up to the editor's 20
        // mm.
        bottom = std::max(2.0, std::min(Setup.MarginsMm.bottom(), Setup.FooterMm) - kFooterMm / 2);
        footerGap = std::max(0.0, Setup.MarginsMm.bottom() - bottom - kFooterMm);
    }
    // Escaped because the family is placed inside XML attribute values.
    const QString family = Base.family().toHtmlEscaped();
    const QString size =
        QString::number(Base.pointSizeF() > 0 ? Base.pointSizeF() : 12.0) + QStringLiteral("pt");
    QString x;
    x += QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<office:document-styles xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
        "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
        "office:version=\"1.2\">\n");
    x += QStringLiteral(
             "<office:font-face-decls><style:font-face style:name=\"%1\" svg:font-family=\"'%1'\"/>"
             "</office:font-face-decls>\n")
             .arg(family);
    x += QStringLiteral("<office:styles>"
                        "<style:default-style style:family=\"paragraph\">"
                        "<style:text-properties style:font-name=\"%1\" fo:font-family=\"'%1'\" "
                        "fo:font-size=\"%2\"/>"
                        "</style:default-style>"
                        "<style:style style:name=\"Standard\" style:family=\"paragraph\"/>"
                        "<style:style style:name=\"Footer\" style:family=\"paragraph\">"
                        "<style:paragraph-properties fo:text-align=\"center\"/>"
                        "<style:text-properties fo:font-size=\"10pt\"/></style:style>"
                        "</office:styles>\n")
             .arg(family, size);
    x += QStringLiteral("<office:automatic-styles><style:page-layout style:name=\"pm1\">"
                        "<style:page-layout-properties fo:page-width=\"%1\" fo:page-height=\"%2\" "
                        "style:print-orientation=\"%3\" fo:margin-left=\"%4\" fo:margin-top=\"%5\" "
                        "fo:margin-right=\"%6\" fo:margin-bottom=\"%7\"/>")
             .arg(Mm(page.width()), Mm(page.height()),
                  Setup.Orientation == QPageLayout::Landscape ? QStringLiteral("landscape")
                                                              : QStringLiteral("portrait"),
                  Mm(Setup.MarginsMm.left()), Mm(Setup.MarginsMm.top()),
                  Mm(Setup.MarginsMm.right()), Mm(bottom));
    if (Setup.PageNumbers)
        x += QStringLiteral(
                 "<style:footer-style><style:header-footer-properties fo:min-height=\"%1\" "
                 "fo:margin-top=\"%2\"/></style:footer-style>")
                 .arg(Mm(kFooterMm), Mm(footerGap));
    x += QStringLiteral("</style:page-layout></office:automatic-styles>\n"
                        "<office:master-styles><style:master-page style:name=\"Standard\" "
                        "style:page-layout-name=\"pm1\">");
    // The page-number field is filled in by the program that shows the document; the "1" is only
    // its initial text.
    if (Setup.PageNumbers)
        x += QStringLiteral(
            "<style:footer><text:p text:style-name=\"Footer\"><text:page-number "
            "text:select-page=\"current\">1</text:page-number></text:p></style:footer>");
    x += QStringLiteral("</style:master-page></office:master-styles>\n</office:document-styles>\n");
    return x.toUtf8();
}

// Owns an archive opened for reading; zip_discard closes it without writing anything back.
struct TZipReader {
    zip_t* Z = nullptr;
    ~TZipReader() {
        if (Z) zip_discard(Z);
    }
    bool Read(const char* Name, QByteArray& Out) {
        zip_stat_t st;
        // Entries without a known size are refused, because the output buffer is sized from it.
        if (zip_stat(Z, Name, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return false;
        zip_file_t* f = zip_fopen(Z, Name, 0);
        if (!f) return false;
        Out.resize(qsizetype(st.size));
        const zip_int64_t n = zip_fread(f, Out.data(), st.size);
        zip_fclose(f);
        // True only when the whole entry was read; a short read fails.
        return n == zip_int64_t(st.size);
    }
};

// The package with its members in order, mimetype first and stored, as ODF asks.
bool WriteZip(const QList<std::pair<QByteArray, QByteArray>>& Members, QByteArray& Out) {
    zip_error_t err;
    zip_error_init(&err);
    // An empty, growable memory source that receives the finished archive.
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &err);
    if (!buffer) return false;
    // Keeps the source alive past zip_close or zip_discard, which would otherwise free it, so the
    // written bytes can be read back below.
    zip_source_keep(buffer);
    zip_t* z = zip_open_from_source(buffer, ZIP_TRUNCATE, &err);
    bool ok = z != nullptr;
    for (const auto& [name, data] : Members) {
        if (!ok) break;
        // The members' bytes are not copied, so Members must stay alive until zip_close, which
        // happens within this function.
        zip_source_t* s = zip_source_buffer(z, data.constData(), zip_uint64_t(data.size()), 0);
        const zip_int64_t i = s ? zip_file_add(z, name.constData(), s, ZIP_FL_ENC_UTF_8) : -1;
        if (i < 0) {
            // zip_file_add takes ownership of the source only on success, so it is freed here on
            // failure.
            zip_source_free(s);
            ok = false;
            break;
        }
        // mimetype is stored uncompressed and every other member is deflated.
        zip_set_file_compression(z, zip_uint64_t(i),
                                 name == "mimetype" ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    }
    // zip_close writes the archive into the buffer source; after an earlier failure or a failed
    // close, the archive is discarded instead.
    if (z && (!ok || zip_close(z) != 0)) {
        zip_discard(z);
        ok = false;
    }
    // The finished bytes are read back in full; a short read makes the whole call fail.
    if (ok && zip_source_open(buffer) == 0) {
        zip_stat_t st;
        zip_source_stat(buffer, &st);
        Out.resize(qsizetype(st.size));
        ok = zip_source_read(buffer, Out.data(), st.size) == zip_int64_t(st.size);
        zip_source_close(buffer);
    } else {
        ok = false;
    }
    // Drops the reference taken by zip_source_keep.
    zip_source_free(buffer);
    return ok;
}

QByteArray SaveXml(const pugi::xml_document& Doc) {
    struct TWriter : pugi::xml_writer {
        QByteArray Out;
        void write(const void* Data, size_t Size) override {
            Out.append(static_cast<const char*>(Data), qsizetype(Size));
        }
    } w;
    // Raw format adds no indentation, so text content keeps its spacing.
    Doc.save(w, "", pugi::format_raw, pugi::encoding_utf8);
    return w.Out;
}

} // namespace

bool WriteOdt(const QTextDocument& Doc, const TDocPageSetup& Setup, QByteArray& Odt,
              QString* Error) {
    const auto fail = [&] {
        if (Error)
            *Error =
                GetLangText("Не удалось создать документ ODF|Не вдалося створити документ ODF");
        return false;
    };
    // Works on a clone, so the caller's document keeps its own formats.
    std::unique_ptr<QTextDocument> doc(Doc.clone());
    ResolveFonts(*doc);

    // The writer closes its device when done, so it writes to memory.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QTextDocumentWriter writer(&buffer, "ODF");
    if (!writer.write(doc.get())) return fail();
    const QByteArray written = buffer.data();

    TZipReader in;
    zip_error_t err;
    zip_error_init(&err);
    // The source reads written in place, so written must outlive in; it is declared first and
    // therefore destroyed last.
    zip_source_t* src =
        zip_source_buffer_create(written.constData(), zip_uint64_t(written.size()), 0, &err);
    if (!src) return fail();
    // On success the archive owns src and frees it when in is destroyed.
    in.Z = zip_open_from_source(src, ZIP_RDONLY, &err);
    if (!in.Z) {
        zip_source_free(src);
        return fail();
    }
    QByteArray mimetype, manifest, content;
    // All three members must be present; any styles.xml Qt wrote is not read and is replaced
    // below.
    if (!in.Read("mimetype", mimetype) || !in.Read("META-INF/manifest.xml", manifest) ||
        !in.Read("content.xml", content))
        return fail();

    pugi::xml_document contentXml;
    // parse_declaration keeps the XML declaration for saving, and parse_ws_pcdata keeps
    // whitespace-only text, such as a space in a span of its own.
    const unsigned flags = pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata;
    if (!contentXml.load_buffer(content.constData(), size_t(content.size()), flags,
                                pugi::encoding_utf8))
        return fail();
    const QSizeF page = Setup.PageSizeMm();
    // The text width is the paper width minus the left and right margins, e.g. 210 - 20 - 20 = 170
    // mm.
    FixTables(contentXml, *doc, page.width() - Setup.MarginsMm.left() - Setup.MarginsMm.right());

    pugi::xml_document manifestXml;
    if (!manifestXml.load_buffer(manifest.constData(), size_t(manifest.size()), flags,
                                 pugi::encoding_utf8))
        return fail();
    pugi::xml_node root = manifestXml.child("manifest:manifest");
    // The entry is added only when missing, so the manifest never lists styles.xml twice.
    if (!root.find_child_by_attribute("manifest:file-entry", "manifest:full-path", "styles.xml")) {
        pugi::xml_node e = root.append_child("manifest:file-entry");
        e.append_attribute("manifest:full-path") = "styles.xml";
        e.append_attribute("manifest:media-type") = "text/xml";
    }

    // The package is rebuilt from exactly these four members, mimetype first.
    QList<std::pair<QByteArray, QByteArray>> members{
        {"mimetype", mimetype},
        {"META-INF/manifest.xml", SaveXml(manifestXml)},
        {"styles.xml", StylesXml(Setup, doc->defaultFont())},
        {"content.xml", SaveXml(contentXml)}};
    if (!WriteZip(members, Odt)) return fail();
    return true;
}
