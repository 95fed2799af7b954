/*
 * Turns the ticked items of the import window into the XML answer for the goods grid.
 * BuildTransferXml sorts the items into a row range, per-row columns and single cells, and reads
 * the single cells once. It then walks each row from first to last, writing a record of that row's
 * column texts followed by the single-cell values. The outcome tells the caller whether the window
 * stays open, nothing is sent, or Xml holds the answer.
 */
#include "xlstransfer.h"

#include "workbook.h"

#include <QDateTime>
#include <pugixml.hpp>
#include <sstream>

QString InvoiceDateText(const TWorkbook& Book, const TWorksheet& Sheet, int Row, int Col) {
    const TXlsCell* cell = Sheet.Cell(Row, Col);
    QDateTime value;
    if (!cell || !Book.CellDateTime(*cell, value))
        return {};
    // Any date up to and including 2001-01-01 00:00 is treated like a missing or unreadable cell:
    // 2000-12-31 gives an empty string.
    if (value <= QDateTime(QDate(2001, 1, 1), QTime(0, 0)))
        return {};
    // The program's own date form, which the goods grid reads back.
    return value.date().toString(QStringLiteral("dd.MM.yyyy"));
}

TTransferOutcome BuildTransferXml(const TWorkbook& Book, const TWorksheet& Sheet, const TLoadXlsItems& Items,
                                  bool DeletePrevious, QString& Xml) {
    // Cleared first, so every outcome other than Ready leaves Xml empty.
    Xml.clear();
    int firstRow = -1, lastRow = -1;
    std::vector<const TLoadXlsItem*> columns, cells;
    // The first-row and last-row items count whether ticked or not, and a later one overrides an
    // earlier one. Among the other ticked items, cell items become single cells, and those that
    // are neither cell nor row items become per-row columns.
    for (const TLoadXlsItem& item : Items) {
        if (item.ItemIndex == kItemFirstRow)
            firstRow = item.XlsRow;
        else if (item.ItemIndex == kItemLastRow)
            lastRow = item.XlsRow;
        else if (item.Checked && item.IsCellItem)
            cells.push_back(&item);
        else if (item.Checked && !item.IsRowItem)
            columns.push_back(&item);
    }
    // A reversed range such as 5..3 passes this check; the row loop then never runs and the result
    // is NoRecords.
    if (firstRow < 0 || lastRow < 0 || (columns.empty() && cells.empty()))
        return TTransferOutcome::NotReady;
    // The single cells, repeated in every record.
    std::vector<std::pair<int, QString>> single;
    for (const TLoadXlsItem* item : cells) {
        if (item->XlsRow < 0 || item->XlsCol < 0)
            continue;
        const TXlsCell* cell = Sheet.Cell(item->XlsRow, item->XlsCol);
        if (!cell)
            continue;
        // Only the date item goes through InvoiceDateText. Empty values are dropped here, so they
        // never reach a record.
        const QString value = item->ItemIndex == kItemDate ? InvoiceDateText(Book, Sheet, item->XlsRow, item->XlsCol)
                                                           : Book.CellText(*cell);
        if (!value.isEmpty())
            single.emplace_back(item->GridColumn(), value);
    }
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    pugi::xml_node root = doc.append_child("xlsload");
    root.append_child("clear").text().set(DeletePrevious ? "1" : "0");
    // The value is taken by copy, so the control-character filter never alters the caller's
    // string.
    auto addColumn = [](pugi::xml_node record, int index, QString value) {
        pugi::xml_node column = record.append_child("column");
        column.append_child("index").text().set(index);
        // Control characters cannot stand in XML: they would spoil the whole answer.
        value.removeIf([](QChar c) { return c.unicode() < 0x20 && c != u'\t' && c != u'\n' && c != u'\r'; });
        // A value of blanks only still leaves a column holding its index, with no value element.
        if (!value.trimmed().isEmpty())
            column.append_child("value").text().set(value.toUtf8().constData());
    };
    int records = 0;
    for (int row = firstRow; row <= lastRow; ++row) {
        pugi::xml_node record = root.append_child("record");
        bool any = false;
        for (const TLoadXlsItem* item : columns) {
            // A column item with a negative XlsCol never yields a cell.
            const TXlsCell* cell = item->XlsCol >= 0 ? Sheet.Cell(row, item->XlsCol) : nullptr;
            if (!cell)
                continue;
            const QString text = Book.CellText(*cell);
            if (text.isEmpty())
                continue;
            addColumn(record, item->GridColumn(), text);
            any = true;
        }
        // A row is kept only when some column gave text. Single cells alone never make a record,
        // so blank rows inside the range drop out.
        if (!any) {
            root.remove_child(record);
            continue;
        }
        for (const auto& [index, value] : single)
            addColumn(record, index, value);
        ++records;
    }
    if (records == 0)
        return TTransferOutcome::NoRecords;
    std::ostringstream out;
    // Indented by two spaces and written as UTF-8, beneath the declaration node added above.
    doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    Xml = QString::fromStdString(out.str());
    return TTransferOutcome::Ready;
}
