// The password of the signer's key, asked once per batch.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

class TEuPasswordDlg : public QDialog {
    Q_OBJECT
public:
    explicit TEuPasswordDlg(const QString& KeyFile, QWidget* parent = nullptr);

    QLabel* lblKeyFile = nullptr;
    QLineEdit* edPassword = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
};

// Asks the password; false when cancelled or when the process has no QApplication.
// The text typed is cleared from the field before the window goes.
bool AskEuPassword(const QString& KeyFile, QByteArray& Password);
