// The main window's parameters in section "main" of the settings file: language,
// zoom, print and preview choices, skin and the exchange settings. Plain values;
// the main window copies them to and from its controls.
#pragma once

#include "mailparams.h"

#include <QString>
#include <QStringList>
#include <cstdint>

inline const QString kMainSection = QStringLiteral("main");
inline const QString kDefaultSkinName = QStringLiteral("Office2010Silver");

struct TMainParams {
    std::uint16_t Language = 1058; // "Current_Language"
    int CurrentZoom = 50;          // zoom bar position, 50..150
    int PrintBlank = 3;            // 1 data only, 2 blank only, 3 data on the blank
    int ZoomPage = 0;              // preview zoom item, 0..11 ("zoompage")
    int Pages = 1;                 // 1 one page, 2 two pages
    bool Grid = false;
    int Cursor = 1;                                                        // 1 magnifier, 2 hand
    int MarginTop = 10, MarginRight = 10, MarginBot = 10, MarginLeft = 10; // mm, -100..100
    QString AppSkinName = kDefaultSkinName;                                // "" is the native style
    // False when the section held no pairs at all: the skin is then left as it is.
    bool ApplySkin = false;
    TMailParams Mail;

    bool operator==(const TMainParams&) const = default;
};

// The values of the stored pairs, in order, names without regard to case; a key
// that is absent keeps its default, and the language stays the current one.
// Odd values are brought into range (a cursor other than 2 is the magnifier, a print
// mode other than 1..3 is 3, "Current_Language" 0 is 1058). Passwords are unprotected.
TMainParams MainParamsFromPairs(const QStringList& Pairs);

// The pairs to store, in their fixed order; passwords protected, "MailTo" left out.
QStringList MainParamsToPairs(const TMainParams& Params);

// "EdsSettings"/"LibraryPath".
QString ReadEdsLibraryPath();
// Stores Dir when it names an existing folder, otherwise removes the key.
void WriteEdsLibraryPath(const QString& Dir);
