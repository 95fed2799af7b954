#include "mainfrm.h"

#include "formsettings.h"
#include "langtext.h"

#include <QCloseEvent>
#include <QLabel>

TMainFrm::TMainFrm(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("MainFrm"));
    setWindowTitle(QStringLiteral("Pelmo"));
    auto* label = new QLabel(GetLangText("Сертификаты EUR.1|Сертифікати EUR.1"), this);
    label->setAlignment(Qt::AlignCenter);
    setCentralWidget(label);
    resize(1000, 700);
    FPrivate = LoadFormSettings(this, QStringLiteral("main"));
}

void TMainFrm::closeEvent(QCloseEvent* event) {
    SaveFormSettings(this, QStringLiteral("main"), FPrivate);
    event->accept();
}
