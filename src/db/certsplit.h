// Goods that do not fit a certificate's printed goods box go on on a new
// certificate: a copy of it with its number left empty (two forms never share
// a serial number), taking the goods items that do not fit, numbered from 1.
// The attached documents stay with the original. Both are written in one
// transaction. A certificate already sent to customs, or locked by another
// workstation, is not split.
#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>

class TdmRemote;

enum class TSplitOutcome { Split, NothingToMove, FirstDoesNotFit, Sent, Locked, NotFound, Failed };

struct TSplitResult {
    TSplitOutcome Outcome = TSplitOutcome::Failed;
    int NewCorId = 0;
    QList<int> Moved; // the numbers the moved items had on the original
    QString Error;    // Failed: the database's reason
};

// Keeps the first Keep goods items (in number order) on CorId and moves the
// rest to a new certificate. LockHeld: the caller holds CorId's record lock
// (the editor); otherwise the lock is taken for the split and given back.
TSplitResult SplitCertificate(TdmRemote& Remote, int CorId, int Keep, bool LockHeld = false);

// Whether a delivery of the certificate to customs is journalled; false with
// Error when that cannot be read.
bool CertificateSent(QSqlDatabase Db, int CorId, bool& Sent, QString* Error = nullptr);

// Goods item numbers as ranges: "9-20", "3, 5, 9-20".
QString GoodsItemsText(const QList<int>& Numbers);

// What the outcome means for the user (interface language).
QString SplitOutcomeText(const TSplitResult& Result, int CorId);
