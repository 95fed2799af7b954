/*
 * Uploads a built package file to the customs web service and turns the outcome into the delivery
 * result used by the send step. SendPackageBySoap reads the file, calls CallImfxService and
 * records the service code, the message and how far the call got. MakeSoapDelivery wraps it in a
 * TSoapDelivery lambda that maps that record onto TDelivery.
 */
#include "soapsend.h"

#include "langtext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

TSoapSendResult SendPackageBySoap(const QString& PackageFile, const TExchangeConfig& Config,
                                  const TImfxCallOptions& Options) {
    TSoapSendResult result;
    result.FileName = QFileInfo(PackageFile).fileName();
    QFile file(PackageFile);
    // An unreadable or empty file never reaches the network. Reach stays NotSent, so the delivery
    // lambda reports NotSent with this text.
    if (!file.open(QIODevice::ReadOnly) || (result.Package = file.readAll()).isEmpty()) {
        result.Code = IMFX_FAILED;
        result.Text = LangFormat("Не удалось прочитать файл %s|Не вдалося прочитати файл %s",
                                 {QDir::toNativeSeparators(PackageFile)});
        result.Package.clear();
        return result;
    }
    CallImfxService(Config, result.FileName, result.Package, Options, &result.Text, &result.Code,
                    &result.Reach);
    // Sent is true only for code 0; any service code or IMFX_FAILED leaves it false.
    result.Sent = result.Code == 0;
    return result;
}

TSoapDelivery MakeSoapDelivery(const TExchangeConfig& Config, const TImfxCallOptions& Options) {
    // Config and Options are captured by value, so the delivery can outlive the caller's objects.
    return [Config, Options](const QString& PackageFile, int* Code, QString* Error) {
        const TSoapSendResult r = SendPackageBySoap(PackageFile, Config, Options);
        *Code = r.Code;
        *Error = r.Text;
        // The result is Refused only when the service answered. NoAnswer becomes Unknown because
        // the package may have arrived. NotSent, and any Reach not listed, ends at NotSent.
        if (r.Sent) return TDelivery::Delivered;
        switch (r.Reach) {
        case TImfxReach::Answered:
            return TDelivery::Refused;
        case TImfxReach::NoAnswer:
            return TDelivery::Unknown;
        case TImfxReach::NotSent:
            break;
        }
        return TDelivery::NotSent;
    };
}
