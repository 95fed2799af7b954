// list: the certificates of the configured database in the list's order, one
// tab-separated line each (id, number, fill date, exporter, consignee, state
// word), found by text, fill dates and state as the list's search finds them.
#include "certrepository.h"
#include "certsearch.h"
#include "certstate.h"
#include "clibatch.h"
#include "dmremote.h"
#include "langtext.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <cstdio>

namespace {

// A value on one line of its own field.
QString field(const QString& Value) {
    static const QRegularExpression breaks(
        QStringLiteral("[\\t\\n\\r\\v\\f\\x{85}\\x{2028}\\x{2029}]"));
    return QString(Value).replace(breaks, QStringLiteral(" "));
}

struct TRow {
    int Id;
    QString Line;
};

bool printRows(QSqlDatabase Db, QList<TRow>& Rows, QString& Error) {
    QList<int> ids;
    for (const TRow& r : Rows)
        ids << r.Id;
    QHash<int, TCertStatus> states;
    if (!CertStates(Db, ids, states, &Error)) return false;
    for (const TRow& r : Rows) {
        const QByteArray line = (r.Line + states.value(r.Id).Word() + u'\n').toUtf8();
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    }
    Rows.clear();
    return true;
}

} // namespace

int RunList(const QStringList& args) {
    const TCliArgs a(args, CliSearchOptions());
    if (!a.Valid()) return CliUsage();
    CliFailOnMessages();
    TCliSearch search;
    if (!CliReadSearch(a, search)) return CliUsage();
    if (!CliOpenConfigured()) return cliFailed;
    QList<TCertListRow> found;
    if (!CliFindCerts(search, found)) return cliFailed;
    QSqlDatabase db = TdmRemote::Instance()->GetDatabase(kCertAlias);
    QString error;
    // States are worked out a batch at a time, as the list does a page.
    QList<TRow> rows;
    for (const TCertListRow& r : found) {
        rows << TRow{r.corId, QStringList{QString::number(r.corId), field(r.number),
                                          r.fillDate.isValid()
                                              ? r.fillDate.toString(QStringLiteral("yyyy-MM-dd"))
                                              : QString(),
                                          field(r.exporter), field(r.consignee), QString()}
                                  .join(u'\t')};
        if (rows.size() == 500 && !printRows(db, rows, error)) break;
    }
    if (error.isEmpty() && !rows.isEmpty()) printRows(db, rows, error);
    if (!error.isEmpty()) {
        CliFail(LangFormat("состояние не определено: %s|стан не визначено: %s", {error}));
        return cliFailed;
    }
    return std::fflush(stdout) == 0 ? cliDone : cliFailed;
}
