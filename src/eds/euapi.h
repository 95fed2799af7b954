// The C entry points of the signing library, as the program loads them by name.
// Any library with these entry points can stand in for ours.
//
// Conventions: C calling convention of the platform; every result is 32-bit,
// non-zero for success; flags are true = -1, false = 0 (any non-zero reads as
// true); file names are zero-terminated in the system's 8-bit encoding (UTF-8 on
// Linux); texts written back are UTF-8, zero-terminated, cut to the buffer size.
//
// Key file, password and trust:
//   - the PKCS#12 file chosen in the settings window (EUGUIAndSettings), kept in
//     <data folder>/EUCustom.ini; PELMO_EDS_KEYFILE overrides it;
//   - the password is read from the first line of the file PELMO_EDS_PASSWORD_FILE
//     names; without it a file without a password opens silently, else the
//     password is asked in a dialog on the main thread of a process with a
//     QApplication;
//     with PELMO_EDS_KEYFILE set nothing is ever asked;
//   - signatures are verified against the certification authorities of the
//     settings' CA file (or PELMO_EDS_CAFILE) and the system's store.
// The password is never written anywhere and is wiped from memory after use.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#define EU_EXPORT extern "C" __declspec(dllexport)
#else
#define EU_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// Sizes of the caller's buffers, each with one more byte for the terminating zero.
inline constexpr int EU_MEDIA_SIZE = 1024;  // key file (on failure of EUReadPrivateKey: the reason)
inline constexpr int EU_CODE_SIZE = 14;     // organisation code, personal code of the subject
inline constexpr int EU_KEYID_SIZE = 64;    // SHA-256 of the signer's certificate, hex
inline constexpr int EU_ISSUER_SIZE = 1024; // subject and issuer of the certificate
inline constexpr int EU_ERROR_SIZE = 1024;  // error text of EUProcessFile
// A validity record: eight little-endian 16-bit fields, year, month, day of week
// (0 = Sunday), day, hour, minute, second, millisecond, in UTC.
inline constexpr int EU_TIME_SIZE = 16;

// Prepares the library; nothing is asked.
EU_EXPORT std::int32_t EUInitialize();
// Forgets the key read and frees what the library holds.
EU_EXPORT std::int32_t EUFinalize();
// The library's settings window: true when the user confirmed it; false when
// cancelled or when the process has no QApplication (no window is made then).
EU_EXPORT std::int32_t EUGUIAndSettings();
// Reads the signer's key and certificate (asking the password at most once) and
// describes them in the buffers: Media the key file, Code1/Code2 the subject's
// organisation and personal codes (may be empty), KeyId the certificate's
// SHA-256 in hex, Subject the subject and issuer; ValidFrom/ValidTo the validity.
// On failure Media holds the reason.
EU_EXPORT std::int32_t EUReadPrivateKey(char* Media, char* Code1, char* Code2, char* KeyId,
                                        char* Subject, void* ValidFrom, void* ValidTo);
// Sign = true: signs Source into Target (CMS SignedData, DER) with the key read,
// whose KeyId the caller passes back; Attached = true keeps the content inside.
// Sign = false: verifies the signature Source; Attached = true writes the signed
// content to Target, false verifies the file Target as the signed data.
// Mode (-1) and Options (0) are what the program passes; they select nothing here.
// Target is written whole or not at all. Error receives the reason of a failure.
EU_EXPORT std::int32_t EUProcessFile(const char* Source, const char* Target, std::int32_t Sign,
                                     std::int32_t Mode, std::int32_t Attached, std::int32_t Options,
                                     char* Media, char* Code1, char* Code2, char* KeyId,
                                     char* Subject, char* Error);
