// The content of the certificate editor without widgets: values keyed by the
// name of the control that shows them, plus the goods lines. The name of a
// control is its prefix, "_" and the table field it is loaded from and stored to.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QTime>
#include <QVariant>
#include <array>

enum class TControlKind {
    Text,      // single line
    UpperText, // single line, upper case, with a picker button (country codes)
    PickText,  // single line with a picker button (exporter code)
    Memo,
    Date,
    Time,
    Lookup,    // drop-down list; the value is the key
    Grid,
};

// The framed boxes of the page, in tab order.
enum TEditorFrame { frBox1, frBox2, frBox3, frBox45, frBox6, frBox7, frGoods, frBox11, frBox12, frApp };

struct TEditorControl {
    const char* Name;
    TControlKind Kind;
    TEditorFrame Frame;
};

// Every input control of the page in tab order (box 1, 2, 3, 4/5, 6, 7, goods, 11, 12, application).
const QList<TEditorControl>& EditorControls();
// The same controls in the order the required-field check walks them: frames
// 1, 2, 3, 5/4 (destination before origin), 6, 7, goods, 11, application, 12.
const QList<TEditorControl>& CheckOrderControls();
const TEditorControl* FindEditorControl(const QString& Name);

// Field-name rule: the part after the first "_"; empty when there is none.
QString FieldOfControl(const QString& Name);
// The part before the first "_".
QString PrefixOfControl(const QString& Name);

inline const QString kGoodsGrid = QStringLiteral("GoodsGrid");

// Goods grid columns; column j is stored in field j + 2 of kGoodsFields.
inline constexpr int kGoodsColumns = 6;
extern const std::array<const char*, kGoodsColumns> kGoodsColumnNames;
extern const std::array<const char*, 8> kGoodsFields;
enum TGoodsColumn { gcName, gcQuant, gcUnitCode, gcUnitName, gcInvNum, gcInvDate };

struct TGoodsRow {
    std::array<QVariant, kGoodsColumns> Cells;
    bool operator==(const TGoodsRow& o) const { return Cells == o.Cells; }
};

// A cell or control without a value: null, or text that is blank.
bool IsBlankValue(const QVariant& Value);
// A value held as a number (not as text that may look like one).
bool IsNumberValue(const QVariant& Value);

class TEditorContent {
public:
    QVariant Value(const QString& Control) const { return FValues.value(Control); }
    QString Text(const QString& Control) const;
    QDate Date(const QString& Control) const;
    void SetValue(const QString& Control, const QVariant& Value);
    bool IsBlank(const QString& Control) const { return IsBlankValue(Value(Control)); }
    // Every control to no value, no goods lines.
    void Clear();
    const QMap<QString, QVariant>& Values() const { return FValues; }

    QList<TGoodsRow> Goods;

    bool operator==(const TEditorContent& o) const { return FValues == o.FValues && Goods == o.Goods; }

private:
    QMap<QString, QVariant> FValues; // null values are not kept
};
