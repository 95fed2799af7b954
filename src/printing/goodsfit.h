// The fit check of goods not printed yet: how many of the rows being edited
// would be left out of the goods area of the certificate's layout.
#pragma once

#include "certificate.h"
#include "goodslayout.h"

#include <QList>
#include <QMap>
#include <QVariant>
#include <optional>
#include <vector>

class TdmRemote;

class TGoodsFitCheck {
public:
    explicit TGoodsFitCheck(TdmRemote& Remote) : FRemote(Remote) {}

    // Certificate CorId's layout (0: a new certificate, which gets kind 1).
    // The layout is read once per certificate kind.
    void SetCertificate(int CorId);
    // Lays Lines (as edited, numbered by their place) out in the goods area.
    // nullopt when the layout has no goods table or cannot be read.
    std::optional<TGoodsLayout> Layout(const QString& CorLang, const QList<TGoodsLine>& Lines);
    // The items of Lines left out; 0 when there is nothing to check against.
    int LeftOut(const QString& CorLang, const QList<TGoodsLine>& Lines);

private:
    bool LoadTemplate();

    TdmRemote& FRemote;
    int FCorId = -1;
    int FCorType = 0;
    int FLoadedType = 0;
    bool FLoaded = false;
    TLayoutTemplate FTemplate;
    const TElem* FGoods = nullptr;
    size_t FGoodsIndex = 0;
};

// The status-bar text for LeftOut goods items not fitting; empty for none.
QString GoodsLeftOutText(int LeftOut);

// How the goods of a stored certificate fit the goods area of its printed
// sheet, counted by drawing the sheet as printing does.
struct TStoredGoodsFit {
    int Items = 0;      // goods items of the certificate
    int Fitted = 0;     // the first Fitted items (in number order) are printed
    QList<int> LeftOut; // the numbers of the others
};
// nullopt (with Error, a bilingual text) when the sheet cannot be drawn.
std::optional<TStoredGoodsFit> StoredGoodsFit(TdmRemote& Remote, int CorId,
                                              QString* Error = nullptr);
