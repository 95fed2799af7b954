// The import's answer: the goods rows of a worksheet as the XML that the
// editor's goods grid takes (root "xlsload", "clear", "record"s of "column"s).
#pragma once

#include "loadxlsitem.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class TWorkbook;
class TWorksheet;

enum class TTransferOutcome {
    NotReady,  // first or last row unset, or nothing ticked: the window stays open
    NoRecords, // no row gave a record: nothing is sent
    Ready,
    Refused, // a weight cell cannot be read as one number: nothing is sent
};

// Places the weight travels with: the field has no scale of its own; six keep
// grams of a tonne figure and drop the noise of a spreadsheet's sums.
inline constexpr int kWeightDecimals = 6;

// A cell the transfer did not take: where, what it shows and why ("Russian|Ukrainian").
struct TRefusedCell {
    int Row = -1;
    int Col = -1;
    QString Text;
    QString Reason; // format "Russian|Ukrainian": the text, then Readings
    QStringList Readings;
    // "B12: ..." in the interface language.
    QString Describe() const;
};

// How hidden rows of the goods range are treated.
enum class THiddenRows { Include, Skip };

// A number typed into a text cell, read in every way its signs allow: none
// when it is no number, two when "1,234" may be 1.234 or 1234.
struct TTextNumber {
    int Readings = 0; // 0, 1 or 2
    double Value = 0;
    double Other = 0; // the second reading
};
TTextNumber ReadTextNumber(const QString& Text);

// A weight as the answer carries it: C-locale digits, rounded to kWeightDecimals.
QString WeightText(double Value);

// The invoice date as sent: a date after 2001-01-01 00:00 as dd.MM.yyyy; empty otherwise.
QString InvoiceDateText(const TWorkbook& Book, const TWorksheet& Sheet, int Row, int Col);

// The hidden rows (0-based) between the first and the last row of the items
// that hold a value in a ticked column.
QList<int> HiddenGoodsRows(const TWorksheet& Sheet, const TLoadXlsItems& Items);

// Numeric cells travel as their values in the weight column and as the text
// they show elsewhere; a weight typed as text is read, and one that reads two
// ways or none is refused (Refused names each such cell).
TTransferOutcome BuildTransferXml(const TWorkbook& Book, const TWorksheet& Sheet,
                                  const TLoadXlsItems& Items, bool DeletePrevious, QString& Xml,
                                  QList<TRefusedCell>* Refused = nullptr,
                                  THiddenRows Hidden = THiddenRows::Include);

// The message of a refused transfer: a heading and one line per cell.
QString RefusedCellsText(const QList<TRefusedCell>& Cells);
