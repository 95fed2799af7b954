/*
 * Reads a document template by id through ReadDocMask and opens it in a modal editor window, or
 * reports in a task-modal error box that it cannot be reached.
 */
#include "docmaskedit.h"

#include "doctemplate.h"
#include "langtext.h"
#include "msgbox.h"
#include "srveditor.h"

#include <memory>

namespace {
const char* kNoTemplate = "Невозможно получить доступ к шаблону выбранного документа !|"
                          "Неможливо отримати доступ до шаблону обраного документа !";
}

void EditDocMask(QWidget* Parent, int Id, const QString& Name, TdmRemote* Remote) {
    if (Id <= 0) return;
    QByteArray file;
    QString error;
    if (!ReadDocMask(Id, file, &error, Remote)) {
        const QString text =
            error.isEmpty() ? GetLangText(kNoTemplate) : GetLangText(kNoTemplate) + u'\n' + error;
        MessageBoxText(Parent, text, GetLangText("Предупреждение|Попередження"),
                       MB_OK | MB_ICONERROR | MB_TASKMODAL);
        return;
    }
    auto editor = std::make_unique<TfrmModalSRVEdit>(Parent);
    editor->LoadFromStream(file, Name);
    editor->exec();
}
