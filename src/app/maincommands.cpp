// The main window's commands: the ribbon and its menus made from the command
// table, each command's handler, and the rules that enable them.
#include "mainfrm.h"

#include "about.h"
#include "batchcommands.h"
#include "certlistpage.h"
#include "commands.h"
#include "dircommon.h"
#include "editorcontroller.h"
#include "editorpage.h"
#include "exchangeconfig.h"
#include "icons.h"
#include "imfxcommands.h"
#include "importmanager.h"
#include "langtext.h"
#include "listcontroller.h"
#include "localizer.h"
#include "mailwatchcontroller.h"
#include "mainparams.h"
#include "msgbox.h"
#include "pdfpages.h"
#include "printcontroller.h"
#include "ribbon.h"
#include "sendcommand.h"
#include "settingscontroller.h"
#include "skins.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

void TMainFrm::BuildRibbon() {
    // Tabs are added in enum order from ribList to ribSet, so each tab's position follows that
    // order.
    for (int tab = ribList; tab <= ribSet; ++tab)
        FRibbon->AddTab(QString::fromLatin1(RibbonTabName(tab)));
    // Name lookups for the command loop below: groups by their name, and menus by the group name
    // of their entries.
    QHash<QString, TRibbonGroup*> groups;
    QHash<QString, QMenu*> menus;
    for (const TRibbonGroupDef& def : RibbonGroups()) {
        const QString name = QString::fromLatin1(def.name);
        // Every group is created before any command is placed, so commands may refer to a group
        // defined later in the group table.
        TRibbonGroup* g = FRibbon->AddGroup(def.tab, name);
        groups.insert(name, g);
        // The groups that hold more than buttons get their widgets first.
        if (name == QLatin1String("barmanagerBar6")) {
            auto* langBox = new QWidget;
            auto* lv = new QVBoxLayout(langBox);
            lv->setContentsMargins(2, 4, 2, 4);
            auto* langLabel = new QLabel(langBox);
            langLabel->setObjectName(QStringLiteral("btnLanguage"));
            langLabel->setAlignment(Qt::AlignCenter);
            // The combo box is created empty here; the constructor adds the language items after
            // BuildRibbon returns.
            FLanguage = new QComboBox(langBox);
            FLanguage->setObjectName(QStringLiteral("cbLanguage"));
            lv->addWidget(langLabel);
            lv->addWidget(FLanguage);
            lv->addStretch(1);
            g->AddWidget(langBox);
        } else if (name == QLatin1String("barmanagerBar8")) {
            // The print controller supplies the mode selector, so FPrint must exist before this
            // runs.
            g->AddWidget(FPrint->BuildModeBox());
        }
    }
    for (const TCommandDef& c : Commands()) {
        const QString name = QString::fromLatin1(c.name);
        const TCmd id = c.id;
        if (IsMenuEntry(c)) {
            // A reference into the hash, so a menu created here is stored under its group name at
            // once.
            QMenu*& menu = menus[QString::fromLatin1(c.group)];
            if (!menu) {
                // The tool button named by the entry's group must already exist, made from an
                // earlier command in the table, because the menu is attached to it.
                auto* button = findChild<QToolButton*>(QString::fromLatin1(c.group));
                menu = new QMenu(button);
                button->setMenu(menu);
                button->setPopupMode(QToolButton::InstantPopup);
            }
            // Entries start without text; ApplyCaptions later finds them by object name and sets
            // their language's text.
            QAction* a = menu->addAction(QString());
            a->setObjectName(name);
            // id is captured by value, so each action runs its own command.
            connect(a, &QAction::triggered, this, [this, id] { Execute(id); });
            continue;
        }
        // The command's group has to be in the group table, since the pointer is used without a
        // check.
        TRibbonGroup* g = groups.value(QString::fromLatin1(c.group));
        if (c.separator) g->AddSeparator();
        QToolButton* b = g->AddButton(name, CommandIcon(QString::fromLatin1(c.icon)));
        // Clicking a text command must not take focus from the field it edits.
        if (TEditorController::IsTextCommand(id))
            b->setFocusPolicy(Qt::NoFocus); // the command acts on the field that has the focus
        connect(b, &QToolButton::clicked, this, [this, id] { Execute(id); });
    }
    // The print menu is the one filed under the Print command's name, i.e. entries whose group is
    // that button.
    QMenu* print = menus.value(QString::fromLatin1(CommandDef(TCmd::Print).name));
    print->setObjectName(QStringLiteral("PrintMenu"));
    FPrint->SetMenu(print);

    QToolButton* skins = Button(TCmd::Skins);
    auto* skinMenu = new QMenu(skins);
    auto* skinGroup = new QActionGroup(skinMenu);
    // An empty skin name is the system style, shown as "(system)"; the name itself is kept in the
    // action's data.
    for (const QString& name : SkinNames()) {
        QAction* a = skinMenu->addAction(name.isEmpty() ? QStringLiteral("(system)") : name);
        a->setCheckable(true);
        a->setData(name);
        skinGroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, name] { ApplySkin(name); });
    }
    skins->setMenu(skinMenu);
    skins->setPopupMode(QToolButton::InstantPopup);
    // The check marks are worked out again each time the menu opens, from FSkinName, so a skin
    // applied elsewhere is shown correctly.
    connect(skinMenu, &QMenu::aboutToShow, this, [this, skinMenu] {
        for (QAction* a : skinMenu->actions())
            a->setChecked(a->data().toString() == FSkinName);
    });
    connect(FLanguage, &QComboBox::currentIndexChanged, this, [this](int) {
        // The language switch; ignored while the window is being set up.
        if (!FInitialized) return;
        // The item's data holds the language code that the constructor attached to each entry.
        SetCurrentLanguage(std::uint16_t(FLanguage->currentData().toInt()));
        ApplyLanguage();
        // The shared settings' localizer follows the same language when that object exists.
        if (TDirCommon* common = TDirCommon::Instance())
            common->Localizer()->SetLocale(GetCurrentLanguage());
    });

    // The editor page is reached through a lambda, so it is built only when a command actually
    // needs it.
    FImfxCommands = new TImfxCommands(
        this, [this] { return Editor(); }, this);
    FSendCommand = new TSendCommand(this, [this] { return Editor(); });
    FSendCommand->UseInstalledParts([this] { return FZoomPercent; });
    FSendCommand->Status = [this](const QString& Text) { SetDetail(Text); };
    FBatch = new TBatchCommands(this);
    // The batch asks the send dialog the single send asks.
    FBatch->AskChoice = [this](TSendChoice& Choice) {
        // With no choice dialog set on the single send, the batch gets false.
        return FSendCommand->AskChoice && FSendCommand->AskChoice(Choice);
    };
    // One send at a time: the command is off while one runs.
    connect(FSendCommand, &TSendCommand::BusyChanged, this, [this] { UpdateCommands(); });
    // Saving and cancelling start off; the editor rules turn them on later.
    SetCommandEnabled(TCmd::Save, false);
    SetCommandEnabled(TCmd::Cancel, false);
}

QToolButton* TMainFrm::Button(TCmd Id) const {
    return findChild<QToolButton*>(QString::fromLatin1(CommandDef(Id).name));
}

void TMainFrm::SetCommandEnabled(TCmd Id, bool Enabled) {
    const QString name = QString::fromLatin1(CommandDef(Id).name);
    // Menu entries are actions rather than buttons, so they are found as QAction by the command's
    // name.
    if (IsMenuEntry(CommandDef(Id))) {
        if (auto* a = findChild<QAction*>(name)) a->setEnabled(Enabled);
    } else if (QToolButton* b = Button(Id)) {
        b->setEnabled(Enabled);
    }
}

bool TMainFrm::RuleHolds(TCmdRule Rule) const {
    switch (Rule) {
    case TCmdRule::Always:
        return true;
    case TCmdRule::DatabaseOpen:
        return tblCert.Active();
    case TCmdRule::AnyCert:
        return tblCert.Active() && FList->HasCerts();
    case TCmdRule::AnyCertIdle:
        // FSendCommand is checked because rules can be evaluated before the send command exists; a
        // send in progress turns these commands off.
        return tblCert.Active() && FList->HasCerts() && !(FSendCommand && FSendCommand->Busy());
    case TCmdRule::EditorSave:
        return FEdit->SaveEnabled();
    case TCmdRule::EditorCancel:
        return FEdit->CancelEnabled();
    }
    // Reached only for a value outside the listed rules.
    return false;
}

void TMainFrm::UpdateCommands() {
    // The destructor sets FList to null, so late signals during teardown stop here.
    if (!FList) return; // the window is going
    // A command that is always there is never touched.
    for (const TCommandDef& c : Commands())
        if (c.rule != TCmdRule::Always) SetCommandEnabled(c.id, RuleHolds(c.rule));
}

void TMainFrm::Execute(TCmd Id) {
    switch (Id) {
    case TCmd::Close:
        // Goes through closeEvent, which can still refuse while changes are unsaved.
        close();
        break;
    case TCmd::NewCert:
        FList->NewCertificate();
        break;
    case TCmd::NewBy:
        FList->OpenCurrent(true);
        break;
    case TCmd::EditCert:
        FList->OpenCurrent(false);
        break;
    case TCmd::DeleteCert:
        FList->DeleteCurrent();
        break;
    case TCmd::Print:
    case TCmd::Skins:
        // Their buttons only open the menus built in BuildRibbon.
        break; // their menus open
    case TCmd::SelectFound: {
        QString error;
        // A failure is shown only when it comes with an error text.
        if (!FList->Page()->SelectFound(&error) && !error.isEmpty()) SetDetail(error);
        break;
    }
    case TCmd::PrintCert:
        // Several chosen: printed in one go, without the preview.
        if (FList->Page()->SelectedCount() > 1)
            FBatch->Print(
                FList->Page()->SelectedCorIds(), FPrint->Mode(),
                {FParams.MarginTop, FParams.MarginRight, FParams.MarginBot, FParams.MarginLeft});
        else
            FPrint->Execute(Id);
        break;
    case TCmd::PrintPdf:
        // PDF always goes through the batch, even for a single selected certificate.
        FBatch->SavePdf(FList->Page()->SelectedCorIds(), FPrint->Mode());
        break;
    case TCmd::PrintStatement:
    case TCmd::PrintEFTAStatement:
    case TCmd::PrintEUStatement:
    case TCmd::CertPrint:
    case TCmd::Printer:
        FPrint->Execute(Id);
        break;
    case TCmd::ExportImfx:
        // More than one selected row exports one package per certificate; otherwise only the
        // current row is exported.
        if (FList->Page()->SelectedCount() > 1)
            FBatch->ExportPackages(FList->Page()->SelectedCorIds());
        else
            FImfxCommands->ExportCertificate([this] { return FList->CurrentCorId(); });
        break;
    case TCmd::ExportImfxEditor:
        FImfxCommands->ExportCertificate(
            [this] { return Editor()->CorId() > 0 ? Editor()->CorId() : FList->CurrentCorId(); });
        break;
    case TCmd::ImportImfx:
        FImfxCommands->ImportPackage();
        break;
    case TCmd::SendMail: {
        TDirCommon* common = TDirCommon::Instance();
        if (FList->Page()->SelectedCount() > 1) {
            FBatch->Send(FList->Page()->SelectedCorIds(), FParams.Mail,
                         common ? common->ImfxFilesDir() : QString());
            // Only the batch path refreshes the list here; the single send reports through its
            // Status callback.
            FList->Page()->Model()->Refresh(); // the state column
            break;
        }
        FSendCommand->Run(FList->CurrentCorId(), FParams.Mail,
                          common ? common->ImfxFilesDir() : QString());
        break;
    }
    case TCmd::MailList: {
        TExchangeConfig config;
        QString error;
        // Without a readable exchange configuration the manager is not opened and the loader's
        // error is shown.
        if (!LoadExchangeConfig(&config, &error))
            MessageBoxText(this, error, GetLangText("Предупреждение|Попередження"),
                           MB_OK | MB_ICONERROR);
        else
            ShowImportManager(this, MailParams(), config.CustomsAddresses());
        break;
    }
    case TCmd::Settings:
        ShowSettings();
        break;
    case TCmd::About: {
        // false is the non-splash form; Startup creates the splash with true.
        TfrmAbout about(false, nullptr, this);
        about.Execute();
        break;
    }
    case TCmd::Back:
        // The tab stays when the editor refuses to be left, for example when saving is declined.
        if (LeaveEditor()) FRibbon->SetActiveTab(ribList);
        break;
    case TCmd::Save:
    case TCmd::Cancel:
    case TCmd::AddImages:
    case TCmd::EditCopy:
    case TCmd::EditCut:
    case TCmd::EditPaste:
    case TCmd::EditDelete:
    case TCmd::EditSelectAll:
    case TCmd::EditDelSelection:
    case TCmd::EditToLower:
    case TCmd::EditToUpper:
    case TCmd::FirstUpper:
    case TCmd::FirstField:
    case TCmd::NextField:
    case TCmd::PriorField:
        // These commands all act on the editor page's current state.
        FEdit->Execute(Id);
        break;
    case TCmd::PrintBack:
        FRibbon->SetActiveTab(ribList);
        break;
    case TCmd::SaveParams:
        // The settings are stored first, so the mail watch picks up a changed interval at once; a
        // failure goes to the status bar, and the page closes either way.
        FSettings->Store();
        if (FMailWatch && !FMailWatch->Apply(MailParams())) SetStatus(FMailWatch->LastError());
        CloseParameters();
        break;
    case TCmd::CancelParams:
        CloseParameters();
        break;
    // Count only marks the size of the enum; it is not a real command.
    case TCmd::Count:
        break;
    }
}
