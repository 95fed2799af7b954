// The signing library's services for the command line.
#include "edslibrary.h"
#include "exchangereport.h"
#include "imfxpackage.h"

#include <memory>
#include <optional>

TImfxSigner CliSigner() {
    return EdsSignFiles;
}

TImfxSigner CliBatchSigner() {
    // Read when the first package is signed: no key is asked for a batch
    // that signs nothing. A key that could not be read is not tried again
    // for every certificate; each one fails with that reason.
    auto key = std::make_shared<std::optional<QString>>();
    return [key](const QStringList& Files, const QString& Ext, QString* Error) {
        if (!*key) {
            QString error;
            if (EdsReadKey(&error))
                *key = QString();
            else
                *key = error.isEmpty() ? QStringLiteral("signing failed") : error;
        }
        if (!(*key)->isEmpty()) {
            if (Error) *Error = **key;
            return false;
        }
        for (const QString& file : Files)
            if (!EdsSignFile(file, EdsChangeFileExt(file, Ext), Error)) return false;
        return true;
    };
}

TSignedOpener CliSignedOpener() {
    return [](const QString& Signed, const QString& Target, QString* Error) {
        return EdsOpenSigned(Signed, Target, true, Error);
    };
}
