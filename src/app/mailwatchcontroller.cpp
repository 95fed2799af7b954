/*
 * Drives a TMailWatch from the mail parameters and turns each finished watch round into what the
 * user sees. Apply works out the interval, loads the exchange configuration, hands the watch its
 * settings and starts it again only when needed. When a round ends, the certificate list is
 * refreshed if anything arrived. Each decision is then sent as a desktop notification and as a
 * Told signal. The decision text names the certificate through CertName when that is set, and
 * otherwise by loading the certificate through the given TdmRemote or the shared instance. Stop
 * runs on application quit and in the destructor, so no round runs past the program's loop.
 */
#include "mailwatchcontroller.h"

#include "certrepository.h"
#include "desktopnotify.h"
#include "dmremote.h"
#include "exchangeconfig.h"
#include "exchangereport.h"
#include "langtext.h"
#include "mailwatch.h"

#include <QCoreApplication>

namespace {

// The interval in seconds; 0 off.
int IntervalOf(const TMailParams& Params) {
    // A zero or negative WatchMinutes turns the watch off, even when the environment variable is
    // set.
    if (Params.WatchMinutes <= 0) return 0;
    bool ok = false;
    // The variable overrides only when it parses as a positive number. With WatchMinutes 5, a
    // value of "30" gives 30 seconds, while "abc" or "0" gives 5 * 60 = 300.
    const int seconds = qEnvironmentVariableIntValue("PELMO_MAIL_WATCH_SECONDS", &ok);
    return ok && seconds > 0 ? seconds : Params.WatchMinutes * 60;
}

} // namespace

TMailWatchController::TMailWatchController(QObject* Parent, std::function<void()> Refresh,
                                           TdmRemote* Remote)
    : QObject(Parent), FWatch(new TMailWatch(this)), FNotifier(new TDesktopNotifier(this)),
      FRefresh(std::move(Refresh)), FRemote(Remote) {
    // The watch uses the same remote as this controller; it may be null here.
    FWatch->SetRemote(Remote);
    connect(FWatch, &TMailWatch::RoundEnded, this, &TMailWatchController::RoundEnded);
    // No round outlives the program's loop.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            &TMailWatchController::Stop);
}

TMailWatchController::~TMailWatchController() {
    // Covers a controller destroyed without quit having been signalled first.
    Stop();
}

bool TMailWatchController::Apply(const TMailParams& Params) {
    // Cleared first, so LastError only ever describes this call.
    FLastError.clear();
    const int seconds = IntervalOf(Params);
    if (seconds <= 0) {
        // No interval: a running watch is stopped, and that counts as success.
        FWatch->Stop();
        return true;
    }
    TExchangeConfig config;
    // A configuration that cannot be loaded also stops any watch already running; the loader fills
    // FLastError.
    if (!LoadExchangeConfig(&config, &FLastError)) {
        FWatch->Stop();
        return false;
    }
    TWatchSettings settings;
    settings.Params = Params;
    // The accepted reply senders come from the configuration's customs addresses together with the
    // parameters.
    settings.Senders = ReplySenders(config.CustomsAddresses(), Params);
    settings.Trust = config.Trust;
    FWatch->SetSettings(settings);
    // The settings are always replaced, but the timer starts again only when it is off or its
    // length changed, so saving the same interval keeps the running schedule.
    if (!FWatch->Active() || FWatch->Interval() != seconds) FWatch->Start(seconds);
    return true;
}

void TMailWatchController::Stop() {
    FWatch->Stop();
}

QString TMailWatchController::DecisionSummary() {
    return GetLangText("Решение таможни|Рішення митниці");
}

QString TMailWatchController::DecisionBody(const TReceivedFile& File) const {
    QString name;
    // CertName takes priority over the database lookup; when it returns an empty name, the "№ id"
    // fallback below is used.
    if (CertName) {
        name = CertName(File.CorId);
    } else if (TdmRemote* remote = FRemote ? FRemote : TdmRemote::Instance()) {
        TCertificate cert;
        // The repository is asked only for a positive id, and a certificate without a number
        // leaves the name empty.
        if (File.CorId > 0 && TCertRepository(*remote).Load(File.CorId, cert) &&
            !cert.Number().isEmpty())
            name = QStringLiteral("№ ") + cert.Number();
    }
    // With no name found, the id stands in, e.g. CorId 42 gives "№ 42".
    return LangFormat("Сертификат %s: %s|Сертифікат %s: %s",
                      {name.isEmpty() ? QStringLiteral("№ %1").arg(File.CorId) : name,
                       CustomsDecisionText(File.ActionCode)});
}

void TMailWatchController::RoundEnded(const TWatchRound& Round) {
    // The list is re-read only when the round actually received files.
    if (!Round.Received.isEmpty() && FRefresh) FRefresh();
    // Each decision gets its own notification and its own Told signal, so several decisions in one
    // round produce several status texts, the last one remaining.
    for (const TReceivedFile& d : Round.Decisions()) {
        const QString body = DecisionBody(d);
        // Without a notification service the status bar still says it.
        FNotifier->Notify(DecisionSummary(), body);
        Q_EMIT Told(body);
    }
}
