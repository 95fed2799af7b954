/*
 * A dialog that edits four page margins. It takes them in millimetres, shows each in its own
 * centimetre spin box, and MarginsMm reads the boxes back in millimetres.
 */
#include "docmarginsdlg.h"

#include "langtext.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QPushButton>

namespace {

// Builds one margin box: the millimetre value is divided by ten and shown in centimetres, in steps
// of 0.25.
QDoubleSpinBox* spin(const char* Name, double Mm, QWidget* parent) {
    auto* e = new QDoubleSpinBox(parent);
    e->setObjectName(QLatin1String(Name));
    e->setRange(0.0, 10.0);
    e->setDecimals(2);
    e->setSingleStep(0.25);
    e->setSuffix(GetLangText(" см| см"));
    // Range and decimals are set before the value, so it is clamped and rounded on entry. A 120 mm
    // margin shows as 10.00 and comes back as 100 mm; 12.345 mm shows as 1.23 and comes back as
    // 12.3 mm.
    e->setValue(Mm / 10.0);
    return e;
}

} // namespace

TDocMarginsDlg::TDocMarginsDlg(const QMarginsF& MarginsMm, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmDocMargins"));
    setWindowTitle(GetLangText("Поля страницы|Поля сторінки"));
    auto* form = new QFormLayout(this);
    edLeft = spin("edLeft", MarginsMm.left(), this);
    edTop = spin("edTop", MarginsMm.top(), this);
    edRight = spin("edRight", MarginsMm.right(), this);
    edBottom = spin("edBottom", MarginsMm.bottom(), this);
    form->addRow(GetLangText("Левое:|Ліве:"), edLeft);
    form->addRow(GetLangText("Верхнее:|Верхнє:"), edTop);
    form->addRow(GetLangText("Правое:|Праве:"), edRight);
    form->addRow(GetLangText("Нижнее:|Нижнє:"), edBottom);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOk"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
    buttons->button(QDialogButtonBox::Cancel)->setText(GetLangText("Отмена|Скасувати"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

QMarginsF TDocMarginsDlg::MarginsMm() const {
    // Centimetres are multiplied by ten, so a box showing 2.50 gives 25 mm.
    return QMarginsF(edLeft->value() * 10.0, edTop->value() * 10.0, edRight->value() * 10.0,
                     edBottom->value() * 10.0);
}
