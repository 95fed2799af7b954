/*
 * Runs one operation over a chosen set of certificates and reports the outcome of each.
 * BatchCertificates turns ids into items carrying each certificate's number, marking ids no longer
 * in the cert table as failed. RunBatch then calls the step on every item still open, honouring a
 * stop request and reporting progress. BatchItemName and BatchSummaryText render the result as
 * text in the interface language.
 */
#include "certbatch.h"

#include "langtext.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

// Linear count of the items with that outcome.
int TBatchReport::Count(TBatchOutcome Outcome) const {
    int n = 0;
    for (const TBatchItem& i : Items)
        if (i.Outcome == Outcome) ++n;
    return n;
}

bool BatchCertificates(QSqlDatabase Db, const QList<int>& Ids, QList<TBatchItem>& Items,
                       QString* Error) {
    // Items is cleared first and filled only after every slice has been read, so on a query
    // failure it stays empty and Error, when given, holds the driver's text.
    Items.clear();
    QHash<int, QString> numbers;
    // In slices: an engine takes only so many bound values in one statement.
    constexpr int kSlice = 500;
    // Example: 1200 ids run as slices of 500, 500 and 200, each with its own count of ? marks.
    for (int at = 0; at < Ids.size(); at += kSlice) {
        const QList<int> slice = Ids.mid(at, kSlice);
        QStringList marks;
        for (qsizetype i = 0; i < slice.size(); ++i)
            marks << QStringLiteral("?");
        QSqlQuery q(Db);
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT cor_id, cor_number FROM cert WHERE cor_id IN (%1)")
                      .arg(marks.join(u',')));
        for (int id : slice)
            q.addBindValue(id);
        if (!q.exec()) {
            if (Error) *Error = q.lastError().text();
            return false;
        }
        while (q.next())
            numbers.insert(q.value(0).toInt(), q.value(1).toString().trimmed());
    }
    // Items follow the order of Ids, one per id, so a repeated id gives two items with the same
    // number.
    for (int id : Ids) {
        TBatchItem item;
        item.CorId = id;
        if (const auto it = numbers.constFind(id); it != numbers.constEnd()) {
            item.Number = *it;
        } else {
            // Deleted since it was chosen.
            item.Outcome = TBatchOutcome::Failed;
            item.Reason = GetLangText("Нет сертификата|Немає сертифікату");
        }
        Items << item;
    }
    return true;
}

TBatchReport RunBatch(QList<TBatchItem> Items, const TBatchStep& Step,
                      const std::function<bool()>& Stop,
                      const std::function<void(int Done, int Total)>& Progress) {
    TBatchReport r;
    r.Items = std::move(Items);
    const int total = int(r.Items.size());
    for (int i = 0; i < total; ++i) {
        TBatchItem& item = r.Items[i];
        // Items already failed, or not done with a reason set before the run, are skipped; they
        // reach neither the stop check nor the progress call.
        if (item.Outcome == TBatchOutcome::Failed ||
            (item.Outcome == TBatchOutcome::NotDone && !item.Reason.isEmpty()))
            continue;
        // Stop is polled before each remaining item; after a stop the rest keep the outcome and
        // reason they came with.
        if (Stop && Stop()) {
            r.Stopped = true;
            break;
        }
        // Cleared so that only the step's own text can end up as the reason.
        item.Reason.clear();
        if (Step(item)) {
            item.Outcome = TBatchOutcome::Done;
        } else {
            item.Outcome = TBatchOutcome::Failed;
            // A failure is never left without a word.
            if (item.Reason.isEmpty()) item.Reason = GetLangText("Ошибка|Помилка");
        }
        // Progress counts positions, skipped ones included: with 10 items and the third skipped,
        // finishing the fourth reports 4 of 10.
        if (Progress) Progress(i + 1, total);
    }
    return r;
}

QString BatchItemName(const TBatchItem& Item) {
    // A certificate with a number is named by it, otherwise by its id in the two-language text.
    if (!Item.Number.isEmpty()) return QStringLiteral("№ ") + Item.Number;
    return LangFormat(QStringLiteral("без номера (id %d)|без номера (id %d)"), {Item.CorId});
}

QString BatchSummaryText(const TBatchReport& Report, const QString& Title) {
    QStringList lines;
    if (!Title.isEmpty()) lines << Title;
    // The heading line counts done items against all items, whatever their outcome.
    lines << LangFormat(QStringLiteral("Выполнено: %d из %d|Виконано: %d з %d"),
                        {Report.Count(TBatchOutcome::Done), int(Report.Items.size())});
    auto section = [&](TBatchOutcome Outcome, const char* Heading) {
        QStringList part;
        for (const TBatchItem& i : Report.Items) {
            if (i.Outcome != Outcome) continue;
            // Done items show their Output, the others their Reason or the cancelled text when
            // none was given; simplified folds a multi-line detail into one line.
            const QString detail = Outcome == TBatchOutcome::Done ? i.Output
                                   : i.Reason.isEmpty() ? GetLangText("отменено|скасовано")
                                                        : i.Reason;
            part << QStringLiteral("  ") + BatchItemName(i) +
                        (detail.isEmpty() ? QString() : QStringLiteral(": ") + detail.simplified());
        }
        // A group without items adds neither its blank line nor its heading; groups come in the
        // order failed, not done, done.
        if (part.isEmpty()) return;
        lines << QString() << GetLangText(Heading);
        lines << part;
    };
    section(TBatchOutcome::Failed, "Не выполнено из-за ошибки:|Не виконано через помилку:");
    section(TBatchOutcome::NotDone, "Не выполнено:|Не виконано:");
    section(TBatchOutcome::Done, "Выполнено:|Виконано:");
    return lines.join(u'\n');
}
