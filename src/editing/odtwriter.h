// OpenDocument text that opens elsewhere as it looks in the editor. Qt's ODF
// writer leaves out the page layout, writes a placeholder font for text in the
// document's default font and gives table widths in units other programs read
// as equal columns; this writes Qt's content and mends those parts.
#pragma once

#include "docpage.h"

#include <QByteArray>
#include <QString>

class QTextDocument;

// The document as an .odt file's bytes, laid out on Setup's paper, orientation
// and margins (page numbers in the footer when shown). False with Error when
// it cannot be made.
bool WriteOdt(const QTextDocument& Doc, const TDocPageSetup& Setup, QByteArray& Odt,
              QString* Error);
