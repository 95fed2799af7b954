// The required fields of a certificate in the editor: the check of the
// editor's content before a save, and the questions asked on the lists of
// unfilled fields (the list itself and the stored check live in the database
// layer, for the command line too).
#pragma once

#include "editorcontent.h"
#include "requiredlist.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <array>
#include <functional>

class QWidget;
class TdmRemote;

// The unfilled required fields of the editor's content in the order of the page.
TWarnList CollectEditorWarnings(const TEditorContent& Content);

// The longest text each field of the editor takes: by control name, and per
// goods column (0: no limit).
struct TFieldSizes {
    QHash<QString, int> Controls;
    std::array<int, kGoodsColumns> Goods{};
};
// Read from the database's own field definitions.
TFieldSizes EditorFieldSizes(TdmRemote& Remote);

// Values the database cannot take: dates, times and quantities that are still
// the typed text, texts longer than their field. Unlike unfilled fields they
// cannot be saved anyway; each line names its control (goods: the grid).
TWarnList InvalidEditorValues(const TEditorContent& Content, const TFieldSizes& Sizes);

// Asks whether to go on despite the list; true for yes.
using TAskUnfilled = std::function<bool(const QString& Question, const TWarnList& Warn)>;

// True when nothing is missing or the user chose to go on anyway.
bool CheckEditorFields(const TEditorContent& Content, const TAskUnfilled& Ask);
bool CheckStoredCertificate(TdmRemote& Remote, int CorId, const TAskUnfilled& Ask);

inline const char* const kAskSaveCert = "Сохранять данные сертификата?|Зберігати дані сертифікату?";
inline const char* const kAskMakeCopy =
    "Сформировать электронную копию ?|Сформувати електронну копію ?";
