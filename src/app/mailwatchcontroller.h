// The main window's mailbox watch: on while the parameters set an interval,
// started again when they change, stopped with the program. What it journals
// is shown on the certificate list at once, and each genuine customs decision
// also as a desktop notification.
#pragma once

#include "mailparams.h"
#include "replyprocessor.h"

#include <QObject>
#include <QString>
#include <functional>

class TDesktopNotifier;
class TMailWatch;
class TdmRemote;
struct TWatchRound;

class TMailWatchController : public QObject {
    Q_OBJECT
public:
    // Refresh: makes the certificate list read its rows again.
    TMailWatchController(QObject* Parent, std::function<void()> Refresh,
                         TdmRemote* Remote = nullptr);
    ~TMailWatchController() override;

    // On with the interval of Params (PELMO_MAIL_WATCH_SECONDS, when set,
    // gives its length in seconds), off without one. False (LastError says
    // why) when the watch cannot run.
    bool Apply(const TMailParams& Params);
    void Stop();
    QString LastError() const { return FLastError; }

    TMailWatch& Watch() const { return *FWatch; }
    // How a decision is told: a title and "Certificate N: decision".
    static QString DecisionSummary();
    QString DecisionBody(const TReceivedFile& File) const;
    // A certificate's name for the user; unset: "№" and its number (its id when it has none).
    std::function<QString(int CorId)> CertName;

Q_SIGNALS:
    // Each decision told; for the status bar.
    void Told(const QString& Text);

private:
    void RoundEnded(const TWatchRound& Round);

    TMailWatch* FWatch;
    TDesktopNotifier* FNotifier;
    std::function<void()> FRefresh;
    TdmRemote* FRemote;
    QString FLastError;
};
