// The page margins of a text document, in centimetres.
#pragma once

#include <QDialog>
#include <QMarginsF>

class QDoubleSpinBox;

class TDocMarginsDlg : public QDialog {
    Q_OBJECT
public:
    // Margins in millimetres.
    explicit TDocMarginsDlg(const QMarginsF& MarginsMm, QWidget* parent = nullptr);
    QMarginsF MarginsMm() const;

    QDoubleSpinBox* edLeft = nullptr;
    QDoubleSpinBox* edTop = nullptr;
    QDoubleSpinBox* edRight = nullptr;
    QDoubleSpinBox* edBottom = nullptr;
};
