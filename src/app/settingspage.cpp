/*
 * Lays out the parameters page as three group boxes, for sending, for receiving mail and for the
 * signing library, and moves values between these controls and a TMailParams. Load fills every
 * control and then marks invalid values; Store reads them back, trimming all text except the
 * passwords. Browse buttons open file or folder dialogs, the two customs-office buttons emit
 * PickCustoms with their picker ids, and validation runs again as the watched fields change. The
 * invalid mark is kept both as a style and as the errorMark property that HasErrorMark reads.
 */
#include "settingspage.h"

#include "edslibrary.h"
#include "langtext.h"
#include "mailsettingstest.h"
#include "msgbox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Each control gets its object name, by which findChild and HasErrorMark locate it later.
QLineEdit* edit(QWidget* parent, const char* name, bool password = false) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    if (password) e->setEchoMode(QLineEdit::Password);
    return e;
}

QCheckBox* check(QWidget* parent, const char* name) {
    auto* c = new QCheckBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    return c;
}

QLabel* label(QWidget* parent, const char* name) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// A field with a button at its right end (folder browse or directory pick).
QWidget* withButton(QLineEdit* e, QPushButton** button) {
    // The box takes the field's current parent before the field is moved into it, so the group box
    // still owns both.
    auto* box = new QWidget(e->parentWidget());
    auto* h = new QHBoxLayout(box);
    h->setContentsMargins(0, 0, 0, 0);
    e->setParent(box);
    h->addWidget(e, 1);
    *button = new QPushButton(QStringLiteral("…"), box);
    (*button)->setObjectName(e->objectName() + QStringLiteral("Button"));
    (*button)->setFixedWidth(32);
    h->addWidget(*button);
    return box;
}

} // namespace

TSettingsPage::TSettingsPage(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("SettingsPanel"));
    setFrameShape(QFrame::StyledPanel);
    auto* v = new QVBoxLayout(this);

    auto* out = new QGroupBox(this);
    out->setObjectName(QStringLiteral("OutGroupBox"));
    auto* og = new QGridLayout(out);
    // b is reused for every field with a button; each connect below must follow its own withButton
    // call, before b is overwritten by the next one.
    QPushButton* b = nullptr;
    int r = 0;
    og->addWidget(label(out, "lblIMFXDir"), r, 0);
    edIMFXpath = edit(out, "edIMFXpath");
    og->addWidget(withButton(edIMFXpath, &b), r, 1, 1, 2);
    connect(b, &QPushButton::clicked, this, [this] {
        BrowseFolder(
            edIMFXpath,
            "Папка для сохранения файлов-сертификатов|Тека для збереження файлів-сертифікатів");
    });
    // r is advanced inside the call, so each label starts a new grid row and the widgets added on
    // the following lines share that row.
    og->addWidget(label(out, "lbSmtpServer"), ++r, 0);
    og->addWidget(edSmtpServer = edit(out, "edSmtpServer"), r, 1);
    og->addWidget(edSmtpPort = edit(out, "edSmtpPort"), r, 2);
    og->addWidget(label(out, "lbSmtpMail"), ++r, 0);
    og->addWidget(edSmtpMail = edit(out, "edSmtpMail"), r, 1, 1, 2);
    og->addWidget(cbAuthenticate = check(out, "cbAuthenticate"), ++r, 0, 1, 3);
    og->addWidget(label(out, "lbSmtpUser"), ++r, 0);
    og->addWidget(edSmtpUser = edit(out, "edSmtpUser"), r, 1);
    og->addWidget(edSmtpPassword = edit(out, "edSmtpPassword", true), r, 2);
    og->addWidget(cbSSLsmtp = check(out, "cbSSLsmtp"), ++r, 0, 1, 2);
    btnSMTPTest = new QPushButton(out);
    btnSMTPTest->setObjectName(QStringLiteral("btnSMTPTest"));
    og->addWidget(btnSMTPTest, r, 2);
    connect(btnSMTPTest, &QPushButton::clicked, this, [this] { btnSMTPTestClick(*this); });
    og->addWidget(label(out, "lbDuaneCode"), ++r, 0);
    edDuaneCode = edit(out, "edDuaneCode");
    og->addWidget(withButton(edDuaneCode, &b), r, 1, 1, 2);
    // 700 marks the main office field and 800 the additional one; the controller's TakePick
    // accepts only these two ids.
    connect(b, &QPushButton::clicked, this, [this] { Q_EMIT PickCustoms(edDuaneCode, 700); });
    og->addWidget(label(out, "lbAddDuaneCode"), ++r, 0);
    edAddDuaneCode = edit(out, "edAddDuaneCode");
    og->addWidget(withButton(edAddDuaneCode, &b), r, 1, 1, 2);
    connect(b, &QPushButton::clicked, this, [this] { Q_EMIT PickCustoms(edAddDuaneCode, 800); });
    og->setColumnStretch(1, 3);
    og->setColumnStretch(2, 1);
    v->addWidget(out);

    v->addWidget(label(this, "rbImportFromEmail"));
    auto* in = new QGroupBox(this);
    in->setObjectName(QStringLiteral("InGroupBox"));
    auto* ig = new QGridLayout(in);
    r = 0;
    ig->addWidget(cbReadMail = check(in, "cbReadMail"), r, 0, 1, 3);
    ig->addWidget(label(in, "lblMaildir"), ++r, 0);
    edMaildir = edit(in, "edMaildir");
    ig->addWidget(withButton(edMaildir, &b), r, 1, 1, 2);
    connect(b, &QPushButton::clicked, this, [this] {
        BrowseFolder(edMaildir, "Почтовое хранилище (Maildir)|Поштове сховище (Maildir)");
    });
    ig->addWidget(cbReadPOP3 = check(in, "cbReadPOP3"), ++r, 0, 1, 3);
    ig->addWidget(label(in, "lblPOP3Name"), ++r, 0);
    ig->addWidget(edPOP3server = edit(in, "edPOP3server"), r, 1);
    ig->addWidget(edPOP3port = edit(in, "edPOP3port"), r, 2);
    cmbProtokol = new QComboBox(in);
    cmbProtokol->setObjectName(QStringLiteral("cmbProtokol"));
    cmbProtokol->addItems({QStringLiteral("POP3"), QStringLiteral("IMAP4")});
    // The protocol box and cbSSLpop3 share one row: ++r is taken here and cbSSLpop3 reuses r.
    ig->addWidget(cmbProtokol, ++r, 2);
    ig->addWidget(cbSSLpop3 = check(in, "cbSSLpop3"), r, 0, 1, 2);
    ig->addWidget(label(in, "lblPOP3user"), ++r, 0);
    ig->addWidget(edPOP3user = edit(in, "edPOP3user"), r, 1);
    ig->addWidget(edPOP3pswd = edit(in, "edPOP3pswd", true), r, 2);
    ig->addWidget(label(in, "lblMailCAFile"), ++r, 0);
    edMailCAFile = edit(in, "edMailCAFile");
    ig->addWidget(withButton(edMailCAFile, &b), r, 1, 1, 2);
    connect(b, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(
            this, GetLangText("Сертификаты почтовых серверов|Сертифікати поштових серверів"),
            edMailCAFile->text(), QStringLiteral("PEM (*.pem *.crt);;* (*)"));
        if (!file.isEmpty()) edMailCAFile->setText(file);
    });
    ig->addWidget(cbNotifyOnSuccess = check(in, "cbNotifyOnSuccess"), ++r, 0, 1, 3);
    ig->addWidget(cbRemoveOnSuccess = check(in, "cbRemoveOnSuccess"), ++r, 0, 1, 3);
    ig->addWidget(label(in, "lblMailWatch"), ++r, 0);
    sbMailWatch = new QSpinBox(in);
    sbMailWatch->setObjectName(QStringLiteral("sbMailWatch"));
    // 0 to 1440 minutes, 0 meaning no background check as its label says; values outside the range
    // are clamped by the spin box.
    sbMailWatch->setRange(0, 1440);
    ig->addWidget(sbMailWatch, r, 2);
    ig->addWidget(cbForceRead = check(in, "cbForceRead"), ++r, 0, 1, 2);
    btnPOP3test = new QPushButton(in);
    btnPOP3test->setObjectName(QStringLiteral("btnPOP3test"));
    ig->addWidget(btnPOP3test, r, 2);
    connect(btnPOP3test, &QPushButton::clicked, this, [this] { btnPOP3testClick(*this); });
    ig->setColumnStretch(1, 3);
    ig->setColumnStretch(2, 1);
    v->addWidget(in);

    auto* eds = new QGroupBox(this);
    eds->setObjectName(QStringLiteral("EDSGroupBox"));
    auto* eg = new QGridLayout(eds);
    eg->addWidget(label(eds, "lblEDSDir"), 0, 0);
    edEDSpath = edit(eds, "edEDSpath");
    eg->addWidget(withButton(edEDSpath, &b), 0, 1);
    connect(b, &QPushButton::clicked, this, [this] {
        BrowseFolder(edEDSpath, "Размещение библиотеки ЦП|Розташування бібліотеки ЦП");
    });
    auto* edsDialog = new QPushButton(eds);
    edsDialog->setObjectName(QStringLiteral("btnRunEDSDialog"));
    connect(edsDialog, &QPushButton::clicked, this, [this] {
        QString error;
        // On failure the library's error text is shown in a box; on success nothing is shown.
        if (!EdsRunSettings(&error))
            MessageBoxText(this, error, QString::fromUtf8(EdsErrorCaptionText),
                           MB_OK | MB_ICONERROR | MB_TOPMOST);
    });
    eg->addWidget(edsDialog, 0, 2);
    eg->setColumnStretch(1, 1);
    v->addWidget(eds);
    v->addStretch(1);

    // The two ways of reading replies exclude each other.
    connect(cbReadMail, &QCheckBox::toggled, this,
            [this](bool on) { cbReadPOP3->setChecked(!on); });
    // Reading already-read mail again means something only to a server; the
    // local store is read whole anyway.
    connect(cbReadPOP3, &QCheckBox::toggled, cbForceRead, &QWidget::setEnabled);
    // The ping-pong with the handler above ends after one step: the other box's handler sets this
    // box to the value it already has, and setChecked emits no toggled when the state does not
    // change.
    connect(cbReadPOP3, &QCheckBox::toggled, this,
            [this](bool on) { cbReadMail->setChecked(!on); });
    // An edit in any of these five fields, or a change of reading mode, revalidates the whole
    // page, not just the edited field.
    for (QLineEdit* e : {edSmtpMail, edPOP3user, edSmtpPort, edMaildir, edMailCAFile})
        connect(e, &QLineEdit::textChanged, this, [this] { ValidateAll(); });
    connect(cbReadMail, &QCheckBox::toggled, this, [this] { ValidateAll(); });
    // Set here once, and again on each LanguageChange in changeEvent.
    SetMailFieldTexts();
    // textEdited fires only when the user types, not on setText, so the lost-password mark set by
    // Load stays until the user types in that field.
    for (QLineEdit* e : {edSmtpPassword, edPOP3pswd})
        connect(e, &QLineEdit::textEdited, this, [this, e] { Mark(e, false); });
    setMinimumWidth(640);
}

// The mail store and CA file fields are not in the main window's caption table.
void TSettingsPage::SetMailFieldTexts() {
    // Each label is looked up by its object name; if none is found, nothing is changed.
    if (auto* l = findChild<QLabel*>(QStringLiteral("lblMaildir")))
        l->setText(GetLangText("Почтовое хранилище (Maildir):|Поштове сховище (Maildir):"));
    if (auto* l = findChild<QLabel*>(QStringLiteral("lblMailCAFile")))
        l->setText(GetLangText("Сертификаты серверов (PEM):|Сертифікати серверів (PEM):"));
    edMailCAFile->setPlaceholderText(GetLangText("только системные|лише системні"));
    if (auto* l = findChild<QLabel*>(QStringLiteral("lblMailWatch")))
        l->setText(
            GetLangText("Проверять почту в фоне каждые, мин (0 - не проверять):|Перевіряти пошту у "
                        "фоні кожні, хв (0 - не перевіряти):"));
}

void TSettingsPage::changeEvent(QEvent* Event) {
    // On a language switch these texts are redone; the base class still handles the event.
    if (Event->type() == QEvent::LanguageChange) SetMailFieldTexts();
    QFrame::changeEvent(Event);
}

void TSettingsPage::BrowseFolder(QLineEdit* Edit, const char* Title) {
    // The dialog starts at the field's current text; cancelling it returns an empty string, which
    // leaves the field unchanged.
    const QString dir = QFileDialog::getExistingDirectory(this, GetLangText(Title), Edit->text());
    if (!dir.isEmpty()) Edit->setText(dir);
}

void TSettingsPage::Mark(QLineEdit* Edit, bool Bad) {
    // The property is what HasErrorMark reads; the style sheet and tooltip only show the mark.
    Edit->setProperty("errorMark", Bad);
    Edit->setStyleSheet(
        Bad ? QStringLiteral("QLineEdit { border: 1px solid #d32f2f; background: #fdecea; }")
            : QString());
    Edit->setToolTip(Bad ? GetLangText("Неверное значение|Невірне значення") : QString());
}

bool TSettingsPage::HasErrorMark(const QString& Control) const {
    // A name that matches no QLineEdit counts as unmarked.
    auto* e = findChild<QLineEdit*>(Control);
    return e && e->property("errorMark").toBool();
}

void TSettingsPage::ValidateAll() {
    // Each call sets or clears a mark, so a field corrected since the last run loses its mark.
    Mark(edSmtpMail, !IsValidEmail(edSmtpMail->text()));
    Mark(edPOP3user, !IsValidEmail(edPOP3user->text()));
    // The port is only checked for being non-empty after trimming; its digits are not checked
    // here.
    Mark(edSmtpPort, edSmtpPort->text().trimmed().isEmpty());
    Mark(edMaildir, !MaildirFieldValid(*this));
    Mark(edMailCAFile, !CAFileFieldValid(*this));
}

void TSettingsPage::Load(const TMailParams& p, const QString& ImfxFilesDir) {
    edIMFXpath->setText(ImfxFilesDir);
    edSmtpServer->setText(p.SmtpServer);
    edSmtpMail->setText(p.SmtpMailAddr);
    edSmtpPort->setText(p.SmtpPort);
    edSmtpUser->setText(p.SmtpUser);
    edSmtpPassword->setText(p.SmtpPassword);
    cbAuthenticate->setChecked(p.SmtpAuthenticate);
    cbSSLsmtp->setChecked(p.SmtpSSL);
    edDuaneCode->setText(p.DuaneCode);
    edAddDuaneCode->setText(p.AddDuaneCode);
    // Both reading boxes are set explicitly, and cbForceRead is enabled by hand, because toggled
    // is not emitted when a box already has the loaded state, so the constructor's handlers might
    // not run.
    cbReadPOP3->setChecked(p.ReadFromPOP3);
    cbReadMail->setChecked(!p.ReadFromPOP3);
    cbForceRead->setEnabled(p.ReadFromPOP3);
    cbSSLpop3->setChecked(p.Pop3SSL);
    cbNotifyOnSuccess->setChecked(p.NotifyOnSuccess);
    cbRemoveOnSuccess->setChecked(p.RemoveOnSuccess);
    cbForceRead->setChecked(p.ForceReadMail);
    edPOP3server->setText(p.POP3Server);
    edPOP3port->setText(p.POP3Port);
    edPOP3user->setText(p.POP3User);
    edPOP3pswd->setText(p.POP3Pswd);
    // Index 1 is IMAP4, by the order in which the constructor added the items.
    cmbProtokol->setCurrentIndex(p.UseImap ? 1 : 0);
    edEDSpath->setText(p.EDSPath);
    edMaildir->setText(p.MaildirPath);
    edMailCAFile->setText(p.MailCAFile);
    sbMailWatch->setValue(p.WatchMinutes);
    // Validation runs only after every field is set, so the marks reflect the loaded values rather
    // than a half-filled page.
    ValidateAll();
    // A stored password this user's key cannot read: to be typed again.
    for (auto [edit, lost] :
         {std::pair{edSmtpPassword, p.SmtpPasswordLost}, std::pair{edPOP3pswd, p.POP3PswdLost}}) {
        // This runs after ValidateAll, and the tooltip set by Mark is then replaced by the
        // lost-password text; Mark with false clears any older mark on the field.
        Mark(edit, lost);
        if (lost)
            edit->setToolTip(GetLangText("Сохраненный пароль не читается, введите его снова|"
                                         "Збережений пароль не читається, введіть його знову"));
    }
}

void TSettingsPage::Store(TMailParams& p, QString& ImfxFilesDir) const {
    // Text is trimmed on the way back, except the passwords, which are stored exactly as typed.
    ImfxFilesDir = edIMFXpath->text().trimmed();
    p.SmtpServer = edSmtpServer->text().trimmed();
    p.SmtpMailAddr = edSmtpMail->text().trimmed();
    p.SmtpPort = edSmtpPort->text().trimmed();
    p.SmtpUser = edSmtpUser->text().trimmed();
    p.SmtpPassword = edSmtpPassword->text();
    // The lost flag survives only while the field stays empty: lost and left blank stays true,
    // while typing any password clears it.
    p.SmtpPasswordLost = p.SmtpPasswordLost && p.SmtpPassword.isEmpty();
    p.SmtpAuthenticate = cbAuthenticate->isChecked();
    p.SmtpSSL = cbSSLsmtp->isChecked();
    p.DuaneCode = edDuaneCode->text().trimmed();
    p.AddDuaneCode = edAddDuaneCode->text().trimmed();
    p.ReadFromPOP3 = cbReadPOP3->isChecked();
    p.Pop3SSL = cbSSLpop3->isChecked();
    p.NotifyOnSuccess = cbNotifyOnSuccess->isChecked();
    p.RemoveOnSuccess = cbRemoveOnSuccess->isChecked();
    p.ForceReadMail = cbForceRead->isChecked();
    p.POP3Server = edPOP3server->text().trimmed();
    p.POP3Port = edPOP3port->text().trimmed();
    p.POP3User = edPOP3user->text().trimmed();
    p.POP3Pswd = edPOP3pswd->text();
    p.POP3PswdLost = p.POP3PswdLost && p.POP3Pswd.isEmpty();
    p.UseImap = cmbProtokol->currentIndex() == 1;
    p.EDSPath = edEDSpath->text().trimmed();
    p.MaildirPath = edMaildir->text().trimmed();
    p.MailCAFile = edMailCAFile->text().trimmed();
    p.WatchMinutes = sbMailWatch->value();
}
