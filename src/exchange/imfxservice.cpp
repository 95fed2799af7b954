/*
 * Runs one upload: the content is encrypted for the PUB2 key and sent with UploadImfx1 through a
 * proxy built from the configuration. The outcome is written to Text, Code and Reach.
 */
#include "imfxservice.h"

#include "imfxcrypto.h"
#include "imfxproxy.h"
#include "langtext.h"

void CallImfxService(const TExchangeConfig& Config, const QString& FileName,
                     const QByteArray& Content, const TImfxCallOptions& Options, QString* Text,
                     int* Code, TImfxReach* Reach) {
    Text->clear();
    *Code = 0;
    TImfxReach reach = TImfxReach::NotSent;
    // Without a caller's Reach, the local variable takes the writes, so the code below never
    // checks for null.
    TImfxReach& reached = Reach ? *Reach : reach;
    reached = TImfxReach::NotSent;
    auto fail = [&](const QString& Message) {
        *Text = Message;
        // Code receives the service's value only after a response, so every failure path here ends
        // with IMFX_FAILED.
        if (*Code == 0) *Code = IMFX_FAILED;
    };

    UI1Request req;
    const TImfxKey* key = Config.FindKey(IMFX_UPLOAD_KEY);
    if (!key || !EncryptContent(Content, *key, &req.Content, &req.SessionKey))
        return fail(GetLangText(IMFX_ENCRYPT_ERROR));
    req.FileName = FileName;
    req.CryptKeyID = key->CryptKeyID;

    THttpOptions transport;
    transport.ConnectTimeoutMs = Options.ConnectTimeoutMs;
    // A time-out of 0 takes the configuration's seconds: TimeoutSec 120 gives 120000 ms.
    transport.TimeoutMs = Options.TimeoutMs > 0 ? Options.TimeoutMs : Config.TimeoutSec * 1000;
    transport.Progress = Options.Progress;
    transport.CaFile = Options.CaFile;
    transport.Cutter = Options.Cutter;
    transport.MaxAnswerBytes = Options.MaxAnswerBytes;
    const std::unique_ptr<ImfxOperationsSoap> proxy =
        GetImfxOperationsSoap(Config.Endpoint, Config.Namespace, transport);
    if (!proxy) return fail(GetLangText(IMFX_UNAVAILABLE));

    UI1Response resp;
    QString error;
    const TSoapCall call = proxy->UploadImfx1(req, &resp, &error);
    // A fault or an HTTP error is the service's answer; a missing or unreadable
    // answer after the whole request went out is none.
    if (call == TSoapCall::NoResponse)
        reached = TImfxReach::NoAnswer;
    else if (proxy->LastAnswered())
        reached = TImfxReach::Answered;
    else
        reached = proxy->LastRequestSent() ? TImfxReach::NoAnswer : TImfxReach::NotSent;
    // LastAnswered is checked before LastRequestSent, so a fault or HTTP error counts as Answered
    // even if the upload did not complete.
    switch (call) {
    case TSoapCall::Failed:
        return fail(error);
    case TSoapCall::NoResponse:
        return fail(GetLangText(IMFX_UNAVAILABLE));
    case TSoapCall::Response:
        break;
    }
    *Code = resp.ErrorCode;
    if (resp.ErrorCode != 0) *Text = resp.ErrorMessage;
}
