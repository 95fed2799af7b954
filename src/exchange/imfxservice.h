// The one call the program makes to the customs web service: upload a package
// with UploadImfx1, encrypted for the key "PUB2".
#pragma once

#include "connectioncutter.h"
#include "exchangeconfig.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

inline constexpr const char* IMFX_ENCRYPT_ERROR =
    "Ошибка шифрования исходящего сообщения|Помилка шифрування вихідного повідомлення";
inline constexpr const char* IMFX_UNAVAILABLE =
    "Сервис временно недоступен|Сервіс тимчасово недоступний";
// Belongs to decrypting a downloaded content, which the program does not do.
inline constexpr const char* IMFX_DECRYPT_ERROR =
    "Ошибка дешифрования входящего сообщения|Помилка дешифрування вхідного повідомлення";

// The key that uploads are encrypted for.
inline constexpr const char* IMFX_UPLOAD_KEY = "PUB2";

// The code of any failure that is not the service's own ErrorCode.
inline constexpr int IMFX_FAILED = -1;

// How far an upload got, which tells what the failure of a call means.
enum class TImfxReach {
    NotSent,  // nothing reached the service (a local error, no connection, a cut upload)
    Answered, // the service answered: accepted, refused or a fault
    NoAnswer, // the whole package went out and no readable answer came: customs may hold it
};

struct TImfxCallOptions {
    int ConnectTimeoutMs = 30000;
    int TimeoutMs = 0; // the whole call; 0 takes the configuration's time-out
    // While uploading: bytes sent so far and the request's size; false cancels.
    std::function<bool(qint64 Sent, qint64 Total)> Progress;
    QString CaFile; // trust these certificates instead of the system store (tests, private CAs)
    // When set, another thread may end the call at once (a cancel).
    std::shared_ptr<TConnectionCutter> Cutter;
    qint64 MaxAnswerBytes = 4 * 1024 * 1024; // a longer answer is not read
};

// Uploads Content under FileName (without folder). On return Code is 0 on
// success; otherwise the service's non-zero ErrorCode with its ErrorMessage in
// Text, or IMFX_FAILED with the reason in the interface language (encryption
// error before any network traffic, service unavailable, unreachable, time-out,
// HTTP error, cancelled) or the SOAP fault's text. A success leaves Text
// empty, also when the service sent a message with ErrorCode 0.
// Blocks until the answer or a time-out; Options.Progress is where a window
// keeps itself responsive and offers to stop.
// Reach, when given, tells how far the call got.
void CallImfxService(const TExchangeConfig& Config, const QString& FileName,
                     const QByteArray& Content, const TImfxCallOptions& Options, QString* Text,
                     int* Code, TImfxReach* Reach = nullptr);
