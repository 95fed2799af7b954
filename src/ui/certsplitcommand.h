// "Продолжить на новом сертификате" of the editor: the goods of the
// certificate being edited that do not fit its printed goods box go on on a
// new certificate (certsplit.h), which the editor then opens.
#pragma once

#include <QString>
#include <functional>
#include <optional>

class TEditorPage;
class TdmRemote;

// How many goods items of stored certificate CorId fit its printed goods box
// (the print layout is not the editor's to know); nullopt with a bilingual
// Error when that cannot be told.
using TGoodsThatFit = std::function<std::optional<int>(int CorId, QString* Error)>;

// Unsaved changes are saved first (a refused save stops the command). Every
// refusal or failure is shown once, the success too. Answers the new
// certificate's id, now open in the editor, or 0.
int RunSplitCommand(TEditorPage& Editor, TdmRemote& Remote, const TGoodsThatFit& Fit);
