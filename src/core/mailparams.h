// The exchange settings the main window holds for the whole run: mail servers,
// customs office codes, how replies are read, where the signing library is.
#pragma once

#include <QString>

struct TMailParams {
    bool ReadFromPOP3 = true; // false: replies come from the local mail store
    bool ForceReadMail = false;
    bool UseMail = false; // act on processed replies when the import manager closes
    QString DuaneCode;    // customs office that receives the messages
    QString AddDuaneCode;
    QString MailTo;   // one more accepted sender of replies; never written back
    QString POP3Port; // empty or not a number: 110
    QString POP3Server;
    QString POP3User;
    QString POP3Pswd;          // key "POP3Password", stored protected
    bool POP3PswdLost = false; // stored, but this user's key cannot read it
    bool Pop3SSL = false;
    bool UseImap = false;
    QString SmtpPort; // empty or not a number: 25
    QString SmtpServer;
    QString SmtpMailAddr; // the exporter's own address, the sender
    QString SmtpUser;     // also the sender's display name
    QString SmtpPassword; // stored protected
    bool SmtpPasswordLost = false;
    bool SmtpAuthenticate = false;
    bool SmtpSSL = false;
    bool NotifyOnSuccess = false;
    bool RemoveOnSuccess = false;
    QString EDSPath; // signing library folder, kept in "EdsSettings"/"LibraryPath"
    bool UseSoap = false;
    QString MailCAFile;   // extra trusted certificates (PEM) for the mail servers; the system store
                          // always counts
    QString MaildirPath;  // the mail client's local store (Maildir) read when ReadFromPOP3 is off
    int WatchMinutes = 0; // the mailbox is read in the background this often; 0: never

    bool operator==(const TMailParams&) const = default;
};

// The address check of the parameters page, the send dialog and sending: one "@",
// a non-empty local part, more than two characters after it, only "-", ".", digits
// and the characters 'A' to 'z' on both sides, no "..", no final ".".
bool IsValidEmail(const QString& Text);
