// The editing commands of the ribbon on the focused text field: clipboard,
// deletion, selection and change of case.
#pragma once

class QWidget;

enum class TEditCommand {
    Copy,
    Cut,
    Paste,
    Delete,
    SelectAll,
    DelSelection,
    ToLower,
    ToUpper,
    FirstUpper,
    FirstField,
    NextField,
    PriorField,
};

// Runs Command on the focused line or memo inside Scope; nothing for another
// widget or for the field commands (those move the focus).
void RunTextCommand(QWidget* Scope, TEditCommand Command);
