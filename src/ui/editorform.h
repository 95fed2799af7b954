// The paper form of the certificate editor: its framed boxes with their
// captions, labels and input controls built on the page, and the controls'
// values read and written by control name. The page answers its signals.
#pragma once

#include "editorcontent.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QRect>
#include <QStringList>
#include <QVariant>

class QAction;
class QFrame;
class QGridLayout;
class QLineEdit;
class QWidget;
class TEditorPage;
class TGoodsGrid;

// A country code field, the name field of the same box and the picker's tag.
struct TCountryField {
    const char* Code;
    const char* Name;
    int Tag;
};
// The country field of a code control; null for any other control.
const TCountryField* CountryField(const QString& Code);

class TEditorForm : public QObject {
    Q_OBJECT
public:
    // Builds the frames and controls on Page (which connects the goods buttons).
    explicit TEditorForm(TEditorPage* Page);

    // Input controls by name, the goods grid among them, in tab order.
    QWidget* Control(const QString& Name) const { return FControls.value(Name); }
    const QHash<QString, QWidget*>& Controls() const { return FControls; }
    const QStringList& TabOrder() const { return FTabOrder; }
    TGoodsGrid* Goods() const { return FGoods; }
    // Deletes the frames with their controls (the page goes).
    void Destroy();

    // Every caption, hint and placeholder in the interface language.
    void ApplyLanguage();
    // Frames at Percent of their size on paper.
    void ApplyZoom(int Percent);

    // A control's value: null when empty; a date or time that is none stays the typed text.
    QVariant Value(const QString& Name) const;
    void SetValue(const QString& Name, const QVariant& Value);
    // A date or time field shows Value in its normal spelling.
    void ShowNormalized(const QString& Name, const QVariant& Value);

    bool HasErrorMark(const QString& Name) const;
    void SetErrorMark(const QString& Name, bool On);
    void ClearErrorMarks();

Q_SIGNALS:
    // A control's text or choice changed.
    void Edited(QObject* Control);
    // A picker button of a field (or "col3_client") was pressed.
    void PickerClicked(const QString& Name);

private:
    void Build(TEditorPage* Page);
    void BuildGoods(TEditorPage* Page, QFrame* f, QGridLayout* g);
    void BuildApplication(TEditorPage* Page, QFrame* f, QGridLayout* g);
    void BuildBox(TEditorFrame Frame, QFrame* f, QGridLayout* g);
    QFrame* AddFrame(QWidget* Page, const char* Name, const QRect& Base, const QString& Caption,
                     bool Application);
    QWidget* MakeControl(const TEditorControl& C, QWidget* Parent);
    void AddPicker(QLineEdit* Edit, int Tag);

    QHash<QString, QWidget*> FControls;
    QHash<QString, QAction*> FErrorMarks;
    QList<QPair<QFrame*, QRect>> FFrames;
    QStringList FTabOrder;
    TGoodsGrid* FGoods = nullptr;
};
