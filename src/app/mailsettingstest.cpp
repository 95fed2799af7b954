/*
 * Builds mail settings from what the parameters page's edits hold right now, runs an SMTP or
 * incoming-server test with them, and checks the mail store and certificate fields.
 * MailParamsOfPage has the page store its edits into a fresh TMailParams. The two Run functions
 * turn those settings into an account, call the transport while the wait cursor is up, and return
 * the report. The button handlers only show that report in a message box. Every lookup finds a
 * page widget by object name, so the page must hold widgets with exactly those names.
 */
#include "mailsettingstest.h"

#include "maildirclient.h"
#include "mailtransport.h"
#include "msgbox.h"
#include "settingspage.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>

namespace {

// The page's port edit as a number, "0" when it holds none.
QString typedPort(const QLineEdit* Edit) {
    // Failed parsing falls back to 0: an empty edit or text such as "25a" gives "0", while " 587 "
    // is trimmed first and gives "587".
    bool ok = false;
    const int n = Edit->text().trimmed().toInt(&ok);
    return QString::number(ok ? n : 0);
}

void showReport(const TMailReport& r) {
    // The only button is OK; the icon follows r.Ok, information on success and error otherwise.
    ShowMessageBoxDlg(r.Text, r.Caption, 0, false,
                      MB_OK | (r.Ok ? MB_ICONINFORMATION : MB_ICONERROR));
}

// Server operations block the window; the hourglass says so.
template <class F> TMailReport withWaitCursor(F&& f) {
    // The call blocks until f returns, and override cursors stack, so each set here is paired with
    // exactly one restore after the call.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TMailReport r = f();
    QApplication::restoreOverrideCursor();
    return r;
}

} // namespace

TMailParams MailParamsOfPage(const TSettingsPage& Page) {
    TMailParams p;
    // Store also writes a folder into this string; here it is dropped and only the mail settings
    // are returned.
    QString imfxDir;
    Page.Store(p, imfxDir);
    return p;
}

TMailReport RunSmtpTest(const TSettingsPage& Page) {
    const TMailParams p = MailParamsOfPage(Page);
    // The port is read straight from the edSmtpPort edit text through typedPort, so an unparsable
    // entry is passed on as "0".
    const TMailAccount a = SmtpAccount(
        p.SmtpServer, typedPort(Page.findChild<QLineEdit*>(QStringLiteral("edSmtpPort"))),
        p.SmtpUser, p.SmtpPassword, p.SmtpSSL, p.SmtpAuthenticate, p.MailCAFile);
    // The lambda captures by reference; that is fine because withWaitCursor calls it at once,
    // before a and p go out of scope.
    return withWaitCursor([&] { return SendMailMessage(a, true, {}, {}, {}, p.SmtpMailAddr); });
}

TMailReport RunIncomingTest(const TSettingsPage& Page) {
    TMailParams p = MailParamsOfPage(Page);
    // The protocol list decides: index 1 means IMAP and any other index does not, and this
    // overrides whatever Store put into UseImap.
    p.UseImap = Page.findChild<QComboBox*>(QStringLiteral("cmbProtokol"))->currentIndex() == 1;
    const TMailAccount a = IncomingAccount(p);
    return withWaitCursor([&] { return TestIncomingServer(a, p.UseImap); });
}

void btnSMTPTestClick(TSettingsPage& Page) {
    showReport(RunSmtpTest(Page));
}

void btnPOP3testClick(TSettingsPage& Page) {
    showReport(RunIncomingTest(Page));
}

bool MaildirFieldValid(const TSettingsPage& Page) {
    // When reading mail is off, the Maildir field is not used, so any text in it passes.
    if (!Page.findChild<QCheckBox*>(QStringLiteral("cbReadMail"))->isChecked()) return true;
    QString error;
    // Only the pass or fail result is used; the error text TestMaildir fills in is dropped.
    return TestMaildir(Page.findChild<QLineEdit*>(QStringLiteral("edMaildir"))->text().trimmed(),
                       error);
}

bool CAFileFieldValid(const TSettingsPage& Page) {
    const QString file =
        Page.findChild<QLineEdit*>(QStringLiteral("edMailCAFile"))->text().trimmed();
    // The certificate file is optional: an empty field is valid.
    if (file.isEmpty()) return true;
    const QFileInfo f(file);
    // It must be an existing regular file that can be read; a directory or an unreadable file
    // fails.
    return f.isFile() && f.isReadable();
}
