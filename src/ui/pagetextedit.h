// The text box of the document editor: the document laid out on pages of the
// chosen paper at the chosen zoom, page boundaries and margin frame drawn.
#pragma once

#include "docpage.h"

#include <QImage>
#include <QTextEdit>

class TPageTextEdit : public QTextEdit {
    Q_OBJECT
public:
    static constexpr int kMinZoom = 25;
    static constexpr int kMaxZoom = 500;

    explicit TPageTextEdit(QWidget* parent = nullptr);

    const TDocPageSetup& PageSetup() const { return FSetup; }
    void SetPageSetup(const TDocPageSetup& Setup);
    int Zoom() const { return FZoom; }
    void SetZoom(int Percent);
    // Page view (pages on a grey desk) or the plain view that wraps at the window.
    bool PageView() const { return FPageView; }
    void SetPageView(bool On);
    // Zoom at which a whole page, or the page width, fits the window.
    int FitPageZoom() const;
    int FitWidthZoom() const;

    int PageCount() const;
    int CaretPage() const;   // 1-based, the page of the caret
    int VisiblePage() const; // 1-based, the page at the middle of the window
    // Layout height of one page (0 in the plain view).
    double PageHeight() const;
    // Re-lays the document out after it was replaced or reloaded.
    void Relayout();

Q_SIGNALS:
    void ZoomChanged(int Percent);
    void PageChanged(int Page, int Pages);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    double Dpi() const { return 96.0 * FZoom / 100.0; }
    void ApplyLayout();
    void KeepPageSize();
    void KeepScrollRange();
    void ReportPage(bool Scrolled);

    QImage FDevice{1, 1, QImage::Format_RGB32};
    TDocPageSetup FSetup;
    int FZoom = 100;
    bool FPageView = true;
    bool FApplying = false;
    int FLastPage = 0;
    int FLastPages = 0;
};
