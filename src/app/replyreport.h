// A customs reply kept in the exchange journal, shown again in a window of its
// own: the report the import manager shows for that journal row, with the
// verdict stored when it came. Asked for from the list's state and the
// editor's history.
#pragma once

#include <QDateTime>
#include <QDialog>

class THtmlPanel;
class TdmRemote;

class TReplyReportWindow : public QDialog {
    Q_OBJECT
public:
    explicit TReplyReportWindow(QWidget* Owner);

    void Show(const QString& FileName, const QString& Html);
    THtmlPanel* Panel() const { return FPanel; }
    QString FileName() const { return FFileName; }

private:
    THtmlPanel* FPanel;
    QString FFileName;
};

// What asking for a certificate's latest reply came to.
enum class TReplyOpen { Shown, NoReply, Failed };

// Shows the reply journaled at JournalTime in Owner's report window (made on
// first use, raised after). A row that cannot be read is told in a message box;
// nothing is written either way.
bool ShowReplyReport(QWidget* Owner, TdmRemote& Remote, const QDateTime& JournalTime);
// The same for the latest genuine reply of certificate CorId; NoReply (nothing
// shown) when none came.
TReplyOpen ShowLatestReplyReport(QWidget* Owner, TdmRemote& Remote, int CorId);
// Owner's report window; null while none is open.
TReplyReportWindow* ReplyReportWindow(QWidget* Owner);
