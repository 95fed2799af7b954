/*
 * Counts how many goods rows, as they are being edited, would be left out of a certificate's goods
 * area, and reports the same counts for a stored certificate. TGoodsFitCheck keeps the certificate
 * kind set by SetCertificate. LoadTemplate reads that kind's layout from cert_types once and finds
 * its first printable type-7 element. Layout then turns each line into a record and hands the
 * records to LayoutGoods on a throwaway picture painter. StoredGoodsFit instead draws the whole
 * sheet through TCertRenderer and reads the counts the renderer leaves.
 */
#include "goodsfit.h"

#include "certrepository.h"
#include "dmremote.h"
#include "langtext.h"
#include "render.h"

#include <QPainter>
#include <QPicture>

// An unchanged CorId returns at once, with no query. A new certificate (CorId 0 or less), or a
// CorId the repository has no kind for, gets kind 1.
void TGoodsFitCheck::SetCertificate(int CorId) {
    if (CorId == FCorId) return;
    FCorId = CorId;
    FCorType = 1;
    if (CorId > 0) FCorType = TCertRepository(FRemote).CertType(CorId).value_or(FCorType);
}

bool TGoodsFitCheck::LoadTemplate() {
    // FCorId starts at -1, so a check made before any certificate is set is treated as a new
    // certificate of kind 1.
    if (FCorId < 0) SetCertificate(0);
    // The result is cached per kind, failures included: a layout that could not be read, or has no
    // goods table, is not read again until the kind changes.
    if (FLoaded && FLoadedType == FCorType) return FGoods != nullptr;
    FLoaded = true;
    FLoadedType = FCorType;
    FGoods = nullptr;
    TTable types;
    if (!FRemote.OpenTable(types, QStringLiteral("cert_types"), kCertAlias, QString(), true) ||
        !types.Locate(QStringLiteral("cor_type"), FCorType) ||
        !ReadLayoutTemplate(types.AsString(QStringLiteral("print_mask")), ReferencePpi(),
                            FTemplate))
        return false;
    // Only the first printable type-7 element counts. Its index bounds the font replay in Layout.
    for (size_t i = 0; i < FTemplate.elems.size(); ++i)
        if (FTemplate.elems[i].element == 7 && FTemplate.elems[i].printable) {
            FGoods = &FTemplate.elems[i];
            FGoodsIndex = i;
            break;
        }
    return FGoods != nullptr;
}

std::optional<TGoodsLayout> TGoodsFitCheck::Layout(const QString& CorLang,
                                                   const QList<TGoodsLine>& Lines) {
    if (!LoadTemplate()) return std::nullopt;
    // Measured as the sheet is drawn: the same device and the font the
    // elements before the goods table leave in force.
    QPicture pic;
    QPainter p(&pic);
    p.setFont(DefaultSheetFont());
    QColor color = Qt::black;
    // The bound includes the goods element itself, so its own font changes also apply.
    for (size_t i = 0; i <= FGoodsIndex; ++i)
        ApplyTemplateFont(p, color, FTemplate.elems[i].fonts);
    std::vector<TGoodsRecord> records;
    records.reserve(size_t(Lines.size()));
    const QStringList fields = GoodsFieldsOf(*FGoods);
    // The number field takes the row's place from 1, whatever the line holds: three lines print 1,
    // 2 and 3.
    for (qsizetype r = 0; r < Lines.size(); ++r) {
        TGoodsRecord rec;
        // A field the lines do not carry prints empty: the editor holds no more.
        for (const QString& f : fields)
            rec.insert(f,
                       PrintValue(f.compare(QLatin1String(kGoodsNumField), Qt::CaseInsensitive) == 0
                                      ? QVariant(int(r) + 1)
                                      : Lines[r].Value(f)));
        records.push_back(rec);
    }
    // Nothing drawn on the picture is kept; it only gives the painter a device to measure with.
    std::optional<TGoodsLayout> out = LayoutGoods(p, *FGoods, CorLang, records);
    p.end();
    return out;
}

int TGoodsFitCheck::LeftOut(const QString& CorLang, const QList<TGoodsLine>& Lines) {
    const std::optional<TGoodsLayout> l = Layout(CorLang, Lines);
    // A missing layout also gives 0, the same as when every row fits.
    return l ? l->LeftOut() : 0;
}

QString GoodsLeftOutText(int LeftOut) {
    // Zero or a negative count gives an empty text, which clears the message.
    if (LeftOut <= 0) return {};
    return LangFormat(
        QStringLiteral("Не помещается в графу товаров: %d|Не вміщується у графу товарів: %d"),
        {LeftOut});
}

std::optional<TStoredGoodsFit> StoredGoodsFit(TdmRemote& Remote, int CorId, QString* Error) {
    TCertRenderer r(Remote, CorId);
    TPrintPages pages;
    // The sheet is drawn as data on a blank. On failure the renderer's own error text is passed
    // on.
    if (!r.MakePrintablePage(pages, pmDataOnBlank, false)) {
        if (Error) *Error = r.LastError();
        return std::nullopt;
    }
    TStoredGoodsFit fit;
    fit.Items = r.GoodsItems();
    // For example, 12 items with 3 left out gives Fitted 9.
    fit.Fitted = r.GoodsItems() - r.GoodsLeftOut();
    fit.LeftOut = r.GoodsLeftOutNumbers();
    return fit;
}
