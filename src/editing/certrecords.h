// Certificate records: a new certificate's defaults, loading a stored one into
// the editor's content, saving it in one transaction with the reuse of known
// clients, the goods lines, deleting it with everything that belongs to it,
// and the record lock of the certificate being edited.
#pragma once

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
// untouched) when the table cannot be opened.
bool LoadGoods(TdmRemote& Remote, int CorId, QList<TGoodsRow>& Rows);
// Writes the grid into cert_goods as lines 1..N of certificate CorId, at most
// kGoodsPerStatement lines to a statement. Over a stored certificate its lines
// are overwritten and those beyond N deleted. Throws std::runtime_error on failure.
inline constexpr int kGoodsPerStatement = 100;
void StoreGoods(QSqlDatabase& Db, int CorId, bool OverStored, const QList<TGoodsRow>& Rows);

struct TSaveResult {
    bool Ok = false;
    int CorId = 0;          // the stored certificate
    int ClientsCreated = 0; // new cert_client records
    QString Error;          // what failed (not shown; the save answers false)
};

// Stores Content as certificate CorId (0 or unknown: a new one) with its
// clients and goods lines in one transaction; nothing is written on failure.
// The required-field check is the caller's.
TSaveResult SaveCertificate(TdmRemote& Remote, const TEditorContent& Content, int CorId);

enum class TDeleteOutcome { Deleted, Locked, Declined, Failed };
// Deletes certificate CorId with its goods, documents, images and the clients
// no other certificate uses, all in one transaction. Locked elsewhere: Locked,
// nothing asked. Else Confirm is asked (none: yes); false declines. Failed sets
// Error. The caller tells the user and refreshes its list in every case.
TDeleteOutcome DeleteCertificate(TdmRemote& Remote, int CorId, const std::function<bool()>& Confirm = {},
                                 QString* Error = nullptr);

// The record lock of the certificate in the editor, held until released.
class TCertLock {
public:
    explicit TCertLock(TdmRemote* Remote = nullptr) : FRemote(Remote) {}
    ~TCertLock() { Release(); }
    TCertLock(const TCertLock&) = delete;
    TCertLock& operator=(const TCertLock&) = delete;

    void SetRemote(TdmRemote* Remote);
    // Takes the lock of CorId (giving up any other); false when another client holds it.
    bool Acquire(int CorId);
    void Release();
    int LockedId() const { return FCorId; }

private:
    TdmRemote* remote() const;
    TdmRemote* FRemote;
    int FCorId = 0;
};

// Texts of this part shown to the user.
inline const char* const kEditLocked =
    "Правка данных невозможна. Запись заблокирована.|Правка даних неможлива. Запис заблоковано.";
inline const char* const kDeleteLocked =
    "Удалить данные невозможно. Запись заблокирована.|Вилучити дані неможливо. Запис заблоковано.";
inline const char* const kLoadFailed =
    "Не удалось прочитать сертификат, правка невозможна.|Не вдалося прочитати сертифікат, редагування неможливе.";
inline const char* const kDeleteFailed = "Сертификат не удален.|Сертифікат не вилучено.";
inline const char* const kDeleteCertQuestion = "Удалить выбранный сертификат ?|Вилучити обраний сертифікат ?";
inline const char* const kWarningCaption = "Предупреждение|Попередження";
