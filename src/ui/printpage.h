// The print page: the page images previewed on the default printer's paper
// inside the margins, with zoom, one or two pages, magnifier and hand cursors,
// a one-centimetre grid, page navigation, printing through the print dialog,
// printer set-up and saving as PDF.
#pragma once

#include "previewprinter.h"
#include "render.h"

#include <QWidget>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QPrintDialog;
class QRadioButton;
class QScrollArea;
class QSpinBox;
class QToolButton;
class TdmRemote;

class TPrintPage;

// What the preview keeps between runs.
struct TPrintChoices {
    int ZoomPage = 0; // index of the zoom list: 0 whole page, 1 page width, then percentages
    int Pages = 1;    // 1 or 2 side by side
    bool Grid = false;
    int Cursor = 1; // 1 magnifier, 2 hand
    int MarginTop = 0, MarginRight = 0, MarginBot = 0, MarginLeft = 0;
};

// A paint box of the preview (PB1, PB2).
class TPreviewBox : public QWidget {
    Q_OBJECT
public:
    TPreviewBox(TPrintPage* Owner, int Index, QWidget* Parent);
    int Index() const { return FIndex; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    TPrintPage* FOwner;
    int FIndex; // 0: PageNo, 1: the page after it
};

class TPrintPage : public QWidget {
    Q_OBJECT
public:
    // Printer metrics are read from the default printer when one exists.
    explicit TPrintPage(QWidget* Parent = nullptr);
    ~TPrintPage() override;

    // The database the certificates come from (the process-wide client by default).
    void SetDatabase(TdmRemote* Remote) { FRemote = Remote; }
    // Handlers of the controls act only once the owner has finished initialising.
    void SetInitialized(bool On) { FInitialized = On; }
    // The preview boxes take the picture of the chosen cursor.
    void SetCursors();
    bool Initialized() const { return FInitialized; }

    // Rebuild PrintPages and show the first page; false (pages left empty)
    // when the sheet could not be drawn.
    bool BuildCertificatePages(int CorId, int Mode);
    bool BuildStatementPages(int CorId, int Kind);
    // Replaces the pages (already rendered elsewhere) and shows the first.
    void SetPages(TPrintPages Pages);
    int PageCount() const { return int(PrintPages.size()); }
    // The print mode of the last build (a statement shows 3).
    int PrintMode() const { return FPrintMode; }
    // Goods items of the last build that did not fit into their area, and the
    // last one that did (sheet pixels of the first page; marked in the
    // preview only, never printed).
    int GoodsLeftOut() const { return FGoodsLeftOut; }
    QRect GoodsMark() const { return FGoodsMark; }

    // Captions, hints and the zoom list in the interface language.
    void ApplyLanguage();
    // Relayout after a change of zoom, page view, paper or size.
    void ScrollPagesResize();
    void UpdatePageNavigation();
    // Paper the preview shows: the printer's, or A4 when there is none.
    const TPreviewPrinter& Paper() const;
    TMargins Margins() const;
    TStatementGeometry StatementGeometry() const;

    // Commands.
    void btnCertPrintClick();
    void btnPrinterClick();
    void btnSaveAsPdfClick();
    bool SaveAsPdf(const QString& FileName);
    void btnFirstPageClick();
    void btnPrevPageClick();
    void btnNextPageClick();
    void btnLastPageClick();
    void SetPageNo(int No);

    // Seams for tests and embedding: how the print dialog is run (accepted:
    // true) and how the PDF file name is asked (empty: cancelled).
    void SetPrintDialogRunner(std::function<bool(QPrintDialog&)> Run) {
        RunPrintDialog = std::move(Run);
    }
    void SetPdfFileNameAsker(std::function<QString()> Ask) { AskPdfFileName = std::move(Ask); }

    static QCursor ZoomCursor();
    static QCursor HandCursor();

    // The preview's stored choices: zoom item, pages side by side, grid, cursor, margins.
    TPrintChoices Choices() const;
    // The zoom item itself: the fit buttons follow it at every layout.
    void ApplyChoices(const TPrintChoices& Choices);

    const TPrintPages& Pages() const { return PrintPages; }
    // The page shown first (0: none).
    int CurrentPageNo() const { return PageNo; }
    // The default printer's metrics; null when there is no printer.
    const TPreviewPrinter* Printer() const { return PreviewPrinter.get(); }
    // The scale of the page images shown.
    double ShownZoom() const { return Zoom; }
    // A drag of the hand cursor is under way.
    bool Dragging() const { return Moving; }

Q_SIGNALS:
    // New pages were built and shown (the owner switches to its print state).
    void PagesBuilt();

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    friend class TPreviewBox;
    std::function<bool(QPrintDialog&)> RunPrintDialog;
    std::function<QString()> AskPdfFileName;

    TPrintPages PrintPages;
    int PageNo = 0;
    std::unique_ptr<TPreviewPrinter> PreviewPrinter;
    double Zoom = 1.0;
    bool Moving = false;
    int DownX = 0, DownY = 0;

    QComboBox* cbZoom = nullptr;
    QRadioButton* rbFitPage = nullptr;
    QRadioButton* rbFitWidth = nullptr;
    QRadioButton* rbOnePage = nullptr;
    QRadioButton* rbTwoPages = nullptr;
    QRadioButton* rbZoomCursor = nullptr;
    QRadioButton* rbHandCursor = nullptr;
    QCheckBox* cbGrid = nullptr;
    QSpinBox* edTopMargin = nullptr;
    QSpinBox* edRightMargin = nullptr;
    QSpinBox* edBotMargin = nullptr;
    QSpinBox* edLeftMargin = nullptr;
    QLabel* lbBrowse = nullptr;
    QToolButton* btnFirstPage = nullptr;
    QToolButton* btnPrevPage = nullptr;
    QToolButton* btnNextPage = nullptr;
    QToolButton* btnLastPage = nullptr;
    QToolButton* btnSaveAsPdf = nullptr;
    QScrollArea* ScrollPages = nullptr;
    QWidget* ContainPanel = nullptr;
    QWidget* PagePanel = nullptr;
    QWidget* PagePanel2 = nullptr;
    TPreviewBox* PB1 = nullptr;
    TPreviewBox* PB2 = nullptr;

    void PBPaint(TPreviewBox* Box, QPainter& P);
    void PBMouseDown(TPreviewBox* Box, QMouseEvent* e);
    void PBMouseMove(TPreviewBox* Box, QMouseEvent* e);
    void PBMouseUp();
    void ZoomBoxChange();
    void rbOnePageClick();
    double ZoomFactor() const;
    bool TwoPagesShown() const;
    void RepaintBoxes();
    void AfterBuild(bool Ok, const TCertRenderer* Renderer);
    // With goods left out of the pages: Question asked, true for yes.
    bool ConfirmGoodsLeftOut(const char* Question);
    void DrawGoodsMark(QPainter& P, const QRect& Sheet, const QRectF& Target) const;

    TdmRemote* FRemote = nullptr;
    bool FInitialized = false;
    int FPrintMode = 3;
    int FGoodsLeftOut = 0;
    QRect FGoodsMark;
    TPreviewPrinter FNominal{false}; // A4 at 600 dpi when no printer exists
};
