// The import's answer: the goods rows of a worksheet as the XML that the
// editor's goods grid takes (root "xlsload", "clear", "record"s of "column"s).
#pragma once

#include "loadxlsitem.h"

#include <QString>

class TWorkbook;
class TWorksheet;

enum class TTransferOutcome {
    NotReady,  // first or last row unset, or nothing ticked: the window stays open
    NoRecords, // no row gave a record: nothing is sent
    Ready,
};

// The invoice date as sent: a date after 2001-01-01 00:00 as dd.MM.yyyy; empty otherwise.
QString InvoiceDateText(const TWorkbook& Book, const TWorksheet& Sheet, int Row, int Col);

TTransferOutcome BuildTransferXml(const TWorkbook& Book, const TWorksheet& Sheet, const TLoadXlsItems& Items,
                                  bool DeletePrevious, QString& Xml);
