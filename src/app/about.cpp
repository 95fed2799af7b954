/*
 * A frameless, always-on-top dialog showing the program name, version and link, used both as the
 * About box and as the start-up splash. A timer started by Execute drives Tick, which closes the
 * dialog after the splash time or after the About box's single long interval. In splash mode the
 * first tick also posts a message to the target object. The link label changes its style and opens
 * the URL through an event filter.
 */
#include "about.h"

#include "appevents.h"
#include "langtext.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

QString TfrmAbout::VersionText() {
    return LangFormat("Версия: %s|Версія: %s", {QStringLiteral(PELMO_VERSION)});
}

TfrmAbout::TfrmAbout(bool Splash, QObject* Target, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      FSplash(Splash), FTarget(Target) {
    setObjectName(QStringLiteral("frmAbout"));
    setFixedSize(410, 260);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xf4, 0xf6, 0xf9));
    setPalette(pal);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(24, 24, 24, 18);
    auto* title = new QLabel(QStringLiteral("PELMO"), this);
    QFont f = title->font();
    f.setPointSizeF(f.pointSizeF() * 2.4);
    f.setBold(true);
    title->setFont(f);
    title->setStyleSheet(QStringLiteral("color: rgb(1, 116, 177);"));
    auto* sub = new QLabel(
        GetLangText("Сертификаты происхождения EUR.1|Сертифікати походження EUR.1"), this);
    lblVersion = new QLabel(VersionText(), this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblUrl = new QLabel(QString::fromLatin1(kUrl), this);
    lblUrl->setObjectName(QStringLiteral("lblUrl"));
    lblUrl->setCursor(Qt::PointingHandCursor);
    lblUrl->setStyleSheet(QStringLiteral("color: rgb(1, 116, 177);"));
    lblUrl->installEventFilter(this);
    v->addWidget(title);
    v->addWidget(sub);
    v->addStretch(1);
    v->addWidget(lblVersion);
    v->addWidget(lblUrl);
    FTimer = new QTimer(this);
    // A splash ticks every 100 ms so it can count up to its close. The About box's only tick,
    // after 20 s, closes it.
    FTimer->setInterval(Splash ? 100 : 20000);
    connect(FTimer, &QTimer::timeout, this, &TfrmAbout::Tick);
    if (QScreen* s = screen()) move(s->geometry().center() - rect().center());
}

int TfrmAbout::Execute() {
    FTimer->start();
    const int rc = exec();
    FTimer->stop();
    return rc;
}

void TfrmAbout::Tick() {
    FElapsed += FTimer->interval();
    // FElapsed grows by the interval on each tick. A splash reaches 2500 ms on its 25th tick, the
    // first tick above 2400, and closes. A box that is not a splash closes on its first tick.
    if (!FSplash || FElapsed > 2400) {
        accept();
        return;
    }
    // FElapsed equals 100 only on the first splash tick. Because FTarget is a QPointer, a target
    // that has been deleted is skipped.
    if (FElapsed == 100 && FTarget) PostAppMessage(FTarget, WM_LISTCONTROL, 0, 0);
}

void TfrmAbout::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TfrmAbout::mousePressEvent(QMouseEvent* e) {
    // A click closes only the About box; the splash stays open until its timer or Escape closes
    // it.
    if (!FSplash) accept();
    QDialog::mousePressEvent(e);
}

bool TfrmAbout::eventFilter(QObject* o, QEvent* e) {
    if (o == lblUrl) {
        if (e->type() == QEvent::Enter) {
            lblUrl->setStyleSheet(
                QStringLiteral("color: palette(highlight); text-decoration: underline;"));
        } else if (e->type() == QEvent::Leave) {
            lblUrl->setStyleSheet(QStringLiteral("color: rgb(1, 116, 177);"));
        } else if (e->type() == QEvent::MouseButtonRelease) {
            // Releasing the mouse on the link opens it, and the event is consumed there.
            QDesktopServices::openUrl(QUrl(QString::fromLatin1(kUrl)));
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}
