// Named points where a test may stop the process (to kill it there): the
// process stops at the point that PELMO_FAILPOINT names and says so on stderr.
// Without the variable nothing happens.
#pragma once

void FailPoint(const char* Name);
