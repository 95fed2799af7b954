/*
 * Runs a pending database schema upgrade at start-up and shows its progress in a small dialog that
 * appears only when the first progress state arrives. With a shared connection the upgrade runs on
 * a worker thread with its own client and posts each state back to a local event loop; otherwise,
 * or when no second client opens, it runs on the caller's connection.
 */
#include "upgradewindow.h"

#include "dmremote.h"
#include "langtext.h"
#include "threadclient.h"
#include "worker.h"

#include <QEventLoop>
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
    // Waiting for another workstation shows a busy bar, since a range of 0 to 0 has no steps.
    if (State.waiting) {
        lblText->setText(
            GetLangText("База данных обновляется на другом рабочем месте. Ожидание...|"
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
    // The first state shows and raises the window; later ones only update it.
    if (!isVisible()) {
        show();
        raise();
    }
}

int ApplyStartupUpgrade(TdmRemote& Remote, QString* Error,
                        const std::function<void(const TfrmUpgrade&)>& Seen) {
    // Returns 0 at once when no descriptor is pending, without creating any window.
    if (!SchemaDescriptorPending(Remote, kCertAlias, kSchemaDescriptorFile)) return 0;
    std::unique_ptr<TfrmUpgrade> window;
    const auto progress = [&](const TUpgradeState& State) {
        // The window is created on the first progress call and destroyed with the unique_ptr when
        // the function returns.
        if (!window) window = std::make_unique<TfrmUpgrade>();
        window->ShowState(State);
        if (Seen) Seen(*window);
    };
    const TThreadClientParams params = ThreadClientParams(Remote);
    int rc = 1;
    if (params.Shared) {
        // The upgrade runs on a worker with a client of its own, so the window
        // is drawn while it works; its states come back through this loop.
        QEventLoop loop;
        TWorker worker;
        QObject::connect(&worker, &TWorker::Finished, &loop, &QEventLoop::quit);
        QString error;
        bool opened = false;
        worker.Start([&](TWorker&) {
            const std::unique_ptr<TdmRemote> client = OpenThreadClient(params);
            if (!client->Active()) {
                error = client->LastError();
                return;
            }
            opened = true;
            rc = ApplySchemaDescriptor(*client, kCertAlias, kSchemaDescriptorFile, &error, nullptr,
                                       [&loop, &progress](const TUpgradeState& State) {
                                           // The state is copied into the queued call so that
                                           // progress, which touches widgets, runs on the loop's
                                           // thread and not on the worker.
                                           QMetaObject::invokeMethod(
                                               &loop, [&progress, State] { progress(State); },
                                               Qt::QueuedConnection);
                                       });
        });
        // Input events are held back while the loop runs, so the user cannot act in other windows,
        // but paint events and the queued progress calls are still processed.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        // The worker thread must end before error, opened and rc, which it wrote, are read below.
        worker.Wait();
        if (!opened) // no second connection to be had: upgraded from here, without the window drawn
            rc = ApplySchemaDescriptor(Remote, kCertAlias, kSchemaDescriptorFile, &error, nullptr,
                                       progress);
        // The error is copied out only in this branch; the other branch hands Error to the upgrade
        // directly.
        if (Error) *Error = error;
    } else {
        // A database no other connection sees is upgraded from here.
        rc = ApplySchemaDescriptor(Remote, kCertAlias, kSchemaDescriptorFile, Error, nullptr,
                                   progress);
    }
    if (window) window->close();
    return rc;
}
