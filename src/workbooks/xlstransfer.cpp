/*
 * Turns the worksheet rows chosen by the import items into the "xlsload" XML of goods records.
 * Sort splits the items into the first and last row, column items read on every row, and single
 * cells whose values are repeated in each record. BuildTransferXml writes one record per row that
 * has a column value. Weight cells must read as exactly one number; any that do not are collected
 * as TRefusedCell and block the whole XML. ReadTextNumber and WeightText parse and print those
 * weights.
 */
#include "xlstransfer.h"

#include "langtext.h"
#include "workbook.h"

#include <QDateTime>
#include <QRegularExpression>
#include <cmath>
#include <pugixml.hpp>
#include <sstream>

namespace {

// The item index of the weight column, the only column given numeric checking.
constexpr int kItemWeight = 4;

// Row and Col are zero-based; ColumnLetters gets the one-based column number.
QString CellName(int Row, int Col) {
    return ColumnLetters(Col + 1) + QString::number(Row + 1);
}

// Digits in groups of three after the first group of one to three.
bool GroupedDigits(const QString& Digits, QChar Sep) {
    // E.g. "1,234,567" with ',' is accepted, while "12,34" and ",123" are not.
    const QStringList parts = Digits.split(Sep);
    if (parts.first().isEmpty() || parts.first().size() > 3) return false;
    for (qsizetype i = 1; i < parts.size(); ++i)
        if (parts[i].size() != 3) return false;
    return true;
}

bool AllDigits(const QString& T) {
    // Only ASCII 0 to 9 count; an empty string is no number.
    if (T.isEmpty()) return false;
    for (QChar c : T)
        if (c < u'0' || c > u'9') return false;
    return true;
}

} // namespace

QString TRefusedCell::Describe() const {
    // The cell text fills the first %s and the readings, if any, the ones after it.
    QVariantList args = {Text};
    for (const QString& r : Readings)
        args << r;
    return CellName(Row, Col) + QStringLiteral(": ") + LangFormat(Reason, args);
}

// Reads a number written as text, where a point or comma may be either the decimal sign or a group
// sign; Readings is 0 when nothing parses and 2 when two readings give different values.
TTextNumber ReadTextNumber(const QString& Text) {
    TTextNumber r;
    QString t = Text.trimmed();
    // Tested on the whole trimmed text, before the sign is cut off.
    const bool spaced = t.contains(u' ') || t.contains(QChar(0xA0)) || t.contains(QChar(0x202F)) ||
                        t.contains(u'\'');
    QString sign;
    if (t.startsWith(u'-') || t.startsWith(u'+')) {
        sign = t.left(1);
        t = t.mid(1).trimmed();
    }
    // Blanks and apostrophes only ever group digits.
    if (spaced) {
        static const QRegularExpression groups(
            QStringLiteral("^\\d{1,3}([ \\x{A0}\\x{202F}']\\d{3})*([.,]\\d*)?$"));
        // With blanks, only whole groups of three pass: "1 234,5" becomes "1234,5", while "12 34"
        // reads as nothing.
        if (!groups.match(t).hasMatch()) return r;
        t.remove(u' ').remove(QChar(0xA0)).remove(QChar(0x202F)).remove(u'\'');
    }
    const qsizetype points = t.count(u'.'), commas = t.count(u',');
    auto number = [&](QString Digits, QChar Decimal) -> std::optional<double> {
        const qsizetype at = Decimal.isNull() ? -1 : Digits.indexOf(Decimal);
        QString intPart = at < 0 ? Digits : Digits.left(at);
        const QString frac = at < 0 ? QString() : Digits.mid(at + 1);
        const QChar group = Decimal == u'.' ? u',' : u'.';
        if (intPart.contains(group)) {
            if (!GroupedDigits(intPart, group)) return std::nullopt;
            intPart.remove(group);
        }
        if (!AllDigits(intPart) || (!frac.isEmpty() && !AllDigits(frac))) return std::nullopt;
        bool ok = false;
        const double v =
            (sign + intPart + u'.' + (frac.isEmpty() ? QStringLiteral("0") : frac)).toDouble(&ok);
        return ok && std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
    };
    std::optional<double> a, b;
    if (points == 0 && commas == 0) {
        a = number(t, {});
    } else if (points > 0 && commas > 0) {
        // Both signs: the last is the decimal sign and comes once.
        const QChar dec = t.lastIndexOf(u'.') > t.lastIndexOf(u',') ? QChar(u'.') : QChar(u',');
        // E.g. "1,234.5" takes '.' and gives 1234.5; "1.234,5,6" has ',' last but twice, so it
        // gives no reading.
        if (t.count(dec) == 1) a = number(t, dec);
    } else {
        const QChar sep = points > 0 ? QChar(u'.') : QChar(u',');
        if ((points > 0 ? points : commas) > 1) {
            // E.g. "1.234.567" reads with ',' as decimal, so the points group and give 1234567.
            a = number(t, sep == u'.' ? QChar(u',') : QChar(u'.')); // several: they group
        } else {
            a = number(t, sep);
            // "1,234": a group of three after one to three digits reads as a group
            // too, unless blanks already group the digits or it starts with 0.
            const qsizetype at = t.indexOf(sep);
            // E.g. "1,234" gives 1.234 in a and 1234 in b, while "12,5" gives only 12.5 because
            // three digits do not follow.
            if (!spaced && t.size() - at - 1 == 3 && at >= 1 && at <= 3 && t[0] != u'0')
                b = number(t, sep == u'.' ? QChar(u',') : QChar(u'.'));
        }
    }
    // Equal readings count as one.
    if (a && b && *a != *b) {
        r.Readings = 2;
        r.Value = *a;
        r.Other = *b;
    } else if (a || b) {
        r.Readings = 1;
        r.Value = a ? *a : *b;
    }
    return r;
}

QString WeightText(double Value) {
    // Below 1e15 the value is rounded to kWeightDecimals and trailing zeros and a bare point are
    // cut, so 12.5 prints as "12.5" and 3.0 as "3"; larger values print with no decimals.
    const double scale = std::pow(10.0, kWeightDecimals);
    double v = std::abs(Value) < 1e15 ? std::round(Value * scale) / scale : Value;
    if (v == 0) v = 0; // no "-0"
    QString s = QString::number(v, 'f', std::abs(Value) < 1e15 ? kWeightDecimals : 0);
    if (s.contains(u'.')) {
        while (s.endsWith(u'0'))
            s.chop(1);
        if (s.endsWith(u'.')) s.chop(1);
    }
    return s;
}

QString InvoiceDateText(const TWorkbook& Book, const TWorksheet& Sheet, int Row, int Col) {
    const TXlsCell* cell = Sheet.Cell(Row, Col);
    QDateTime value;
    if (!cell || !Book.CellDateTime(*cell, value)) return {};
    // A date up to 2001-01-01 00:00 counts as no date and gives an empty text.
    if (value <= QDateTime(QDate(2001, 1, 1), QTime(0, 0))) return {};
    // The program's own date form, which the goods grid reads back.
    return value.date().toString(QStringLiteral("dd.MM.yyyy"));
}

namespace {

struct TItemsOfTransfer {
    int FirstRow = -1, LastRow = -1;
    std::vector<const TLoadXlsItem*> Columns, Cells;
};

// The first and last row markers are taken whether checked or not, a later marker replacing an
// earlier one; only checked items become columns or single cells, and row items become neither.
TItemsOfTransfer Sort(const TLoadXlsItems& Items) {
    TItemsOfTransfer s;
    for (const TLoadXlsItem& item : Items) {
        if (item.ItemIndex == kItemFirstRow)
            s.FirstRow = item.XlsRow;
        else if (item.ItemIndex == kItemLastRow)
            s.LastRow = item.XlsRow;
        else if (item.Checked && item.IsCellItem)
            s.Cells.push_back(&item);
        else if (item.Checked && !item.IsRowItem)
            s.Columns.push_back(&item);
    }
    return s;
}

} // namespace

// Hidden rows between the first and last row that hold a cell in at least one column item, in the
// order of Sheet.HiddenRows; empty when either row marker is missing.
QList<int> HiddenGoodsRows(const TWorksheet& Sheet, const TLoadXlsItems& Items) {
    const TItemsOfTransfer s = Sort(Items);
    QList<int> rows;
    if (s.FirstRow < 0 || s.LastRow < 0) return rows;
    for (int row : Sheet.HiddenRows) {
        if (row < s.FirstRow || row > s.LastRow) continue;
        for (const TLoadXlsItem* item : s.Columns)
            if (item->XlsCol >= 0 && Sheet.Cell(row, item->XlsCol)) {
                rows << row;
                break;
            }
    }
    return rows;
}

TTransferOutcome BuildTransferXml(const TWorkbook& Book, const TWorksheet& Sheet,
                                  const TLoadXlsItems& Items, bool DeletePrevious, QString& Xml,
                                  QList<TRefusedCell>* Refused, THiddenRows Hidden) {
    Xml.clear();
    if (Refused) Refused->clear();
    const TItemsOfTransfer s = Sort(Items);
    // Without both row markers and at least one column or cell item nothing is built.
    if (s.FirstRow < 0 || s.LastRow < 0 || (s.Columns.empty() && s.Cells.empty()))
        return TTransferOutcome::NotReady;
    // The single cells, repeated in every record.
    std::vector<std::pair<int, QString>> single;
    // Single cells are read once, before the rows; an empty value is left out of every record.
    for (const TLoadXlsItem* item : s.Cells) {
        if (item->XlsRow < 0 || item->XlsCol < 0) continue;
        const TXlsCell* cell = Sheet.Cell(item->XlsRow, item->XlsCol);
        if (!cell) continue;
        const QString value = item->ItemIndex == kItemDate
                                  ? InvoiceDateText(Book, Sheet, item->XlsRow, item->XlsCol)
                                  : Book.CellText(*cell);
        if (!value.isEmpty()) single.emplace_back(item->GridColumn(), value);
    }
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    pugi::xml_node root = doc.append_child("xlsload");
    root.append_child("clear").text().set(DeletePrevious ? "1" : "0");
    auto addColumn = [](pugi::xml_node record, int index, QString value) {
        pugi::xml_node column = record.append_child("column");
        column.append_child("index").text().set(index);
        // Control characters cannot stand in XML: they would spoil the whole answer.
        value.removeIf(
            [](QChar c) { return c.unicode() < 0x20 && c != u'\t' && c != u'\n' && c != u'\r'; });
        // A blank value leaves the column with its index only.
        if (!value.trimmed().isEmpty())
            column.append_child("value").text().set(value.toUtf8().constData());
    };
    QList<TRefusedCell> refused;
    // Refusals are collected over all rows, so that every bad cell is reported at once.
    auto refuse = [&](int Row, int Col, const QString& Text, const char* Reason) {
        refused.append({Row, Col, Text, QString::fromUtf8(Reason), {}});
    };
    int records = 0;
    for (int row = s.FirstRow; row <= s.LastRow; ++row) {
        // Hidden rows are left out only when Hidden is Skip.
        if (Hidden == THiddenRows::Skip && Sheet.IsRowHidden(row)) continue;
        pugi::xml_node record = root.append_child("record");
        bool any = false;
        for (const TLoadXlsItem* item : s.Columns) {
            const TXlsCell* cell = item->XlsCol >= 0 ? Sheet.Cell(row, item->XlsCol) : nullptr;
            if (!cell) continue;
            const QString text = Book.CellText(*cell);
            if (item->ItemIndex == kItemWeight) {
                // The weight is a number: a numeric cell gives its value, whatever its
                // format shows; a text is read, and only when it reads one way.
                if (cell->Type == TCellType::Number) {
                    if (!std::isfinite(cell->Number)) {
                        refuse(row, item->XlsCol, text, "«%s» не является числом|«%s» не є числом");
                        continue;
                    }
                    addColumn(record, item->GridColumn(), WeightText(cell->Number));
                    any = true;
                    continue;
                }
                // A text of blanks only is passed on as it stands, so the column appears without a
                // value; an empty text adds nothing.
                if (text.trimmed().isEmpty()) {
                    if (!text.isEmpty()) {
                        addColumn(record, item->GridColumn(), text);
                        any = true;
                    }
                    continue;
                }
                const TTextNumber n =
                    cell->Type == TCellType::Text ? ReadTextNumber(text) : TTextNumber{};
                if (n.Readings == 1) {
                    addColumn(record, item->GridColumn(), WeightText(n.Value));
                    any = true;
                } else if (n.Readings == 2) {
                    // Both readings are kept as the arguments after the text, for Describe.
                    refused.append({row,
                                    item->XlsCol,
                                    text,
                                    QStringLiteral("текст «%s» читается и как %s, и как %s|"
                                                   "текст «%s» читається і як %s, і як %s"),
                                    {WeightText(n.Value), WeightText(n.Other)}});
                } else {
                    refuse(row, item->XlsCol, text, "«%s» не является числом|«%s» не є числом");
                }
                continue;
            }
            // A date column (batch use) reads each row's date as the date cell does.
            const QString value = item->ItemIndex == kItemDate
                                      ? InvoiceDateText(Book, Sheet, row, item->XlsCol)
                                      : text;
            if (value.isEmpty()) continue;
            addColumn(record, item->GridColumn(), value);
            any = true;
        }
        // A row with no column value is dropped, so single cells alone never make a record.
        if (!any) {
            root.remove_child(record);
            continue;
        }
        for (const auto& [index, value] : single)
            addColumn(record, index, value);
        ++records;
    }
    // Any refusal leaves Xml empty, whatever the other rows hold.
    if (!refused.isEmpty()) {
        if (Refused) *Refused = refused;
        return TTransferOutcome::Refused;
    }
    if (records == 0) return TTransferOutcome::NoRecords;
    std::ostringstream out;
    // Written with a two-space indent, in UTF-8.
    doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    Xml = QString::fromStdString(out.str());
    return TTransferOutcome::Ready;
}

// The heading line, then one Describe line per refused cell.
QString RefusedCellsText(const QList<TRefusedCell>& Cells) {
    QStringList lines;
    lines << GetLangText("Вес брутто не прочитан, данные не внесены в сертификат:|"
                         "Вагу брутто не прочитано, дані не внесено до сертифікату:");
    for (const TRefusedCell& c : Cells)
        lines << c.Describe();
    return lines.join(u'\n');
}
