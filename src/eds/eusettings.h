// Where the library finds the signer's key, its password and the trusted
// certification authorities: its own small settings file in the program's data
// folder (<data folder>/EUCustom.ini, shared by pelmo and pelmo-admin), with
// environment variables for unattended use taking precedence.
#pragma once

#include <QByteArray>
#include <QString>

struct TEuSettings {
    QString KeyFile; // PKCS#12
    QString CAFile;  // PEM certificates of trusted authorities; may be empty
};

inline constexpr char kEuKeyFileEnv[] = "PELMO_EDS_KEYFILE";
inline constexpr char kEuPasswordFileEnv[] = "PELMO_EDS_PASSWORD_FILE";
inline constexpr char kEuCAFileEnv[] = "PELMO_EDS_CAFILE";

QString EuSettingsFileName();
// What the settings window shows and stores: the file's values only.
TEuSettings LoadEuSettings();
bool SaveEuSettings(const TEuSettings& Settings);
// What signing and verifying use: the file's values overridden by the environment.
TEuSettings EffectiveEuSettings();
// True when the key file comes from the environment: then nothing is ever asked.
bool EuUnattended();

// The first line of the password file named by the environment. False with
// Error when the variable is set but the file cannot be read; false without
// Error when no password file is given.
bool ReadEuPasswordFile(QByteArray& Password, QString& Error);
