/*
 * Builds and runs the window in which the user chooses the signing key file and an optional file
 * of trusted authority certificates. The constructor lays out two path rows with browse buttons, a
 * note shown only while the key comes from the environment, a hidden error line, and OK and
 * Cancel. SetSettings fills the fields and Settings reads them back trimmed. The overridden accept
 * checks both paths and saves them before closing, so the window stays open after any failed
 * check. RunEuSettingsDialog ties these together around the stored file values.
 */
#include "eusettingsdlg.h"

#include "eutexts.h"
#include "langtext.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
// Creates a push button with the language-selected caption and the given object name, owned by
// parent.
QPushButton* button(QWidget* parent, const char* name, const char* text) {
    auto* b = new QPushButton(GetLangText(text), parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}
} // namespace

TEuSettingsDlg::TEuSettingsDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("EUSettingsDlg"));
    setWindowTitle(GetLangText("Параметры цифровой подписи|Параметри цифрового підпису"));
    auto* grid = new QGridLayout(this);
    int r = 0;
    grid->addWidget(
        new QLabel(GetLangText("Файл ключа подписи (PKCS#12):|Файл ключа підпису (PKCS#12):"),
                   this),
        r, 0);
    edKeyFile = new QLineEdit(this);
    edKeyFile->setObjectName(QStringLiteral("edKeyFile"));
    grid->addWidget(edKeyFile, r, 1);
    btnKeyFile = button(this, "btnKeyFile", "Обзор...|Огляд...");
    grid->addWidget(btnKeyFile, r, 2);
    ++r;
    grid->addWidget(new QLabel(GetLangText("Сертификаты доверенных центров (PEM, необязательно):|"
                                           "Сертифікати довірених центрів (PEM, необов'язково):"),
                               this),
                    r, 0);
    edCAFile = new QLineEdit(this);
    edCAFile->setObjectName(QStringLiteral("edCAFile"));
    grid->addWidget(edCAFile, r, 1);
    btnCAFile = button(this, "btnCAFile", "Обзор...|Огляд...");
    grid->addWidget(btnCAFile, r, 2);
    ++r;
    lblEnvironment = new QLabel(this);
    lblEnvironment->setObjectName(QStringLiteral("lblEnvironment"));
    lblEnvironment->setWordWrap(true);
    if (EuUnattended())
        lblEnvironment->setText(
            LangFormat("Сейчас ключ задан переменной окружения %s: она важнее этих параметров.|"
                       "Зараз ключ задано змінною оточення %s: вона важливіша за ці параметри.",
                       {QString::fromLatin1(kEuKeyFileEnv)}));
    // Hidden when the key comes from the settings file; the text is set only in the other case, so
    // the label is empty whenever it is hidden.
    lblEnvironment->setVisible(EuUnattended());
    // Spans all three columns, so long wrapped text is not squeezed into the label column.
    grid->addWidget(lblEnvironment, r++, 0, 1, 3);
    lblError = new QLabel(this);
    lblError->setObjectName(QStringLiteral("lblError"));
    lblError->setWordWrap(true);
    lblError->setStyleSheet(QStringLiteral("color: #c62828;"));
    lblError->hide();
    grid->addWidget(lblError, r++, 0, 1, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOK = button(this, "btnOK", "OK|OK");
    btnOK->setDefault(true);
    btnCancel = button(this, "btnCancel", "Отмена|Скасувати");
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    grid->addLayout(buttons, r, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    setMinimumWidth(560);

    // Two filter entries joined by ";;", which QFileDialog offers as separate choices, with the
    // catch-all last.
    const QString keys = GetLangText("Файлы ключей (*.p12 *.pfx)|Файли ключів (*.p12 *.pfx)") +
                         QStringLiteral(";;") + GetLangText("Все файлы (*)|Усі файли (*)");
    const QString certs =
        GetLangText("Сертификаты (*.pem *.crt *.cer)|Сертифікати (*.pem *.crt *.cer)") +
        QStringLiteral(";;") + GetLangText("Все файлы (*)|Усі файли (*)");
    // The filter strings are captured by value because the locals end with the constructor.
    connect(btnKeyFile, &QPushButton::clicked, this, [this, keys] { Browse(edKeyFile, keys); });
    connect(btnCAFile, &QPushButton::clicked, this, [this, certs] { Browse(edCAFile, certs); });
    connect(btnOK, &QPushButton::clicked, this, &TEuSettingsDlg::accept);
    connect(btnCancel, &QPushButton::clicked, this, &TEuSettingsDlg::reject);
}

void TEuSettingsDlg::SetSettings(const TEuSettings& Settings) {
    edKeyFile->setText(Settings.KeyFile);
    edCAFile->setText(Settings.CAFile);
}

TEuSettings TEuSettingsDlg::Settings() const {
    return {edKeyFile->text().trimmed(), edCAFile->text().trimmed()};
}

void TEuSettingsDlg::Browse(QLineEdit* Edit, const QString& Filter) {
    // Starts from the field's current path; a cancelled dialog returns an empty name, and the
    // field is then kept as it was.
    const QString file = QFileDialog::getOpenFileName(this, windowTitle(), Edit->text(), Filter);
    if (!file.isEmpty()) Edit->setText(file);
}

void TEuSettingsDlg::ShowError(const QString& Text) {
    lblError->setText(Text);
    lblError->show();
}

// Checks run in the order key, certificates, save; the first failure shows its message, focuses
// the field where there is one, and returns without closing.
void TEuSettingsDlg::accept() {
    const TEuSettings s = Settings();
    const QFileInfo key(s.KeyFile);
    if (s.KeyFile.isEmpty() || !key.isFile() || !key.isReadable()) {
        ShowError(GetLangText("Укажите существующий файл ключа|Вкажіть наявний файл ключа"));
        edKeyFile->setFocus();
        return;
    }
    const QFileInfo ca(s.CAFile);
    // An empty certificate path is allowed; a non-empty one must name a readable regular file, as
    // the key path always must.
    if (!s.CAFile.isEmpty() && (!ca.isFile() || !ca.isReadable())) {
        ShowError(GetLangText("Файл сертификатов не найден|Файл сертифікатів не знайдено"));
        edCAFile->setFocus();
        return;
    }
    if (!SaveEuSettings(s)) {
        ShowError(LangFormat(
            "Не удалось сохранить параметры в файл %s|Не вдалося зберегти параметри у файл %s",
            {EuSettingsFileName()}));
        return;
    }
    // Reached only after the settings were written, so Accepted from this window means they were
    // saved.
    QDialog::accept();
}

bool RunEuSettingsDialog() {
    // Widgets only in a process that has a widget application.
    if (!EuCanShowWindows()) return false;
    TEuSettingsDlg dlg(QApplication::activeWindow());
    // Shows the file's own values, not those overridden by the environment, so an environment path
    // is not presented as if it were stored.
    dlg.SetSettings(LoadEuSettings());
    return dlg.exec() == QDialog::Accepted;
}
