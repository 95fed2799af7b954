// Unsaved editor changes kept in a file when the program is ended from outside
// (a signal, the end of the desktop session) and offered at the next start.
#pragma once

#include "editorcontent.h"

#include <QString>

struct TEditorDraft {
    TEditorContent Content;
    int CorId = 0; // the certificate being edited; 0 for a new one
};

// Written whole or not at all. False with the reason.
bool SaveEditorDraft(const QString& File, const TEditorDraft& Draft, QString* Error = nullptr);
bool LoadEditorDraft(const QString& File, TEditorDraft& Draft, QString* Error = nullptr);

inline const char* const kDraftQuestion =
    "Программа была закрыта с несохраненными изменениями сертификата. Восстановить их в редакторе?|"
    "Програму було закрито з незбереженими змінами сертифіката. Відновити їх у редакторі?";
