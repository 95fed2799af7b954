// Every caption and hint of the main window, by control name, as bilingual texts.
#pragma once

#include <QList>

struct TCaption {
    const char* control;
    const char* text;
    bool hint = false;
};

// In the order they are applied.
const QList<TCaption>& MainCaptions();
