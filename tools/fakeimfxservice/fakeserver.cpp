/*
 * Serves UploadImfx1 SOAP calls over HTTP or HTTPS on loopback. OnConnection collects each
 * socket's bytes until the headers and a Content-Length body are complete. Handle logs the
 * request, optionally saves it and picks an answer by the configured mode. For the modes that read
 * the request, Process checks the SOAPAction, the envelope, the key id, the decryption and the ZIP
 * content. Answer writes one HTTP response and closes the connection, while the
 * anonymous-namespace helpers build the SOAP response and fault envelopes with pugixml.
 */
#include "fakeserver.h"

#include "imfxdecrypt.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>
#include <cstring>
#include <memory>
#include <pugixml.hpp>
#include <utility>
#include <zip.h>

namespace {

// Upper bound on an accepted Content-Length (256 MiB); a larger declared body is answered with 400
// before any of it is buffered further.
constexpr qsizetype MAX_REQUEST = 256 * 1024 * 1024;

// Strips any namespace prefix after the last colon, so "s:Envelope" gives "Envelope"; a null node
// has an empty name and yields "".
const char* LocalName(const pugi::xml_node& Node) {
    const char* colon = std::strrchr(Node.name(), ':');
    return colon ? colon + 1 : Node.name();
}

// First element child whose local name matches, ignoring prefixes; returns a null node when none
// matches or Parent is null, so calls can be chained without checks.
pugi::xml_node Child(const pugi::xml_node& Parent, const char* Name) {
    for (pugi::xml_node n = Parent.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_element && std::strcmp(LocalName(n), Name) == 0) return n;
    return {};
}

// The namespace in force on a node (default namespace or its prefix's).
QString NamespaceOf(const pugi::xml_node& Node) {
    // The prefix is taken up to the first colon, so "x:req" looks for "xmlns:x" and an unprefixed
    // name looks for "xmlns"; the search climbs through ancestors and returns an empty string when
    // no declaration is found.
    const char* colon = std::strchr(Node.name(), ':');
    const std::string attr = colon
                                 ? "xmlns:" + std::string(Node.name(), size_t(colon - Node.name()))
                                 : std::string("xmlns");
    for (pugi::xml_node n = Node; n; n = n.parent())
        if (pugi::xml_attribute a = n.attribute(attr.c_str())) return QString::fromUtf8(a.value());
    return {};
}

// True only when the bytes open as a consistent ZIP archive (ZIP_CHECKCONS) with at least one
// entry; the buffer source does not free Data (flag 0).
bool IsZipPackage(const QByteArray& Data) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src =
        zip_source_buffer_create(Data.constData(), zip_uint64_t(Data.size()), 0, &err);
    zip_t* za = src ? zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &err) : nullptr;
    if (!za) {
        // On open failure the source is still ours to free; on success zip_discard releases it
        // along with the archive.
        if (src) zip_source_free(src);
        zip_error_fini(&err);
        return false;
    }
    const bool ok = zip_get_num_entries(za, 0) > 0;
    zip_discard(za);
    zip_error_fini(&err);
    return ok;
}

// Serialises the document without indentation, as UTF-8, into a QByteArray through a custom
// pugixml writer.
QByteArray Xml(const pugi::xml_document& Doc) {
    struct Sink : pugi::xml_writer {
        QByteArray Out;
        void write(const void* data, size_t size) override {
            Out.append(static_cast<const char*>(data), qsizetype(size));
        }
    } sink;
    Doc.save(sink, "", pugi::format_raw, pugi::encoding_utf8);
    return sink.Out;
}

// Adds the XML declaration and a SOAP 1.1 envelope, and returns the empty Body for the caller to
// fill.
pugi::xml_node NewEnvelope(pugi::xml_document& Doc) {
    pugi::xml_node decl = Doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "utf-8";
    pugi::xml_node env = Doc.append_child("s:Envelope");
    env.append_attribute("xmlns:s") = "http://schemas.xmlsoap.org/soap/envelope/";
    return env.append_child("s:Body");
}

// The response wrapper carries the configured namespace as its default namespace; ErrorMessage is
// omitted when Message is empty, so a plain success has only ErrorCode 0.
QByteArray ResponseXml(const QString& Namespace, int Code, const QString& Message) {
    pugi::xml_document doc;
    pugi::xml_node wrapper = NewEnvelope(doc).append_child("UploadImfx1Response");
    wrapper.append_attribute("xmlns") = Namespace.toUtf8().constData();
    pugi::xml_node result = wrapper.append_child("UploadImfx1Result");
    result.append_child("ErrorCode").text().set(Code);
    if (!Message.isEmpty())
        result.append_child("ErrorMessage").text().set(Message.toUtf8().constData());
    return Xml(doc);
}

QByteArray FaultXml(const QString& Text) {
    pugi::xml_document doc;
    // Always reports faultcode s:Server, whatever the cause.
    pugi::xml_node fault = NewEnvelope(doc).append_child("s:Fault");
    fault.append_child("faultcode").text().set("s:Server");
    fault.append_child("faultstring").text().set(Text.toUtf8().constData());
    return Xml(doc);
}

// simplified() turns every run of whitespace, line breaks included, into one space, and those
// spaces are then removed, so wrapped base64 decodes; any invalid character yields an empty array,
// which the later decryption rejects.
QByteArray Base64(const pugi::xml_node& Node) {
    QByteArray text(Node.child_value());
    text = text.simplified().replace(' ', QByteArray());
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

} // namespace

TFakeImfxServer::TFakeImfxServer(const TFakeSettings& Settings, QObject* Parent)
    : QObject(Parent), FSettings(Settings) {
    // Without a certificate path the server speaks plain HTTP; the key path alone does not switch
    // on TLS.
    if (FSettings.TlsCert.isEmpty())
        FServer = std::make_unique<QTcpServer>();
    else
        FServer = std::make_unique<QSslServer>();
    // A TLS connection is pending only once its handshake is done.
    connect(FServer.get(), &QTcpServer::pendingConnectionAvailable, this,
            &TFakeImfxServer::OnConnection);
}

bool TFakeImfxServer::Listen(quint16 Port) {
    // Only the TLS server needs the certificate and key; a plain server goes straight to listen.
    if (auto* ssl = qobject_cast<QSslServer*>(FServer.get())) {
        QFile cert(FSettings.TlsCert), key(FSettings.TlsKey);
        if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) return false;
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setLocalCertificate(QSslCertificate(&cert, QSsl::Pem));
        conf.setPrivateKey(QSslKey(&key, QSsl::Rsa, QSsl::Pem));
        // An unparsable PEM gives a null certificate or key, so a readable but wrong file also
        // makes Listen fail.
        if (conf.localCertificate().isNull() || conf.privateKey().isNull()) return false;
        ssl->setSslConfiguration(conf);
    }
    // Binds to loopback only; port 0 lets the system pick one, which Port() then reports.
    return FServer->listen(QHostAddress::LocalHost, Port);
}

void TFakeImfxServer::OnConnection() {
    // Drains every pending connection, since one signal can stand for several.
    while (QTcpSocket* socket = FServer->nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Per-socket receive buffer, shared with the lambda so it lives as long as the connection.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0) {
                // Headers still unterminated after 64 KiB end the connection without an answer.
                if (buffer->size() > 64 * 1024) socket->abort();
                return;
            }
            const QByteArray head = buffer->left(end);
            qsizetype length = -1;
            // A Content-Length appearing more than once keeps the last value; a missing or
            // non-numeric one stays negative or becomes 0.
            for (const QByteArray& line : head.split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            if (length < 0 || length > MAX_REQUEST) {
                Answer(socket, 400, QByteArray());
                return;
            }
            // Waits for more data until the whole body is in: with end 100 and length 50, 154
            // buffered bytes are needed.
            if (buffer->size() - end - 4 < length) return;
            const QByteArray body = buffer->mid(end + 4, length);
            buffer->clear();
            // One request per connection: later bytes are ignored since the answer closes the
            // socket anyway.
            disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
            Handle(socket, head, body);
        });
    }
}

void TFakeImfxServer::Handle(QTcpSocket* Socket, const QByteArray& Head, const QByteArray& Body) {
    // Numbers requests from 1 across all connections; the number names the saved request file and
    // the log lines.
    const int number = ++FRequests;
    QByteArray action;
    for (const QByteArray& line : Head.split('\n'))
        if (line.toLower().startsWith("soapaction:")) action = line.mid(11).trimmed();
    QTextStream(stderr) << "fakeimfx: request " << number << ", " << Body.size() << " bytes, mode "
                        << FSettings.Mode << Qt::endl;
    if (!FSettings.SaveDir.isEmpty()) {
        // The raw SOAP body is saved as request-N.xml before any mode decides the answer, so even
        // dropped requests are kept.
        QFile f(QDir(FSettings.SaveDir).filePath(QString("request-%1.xml").arg(number)));
        if (f.open(QIODevice::WriteOnly)) f.write(Body);
    }
    // The modes drop, fault, big and garbage answer without looking at the request.
    if (FSettings.Mode == "drop") {
        Socket->abort();
        return;
    }
    if (FSettings.Mode == "fault") {
        Answer(Socket, 500,
               FaultXml(FSettings.Message.isEmpty() ? "Server was unable to process request."
                                                    : FSettings.Message));
        return;
    }
    if (FSettings.Mode == "big") {
        // A well-formed answer padded far beyond any real one.
        QByteArray xml = ResponseXml(FSettings.Namespace, 0, QString());
        // The 64 MiB comment goes before the envelope and after the XML declaration, so the
        // document stays well-formed.
        xml.insert(xml.indexOf("<s:Envelope"), "<!--" + QByteArray(64 * 1024 * 1024, ' ') + "-->");
        Answer(Socket, 200, xml);
        return;
    }
    if (FSettings.Mode == "garbage") {
        Answer(Socket, 200, "<html><body>Service Unavailable</body></html>");
        return;
    }
    int code = 0;
    QString message;
    bool fault = false;
    Process(action, Body, &code, &message, &fault);
    // Modes error and message only replace a successful result; a request that failed its checks
    // keeps its own code or fault.
    if (!fault && code == 0) {
        if (FSettings.Mode == "error") {
            code = FSettings.Code;
            message = FSettings.Message.isEmpty() ? "Документ відхилено" : FSettings.Message;
        } else if (FSettings.Mode == "message") {
            message = FSettings.Message.isEmpty() ? "Прийнято до обробки" : FSettings.Message;
        }
    }
    const QByteArray xml =
        fault ? FaultXml(message) : ResponseXml(FSettings.Namespace, code, message);
    const int status = fault ? 500 : 200;
    if (FSettings.Mode == "slow") {
        // QPointer becomes null if the socket is deleted during the delay, which the timer lambda
        // checks before answering.
        QPointer<QTcpSocket> socket(Socket);
        QTimer::singleShot(FSettings.DelayMs, this, [this, socket, status, xml] {
            if (socket && socket->state() == QAbstractSocket::ConnectedState)
                Answer(socket, status, xml);
        });
        return;
    }
    if (FSettings.Mode == "hold") {
        // The test knows the whole request is here once this line is out.
        FHeld.append({QPointer<QTcpSocket>(Socket), status, xml});
        QTextStream(stderr) << "fakeimfx: holding request " << number << Qt::endl;
        return;
    }
    Answer(Socket, status, xml);
}

void TFakeImfxServer::ReleaseHeld() {
    // FHeld is emptied before sending, so answers held during the loop wait for the next release.
    const QList<THeld> held = std::exchange(FHeld, {});
    for (const THeld& h : held)
        if (h.Socket && h.Socket->state() == QAbstractSocket::ConnectedState)
            Answer(h.Socket, h.Status, h.Xml);
    QTextStream(stderr) << "fakeimfx: released " << held.size() << Qt::endl;
}

void TFakeImfxServer::Process(const QByteArray& SoapAction, const QByteArray& Body, int* Code,
                              QString* Message, bool* Fault) {
    // The expected header includes its double quotes; with namespace "urn:x/" it is
    // "urn:x/UploadImfx1" in quotes.
    const QByteArray expected = '"' + (FSettings.Namespace + "UploadImfx1").toUtf8() + '"';
    if (SoapAction != expected) {
        *Fault = true;
        *Message = "Server did not recognize the value of HTTP Header SOAPAction: " +
                   QString::fromUtf8(SoapAction);
        return;
    }
    pugi::xml_document doc;
    pugi::xml_node env;
    // On a parse failure env stays null, every Child below returns null and the check that follows
    // reports a fault.
    if (doc.load_buffer(Body.constData(), size_t(Body.size()))) env = doc.document_element();
    const pugi::xml_node op = Child(Child(env, "Body"), "UploadImfx1");
    const pugi::xml_node req = Child(op, "req");
    // Checks run in order: SOAPAction and envelope shape give faults, then a wrong key id gives
    // code 3, failed decryption code 2 and non-ZIP content code 4.
    if (std::strcmp(LocalName(env), "Envelope") != 0 || !req ||
        NamespaceOf(op) != FSettings.Namespace || NamespaceOf(req) != FSettings.Namespace) {
        *Fault = true;
        *Message = "Server was unable to read request.";
        return;
    }
    if (QString::fromUtf8(Child(req, "CryptKeyID").child_value()) != FSettings.CryptKeyID) {
        *Code = 3;
        *Message = "Unknown CryptKeyID";
        return;
    }
    QByteArray aesKey, package;
    // Only a 32-byte session key is accepted before the content is decrypted with the configured
    // IV.
    if (!DecryptSessionKey(FSettings.PrivateKeyPem, Base64(Child(req, "SessionKey")), &aesKey) ||
        aesKey.size() != 32 ||
        !DecryptContent(aesKey, FSettings.IV, Base64(Child(req, "Content")), &package)) {
        *Code = 2;
        *Message = "Помилка дешифрування вхідного повідомлення";
        return;
    }
    if (!IsZipPackage(package)) {
        *Code = 4;
        *Message = "Not a package";
        return;
    }
    // Backslashes become slashes so only the last path component survives: "C:\\in\\a.imfx" gives
    // "a.imfx".
    QString name =
        QFileInfo(QString::fromUtf8(Child(req, "FileName").child_value()).replace('\\', '/'))
            .fileName();
    // Empty names and names starting with a dot, including "." and "..", are stored as
    // unnamed.imfx.
    if (name.isEmpty() || name.startsWith('.')) name = "unnamed.imfx";
    if (!FSettings.SaveDir.isEmpty()) {
        QFile f(QDir(FSettings.SaveDir).filePath(name));
        // A short write counts as failure, and the client gets a fault rather than an error code.
        if (!f.open(QIODevice::WriteOnly) || f.write(package) != package.size()) {
            *Fault = true;
            *Message = "Cannot store " + name;
            return;
        }
    }
    QTextStream(stderr) << "fakeimfx: received " << name << ", " << package.size() << " bytes"
                        << Qt::endl;
}

void TFakeImfxServer::Answer(QTcpSocket* Socket, int Status, const QByteArray& Xml) {
    // Any status other than 200 or 500 is labelled Bad Request, which fits the 400 sent from
    // OnConnection.
    const char* reason = Status == 200   ? "OK"
                         : Status == 500 ? "Internal Server Error"
                                         : "Bad Request";
    QByteArray out = "HTTP/1.1 " + QByteArray::number(Status) + ' ' + reason +
                     "\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
                     QByteArray::number(Xml.size()) + "\r\nConnection: close\r\n\r\n" + Xml;
    Socket->write(out);
    // disconnectFromHost closes only after the written bytes have been sent, and Connection: close
    // tells the client not to reuse the socket.
    Socket->disconnectFromHost();
}
