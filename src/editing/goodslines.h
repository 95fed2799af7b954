// The goods lines of the editor without widgets: the Excel import's answer,
// the copy of a line, the goods directory and the unit-of-measure lookup.
#pragma once

#include "editorcontent.h"

class TdmRemote;
class TDataCache;

// Applies the Excel import's answer: "clear" set to "1" removes all rows, then
// every "record" with "column"s appends a row. A malformed "index" ends the
// filling there. False when the text is no XML.
bool FillGoodsFromXml(const QString& Xml, QList<TGoodsRow>& Rows);

// A copy of a line without its invoice date.
TGoodsRow DuplicateGoodsRow(const TGoodsRow& Row);

// Stores a line in the goods directory unless a record with its checksum is
// there; errors are swallowed. True when a record was added.
bool StoreGoodInDirectory(TdmRemote& Remote, const QString& Name, const QString& UnitCode,
                          const QString& UnitName);

// The unit name of a unit code from the directory cache; false when the code is unknown.
bool LookupUnitName(TDataCache& Cache, const QString& Code, QString& Name);

// A cell's value from text, as its column holds it (numbers and dates parsed
// when they can be).
QVariant GoodsCellFromText(int Column, const QString& Text);
// The text a cell shows.
QString GoodsCellText(int Column, const QVariant& Value);
