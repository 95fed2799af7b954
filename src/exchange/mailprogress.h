// The progress callback of mailbox listings: (total, index, stop).
#pragma once

#include <functional>

using TMailProgress = std::function<void(int Total, int Index, bool& Stop)>;
