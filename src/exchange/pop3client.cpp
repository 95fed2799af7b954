/*
 * Wraps a libetpan POP3 session for one operation. Open connects, secures the stream and logs in.
 * Count must come next: it loads the message list that Uidl reads and that the session needs
 * before Top, Retr and Dele. Quit ends the session so the deletion marks take effect. Each failing
 * call turns the libetpan code into a localized text through Fail, adding the server's last
 * response when there is one.
 */
#include "pop3client.h"

#include "langtext.h"

#include <libetpan/libetpan.h>

// The list read by Count belongs to the session and goes with it.
TPop3Client::~TPop3Client() {
    if (FSession) mailpop3_free(FSession);
}

// An unlisted code such as 7 gives "code 7", followed by the trimmed server response in
// parentheses when the session has a non-empty one.
QString TPop3Client::Fail(int Code) const {
    QString detail;
    switch (Code) {
    case MAILPOP3_ERROR_BAD_PASSWORD:
    case MAILPOP3_ERROR_BAD_USER:
        detail =
            GetLangText("неверное имя пользователя или пароль|невірне ім'я користувача або пароль");
        break;
    case MAILPOP3_ERROR_STREAM:
        detail = GetLangText("соединение с сервером прервано|з'єднання з сервером перервано");
        break;
    case MAILPOP3_ERROR_NO_SUCH_MESSAGE:
        detail = GetLangText("сообщение не найдено|повідомлення не знайдено");
        break;
    default:
        detail = QStringLiteral("code %1").arg(Code);
    }
    if (FSession && FSession->pop3_response && *FSession->pop3_response)
        detail += QStringLiteral(" (%1)").arg(QString::fromUtf8(FSession->pop3_response).trimmed());
    return LangFormat("Ошибка POP3: %s|Помилка POP3: %s", {detail});
}

bool TPop3Client::Open(const TMailAccount& a, QString& Error) {
    // Once set, the session stays set on every later failure, so the destructor frees it.
    FSession = mailpop3_new(0, nullptr);
    if (!FSession) return false;
    mailpop3_set_timeout(FSession, a.End.TimeoutSec);
    mailstream* stream = MailConnect(a.End, Error);
    if (!stream) return false;
    int r = mailpop3_connect(FSession, stream);
    if (r != MAILPOP3_NO_ERROR) {
        Error = Fail(r);
        return false;
    }
    // Explicit TLS sends STLS and then runs the handshake on the session's stream. With implicit
    // TLS nothing more is done here.
    if (a.End.Tls && !a.End.Implicit) {
        if ((r = mailpop3_stls(FSession)) != MAILPOP3_NO_ERROR) {
            Error = Fail(r);
            return false;
        }
        if (!MailStartTls(FSession->pop3_stream, a.End, Error)) return false;
    } else if (!a.End.Tls && !MailIsLocalHost(a.End.Host)) {
        // No password in clear: upgraded when the server offers it, else no login.
        if (mailpop3_stls(FSession) != MAILPOP3_NO_ERROR) {
            Error = MailNeedsTlsText(a.End.Host);
            return false;
        }
        if (!MailStartTls(FSession->pop3_stream, a.End, Error)) return false;
    }
    // The UTF-8 copies stay alive through both calls. PASS is sent only after USER succeeds, and r
    // keeps the code of whichever one failed.
    const QByteArray user = a.User.toUtf8(), pass = a.Password.toUtf8();
    if ((r = mailpop3_user(FSession, user.constData())) != MAILPOP3_NO_ERROR ||
        (r = mailpop3_pass(FSession, pass.constData())) != MAILPOP3_NO_ERROR) {
        Error = Fail(r);
        return false;
    }
    return true;
}

bool TPop3Client::Count(int& Messages, QString& Error) {
    mailpop3_stat_response* stat = nullptr;
    int r = mailpop3_stat(FSession, &stat);
    if (r != MAILPOP3_NO_ERROR) {
        Error = Fail(r);
        return false;
    }
    // STAT gives the count; its response is freed before LIST replaces FList.
    Messages = static_cast<int>(stat->msgs_count);
    mailpop3_stat_resp_free(stat);
    // The session needs its list before TOP/RETR/DELE; it also holds the UIDLs.
    if ((r = mailpop3_list(FSession, &FList)) != MAILPOP3_NO_ERROR) {
        Error = Fail(r);
        return false;
    }
    return true;
}

QByteArray TPop3Client::Uidl(int Number) const {
    if (!FList) return {};
    // Linear search by message number. A number marked deleted returns empty, just like a number
    // not found.
    for (unsigned i = 0; i < carray_count(FList); ++i) {
        auto* info = static_cast<mailpop3_msg_info*>(carray_get(FList, i));
        if (info && static_cast<int>(info->msg_index) == Number && !info->msg_deleted)
            return info->msg_uidl ? QByteArray(info->msg_uidl) : QByteArray();
    }
    return {};
}

bool TPop3Client::Top(int Number, QByteArray& Header, QString& Error) {
    char* out = nullptr;
    size_t len = 0;
    // Zero body lines, so only the header comes back.
    const int r = mailpop3_top(FSession, static_cast<unsigned>(Number), 0, &out, &len);
    if (r != MAILPOP3_NO_ERROR) {
        Error = Fail(r);
        return false;
    }
    // The text is copied before libetpan's buffer is freed.
    Header = QByteArray(out, static_cast<qsizetype>(len));
    mailpop3_top_free(out);
    return true;
}

bool TPop3Client::Retr(int Number, QByteArray& Message, QString& Error) {
    char* out = nullptr;
    size_t len = 0;
    const int r = mailpop3_retr(FSession, static_cast<unsigned>(Number), &out, &len);
    if (r != MAILPOP3_NO_ERROR) {
        Error = Fail(r);
        return false;
    }
    Message = QByteArray(out, static_cast<qsizetype>(len));
    mailpop3_retr_free(out);
    return true;
}

bool TPop3Client::Dele(int Number, QString& Error) {
    // This only marks the message; the server removes it at a successful Quit.
    const int r = mailpop3_dele(FSession, static_cast<unsigned>(Number));
    if (r != MAILPOP3_NO_ERROR) {
        Error = Fail(r);
        return false;
    }
    return true;
}

bool TPop3Client::Quit(QString& Error) {
    const int r = mailpop3_quit(FSession);
    if (r != MAILPOP3_NO_ERROR) {
        Error = Fail(r);
        return false;
    }
    return true;
}
