// The list's commands on several certificates at once: print, save as PDF
// (one file, or one per certificate), export as packages, sign and send. The
// questions are asked once, the work runs on the worker behind one progress
// with a cancel (which stops after the certificate under way), and one summary
// names what was done and what failed and why.
#pragma once

#include "certbatch.h"
#include "imfxpackage.h"
#include "senddialog.h"
#include "worker.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class QPrinter;
class QWidget;
class TdmRemote;
struct TMailParams;
struct TMargins;

class TBatchCommands : public QObject {
    Q_OBJECT
public:
    explicit TBatchCommands(QWidget* Parent);
    ~TBatchCommands() override;

    void SetRemote(TdmRemote* Remote) { FRemote = Remote; }

    // Each answers the report shown (empty when nothing ran: a question
    // cancelled, nothing chosen).
    TBatchReport Print(const QList<int>& Ids, int Mode, const TMargins& Margins);
    TBatchReport SavePdf(const QList<int>& Ids, int Mode);
    TBatchReport ExportPackages(const QList<int>& Ids);
    // Params take the dialog's office codes and channel once a package was built.
    TBatchReport Send(const QList<int>& Ids, TMailParams& Params, const QString& PackageFolder);

    // What the commands are made of; tests put their own in.
    std::function<QString(QWidget* Parent, const QString& Title, const QString& Folder)>
        ChooseFolder;
    std::function<QString(QWidget* Parent, const QString& Title, const QString& Proposed)>
        ChoosePdfFile;
    std::function<bool(QPrinter& Printer)> RunPrintDialog;
    std::function<bool(TSendChoice& Choice)> AskChoice;
    // Reads the signing key once for the batch (asking its password); then
    // Signer signs each package's files with it.
    std::function<bool(QString* Error)> ReadKey;
    TImfxSigner Signer;

    // The worker the batches run on; tests watch it.
    TWorker& Worker() { return FWorker; }

    // The file a certificate's PDF takes in a folder: its number and key.
    static QString PdfFileName(const TBatchItem& Item);

private:
    TdmRemote& Remote() const;
    using TStep = std::function<bool(TdmRemote& Db, TBatchItem& Item)>;
    // Reads the numbers, runs Step for each on the worker with a client of its
    // own, shows the summary. False items: nothing ran.
    bool Items(const QList<int>& Ids, QList<TBatchItem>& Out);
    TBatchReport Run(QList<TBatchItem> Items, const QString& Title, const QString& Text,
                     const TStep& Step);
    void ShowSummary(const TBatchReport& Report, const QString& Title);

    QWidget* FParent;
    TdmRemote* FRemote = nullptr;
    TWorker FWorker;
};
