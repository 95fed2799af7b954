/*
 * Builds the libetpan mail stream that every session runs over: a TCP socket with time-outs, and a
 * GnuTLS session on top when TLS is wanted. tcpConnect opens the socket and handshake sets up a
 * verified TLS session on it, both keeping their state in a TStreamData. The driver table g_driver
 * hands that data to libetpan, whose reads and writes go to the plain socket or to the TLS record
 * layer depending on whether a session exists. MailConnect runs MailRuntimeInit first and does the
 * handshake at once for implicit TLS. For STARTTLS, MailStartTls runs the same handshake later on
 * the same data.
 */
#include "mailtls.h"

#include "langtext.h"

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <libetpan/libetpan.h>

#include <QHostAddress>
#include <QVariantList>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// One connection: the socket, and the TLS session once it is up.
struct TStreamData {
    // Set to -1 once lowClose has closed the socket, so lowFree does not close it a second time.
    int fd = -1;
    // Null while the stream is plain. lowRead and lowWrite choose the socket or the TLS path on
    // this alone. handshake sets it and closeTls clears it.
    gnutls_session_t session = nullptr;
    gnutls_certificate_credentials_t cred = nullptr;
    // How long lowRead waits for data after GnuTLS asks for a retry. MailConnect sets it from
    // TimeoutSec, so 30 s gives 30000.
    int timeoutMs = 30000;
    // Every close goes through closeSocket, so the descriptor attached in tcpConnect is detached
    // from this cutter before it is closed.
    std::shared_ptr<TConnectionCutter> cutter;
};

void closeSocket(int fd, const std::shared_ptr<TConnectionCutter>& cutter) {
    if (cutter) cutter->Detach(fd);
    ::close(fd);
}

TStreamData* dataOf(mailstream_low* s) {
    return static_cast<TStreamData*>(s->data);
}

// The descriptor travels in the transport pointer as an integer. MSG_NOSIGNAL makes a write to a
// closed peer fail with an error instead of raising SIGPIPE.
ssize_t pushNoSignal(gnutls_transport_ptr_t p, const void* buf, size_t len) {
    return ::send(static_cast<int>(reinterpret_cast<intptr_t>(p)), buf, len, MSG_NOSIGNAL);
}

ssize_t pullSocket(gnutls_transport_ptr_t p, void* buf, size_t len) {
    return ::recv(static_cast<int>(reinterpret_cast<intptr_t>(p)), buf, len, 0);
}

// GnuTLS calls this to wait for input. GNUTLS_INDEFINITE_TIMEOUT becomes -1, which waits with no
// limit. Poll's result passes through as is: above zero when ready, 0 on time-out, below zero on
// error.
int pullTimeout(gnutls_transport_ptr_t p, unsigned int ms) {
    pollfd pfd{static_cast<int>(reinterpret_cast<intptr_t>(p)), POLLIN, 0};
    return ::poll(&pfd, 1, ms == GNUTLS_INDEFINITE_TIMEOUT ? -1 : static_cast<int>(ms));
}

// On a plain stream, recv is retried after a signal interrupt, and any other error becomes -1. A
// return of 0 (the peer closed) is passed on unchanged.
ssize_t lowRead(mailstream_low* s, void* buf, size_t count) {
    TStreamData* d = dataOf(s);
    if (!d->session) {
        for (;;) {
            const ssize_t r = ::recv(d->fd, buf, count, 0);
            if (r < 0 && errno == EINTR) continue;
            return r < 0 ? -1 : r;
        }
    }
    for (;;) {
        const ssize_t r = gnutls_record_recv(d->session, buf, count);
        // A message of the TLS layer itself (a session ticket) was taken in:
        // wait for the data proper, but no longer than the time-out.
        if (r == GNUTLS_E_INTERRUPTED || r == GNUTLS_E_AGAIN) {
            pollfd p{d->fd, POLLIN, 0};
            // Data GnuTLS already holds is read at once without polling. Otherwise, no data within
            // timeoutMs ends the read with -1.
            if (gnutls_record_check_pending(d->session) == 0 && ::poll(&p, 1, d->timeoutMs) <= 0)
                return -1;
            continue;
        }
        // A peer that closes without a TLS close alert is reported as an ordinary end of stream
        // (0), not as an error.
        if (r == GNUTLS_E_PREMATURE_TERMINATION) return 0;
        return r < 0 ? -1 : r;
    }
}

// Mirrors lowRead. TLS writes are retried only after an interrupt, and every other negative code
// becomes -1.
ssize_t lowWrite(mailstream_low* s, const void* buf, size_t count) {
    TStreamData* d = dataOf(s);
    if (!d->session) {
        for (;;) {
            const ssize_t r = ::send(d->fd, buf, count, MSG_NOSIGNAL);
            if (r < 0 && errno == EINTR) continue;
            return r < 0 ? -1 : r;
        }
    }
    for (;;) {
        const ssize_t r = gnutls_record_send(d->session, buf, count);
        if (r == GNUTLS_E_INTERRUPTED) continue;
        return r < 0 ? -1 : r;
    }
}

// Sends the close alert one way without waiting for a reply, then frees the session and
// credentials. Both fields are nulled, so a later call from lowClose or lowFree after handshake's
// failure path does nothing.
void closeTls(TStreamData* d) {
    if (d->session) {
        gnutls_bye(d->session, GNUTLS_SHUT_WR);
        gnutls_deinit(d->session);
        d->session = nullptr;
    }
    if (d->cred) {
        gnutls_certificate_free_credentials(d->cred);
        d->cred = nullptr;
    }
}

// Leaves the TStreamData allocated; lowFree deletes it later.
int lowClose(mailstream_low* s) {
    TStreamData* d = dataOf(s);
    closeTls(d);
    if (d->fd >= 0) {
        closeSocket(d->fd, d->cutter);
        d->fd = -1;
    }
    return 0;
}

int lowGetFd(mailstream_low* s) {
    return dataOf(s)->fd;
}

// Also used when lowClose was never called, so the TLS state and the socket are released here too
// before the data and the low stream are freed.
void lowFree(mailstream_low* s) {
    TStreamData* d = dataOf(s);
    closeTls(d);
    if (d->fd >= 0) closeSocket(d->fd, d->cutter);
    delete d;
    std::free(s);
}

// The remaining driver entries: no cancel object, no chained streams, and idle reported as
// unsupported (-1).
void lowCancel(mailstream_low*) {}
struct mailstream_cancel* lowGetCancel(mailstream_low*) {
    return nullptr;
}
carray* lowChain(mailstream_low*) {
    return nullptr;
}
int lowIdle(mailstream_low*) {
    return -1;
}

// MailStartTls recognises streams made here by comparing a stream's driver pointer with the
// address of this table.
mailstream_low_driver g_driver = {lowRead,      lowWrite, lowClose, lowGetFd, lowFree, lowCancel,
                                  lowGetCancel, lowChain, lowIdle,  lowIdle,  lowIdle};

QString endpointName(const TMailEndpoint& e) {
    return QStringLiteral("%1:%2").arg(e.Host).arg(e.Port);
}

QString connectError(const TMailEndpoint& e, const QString& reason) {
    return LangFormat(
        "Не удалось подключиться к серверу %s: %s|Не вдалося підключитися до сервера %s: %s",
        {endpointName(e), reason});
}

// Resolves the host and tries each address in turn until one connects, with each connect bounded
// by the time-out. Returns the descriptor, or -1 with the error text set.
int tcpConnect(const TMailEndpoint& e, QString& error) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_family = AF_UNSPEC;
    addrinfo* list = nullptr;
    const QByteArray host = e.Host.toUtf8();
    const QByteArray port = QByteArray::number(e.Port);
    const int gai = ::getaddrinfo(host.constData(), port.constData(), &hints, &list);
    if (gai != 0) {
        error = connectError(
            e, GetLangText("сервер не найден|сервер не знайдено") +
                   QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(gai_strerror(gai))));
        return -1;
    }
    int fd = -1;
    int lastErr = 0;
    // The loop stops at the first socket that connects. Each failure closes its socket, and
    // lastErr keeps the reason from the address tried last.
    for (addrinfo* a = list; a && fd < 0; a = a->ai_next) {
        // Non-blocking, so that connect can be bounded by poll below.
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            lastErr = errno;
            continue;
        }
        // Attached before connecting, so the cutter can end the connection even while it is still
        // being made.
        if (e.Cutter) e.Cutter->Attach(fd);
        int r = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (r < 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            // For example, TimeoutSec 30 waits up to 30000 ms. A result of 0 means nothing
            // answered and is reported as ETIMEDOUT.
            r = ::poll(&p, 1, e.TimeoutSec * 1000);
            if (r == 0) {
                lastErr = ETIMEDOUT;
                r = -1;
            } else if (r > 0) {
                // Becoming writable only means the connect finished. SO_ERROR tells whether it
                // succeeded or why it was refused.
                int soErr = 0;
                socklen_t len = sizeof soErr;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soErr, &len);
                lastErr = soErr;
                r = soErr == 0 ? 0 : -1;
            } else {
                lastErr = errno;
            }
        } else if (r < 0) {
            lastErr = errno;
        }
        if (r < 0) {
            closeSocket(fd, e.Cutter);
            fd = -1;
        }
    }
    ::freeaddrinfo(list);
    if (fd < 0) {
        error = connectError(e, QString::fromLocal8Bit(std::strerror(lastErr)));
        return -1;
    }
    // Blocking from here on, every read and write bounded by the time-out.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    timeval tv{e.TimeoutSec, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    // Short protocol commands go out at once instead of waiting to be coalesced.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// The first matching flag in the order shown decides the text, so a host name mismatch is reported
// before an untrusted issuer. Any other status falls back to GnuTLS's printed description, which
// is empty if printing fails.
QString verifyReason(unsigned status) {
    if (status & GNUTLS_CERT_UNEXPECTED_OWNER)
        return GetLangText("имя сервера не совпадает с его сертификатом|ім'я сервера не збігається "
                           "з його сертифікатом");
    if (status & (GNUTLS_CERT_SIGNER_NOT_FOUND | GNUTLS_CERT_SIGNER_NOT_CA))
        return GetLangText(
            "сертификат выдан недоверенным центром|сертифікат видано недовіреним центром");
    if (status & GNUTLS_CERT_EXPIRED)
        return GetLangText("срок действия сертификата истек|термін дії сертифіката минув");
    if (status & GNUTLS_CERT_NOT_ACTIVATED)
        return GetLangText("сертификат еще не действует|сертифікат ще не діє");
    if (status & GNUTLS_CERT_REVOKED)
        return GetLangText("сертификат отозван|сертифікат відкликано");
    gnutls_datum_t out{};
    QString text;
    if (gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &out, 0) == 0) {
        text =
            QString::fromUtf8(reinterpret_cast<const char*>(out.data), static_cast<int>(out.size));
        gnutls_free(out.data);
    }
    return text;
}

// On any failure the error names the endpoint, and closeTls drops the partial session. The socket
// stays open for the caller to close.
bool handshake(TStreamData* d, const TMailEndpoint& e, QString& error) {
    const auto fail = [&](const QString& reason) {
        error = LangFormat("Ошибка защищенного соединения с сервером %s: %s|Помилка захищеного "
                           "з'єднання з сервером %s: %s",
                           {endpointName(e), reason});
        closeTls(d);
        return false;
    };
    int r = gnutls_certificate_allocate_credentials(&d->cred);
    if (r < 0) return fail(QString::fromUtf8(gnutls_strerror(r)));
    // The system store is always loaded and its result is not checked, so an empty store still
    // leaves the CA file as the only trust.
    gnutls_certificate_set_x509_system_trust(d->cred);
    if (!e.CAFile.isEmpty()) {
        r = gnutls_certificate_set_x509_trust_file(d->cred, e.CAFile.toLocal8Bit().constData(),
                                                   GNUTLS_X509_FMT_PEM);
        // GnuTLS returns how many certificates it loaded, so a readable file with none in it fails
        // here as well.
        if (r <= 0)
            return fail(LangFormat(
                "файл сертификатов %s не читается|файл сертифікатів %s не читається", {e.CAFile}));
    }
    if ((r = gnutls_init(&d->session, GNUTLS_CLIENT)) < 0)
        return fail(QString::fromUtf8(gnutls_strerror(r)));
    const char* errPos = nullptr;
    // Starts from NORMAL, removes every protocol version, then re-enables only TLS 1.3 and 1.2.
    gnutls_priority_set_direct(d->session, "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2", &errPos);
    gnutls_credentials_set(d->session, GNUTLS_CRD_CERTIFICATE, d->cred);
    const QByteArray host = e.Host.toUtf8();
    // SNI carries host names only, never address literals.
    if (QHostAddress().setAddress(e.Host) == false)
        gnutls_server_name_set(d->session, GNUTLS_NAME_DNS, host.constData(),
                               static_cast<size_t>(host.size()));
    // The server certificate is checked against this name during the handshake. A mismatch or an
    // untrusted chain ends the handshake with GNUTLS_E_CERTIFICATE_VERIFICATION_ERROR.
    gnutls_session_set_verify_cert(d->session, host.constData(), 0);
    gnutls_transport_set_ptr(
        d->session, reinterpret_cast<gnutls_transport_ptr_t>(static_cast<intptr_t>(d->fd)));
    gnutls_transport_set_push_function(d->session, pushNoSignal);
    gnutls_transport_set_pull_function(d->session, pullSocket);
    gnutls_transport_set_pull_timeout_function(d->session, pullTimeout);
    gnutls_handshake_set_timeout(d->session, static_cast<unsigned>(e.TimeoutSec) * 1000U);
    // Non-fatal codes are retried. GNUTLS_E_AGAIN, which on this blocking socket follows a receive
    // time-out, stops the loop and is reported as no answer in time.
    do {
        r = gnutls_handshake(d->session);
    } while (r < 0 && gnutls_error_is_fatal(r) == 0 && r != GNUTLS_E_AGAIN);
    if (r == GNUTLS_E_CERTIFICATE_VERIFICATION_ERROR)
        return fail(verifyReason(gnutls_session_get_verify_cert_status(d->session)));
    if (r == GNUTLS_E_AGAIN)
        return fail(GetLangText("сервер не ответил вовремя|сервер не відповів вчасно"));
    if (r < 0) return fail(QString::fromUtf8(gnutls_strerror(r)));
    return true;
}

} // namespace

// call_once keeps concurrent first calls from initialising twice.
void MailRuntimeInit() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::signal(SIGPIPE, SIG_IGN);
        gnutls_global_init();
    });
}

// Order matters: connect, then the optional handshake, then wrap the data in a low stream and a
// buffered stream. Until mailstream_low_new succeeds, failures release the data here. After that,
// lowFree releases it.
mailstream* MailConnect(const TMailEndpoint& End, QString& Error) {
    MailRuntimeInit();
    const int fd = tcpConnect(End, Error);
    if (fd < 0) return nullptr;
    auto* d = new TStreamData;
    d->fd = fd;
    d->timeoutMs = End.TimeoutSec * 1000;
    d->cutter = End.Cutter;
    // An endpoint with Tls but not Implicit stays plain here until MailStartTls is called.
    if (End.Tls && End.Implicit && !handshake(d, End, Error)) {
        closeSocket(d->fd, d->cutter);
        delete d;
        return nullptr;
    }
    mailstream_low* low = mailstream_low_new(d, &g_driver);
    if (!low) {
        closeTls(d);
        closeSocket(d->fd, d->cutter);
        delete d;
        Error = connectError(End, QStringLiteral("out of memory"));
        return nullptr;
    }
    mailstream_low_set_timeout(low, End.TimeoutSec);
    mailstream* s = mailstream_new(low, 8192);
    if (!s) {
        // Freeing the low stream runs lowFree, which closes the socket and deletes the data.
        mailstream_low_free(low);
        Error = connectError(End, QStringLiteral("out of memory"));
    }
    return s;
}

// A plain text comparison after trimming and lower-casing, so " LocalHost " matches. No name is
// resolved.
bool MailIsLocalHost(const QString& Host) {
    const QString h = Host.trimmed().toLower();
    return h == QLatin1String("localhost") || h == QLatin1String("127.0.0.1") ||
           h == QLatin1String("::1") || h == QLatin1String("[::1]");
}

QString MailNeedsTlsText(const QString& Host) {
    return LangFormat(
        "Сервер %s не предлагает защищённое соединение (TLS): пароль не отправлен открытым "
        "текстом. "
        "Включите TLS в настройках почты.|"
        "Сервер %s не пропонує захищене з'єднання (TLS): пароль не надіслано відкритим текстом. "
        "Увімкніть TLS у налаштуваннях пошти.",
        {Host});
}

// Returns false with no error text for a stream not made by MailConnect. A stream already in TLS
// returns true without a second handshake.
bool MailStartTls(mailstream* Stream, const TMailEndpoint& End, QString& Error) {
    mailstream_low* low = mailstream_get_low(Stream);
    if (!low || low->driver != &g_driver) return false;
    TStreamData* d = dataOf(low);
    return d->session || handshake(d, End, Error);
}
