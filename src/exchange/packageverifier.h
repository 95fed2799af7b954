// The signatures of an electronic copy checked by the exchange's verifier, for
// the package reader, which may not know the exchange itself.
#pragma once

#include "imfxpackage.h"

// Against the customs authorities of exchange.xml, else the CA file named by
// PELMO_EDS_CAFILE.
TImfxVerifier PackageVerifier();
