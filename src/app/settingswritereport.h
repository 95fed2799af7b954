// A failed write of the settings file, shown to the user once: the settings
// are written from destructors and worker threads, so the text is queued and
// shown by the event loop, or at the end of the program by FlushSettingsWriteReports.
#pragma once

void InstallSettingsWriteReport();
// Shows what is still waiting; on the main thread, after the windows are gone.
void FlushSettingsWriteReports();
