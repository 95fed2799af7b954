/*
 * Keeps the process-wide message hook and unattended flag that message boxes consult, works out
 * the answer a box closed without a button gives, and logs each shown box under its own category.
 */
#include "msghook.h"

#include <QLoggingCategory>

namespace {
TMessageHook& hookRef() {
    // A function-local static is built on first use, so the hook exists before any caller reaches
    // it.
    static TMessageHook hook;
    return hook;
}
} // namespace

const TMessageHook& MessageHook() {
    return hookRef();
}
void SetMessageHook(TMessageHook hook) {
    hookRef() = std::move(hook);
}

namespace {
bool g_unattended = false;
} // namespace

bool MessagesUnattended() {
    return g_unattended;
}
void SetMessagesUnattended(bool Unattended) {
    g_unattended = Unattended;
}

int ClosedAnswer(unsigned Flags) {
    // Only the low four bits, the button set, decide; for example, Flags 0x24 masks to 4, the
    // yes/no set, so the answer is 7.
    switch (Flags & 0xF) {
    case 1: // OK, Cancel
    case 3: // Yes, No, Cancel
    case 5: // Retry, Cancel
        return 2;
    case 4: // Yes, No
        return 7;
    default:
        return 1;
    }
}

namespace {
// With QtWarningMsg as the default threshold, qCInfo stays silent until a logging rule enables the
// category.
Q_LOGGING_CATEGORY(lcMessages, "pelmo.messages", QtWarningMsg)
} // namespace

void LogShownMessage(const TMessageRequest& Request) {
    qCInfo(lcMessages).noquote() << Request.caption << "|" << Request.text;
}
