// The modal progress of a job on a worker: a text, a bar and a cancel button
// that asks the job to stop. The dialog stays until the job has ended, so the
// window behind takes no command meanwhile.
#pragma once

#include "worker.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

class TWorkerDialog : public QDialog {
    Q_OBJECT
public:
    TWorkerDialog(QWidget* Parent, TWorker& Worker, const QString& Title, const QString& Text);

    // Starts Job on the worker and shows the dialog until the job has ended;
    // false when the worker was busy and nothing ran.
    bool Run(TWorker::TJob Job);
    bool Cancelled() const { return FCancelled; }

    QLabel* lblText = nullptr;
    QProgressBar* Bar = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    void reject() override; // Escape and the close button cancel; the dialog waits for the job
    void closeEvent(QCloseEvent* e) override;

private:
    void Cancel();
    TWorker& FWorker;
    bool FDone = false;
    bool FCancelled = false;
};
