// Lets tests and batch runs answer message boxes without showing them.
#pragma once

#include <QString>
#include <functional>

struct TMessageRequest {
    enum Kind { Dialog, System };
    Kind kind;
    QString caption; // picked
    QString text;    // picked and filled in
    unsigned flags;
    bool neverAgain;
};

using TMessageHook = std::function<int(const TMessageRequest&)>;

// While a hook is set, message boxes call it instead of showing and return its answer.
const TMessageHook& MessageHook();
void SetMessageHook(TMessageHook hook);

// Set when nobody can answer any more (the program was asked to end from
// outside): boxes are not shown and give their cancelling answer at once.
bool MessagesUnattended();
void SetMessagesUnattended(bool Unattended);
// The answer of a box closed without a button: Cancel where there is one,
// else No for a yes/no question, else OK.
int ClosedAnswer(unsigned Flags);

// Every box put on screen is also written to the log category "pelmo.messages"
// (off unless enabled, e.g. QT_LOGGING_RULES="pelmo.messages.info=true"): what
// the program asked, for support and for tests that watch a running program.
void LogShownMessage(const TMessageRequest& Request);
