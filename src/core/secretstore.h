// Passwords kept in the settings file are protected for the current user:
// AES-256-GCM under a random key that only this user can read.
#pragma once

#include <QByteArray>
#include <QString>

// Base64 of "PLM1" + nonce + ciphertext + tag. Empty for an empty secret.
QString ProtectSecret(const QString& plain);

// Reverses ProtectSecret. A value that is not in the protected form is read as
// the Base64 of the UTF-8 text, the form older settings files hold; a value
// that is not Base64 either gives "". A protected value that this user's key
// cannot open gives "" with Unreadable set.
QString UnprotectSecret(const QString& stored, bool* Unreadable = nullptr);

// The per-user key file (created on first use with mode 0600).
QString SecretKeyFile();
