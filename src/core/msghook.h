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
