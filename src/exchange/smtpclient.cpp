/*
 * Sends one message over SMTP with libetpan and, when it fails, reports both a reason in the
 * interface language and how far the message got. SmtpSendMessage opens the connection through
 * MailConnect and greets with EHLO, falling back to HELO. It upgrades to TLS when the account asks
 * for STARTTLS, or when a login would otherwise cross a plain link to a remote host. It then logs
 * in and issues MAIL FROM, RCPT TO and DATA before writing the body. Every failure goes through
 * one local lambda that fills Error and classifies it as not sent, refused or unknown; only a
 * failure while the body is being written can be unknown.
 */
#include "smtpclient.h"

#include "langtext.h"

#include <libetpan/libetpan.h>

#include <QHostInfo>

#include <memory>

namespace {

// Turns a libetpan code into the reason text: its own wording for login, login method, broken
// stream and STARTTLS errors, libetpan's text for every other code. The server's last response
// line is appended in parentheses unless the error was a stream error or there is no session or
// response.
QString smtpError(mailsmtp* s, int r) {
    QString detail;
    switch (r) {
    case MAILSMTP_ERROR_AUTH_LOGIN:
    case MAILSMTP_ERROR_AUTH_AUTHENTICATION_FAILED:
        detail =
            GetLangText("неверное имя пользователя или пароль|невірне ім'я користувача або пароль");
        break;
    case MAILSMTP_ERROR_AUTH_NOT_SUPPORTED:
        detail =
            GetLangText("сервер не принимает этот способ входа|сервер не приймає цей спосіб входу");
        break;
    case MAILSMTP_ERROR_STREAM:
        detail = GetLangText("соединение с сервером прервано|з'єднання з сервером перервано");
        break;
    case MAILSMTP_ERROR_STARTTLS_NOT_SUPPORTED:
        detail = GetLangText("сервер не поддерживает защищенное соединение на этом порту|"
                             "сервер не підтримує захищене з'єднання на цьому порту");
        break;
    default:
        detail = QString::fromUtf8(mailsmtp_strerror(r));
    }
    if (s && s->response && *s->response && r != MAILSMTP_ERROR_STREAM)
        detail += QStringLiteral(" (%1)").arg(QString::fromUtf8(s->response).trimmed());
    return LangFormat("Ошибка SMTP: %s|Помилка SMTP: %s", {detail});
}

} // namespace

bool SmtpSendMessage(const TMailAccount& a, const QString& From, const QString& To,
                     const QByteArray& Message, QString& Error, TSmtpFailure* Failure) {
    // Stays NotSent unless the lambda below decides otherwise; it is copied to Failure only on the
    // failing path.
    TSmtpFailure failure = TSmtpFailure::NotSent;
    // A stream error is no answer of the server: before the data nothing was
    // sent, during the data the server may hold the message.
    const auto failed = [&](mailsmtp* s, int r, bool Data) {
        // A cut by the user takes precedence over any code. With no session and r equal to 0, a
        // helper such as MailConnect or MailStartTls has failed and has already written Error
        // itself, so Error is left as it is.
        const bool cut = a.End.Cutter && a.End.Cutter->IsCut();
        if (cut)
            Error = GetLangText("Отправка прервана|Відправлення перервано");
        else if (s || r != 0)
            Error = smtpError(s, r);
        // Stream errors, cuts and helper failures become Unknown only when Data is true, that is
        // once the body had started. MAILSMTP_ERROR_MEMORY is a local failure. Every other code
        // counts as the server saying no, so for example a rejected recipient gives Refused.
        if (r == MAILSMTP_ERROR_STREAM || cut || r == 0)
            failure = Data ? TSmtpFailure::Unknown : TSmtpFailure::NotSent;
        else if (r == MAILSMTP_ERROR_MEMORY)
            failure = TSmtpFailure::NotSent;
        else
            failure = TSmtpFailure::Refused;
        if (Failure) *Failure = failure;
        return false;
    };
    // Reset first, so a successful send leaves None.
    if (Failure) *Failure = TSmtpFailure::None;
    // The deleter frees the session on every return and, once mailsmtp_connect has run, the stream
    // with it.
    std::unique_ptr<mailsmtp, decltype(&mailsmtp_free)> s(mailsmtp_new(0, nullptr), mailsmtp_free);
    if (!s) return failed(nullptr, MAILSMTP_ERROR_MEMORY, false);
    // The timeout is set before connecting, so it applies to every exchange that follows.
    mailsmtp_set_timeout(s.get(), a.End.TimeoutSec);
    mailstream* stream = MailConnect(a.End, Error);
    if (!stream) return failed(nullptr, 0, false);
    int r = mailsmtp_connect(s.get(), stream); // the session owns the stream from here
    if (r != MAILSMTP_NO_ERROR) {
        return failed(s.get(), r, false);
    }
    // When the local host name does not pass SmtpGreetingNameValid, the greeting uses libetpan's
    // IP variants instead of the name.
    const bool useName = SmtpGreetingNameValid(QHostInfo::localHostName());
    const auto greet = [&] {
        int g = useName ? mailesmtp_ehlo(s.get()) : mailesmtp_ehlo_with_ip(s.get(), 1);
        if (g == MAILSMTP_ERROR_NOT_IMPLEMENTED)
            g = useName ? mailsmtp_helo(s.get()) : mailsmtp_helo_with_ip(s.get(), 1);
        return g;
    };
    if ((r = greet()) != MAILSMTP_NO_ERROR) return failed(s.get(), r, false);
    // Explicit TLS: STARTTLS, then the handshake on the session's stream, then a second greeting,
    // because SMTP discards what the server announced before TLS.
    if (a.End.Tls && !a.End.Implicit) {
        if ((r = mailesmtp_starttls(s.get())) != MAILSMTP_NO_ERROR) {
            return failed(s.get(), r, false);
        }
        if (!MailStartTls(s->stream, a.End, Error)) return failed(nullptr, 0, false);
        if ((r = greet()) != MAILSMTP_NO_ERROR) {
            return failed(s.get(), r, false);
        }
    }
    // A login happens when the account asks for one, or on any TLS connection that has a user
    // name.
    const bool login = a.Authenticate || (a.End.Tls && !a.User.isEmpty());
    // No password in clear: a plain connection is upgraded when the server offers it.
    if (login && !a.End.Tls && !MailIsLocalHost(a.End.Host)) {
        // Only a server that announced STARTTLS in its greeting reply can be upgraded. Otherwise
        // the send stops before any credentials are sent, with MailNeedsTlsText as the reason; a
        // local host is exempt.
        if (!(s->esmtp & MAILSMTP_ESMTP_STARTTLS)) {
            Error = MailNeedsTlsText(a.End.Host);
            return failed(nullptr, 0, false);
        }
        if ((r = mailesmtp_starttls(s.get())) != MAILSMTP_NO_ERROR)
            return failed(s.get(), r, false);
        if (!MailStartTls(s->stream, a.End, Error)) return failed(nullptr, 0, false);
        if ((r = greet()) != MAILSMTP_NO_ERROR) return failed(s.get(), r, false);
    }
    if (login) {
        const QByteArray user = a.User.toUtf8(), pass = a.Password.toUtf8(),
                         host = a.End.Host.toUtf8();
        // LOGIN is used when the server offers it and also when it offers neither LOGIN nor PLAIN.
        // PLAIN is used only when it is the one of the two on offer.
        const char* mech =
            (s->auth & MAILSMTP_AUTH_LOGIN) || !(s->auth & MAILSMTP_AUTH_PLAIN) ? "LOGIN" : "PLAIN";
        r = mailesmtp_auth_sasl(s.get(), mech, host.constData(), nullptr, nullptr, user.constData(),
                                user.constData(), pass.constData(), nullptr);
        if (r != MAILSMTP_NO_ERROR) {
            return failed(s.get(), r, false);
        }
    }
    const QByteArray from = From.toUtf8(), to = To.toUtf8();
    // The three commands stop at the first failure. A refusal up to and including DATA means no
    // byte of the body was sent, hence Data is false.
    if ((r = mailsmtp_mail(s.get(), from.constData())) != MAILSMTP_NO_ERROR ||
        (r = mailsmtp_rcpt(s.get(), to.constData())) != MAILSMTP_NO_ERROR ||
        (r = mailsmtp_data(s.get())) != MAILSMTP_NO_ERROR)
        return failed(s.get(), r, false);
    // This is the only step that passes Data true: a broken stream now may mean the server already
    // holds the message.
    if ((r = mailsmtp_data_message(s.get(), Message.constData(),
                                   static_cast<size_t>(Message.size()))) != MAILSMTP_NO_ERROR)
        return failed(s.get(), r, true);
    // The QUIT result is ignored; the body's answer has already been read without error by this
    // point.
    mailsmtp_quit(s.get());
    return true;
}
