/*
 * Lays goods records out row by row in a type-7 element's area, measuring each cell's wrapped text
 * with the painter's device, and works out the lines that close the space below the last row.
 * GoodsFieldsOf gives the distinct fields the columns refer to, which callers use to fill the
 * records. LayoutGoods composes each column's text from a record, measures it, and stops at the
 * first item that runs below the area. ClosingLines turns the element's closing settings into
 * segments between the last row and the area bottom.
 */
#include "goodslayout.h"

#include "render.h"

#include <QPainter>

namespace {

// These tokens are layout separators, matched regardless of letter case; they are never treated as
// field names.
bool IsSeparator(const QString& t) {
    for (const char* s : {"[crlf]", "[comma]", "[sp]", "[from]"})
        if (t.compare(QLatin1String(s), Qt::CaseInsensitive) == 0) return true;
    return false;
}

// Example for stZ with Left 100, Width 400, lineY 600 and areaBottom 900: the diagonal runs from
// (500,600) to (100,900), then along the bottom from (100,900) to (500,900).
std::vector<QLine> ClosingLines(const TGoodsClosing& k, int lineY, int areaBottom) {
    std::vector<QLine> out;
    // A box filled to the bottom needs nothing: there is no space to close.
    if (lineY >= areaBottom || k.Width <= 0) return out;
    const int l = k.Left, r = k.Left + k.Width;
    if (k.line) out.emplace_back(l, lineY, r, lineY);
    switch (k.strike) {
    case TGoodsClosing::stZ:
        out.emplace_back(r, lineY, l, areaBottom);
        out.emplace_back(l, areaBottom, r, areaBottom);
        break;
    case TGoodsClosing::stDiagonal:
        out.emplace_back(r, lineY, l, areaBottom);
        break;
    case TGoodsClosing::stNone:
        break;
    }
    return out;
}

} // namespace

QStringList GoodsFieldsOf(const TElem& Elem) {
    // Fields keep the order in which they first appear; a field used by several columns is listed
    // once.
    QStringList out;
    for (const TTabCol& col : Elem.cols)
        for (const QString& t : FieldTokens(col.dbfield))
            if (!IsSeparator(t) && !out.contains(t)) out << t;
    return out;
}

std::optional<TGoodsLayout> LayoutGoods(QPainter& Canvas, const TElem& Elem, const QString& CorLang,
                                        const std::vector<TGoodsRecord>& Records,
                                        QString* UnknownField) {
    TGoodsLayout out;
    out.items = int(Records.size());
    const int areaTop = Elem.Top, areaHeight = Elem.Height;
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextDontClip;
    int rowOffset = 0;
    std::vector<TGoodsCell> item;
    for (const TGoodsRecord& rec : Records) {
        int rowHeight = 0;
        item.clear();
        // The row height is the tallest cell so far. The check after each cell stops the item as
        // soon as any one column makes it too tall.
        for (const TTabCol& col : Elem.cols) {
            const std::optional<QString> text = ComposeTokens(
                FieldTokens(col.dbfield), CorLang,
                [&rec](const QString& f) -> std::optional<QString> {
                    const auto it = rec.constFind(f);
                    if (it == rec.cend()) return std::nullopt;
                    return *it;
                },
                UnknownField);
            // An unknown field aborts the whole layout, not just this item.
            if (!text) return std::nullopt;
            // A column without a font name keeps the painter's current family; a size of 0 or less
            // becomes 10.
            QFont f(col.fontname.isEmpty() ? Canvas.font().family() : col.fontname);
            f.setPointSize(col.fontsize > 0 ? col.fontsize : 10);
            Canvas.setFont(f);
            QString s = *text;
            s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
            // The height of 10 is only a starting value. With word wrap and no clipping,
            // boundingRect returns the full height the text needs at the column's width.
            const QRect box(col.Left, areaTop + rowOffset, col.Width, 10);
            const QRect measured = Canvas.boundingRect(box, flags, s);
            rowHeight = std::max(rowHeight, measured.height());
            // An item that does not fit prints nothing: a number without its
            // goods would stand for goods the certificate does not describe.
            if (rowOffset + rowHeight > areaHeight) {
                out.overflow = true;
                return out;
            }
            item.push_back(
                {QRect(col.Left, areaTop + rowOffset, col.Width, measured.height()), s, f});
        }
        // An item's cells join the output only after every column has fitted.
        out.cells.insert(out.cells.end(), item.begin(), item.end());
        // The span is only used for its horizontal extent: the closing span joined with every
        // column, each at least 1 pixel wide.
        QRect span =
            Elem.closing.Width > 0 ? QRect(Elem.closing.Left, 0, Elem.closing.Width, 1) : QRect();
        for (const TTabCol& col : Elem.cols)
            span |= QRect(col.Left, 0, std::max(col.Width, 1), 1);
        out.lastFitted = QRect(span.left(), areaTop + rowOffset, span.width(), rowHeight);
        ++out.fitted;
        // Rows are 5 pixels apart: rows 40 and 30 high put the third row at offset 80.
        rowOffset += rowHeight + 5;
    }
    // This is reached only when every record fitted, since an overflow returns earlier. The line
    // sits Elem.closing.gap below the last row.
    if (out.fitted > 0)
        out.closing = ClosingLines(
            Elem.closing, out.lastFitted.top() + out.lastFitted.height() + Elem.closing.gap,
            areaTop + areaHeight);
    return out;
}
