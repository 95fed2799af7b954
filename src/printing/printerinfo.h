// The default printer of the system (CUPS on Linux).
#pragma once

// True when a default printer exists. With Warn, its absence is told to the
// user in a warning box.
bool HasDefaultPrinter(bool Warn);
