// The bundled pictures rendered while building, at the sizes drawn most.
#pragma once

#include <QByteArray>
#include <QString>

struct TBakedIcon {
    const char* Name;
    int Pixels;
    const unsigned char* Packed;
    unsigned long Size;
};

// The pixels of a picture (":/icons/<Name>.svg") at Pixels x Pixels, premultiplied
// ARGB32 rows packed by qCompress; empty when that size was not made.
QByteArray BakedIconPixels(const QString& Name, int Pixels);
