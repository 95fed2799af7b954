// The parameters page: mail, customs office and signing settings, edited on a
// copy and taken into the window's settings only by "save".
#pragma once

#include "mailparams.h"

#include <QFrame>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

class TSettingsPage : public QFrame {
    Q_OBJECT
public:
    explicit TSettingsPage(QWidget* parent = nullptr);

    // Copies the settings into the controls and shows the marks of invalid values.
    void Load(const TMailParams& Params, const QString& ImfxFilesDir);
    // The controls' values over Params (MailTo and the fields not on the page are kept).
    void Store(TMailParams& Params, QString& ImfxFilesDir) const;
    // Marks edSmtpMail/edPOP3user that are not addresses and an empty edSmtpPort.
    void ValidateAll();
    bool HasErrorMark(const QString& Control) const;

Q_SIGNALS:
    void PickCustoms(QLineEdit* Field, int DirId);

protected:
    void changeEvent(QEvent* Event) override;

private:
    // The controls, by the names callers and tests find them by.
    // The customs office fields ask the window for a directory pick (700 or 800).
    QLineEdit* edDuaneCode = nullptr;
    QLineEdit* edAddDuaneCode = nullptr;
    QLineEdit* edIMFXpath = nullptr;
    QLineEdit* edEDSpath = nullptr;
    QLineEdit* edSmtpServer = nullptr;
    QLineEdit* edSmtpPort = nullptr;
    QLineEdit* edSmtpMail = nullptr;
    QLineEdit* edSmtpUser = nullptr;
    QLineEdit* edSmtpPassword = nullptr;
    QLineEdit* edPOP3server = nullptr;
    QLineEdit* edPOP3port = nullptr;
    QLineEdit* edPOP3user = nullptr;
    QLineEdit* edPOP3pswd = nullptr;
    QCheckBox* cbAuthenticate = nullptr;
    QCheckBox* cbSSLsmtp = nullptr;
    QCheckBox* cbReadMail = nullptr;
    QCheckBox* cbReadPOP3 = nullptr;
    QCheckBox* cbSSLpop3 = nullptr;
    QCheckBox* cbNotifyOnSuccess = nullptr;
    QCheckBox* cbRemoveOnSuccess = nullptr;
    QCheckBox* cbForceRead = nullptr;
    QComboBox* cmbProtokol = nullptr;
    QLineEdit* edMaildir = nullptr;    // the mail client's store, read when cbReadMail is ticked
    QLineEdit* edMailCAFile = nullptr; // extra trusted certificates for the mail servers
    QSpinBox* sbMailWatch = nullptr;   // minutes between background readings of the mailbox
    QPushButton* btnSMTPTest = nullptr;
    QPushButton* btnPOP3test = nullptr;

    void SetMailFieldTexts();
    void Mark(QLineEdit* Edit, bool Bad);
    void BrowseFolder(QLineEdit* Edit, const char* Title);
};
