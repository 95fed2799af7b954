/*
 * Wraps a libetpan IMAP session for reading exchange mail. Open creates the session, connects,
 * moves to TLS where needed and logs in. SelectInbox must then come before the calls that work on
 * messages by sequence number or UID, and CloseMailbox ends that state. Every failing call reports
 * through Error with the text from Fail. The destructor logs out and frees the session, and
 * TFetchList frees fetch results on every return path.
 */
#include "imapclient.h"

#include "langtext.h"

#include <libetpan/libetpan.h>

#include <algorithm>
#include <memory>

namespace {

// Owns a fetch result list, so early returns after mailimap_fetch or mailimap_uid_fetch do not
// leak it.
struct TFetchList {
    clist* list = nullptr;
    ~TFetchList() {
        if (list) mailimap_fetch_list_free(list);
    }
};

} // namespace

TImapClient::~TImapClient() {
    if (!FSession) return;
    // Logout is only sent when a stream exists; the session itself is freed in every case,
    // including after a failed Open.
    if (FSession->imap_stream) mailimap_logout(FSession);
    mailimap_free(FSession);
}

QString TImapClient::Fail(int Code) const {
    QString detail;
    switch (Code) {
    case MAILIMAP_ERROR_LOGIN:
        detail =
            GetLangText("неверное имя пользователя или пароль|невірне ім'я користувача або пароль");
        break;
    case MAILIMAP_ERROR_STREAM:
    case MAILIMAP_ERROR_PARSE:
        detail = GetLangText("соединение с сервером прервано|з'єднання з сервером перервано");
        break;
    default:
        detail = QStringLiteral("code %1").arg(Code);
    }
    // The server's last response line is added for detail, except after a broken stream, when
    // there is no reply to show.
    if (FSession && FSession->imap_response && *FSession->imap_response &&
        Code != MAILIMAP_ERROR_STREAM)
        detail += QStringLiteral(" (%1)").arg(QString::fromUtf8(FSession->imap_response).trimmed());
    return LangFormat("Ошибка IMAP: %s|Помилка IMAP: %s", {detail});
}

bool TImapClient::Open(const TMailAccount& a, QString& Error) {
    // A failure at any later step leaves FSession set, and the destructor frees it.
    FSession = mailimap_new(0, nullptr);
    if (!FSession) return false;
    mailimap_set_timeout(FSession, a.End.TimeoutSec);
    mailstream* stream = MailConnect(a.End, Error);
    if (!stream) return false;
    int r = mailimap_connect(FSession, stream);
    // Either greeting is accepted, and login follows in both cases.
    if (r != MAILIMAP_NO_ERROR_AUTHENTICATED && r != MAILIMAP_NO_ERROR_NON_AUTHENTICATED) {
        Error = Fail(r);
        return false;
    }
    // Explicit TLS: the STARTTLS command, then the TLS handshake on the same stream. With implicit
    // TLS nothing more is done here before login.
    if (a.End.Tls && !a.End.Implicit) {
        if ((r = mailimap_starttls(FSession)) != MAILIMAP_NO_ERROR) {
            Error = Fail(r);
            return false;
        }
        if (!MailStartTls(FSession->imap_stream, a.End, Error)) return false;
    } else if (!a.End.Tls && !MailIsLocalHost(a.End.Host)) {
        // No password in clear: upgraded when the server offers it, else no login.
        if (mailimap_starttls(FSession) != MAILIMAP_NO_ERROR) {
            Error = MailNeedsTlsText(a.End.Host);
            return false;
        }
        if (!MailStartTls(FSession->imap_stream, a.End, Error)) return false;
    }
    // The byte arrays keep the UTF-8 user name and password alive for the duration of the login
    // call.
    const QByteArray user = a.User.toUtf8(), pass = a.Password.toUtf8();
    if ((r = mailimap_login(FSession, user.constData(), pass.constData())) != MAILIMAP_NO_ERROR) {
        Error = Fail(r);
        return false;
    }
    return true;
}

bool TImapClient::ListMailboxes(QStringList& Names, QString& Error) {
    clist* list = nullptr;
    // An empty reference with "*" lists every mailbox the server shows. The names are copied
    // before the result is freed.
    const int r = mailimap_list(FSession, "", "*", &list);
    if (r != MAILIMAP_NO_ERROR) {
        Error = Fail(r);
        return false;
    }
    for (clistiter* it = clist_begin(list); it; it = clist_next(it))
        Names << QString::fromUtf8(static_cast<mailimap_mailbox_list*>(clist_content(it))->mb_name);
    mailimap_list_result_free(list);
    return true;
}

bool TImapClient::Create(const QString& Mailbox, QString& Error) {
    const int r = mailimap_create(FSession, Mailbox.toUtf8().constData());
    if (r != MAILIMAP_NO_ERROR) {
        Error = Fail(r);
        return false;
    }
    return true;
}

bool TImapClient::SelectInbox(QString& Error) {
    const int r = mailimap_select(FSession, "INBOX");
    if (r != MAILIMAP_NO_ERROR) {
        Error = Fail(r);
        return false;
    }
    FSelected = true;
    return true;
}

std::uint32_t TImapClient::UidValidity() const {
    // 0 when there is no session or no mailbox selected.
    return FSession && FSession->imap_selection_info
               ? FSession->imap_selection_info->sel_uidvalidity
               : 0;
}

bool TImapClient::UnseenUids(QList<std::uint32_t>& Uids, QString& Error, bool All) {
    Uids.clear();
    // An empty mailbox returns an empty list with no fetch sent.
    if (!FSession->imap_selection_info || FSession->imap_selection_info->sel_exists == 0)
        return true;
    // UID and FLAGS are fetched for every message by sequence number; All keeps messages already
    // marked seen.
    mailimap_fetch_type* type = mailimap_fetch_type_new_fetch_att_list_empty();
    mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_uid());
    mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_flags());
    mailimap_set* set = mailimap_set_new_interval(1, 0); // 1:*
    TFetchList result;
    const int r = mailimap_fetch(FSession, set, type, &result.list);
    mailimap_set_free(set);
    mailimap_fetch_type_free(type);
    if (r != MAILIMAP_NO_ERROR) {
        Error = Fail(r);
        return false;
    }
    QList<std::pair<std::uint32_t, std::uint32_t>> unseen; // number, uid
    for (clistiter* it = clist_begin(result.list); it; it = clist_next(it)) {
        auto* att = static_cast<mailimap_msg_att*>(clist_content(it));
        std::uint32_t uid = 0;
        bool seen = false;
        for (clistiter* i = clist_begin(att->att_list); i; i = clist_next(i)) {
            auto* item = static_cast<mailimap_msg_att_item*>(clist_content(i));
            if (item->att_type == MAILIMAP_MSG_ATT_ITEM_STATIC &&
                item->att_data.att_static->att_type == MAILIMAP_MSG_ATT_UID)
                uid = item->att_data.att_static->att_data.att_uid;
            if (item->att_type == MAILIMAP_MSG_ATT_ITEM_DYNAMIC && item->att_data.att_dyn->att_list)
                for (clistiter* f = clist_begin(item->att_data.att_dyn->att_list); f;
                     f = clist_next(f)) {
                    auto* flag = static_cast<mailimap_flag_fetch*>(clist_content(f));
                    if (flag->fl_type == MAILIMAP_FLAG_FETCH_OTHER && flag->fl_flag &&
                        flag->fl_flag->fl_type == MAILIMAP_FLAG_SEEN)
                        seen = true;
                }
        }
        // Entries that came back without a UID are skipped.
        if (uid && (All || !seen)) unseen.append({att->att_number, uid});
    }
    // Sorted by sequence number, highest first, so the newest messages come first. For example,
    // unseen messages numbered 3, 7 and 5 give the UIDs of 7, 5 and 3 in that order.
    std::sort(unseen.begin(), unseen.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& u : unseen)
        Uids << u.second;
    return true;
}

// Fetches one UID; if the server returns nothing for it, the error says the message was not found.
bool TImapClient::FetchSection(std::uint32_t Uid, bool HeaderOnly, QByteArray& Out,
                               QString& Error) {
    QHash<std::uint32_t, QByteArray> found;
    if (!FetchSections({Uid}, HeaderOnly, found, Error)) return false;
    if (found.contains(Uid)) {
        Out = found.value(Uid);
        return true;
    }
    Error = LangFormat("Ошибка IMAP: %s|Помилка IMAP: %s",
                       {GetLangText("сообщение не найдено|повідомлення не знайдено")});
    return false;
}

bool TImapClient::FetchHeaders(const QList<std::uint32_t>& Uids,
                               QHash<std::uint32_t, QByteArray>& Headers, QString& Error) {
    return FetchSections(Uids, true, Headers, Error);
}

bool TImapClient::FetchSections(const QList<std::uint32_t>& Uids, bool HeaderOnly,
                                QHash<std::uint32_t, QByteArray>& Headers, QString& Error) {
    Headers.clear();
    // An empty UID list returns true with no request to the server.
    if (Uids.isEmpty()) return true;
    mailimap_fetch_type* type = mailimap_fetch_type_new_fetch_att_list_empty();
    mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_uid());
    // BODY.PEEK leaves the message's seen flag unchanged. The section is the header alone, or the
    // whole message when the section is null.
    mailimap_fetch_type_new_fetch_att_list_add(
        type, mailimap_fetch_att_new_body_peek_section(HeaderOnly ? mailimap_section_new_header()
                                                                  : mailimap_section_new(nullptr)));
    mailimap_set* set = mailimap_set_new_empty();
    for (std::uint32_t uid : Uids)
        mailimap_set_add_single(set, uid);
    TFetchList result;
    const int r = mailimap_uid_fetch(FSession, set, type, &result.list);
    mailimap_set_free(set);
    mailimap_fetch_type_free(type);
    if (r != MAILIMAP_NO_ERROR) {
        Error = Fail(r);
        return false;
    }
    for (clistiter* it = clist_begin(result.list); it; it = clist_next(it)) {
        auto* att = static_cast<mailimap_msg_att*>(clist_content(it));
        std::uint32_t uid = 0;
        QByteArray header;
        bool found = false;
        for (clistiter* i = clist_begin(att->att_list); i; i = clist_next(i)) {
            auto* item = static_cast<mailimap_msg_att_item*>(clist_content(i));
            if (item->att_type != MAILIMAP_MSG_ATT_ITEM_STATIC) continue;
            mailimap_msg_att_static* st = item->att_data.att_static;
            if (st->att_type == MAILIMAP_MSG_ATT_UID)
                uid = st->att_data.att_uid;
            else if (st->att_type == MAILIMAP_MSG_ATT_BODY_SECTION &&
                     st->att_data.att_body_section->sec_body_part) {
                // The part is copied with its length, not up to a terminating zero, so a body
                // containing zero bytes keeps all of them.
                header =
                    QByteArray(st->att_data.att_body_section->sec_body_part,
                               static_cast<qsizetype>(st->att_data.att_body_section->sec_length));
                found = true;
            }
        }
        // Only the messages asked for: a server may add others' flag changes.
        if (uid && found && Uids.contains(uid)) Headers.insert(uid, header);
    }
    return true;
}

bool TImapClient::FetchHeader(std::uint32_t Uid, QByteArray& Header, QString& Error) {
    return FetchSection(Uid, true, Header, Error);
}

bool TImapClient::FetchMessage(std::uint32_t Uid, QByteArray& Message, QString& Error) {
    return FetchSection(Uid, false, Message, Error);
}

bool TImapClient::Copy(std::uint32_t Uid, const QString& Mailbox, QString& Error) {
    mailimap_set* set = mailimap_set_new_single(Uid);
    const int r = mailimap_uid_copy(FSession, set, Mailbox.toUtf8().constData());
    mailimap_set_free(set);
    if (r != MAILIMAP_NO_ERROR) {
        Error = Fail(r);
        return false;
    }
    return true;
}

bool TImapClient::MarkDeleted(std::uint32_t Uid, QString& Error) {
    mailimap_flag_list* flags = mailimap_flag_list_new_empty();
    mailimap_flag_list_add(flags, mailimap_flag_new_deleted());
    // The silent form asks the server not to echo the new flags. The message stays until Expunge
    // or CloseMailbox removes it.
    mailimap_store_att_flags* store = mailimap_store_att_flags_new_add_flags_silent(flags);
    mailimap_set* set = mailimap_set_new_single(Uid);
    const int r = mailimap_uid_store(FSession, set, store);
    mailimap_set_free(set);
    mailimap_store_att_flags_free(store);
    if (r != MAILIMAP_NO_ERROR) {
        Error = Fail(r);
        return false;
    }
    return true;
}

bool TImapClient::Expunge(QString& Error) {
    // Removes every message marked deleted in the selected mailbox, not only those this client
    // marked.
    const int r = mailimap_expunge(FSession);
    if (r != MAILIMAP_NO_ERROR) {
        Error = Fail(r);
        return false;
    }
    return true;
}

void TImapClient::CloseMailbox() {
    // IMAP CLOSE also removes messages marked deleted. FSelected is cleared even when no command
    // is sent.
    if (FSelected && FSession && FSession->imap_stream) mailimap_close(FSession);
    FSelected = false;
}
