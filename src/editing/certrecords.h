// Certificate records as the editor sees them: a new certificate's defaults,
// and the repository's load, save and delete in terms of the editor's content.
#pragma once

#include "certrepository.h"
#include "editorcontent.h"

#include <QString>
#include <functional>

class QSqlDatabase;
class QWidget;
class TdmRemote;

// The language chosen last in the language box; the language of every new
// certificate. Lives until the program ends.
QString CertLanguage();
void SetCertLanguage(const QString& Lang);

// The defaults of a new certificate: origin UA/UKRAINE, application date and
// time 45 minutes after Now, box 12 dated the same day, no goods.
void ClearEditor(TEditorContent& Content, const QDateTime& Now = QDateTime::currentDateTime());

// The stored certificate CorId into Content (which should have been cleared):
// null fields leave the controls as they are. False when the certificate
// cannot be read.
bool LoadCertificate(TdmRemote& Remote, int CorId, TEditorContent& Content);

// The stored goods lines of a certificate in number order; false (Rows
// untouched) when the table cannot be read.
bool LoadGoods(TdmRemote& Remote, int CorId, QList<TGoodsRow>& Rows);

// Stores Content as certificate CorId (0 or unknown: a new one) with its
// clients and goods lines in one transaction; nothing is written on failure.
// The required-field check is the caller's.
TSaveResult SaveCertificate(TdmRemote& Remote, const TEditorContent& Content, int CorId);

// Deletes certificate CorId with its goods, documents, images and the clients
// no other certificate uses, all in one transaction. Locked elsewhere: Locked,
// nothing asked. Else Confirm is asked (none: yes); false declines. Failed sets
// Error. The caller tells the user and refreshes its list in every case.
TDeleteOutcome DeleteCertificate(TdmRemote& Remote, int CorId,
                                 const std::function<bool()>& Confirm = {},
                                 QString* Error = nullptr);

// Texts of this part shown to the user.
inline const char* const kEditLocked =
    "Правка данных невозможна. Запись заблокирована.|Правка даних неможлива. Запис заблоковано.";
inline const char* const kDeleteLocked =
    "Удалить данные невозможно. Запись заблокирована.|Вилучити дані неможливо. Запис заблоковано.";
inline const char* const kLoadFailed = "Не удалось прочитать сертификат, правка невозможна.|Не "
                                       "вдалося прочитати сертифікат, редагування неможливе.";
inline const char* const kDeleteFailed = "Сертификат не удален.|Сертифікат не вилучено.";
inline const char* const kDeleteCertQuestion =
    "Удалить выбранный сертификат ?|Вилучити обраний сертифікат ?";
inline const char* const kWarningCaption = "Предупреждение|Попередження";
