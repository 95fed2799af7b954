// The required fields of a certificate: the built-in list of keys and
// messages, the check of the editor's content before a save and the check of
// a stored certificate before an electronic copy is made or sent.
#pragma once

#include "editorcontent.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <array>
#include <functional>

class QWidget;
class TdmRemote;

// One unfilled field: the message in the interface language and the control
// to jump to (empty: none).
struct TWarnLine {
    QString Text;
    QString Control;
    bool operator==(const TWarnLine& o) const { return Text == o.Text && Control == o.Control; }
};
using TWarnList = QList<TWarnLine>;

// (key, bilingual message) in stored order; empty when the resource is missing.
QList<QPair<QString, QString>> LoadRequiredFields();

// The unfilled required fields of the editor's content in the order of the page.
TWarnList CollectEditorWarnings(const TEditorContent& Content);
// The unfilled required fields of stored certificate CorId; false when there is no such certificate.
bool CollectStoredWarnings(TdmRemote& Remote, int CorId, TWarnList& Warn);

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
inline const char* const kAskMakeCopy = "Сформировать электронную копию ?|Сформувати електронну копію ?";
