// The list of unfilled required fields, shown before a save or an electronic
// copy: Yes goes on, No stops; a double click jumps to the field.
#pragma once

#include "requiredfields.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

class TfrmShowErrors : public QDialog {
    Q_OBJECT
public:
    // Owner receives WM_FOCUSCONTROL (Text: the control's name, Data: the control) after a jump.
    TfrmShowErrors(QWidget* Owner, const QString& Question, const TWarnList& Warn,
                   int ZoomPercent = 100);

    QLabel* lblTop = nullptr;
    QLabel* lblQuestion = nullptr;
    QListWidget* lbErrors = nullptr;
    QPushButton* btnYes = nullptr;
    QPushButton* btnNo = nullptr;

    // Posts the jump to the row's field and closes answering No.
    void JumpTo(QListWidgetItem* Item);

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    QPointer<QWidget> FOwner;
};

// True when the user answers Yes.
bool ShowUnfilledFields(QWidget* Owner, const QString& Question, const TWarnList& Warn,
                        int ZoomPercent = 100);
