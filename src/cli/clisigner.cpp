// The signing library's services for the command line.
#include "edslibrary.h"
#include "exchangereport.h"
#include "imfxpackage.h"

TImfxSigner CliSigner() {
    return EdsSignFiles;
}

TSignedOpener CliSignedOpener() {
    return [](const QString& Signed, const QString& Target, QString* Error) {
        return EdsOpenSigned(Signed, Target, true, Error);
    };
}
