// The signer of packages for the command line: none until a signing library is wired.
#include "imfxpackage.h"

TImfxSigner CliSigner() { return {}; }
