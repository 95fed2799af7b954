// Choosing the database at start-up: the configured server, else the embedded
// database, else a server announced on the network.
#include "dmremote.h"

#include "datadir.h"
#include "langtext.h"
#include "secretstore.h"
#include "xmlinifile.h"

#include <QSqlQuery>
#include <QSysInfo>
#include <stdexcept>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/simple-watch.h>
#include <avahi-common/timeval.h>

namespace {
const QString kDbSection = QStringLiteral("DataBaseSettings");
const QString kViewSection = QStringLiteral("ViewSettings");
} // namespace

// Returns 0 when every alias is offered and the first one opens, and that alias then becomes the
// default. Otherwise it returns nonzero flags and makes the connection inactive, so the caller can
// try other parameters.
int TestAliases(TdmRemote& Remote, const TAliasList& AliasAndPath) {
    if (!Remote.Active() || AliasAndPath.isEmpty()) return atNotConnected;
    int flags = 0;
    int found = 0;
    for (const QStringList& pair : AliasAndPath)
        if (!pair.isEmpty() && Remote.IsAliasOffered(pair.first())) ++found;
    // An empty pair counts as a missing alias.
    if (found != AliasAndPath.size()) flags |= atAliasMissing;
    if (flags) {
        Remote.SetActive(false);
        return flags;
    }
    // Opening the first alias proves access.
    const QString first = AliasAndPath.first().value(0);
    QSqlDatabase db = Remote.GetDatabase(first);
    if (!db.isValid() || !db.isOpen()) {
        Remote.SetActive(false);
        return atOpenError;
    }
    Remote.SetDefaultAlias(first);
    return 0;
}

// Returns 0 when connected as configured or through a discovered server, and 3 when a configured
// server failed and this run uses the embedded database. It returns -1 with a message when nothing
// was reached; settings are written back only when the result is not 3.
int ConnectDatabase(const TAliasList& AliasAndPath, QString* Error) {
    TdmRemote& remote = *TdmRemote::Instance();
    int locale = 0;
    try {
        QString serverName;
        int transport = -1;
        bool writeBack = false;
        TServerLogin login;
        {
            TXmlIniFile ini;
            serverName = ini.ReadString(kDbSection, QStringLiteral("ServerName")).trimmed();
            transport = ini.ReadInteger(kDbSection, QStringLiteral("Transport"), -1);
            locale = ini.ReadInteger(kViewSection, QStringLiteral("Locale"), 0);
            login.Database = ini.ReadString(kDbSection, QStringLiteral("Database"), login.Database);
            login.User = ini.ReadString(kDbSection, QStringLiteral("User"));
            login.Password =
                UnprotectSecret(ini.ReadString(kDbSection, QStringLiteral("Password")));
        }
        // Each missing value gets its default; a configured transport is kept
        // even when only the locale was missing.
        if (transport < -1 || transport > 2 || transport == -1) {
            // Only 0, 1 and 2 are kept; any other value, including the -1 for a missing key,
            // becomes 0 and is saved.
            transport = 0;
            writeBack = true;
        }
        if (locale == 0) {
            locale = 1058;
            writeBack = true;
        }
        remote.SetLogin(login);
        bool isRemote = !serverName.isEmpty();
        int result = 0;
        if (isRemote) {
            // For a configured server, transport 2 is turned into 1 and saved.
            if (transport == 2) {
                transport = 1;
                writeBack = true;
            }
        } else {
            // With no server configured the embedded database is started, and the connection uses
            // the transport and name it reports, with the transport set to -1 first when the
            // server is not active.
            TdmServer* server = TdmServer::StartEmbeddedServer(AliasAndPath, transport);
            if (!server) throw std::runtime_error("embedded");
            if (!server->Active()) {
                server->SetTransportMode(-1);
                writeBack = true;
            }
            transport = server->TransportMode();
            serverName = server->ServerName();
        }
        remote.SetStartImmediate(true);
        remote.SetConnectionParams(isRemote ? 1 : 0, transport, serverName);
        int flags = TestAliases(remote, AliasAndPath);

        if (!flags && isRemote && remote.TransportType() != transport) {
            // Reached over the other transport: that one is kept.
            transport = remote.TransportType();
            writeBack = true;
        }
        if (flags && isRemote) {
            // This run works on the embedded database; the server stays
            // configured so that the next start tries it again (otherwise one
            // short outage would split the data for good).
            const QString unreachable = serverName;
            // If the server is null or the alias test fails, the connection stays inactive, so the
            // check below throws and the call returns -1.
            TdmServer* server = TdmServer::StartEmbeddedServer(AliasAndPath, -1);
            if (server) {
                if (!server->Active()) server->SetTransportMode(-1);
                remote.SetConnectionParams(0, server->TransportMode(), server->ServerName());
                flags = TestAliases(remote, AliasAndPath);
                if (!flags) {
                    // Result 3 skips the write-back below, which leaves ServerName in the
                    // settings.
                    result = 3;
                    if (Error)
                        *Error = FormatText(
                            locale == 1058
                                ? QStringLiteral("Сервер бази даних %s не відповідає. "
                                                 "Працюємо з локальною базою даних; при "
                                                 "наступному запуску сервер буде перевірено знову.")
                                : QStringLiteral("Сервер базы данных %s не отвечает. "
                                                 "Работаем с локальной базой данных; при "
                                                 "следующем запуске сервер будет проверен снова."),
                            {unreachable});
                }
            }
        } else if (flags) {
            // The embedded database failed, so it is stopped and each announced server is tried in
            // discovery order. The first one that offers all aliases and opens is saved together
            // with its transport.
            TdmServer::ReleaseEmbeddedServer();
            for (const TFoundServer& found : FindServers()) {
                // Discovered entries carry 2, so each one is tried with transport 1.
                remote.SetConnectionParams(1, found.Transport - 1, found.Name);
                if (!TestAliases(remote, AliasAndPath)) {
                    serverName = found.Name;
                    transport = found.Transport - 1;
                    isRemote = true;
                    writeBack = true;
                    break;
                }
            }
        }
        // If every path failed, the remote is inactive and the catch reports the failure.
        if (!remote.Active()) throw std::runtime_error("not connected");

        if (writeBack && result != 3) {
            TXmlIniFile ini;
            // The embedded server's own name is never stored, so an empty ServerName leads the
            // next start back to the embedded database.
            if (isRemote && serverName != kEmbeddedServerName)
                ini.WriteString(kDbSection, QStringLiteral("ServerName"), serverName);
            else
                ini.DeleteKey(kDbSection, QStringLiteral("ServerName"));
            ini.WriteInteger(kDbSection, QStringLiteral("Transport"), transport);
            ini.WriteInteger(kViewSection, QStringLiteral("Locale"), locale);
        }
        return result;
    } catch (const std::exception&) {
        // Any exception, whether from the embedded start or from the final check, stops the
        // embedded server and returns -1 with a message in the chosen language.
        TdmServer::ReleaseEmbeddedServer();
        if (Error)
            *Error = locale == 1058 ? QStringLiteral("Відсутнє з'єднання з базою даних")
                                    : QStringLiteral("Не установлена связь с базой данных");
        return -1;
    }
}

// ---- discovery -----------------------------------------------------------------

namespace {

// State shared by the Avahi callbacks and FindServers' loop. pending counts the resolvers still
// outstanding, allForNow marks the end of the browser's first listing, and failed stops the loop
// and discards the results.
struct TBrowse {
    AvahiSimplePoll* poll = nullptr;
    AvahiClient* client = nullptr;
    QList<TFoundServer> found;
    int pending = 0;
    bool allForNow = false;
    bool failed = false;
};

void onResolved(AvahiServiceResolver* r, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                const char*, const char*, const char*, const char* hostName,
                const AvahiAddress* address, uint16_t port, AvahiStringList*,
                AvahiLookupResultFlags flags, void* userdata) {
    auto* b = static_cast<TBrowse*>(userdata);
    // Each resolver is freed in its callback, so pending drops by one for each resolver started.
    --b->pending;
    if (event == AVAHI_RESOLVER_FOUND && address) {
        char text[AVAHI_ADDRESS_STR_MAX] = {};
        avahi_address_snprint(text, sizeof text, address);
        QString host = QString::fromUtf8(hostName ? hostName : "");
        // A trailing ".local" is cut, so "ws2.local" is compared as "ws2" with this machine's host
        // name.
        if (host.endsWith(QLatin1String(".local"))) host.chop(6);
        // Our own announcement is not another computer's server.
        const bool own = (flags & AVAHI_LOOKUP_RESULT_LOCAL) ||
                         host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0;
        if (!own) {
            const QString addr = QString::fromLatin1(text);
            // IPv6 addresses are bracketed so that the port suffix stays separate, as in
            // "[::1]:5432".
            const QString name = (address->proto == AVAHI_PROTO_INET6 ? u'[' + addr + u']' : addr) +
                                 u':' + QString::number(port);
            bool seen = false;
            for (const TFoundServer& f : b->found)
                seen = seen || f.Name == name;
            // A server seen over several interfaces or protocols at the same address and port is
            // listed once, and every entry carries transport 2.
            if (!seen) b->found.append({name, 2});
        }
    }
    avahi_service_resolver_free(r);
}

void onBrowse(AvahiServiceBrowser*, AvahiIfIndex iface, AvahiProtocol proto,
              AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
              AvahiLookupResultFlags, void* userdata) {
    auto* b = static_cast<TBrowse*>(userdata);
    switch (event) {
    case AVAHI_BROWSER_NEW:
        if (avahi_service_resolver_new(b->client, iface, proto, name, type, domain,
                                       AVAHI_PROTO_UNSPEC, AvahiLookupFlags(0), onResolved, b))
            ++b->pending;
        break;
    case AVAHI_BROWSER_ALL_FOR_NOW:
        b->allForNow = true;
        break;
    case AVAHI_BROWSER_FAILURE:
        b->failed = true;
        break;
    default:
        break;
    }
}

void onClient(AvahiClient*, AvahiClientState state, void* userdata) {
    if (state == AVAHI_CLIENT_FAILURE) static_cast<TBrowse*>(userdata)->failed = true;
}

} // namespace

QList<TFoundServer> FindServers(int WaitMs) {
    TBrowse b;
    b.poll = avahi_simple_poll_new();
    if (!b.poll) return {};
    int error = 0;
    b.client =
        avahi_client_new(avahi_simple_poll_get(b.poll), AvahiClientFlags(0), onClient, &b, &error);
    if (b.client) {
        AvahiServiceBrowser* browser = avahi_service_browser_new(
            b.client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, "_postgresql._tcp", nullptr,
            AvahiLookupFlags(0), onBrowse, &b);
        if (browser) {
            const qint64 deadline = QDateTime::currentMSecsSinceEpoch() + WaitMs;
            // The loop ends on failure, at the deadline, once the first listing is complete and
            // every resolver has answered, or when the poll returns nonzero. Each wait lasts at
            // most 100 ms, so the deadline is checked often.
            while (!b.failed) {
                const qint64 left = deadline - QDateTime::currentMSecsSinceEpoch();
                if (left <= 0 || (b.allForNow && b.pending == 0)) break;
                if (avahi_simple_poll_iterate(b.poll, int(std::min<qint64>(left, 100))) != 0) break;
            }
            avahi_service_browser_free(browser);
        }
        avahi_client_free(b.client);
    }
    avahi_simple_poll_free(b.poll);
    // A client or browser failure returns an empty list, even if some servers were already
    // resolved.
    if (b.failed) return {};
    return b.found;
}
