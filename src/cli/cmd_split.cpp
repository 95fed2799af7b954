// split: the goods items of a stored certificate that do not fit its printed
// goods box go on on a new certificate (a copy without its number), as the
// editor's command does; refused for a certificate already sent or locked by
// another workstation.
#include "certsplit.h"
#include "cli.h"
#include "dmremote.h"
#include "goodsfit.h"
#include "langtext.h"
#include "mainparams.h"
#include "msghook.h"

#include <climits>
#include <cstdio>

int RunSplit(const QStringList& args) {
    const TCliArgs a(args, {QStringLiteral("--cert")});
    int cert = 0;
    if (!a.Valid() || !a.Number(QStringLiteral("--cert"), 1, INT_MAX, cert)) return CliUsage();
    CliFailOnMessages();
    if (!CliOpenConfigured()) return cliFailed;
    TdmRemote& remote = *TdmRemote::Instance();
    QString error;
    const std::optional<TStoredGoodsFit> fit = StoredGoodsFit(remote, cert, &error);
    if (!fit) {
        CliFail(GetLangText(error));
        return cliFailed;
    }
    const TSplitResult r = SplitCertificate(remote, cert, fit->Fitted);
    const QString text = SplitOutcomeText(r, cert);
    if (r.Outcome == TSplitOutcome::NothingToMove) {
        std::printf("pelmo-admin: %s\n", qPrintable(text));
        return cliDone;
    }
    if (r.Outcome != TSplitOutcome::Split) {
        CliFail(text);
        return cliFailed;
    }
    std::printf("pelmo-admin: %s\n", qPrintable(text));
    // The new one may have more than its own box holds: it can be split in turn.
    if (const std::optional<TStoredGoodsFit> next = StoredGoodsFit(remote, r.NewCorId);
        next && !next->LeftOut.isEmpty())
        std::printf(
            "pelmo-admin: %s\n",
            qPrintable(LangFormat(QStringLiteral("на сертификате %d не помещаются товары %s: "
                                                 "split --cert %d|на сертифікаті %d не вміщуються "
                                                 "товари %s: split --cert %d"),
                                  {r.NewCorId, GoodsItemsText(next->LeftOut), r.NewCorId})));
    return cliDone;
}
