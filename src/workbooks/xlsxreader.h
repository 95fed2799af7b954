// The .xlsx reader: a ZIP package (libzip) of XML parts (pugixml). Reads the
// workbook's sheets, shared and inline strings, number formats, the date
// system and the cached values of formulas; refuses damaged or oversized
// packages with a reason.
#pragma once

#include "workbook.h"

#include <QByteArray>

// Caps on what is unpacked: a member larger than this, or more than the total
// over all members, refuses the workbook (checked on the bytes actually read).
inline constexpr qint64 kMaxXlsxMemberSize = 160LL * 1024 * 1024;
inline constexpr qint64 kMaxXlsxTotalSize = 320LL * 1024 * 1024;

TWorkbookResult ReadXlsxData(const QByteArray& Data, const TReadProgress& Progress = {});

// "AB12" into a 0-based column and row; false for anything else.
bool ParseCellReference(const char* Ref, int& Col, int& Row);
// Excel's escapes of characters XML cannot hold ("_x000D_").
QString DecodeXlsxEscapes(const QString& Text);
