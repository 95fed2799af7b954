// The parameters page's mail server tests and the checks of its mail store
// and certificate fields. The tests use the values in the page's edits, not
// the saved settings.
#pragma once

#include "mailparams.h"

struct TMailReport;
class TSettingsPage;

// The mail settings as the page's edits hold them now.
TMailParams MailParamsOfPage(const TSettingsPage& Page);

// SMTP: a test message to the sender's own address. Shows the report.
void btnSMTPTestClick(TSettingsPage& Page);
// POP3/IMAP (by the protocol list): logs in. Shows the report.
void btnPOP3testClick(TSettingsPage& Page);

// What the two test buttons show, without showing it.
TMailReport RunSmtpTest(const TSettingsPage& Page);
TMailReport RunIncomingTest(const TSettingsPage& Page);

// The mail store must be a Maildir when replies are read from it.
bool MaildirFieldValid(const TSettingsPage& Page);
// The certificate file, when given, must be a readable file.
bool CAFileFieldValid(const TSettingsPage& Page);
