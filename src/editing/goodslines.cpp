/*
 * Turns the Excel import's XML answer into goods rows, copies a row, adds a good to the goods
 * directory table and converts cell values to and from the text the grid shows. FillGoodsFromXml
 * first reads the whole answer into a small tree with ReadNode, then walks that tree.
 * GoodsCellFromText and GoodsCellText form a pair: the first parses typed text into numbers and
 * dates, the second formats them back, so text the second produces must read back to the same
 * value. Values that do not parse are kept as strings rather than dropped.
 */
#include "goodslines.h"

#include "datacache.h"
#include "dmremote.h"
#include "table.h"
#include "textcrc.h"
#include "typedtext.h"

#include <QLocale>
#include <QXmlStreamReader>

namespace {

// Minimal element tree of an answer: the XML is small.
struct TNode {
    QString Name;
    QString Text;
    QList<TNode> Children;
    // Returns the first child with that name, or null; later children with the same name are never
    // seen.
    const TNode* Child(const QString& n) const {
        for (const TNode& c : Children)
            if (c.Name == n) return &c;
        return nullptr;
    }
};

// Called with the reader on a start element; gathers its text and children recursively until the
// matching end element, then returns true. Character data from all chunks is joined, including
// whitespace between child elements, which is why callers trim. False when the input ends first,
// that is, when the XML is cut off or malformed.
bool ReadNode(QXmlStreamReader& r, TNode& node) {
    node.Name = r.name().toString();
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            TNode child;
            if (!ReadNode(r, child)) return false;
            node.Children << child;
        } else if (r.isCharacters()) {
            node.Text += r.text();
        } else if (r.isEndElement()) {
            return true;
        }
    }
    return false;
}

} // namespace

bool FillGoodsFromXml(const QString& Xml, QList<TGoodsRow>& Rows) {
    QXmlStreamReader r(Xml);
    // Skips the declaration and anything else before the root element.
    while (!r.atEnd() && !r.isStartElement())
        r.readNext();
    if (!r.isStartElement()) return false;
    TNode root;
    if (!ReadNode(r, root)) return false;
    // Only an exact "1" after trimming clears; otherwise the new rows are added after the ones the
    // caller passed.
    if (const TNode* clear = root.Child(QStringLiteral("clear"));
        clear && clear->Text.trimmed() == QLatin1String("1"))
        Rows.clear();
    bool started = false;
    for (const TNode& rec : root.Children) {
        // From the first "record" on, through all its following siblings.
        if (!started && rec.Name != QLatin1String("record")) continue;
        started = true;
        // A record with no "column" child, such as an empty one, adds no row.
        if (!rec.Child(QStringLiteral("column"))) continue;
        Rows << TGoodsRow{};
        // Within a record the same rule applies to columns: anything before the first "column" is
        // skipped, and every child after it is read as a column.
        bool firstColumn = false;
        for (const TNode& col : rec.Children) {
            if (!firstColumn && col.Name != QLatin1String("column")) continue;
            firstColumn = true;
            const TNode* idx = col.Child(QStringLiteral("index"));
            bool ok = false;
            const int j = idx ? idx->Text.trimmed().toInt(&ok) : -1;
            // A missing or non-numeric index stops the whole fill, yet returns true and keeps the
            // row just appended and all rows before it.
            if (!ok) return true;
            const TNode* value = col.Child(QStringLiteral("value"));
            // Indices outside 0..kGoodsColumns-1 are dropped; a column with no value child makes
            // its cell from empty text, which gives a null value.
            if (j >= 0 && j < kGoodsColumns)
                Rows.last().Cells[size_t(j)] =
                    GoodsCellFromText(j, value ? value->Text : QString());
        }
    }
    return true;
}

TGoodsRow DuplicateGoodsRow(const TGoodsRow& Row) {
    TGoodsRow copy = Row;
    // Only the invoice date is cleared, to null; every other cell is copied as is.
    copy.Cells[gcInvDate] = QVariant();
    return copy;
}

bool StoreGoodInDirectory(TdmRemote& Remote, const QString& Name, const QString& UnitCode,
                          const QString& UnitName) {
    // The checksum of name and unit codes is the lookup key, so a good with the same three texts
    // is stored once.
    const qint32 crc = TextCrc32(GoodsCrcText(Name, UnitCode, UnitName));
    TTable goods;
    if (!Remote.OpenTable(goods, QStringLiteral("goods"), kCertAlias, QStringLiteral("crc"), false))
        return false;
    // An existing record returns false without changing the table, the same as a failed append.
    if (goods.FindKey({crc}) || !goods.Append()) return false;
    goods.SetValue(QStringLiteral("crc"), crc);
    const std::pair<const char*, QString> fields[] = {
        {"g_name", Name}, {"g_unit_code", UnitCode}, {"g_unit_name", UnitName}};
    for (const auto& [f, v] : fields)
        if (!v.trimmed().isEmpty()) goods.SetValue(QLatin1String(f), v);
    if (!goods.Post()) {
        // Cancel discards the unposted record before failure is reported.
        goods.Cancel();
        return false;
    }
    return true;
}

bool LookupUnitName(TDataCache& Cache, const QString& Code, QString& Name) {
    // Name is left untouched when the code is not found.
    if (!Cache.FindKey(QStringLiteral("measure"), QStringLiteral("code"), Code)) return false;
    Name = Cache.GetValuesByName(QStringLiteral("NAME")).toString();
    return true;
}

QVariant GoodsCellFromText(int Column, const QString& Text) {
    const QString t = Text.trimmed();
    // Empty text becomes a null cell; whitespace-only text is kept as typed and untrimmed, so "  "
    // stays "  ".
    if (t.isEmpty()) return Text.isEmpty() ? QVariant() : QVariant(Text);
    // Text that is no number or date stays as typed: the save names it, nothing is lost.
    if (Column == gcQuant) {
        const std::optional<double> d = ParseUserNumber(t);
        // Parsing uses the trimmed text, but a failure keeps the original, so " 12x " is stored
        // with its spaces.
        return d ? QVariant(*d) : QVariant(Text);
    }
    if (Column == gcInvDate) {
        const std::optional<QDate> d = ParseUserDate(t);
        return d ? QVariant(*d) : QVariant(Text);
    }
    return Text;
}

QString GoodsCellText(int Column, const QVariant& Value) {
    if (Value.isNull()) return {};
    if (Column == gcQuant && Value.typeId() == QMetaType::Double) {
        // The user's decimal sign; no group signs, which would read back as part of the number.
        QLocale locale;
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
        // Up to 15 significant digits: 2.5 becomes "2.5" or "2,5" depending on the locale, and
        // 1000000 stays "1000000" with no separators.
        return locale.toString(Value.toDouble(), 'g', 15);
    }
    // Dates show as dd.MM.yyyy; a date cell still holding a string falls through to its text.
    if (Column == gcInvDate && Value.typeId() == QMetaType::QDate)
        return Value.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    // Anything else, including unparsed text in the quantity or date column, shows its string
    // form.
    return Value.toString();
}
