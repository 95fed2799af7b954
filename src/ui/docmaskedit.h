// Opening a document template of the print menu in the document editor.
#pragma once

#include <QString>

class QWidget;
class TdmRemote;

// Shows the doc_mask template Id (Name: the menu entry's caption) in a modal
// editor window. An id of 0 or less does nothing; a missing or unreadable
// template is told once and opens no window.
// Remote: the database client (the process's when null).
void EditDocMask(QWidget* Parent, int Id, const QString& Name, TdmRemote* Remote = nullptr);
