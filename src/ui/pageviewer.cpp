/*
 * Shows one page file in a closable dialog that deletes itself when closed. The constructor asks
 * PageImageCount how many pages the file has, adds a page spin box only when there is more than
 * one, and puts a centred label inside a scroll area. ShowPage loads a single page and switches
 * the label between that picture and a message. The spin box counts pages from 1 and drives
 * ShowPage, which counts from 0.
 */
#include "pageviewer.h"

#include "langtext.h"
#include "pageimage.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

TfrmPageViewer::TfrmPageViewer(const QString& FileName, QWidget* parent)
    : QDialog(parent), FFileName(FileName) {
    setObjectName(QStringLiteral("frmPageViewer"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QFileInfo(FileName).fileName());
    auto* v = new QVBoxLayout(this);
    // The count is read before the layout is built. With zero or one page, PageBox stays null, so
    // any code that uses it must check for null first.
    FPageCount = PageImageCount(FileName);
    if (FPageCount > 1) {
        auto* h = new QHBoxLayout;
        auto* l = new QLabel(GetLangText("Страница|Сторінка"), this);
        PageBox = new QSpinBox(this);
        PageBox->setObjectName(QStringLiteral("PageBox"));
        PageBox->setRange(1, FPageCount);
        l->setBuddy(PageBox);
        h->addWidget(l);
        h->addWidget(PageBox);
        h->addStretch(1);
        v->addLayout(h);
        // The connection is made after setRange, so clamping the value to 1 calls nothing. The
        // constructor shows page 0 itself at its end.
        connect(PageBox, &QSpinBox::valueChanged, this, [this](int p) { ShowPage(p - 1); });
    }
    FArea = new QScrollArea(this);
    FArea->setAlignment(Qt::AlignCenter);
    Picture = new QLabel(FArea);
    Picture->setObjectName(QStringLiteral("Picture"));
    Picture->setAlignment(Qt::AlignCenter);
    FArea->setWidget(Picture);
    FArea->setWidgetResizable(true);
    v->addWidget(FArea, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    v->addWidget(buttons);
    resize(900, 700);
    ShowPage(0);
}

bool TfrmPageViewer::ShowPage(int Page) {
    // QSize() asks for no particular size, and Page goes to LoadPageImage unchecked. Any null
    // result, whatever its cause, shows the message and returns false.
    const QImage image = LoadPageImage(FFileName, QSize(), Page);
    if (image.isNull()) {
        Picture->setPixmap({});
        Picture->setText(
            GetLangText("Изображение не может быть показано|Зображення не може бути показане"));
        return false;
    }
    Picture->setText({});
    Picture->setPixmap(QPixmap::fromImage(image));
    return true;
}
