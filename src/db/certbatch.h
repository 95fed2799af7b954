// Work on several certificates, one after another: each one is done or fails
// on its own, a stop ends the run after the certificate under way, and one
// summary names what became of each. The windows and pelmo-admin share it.
//
// Usage:
//   QList<TBatchItem> items;
//   if (!BatchCertificates(db, ids, items, &error)) ...      // numbers read, list order kept
//   const TBatchReport r = RunBatch(items, [&](TBatchItem& It) {
//       if (!WriteOne(It.CorId, &It.Reason)) return false;  // Reason: why, interface language
//       It.Output = file;                                    // what was made of it
//       return true;
//   }, [&] { return stopAsked; });
//   show(BatchSummaryText(r));
#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <functional>

enum class TBatchOutcome {
    NotDone, // left out before the run (its reason), or not reached: the run was stopped first
    Done,
    Failed,
};

struct TBatchItem {
    int CorId = 0;
    QString Number; // cor_number, empty when the certificate has none
    TBatchOutcome Outcome = TBatchOutcome::NotDone;
    QString Reason; // why it failed, in the interface language
    QString Output; // what was made of it (a file, a mailbox), for the summary
};

struct TBatchReport {
    QList<TBatchItem> Items;
    bool Stopped = false; // a stop came before every certificate was reached
    int Count(TBatchOutcome Outcome) const;
    bool AllDone() const { return Count(TBatchOutcome::Done) == Items.size(); }
};

// The certificates Ids in that order with their numbers; one that is not in
// the table fails at once with its reason. False with the engine's reason.
bool BatchCertificates(QSqlDatabase Db, const QList<int>& Ids, QList<TBatchItem>& Items,
                       QString* Error = nullptr);

// True when the item was done; false with Item.Reason set.
using TBatchStep = std::function<bool(TBatchItem& Item)>;

// Runs Step on every item not failed or left out already, in order. Stop is asked before
// each one; Progress gets (items finished, items in all) after each one.
TBatchReport RunBatch(QList<TBatchItem> Items, const TBatchStep& Step,
                      const std::function<bool()>& Stop = {},
                      const std::function<void(int Done, int Total)>& Progress = {});

// "№ UA/77", or "без номера (id 5)" for a certificate without a number.
QString BatchItemName(const TBatchItem& Item);
// The summary in the interface language: Title on the first line, the count
// done, then one line per certificate done (with its output), failed (with its
// reason) and not done (left out with its reason, or not reached).
QString BatchSummaryText(const TBatchReport& Report, const QString& Title);
