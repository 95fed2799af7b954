// The content of the certificate editor without widgets: values keyed by the
// name of the control that shows them, plus the goods lines. The name of a
// control is its prefix, "_" and the table field it is loaded from and stored to.
#pragma once

#include "certificate.h"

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
    Lookup, // drop-down list; the value is the key
    Grid,
};

// The framed boxes of the page, in tab order.
enum TEditorFrame {
    frBox1,
    frBox2,
    frBox3,
    frBox45,
    frBox6,
    frBox7,
    frGoods,
    frBox11,
    frBox12,
    frApp
};

struct TEditorControl {
    const char* Name;
    TControlKind Kind;
    TEditorFrame Frame;
};

// Every input control of the page in tab order (box 1, 2, 3, 4/5, 6, 7, goods, 11, 12,
// application).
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

// The goods grid's columns (TGoodsColumn) by control name; each stores the
// field kGoodsColumnFields gives it.
extern const std::array<const char*, kGoodsColumns> kGoodsColumnNames;
// A row of the goods grid is a goods line of the certificate.
using TGoodsRow = TGoodsLine;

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

    bool operator==(const TEditorContent& o) const {
        return FValues == o.FValues && Goods == o.Goods;
    }

private:
    QMap<QString, QVariant> FValues; // null values are not kept
};

// Where a control's value is stored: the certificate or one of its parties.
enum class TCertPart { Cert, Exporter, Consignee };
struct TControlField {
    const char* Control;
    TControlKind Kind;
    TCertPart Part;
    QString Field;
};
// Every control that shows one stored field, with that field: the field-name
// rule applied once. The application date and time (col_date, col_date_time)
// share order_date and are not in it.
const QList<TControlField>& ControlFields();

// The certificate the content shows: every field a control shows, null where
// it is blank, order_date from the application date and time, the goods lines.
TCertificate CertificateOfContent(const TEditorContent& Content);
// The non-null fields of Cert into the controls that show them (the others
// keep their values), and its goods lines.
void ShowCertificate(const TCertificate& Cert, TEditorContent& Content);
