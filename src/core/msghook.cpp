#include "msghook.h"

namespace {
TMessageHook& hookRef() {
    static TMessageHook hook;
    return hook;
}
} // namespace

const TMessageHook& MessageHook() { return hookRef(); }
void SetMessageHook(TMessageHook hook) { hookRef() = std::move(hook); }
