// Starts pelmo-fakeimfx on a free loopback port for one test and stops it.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

class TFakeImfx {
public:
    // Mode and further options as on the fake's command line; SaveDir receives
    // the decrypted packages and the raw requests.
    TFakeImfx(const QString& Mode, const QString& SaveDir, const QStringList& Extra = {});
    ~TFakeImfx();
    QString Endpoint() const { return FEndpoint; } // empty when it did not start
    QString Log();
    // Mode "hold": waits (bounded) until Count requests in all are held, and
    // releases the answers held so far.
    bool WaitForHeld(int Count);
    void Release();

private:
    QProcess FProcess;
    QString FEndpoint;
    QByteArray FErr;
};

// A loopback port nothing listens on (taken and released at once).
quint16 UnusedLoopbackPort();
