/*
 * Reads the built-in list of required-field keys and messages, and checks a stored certificate
 * against it. LoadRequiredFields turns each "key=message" line of the resource into a pair, and
 * the two lookups search that list by key. CollectStoredWarnings finds the certificate row and
 * tests, for each key, the matching field of the certificate or of one of its two client rows. It
 * then counts the certificate's goods lines and compares the country of origin, appending a
 * warning for each gap it finds.
 */
#include "requiredlist.h"

#include "dmremote.h"
#include "langtext.h"
#include "table.h"

#include <QFile>

QList<QPair<QString, QString>> LoadRequiredFields() {
    QList<QPair<QString, QString>> out;
    QFile f(QStringLiteral(":/pelmo/edits.txt"));
    if (!f.open(QIODevice::ReadOnly)) return out;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    for (QString line : lines) {
        line.remove(u'\r');
        const int eq = line.indexOf(u'=');
        // Lines without '=' or starting with it are skipped; only the key is trimmed, so the
        // message keeps its spaces.
        if (eq <= 0) continue;
        out.append({line.left(eq).trimmed(), line.mid(eq + 1)});
    }
    return out;
}

QString RequiredFieldMessage(const QList<QPair<QString, QString>>& List, const QString& Key) {
    // The first pair with Key wins when the list holds that key more than once.
    for (const auto& [k, m] : List)
        if (k == Key) return m;
    return {};
}

bool HasRequiredField(const QList<QPair<QString, QString>>& List, const QString& Key) {
    for (const auto& l : List)
        if (l.first == Key) return true;
    return false;
}

bool CollectStoredWarnings(TdmRemote& Remote, int CorId, TWarnList& Warn) {
    Warn.clear();
    TTable cert;
    // Gives false only when the certificate cannot be reached; a missing list resource instead
    // gives true with no warnings.
    if (CorId <= 0 ||
        !Remote.OpenTable(cert, QStringLiteral("cert"), kCertAlias, QStringLiteral("cor_id"),
                          true) ||
        !cert.FindKey({CorId}))
        return false;
    const auto list = LoadRequiredFields();
    if (list.isEmpty()) return true;
    TTable clients;
    const bool clientsOpen = Remote.OpenTable(clients, QStringLiteral("cert_client"), kCertAlias,
                                              QStringLiteral("cor_cli_id"), true);
    QString goodsNameMessage;
    for (const auto& [key, message] : list) {
        QString field = key;
        int clientId = -1; // not a client line
        const int us = key.indexOf(u'_');
        // The text after the first underscore names the field. A prefix "col1" or "col3", in any
        // case, makes it a client line whose id comes from cor_cli1_id or cor_cli2_id; for example
        // "col3_cor_cli_name" checks cor_cli_name of the client whose id is in cor_cli2_id.
        if (us >= 0) {
            field = key.mid(us + 1);
            const QString prefix = key.left(us);
            if (prefix.size() == 4 &&
                prefix.left(3).compare(QLatin1String("col"), Qt::CaseInsensitive) == 0 &&
                (prefix[3] == u'1' || prefix[3] == u'3')) {
                const QString idField = prefix[3] == u'1' ? QStringLiteral("cor_cli1_id")
                                                          : QStringLiteral("cor_cli2_id");
                if (cert.HasField(idField)) clientId = cert.AsInteger(idField);
            }
        }
        if (field == QLatin1String("cor_g_name")) goodsNameMessage = message;
        bool unfilled = false;
        // When the client table could not be opened, a client line falls back to the certificate's
        // own field. A client id of 0 counts as unfilled. The table's current row is reused when
        // it already holds that id, which saves a key search.
        if (clientId >= 0 && clientsOpen) {
            if (!clients.HasField(field)) continue;
            const bool current = clients.Active() && !clients.Eof() &&
                                 clients.AsInteger(QStringLiteral("cor_cli_id")) == clientId &&
                                 clientId > 0;
            const bool found = current || (clientId > 0 && clients.FindKey({clientId}));
            unfilled = !found || clients.Value(field).isNull();
        } else {
            unfilled = cert.HasField(field) && cert.Value(field).isNull();
        }
        if (unfilled) Warn << TWarnLine{GetLangText(message), {}};
    }
    clients.Close();

    TTable goods;
    int lines = 0;
    QList<int> unnamed;
    if (Remote.OpenTable(goods, QStringLiteral("cert_goods"), kCertAlias,
                         QStringLiteral("cor_id;cor_g_num"), true)) {
        goods.SetRange({CorId});
        const bool hasName = goods.HasField(QStringLiteral("cor_g_name"));
        // Lines are numbered from 1 in key order within this certificate, and each one with no
        // name gets its own warning.
        for (bool ok = goods.First(); ok && !goods.Eof(); ok = goods.Next()) {
            ++lines;
            if (hasName && goods.Value(QStringLiteral("cor_g_name")).isNull()) unnamed << lines;
        }
    }
    goods.Close();
    if (lines == 0) {
        if (HasRequiredField(list, kRequiredGoodsKey))
            Warn << TWarnLine{GetLangText(RequiredFieldMessage(list, kRequiredGoodsKey)), {}};
    } else if (!goodsNameMessage.isEmpty()) {
        for (int n : unnamed)
            Warn << TWarnLine{FormatText(GetLangText(goodsNameMessage), {n}), {}};
    }
    if (cert.HasField(QStringLiteral("cor_orig_code"))) {
        const QVariant orig = cert.Value(QStringLiteral("cor_orig_code"));
        if (!orig.isNull() && orig.toString() != QLatin1String("UA") &&
            HasRequiredField(list, QStringLiteral("UA")))
            Warn << TWarnLine{GetLangText(RequiredFieldMessage(list, QStringLiteral("UA"))), {}};
    }
    return true;
}
