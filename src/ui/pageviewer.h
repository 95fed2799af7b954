// A page file at full size: images, and PDF pages one at a time.
#pragma once

#include <QDialog>

class QLabel;
class QScrollArea;
class QSpinBox;

class TfrmPageViewer : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPageViewer(const QString& FileName, QWidget* parent = nullptr);

    QString FileName() const { return FFileName; }
    int PageCount() const { return FPageCount; }
    // Shows page Page (from 0); false when it cannot be shown.
    bool ShowPage(int Page);
    QLabel* Picture = nullptr;
    QSpinBox* PageBox = nullptr;

private:
    QString FFileName;
    int FPageCount = 0;
    QScrollArea* FArea = nullptr;
};
