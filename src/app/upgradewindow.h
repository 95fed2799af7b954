// The small window of a start-up schema upgrade: shown before the main window
// while a pending descriptor is applied, saying that the database is being
// upgraded (or that another workstation is upgrading it) with the progress.
#pragma once

#include "schemapatch.h"

#include <QDialog>
#include <functional>

class QLabel;
class QProgressBar;
class TdmRemote;

class TfrmUpgrade : public QDialog {
    Q_OBJECT
public:
    explicit TfrmUpgrade(QWidget* Parent = nullptr);

    // Shows the state (the upgrade runs on a worker while the window is up).
    void ShowState(const TUpgradeState& State);

    QLabel* lblText = nullptr;
    QProgressBar* Bar = nullptr;
};

// Applies the pending descriptor of the database, with the window on screen
// from the first step on (none when there is nothing to do). Seen hears of
// every change of the window (for tests). The result as ApplySchemaDescriptor's.
int ApplyStartupUpgrade(TdmRemote& Remote, QString* Error,
                        const std::function<void(const TfrmUpgrade&)>& Seen = {});
