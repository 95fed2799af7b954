/*
 * Shows a customs reply stored in the exchange journal again. The journal row at a given time is
 * read, a reply processor renders its bytes to HTML, and the result goes into a dialog owned by
 * the caller. The dialog has a fixed object name, which is how ReplyReportWindow finds an open
 * one, so a second request reuses and raises it instead of stacking windows. ShowLatestReplyReport
 * first looks up the certificate's reply time and then takes the same path. Each failure is told
 * in a warning box, and nothing is written.
 */
#include "replyreport.h"

#include "certstate.h"
#include "datacache.h"
#include "dmremote.h"
#include "exchangeconfig.h"
#include "exchangejournal.h"
#include "htmlpanel.h"
#include "langtext.h"
#include "mailparams.h"
#include "msgbox.h"
#include "replyprocessor.h"

#include <QApplication>
#include <QVBoxLayout>

namespace {

const char kWindowName[] = "ReplyReport";

// One OK-only warning box, used for every failure below.
void tell(QWidget* Owner, const QString& Text) {
    MessageBoxText(Owner, Text, GetLangText("Предупреждение|Попередження"), MB_OK | MB_ICONWARNING);
}

} // namespace

TReplyReportWindow::TReplyReportWindow(QWidget* Owner) : QDialog(Owner) {
    setObjectName(QLatin1String(kWindowName));
    // Closing destroys the dialog, so ReplyReportWindow then finds none and the next report makes
    // a new one.
    setAttribute(Qt::WA_DeleteOnClose);
    setSizeGripEnabled(true);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    FPanel = new THtmlPanel(this);
    FPanel->setObjectName(QStringLiteral("HtmlPanel"));
    v->addWidget(FPanel);
    resize(760, 600);
}

void TReplyReportWindow::Show(const QString& FileName, const QString& Html) {
    FFileName = FileName;
    setWindowTitle(LangFormat("Ответ таможни: %s|Відповідь митниці: %s", {FileName}));
    FPanel->setHtml(Html);
    show();
    raise();
    activateWindow();
}

TReplyReportWindow* ReplyReportWindow(QWidget* Owner) {
    // Only direct children are searched, so each owner has its own report window.
    return Owner ? Owner->findChild<TReplyReportWindow*>(QLatin1String(kWindowName),
                                                         Qt::FindDirectChildrenOnly)
                 : nullptr;
}

bool ShowReplyReport(QWidget* Owner, TdmRemote& Remote, const QDateTime& JournalTime) {
    const QString when = JournalTime.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    TExchangeLogEntry row;
    bool found = false;
    QString error;
    if (!ReadExchangeJournal(Remote.GetDatabase(kCertAlias), 1, JournalTime, row, found, &error)) {
        tell(Owner,
             LangFormat("Журнал обмена не прочитан: %s|Журнал обміну не прочитано: %s", {error}));
        return false;
    }
    // Deleted from the journal, or kept without its bytes: nothing left to report.
    if (!found || row.Bytes.isEmpty()) {
        tell(Owner, LangFormat("Ответ таможни от %s не прочитан: его файла нет в журнале "
                               "обмена|Відповідь митниці від %s не прочитано: її файлу немає в "
                               "журналі обміну",
                               {when}));
        return false;
    }
    // Default mail parameters are enough, because the processor here only renders a file that is
    // already stored.
    TReplyProcessor processor(TMailParams{}, &Remote);
    processor.Countries = TDataCache::Instance();
    // As the import manager shows it; the verdict is the one stored at receipt.
    TExchangeConfig config;
    // When the configuration does not load, the processor keeps its own trust setting.
    if (LoadExchangeConfig(&config, nullptr)) processor.Trust = config.Trust;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QString html = processor.OpenJournalFile(row.FileName, row.Bytes, 1, JournalTime);
    QApplication::restoreOverrideCursor();
    TReplyReportWindow* window = ReplyReportWindow(Owner);
    if (!window) window = new TReplyReportWindow(Owner);
    window->Show(row.FileName, html);
    return true;
}

TReplyOpen ShowLatestReplyReport(QWidget* Owner, TdmRemote& Remote, int CorId) {
    QHash<int, TCertStatus> states;
    QString error;
    if (!CertStates(Remote.GetDatabase(kCertAlias), {CorId}, states, &error)) {
        tell(Owner, LangFormat("Состояние сертификата не прочитано: %s|Стан сертифіката не "
                               "прочитано: %s",
                               {error}));
        return TReplyOpen::Failed;
    }
    // A certificate with no recorded reply has an invalid time here, which yields NoReply with no
    // message box.
    const QDateTime reply = states.value(CorId).ReplyTime;
    if (!reply.isValid()) return TReplyOpen::NoReply;
    return ShowReplyReport(Owner, Remote, reply) ? TReplyOpen::Shown : TReplyOpen::Failed;
}
