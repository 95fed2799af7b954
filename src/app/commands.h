// The main window's commands in one table: each one's control name, icon,
// caption, key, place on the ribbon (or in a button's menu) and the rule that
// enables it. The ribbon, its menus, the list's own menu, the captions and the
// enabled states are all made from it; the window runs a command by its id.
#pragma once

#include <QList>
#include <QString>

enum class TCmd {
    // The list tab.
    Close,
    NewCert,
    NewBy,
    EditCert,
    DeleteCert,
    SelectFound,
    Print,
    PrintCert,
    PrintStatement,
    PrintEFTAStatement,
    PrintEUStatement,
    PrintPdf,
    ExportImfx,
    ImportImfx,
    SendMail,
    MailList,
    Settings,
    Skins,
    About,
    // The editor tab.
    Back,
    Save,
    Cancel,
    ExportImfxEditor,
    AddImages,
    EditCopy,
    EditCut,
    EditPaste,
    EditDelete,
    EditSelectAll,
    EditDelSelection,
    EditToLower,
    EditToUpper,
    FirstUpper,
    FirstField,
    NextField,
    PriorField,
    // The print tab.
    PrintBack,
    CertPrint,
    Printer,
    // The parameters tab.
    SaveParams,
    CancelParams,
    Count
};

// When a command can be used; Always is never switched off.
enum class TCmdRule {
    Always,
    DatabaseOpen, // the certificate table is open
    AnyCert,      // ... and holds a certificate
    AnyCertIdle,  // ... and no send is under way
    EditorSave,   // the editor has changes to save
    EditorCancel, // the editor has changes to undo
};

// Ribbon tabs, in their order.
enum { ribList = 0, ribEdit = 1, ribPrint = 2, ribSet = 3 };

struct TCommandDef {
    TCmd id;
    const char* name;    // object name of its button or menu entry
    const char* icon;    // short name for CommandIcon; null for a menu entry
    const char* caption; // "Russian|Ukrainian"
    const char* group;   // ribbon group; for a menu entry the button that carries the menu
    bool separator;      // a separator before it in its group
    TCmdRule rule;
    int key; // the list's key for it (Qt::Key), 0 for none
};

struct TRibbonGroupDef {
    int tab;
    const char* name;
};

// Every command, in the order of the ribbon; entry i is command TCmd(i).
const QList<TCommandDef>& Commands();
const TCommandDef& CommandDef(TCmd Id);
// The ribbon's groups in the order they are made.
const QList<TRibbonGroupDef>& RibbonGroups();
// The tab's object name ("ribList" ...).
const char* RibbonTabName(int Tab);
// A menu entry sits in its group's button's menu rather than on the ribbon.
bool IsMenuEntry(const TCommandDef& Def);
// The command of the list's key; Count for none.
TCmd CommandOfKey(int Key);
