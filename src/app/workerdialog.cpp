/*
 * Runs a job on a TWorker behind an application-modal dialog with a text, a bar and a cancel
 * button. The constructor wires the worker's Progress signal to the bar and its Finished signal to
 * setting FDone and accepting. Run starts the job and blocks in exec. Until FDone is set, the
 * cancel button, Escape and the close button all go through Cancel, which stops the worker once
 * and leaves the dialog up until Finished arrives.
 */
#include "workerdialog.h"

#include "langtext.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

TWorkerDialog::TWorkerDialog(QWidget* Parent, TWorker& Worker, const QString& Title,
                             const QString& Text)
    : QDialog(Parent), FWorker(Worker) {
    setObjectName(QStringLiteral("WorkerDialog"));
    setWindowTitle(Title);
    setWindowModality(Qt::ApplicationModal);
    auto* v = new QVBoxLayout(this);
    lblText = new QLabel(Text, this);
    Bar = new QProgressBar(this);
    Bar->setRange(0, 0); // busy until the job tells its size
    Bar->setMinimumWidth(320);
    btnCancel = new QPushButton(GetLangText("Отменить|Скасувати"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnCancel);
    v->addWidget(lblText);
    v->addWidget(Bar);
    v->addLayout(buttons);
    connect(btnCancel, &QPushButton::clicked, this, &TWorkerDialog::Cancel);
    connect(&FWorker, &TWorker::Progress, this, [this](qint64 Done, qint64 Total) {
        if (Total <= 0) return;
        // A non-positive total keeps the busy bar. Otherwise Done is scaled to tenths of a percent
        // and clamped: 250 of 1000 gives 250, and 1500 of 1000 gives 1000.
        Bar->setRange(0, 1000);
        Bar->setValue(int(qBound(qint64(0), Done * 1000 / Total, qint64(1000))));
    });
    connect(&FWorker, &TWorker::Finished, this, [this] {
        FDone = true;
        accept();
    });
}

bool TWorkerDialog::Run(TWorker::TJob Job) {
    if (!FWorker.Start(std::move(Job))) return false;
    exec();
    // exec has returned because Finished accepted the dialog; waiting here means the worker is
    // idle again before Run reports true.
    FWorker.Wait();
    return true;
}

void TWorkerDialog::Cancel() {
    // Repeated clicks, or Escape after a cancel, do nothing, so Stop is asked for at most once.
    if (FDone || FCancelled) return;
    FCancelled = true;
    btnCancel->setEnabled(false);
    lblText->setText(GetLangText("Отмена…|Скасування…"));
    FWorker.Stop();
}

void TWorkerDialog::reject() {
    if (FDone)
        QDialog::reject();
    else
        Cancel();
}

void TWorkerDialog::closeEvent(QCloseEvent* e) {
    if (FDone) {
        QDialog::closeEvent(e);
        return;
    }
    e->ignore();
    Cancel();
}
