// A window's placement and private name=value pairs in its own settings section.
#pragma once

#include "formstore.h"
#include "mainparams.h"

#include <QRect>
#include <QString>
#include <QStringList>

class QWidget;

void SaveFormSettings(QWidget* Form, const QString& Section, const QStringList& PrivateList,
                      bool PlacementOnly = false);

// Restores the placement in the screen's work area and returns the section's
// private pairs. The work area may be given (tests, a chosen screen).
QStringList LoadFormSettings(QWidget* Form, const QString& Section, bool DefaultRibbonTabs = true,
                             const QRect& WorkArea = {});

// Start-up: placement restored into Form, pairs read, the signing library folder taken
// from "EdsSettings". The caller applies the language, the controls and the skin.
TMainParams LoadMainParams(QWidget* Form);
// Closing: placement and pairs of section "main", then the signing library folder.
void SaveMainParams(QWidget* Form, const TMainParams& Params);
