// The .xls reader: the "Workbook" stream of a compound file in the Excel
// 97-2003 record format. Reads shared strings across their continuation
// records, number formats and cell styles, the date system, and every cell
// record that holds a value, the cached results of formulas included.
// Encrypted workbooks and the formats of Excel 95 and older are refused.
#pragma once

#include "workbook.h"

#include <QByteArray>

TWorkbookResult ReadXlsData(const QByteArray& Data, const TReadProgress& Progress = {});
