/*
 * Implements the exported C entry points over the OpenSSL helpers. EUReadPrivateKey loads, checks
 * and describes the signer's key into the caller's buffers, then keeps the key in one process-wide
 * slot. EUProcessFile later signs with that slot, or verifies without it. EUGUIAndSettings,
 * EUReadPrivateKey and EUProcessFile catch every exception and return the 0 flag. A failed read, a
 * caught exception while reading, or EUFinalize empties the slot, so signing needs a successful
 * EUReadPrivateKey first.
 */
#include "euapi.h"

#include "eucrypto.h"
#include "eupassworddlg.h"
#include "eusettings.h"
#include "eusettingsdlg.h"
#include "eutexts.h"
#include "langtext.h"

#include <QDateTime>
#include <QFile>
#include <cstring>

namespace {
// Per the header's convention, true is -1, not 1.
constexpr std::int32_t kTrue = -1;
constexpr std::int32_t kFalse = 0;

// The key read by the last EUReadPrivateKey; only the program's main thread calls in.
TEuKey& CurrentKey() {
    static TEuKey key;
    return key;
}

// All EU_TIME_SIZE bytes are zeroed first, so an invalid time leaves an all-zero record. Qt's
// dayOfWeek runs from 1 (Monday) to 7 (Sunday), and % 7 turns Sunday into 0. Each field is written
// low byte first: year 2024 = 0x07E8 gives the bytes E8 07.
void WriteTime(void* Record, const QDateTime& Time) {
    if (!Record) return;
    unsigned char* out = static_cast<unsigned char*>(Record);
    std::memset(out, 0, EU_TIME_SIZE);
    if (!Time.isValid()) return;
    const QDateTime t = Time.toUTC();
    const int fields[8] = {t.date().year(),   t.date().month(), t.date().dayOfWeek() % 7,
                           t.date().day(),    t.time().hour(),  t.time().minute(),
                           t.time().second(), t.time().msec()};
    for (int i = 0; i < 8; ++i) {
        out[2 * i] = static_cast<unsigned char>(fields[i] & 0xFF);
        out[2 * i + 1] = static_cast<unsigned char>((fields[i] >> 8) & 0xFF);
    }
}

struct TKeyBuffers {
    char* Media;
    char* Code1;
    char* Code2;
    char* KeyId;
    char* Subject;
};

void DescribeKey(const TKeyBuffers& B, const QString& KeyFile, const TEuKey& Key) {
    EuWriteText(B.Media, EU_MEDIA_SIZE, KeyFile);
    EuWriteText(B.Code1, EU_CODE_SIZE, Key.OrganisationCode());
    EuWriteText(B.Code2, EU_CODE_SIZE, Key.PersonalCode());
    EuWriteText(B.KeyId, EU_KEYID_SIZE, Key.Fingerprint());
    QString subject = Key.Subject();
    // Subject and issuer share one buffer, with the issuer on a second line.
    if (!Key.Issuer().isEmpty()) subject += u'\n' + Key.Issuer();
    EuWriteText(B.Subject, EU_ISSUER_SIZE, subject);
}

bool ReadKey(const TKeyBuffers& B, void* ValidFrom, void* ValidTo, QString& Error) {
    // The validity records are cleared first so that every failure below leaves them zero.
    WriteTime(ValidFrom, {});
    WriteTime(ValidTo, {});
    const TEuSettings settings = EffectiveEuSettings();
    if (settings.KeyFile.isEmpty()) {
        Error = GetLangText(
            "Не выбран файл ключа подписи: укажите его в параметрах библиотеки подписи|"
            "Не вибрано файл ключа підпису: вкажіть його в параметрах бібліотеки підпису");
        return false;
    }
    QByteArray password;
    const bool fromFile = ReadEuPasswordFile(password, Error);
    // Only a false result that also set Error stops here; otherwise the key is tried without a
    // password unless it needs one.
    if (!fromFile && !Error.isEmpty()) return false;
    if (!fromFile && EuPkcs12NeedsPassword(settings.KeyFile)) {
        // With no window available, a password-protected key fails here instead of prompting.
        if (EuUnattended() || !EuCanShowWindows()) {
            Error = LangFormat("Ключ %s защищён паролем: укажите файл пароля в переменной %s|"
                               "Ключ %s захищено паролем: вкажіть файл пароля у змінній %s",
                               {settings.KeyFile, QString::fromLatin1(kEuPasswordFileEnv)});
            return false;
        }
        if (!AskEuPassword(settings.KeyFile, password)) {
            EuWipe(password);
            Error = GetLangText("Пароль ключа не введён|Пароль ключа не введено");
            return false;
        }
    }
    TEuKey key;
    bool wrongPassword = false;
    const bool ok = EuLoadPkcs12(settings.KeyFile, password, key, Error, wrongPassword);
    // The password is wiped after loading whether or not loading succeeded.
    EuWipe(password);
    if (!ok) return false;
    // Customs refuse what an expired or not yet valid certificate signed: no signature then.
    QString warning;
    if (!EuCheckValidity(key, QDateTime::currentDateTimeUtc(), Error, warning)) return false;
    // The near-expiry warning goes to EuWarn, with windows allowed only when attended and able to
    // show them.
    if (!warning.isEmpty()) EuWarn(warning, !EuUnattended() && EuCanShowWindows());
    DescribeKey(B, settings.KeyFile, key);
    WriteTime(ValidFrom, key.NotBefore());
    WriteTime(ValidTo, key.NotAfter());
    // The slot is replaced only after every check has passed and the buffers are filled.
    CurrentKey() = std::move(key);
    return true;
}

bool ProcessFile(const char* Source, const char* Target, bool Sign, bool Attached,
                 const char* KeyId, QString& Error) {
    const QString source = Source ? QFile::decodeName(Source) : QString();
    const QString target = Target ? QFile::decodeName(Target) : QString();
    if (source.isEmpty() || target.isEmpty()) {
        Error = GetLangText("Не указано имя файла|Не вказано ім'я файлу");
        return false;
    }
    // Verifying uses no key, so it works without EUReadPrivateKey.
    if (!Sign) return EuVerifyFile(source, target, Attached, EffectiveEuSettings().CAFile, Error);
    const TEuKey& key = CurrentKey();
    // The caller passes back the description of the key it read: a key read since
    // by someone else is not silently used in its place.
    if (key.IsEmpty() || (KeyId && EuReadText(KeyId, EU_KEYID_SIZE) != key.Fingerprint())) {
        Error = GetLangText("Личный ключ не прочитан|Особистий ключ не прочитано");
        return false;
    }
    return EuSignFile(key, source, target, Attached, Error);
}
} // namespace

EU_EXPORT std::int32_t EUInitialize() {
    EuTakeHostLanguage();
    return kTrue;
}

EU_EXPORT std::int32_t EUFinalize() {
    CurrentKey() = TEuKey();
    return kTrue;
}

EU_EXPORT std::int32_t EUGUIAndSettings() {
    try {
        EuTakeHostLanguage();
        return RunEuSettingsDialog() ? kTrue : kFalse;
    } catch (...) {
        return kFalse;
    }
}

EU_EXPORT std::int32_t EUReadPrivateKey(char* Media, char* Code1, char* Code2, char* KeyId,
                                        char* Subject, void* ValidFrom, void* ValidTo) {
    const TKeyBuffers buffers{Media, Code1, Code2, KeyId, Subject};
    try {
        EuTakeHostLanguage();
        // Each buffer becomes an empty string first, so a failure leaves no stale description.
        for (char* b : {Media, Code1, Code2, KeyId, Subject})
            if (b) *b = '\0';
        QString error;
        if (ReadKey(buffers, ValidFrom, ValidTo, error)) return kTrue;
        // A failed read also drops any key read before, so a later signing cannot use it.
        CurrentKey() = TEuKey();
        EuWriteText(Media, EU_MEDIA_SIZE, error);
    } catch (...) {
        CurrentKey() = TEuKey();
    }
    return kFalse;
}

EU_EXPORT std::int32_t EUProcessFile(const char* Source, const char* Target, std::int32_t Sign,
                                     std::int32_t /*Mode*/, std::int32_t Attached,
                                     std::int32_t /*Options*/, char* /*Media*/, char* /*Code1*/,
                                     char* /*Code2*/, char* KeyId, char* /*Subject*/, char* Error) {
    try {
        EuTakeHostLanguage();
        // Error is cleared first so that a success leaves it empty.
        EuWriteText(Error, EU_ERROR_SIZE, {});
        QString error;
        if (ProcessFile(Source, Target, Sign != 0, Attached != 0, KeyId, error)) return kTrue;
        EuWriteText(Error, EU_ERROR_SIZE, error);
    } catch (...) {
        EuWriteText(Error, EU_ERROR_SIZE, QStringLiteral("EUProcessFile: internal error"));
    }
    return kFalse;
}
