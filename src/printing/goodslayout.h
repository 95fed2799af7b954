// The goods area of a certificate sheet laid out without drawing: where each
// item's cells go, how many items fit, and the lines that close the unused
// space. The renderer draws from it; the editor's fit check only counts.
#pragma once

#include "printtemplate.h"

#include <QFont>
#include <QHash>
#include <QLine>
#include <QRect>
#include <QString>
#include <optional>
#include <vector>

class QPainter;

// One goods item: the print text of each field by name.
using TGoodsRecord = QHash<QString, QString>;

struct TGoodsCell {
    QRect box; // the measured box, sheet pixels
    QString text;
    QFont font;
};

struct TGoodsLayout {
    std::vector<TGoodsCell> cells; // in drawing order
    int items = 0;                 // goods items given
    int fitted = 0;                // items drawn whole
    bool overflow = false;         // an item did not fit
    QRect lastFitted;              // the last item drawn whole (empty when none)
    std::vector<QLine> closing;    // the closing line and the strike-through
    int LeftOut() const { return items - fitted; }
};

// Lays Records out in the goods area of a type-7 element, measuring with the
// fonts of Canvas's device. Rows follow each other 5 pixels apart; an item
// that runs below the area ends the layout, and none of its cells are kept.
// When everything fits and there is room below the last item, the closing
// lines follow it. nullopt when a column names a field the records lack
// (UnknownField names it).
std::optional<TGoodsLayout> LayoutGoods(QPainter& Canvas, const TElem& Elem, const QString& CorLang,
                                        const std::vector<TGoodsRecord>& Records,
                                        QString* UnknownField = nullptr);

// The fields the columns of a goods table print.
QStringList GoodsFieldsOf(const TElem& Elem);
