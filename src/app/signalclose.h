// SIGTERM, SIGINT and SIGHUP close the main window the normal way (settings and
// data are saved) instead of killing the process mid-write.
#pragma once

class QObject;

void InstallCloseOnSignal(QObject* parent);

// True once a signal asked the program to end.
bool CloseRequested();
// Forgets the request (a test that starts the program again in one process).
void ClearCloseRequest();
