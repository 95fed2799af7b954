// print-pdf: renders a stored certificate (mode 1 data only, 2 blank only, 3
// data on the blank, the default) or its statement (0 by destination, 1 EFTA,
// 2 EU) to a PDF at true size on A4, on the configured database, without a
// display. Goods that do not fit fail it unless --partial asks for the print
// without them. Several certificates (--cert again and again, or --found) go
// to one file each in --out-dir.
#include "certsplit.h"
#include "clibatch.h"
#include "dmremote.h"
#include "goodsfit.h"
#include "langtext.h"
#include "mainparams.h"
#include "msghook.h"
#include "pdfpages.h"
#include "render.h"

#include <climits>
#include <cstdio>

namespace {

struct TPdfJob {
    int Mode = 3, Statement = -1;
    bool Partial = false;
};

struct TPdfDone {
    int Pages = 0;
    QList<int> LeftOut; // goods not printed (--partial)
};

// Renders certificate Cert and writes it to Out; the reason when it did not.
QString printOne(int Cert, const QString& Out, const TPdfJob& Job, TPdfDone& Done) {
    TCertRenderer renderer(*TdmRemote::Instance(), Cert);
    TPrintPages pages;
    TStatementGeometry g; // A4, 10 mm margins
    bool ok = false;
    if (Job.Statement >= 0)
        ok = BuildStatementPages(renderer, pages, Job.Statement, g);
    else
        ok = BuildCertificatePages(renderer, pages, Job.Mode);
    if (!ok)
        return QStringLiteral("certificate %1 not rendered: %2")
            .arg(Cert)
            .arg(GetLangText(renderer.LastError()));
    const QList<int>& leftOut = renderer.GoodsLeftOutNumbers();
    if (!leftOut.isEmpty() && !Job.Partial)
        return LangFormat(
            QStringLiteral(
                "сертификат %d: товары %s не помещаются в графу товаров, файл не записан "
                "(перенесите их: split --cert %d; напечатать без них: --partial)|"
                "сертифікат %d: товари %s не вміщуються у графу товарів, файл не записано "
                "(перенесіть їх: split --cert %d; надрукувати без них: --partial)"),
            {Cert, GoodsItemsText(leftOut), Cert});
    // The paper it would be printed on; the statement text fills its margins.
    TPdfPaper paper;
    paper.WidthMM = g.PaperWidthMM;
    paper.HeightMM = g.PaperHeightMM;
    paper.Margins = {g.MarginTop, g.MarginRight, g.MarginBottom, g.MarginLeft};
    paper.TrueSize = true;
    QString error;
    if (!SavePagesAsPdf(pages, Out, &error, &paper)) return GetLangText(error);
    Done.Pages = int(pages.size());
    Done.LeftOut = leftOut;
    return {};
}

QString leftOutText(const QList<int>& LeftOut) {
    return LangFormat(QStringLiteral("не напечатано товаров: %d (%s)|"
                                     "не надруковано товарів: %d (%s)"),
                      {int(LeftOut.size()), GoodsItemsText(LeftOut)});
}

int printBatch(const TCliSelection& Selection, const QString& Dir, const TPdfJob& Job) {
    QList<TBatchItem> certs;
    if (!Selection.Resolve(certs)) return cliFailed;
    return TCliBatch().Run(certs, [&](TBatchItem& Cert) {
        const QString file = CliCertFile(Dir, Cert, QStringLiteral(".pdf"));
        TPdfDone done;
        if (!CliWriteWhole(
                file,
                [&](const QString& Part, QString& Reason) {
                    Reason = printOne(Cert.CorId, Part, Job, done);
                    return Reason.isEmpty();
                },
                Cert.Reason))
            return false;
        QString line = QStringLiteral("pelmo-admin: %1: %2 page(s) written to %3")
                           .arg(CliCertName(Cert))
                           .arg(done.Pages)
                           .arg(file);
        if (!done.LeftOut.isEmpty()) line += QStringLiteral("; ") + leftOutText(done.LeftOut);
        TCliBatch::Done(line);
        return true;
    });
}

} // namespace

int RunPrintPdf(const QStringList& args) {
    const TCliArgs a(args,
                     TCliSelection::Options() +
                         QStringList{QStringLiteral("--mode"), QStringLiteral("--statement"),
                                     QStringLiteral("--out"), QStringLiteral("--out-dir")},
                     {QStringLiteral("--partial")}, false, {QStringLiteral("--cert")});
    TPdfJob job;
    const QString out = a.Value(QStringLiteral("--out"));
    const QString dir = a.Value(QStringLiteral("--out-dir"));
    const bool modeGiven = a.Has(QStringLiteral("--mode"));
    const bool statementGiven = a.Has(QStringLiteral("--statement"));
    job.Partial = a.Has(QStringLiteral("--partial"));
    if (!a.Valid() || (modeGiven && !a.Number(QStringLiteral("--mode"), 1, 3, job.Mode)) ||
        (statementGiven && !a.Number(QStringLiteral("--statement"), 0, 2, job.Statement)) ||
        (modeGiven && statementGiven))
        return CliUsage();
    CliFailOnMessages();
    TCliSelection selection;
    // One file, or a folder for one or more.
    if (!selection.Read(a) || out.isEmpty() == dir.isEmpty() ||
        (selection.IsBatch() && dir.isEmpty()))
        return CliUsage();
    if (!dir.isEmpty()) {
        if (!CliCheckOutDir(dir) || !CliOpenConfigured()) return cliFailed;
        return printBatch(selection, dir, job);
    }
    const int cert = selection.FirstId();
    if (!CliOpenConfigured()) return cliFailed;
    TPdfDone done;
    const QString error = printOne(cert, out, job, done);
    if (!error.isEmpty()) {
        CliFail(error);
        return cliFailed;
    }
    std::printf("pelmo-admin: %d page(s) written to %s\n", done.Pages, qPrintable(out));
    if (!done.LeftOut.isEmpty())
        std::printf("pelmo-admin: %s\n", qPrintable(leftOutText(done.LeftOut)));
    return cliDone;
}
