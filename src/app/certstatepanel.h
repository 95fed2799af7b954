// Beside the editor: where the certificate it holds stands with customs (icon
// and text as the list shows them) and its history, every send and reply,
// newest first. A reply's line opens that reply's report.
#pragma once

#include "certstate.h"

#include <QFrame>
#include <QList>

class QLabel;
class QListWidget;
class QListWidgetItem;
class TdmRemote;

class TCertStatePanel : public QFrame {
    Q_OBJECT
public:
    explicit TCertStatePanel(QWidget* Parent = nullptr);

    // The database client; the process-wide one when null.
    void SetRemote(TdmRemote* Remote) { FRemote = Remote; }
    // Reads the state and history of CorId; 0 (not stored yet) shows none.
    void ShowCert(int CorId);
    // Reads them again for the certificate shown.
    void Refresh() { ShowCert(FCorId); }
    int CorId() const { return FCorId; }
    // Every text again in the interface language, from what was read.
    void ApplyLanguage();

    QLabel* StateLabel() const { return FState; }
    QListWidget* History() const { return FHistory; }

private:
    void Redraw();
    void OpenReply(QListWidgetItem* Item);
    TdmRemote* Remote() const;

    TdmRemote* FRemote = nullptr;
    int FCorId = 0;
    bool FRead = false; // FStatus and FEvents hold what was read
    QString FError;
    TCertStatus FStatus;
    QList<TCertEvent> FEvents;
    QLabel* FTitle;
    QLabel* FIcon;
    QLabel* FState;
    QLabel* FHistoryTitle;
    QListWidget* FHistory;
};
