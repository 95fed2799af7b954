/*
 * Runs one action over a list of selected certificates (printing, saving as PDF, exporting
 * packages, or signing and sending) and reports what became of each. Every command first turns the
 * ids into batch items and asks its questions on the calling thread. It then hands a per-item step
 * to Run, which executes it through RunBatch: on a worker thread with its own database client when
 * the connection is shared, or here otherwise. A step records a failure by setting the item's
 * Reason and returning false, and a success by filling Output. Some outcomes are revised after the
 * run, every command that gets as far as the batch ends with a summary box, and the dialogs, key
 * reading and signing are held in replaceable function members.
 */
#include "batchcommands.h"

#include "certsplit.h"
#include "dmremote.h"
#include "edslibrary.h"
#include "exchangeconfig.h"
#include "imfxcertdef.h"
#include "imfxcommands.h"
#include "langtext.h"
#include "mailaccount.h"
#include "mailparams.h"
#include "mailtransport.h"
#include "msgbox.h"
#include "pdfpages.h"
#include "previewprinter.h"
#include "printerinfo.h"
#include "render.h"
#include "requiredlist.h"
#include "sendcommand.h"
#include "sendpackage.h"
#include "soapsend.h"
#include "threadclient.h"
#include "workerdialog.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPicture>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>
#include <memory>

namespace {

const char* const kPrintTitle = "Печать сертификатов|Друк сертифікатів";
const char* const kPdfTitle = "Сохранение в PDF|Збереження у PDF";
const char* const kExportTitle = "Экспорт данных|Експорт даних";
const char* const kSendTitle = "Отправка сообщений|Відправлення повідомлень";
const char* const kWarnCaption = "Предупреждение|Попередження";

// Draws a certificate's sheet; goods that do not fit fail it, as no one is
// there to agree to a print without them.
bool RenderCert(TdmRemote& Db, TBatchItem& Item, int Mode, TPrintPages& Pages) {
    TCertRenderer r(Db, Item.CorId);
    // When BuildCertificatePages fails, the renderer's own error is used if it has one, otherwise
    // a generic text.
    if (!BuildCertificatePages(r, Pages, Mode)) {
        Item.Reason = r.LastError().isEmpty()
                          ? GetLangText("Сертификат не нарисован|Сертифікат не намальовано")
                          : GetLangText(r.LastError());
        return false;
    }
    // Pages that were drawn with some goods left out still fail the item, and the message lists
    // the goods numbers that were left out.
    if (!r.GoodsLeftOutNumbers().isEmpty()) {
        Item.Reason = LangFormat(QStringLiteral("товары %s не помещаются в графу товаров|"
                                                "товари %s не вміщуються у графу товарів"),
                                 {GoodsItemsText(r.GoodsLeftOutNumbers())});
        return false;
    }
    return true;
}

// The PDF replaces a file of that name only once it is complete.
bool WritePdf(const TPrintPages& Pages, const QString& File, QString& Error) {
    // Writes File.part first. Only a successful write removes the old File and renames the part
    // into its place; any failure removes the part and hands back the translated error.
    const QString part = File + QStringLiteral(".part");
    const TStatementGeometry g; // A4, as a print on plain paper
    TPdfPaper paper;
    paper.WidthMM = g.PaperWidthMM;
    paper.HeightMM = g.PaperHeightMM;
    paper.Margins = {g.MarginTop, g.MarginRight, g.MarginBottom, g.MarginLeft};
    paper.TrueSize = true;
    QString error;
    bool ok = SavePagesAsPdf(Pages, part, &error, &paper);
    if (ok) {
        QFile::remove(File);
        ok = QFile::rename(part, File);
        // A failed rename leaves the old file already removed, and the part is removed below.
        if (!ok)
            error = LangFormat(
                QStringLiteral("Не удалось записать файл %s|Не вдалося записати файл %s"),
                {QDir::toNativeSeparators(File)});
    }
    if (!ok) {
        QFile::remove(part);
        Error = GetLangText(error);
    }
    return ok;
}

// The unfilled required fields of a stored certificate as one line; empty when none.
QString UnfilledText(TdmRemote& Db, int CorId) {
    TWarnList warn;
    // Returns empty both when collecting the warnings fails and when there are none, so a failed
    // check does not stop the item.
    if (!CollectStoredWarnings(Db, CorId, warn) || warn.isEmpty()) return {};
    QStringList fields;
    for (const TWarnLine& w : warn)
        fields << GetLangText(w.Text).simplified();
    return GetLangText("не заполнены обязательные поля: |не заповнені обов'язкові поля: ") +
           fields.join(QStringLiteral("; "));
}

// True only for an existing directory that is writable; otherwise the user is warned and the
// command should stop.
bool WritableFolder(QWidget* Parent, const QString& Folder) {
    const QFileInfo f(Folder);
    if (f.isDir() && f.isWritable()) return true;
    MessageBoxText(Parent,
                   LangFormat(QStringLiteral("Папка %s недоступна для записи|"
                                             "Тека %s недоступна для запису"),
                              {QDir::toNativeSeparators(Folder)}),
                   GetLangText(kWarnCaption), MB_OK | MB_ICONWARNING);
    return false;
}

} // namespace

TBatchCommands::TBatchCommands(QWidget* Parent) : QObject(Parent), FParent(Parent) {
    // Defaults for the replaceable members: the standard folder and save dialogs, the print
    // dialog, and EDS key reading and signing. AskChoice gets no default, so Send returns at its
    // choice step until AskChoice is set.
    ChooseFolder = [](QWidget* P, const QString& Title, const QString& Folder) {
        return QFileDialog::getExistingDirectory(P, Title, Folder);
    };
    ChoosePdfFile = [](QWidget* P, const QString& Title, const QString& Proposed) {
        return QFileDialog::getSaveFileName(P, Title, Proposed, QStringLiteral("PDF (*.pdf)"));
    };
    RunPrintDialog = [this](QPrinter& Printer) {
        QPrintDialog dlg(&Printer, FParent);
        return dlg.exec() == QDialog::Accepted;
    };
    ReadKey = EdsReadKey;
    // The key read once for the batch signs every file.
    Signer = [](const QStringList& Files, const QString& Ext, QString* Error) {
        // Each file's signature is written beside it, with the extension changed to Ext. The first
        // failure stops the remaining files and returns false.
        for (const QString& f : Files)
            if (!EdsSignFile(f, EdsChangeFileExt(f, Ext), Error)) return false;
        return true;
    };
}

TBatchCommands::~TBatchCommands() {
    // Stops any worker that is still running and waits for it before the members it uses are
    // destroyed.
    FWorker.Stop();
    FWorker.Wait();
}

TdmRemote& TBatchCommands::Remote() const {
    // FRemote when it is set, otherwise the program's shared instance.
    return FRemote ? *FRemote : *TdmRemote::Instance();
}

QString TBatchCommands::PdfFileName(const TBatchItem& Item) {
    // The key keeps two certificates of one number apart.
    QString number = Item.Number;
    // Each run of characters not allowed in file names, or of whitespace, becomes one hyphen.
    // Number "UA/12 3" with id 7 gives UA-12-3_7.pdf; an empty number gives 7.pdf.
    number.replace(QRegularExpression(QStringLiteral("[\\\\/:*?\"<>|\\s]+")), QStringLiteral("-"));
    return (number.isEmpty() ? QString() : number + u'_') + QString::number(Item.CorId) +
           QStringLiteral(".pdf");
}

bool TBatchCommands::Items(const QList<int>& Ids, QList<TBatchItem>& Out) {
    // False when there are no ids or when loading fails; a load error is also shown to the user.
    if (Ids.isEmpty()) return false;
    QString error;
    if (BatchCertificates(Remote().GetDatabase(kCertAlias), Ids, Out, &error)) return true;
    MessageBoxText(FParent, error, GetLangText(kWarnCaption), MB_OK | MB_ICONWARNING);
    return false;
}

TBatchReport TBatchCommands::Run(QList<TBatchItem> List, const QString& Title, const QString& Text,
                                 const TStep& Step) {
    TBatchReport report;
    // The batch stops when the worker is asked to stop, and it reports progress to the worker.
    // With no worker (W null) it runs to the end without progress.
    const auto run = [&](TdmRemote& Db, TWorker* W) {
        return RunBatch(
            List, [&](TBatchItem& It) { return Step(Db, It); },
            [W] { return W && W->StopRequested(); },
            [W](int Done, int Total) {
                if (W) W->SetProgress(Done, Total);
            });
    };
    const TThreadClientParams params = ThreadClientParams(Remote());
    bool worked = false;
    // With a shared connection, a worker thread opens its own client and works under a progress
    // dialog. If that client does not become active, worked stays false and the batch runs below
    // on this thread.
    if (params.Shared) {
        TWorkerDialog progress(FParent, FWorker, Title, Text);
        progress.Run([&](TWorker& W) {
            const std::unique_ptr<TdmRemote> client = OpenThreadClient(params);
            if (!client->Active()) return;
            worked = true;
            report = run(*client, &W);
        });
    }
    // A database no other connection sees is worked on from here.
    if (!worked) report = run(Remote(), nullptr);
    return report;
}

void TBatchCommands::ShowSummary(const TBatchReport& Report, const QString& Title) {
    // Uses the information icon when every item is done and the warning icon otherwise.
    MessageBoxText(FParent, BatchSummaryText(Report, Title), Title,
                   MB_OK | (Report.AllDone() ? MB_ICONINFORMATION : MB_ICONWARNING));
}

TBatchReport TBatchCommands::Print(const QList<int>& Ids, int Mode, const TMargins& Margins) {
    QList<TBatchItem> items;
    // The printer check and the item loading come before the print dialog, and the dialog comes
    // before any rendering, so a cancelled dialog costs no drawing.
    if (!WarnIfNoDefaultPrinter(FParent) || !Items(Ids, items)) return {};
    QPrinter printer(QPrinter::HighResolution);
    if (!RunPrintDialog(printer)) return {};
    const QString title = GetLangText(kPrintTitle);
    TPrintPages pages;
    TBatchReport r = Run(items, title, GetLangText("Подготовка к печати…|Підготовка до друку…"),
                         [&](TdmRemote& Db, TBatchItem& It) {
                             // Each certificate's pages are appended to one list in batch order.
                             TPrintPages one;
                             if (!RenderCert(Db, It, Mode, one)) return false;
                             for (QPicture& p : one)
                                 pages.push_back(std::move(p));
                             return true;
                         });
    // One job for everything drawn; when it fails, nothing counts as printed.
    QString error;
    if (!pages.empty() && !PrintPageRange(printer, pages, 1, int(pages.size()), Margins, &error)) {
        // Items that failed while drawing keep their own reason; only the items counted as done
        // take the print error.
        for (TBatchItem& It : r.Items)
            if (It.Outcome == TBatchOutcome::Done) {
                It.Outcome = TBatchOutcome::Failed;
                It.Reason = GetLangText(error);
            }
    }
    ShowSummary(r, title);
    return r;
}

TBatchReport TBatchCommands::SavePdf(const QList<int>& Ids, int Mode) {
    QList<TBatchItem> items;
    if (!Items(Ids, items)) return {};
    const QString title = GetLangText(kPdfTitle);
    bool perCert = false;
    // A single certificate is never asked about and goes to one file. Yes chooses a folder with
    // one file per certificate, No puts all of them in one file, and Cancel or closing the box
    // ends with an empty report.
    if (items.size() > 1) {
        const int answer = MessageBoxText(
            FParent,
            GetLangText("Сохранить каждый сертификат в отдельный файл в выбранной папке?\n"
                        "«Нет» — все сертификаты в один файл.|"
                        "Зберегти кожен сертифікат в окремий файл у вибраній теці?\n"
                        "«Ні» — усі сертифікати в один файл."),
            title, MB_YESNOCANCEL | MB_ICONQUESTION);
        if (answer != IDYES && answer != IDNO) return {};
        perCert = answer == IDYES;
    }
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (perCert) {
        const QString folder = ChooseFolder(FParent, title, docs);
        if (folder.isEmpty() || !WritableFolder(FParent, folder)) return {};
        TBatchReport r = Run(items, title, GetLangText("Сохранение в PDF…|Збереження у PDF…"),
                             [&](TdmRemote& Db, TBatchItem& It) {
                                 TPrintPages pages;
                                 if (!RenderCert(Db, It, Mode, pages)) return false;
                                 const QString file = QDir(folder).filePath(PdfFileName(It));
                                 // WritePdf puts its error text directly into the item's Reason.
                                 if (!WritePdf(pages, file, It.Reason)) return false;
                                 It.Output = QDir::toNativeSeparators(file);
                                 return true;
                             });
        ShowSummary(r, title);
        return r;
    }
    QString file = ChoosePdfFile(
        FParent, title, QDir(docs).filePath(items.size() == 1 ? PdfFileName(items[0]) : QString()));
    if (file.isEmpty()) return {};
    // A name that does not end in .pdf, in any letter case, gets .pdf appended.
    if (!file.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) file += QStringLiteral(".pdf");
    TPrintPages pages;
    TBatchReport r = Run(items, title, GetLangText("Сохранение в PDF…|Збереження у PDF…"),
                         [&](TdmRemote& Db, TBatchItem& It) {
                             TPrintPages one;
                             if (!RenderCert(Db, It, Mode, one)) return false;
                             for (QPicture& p : one)
                                 pages.push_back(std::move(p));
                             // Output already names the shared file, and it is cleared below when
                             // writing that file fails.
                             It.Output = QDir::toNativeSeparators(file);
                             return true;
                         });
    // A file that could not be written holds nobody's pages.
    QString error;
    // The file is written only when at least one item was drawn, so a batch with no drawn item
    // writes no file.
    if (r.Count(TBatchOutcome::Done) > 0 && !WritePdf(pages, file, error))
        for (TBatchItem& It : r.Items)
            if (It.Outcome == TBatchOutcome::Done) {
                It.Outcome = TBatchOutcome::Failed;
                It.Output.clear();
                It.Reason = error;
            }
    ShowSummary(r, title);
    return r;
}

TBatchReport TBatchCommands::ExportPackages(const QList<int>& Ids) {
    QList<TBatchItem> items;
    if (!Items(Ids, items)) return {};
    const QString title = GetLangText(kExportTitle);
    // The chosen folder becomes the package folder remembered for later exports. Each package
    // inside it is named from the certificate id.
    const QString folder = ChooseFolder(FParent, title, TImfxCommands::PackageFolder());
    if (folder.isEmpty() || !WritableFolder(FParent, folder)) return {};
    TImfxCommands::SetPackageFolder(folder);
    TBatchReport r = Run(
        items, title, GetLangText("Сохранение электронных копий…|Збереження електронних копій…"),
        [&](TdmRemote& Db, TBatchItem& It) {
            // Nobody is there to agree to an unfilled copy: it is named instead.
            It.Reason = UnfilledText(Db, It.CorId);
            if (!It.Reason.isEmpty()) return false;
            const QString file = QDir(folder).filePath(DefaultImfxFileName(It.CorId));
            // A build that fails passes its error to the item as the reason.
            const TImfxBuildResult b = BuildImfxPackage(Db, It.CorId, file, false);
            if (!b.Ok) {
                It.Reason = b.Error;
                return false;
            }
            It.Output = QDir::toNativeSeparators(file);
            return true;
        });
    ShowSummary(r, title);
    return r;
}

TBatchReport TBatchCommands::Send(const QList<int>& Ids, TMailParams& Params,
                                  const QString& PackageFolder) {
    QList<TBatchItem> items;
    if (!Items(Ids, items)) return {};
    const QString title = GetLangText(kSendTitle);
    const QString warn = GetLangText(kWarnCaption);
    // Sent before: one question for all of them; no leaves them out.
    const QSqlDatabase db = Remote().GetDatabase(kCertAlias);
    QStringList earlier;
    // Only items still to be done are checked; a non-empty earlier-sends question marks a
    // certificate that was sent before.
    for (const TBatchItem& It : items)
        if (It.Outcome == TBatchOutcome::NotDone && !EarlierSendsQuestion(db, It.CorId).isEmpty())
            earlier << BatchItemName(It);
    // Any answer but yes gives each of those items a reason. Items are matched by BatchItemName,
    // so every item with a matching name is marked.
    if (!earlier.isEmpty() &&
        MessageBoxText(FParent,
                       LangFormat(QStringLiteral("Уже отправлялись: %s.\nОтправить их снова?|"
                                                 "Вже відправлялися: %s.\nВідправити їх знову?"),
                                  {earlier.join(QStringLiteral(", "))}),
                       warn, MB_YESNO | MB_ICONQUESTION) != IDYES)
        for (TBatchItem& It : items)
            if (earlier.contains(BatchItemName(It)))
                It.Reason = GetLangText("уже отправлялся, не отправлен снова|"
                                        "вже відправлявся, не відправлено знову");
    // Nothing left to send: no dialog, no password, only what became of them.
    if (std::none_of(items.begin(), items.end(), [](const TBatchItem& It) {
            return It.Outcome == TBatchOutcome::NotDone && It.Reason.isEmpty();
        })) {
        TBatchReport r;
        r.Items = items;
        ShowSummary(r, title);
        return r;
    }
    // The choice starts from the stored parameters, and the dialog may change it.
    TSendChoice choice{Params.SmtpMailAddr, Params.DuaneCode, Params.AddDuaneCode, Params.UseSoap};
    if (!AskChoice || !AskChoice(choice)) return {};
    TExchangeConfig config;
    QString error;
    // The exchange settings must load and be complete for sending; either error is shown and ends
    // the command.
    if (!LoadExchangeConfig(&config, &error) || !ExchangeConfigReadyToSend(config, &error)) {
        MessageBoxText(FParent, error, warn, MB_OK | MB_ICONWARNING);
        return {};
    }
    // The password once, here, before the worker takes over.
    if (!ReadKey(&error)) {
        // A failed key read with no error text ends without a message.
        if (!error.isEmpty())
            MessageBoxText(FParent, error, EdsErrorCaption(), MB_OK | MB_ICONERROR);
        return {};
    }
    // Fields shared by all items; each step copies base and sets only the certificate id.
    TSendRequest base;
    base.PackageFolder = PackageFolder;
    base.DialogSender = choice.Sender;
    base.Pop3User = Params.POP3User;
    base.Receiver = choice.AddDuaneCode;
    base.UseSoap = choice.UseSoap;
    base.ReceptionAddresses = config.ReceptionAddresses;
    const TMailAccount account = OutgoingAccount(Params);
    const QString from = Params.SmtpMailAddr;
    const TSoapDelivery soap = MakeSoapDelivery(config);
    // Becomes true once any package is built, which decides below whether the choice is stored.
    bool built = false;
    TBatchReport r =
        Run(items, title, GetLangText("Подпись и отправка…|Підпис та відправлення…"),
            [&](TdmRemote& Db, TBatchItem& It) {
                It.Reason = UnfilledText(Db, It.CorId);
                if (!It.Reason.isEmpty()) return false;
                TSendRequest request = base;
                request.CorId = It.CorId;
                TSendResult out = BuildSendPackage(Db, request, Signer);
                // Only a package that was not built fails the item here; a built package goes on
                // to delivery.
                if (out.Stage == TSendResult::NotBuilt) {
                    It.Reason =
                        out.Error.isEmpty() ? GetLangText("Не подписан|Не підписано") : out.Error;
                    return false;
                }
                built = true;
                TMailReport report;
                // Mail delivery for DeliverSendPackage: sends the package file in one message
                // through the outgoing account, from the SMTP address to Recipient. It keeps the
                // mail report for the Refused case below.
                const TMailDelivery mail = [&](const QString& File, const QString& Recipient,
                                               QString* Error) {
                    report = SendMailMessage(account, false, {File}, QFileInfo(File).fileName(),
                                             Recipient, from);
                    *Error = report.Error;
                    return MailDeliveryResult(report);
                };
                DeliverSendPackage(Db.GetDatabase(kCertAlias), request, out, mail, soap);
                // The reason is the delivery error, or the service code as text when there is no
                // error and the code is not 0.
                const QString reason = out.Error.isEmpty() && out.ServiceCode != 0
                                           ? QString::number(out.ServiceCode)
                                           : out.Error;
                switch (out.Result) {
                case TDelivery::Delivered:
                    It.Output =
                        request.UseSoap ? GetLangText("WEB-сервис|WEB-сервіс") : out.Recipient;
                    // A delivered item stays done even when its journal entry could not be
                    // written; the journal error is appended to Output.
                    if (!out.JournalWritten)
                        It.Output +=
                            QStringLiteral("; ") + LangFormat("запись в журнал не сделана: %s|"
                                                              "запис до журналу не зроблено: %s",
                                                              {out.JournalError});
                    return true;
                case TDelivery::NotSent:
                    It.Reason = NotSentText(reason);
                    break;
                case TDelivery::Unknown:
                    It.Reason = UnknownOutcomeText(reason);
                    break;
                case TDelivery::Refused:
                    // A refusal over SOAP is worded from the reason. Over mail, the mail report's
                    // error is used, or the report's text when that error is empty.
                    It.Reason = request.UseSoap          ? ServiceRefusedText(reason)
                                : report.Error.isEmpty() ? report.Text
                                                         : report.Error;
                    break;
                }
                return false;
            });
    // The duane codes and the SOAP setting are kept in Params only when some package was built, so
    // a batch that built nothing leaves them as they were.
    if (built) {
        Params.DuaneCode = choice.DuaneCode;
        Params.AddDuaneCode = choice.AddDuaneCode;
        Params.UseSoap = choice.UseSoap;
    }
    ShowSummary(r, title);
    return r;
}
