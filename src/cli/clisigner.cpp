// The signing library's services for the command line: none until a library is wired.
#include "exchangereport.h"
#include "imfxpackage.h"

TImfxSigner CliSigner() { return {}; }
TSignedOpener CliSignedOpener() { return {}; }
