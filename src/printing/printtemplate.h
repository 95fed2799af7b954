// Layout templates of the certificate and the statement: an XML text that
// places every printed item on one sheet in millimetres. Reading turns it into
// sheet-pixel records in document order; drawing is done elsewhere (render.h).
#pragma once

#include <QColor>
#include <QRect>
#include <QSize>
#include <QString>
#include <vector>

// One column of a goods table.
struct TTabCol {
    int Left = 0; // sheet pixels, "loffset" included
    int Width = 0;
    QString fontname;
    int fontsize = 10; // points
    QString dbfield;
};

// How a goods table closes its area after the last item: a horizontal line
// just below it and the unused space below struck through, so that nothing can
// be added to the goods later. Written as the optional "closing" child of the
// goods table; without it the defaults below apply.
struct TGoodsClosing {
    enum TStrike { stNone, stZ, stDiagonal };
    bool line = true;     // "line": "0" leaves the line out
    TStrike strike = stZ; // "strike": "z", "diagonal" or "none"
    // "left", "width" (mm): the span of the line and the strike; Width 0 takes
    // the goods element's own box, or the columns' span when that has no width.
    int Left = 0, Width = 0; // sheet pixels, "loffset" included in Left
    int gap = 0;             // "gap" (mm, default 0.5): from the last item down to the line
    int penwidth = 1;        // "penwidth": sheet pixels
    bool given = false;      // the template has the element
};

// A change of the current font, in the order the template states it.
struct TFontChange {
    enum TKind { fcName, fcStyle, fcSize, fcColor };
    TKind kind;
    QString name;  // fcName
    int value = 0; // fcStyle bits, fcSize points, fcColor 0x00BBGGRR
};

// One print element.
struct TElem {
    int element = 0;                              // type
    int Left = 0, Top = 0, Width = 0, Height = 0; // sheet pixels, offsets included
    bool printable = false;
    bool isblank = false;
    QString dbfield;
    QString refid = QStringLiteral("CERT");
    QString refkey;
    QString caption;
    int tf = 0; // Qt text flags: alignment, word-break, top, no clipping
    int penwidth = 1;
    bool vertical = false;          // linedir "2"
    std::vector<TFontChange> fonts; // applied when the element is read, drawn or not
    // Goods table (type 7).
    QString goodsRefid;
    QString tabindex;
    std::vector<TTabCol> cols;
    TGoodsClosing closing;

    QRect Box() const { return QRect(Left, Top, Width, Height); }
};

struct TLayoutTemplate {
    QString name;                 // the root's "name"
    int orient = -1;              // -1 when missing or not 0/1
    QSize sheet;                  // sheet pixels (swapped for landscape)
    int loffset = 0, toffset = 0; // sheet pixels
    int pages = 1;
    std::vector<TElem> elems; // groups page1..pageN one after the other
};

// Template millimetres to sheet pixels at Ppi, rounding halves to even.
int MmToPx(double mm, double Ppi);
// "12,5", " 12.5 " -> 12.5; the last "." or "," is the decimal separator;
// anything that does not convert gives 0.
double LenientNumber(const QString& text);
// The integer of a header or child text; Default when it is not an integer.
int TemplateInt(const QString& text, int Default);

// Reads a template at Ppi. False with Error (a bilingual text) when it is not
// well-formed XML or lacks the root or the header: no sheet comes of it.
bool ReadLayoutTemplate(const QString& Xml, double Ppi, TLayoutTemplate& Out,
                        QString* Error = nullptr);

// The text colour of an "fcolor" number (blue in the high byte).
QColor TemplateColor(int bgr);
