// print-pdf: renders a stored certificate (mode 1 data only, 2 blank only, 3
// data on the blank, the default) or its statement (0 by destination, 1 EFTA,
// 2 EU) to a PDF at true size on A4, on the configured database, without a
// display. Goods that do not fit fail it unless --partial asks for the print
// without them.
#include "certsplit.h"
#include "cli.h"
#include "dmremote.h"
#include "goodsfit.h"
#include "langtext.h"
#include "mainparams.h"
#include "msghook.h"
#include "pdfpages.h"
#include "render.h"

#include <climits>
#include <cstdio>

int RunPrintPdf(const QStringList& args) {
    const TCliArgs a(args,
                     {QStringLiteral("--cert"), QStringLiteral("--mode"),
                      QStringLiteral("--statement"), QStringLiteral("--out")},
                     {QStringLiteral("--partial")});
    int cert = 0, mode = 3, statement = -1;
    const QString out = a.Value(QStringLiteral("--out"));
    const bool modeGiven = a.Has(QStringLiteral("--mode"));
    const bool statementGiven = a.Has(QStringLiteral("--statement"));
    if (!a.Valid() || !a.Number(QStringLiteral("--cert"), 1, INT_MAX, cert) || out.isEmpty() ||
        (modeGiven && !a.Number(QStringLiteral("--mode"), 1, 3, mode)) ||
        (statementGiven && !a.Number(QStringLiteral("--statement"), 0, 2, statement)) ||
        (modeGiven && statementGiven))
        return CliUsage();
    CliFailOnMessages();
    if (!CliOpenConfigured()) return cliFailed;
    QString error;
    TCertRenderer renderer(*TdmRemote::Instance(), cert);
    TPrintPages pages;
    TStatementGeometry g; // A4, 10 mm margins
    bool ok = false;
    if (statement >= 0)
        ok = BuildStatementPages(renderer, pages, statement, g);
    else
        ok = BuildCertificatePages(renderer, pages, mode);
    if (!ok) {
        CliFail(QStringLiteral("certificate %1 not rendered: %2")
                    .arg(cert)
                    .arg(GetLangText(renderer.LastError())));
        return cliFailed;
    }
    const QList<int>& leftOut = renderer.GoodsLeftOutNumbers();
    const bool partial = a.Has(QStringLiteral("--partial"));
    if (!leftOut.isEmpty() && !partial) {
        CliFail(LangFormat(
            QStringLiteral(
                "сертификат %d: товары %s не помещаются в графу товаров, файл не записан "
                "(перенесите их: split --cert %d; напечатать без них: --partial)|"
                "сертифікат %d: товари %s не вміщуються у графу товарів, файл не записано "
                "(перенесіть їх: split --cert %d; надрукувати без них: --partial)"),
            {cert, GoodsItemsText(leftOut), cert}));
        return cliFailed;
    }
    // The paper it would be printed on; the statement text fills its margins.
    TPdfPaper paper;
    paper.WidthMM = g.PaperWidthMM;
    paper.HeightMM = g.PaperHeightMM;
    paper.Margins = {g.MarginTop, g.MarginRight, g.MarginBottom, g.MarginLeft};
    paper.TrueSize = true;
    if (!SavePagesAsPdf(pages, out, &error, &paper)) {
        CliFail(GetLangText(error));
        return cliFailed;
    }
    std::printf("pelmo-admin: %d page(s) written to %s\n", int(pages.size()), qPrintable(out));
    if (!leftOut.isEmpty())
        std::printf("%s\n", qPrintable(LangFormat(
                                QStringLiteral("pelmo-admin: не напечатано товаров: %d (%s)|"
                                               "pelmo-admin: не надруковано товарів: %d (%s)"),
                                {int(leftOut.size()), GoodsItemsText(leftOut)})));
    return cliDone;
}
