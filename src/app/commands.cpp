/*
 * Holds the main window's command table and ribbon group table as constants and answers lookups on
 * them. Each command's place in kCommands must equal its TCmd value, because CommandDef indexes
 * the list directly. A command with a null icon is a menu entry, placed under the button named in
 * its group field rather than on the ribbon. CommandOfKey maps a key from the list to the first
 * command that carries it.
 */
#include "commands.h"

#include <Qt>

namespace {

using R = TCmdRule;

// In the order of TCmd: CommandDef finds a command by its place (the tests check it).
const QList<TCommandDef> kCommands = {
    {TCmd::Close, "btnClose", "close", "Закрыть|Закрити", "barmanagerBar10", false, R::Always, 0},
    {TCmd::NewCert, "btnNewCert", "new", "Новый|Новий", "barmanagerBar2", false, R::DatabaseOpen,
     Qt::Key_Insert},
    {TCmd::NewBy, "btnNewBy", "newby", "Новый как текущий|Новий як поточний", "barmanagerBar2",
     false, R::AnyCert, 0},
    {TCmd::EditCert, "btnEditCert", "edit", "Редактирование|Редагування", "barmanagerBar2", false,
     R::AnyCert, Qt::Key_Return},
    {TCmd::DeleteCert, "btnDeleteCert", "delete", "Удалить|Вилучити", "barmanagerBar2", true,
     R::AnyCert, Qt::Key_Delete},
    {TCmd::SelectFound, "btnSelectFound", "selectall", "Выделить найденные|Виділити знайдені",
     "barmanagerBar2", true, R::AnyCert, 0},
    {TCmd::Print, "btnPrint", "print", "Печать данных|Друк даних", "barmanagerBar1", false,
     R::AnyCert, 0},
    {TCmd::PrintCert, "btnPrintCert", nullptr, "Печать сертификата|Друк сертифіката", "btnPrint",
     false, R::Always, 0},
    {TCmd::PrintStatement, "btnPrintStatement", nullptr,
     "Заявление на выдачу сертификата (по стране)|Заява на видачу сертифіката (по країні)",
     "btnPrint", false, R::Always, 0},
    {TCmd::PrintEFTAStatement, "btnPrintEFTAStatement", nullptr,
     "Заявление на выдачу сертификата для ЕАСТ|Заява на видачу сертифіката для ЄАВТ", "btnPrint",
     false, R::Always, 0},
    {TCmd::PrintEUStatement, "btnPrintEUStatement", nullptr,
     "Заявление на выдачу сертификата для ЕС|Заява на видачу сертифіката для ЄС", "btnPrint", false,
     R::Always, 0},
    {TCmd::PrintPdf, "btnPrintPdf", nullptr, "Сохранить как PDF|Зберегти як PDF", "btnPrint", false,
     R::Always, 0},
    {TCmd::ExportImfx, "btnIMFX", "export", "Экспорт данных|Експорт даних", "barmanagerBar1", true,
     R::AnyCert, 0},
    {TCmd::ImportImfx, "btnImportIMFX", "import", "Импорт данных|Імпорт даних", "barmanagerBar1",
     false, R::DatabaseOpen, 0},
    {TCmd::SendMail, "btnSendMail", "sendmail", "Подписать и отправить|Підписати та відправити",
     "barmanagerBar1", true, R::AnyCertIdle, 0},
    {TCmd::MailList, "btnMailList", "maillist", "Электронные сообщения|Електронні повідомлення",
     "barmanagerBar1", false, R::DatabaseOpen, 0},
    {TCmd::Settings, "btnSettings", "settings", "Настройки сообщений|Налаштування повідомлень",
     "barmanagerBar1", false, R::Always, 0},
    {TCmd::Skins, "btnSkins", "skins", "Обложка|Обкладинка", "barmanagerBar6", false, R::Always, 0},
    {TCmd::About, "btnAbout", "about", "О программе|Про програму", "barmanagerBar6", false,
     R::Always, 0},
    {TCmd::Back, "btnBack", "back", "Назад|Назад", "barmanagerBar3", false, R::Always, 0},
    {TCmd::Save, "btnSave", "save", "Сохранить|Зберегти", "barmanagerBar3", true, R::EditorSave, 0},
    {TCmd::Cancel, "btnCancel", "cancel", "Отмена|Скасувати", "barmanagerBar3", false,
     R::EditorCancel, 0},
    // The export button sits on both tabs; the editor's is its twin.
    {TCmd::ExportImfxEditor, "btnIMFX2", "export", "Экспорт данных|Експорт даних", "barmanagerBar3",
     true, R::AnyCert, 0},
    {TCmd::AddImages, "btnAddImages", "addimages", "Добавить скан-копии|Додати скан-копії",
     "barmanagerBar4", false, R::Always, 0},
    {TCmd::EditCopy, "btnEditCopy", "copy", "Копировать|Копіювати", "barmanagerBar4", true,
     R::Always, 0},
    {TCmd::EditCut, "btnEditCut", "cut", "Вырезать|Вирізати", "barmanagerBar4", false, R::Always,
     0},
    {TCmd::EditPaste, "btnEditPaste", "paste", "Вставить|Вставити", "barmanagerBar4", false,
     R::Always, 0},
    {TCmd::EditDelete, "btnEditDelete", "delete", "Удалить|Вилучити", "barmanagerBar4", true,
     R::Always, 0},
    {TCmd::EditSelectAll, "btnEditSelectAll", "selectall", "Выделить|Виділити", "barmanagerBar4",
     false, R::Always, 0},
    {TCmd::EditDelSelection, "btnEditDelSelection", "delselection",
     "Удалить выделение|Скасувати виділення", "barmanagerBar4", false, R::Always, 0},
    {TCmd::EditToLower, "btnEditToLower", "tolower", "В нижний регистр|У нижній регістр",
     "barmanagerBar4", true, R::Always, 0},
    {TCmd::EditToUpper, "btnEditToUpper", "toupper", "В верхний регистр|У верхній регістр",
     "barmanagerBar4", false, R::Always, 0},
    {TCmd::FirstUpper, "btnFirstUpper", "firstupper", "Первая заглавная|Перша заголовна",
     "barmanagerBar4", false, R::Always, 0},
    {TCmd::FirstField, "btnFirstField", "firstfield", "Первое поле|Перше поле", "barmanagerBar7",
     false, R::Always, 0},
    {TCmd::NextField, "btnNextField", "nextfield", "Следующее поле|Наступне поле", "barmanagerBar7",
     false, R::Always, 0},
    {TCmd::PriorField, "btnPriorField", "priorfield", "Предыдущее поле|Попереднє поле",
     "barmanagerBar7", false, R::Always, 0},
    {TCmd::PrintBack, "btnPrintBack", "back", "Назад|Назад", "barmanagerBar5", false, R::Always, 0},
    {TCmd::CertPrint, "btnCertPrint", "print", "Печать|Друк", "barmanagerBar5", true, R::Always, 0},
    {TCmd::Printer, "btnPrinter", "printer", "Принтер|Принтер", "barmanagerBar5", false, R::Always,
     0},
    {TCmd::SaveParams, "btnSaveParams", "save", "Сохранить настройки|Зберегти налаштування",
     "barmanagerBar9", false, R::Always, 0},
    {TCmd::CancelParams, "btnCancelParams", "cancel", "Выxод без сохранения|Виxід без збереження",
     "barmanagerBar9", false, R::Always, 0},
};

// The tab of each group says which ribbon tab it is made on; the groups are listed tab by tab in
// tab order, and their names match the group fields of the ribbon commands.
const QList<TRibbonGroupDef> kGroups = {
    {ribList, "barmanagerBar10"}, {ribList, "barmanagerBar2"},  {ribList, "barmanagerBar1"},
    {ribList, "barmanagerBar6"},  {ribEdit, "barmanagerBar3"},  {ribEdit, "barmanagerBar4"},
    {ribEdit, "barmanagerBar7"},  {ribPrint, "barmanagerBar5"}, {ribPrint, "barmanagerBar8"},
    {ribSet, "barmanagerBar9"},
};

} // namespace

// The table itself, in TCmd order; Count has no entry.
const QList<TCommandDef>& Commands() {
    return kCommands;
}

// There is no bounds check: Id must be a real command, and TCmd::Count would index one past the
// last entry.
const TCommandDef& CommandDef(TCmd Id) {
    return kCommands[int(Id)];
}

const QList<TRibbonGroupDef>& RibbonGroups() {
    return kGroups;
}

const char* RibbonTabName(int Tab) {
    // Indexed by the rib constants, ribList to ribSet.
    static const char* const names[] = {"ribList", "ribEdit", "ribPrint", "ribSet"};
    // Only 0 to 3 have names; any other tab gives an empty string instead of reading past the
    // array.
    return Tab >= 0 && Tab < 4 ? names[Tab] : "";
}

// In the table only the five print entries from PrintCert to PrintPdf have a null icon, and each
// names btnPrint as its group, so they form that button's menu.
bool IsMenuEntry(const TCommandDef& Def) {
    return Def.icon == nullptr;
}

// For example Qt::Key_Enter becomes Key_Return and finds EditCert, the first entry with that key.
TCmd CommandOfKey(int Key) {
    // Enter of the keypad opens as Return does.
    if (Key == Qt::Key_Enter) Key = Qt::Key_Return;
    // The key 0 test stops a Key of 0 from matching Close and every other command without a key;
    // only NewCert (Insert), EditCert (Return) and DeleteCert (Delete) carry keys.
    for (const TCommandDef& c : kCommands)
        if (c.key != 0 && c.key == Key) return c.id;
    // Count, one past the last command, is the answer for a key with no command.
    return TCmd::Count;
}
