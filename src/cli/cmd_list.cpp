// list: the certificates of the configured database in the list's order, one
// tab-separated line each (id, number, fill date, exporter, consignee, state
// word), found by text, fill dates and state as the list's search finds them.
#include "certrepository.h"
#include "certsearch.h"
#include "certstate.h"
#include "cli.h"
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

bool readDate(const QString& Text, QDate& Date) {
    if (Text.isEmpty()) return true;
    Date = QDate::fromString(Text, QStringLiteral("yyyy-MM-dd"));
    return Date.isValid();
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
    const TCliArgs a(args, {QStringLiteral("--found"), QStringLiteral("--state"),
                            QStringLiteral("--from"), QStringLiteral("--to")});
    if (!a.Valid()) return CliUsage();
    CliFailOnMessages();
    TCertSearch search;
    search.Text = a.Value(QStringLiteral("--found"));
    for (const char* option : {"--from", "--to"}) {
        const QString text = a.Value(QLatin1String(option));
        if (!readDate(text,
                      QLatin1String(option) == QLatin1String("--from") ? search.From : search.To)) {
            CliFail(LangFormat("%s: неверная дата \"%s\" (ожидается ГГГГ-ММ-ДД)|%s: невірна дата "
                               "\"%s\" (очікується "
                               "РРРР-ММ-ДД)",
                               {QLatin1String(option), text}));
            return CliUsage();
        }
    }
    std::optional<TCertState> state;
    if (a.Has(QStringLiteral("--state"))) {
        const QString word = a.Value(QStringLiteral("--state"));
        state = CertStateByWord(word);
        if (!state) {
            CliFail(LangFormat("--state: неизвестное состояние \"%s\" (возможны: %s)|--state: "
                               "невідомий стан \"%s\" "
                               "(можливі: %s)",
                               {word, CertStateWords().join(QStringLiteral(", "))}));
            return CliUsage();
        }
    }
    if (!CliOpenConfigured()) return cliFailed;
    QSqlDatabase db = TdmRemote::Instance()->GetDatabase(kCertAlias);
    TCertFilter filter;
    QString error;
    if (!CertSearchFilter(db, search, filter, &error)) {
        CliFail(LangFormat("поиск невозможен: %s|пошук неможливий: %s", {error}));
        return cliFailed;
    }
    if (state) {
        TCertFilter byState;
        if (!CertStateFilter(db, *state, byState, &error)) {
            CliFail(LangFormat("состояние не определено: %s|стан не визначено: %s", {error}));
            return cliFailed;
        }
        filter.And(byState);
    }
    const std::optional<QList<TCertListRow>> found = CertList::ReadPage(db, true, 0, -1, filter);
    if (!found) {
        CliFail(
            LangFormat("список не прочитан: %s|список не прочитано: %s", {db.lastError().text()}));
        return cliFailed;
    }
    // States are worked out a batch at a time, as the list does a page.
    QList<TRow> rows;
    for (const TCertListRow& r : *found) {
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
