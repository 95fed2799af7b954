// The library's settings window: the signer's PKCS#12 file and, optionally, a
// file of trusted certification authorities for verifying signatures.
#pragma once

#include "eusettings.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TEuSettingsDlg : public QDialog {
    Q_OBJECT
public:
    explicit TEuSettingsDlg(QWidget* parent = nullptr);

    void SetSettings(const TEuSettings& Settings);
    TEuSettings Settings() const;

    void accept() override;

    QLineEdit* edKeyFile = nullptr;
    QPushButton* btnKeyFile = nullptr;
    QLineEdit* edCAFile = nullptr;
    QPushButton* btnCAFile = nullptr;
    QLabel* lblEnvironment = nullptr;
    QLabel* lblError = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    void Browse(QLineEdit* Edit, const QString& Filter);
    void ShowError(const QString& Text);
};

// Shows the window and stores the choice; true when the user confirmed it.
bool RunEuSettingsDialog();
