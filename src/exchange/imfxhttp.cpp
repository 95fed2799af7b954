/*
 * Sends one SOAP request as an HTTP POST with libcurl and turns the outcome into a THttpResult.
 * HttpPostSoap makes a fresh easy handle for each call and collects the answer body through
 * WriteBody up to a size limit. It reports upload progress through OnProgress and, when a cutter
 * is given, registers each socket curl opens so another thread can end the connection. Failures
 * become interface-language messages from ErrorText, with an oversized answer and a cut taking
 * precedence over curl's own code.
 */
#include "imfxhttp.h"

#include "langtext.h"

#include <QUrl>
#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// curl_global_init is not thread-safe and must run before any handle is made; std::call_once makes
// it run once even when several threads post at the same time.
void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TCurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct TSlistDeleter {
    void operator()(curl_slist* s) const { curl_slist_free_all(s); }
};

struct TAnswer {
    QByteArray Body;
    qint64 Max = 0;
    bool Oversized = false;
};

size_t WriteBody(char* Data, size_t Size, size_t Count, void* User) {
    auto* a = static_cast<TAnswer*>(User);
    // Returning fewer bytes than given makes curl stop with a write error, and Oversized lets the
    // caller report the size limit instead. With Max at 4 MB, a chunk that would take the body
    // past 4194304 bytes ends the transfer.
    if (a->Body.size() + qint64(Size * Count) > a->Max) {
        a->Oversized = true;
        return 0; // ends the transfer
    }
    a->Body.append(Data, qsizetype(Size * Count));
    return Size * Count;
}

int OnProgress(void* User, curl_off_t, curl_off_t, curl_off_t UlTotal, curl_off_t UlNow) {
    const auto* opts = static_cast<const THttpOptions*>(User);
    // A non-zero return aborts the transfer with CURLE_ABORTED_BY_CALLBACK. The cutter is checked
    // first, so a cancel stops the transfer even without a Progress callback.
    if (opts->Cutter && opts->Cutter->IsCut()) return 1;
    return !opts->Progress || opts->Progress(qint64(UlNow), qint64(UlTotal)) ? 0 : 1;
}

curl_socket_t OpenSocket(void* User, curlsocktype, curl_sockaddr* Address) {
    // SOCK_CLOEXEC keeps the descriptor out of child processes. Attaching it lets the cutter end
    // this connection from another thread.
    const int fd = ::socket(Address->family, Address->socktype | SOCK_CLOEXEC, Address->protocol);
    if (fd < 0) return CURL_SOCKET_BAD;
    static_cast<TConnectionCutter*>(User)->Attach(fd);
    return fd;
}

int CloseSocket(void* User, curl_socket_t Fd) {
    // Detaching before closing means the cutter no longer holds the descriptor number once the
    // system may hand that number out again.
    static_cast<TConnectionCutter*>(User)->Detach(Fd);
    return ::close(Fd);
}

QString ErrorText(CURLcode Code, const char* Detail, const QString& Url,
                  const THttpOptions& Options) {
    const QString detail = QString::fromUtf8(*Detail ? Detail : curl_easy_strerror(Code));
    const QString host = QUrl(Url).host();
    switch (Code) {
    case CURLE_OPERATION_TIMEDOUT:
        // The time-out is shown in whole seconds, rounded up: 1500 ms gives 2 s.
        return LangFormat("Сервис %s не ответил за отведённое время (%d с)|Сервіс %s не відповів "
                          "за відведений час (%d с)",
                          {host, (Options.TimeoutMs + 999) / 1000});
    case CURLE_ABORTED_BY_CALLBACK:
        return GetLangText("Отправка прервана|Відправлення перервано");
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        return LangFormat(
            "Не удалось соединиться с сервисом %s: %s|Не вдалося з'єднатися з сервісом %s: %s",
            {host, detail});
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CONNECT_ERROR:
        return LangFormat("Не удалось установить защищённое соединение с сервисом %s: %s|"
                          "Не вдалося встановити захищене з'єднання з сервісом %s: %s",
                          {host, detail});
    default:
        return LangFormat("Ошибка обмена с сервисом %s: %s|Помилка обміну з сервісом %s: %s",
                          {host, detail});
    }
}

} // namespace

bool IsUsableEndpoint(const QString& Url) {
    const QUrl url(Url, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

THttpResult HttpPostSoap(const QString& Url, const QString& SoapAction, const QByteArray& Envelope,
                         const THttpOptions& Options) {
    THttpResult result;
    InitCurlOnce();
    std::unique_ptr<CURL, TCurlDeleter> curl(curl_easy_init());
    if (!curl) {
        result.Error = ErrorText(CURLE_FAILED_INIT, "", Url, Options);
        return result;
    }
    std::unique_ptr<curl_slist, TSlistDeleter> headers;
    for (const QByteArray& h :
         {QByteArray("Content-Type: text/xml; charset=utf-8"),
          "SOAPAction: \"" + SoapAction.toUtf8() + '"', QByteArray("Expect:")}) {
        curl_slist* grown = curl_slist_append(headers.get(), h.constData());
        if (!grown) {
            result.Error = ErrorText(CURLE_OUT_OF_MEMORY, "", Url, Options);
            return result;
        }
        (void)headers.release();
        headers.reset(grown);
    }
    // curl writes its detailed message here during curl_easy_perform, so the buffer must live
    // until the perform returns.
    char errbuf[CURL_ERROR_SIZE] = {};
    const QByteArray url = Url.toUtf8();
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // curl does not copy POSTFIELDS, so Envelope must stay alive until curl_easy_perform returns;
    // the reference parameter ensures this.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, Envelope.constData());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(Envelope.size()));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(Options.ConnectTimeoutMs));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(Options.TimeoutMs));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    const QByteArray caFile = Options.CaFile.toLocal8Bit();
    if (!caFile.isEmpty()) curl_easy_setopt(c, CURLOPT_CAINFO, caFile.constData());
    TAnswer answer;
    answer.Max = Options.MaxAnswerBytes;
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
    if (Options.Progress || Options.Cutter) {
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &Options);
    }
    if (Options.Cutter) {
        curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, OpenSocket);
        curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, Options.Cutter.get());
        curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, CloseSocket);
        curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, Options.Cutter.get());
    }
    const CURLcode rc = curl_easy_perform(c);
    curl_off_t uploaded = 0;
    curl_easy_getinfo(c, CURLINFO_SIZE_UPLOAD_T, &uploaded);
    // The check uses the bytes uploaded, not curl's result code, so a time-out after the last byte
    // still counts as sent.
    result.RequestSent = uploaded >= curl_off_t(Envelope.size());
    if (rc != CURLE_OK) {
        // An oversized answer also surfaces as a curl write error, and a cut as an abort or socket
        // error. These two are checked before curl's code so the message gives the real reason.
        if (answer.Oversized)
            result.Error =
                LangFormat("Ответ сервиса %s больше %d МБ и не прочитан|"
                           "Відповідь сервісу %s більша за %d МБ і не прочитана",
                           {QUrl(Url).host(), int(Options.MaxAnswerBytes / (1024 * 1024))});
        else if (Options.Cutter && Options.Cutter->IsCut())
            result.Error = ErrorText(CURLE_ABORTED_BY_CALLBACK, "", Url, Options);
        else
            result.Error = ErrorText(rc, errbuf, Url, Options);
        return result;
    }
    result.Body = std::move(answer.Body);
    // Any HTTP status counts as transferred; judging the status is left to the caller.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.Status);
    result.Transferred = true;
    return result;
}
