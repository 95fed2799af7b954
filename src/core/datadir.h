// Where the program keeps its database and settings file.
#pragma once

#include <QString>

// $PELMO_DATA_DIR when set; else "database" beside the program when that folder
// exists and is writable (portable install); else the per-user data location
// followed by "/database". The folder is created when missing. No trailing slash.
QString DataDir();

// The running program's file name ("pelmo"), which names the settings file and
// its root element.
QString ProgramBaseName();
// A tool that works on the program's settings (pelmo-admin) takes its name.
void SetProgramBaseName(const QString& Name);

// Where the program's own files for the user go (the "imfxfiles" folder of
// electronic copies): the data folder's parent for a portable install or a
// data folder set by PELMO_DATA_DIR, else the user's documents folder.
QString UserFilesDir();
