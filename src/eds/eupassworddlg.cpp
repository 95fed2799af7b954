/*
 * Builds a small modal window that asks for the password of one signing key, and a helper that
 * runs it. The constructor lays out a label showing only the key file's name (not its path), a
 * masked line edit, and OK and Cancel buttons wired to accept and reject. AskEuPassword opens the
 * window over the active window, runs it and hands back the typed text as UTF-8 bytes.
 */
#include "eupassworddlg.h"

#include "eutexts.h"
#include "langtext.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TEuPasswordDlg::TEuPasswordDlg(const QString& KeyFile, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("EUPasswordDlg"));
    setWindowTitle(GetLangText("Пароль ключа подписи|Пароль ключа підпису"));
    auto* v = new QVBoxLayout(this);
    lblKeyFile = new QLabel(LangFormat("Введите пароль ключа %s|Введіть пароль ключа %s",
                                       {QFileInfo(KeyFile).fileName()}),
                            this);
    lblKeyFile->setObjectName(QStringLiteral("lblKeyFile"));
    // Plain text, so a file name containing markup characters is shown literally.
    lblKeyFile->setTextFormat(Qt::PlainText);
    v->addWidget(lblKeyFile);
    edPassword = new QLineEdit(this);
    edPassword->setObjectName(QStringLiteral("edPassword"));
    edPassword->setEchoMode(QLineEdit::Password);
    v->addWidget(edPassword);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOK = new QPushButton(GetLangText("OK|OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(GetLangText("Отмена|Скасувати"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    v->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    setMinimumWidth(380);
}

bool AskEuPassword(const QString& KeyFile, QByteArray& Password) {
    // Cleared first, so every false return, including the case where no window may be shown,
    // leaves Password empty.
    Password.clear();
    if (!EuCanShowWindows()) return false;
    TEuPasswordDlg dlg(KeyFile, QApplication::activeWindow());
    const bool ok = dlg.exec() == QDialog::Accepted;
    // Read before the field is cleared below; a confirmed empty field yields an empty array with
    // true.
    if (ok) Password = dlg.edPassword->text().toUtf8();
    dlg.edPassword->clear();
    return ok;
}
