// The send dialog: sender, customs office, additional office code and the
// choice of the web service, checked as they are typed.
#pragma once

#include <QDialog>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

struct TSendChoice {
    QString Sender;
    QString DuaneCode;
    QString AddDuaneCode;
    bool UseSoap = false;
};

class TEDSMailParam : public QDialog {
    Q_OBJECT
public:
    explicit TEDSMailParam(QWidget* Parent = nullptr);

    void SetChoice(const TSendChoice& Choice);
    TSendChoice Choice() const;
    // True when closed with OK, a sender given (or the web service chosen) and
    // an additional code given. OK is refused while a field is invalid.
    bool Complete() const;

    // Opens the directory picker that answers this dialog with WM_DIRSELECT.
    using TPickerOpener = std::function<void(int DirId, QObject* AnswerTo, const QString& Search,
                                             const QString& Filter)>;
    void SetPickerOpener(TPickerOpener Opener) { FPicker = std::move(Opener); }

    QLineEdit* edEmailAddr = nullptr;
    QLineEdit* edDuaneMaster = nullptr;
    QLineEdit* edDuaneSlave = nullptr;
    QCheckBox* cbUseSoap = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QLabel* lblProblem = nullptr; // why Apply did not close the dialog

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* Watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    bool Validate(QLineEdit* Edit);
    // Apply closes only when every field holds a valid value; an empty sender
    // is allowed when the web service is chosen.
    void Apply();
    void Pick(int DirId);

    TPickerOpener FPicker;
    int FPicking = 0;
};

// Shows the dialog over Parent with the current choice; true when it is
// complete. On OK the values come back in Choice whatever the result.
bool AskSendChoice(QWidget* Parent, TSendChoice& Choice,
                   const TEDSMailParam::TPickerOpener& Picker);
