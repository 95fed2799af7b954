#include "imfxservice.h"

#include "imfxcrypto.h"
#include "imfxproxy.h"
#include "langtext.h"

void CallImfxService(const TExchangeConfig& Config, const QString& FileName,
                     const QByteArray& Content, const TImfxCallOptions& Options, QString* Text,
                     int* Code) {
    Text->clear();
    *Code = 0;
    auto fail = [&](const QString& Message) {
        *Text = Message;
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
    transport.TimeoutMs = Options.TimeoutMs > 0 ? Options.TimeoutMs : Config.TimeoutSec * 1000;
    transport.Progress = Options.Progress;
    transport.CaFile = Options.CaFile;
    const std::unique_ptr<ImfxOperationsSoap> proxy =
        GetImfxOperationsSoap(Config.Endpoint, Config.Namespace, transport);
    if (!proxy) return fail(GetLangText(IMFX_UNAVAILABLE));

    UI1Response resp;
    QString error;
    switch (proxy->UploadImfx1(req, &resp, &error)) {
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
