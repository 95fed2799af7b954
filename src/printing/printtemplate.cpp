/*
 * Reads a print layout template from XML, with pugixml, into a sheet size, offsets and one flat
 * list of elements, all in sheet pixels at a given resolution. Numbers are read leniently. MmToPx
 * rounds millimetres to pixels, LenientNumber accepts either decimal separator, and TemplateInt
 * takes decimal or hex. Anything unreadable becomes 0 or a given default. ReadLayoutTemplate walks
 * the header and the page groups, readElem reads each element and its font changes in order, and
 * readCols adds columns and closing lines for goods elements (type 7).
 */
#include "printtemplate.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

int MmToPx(double mm, double Ppi) {
    // Snap away binary noise first, so that a decimal half (1.5 px) really is one.
    const double v = std::round(Ppi * mm / 25.4 * 1e6) / 1e6;
    return int(std::nearbyint(v));
}

double LenientNumber(const QString& text) {
    QString s = text.trimmed();
    // A lone character below '0', such as "-" or ".", is read as 0 without a parse.
    if (s.isEmpty() || (s.size() == 1 && s.at(0) < u'0')) return 0;
    // Only the last separator of either kind becomes the decimal point: "12,5" reads 12.5. A text
    // that still fails to parse, or parses to infinity or NaN, gives 0.
    const qsizetype sep = std::max(s.lastIndexOf(u'.'), s.lastIndexOf(u','));
    if (sep >= 0) s[sep] = u'.';
    bool ok = false;
    const double v = s.toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0;
}

int TemplateInt(const QString& text, int Default) {
    const QString s = text.trimmed();
    bool ok = false;
    int v = 0;
    // "$1F" and "0x1F" both give 31. "1F" fails as decimal and gives Default.
    if (s.startsWith(u'$'))
        v = s.mid(1).toInt(&ok, 16);
    else if (s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = s.mid(2).toInt(&ok, 16);
    else
        v = s.toInt(&ok, 10);
    return ok ? v : Default;
}

// The low byte is red and the third byte blue: 0x0000FF is pure red and 0xFF0000 pure blue. The
// top byte is ignored.
QColor TemplateColor(int bgr) {
    const unsigned u = unsigned(bgr);
    return QColor(int(u & 0xFF), int((u >> 8) & 0xFF), int((u >> 16) & 0xFF));
}

namespace {

QString text(const pugi::xml_node& n) {
    return QString::fromUtf8(n.child_value());
}
// A missing attribute reads as an empty string, which the number readers turn into 0.
QString attr(const pugi::xml_node& n, const char* name) {
    return QString::fromUtf8(n.attribute(name).value());
}
bool named(const pugi::xml_node& n, const char* name) {
    return std::strcmp(n.name(), name) == 0;
}

// Letter case and surrounding spaces are ignored. Any other value keeps def.
TGoodsClosing::TStrike strikeOf(const QString& v, TGoodsClosing::TStrike def) {
    const QString s = v.trimmed().toLower();
    if (s == QLatin1String("z")) return TGoodsClosing::stZ;
    if (s == QLatin1String("diagonal")) return TGoodsClosing::stDiagonal;
    if (s == QLatin1String("none")) return TGoodsClosing::stNone;
    return def;
}

// Only attributes that are present change k. The line goes off only for "0". left is read only
// together with width. penwidth is clamped to 1–20, and an unreadable value becomes 1.
void readClosing(const pugi::xml_node& c, double ppi, int loffset, TGoodsClosing& k) {
    k.given = true;
    if (const pugi::xml_attribute a = c.attribute("line"))
        k.line = QString::fromUtf8(a.value()).trimmed() != QLatin1String("0");
    if (const pugi::xml_attribute a = c.attribute("strike"))
        k.strike = strikeOf(QString::fromUtf8(a.value()), k.strike);
    if (c.attribute("width")) {
        k.Left = MmToPx(LenientNumber(attr(c, "left")), ppi) + loffset;
        k.Width = std::max(0, MmToPx(LenientNumber(attr(c, "width")), ppi));
    }
    if (c.attribute("gap")) k.gap = std::max(0, MmToPx(LenientNumber(attr(c, "gap")), ppi));
    if (const pugi::xml_attribute a = c.attribute("penwidth"))
        k.penwidth = std::clamp(TemplateInt(QString::fromUtf8(a.value()), 1), 1, 20);
}

void readCols(const pugi::xml_node& el, double ppi, int loffset, TElem& e) {
    // The default gap is half a millimetre. It is set before the children are read, so a closing
    // element's gap overrides it.
    e.closing.gap = MmToPx(0.5, ppi);
    // These child names match regardless of letter case; a column's own children below match
    // exactly.
    for (pugi::xml_node c = el.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        const QString n = QString::fromUtf8(c.name());
        if (n.compare(QLatin1String("refid"), Qt::CaseInsensitive) == 0)
            e.goodsRefid = text(c).trimmed();
        else if (n.compare(QLatin1String("tabindex"), Qt::CaseInsensitive) == 0)
            e.tabindex = text(c).trimmed();
        else if (n.compare(QLatin1String("col"), Qt::CaseInsensitive) == 0) {
            TTabCol col;
            // Columns are shifted by the sheet's left offset, as elements are, so they share the
            // elements' coordinates.
            col.Left = MmToPx(LenientNumber(attr(c, "left")), ppi) + loffset;
            col.Width = MmToPx(LenientNumber(attr(c, "width")), ppi);
            for (pugi::xml_node k = c.first_child(); k; k = k.next_sibling()) {
                if (named(k, "fname"))
                    col.fontname = text(k);
                else if (named(k, "fsize"))
                    col.fontsize = TemplateInt(text(k), 10);
                else if (named(k, "dbfield"))
                    col.dbfield = text(k);
            }
            e.cols.push_back(col);
        } else if (n.compare(QLatin1String("closing"), Qt::CaseInsensitive) == 0)
            readClosing(c, ppi, loffset, e.closing);
    }
    // Without a span of its own the closing goes across the goods element's box.
    if (e.closing.Width <= 0) {
        // The element's box comes first; the columns' extent is used only if that box also has no
        // width.
        e.closing.Left = e.Left;
        e.closing.Width = e.Width;
    }
    if (e.closing.Width <= 0 && !e.cols.empty()) {
        int l = e.cols.front().Left, r = l;
        for (const TTabCol& col : e.cols) {
            l = std::min(l, col.Left);
            r = std::max(r, col.Left + col.Width);
        }
        // For example, columns at 100 (width 200) and 350 (width 150) give Left 100, Width 400.
        e.closing.Left = l;
        e.closing.Width = r - l;
    }
}

TElem readElem(const pugi::xml_node& el, double ppi, int loffset, int toffset) {
    TElem e;
    // A missing or unreadable type gives 0.
    e.element = TemplateInt(attr(el, "type"), 0);
    e.Left = MmToPx(LenientNumber(attr(el, "left")), ppi) + loffset;
    e.Top = MmToPx(LenientNumber(attr(el, "top")), ppi) + toffset;
    e.Width = MmToPx(LenientNumber(attr(el, "width")), ppi);
    e.Height = MmToPx(LenientNumber(attr(el, "height")), ppi);
    // prn and blank are true only for exactly "1".
    e.printable = attr(el, "prn") == QLatin1String("1");
    e.isblank = attr(el, "blank") == QLatin1String("1");
    int align = Qt::AlignLeft;
    for (pugi::xml_node c = el.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        const QString v = text(c);
        // Font changes are kept in template order so they can be replayed in sequence. fstyle
        // keeps only its low four bits.
        if (named(c, "fname"))
            e.fonts.push_back({TFontChange::fcName, v});
        else if (named(c, "fstyle"))
            e.fonts.push_back({TFontChange::fcStyle, {}, TemplateInt(v, 1) & 0x0F});
        else if (named(c, "fsize"))
            e.fonts.push_back({TFontChange::fcSize, {}, TemplateInt(v, 10)});
        else if (named(c, "fcolor"))
            e.fonts.push_back({TFontChange::fcColor, {}, TemplateInt(v, 0)});
        else if (named(c, "dbfield"))
            e.dbfield = v;
        else if (named(c, "refid"))
            e.refid = v;
        else if (named(c, "refkey"))
            e.refkey = v;
        else if (named(c, "caption"))
            e.caption = v;
        else if (named(c, "alignment")) {
            const int a = TemplateInt(v, 1);
            // 2 centres, 3 aligns right, and any other value aligns left.
            align = a == 2   ? int(Qt::AlignHCenter)
                    : a == 3 ? int(Qt::AlignRight)
                             : int(Qt::AlignLeft);
        } else if (named(c, "penwidth"))
            e.penwidth = TemplateInt(v, 1);
        else if (named(c, "linedir"))
            e.vertical = v == QLatin1String("2");
    }
    // The flags are combined after all children are read, so it does not matter where alignment
    // appears among them.
    e.tf = align | Qt::AlignTop | Qt::TextWordWrap | Qt::TextDontClip;
    if (e.element == 7) readCols(el, ppi, loffset, e);
    return e;
}

} // namespace

bool ReadLayoutTemplate(const QString& Xml, double Ppi, TLayoutTemplate& Out, QString* Error) {
    // Out is reset first, so a failed read leaves an empty template behind.
    Out = TLayoutTemplate{};
    auto fail = [Error](const QString& msg) {
        if (Error) *Error = msg;
        return false;
    };
    pugi::xml_document doc;
    const QByteArray utf8 = Xml.toUtf8();
    // The text is parsed as UTF-8 bytes with the encoding given explicitly. On a parse error, the
    // reported position is a byte offset into them.
    const pugi::xml_parse_result r = doc.load_buffer(utf8.constData(), size_t(utf8.size()),
                                                     pugi::parse_default, pugi::encoding_utf8);
    if (!r)
        return fail(
            QStringLiteral(
                "Шаблон печати повреждён (%1, позиция %2)|Шаблон друку пошкоджено (%1, позиція %2)")
                .arg(QString::fromUtf8(r.description()))
                .arg(qlonglong(r.offset)));
    const pugi::xml_node root = doc.document_element();
    if (!root)
        return fail(QStringLiteral(
            "В шаблоне печати нет корневого элемента|У шаблоні друку немає кореневого елемента"));
    Out.name = attr(root, "name");
    const pugi::xml_node header = root.child("header");
    if (!header)
        return fail(QStringLiteral(
            "В шаблоне печати нет заголовка (header)|У шаблоні друку немає заголовка (header)"));

    auto hdr = [&header](const char* name, int def) {
        const pugi::xml_node n = header.child(name);
        // A missing header child and an unreadable value both give def.
        return n ? TemplateInt(text(n), def) : def;
    };
    const int orient = hdr("orient", -1);
    // Width and height are whole millimetres, read as integers.
    const int w = MmToPx(hdr("width", 210), Ppi);
    const int h = MmToPx(hdr("height", 297), Ppi);
    Out.orient = orient == 0 || orient == 1 ? orient : -1;
    // A sheet without a valid orientation is taken as portrait.
    Out.sheet = orient == 1 ? QSize(h, w) : QSize(w, h);
    Out.loffset = MmToPx(hdr("loffset", 10), Ppi);
    Out.toffset = MmToPx(hdr("toffset", 10), Ppi);
    Out.pages = hdr("pages", 1);

    // The groups are named page1 to pageN. A missing group yields a null node and adds nothing.
    // Elements of all pages go into one list, in page order.
    for (int i = 1; i <= Out.pages; ++i) {
        const QByteArray group = "page" + QByteArray::number(i);
        const pugi::xml_node g = root.child(group.constData());
        for (pugi::xml_node el = g.first_child(); el; el = el.next_sibling())
            if (el.type() == pugi::node_element)
                Out.elems.push_back(readElem(el, Ppi, Out.loffset, Out.toffset));
    }
    return true;
}
