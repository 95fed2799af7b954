// pelmo-fakeimfx: the customs web service's stand-in on 127.0.0.1, for tests
// and demonstrations. Prints "listening <endpoint>" once it accepts calls.
#include "exchangeconfig.h"
#include "fakeserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTextStream>
#include <unistd.h>

// Parses the options, loads the exchange configuration and the private key, builds the server
// settings, starts listening and runs the event loop. Setup errors exit with 2, and a failure to
// listen exits with 1.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser cmd;
    cmd.setApplicationDescription(
        "Local fake of the customs web service (UploadImfx1), loopback only.");
    cmd.addHelpOption();
    const QCommandLineOption port("port", "Port on 127.0.0.1; 0 picks a free one.", "n", "0");
    const QCommandLineOption mode(
        "mode",
        "ok, message, error, fault, slow, hold (the answer waits for a line on "
        "standard input), drop, garbage or big (a 64 MB answer).",
        "mode", "ok");
    const QCommandLineOption code("code", "ErrorCode of mode error.", "n", "12");
    const QCommandLineOption message(
        "message", "ErrorMessage (message, error) or faultstring (fault).", "text");
    const QCommandLineOption delay("delay", "Delay of mode slow in milliseconds.", "ms", "5000");
    const QCommandLineOption save("save-dir", "Folder for the decrypted packages and the requests.",
                                  "dir");
    const QCommandLineOption config(
        "config", "exchange.xml for namespace, IV and key id (default: the built-in sample).",
        "file", EXCHANGE_CONFIG_BUILTIN);
    const QCommandLineOption key("key", "Private key (PEM) matching the configuration's PUB2.",
                                 "file", PELMO_FAKEIMFX_KEY);
    const QCommandLineOption tlsCert("tls-cert", "Speak https with this certificate (PEM).",
                                     "file");
    const QCommandLineOption tlsKey("tls-key", "The certificate's private key (PEM, RSA).", "file");
    cmd.addOptions({port, mode, code, message, delay, save, config, key, tlsCert, tlsKey});
    cmd.process(app);

    QTextStream err(stderr);
    TExchangeConfig cfg;
    QString error;
    if (!LoadExchangeConfigFile(cmd.value(config), &cfg, &error)) {
        err << error << Qt::endl;
        return 2;
    }
    // PUB2 supplies the IV and CryptKeyID the server expects, and the key file must be its private
    // counterpart.
    const TImfxKey* pub2 = cfg.FindKey("PUB2");
    QFile keyFile(cmd.value(key));
    if (!pub2 || !keyFile.open(QIODevice::ReadOnly)) {
        err << "fakeimfx: no PUB2 key in " << cmd.value(config) << " or cannot read "
            << cmd.value(key) << Qt::endl;
        return 2;
    }
    const QStringList modes{"ok",   "message", "error",   "fault", "slow",
                            "hold", "drop",    "garbage", "big"};
    // The mode is checked here because TFakeImfxServer treats any unknown mode like ok.
    if (!modes.contains(cmd.value(mode))) {
        err << "fakeimfx: unknown mode " << cmd.value(mode) << Qt::endl;
        return 2;
    }

    TFakeSettings s;
    s.Mode = cmd.value(mode);
    // A non-numeric code or delay becomes 0 through toInt.
    s.Code = cmd.value(code).toInt();
    s.Message = cmd.value(message);
    s.DelayMs = cmd.value(delay).toInt();
    s.SaveDir = cmd.value(save);
    s.PrivateKeyPem = keyFile.readAll();
    s.IV = pub2->IV;
    s.CryptKeyID = pub2->CryptKeyID;
    s.Namespace = cfg.Namespace;
    s.TlsCert = cmd.value(tlsCert);
    s.TlsKey = cmd.value(tlsKey);

    TFakeImfxServer server(s);
    if (!server.Listen(quint16(cmd.value(port).toUInt()))) {
        err << "fakeimfx: cannot listen on 127.0.0.1:" << cmd.value(port)
            << " or read the TLS files" << Qt::endl;
        return 1;
    }
    // Mode hold: each line on standard input releases the answers held so far.
    QSocketNotifier release(0, QSocketNotifier::Read);
    release.setEnabled(s.Mode == "hold");
    QObject::connect(&release, &QSocketNotifier::activated, &server, [&release, &server] {
        char buf[256];
        // End of input or a read error disables the notifier so it does not fire again without
        // end; the held answers are still released that time.
        if (::read(0, buf, sizeof buf) <= 0) release.setEnabled(false);
        server.ReleaseHeld();
    });
    // Printed only after Listen succeeds, so with port 0 the line carries the real port, and
    // waiting tests can take it as the signal that calls are accepted.
    QTextStream(stdout) << "listening " << server.Scheme() << "://127.0.0.1:" << server.Port()
                        << "/ImfxOperations.asmx" << Qt::endl;
    return app.exec();
}
