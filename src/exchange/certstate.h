// Where a certificate stands with customs, derived from the exchange journal
// (mail_files) and what was recorded beside it (exchange_state): unfilled,
// ready, sent, received, the customs decision, or a send whose outcome is not
// known. Only replies whose signature held at receipt count; nothing is kept
// in cert. Computed for many certificates at once, as the list reads a page.
#pragma once

#include "certsearch.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <optional>

enum class TCertState {
    NotReady,     // required fields unfilled, never sent
    Ready,        // filled, never sent
    Sent,         // delivered to the mail server or the service, nothing back yet
    Received,     // customs confirmed the receipt
    Accepted,     // ActionCode 1
    Refused,      // ActionCode 2
    Issued,       // ActionCode 3
    IssueRefused, // ActionCode 4
    Request,      // ActionCode 5
    Unknown,      // the connection broke after the package went out
};

struct TCertStatus {
    TCertState State = TCertState::Ready;
    QDateTime Time;              // of the send or the reply that set the state
    int SentBy = 0;              // the send's way: 1 e-mail, 2 web service
    int WaitingDays = -1;        // Sent or Received: whole days since then; -1 otherwise
    QDateTime ReplyTime;         // the latest genuine reply's journal key (direction 1)
    bool LastSendFailed = false; // a later try did not go (the state is the one before)

    // Short text in the interface language, and the icon's theme name.
    QString Text() const;
    QString IconName() const;
    // The fixed English word of the command line.
    QString Word() const { return CertStateWord(State); }
    static QString CertStateWord(TCertState State);
};

// The state named by its command-line word; none for another word.
std::optional<TCertState> CertStateByWord(const QString& Word);
QStringList CertStateWords();

// The states of Ids (each present in States on success). Now: the time the
// days of waiting are counted to (invalid: now).
bool CertStates(QSqlDatabase Db, const QList<int>& Ids, QHash<int, TCertStatus>& States,
                QString* Error = nullptr, const QDateTime& Now = {});

// The certificates in State, as a condition for the list.
bool CertStateFilter(QSqlDatabase Db, TCertState State, TCertFilter& Out, QString* Error = nullptr);

// One send or reply of a certificate, for its history.
struct TCertEvent {
    int Dir = 0;           // 0 sent, 1 received
    QDateTime Time;        // when it was recorded (a send) or came (a reply)
    QDateTime JournalTime; // the journal row's key; invalid: not journaled (a send that did not go)
    QString FileName;
    QString Party; // recipient or sender
    int SentBy = 0;
    int Outcome = 0;                 // a send's TSendState
    int Verify = 0;                  // a reply's TVerifyState
    std::optional<TCertState> Reply; // a genuine reply: Received or the decision
    QString Reason;                  // why a send failed or a reply is not genuine
    // A line for the editor: time, what, and how it ended, in the interface language.
    QString Text() const;
};

// Every send and reply of certificate CorId, newest first.
bool CertHistory(QSqlDatabase Db, int CorId, QList<TCertEvent>& Events, QString* Error = nullptr);
