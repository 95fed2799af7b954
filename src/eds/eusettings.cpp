/*
 * Keeps the signing key path and the certificate-authority path as two strings in the Settings
 * section of an XML ini file, and layers environment variables over them. Load and Save touch only
 * the file. EffectiveEuSettings reads the file and then applies the overrides. ReadEuPasswordFile
 * takes the password from a file that the environment names.
 */
#include "eusettings.h"

#include "datadir.h"
#include "langtext.h"
#include "xmlinifile.h"

#include <QFile>

namespace {
const QString kSection = QStringLiteral("Settings");
const QString kKeyFile = QStringLiteral("KeyFile");
const QString kCAFile = QStringLiteral("CAFile");
} // namespace

QString EuSettingsFileName() {
    return DataDir() + QStringLiteral("/EUCustom.ini");
}

TEuSettings LoadEuSettings() {
    TXmlIniFile ini(EuSettingsFileName(), QStringLiteral("EUCustom"));
    return {ini.ReadString(kSection, kKeyFile), ini.ReadString(kSection, kCAFile)};
}

bool SaveEuSettings(const TEuSettings& Settings) {
    TXmlIniFile ini(EuSettingsFileName(), QStringLiteral("EUCustom"));
    ini.WriteString(kSection, kKeyFile, Settings.KeyFile);
    ini.WriteString(kSection, kCAFile, Settings.CAFile);
    // True without writing when the values left the file unchanged; otherwise true only if the
    // update succeeded.
    return !ini.NeedSave() || ini.UpdateFile();
}

TEuSettings EffectiveEuSettings() {
    TEuSettings s = LoadEuSettings();
    // The key path is taken whenever its variable is non-empty, even when the file names another
    // key.
    if (EuUnattended()) s.KeyFile = qEnvironmentVariable(kEuKeyFileEnv);
    if (!qEnvironmentVariableIsEmpty(kEuCAFileEnv)) s.CAFile = qEnvironmentVariable(kEuCAFileEnv);
    return s;
}

bool EuUnattended() {
    return !qEnvironmentVariableIsEmpty(kEuKeyFileEnv);
}

bool ReadEuPasswordFile(QByteArray& Password, QString& Error) {
    Password.clear();
    const QString name = qEnvironmentVariable(kEuPasswordFileEnv);
    if (name.isEmpty()) return false;
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
        Error = LangFormat(
            "Не удалось прочитать файл пароля %s|Не вдалося прочитати файл пароля %s", {name});
        return false;
    }
    // A password file is one short line; a huge file is a mistake, not a password.
    Password = file.read(4096);
    const qsizetype eol = Password.indexOf('\n');
    if (eol >= 0) Password.truncate(eol);
    // Example: the contents "secret\r\nnext" become "secret"; an empty file gives an empty
    // password and true.
    if (Password.endsWith('\r')) Password.chop(1);
    return true;
}
