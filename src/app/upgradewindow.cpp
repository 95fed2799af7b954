#include "upgradewindow.h"

#include "dmremote.h"
#include "langtext.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <memory>

TfrmUpgrade::TfrmUpgrade(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("frmUpgrade"));
    setWindowTitle(GetLangText("Обновление базы данных|Оновлення бази даних"));
    // Closing it would not stop the upgrade: it has no close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* v = new QVBoxLayout(this);
    lblText = new QLabel(this);
    lblText->setObjectName(QStringLiteral("lblText"));
    lblText->setMinimumWidth(380);
    lblText->setWordWrap(true);
    Bar = new QProgressBar(this);
    Bar->setObjectName(QStringLiteral("Bar"));
    v->addWidget(lblText);
    v->addWidget(Bar);
}

void TfrmUpgrade::ShowState(const TUpgradeState& State) {
    if (State.waiting) {
        lblText->setText(GetLangText("База данных обновляется на другом рабочем месте. Ожидание...|"
                                     "База даних оновлюється на іншому робочому місці. Очікування..."));
        Bar->setRange(0, 0);
    } else {
        QString text = GetLangText("Обновляется структура базы данных. Подождите, пожалуйста...|"
                                   "Оновлюється структура бази даних. Зачекайте, будь ласка...");
        if (!State.table.isEmpty())
            text += u'\n' + LangFormat("Таблица %s|Таблиця %s", {State.table});
        lblText->setText(text);
        // Steps unknown yet: a busy bar.
        Bar->setRange(0, State.total);
        Bar->setValue(State.done);
    }
    if (!isVisible()) {
        show();
        raise();
    }
    // The upgrade runs on this thread: the window is drawn now or not at all.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

int ApplyStartupUpgrade(TdmRemote& Remote, QString* Error, const std::function<void(const TfrmUpgrade&)>& Seen) {
    std::unique_ptr<TfrmUpgrade> window;
    const auto progress = [&](const TUpgradeState& State) {
        if (!window)
            window = std::make_unique<TfrmUpgrade>();
        window->ShowState(State);
        if (Seen)
            Seen(*window);
    };
    const int rc = ApplySchemaDescriptor(Remote, kCertAlias, kSchemaDescriptorFile, Error, nullptr, progress);
    if (window)
        window->close();
    return rc;
}
