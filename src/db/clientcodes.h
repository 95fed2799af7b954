// Codes of clients: the customs client number and the company code check.
#pragma once

#include <QString>

// The exporter's EORI number: "UA" and the code padded to 11 characters, or
// "000/0000/000000" for other countries or no code.
QString MakeEoriNumber(const QString& CountryCode, const QString& Code);

// The control digit test of an EDRPOU code (ten characters pass untested).
bool IsValidEdrpou(const QString& Text);
