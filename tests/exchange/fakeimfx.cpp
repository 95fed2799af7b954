/*
 * Starts an external test-server process on an OS-chosen port and reads its first stdout line to
 * learn the endpoint it listens on. Tests then count the "holding request" lines it writes to
 * stderr and write newlines to its stdin. Log and WaitForHeld append to the same stderr buffer
 * FErr.
 */
#include "fakeimfx.h"

#include <QTcpServer>

TFakeImfx::TFakeImfx(const QString& Mode, const QString& SaveDir, const QStringList& Extra) {
    QStringList args{"--port", "0",     "--mode",
                     Mode,     "--key", PELMO_TEST_KEYS "/test-pub2-private.pem"};
    if (!SaveDir.isEmpty()) args << "--save-dir" << SaveDir;
    FProcess.start(PELMO_FAKEIMFX, args + Extra);
    // If the process fails to start, FEndpoint stays empty.
    if (!FProcess.waitForStarted(30000)) return;
    QByteArray out;
    while (!out.contains('\n') && FProcess.state() == QProcess::Running) {
        FProcess.waitForReadyRead(30000);
        out += FProcess.readAllStandardOutput();
    }
    // A stdout line "listening X" yields FEndpoint "X", since mid(10) skips the ten-character
    // prefix.
    const QByteArray line = out.left(out.indexOf('\n')).trimmed();
    if (line.startsWith("listening ")) FEndpoint = QString::fromUtf8(line.mid(10));
}

TFakeImfx::~TFakeImfx() {
    if (FProcess.state() != QProcess::NotRunning) {
        FProcess.kill();
        FProcess.waitForFinished(30000);
    }
}

QString TFakeImfx::Log() {
    FErr += FProcess.readAllStandardError();
    return QString::fromUtf8(FErr);
}

bool TFakeImfx::WaitForHeld(int Count) {
    FProcess.setReadChannel(QProcess::StandardError);
    // At most 600 waits of 100 ms each, so about 60 seconds in total.
    for (int i = 0; i < 600 && FErr.count("fakeimfx: holding request") < Count; ++i) {
        FProcess.waitForReadyRead(100);
        FErr += FProcess.readAllStandardError();
    }
    return FErr.count("fakeimfx: holding request") >= Count;
}

void TFakeImfx::Release() {
    FProcess.write("\n");
    FProcess.waitForBytesWritten(30000);
}

// Listening on port 0 lets the OS pick a free loopback port. The server is closed so the caller
// can bind that port number.
quint16 UnusedLoopbackPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}
