// A local stand-in for the customs web service: answers UploadImfx1 on
// loopback, opening each upload with the test private key.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <memory>

class QTcpSocket;

struct TFakeSettings {
    QString Mode = "ok"; // ok, message, error, fault, slow, hold, drop, garbage, big
    int Code = 12;       // ErrorCode of "error"
    QString Message;     // ErrorMessage of "message"/"error", faultstring of "fault"
    int DelayMs = 5000;  // "slow"
    QString SaveDir;     // decrypted packages and the requests go here when set
    QByteArray PrivateKeyPem;
    QByteArray IV;
    QString CryptKeyID;
    QString Namespace;
    QString TlsCert; // with TlsKey: speak https with this certificate (PEM)
    QString TlsKey;
};

class TFakeImfxServer : public QObject {
    Q_OBJECT
public:
    explicit TFakeImfxServer(const TFakeSettings& Settings, QObject* Parent = nullptr);
    // False when the port is taken or the TLS certificate or key cannot be read.
    bool Listen(quint16 Port);
    quint16 Port() const { return FServer->serverPort(); }
    // Mode "hold": sends the answers held so far.
    void ReleaseHeld();
    QString Scheme() const { return FSettings.TlsCert.isEmpty() ? "http" : "https"; }

private:
    void OnConnection();
    void Handle(QTcpSocket* Socket, const QByteArray& Head, const QByteArray& Body);
    // ErrorCode and ErrorMessage for an upload, after opening and checking it.
    void Process(const QByteArray& SoapAction, const QByteArray& Body, int* Code, QString* Message,
                 bool* Fault);
    void Answer(QTcpSocket* Socket, int Status, const QByteArray& Xml);

    struct THeld {
        QPointer<QTcpSocket> Socket;
        int Status;
        QByteArray Xml;
    };
    QList<THeld> FHeld;
    TFakeSettings FSettings;
    std::unique_ptr<QTcpServer> FServer;
    int FRequests = 0;
};
