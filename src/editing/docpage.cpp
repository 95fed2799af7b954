/*
 * Turns a page set-up into paper terms for a QTextDocument and renders the document.
 * ApplyPageSetup converts millimetres to layout pixels, puts the margins into the root frame and
 * the page size into the document, and the document then paginates itself. PrintTextDocument lays
 * out a clone at a fixed 96 dpi and paints one clipped slice per page onto a paged device, scaled
 * to the device's logical dpi, with optional centred page numbers. SaveDocumentPdf drives that
 * printing into a PDF writer on a side file and renames it into place. SaveDocumentOdt serialises
 * through WriteOdt and writes with QSaveFile.
 */
#include "docpage.h"

#include "langtext.h"
#include "odtwriter.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QImage>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>
#include <QTextFrame>
#include <memory>

namespace {

// Layout resolution of printed copies; the painter scales it to the printer.
constexpr double kLayoutDpi = 96.0;

} // namespace

// Paper size of the id in millimetres; landscape swaps the sides, so A4's 210 × 297 becomes 297 ×
// 210.
QSizeF TDocPageSetup::PageSizeMm() const {
    const QSizeF s = QPageSize(PageSize).size(QPageSize::Millimeter);
    return Orientation == QPageLayout::Landscape ? s.transposed() : s;
}

// There are 25.4 mm to an inch, so 210 mm at 96 dpi is 210 * 96 / 25.4 ≈ 793.7 px.
double PageMmToPx(double Mm, double Dpi) {
    return Mm * Dpi / 25.4;
}

void ApplyPageSetup(QTextDocument& Doc, const TDocPageSetup& Setup, double Dpi) {
    const QSizeF page = Setup.PageSizeMm();
    // The document margin is zeroed, so only the root frame's margins set the page margins.
    Doc.setDocumentMargin(0);
    QTextFrameFormat f = Doc.rootFrame()->frameFormat();
    // Margins are converted at 96 dpi whatever Dpi is, because frame-format lengths are 96-dpi
    // pixels that the layout scales to its device.
    f.setLeftMargin(PageMmToPx(Setup.MarginsMm.left(), 96.0));
    f.setTopMargin(PageMmToPx(Setup.MarginsMm.top(), 96.0));
    f.setRightMargin(PageMmToPx(Setup.MarginsMm.right(), 96.0));
    f.setBottomMargin(PageMmToPx(Setup.MarginsMm.bottom(), 96.0));
    // The format and page size are set only when they differ, so a document that is already set up
    // is not laid out again.
    if (f != Doc.rootFrame()->frameFormat()) Doc.rootFrame()->setFrameFormat(f);
    // The page size is in device pixels at Dpi; with Dpi 96, A4 portrait is about 793.7 × 1122.5.
    const QSizeF px(PageMmToPx(page.width(), Dpi), PageMmToPx(page.height(), Dpi));
    if (Doc.pageSize() != px) Doc.setPageSize(px);
}

bool PrintTextDocument(const QTextDocument& Doc, const TDocPageSetup& Setup,
                       QPagedPaintDevice& Device, QString* Error) {
    // Zero layout margins: the root frame carries the margins, so each painted page starts at the
    // paper's corner.
    Device.setPageLayout(QPageLayout(QPageSize(Setup.PageSize), Setup.Orientation, QMarginsF(),
                                     QPageLayout::Millimeter));
    // A copy laid out at a fixed resolution: the window's zoom does not reach the paper.
    QImage device(1, 1, QImage::Format_RGB32);
    // 96 dpi is 96 / 0.0254 ≈ 3779.5 dots per metre, rounded to 3780.
    device.setDotsPerMeterX(qRound(kLayoutDpi / 0.0254));
    device.setDotsPerMeterY(qRound(kLayoutDpi / 0.0254));
    // The clone takes the image device and the set-up, so the caller's document keeps its own
    // layout; unique_ptr frees it on every return path.
    std::unique_ptr<QTextDocument> doc(Doc.clone());
    doc->documentLayout()->setPaintDevice(&device);
    doc->setUndoRedoEnabled(false);
    ApplyPageSetup(*doc, Setup, kLayoutDpi);
    const QSizeF page = doc->pageSize();
    // At least one page is painted, even when the layout reports none.
    const int pages = std::max(1, doc->pageCount());

    QPainter p;
    if (!p.begin(&Device)) {
        if (Error) *Error = GetLangText("Принтер недоступен|Принтер недоступний");
        return false;
    }
    // Factor from layout units to device units: a 1200-dpi PDF writer gives 1200 / 96 = 12.5.
    const double scale = Device.logicalDpiX() / kLayoutDpi;
    QFont numberFont = doc->defaultFont();
    numberFont.setPointSizeF(10);
    for (int i = 0; i < pages; ++i) {
        // A new page is asked for only between pages, because begin() already supplies the first.
        if (i > 0 && !Device.newPage()) {
            if (Error) *Error = GetLangText("Ошибка печати страницы|Помилка друку сторінки");
            return false;
        }
        p.save();
        p.scale(scale, scale);
        // Page i is the band from i*height to (i+1)*height of the continuous layout. Translating
        // by -top moves that band to the paper origin, and the clip keeps lines of the
        // neighbouring pages off the sheet.
        const QRectF view(0, i * page.height(), page.width(), page.height());
        p.translate(0, -view.top());
        p.setClipRect(view);
        QAbstractTextDocumentLayout::PaintContext ctx;
        ctx.clip = view;
        // Text is drawn in black whatever the screen palette is.
        ctx.palette.setColor(QPalette::Text, Qt::black);
        doc->documentLayout()->draw(&p, ctx);
        p.restore();
        if (Setup.PageNumbers) {
            p.save();
            p.scale(scale, scale);
            // The font is bound to the 96-dpi image, so its point size maps to layout units the
            // same way as the document text does.
            p.setFont(QFont(numberFont, &device));
            p.setPen(Qt::black);
            // The baseline sits FooterMm above the bottom edge; 10 mm is about 37.8 layout px. The
            // number is centred by its advance width.
            const double baseline = page.height() - PageMmToPx(Setup.FooterMm, kLayoutDpi);
            const QString text = QString::number(i + 1);
            p.drawText(
                QPointF((page.width() - p.fontMetrics().horizontalAdvance(text)) / 2, baseline),
                text);
            p.restore();
        }
    }
    // end() reports whether the device finished the output; a failure here is reported as a print
    // error.
    if (!p.end()) {
        if (Error) *Error = GetLangText("Ошибка печати|Помилка друку");
        return false;
    }
    return true;
}

bool SaveDocumentPdf(const QTextDocument& Doc, const TDocPageSetup& Setup, const QString& FileName,
                     QString* Error) {
    // Written beside the target and moved over it only when complete.
    const QString part = FileName + QStringLiteral(".part");
    {
        // The writer is scoped so the file is finished and closed before it is checked and
        // renamed.
        QPdfWriter pdf(part);
        // At 1200 dpi the painter scale in PrintTextDocument is 12.5.
        pdf.setResolution(1200); // a printer's high resolution, as before
        pdf.setTitle(Doc.metaInformation(QTextDocument::DocumentTitle));
        // No error text is asked for from printing: the caller is given the file message instead.
        if (!PrintTextDocument(Doc, Setup, pdf, nullptr)) {
            QFile::remove(part);
            if (Error)
                *Error = LangFormat("Не удалось записать файл %s|Не вдалося записати файл %s",
                                    {FileName});
            return false;
        }
    }
    QFile written(part);
    // A missing or empty part file counts as failure. An existing target is removed first, because
    // QFile::rename does not overwrite. On any failure the part file is deleted.
    if (!written.exists() || written.size() == 0 ||
        (QFile::exists(FileName) && !QFile::remove(FileName)) || !written.rename(FileName)) {
        QFile::remove(part);
        if (Error)
            *Error =
                LangFormat("Не удалось записать файл %s|Не вдалося записати файл %s", {FileName});
        return false;
    }
    return true;
}

bool SaveDocumentOdt(const QTextDocument& Doc, const TDocPageSetup& Setup, const QString& FileName,
                     QString* Error) {
    QByteArray odt;
    // WriteOdt fills Error itself when it fails.
    if (!WriteOdt(Doc, Setup, odt, Error)) return false;
    QSaveFile file(FileName);
    // QSaveFile replaces the target only on commit; a short write also counts as failure.
    if (!file.open(QIODevice::WriteOnly) || file.write(odt) != odt.size() || !file.commit()) {
        // The temporary file is discarded, so an earlier file under that name is left as it was.
        file.cancelWriting();
        if (Error)
            *Error = LangFormat("Не удалось записать файл %s: %s|Не вдалося записати файл %s: %s",
                                {FileName, file.errorString()});
        return false;
    }
    return true;
}
