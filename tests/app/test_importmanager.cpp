// The import manager driven through its widgets against the suite's mail
// servers: customs replies listed, opened, reported, journaled, answered and
// removed when the window goes; a reply that cannot be processed stays; the
// reader's progress, Esc and closing while it reads. Mailbox box31, the
// customs side box32. The main window's mailbox watch: box39, customs box40.
#include "appevents.h"
#include "datadir.h"
#include "dbtestenv.h"
#include "exchangejournal.h"
#include "formsettings.h"
#include "htmlpanel.h"
#include "importmanager.h"
#include "langtext.h"
#include "mailboxlock.h"
#include "mailjournalmodel.h"
#include "mailmime.h"
#include "mailtestenv.h"
#include "mailtransport.h"
#include "mailwatch.h"
#include "mailwatchcontroller.h"
#include "replypki.h"
#include "safezip.h"
#include "testenv.h"
#include "worker.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

// A control of a window by its object name; a missing one fails the test.
template <class T> T* Part(QObject& Window, const char* Name) {
    T* p = Window.findChild<T*>(QLatin1String(Name));
    EXPECT_TRUE(p) << "no control " << Name;
    return p;
}

constexpr int kBox = 31;
constexpr int kCustomsBox = 32;

// The mail settings of this file's mailbox; Imap chooses between the two kinds BoxMailParams sets
// up.
TMailParams boxParams(bool Imap) {
    return BoxMailParams(kBox, Imap);
}

// Customs' anchors in the exchange.xml of the data folder of the moment (a
// test database has its own), which the window reads.
void trustCustoms() {
    // DataDir depends on the database that is open, so every test calls this after
    // OpenEngineDatabase; Truncate replaces any earlier file.
    ASSERT_TRUE(TReplyPki::Get().Ok);
    QFile f(QDir(DataDir()).filePath(QStringLiteral("exchange.xml")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(TReplyPki::Get().ExchangeXml());
}

// A reply package signed by customs (the signature a member of its own).
QString replyPackage(const QTemporaryDir& Dir) {
    // The reply names certificate 42 in its MessageID, which the tests expect as the journal's
    // cor_id, and its UserName holds an escaped tag that the report must show as plain text.
    const QString file = Dir.filePath(QStringLiteral("reply_42.zip"));
    const QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><EdAction><ActionCode>3</ActionCode><MessageID>"
        "20261214153012-000042</MessageID><UserName>Інспектор "
        "&lt;script&gt;</UserName></EdAction>";
    TZipWriter w;
    EXPECT_TRUE(w.Create(file));
    // doclist.xml lists reply.xml as the package's single document.
    w.AddBytes(QStringLiteral("doclist.xml"),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><cor "
               "version=\"3\"><Document><ID>1</ID><DocCode>61"
               "</DocCode><FileName>reply.xml</FileName></Document></cor>");
    w.AddBytes(QStringLiteral("reply.xml"), xml);
    w.AddBytes(QStringLiteral("reply.xml.p7s"), TReplyPki::Get().Sign(xml, false, true));
    // Close must succeed, or the zip on disk is incomplete.
    EXPECT_TRUE(w.Close());
    return file;
}

// The QFile is closed and flushed when f goes out of scope, after its name has been taken for the
// return value.
QString writeFile(const QTemporaryDir& Dir, const QString& Name, const QByteArray& Bytes) {
    QFile f(Dir.filePath(Name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Bytes);
    return f.fileName();
}

// Each call writes the same notes.txt, replacing the earlier one; its text is not an exchange
// file.
QString textFile(const QTemporaryDir& Dir) {
    QFile f(Dir.filePath(QStringLiteral("notes.txt")));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not an exchange file");
    return f.fileName();
}

// Mails Files from the customs side to the exporter's box over plain SMTP.
void mailFromCustoms(const QString& Subject, const QStringList& Files) {
    QString error;
    ASSERT_TRUE(
        MailTo(kBox, BoxAddress(kCustomsBox), QStringLiteral("Митниця"), Subject, Files, &error))
        << error.toStdString();
}

// The subject is in column 2 and the sender's name in column 1; returns the first top-level item
// with that subject, or null.
QTreeWidgetItem* itemBySubject(TfrmImportManager& W, const QString& Subject) {
    QTreeWidget* tree = Part<QTreeWidget>(W, "MailTreeList");
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->text(2) == Subject) return tree->topLevelItem(i);
    return nullptr;
}

// Where is spliced into the SQL as it stands; -1 means the query returned no row.
int journalRows(TTestDatabase& Db, const QString& Where = QStringLiteral("1 = 1")) {
    QSqlQuery q(Db.Db());
    EXPECT_TRUE(q.exec(QStringLiteral("SELECT count(*) FROM mail_files WHERE ") + Where));
    return q.next() ? q.value(0).toInt() : -1;
}

// Records the reader's progress messages and can act on them.
class TProgressSpy : public QObject {
public:
    std::function<void(int Total, int Index)> OnProgress;
    QList<QPair<int, int>> Seen;
    int Done = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (TAppEvent::Is(e, WM_MAILPROGRESS)) {
            auto* a = static_cast<TAppEvent*>(e);
            Seen << qMakePair(int(a->WParam()), int(a->LParam()));
            // OnProgress runs while the event is being dispatched to the window, before the window
            // handles it itself.
            if (OnProgress) OnProgress(int(a->WParam()), int(a->LParam()));
        } else if (TAppEvent::Is(e, WM_MAILDONE)) {
            ++Done;
        }
        return false;
    }
};

// Holds the reader once at message Index until it is asked to stop, so what
// the window does on that message's progress lands before the reader reads on.
std::function<void(TWorker&, int, int)> holdUntilStopped(int Index) {
    auto held = std::make_shared<std::atomic<bool>>(false);
    return [held, Index](TWorker& Reader, int Total, int At) {
        // A total of 0 or less never holds, nor does any index other than Index.
        if (Total <= 0 || At != Index || held->exchange(true)) return;
        while (!Reader.StopRequested())
            std::this_thread::yield();
    };
}

} // namespace

// A reply package is listed, opened with Enter, reported and journaled with the
// certificate its MessageID names; a message whose file is no exchange file
// is shown but stays. Closing sends the notice for the processed one only and
// removes only it.
TEST(ImportManager, RepliesProcessedAnsweredAndRemovedOnClosing) {
    REQUIRE_MAIL_SERVERS();
    LanguageScope ua(LANG_UKRAINIAN);
    std::unique_ptr<TTestDatabase> db;
    ASSERT_NO_FATAL_FAILURE(OpenEngineDatabase(TEngine::SQLite, db));
    ASSERT_NO_FATAL_FAILURE(trustCustoms());
    ClearMailBetween(kBox, kCustomsBox);
    QTemporaryDir dir;
    ASSERT_NO_FATAL_FAILURE(mailFromCustoms(QStringLiteral("Рішення"), {replyPackage(dir)}));
    ASSERT_NO_FATAL_FAILURE(mailFromCustoms(QStringLiteral("Інше"), {textFile(dir)}));
    // Both messages must be in the box before the window reads it, or the listing would be short.
    ASSERT_EQ(WaitForMailFrom(kBox, BoxAddress(kCustomsBox), 2).size(), 2);

    TMailParams params = boxParams(true);
    // Notice and removal are on, so closing the window acts on whatever was processed.
    params.UseMail = params.NotifyOnSuccess = params.RemoveOnSuccess = true;
    // The sender list here is customs, an empty string, and customs again; MailAddList gives the
    // single address, so the empty entry and the duplicate are dropped.
    auto* w = new TfrmImportManager(nullptr, params,
                                    {BoxAddress(kCustomsBox), QString(), BoxAddress(kCustomsBox)},
                                    &db->Remote());
    EXPECT_EQ(w->MailAddList(), QStringList{BoxAddress(kCustomsBox)});
    // WM_IMPORTINIT goes in before show, so the first reading starts from the settings given.
    SendAppMessage(w, WM_IMPORTINIT);
    w->show();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Отримання електронних повідомлень"));
    EXPECT_EQ(w->FocusedFolder(), TfrmImportManager::fldInbox);
    // Waits for the reader to end with both messages listed; reading a mail server can take a
    // while, so up to 30 seconds.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return !w->Reading() && Part<QTreeWidget>(*w, "MailTreeList")->topLevelItemCount() == 2;
        },
        30000));

    QTreeWidgetItem* reply = itemBySubject(*w, QStringLiteral("Рішення"));
    QTreeWidgetItem* other = itemBySubject(*w, QStringLiteral("Інше"));
    ASSERT_TRUE(reply && other);
    EXPECT_EQ(reply->text(1), QStringLiteral("Митниця"));
    Part<QTreeWidget>(*w, "MailTreeList")->setCurrentItem(reply);
    Part<QTreeWidget>(*w, "MailTreeList")->setFocus();
    // Return on the tree opens the current message.
    QTest::keyClick(Part<QTreeWidget>(*w, "MailTreeList"), Qt::Key_Return);
    EXPECT_TRUE(w->Opened(reply));
    EXPECT_FALSE(w->Message(reply)->ReadError)
        << QString::fromUtf8(w->Message(reply)->Stream).toStdString();
    EXPECT_TRUE(Part<THtmlPanel>(*w, "HtmlPanel")
                    ->toPlainText()
                    .contains(QStringLiteral("20261214153012-000042")));
    // The escaped tag in the reply's UserName appears as text in the panel, not as markup.
    EXPECT_TRUE(Part<THtmlPanel>(*w, "HtmlPanel")
                    ->toPlainText()
                    .contains(QStringLiteral("Інспектор <script>")));
    EXPECT_EQ(Part<QLabel>(*w, "lbAttach")->text(), QStringLiteral("Додаток : reply_42.zip"));
    // The reply is journaled as received (dir = 1) with certificate 42 and its file name.
    EXPECT_EQ(
        journalRows(*db, QStringLiteral("dir = 1 AND cor_id = 42 AND filename = 'reply_42.zip'")),
        1);
    // Showing the report asked for no outside resources.
    EXPECT_EQ(Part<THtmlPanel>(*w, "HtmlPanel")->ResourceRequests(), 0);

    Part<QTreeWidget>(*w, "MailTreeList")->setCurrentItem(other);
    QTest::keyClick(Part<QTreeWidget>(*w, "MailTreeList"), Qt::Key_Return);
    EXPECT_TRUE(w->Opened(other));
    EXPECT_TRUE(Part<THtmlPanel>(*w, "HtmlPanel")
                    ->toPlainText()
                    .contains(QStringLiteral("Фомат файлу не підтримується")))
        << Part<THtmlPanel>(*w, "HtmlPanel")->toPlainText().toStdString();
    EXPECT_EQ(journalRows(*db), 1) << "nothing journaled for a file that is not an exchange file";
    // Only the reply's MessageID is counted as processed.
    EXPECT_EQ(w->Processor().Processed().MessageIDs(), QStringList{w->Message(reply)->MessageID});

    // Opened again: the report kept, nothing fetched or journaled twice.
    Part<QTreeWidget>(*w, "MailTreeList")->setCurrentItem(reply);
    EXPECT_TRUE(Part<THtmlPanel>(*w, "HtmlPanel")
                    ->toPlainText()
                    .contains(QStringLiteral("20261214153012-000042")));
    QTest::keyClick(Part<QTreeWidget>(*w, "MailTreeList"), Qt::Key_Return);
    EXPECT_EQ(journalRows(*db), 1);

    // The received journal: the row opened again shows the same report, no new row.
    w->FocusFolder(TfrmImportManager::fldReceived);
    EXPECT_EQ(Part<QStackedWidget>(*w, "MailBoxPages")->currentWidget(),
              Part<QWidget>(*w, "tsSendReceive"));
    ASSERT_EQ(Part<TMailJournalModel>(*w, "MailArchTable")->rowCount(), 1);
    EXPECT_EQ(Part<TMailJournalModel>(*w, "MailArchTable")
                  ->headerData(0, Qt::Horizontal, Qt::DisplayRole)
                  .toString(),
              QStringLiteral("Відправник"));
    Part<QTableView>(*w, "GridMailView")
        ->setCurrentIndex(Part<TMailJournalModel>(*w, "MailArchTable")->index(0, 0));
    // In the journal view the attachment label uses a different word than in the inbox.
    EXPECT_EQ(Part<QLabel>(*w, "lbAttach")->text(), QStringLiteral("Вкладення : reply_42.zip"));
    QTest::keyClick(Part<QTableView>(*w, "GridMailView"), Qt::Key_Return);
    EXPECT_TRUE(Part<THtmlPanel>(*w, "HtmlPanel")
                    ->toPlainText()
                    .contains(QStringLiteral("20261214153012-000042")));
    EXPECT_EQ(journalRows(*db), 1);

    // The language follows the switch.
    SetCurrentLanguage(LANG_RUSSIAN);
    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(w, &change);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Загрузка электронных сообщений"));
    EXPECT_EQ(Part<TMailJournalModel>(*w, "MailArchTable")
                  ->headerData(0, Qt::Horizontal, Qt::DisplayRole)
                  .toString(),
              QStringLiteral("Отправитель"));
    // Restored, so the rest of the test runs in Ukrainian.
    SetCurrentLanguage(LANG_UKRAINIAN);

    w->close();
    delete w;
    // Closing stores the window's state under the importmanager settings.
    EXPECT_EQ(ReadPrivateValue(QStringLiteral("importmanager"), QStringLiteral("StateIndex")),
              QStringLiteral("3"));

    // Only the non-exchange message remains in the mailbox.
    const QList<TEDSMailMessage> left = WaitForMailFrom(kBox, BoxAddress(kCustomsBox), 1);
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].Subject, QStringLiteral("Інше")) << "only the processed reply is removed";
    const QList<TEDSMailMessage> notices = WaitForMailFrom(kCustomsBox, BoxAddress(kBox), 1);
    ASSERT_EQ(notices.size(), 1) << "one notice, for the processed reply only";
    QTemporaryDir out;
    QString text;
    // The notice's body names the reply's attachment and says it was received and processed.
    ReadMailContent(Pop3Box(kCustomsBox), false, notices[0].MessageID, out.path(), text);
    EXPECT_EQ(text,
              QStringLiteral("Повідомлення з вкладенням\nreply_42.zip\nотримано та оброблено."));
}

// Forged, tampered and unsigned decisions next to a genuine one: each shown
// (the false ones under the red banner), each journaled once with its verdict,
// only the genuine one with its certificate, answered and, on a second
// reading, neither journaled nor answered again but removed; the others stay.
TEST(ImportManager, OnlyGenuineDecisionsCount) {
    REQUIRE_MAIL_SERVERS();
    LanguageScope ua(LANG_UKRAINIAN);
    TReplyPki& pki = TReplyPki::Get();
    std::unique_ptr<TTestDatabase> db;
    ASSERT_NO_FATAL_FAILURE(OpenEngineDatabase(TEngine::SQLite, db));
    ASSERT_NO_FATAL_FAILURE(trustCustoms());
    ClearMailBetween(kBox, kCustomsBox);
    QTemporaryDir dir;
    const QByteArray xml = ReplyXml(42, 3);
    QByteArray tampered = pki.Sign(xml);
    // Changes the byte after "00004", turning 000042 into 000043 inside the signed data, so the
    // signature no longer matches.
    tampered[tampered.indexOf("000042") + 5] = '3';
    // Each case pairs a mail subject with the file it carries and the verdict expected for that
    // file.
    const struct {
        const char* subject;
        QString file;
        TVerifyState state;
    } cases[] = {
        {"genuine", replyPackage(dir), TVerifyState::Valid},
        {"forged", writeFile(dir, QStringLiteral("forged.p7s"), pki.Sign(xml, true)),
         TVerifyState::Untrusted},
        {"tampered", writeFile(dir, QStringLiteral("tampered.p7s"), tampered),
         TVerifyState::Invalid},
        {"unsigned", writeFile(dir, QStringLiteral("EdAction.xml"), xml), TVerifyState::Invalid},
    };
    for (const auto& c : cases)
        ASSERT_NO_FATAL_FAILURE(mailFromCustoms(QString::fromUtf8(c.subject), {c.file}));
    ASSERT_EQ(WaitForMailFrom(kBox, BoxAddress(kCustomsBox), 4).size(), 4);
    const QString banner = QStringLiteral(
        "Підпис недійсний або підписувач не є довіреним: документ може бути не від митниці");

    // One full reading: open each message, check its report, close. Remove turns on removal after
    // success, and Again says whether each report should say it was already received.
    auto round = [&](bool Remove, bool Again) {
        TMailParams params = boxParams(false);
        params.NotifyOnSuccess = true;
        params.RemoveOnSuccess = Remove; // without the hidden UseMail: a ticked box acts
        auto* w = new TfrmImportManager(nullptr, params, {BoxAddress(kCustomsBox)}, &db->Remote());
        SendAppMessage(w, WM_IMPORTINIT);
        w->show();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return !w->Reading() &&
                       Part<QTreeWidget>(*w, "MailTreeList")->topLevelItemCount() == 4;
            },
            30000));
        for (const auto& c : cases) {
            QTreeWidgetItem* item = itemBySubject(*w, QString::fromUtf8(c.subject));
            ASSERT_TRUE(item) << c.subject;
            Part<QTreeWidget>(*w, "MailTreeList")->setCurrentItem(item);
            QTest::keyClick(Part<QTreeWidget>(*w, "MailTreeList"), Qt::Key_Return);
            const QString shown = Part<THtmlPanel>(*w, "HtmlPanel")->toPlainText();
            // The prefix shared by the genuine MessageID and the tampered one.
            EXPECT_TRUE(shown.contains(QStringLiteral("20261214153012-00004")))
                << c.subject << shown.toStdString();
            EXPECT_EQ(shown.contains(banner), c.state != TVerifyState::Valid) << c.subject;
            EXPECT_EQ(shown.contains(QStringLiteral("вже отримано")), Again) << c.subject;
        }
        w->close();
        delete w;
    };
    ASSERT_NO_FATAL_FAILURE(round(false, false));
    // Every received file is journaled once, but only the genuine one is tied to certificate 42.
    EXPECT_EQ(journalRows(*db, QStringLiteral("dir = 1")), 4) << "each received file journaled";
    EXPECT_EQ(journalRows(*db, QStringLiteral("dir = 1 AND cor_id = 42")), 1)
        << "only the genuine one decides";
    QSqlQuery q(db->Db());
    // The verify column holds the verdict as a number: the genuine file has 1, the forged one 2,
    // and the tampered and unsigned files 3.
    ASSERT_TRUE(q.exec(QStringLiteral(
        "SELECT filename, verify, signer FROM exchange_state WHERE dir = 1 ORDER BY filename")));
    QStringList states;
    while (q.next())
        states << q.value(0).toString() + u'=' + q.value(1).toString();
    EXPECT_EQ(states,
              (QStringList{QStringLiteral("EdAction.xml=3"), QStringLiteral("forged.p7s=2"),
                           QStringLiteral("reply_42.zip=1"), QStringLiteral("tampered.p7s=3")}));
    EXPECT_EQ(WaitForMailFrom(kCustomsBox, BoxAddress(kBox), 1).size(), 1)
        << "one notice, for the genuine one";

    // Read again: nothing journaled or answered twice; the genuine one removed now.
    ASSERT_NO_FATAL_FAILURE(round(true, true));
    EXPECT_EQ(journalRows(*db, QStringLiteral("dir = 1")), 4);
    EXPECT_EQ(MailFrom(kCustomsBox, BoxAddress(kBox)).size(), 1) << "no second notice";
    QStringList left;
    for (const TEDSMailMessage& m : MailFrom(kBox, BoxAddress(kCustomsBox)))
        left << m.Subject;
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral("forged"), QStringLiteral("tampered"),
                                 QStringLiteral("unsigned")}))
        << "what is not genuine stays in the mailbox";

    // The journal shows the verdict of receipt.
    auto* w = new TfrmImportManager(nullptr, boxParams(false), {}, &db->Remote());
    // The initial folder is set before WM_IMPORTINIT, so the window opens on the received journal
    // instead of reading mail.
    w->SetInitialFolder(TfrmImportManager::fldReceived);
    SendAppMessage(w, WM_IMPORTINIT);
    w->show();
    ASSERT_EQ(Part<TMailJournalModel>(*w, "MailArchTable")->rowCount(), 4);
    for (int row = 0; row < 4; ++row) {
        Part<QTableView>(*w, "GridMailView")
            ->setCurrentIndex(Part<TMailJournalModel>(*w, "MailArchTable")->index(row, 0));
        QTest::keyClick(Part<QTableView>(*w, "GridMailView"), Qt::Key_Return);
        // Reopened from the journal, every file except reply_42.zip shows the banner.
        EXPECT_EQ(Part<THtmlPanel>(*w, "HtmlPanel")->toPlainText().contains(banner),
                  Part<TMailJournalModel>(*w, "MailArchTable")->FileName(row) !=
                      QStringLiteral("reply_42.zip"))
            << Part<TMailJournalModel>(*w, "MailArchTable")->FileName(row).toStdString();
    }
    w->close();
    delete w;
    ClearMailBetween(kBox, kCustomsBox);
}

// The reader shows its progress; Esc stops it after the current message and the
// matches so far are listed; with one sender and none of its messages the status
// page names that sender.
TEST(ImportManager, ProgressEscAndEmptyMailbox) {
    REQUIRE_MAIL_SERVERS();
    LanguageScope ua(LANG_UKRAINIAN);
    std::unique_ptr<TTestDatabase> db;
    ASSERT_NO_FATAL_FAILURE(OpenEngineDatabase(TEngine::SQLite, db));
    ASSERT_NO_FATAL_FAILURE(trustCustoms());
    const QString sender = QStringLiteral("esc@customs-im.test");
    // Eight messages from one sender, after earlier ones from that sender are cleared.
    ClearMailFrom(kBox, sender);
    for (int i = 1; i <= 8; ++i)
        DropMessage(kBox, MakeMessage(sender, QStringLiteral("m%1").arg(i),
                                      QStringLiteral("m%1@esc").arg(i)));

    TfrmImportManager w(nullptr, boxParams(false), {sender}, &db->Remote());
    w.SetInitialFolder(TfrmImportManager::fldInbox);
    TProgressSpy spy;
    int maximum = 0;
    bool shown = false, pressed = false;
    // At message 3, only once, records the progress bar's state and presses Esc on the tree; this
    // runs in the filter, before the window itself handles the progress.
    spy.OnProgress = [&](int Total, int Index) {
        if (Total > 0 && Index == 3 && !pressed) {
            pressed = true;
            maximum = Part<QProgressBar>(w, "ProgressBar")->maximum();
            shown = Part<QProgressBar>(w, "ProgressBar")->isVisible();
            QTest::keyClick(Part<QTreeWidget>(w, "MailTreeList"), Qt::Key_Escape);
        }
    };
    // The reader waits at message 3 until Esc has stopped it.
    w.SetReaderStep(holdUntilStopped(3));
    w.installEventFilter(&spy);
    SendAppMessage(&w, WM_IMPORTINIT);
    w.show();
    // Done counts WM_MAILDONE, so one finished reading is expected here.
    EXPECT_TRUE(QTest::qWaitFor([&] { return spy.Done == 1 && !w.Reading(); }, 30000));
    EXPECT_TRUE(shown);
    // The bar's maximum covers at least the eight messages.
    EXPECT_GE(maximum, 8);
    EXPECT_TRUE(w.isVisible()) << "Esc stops the reader, not the window";
    EXPECT_FALSE(Part<QProgressBar>(w, "ProgressBar")->isVisible());
    const int listed = Part<QTreeWidget>(w, "MailTreeList")->topLevelItemCount();
    EXPECT_GE(listed, 1);
    EXPECT_LT(listed, 8) << "stopped after the current message";
    // The last progress message has a total of 0.
    EXPECT_EQ(spy.Seen.last().first, 0);

    // Read again (the folder focused anew): all of them.
    w.FocusFolder(TfrmImportManager::fldFile);
    EXPECT_EQ(Part<QStackedWidget>(w, "PageControl")->currentWidget(),
              Part<QWidget>(w, "tabSelect"));
    w.FocusFolder(TfrmImportManager::fldInbox);
    EXPECT_TRUE(QTest::qWaitFor([&] { return spy.Done == 2 && !w.Reading(); }, 30000));
    EXPECT_EQ(Part<QTreeWidget>(w, "MailTreeList")->topLevelItemCount(), 8);
    w.close();

    // A sender with no messages; the status page names it.
    TfrmImportManager empty(nullptr, boxParams(false), {QStringLiteral("nobody@customs-im.test")},
                            &db->Remote());
    empty.SetInitialFolder(TfrmImportManager::fldInbox);
    SendAppMessage(&empty, WM_IMPORTINIT);
    empty.show();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return !empty.Reading() &&
                   !Part<THtmlPanel>(empty, "HtmlPanel")->toPlainText().isEmpty();
        },
        30000));
    EXPECT_TRUE(Part<THtmlPanel>(empty, "HtmlPanel")
                    ->toPlainText()
                    .contains(QStringLiteral(
                        "Нові повідомлення від відправника 'nobody@customs-im.test' відсутні")))
        << Part<THtmlPanel>(empty, "HtmlPanel")->toPlainText().toStdString();
    EXPECT_EQ(Part<QTreeWidget>(empty, "MailTreeList")->topLevelItemCount(), 0);
    empty.close();
}

// Closing while the reader runs waits for it; its results are dropped.
TEST(ImportManager, ClosingWhileReading) {
    REQUIRE_MAIL_SERVERS();
    std::unique_ptr<TTestDatabase> db;
    ASSERT_NO_FATAL_FAILURE(OpenEngineDatabase(TEngine::SQLite, db));
    ASSERT_NO_FATAL_FAILURE(trustCustoms());
    const QString sender = QStringLiteral("close@customs-im.test");
    ClearMailFrom(kBox, sender);
    for (int i = 1; i <= 5; ++i)
        DropMessage(kBox, MakeMessage(sender, QStringLiteral("c%1").arg(i),
                                      QStringLiteral("c%1@close").arg(i)));
    auto* w = new TfrmImportManager(nullptr, boxParams(false), {sender}, &db->Remote());
    w->SetInitialFolder(TfrmImportManager::fldInbox);
    TProgressSpy spy;
    bool asked = false;
    spy.OnProgress = [&](int Total, int Index) {
        // The close is queued with a zero timer, so it runs after the filter returns and while the
        // reader is held at message 2.
        if (Total > 0 && Index >= 2 && !asked) {
            asked = true;
            QTimer::singleShot(0, w, [w] { w->close(); });
        }
    };
    // The hold keeps the reader running until the close asks it to stop.
    w->SetReaderStep(holdUntilStopped(2));
    w->installEventFilter(&spy);
    SendAppMessage(w, WM_IMPORTINIT);
    w->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return asked && !w->isVisible(); }, 30000));
    EXPECT_FALSE(w->Reading()) << "the window closed only after the reader ended";
    EXPECT_EQ(spy.Done, 1);
    // The window ended with an empty list.
    EXPECT_EQ(Part<QTreeWidget>(*w, "MailTreeList")->topLevelItemCount(), 0)
        << "results of a reading cut short by closing are dropped";
    delete w;
    // Nothing was processed: every message is still there.
    QString error;
    // All five messages are still in the mailbox.
    EXPECT_EQ(ReadMailHeaders(Pop3Box(kBox), false, {sender}, nullptr, error).size(), 5);
}

// A file from disk: the open button follows the text, the report is shown and
// nothing is journaled.
TEST(ImportManager, FileFromDisk) {
    LanguageScope ua(LANG_UKRAINIAN);
    std::unique_ptr<TTestDatabase> db;
    ASSERT_NO_FATAL_FAILURE(OpenEngineDatabase(TEngine::SQLite, db));
    ASSERT_NO_FATAL_FAILURE(trustCustoms());
    QTemporaryDir dir;
    const QString package = replyPackage(dir);
    TfrmImportManager w(nullptr, TMailParams(), {}, &db->Remote());
    w.SetInitialFolder(TfrmImportManager::fldFile);
    SendAppMessage(&w, WM_IMPORTINIT);
    w.show();
    EXPECT_EQ(Part<QStackedWidget>(w, "PageControl")->currentWidget(),
              Part<QWidget>(w, "tabSelect"));
    EXPECT_EQ(Part<QLabel>(w, "lbPageCaption")->text(),
              QStringLiteral("Отримання повідомлення з файлу"));
    QTest::keyClicks(Part<QLineEdit>(w, "edFileName"), dir.filePath(QStringLiteral("missing.zip")));
    // The path of a file that does not exist leaves the load button disabled.
    EXPECT_FALSE(Part<QPushButton>(w, "ButtonLoad")->isEnabled());
    Part<QLineEdit>(w, "edFileName")->setText(package);
    EXPECT_TRUE(Part<QPushButton>(w, "ButtonLoad")->isEnabled());
    QTest::mouseClick(Part<QPushButton>(w, "ButtonLoad"), Qt::LeftButton);
    EXPECT_TRUE(Part<THtmlPanel>(w, "HtmlPanel")
                    ->toPlainText()
                    .contains(QStringLiteral("20261214153012-000042")));
    EXPECT_EQ(journalRows(*db), 0);
    EXPECT_TRUE(QFile::exists(package)) << "a file from disk is kept";
    w.close();
}

// The main window's side of the journal message: the row written, the answer 1.
class TOwnerSpy : public QWidget {
public:
    explicit TOwnerSpy(TTestDatabase& Db) : FDb(Db) {}
    int Logged = 0;
    bool event(QEvent* e) override {
        if (TAppEvent::Is(e, WM_LOGEXCHANGE)) {
            auto* m = static_cast<TAppEvent*>(e);
            TExchangeLogEntry entry;
            EXPECT_TRUE(ParseExchangeLogText(m->Text(), entry));
            // The file's bytes come with the event's data, not with its text.
            entry.Bytes = m->Data().toByteArray();
            m->Result = WriteExchangeJournal(FDb.Db(), entry) ? 1 : 0;
            ++Logged;
            return true;
        }
        return QWidget::event(e);
    }

private:
    TTestDatabase& FDb;
};

// The mail client's store: a reply opened and journaled through the main window, another message
// deleted from the store through the pop-up action, the journal row deleted
// with Ctrl+Delete, and the processed reply removed from the store on closing.
TEST(ImportManager, MailClientStoreAndDeleting) {
    LanguageScope ua(LANG_UKRAINIAN);
    std::unique_ptr<TTestDatabase> db;
    ASSERT_NO_FATAL_FAILURE(OpenEngineDatabase(TEngine::SQLite, db));
    ASSERT_NO_FATAL_FAILURE(trustCustoms());
    QTemporaryDir dir, store;
    // cur, new and tmp are the three folders of a Maildir store.
    for (const char* sub : {"cur", "new", "tmp"})
        ASSERT_TRUE(QDir(store.path()).mkpath(QLatin1String(sub)));
    const QString sender = QStringLiteral("customs@customs-im.test");
    // Builds a MIME message from customs with the given attachments and writes it into new/ under
    // Name.
    auto put = [&](const QString& Name, const QString& Subject, const QStringList& Files) {
        TOutgoingMail m;
        m.FromAddr = sender;
        m.To = QStringLiteral("exporter@example.test");
        m.Subject = Subject;
        m.Files = Files;
        QString error;
        const QByteArray raw = BuildMimeMessage(m, error);
        ASSERT_FALSE(raw.isEmpty()) << error.toStdString();
        QFile f(store.filePath(QStringLiteral("new/") + Name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(raw);
    };
    ASSERT_NO_FATAL_FAILURE(
        put(QStringLiteral("1.reply"), QStringLiteral("reply"), {replyPackage(dir)}));
    ASSERT_NO_FATAL_FAILURE(put(QStringLiteral("2.spam"), QStringLiteral("spam"), {textFile(dir)}));

    TMailParams params;
    // With POP3 off and a store path set, messages are read from the store.
    params.ReadFromPOP3 = false;
    params.MaildirPath = store.path();
    params.UseMail = params.RemoveOnSuccess = true;
    TOwnerSpy owner(*db);
    // The owner spy is the window's parent, so journaling goes through its WM_LOGEXCHANGE
    // handling; Logged counts those calls.
    auto* w = new TfrmImportManager(&owner, params, {sender}, &db->Remote());
    SendAppMessage(w, WM_IMPORTINIT);
    w->show();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return !w->Reading() && Part<QTreeWidget>(*w, "MailTreeList")->topLevelItemCount() == 2;
        },
        30000));
    QTreeWidgetItem* reply = itemBySubject(*w, QStringLiteral("reply"));
    ASSERT_TRUE(reply);
    Part<QTreeWidget>(*w, "MailTreeList")->setCurrentItem(reply);
    QTest::keyClick(Part<QTreeWidget>(*w, "MailTreeList"), Qt::Key_Return);
    EXPECT_TRUE(Part<THtmlPanel>(*w, "HtmlPanel")
                    ->toPlainText()
                    .contains(QStringLiteral("20261214153012-000042")));
    EXPECT_EQ(journalRows(*db, QStringLiteral("dir = 1 AND cor_id = 42")), 1);
    EXPECT_EQ(owner.Logged, 1);

    Part<QTreeWidget>(*w, "MailTreeList")
        ->setCurrentItem(itemBySubject(*w, QStringLiteral("spam")));
    // Deleting from the pop-up action removes the message's file from the store and its item from
    // the list.
    Part<QAction>(*w, "DeleteMessageAction")->trigger();
    EXPECT_EQ(Part<QTreeWidget>(*w, "MailTreeList")->topLevelItemCount(), 1);
    EXPECT_FALSE(QFile::exists(store.filePath(QStringLiteral("new/2.spam"))));
    EXPECT_TRUE(QFile::exists(store.filePath(QStringLiteral("new/1.reply"))));

    w->FocusFolder(TfrmImportManager::fldReceived);
    ASSERT_EQ(Part<TMailJournalModel>(*w, "MailArchTable")->rowCount(), 1);
    Part<QTableView>(*w, "GridMailView")
        ->setCurrentIndex(Part<TMailJournalModel>(*w, "MailArchTable")->index(0, 0));
    // Ctrl+Delete in the journal view removes the selected row from both the model and the
    // database.
    QTest::keyClick(Part<QTableView>(*w, "GridMailView"), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(Part<TMailJournalModel>(*w, "MailArchTable")->rowCount(), 0);
    EXPECT_EQ(journalRows(*db), 0);

    w->close();
    delete w;
    EXPECT_FALSE(QFile::exists(store.filePath(QStringLiteral("new/1.reply"))))
        << "processed: removed on closing";
}

// A mailbox another reader holds is not read: the status page says so and the
// window reads it once it is free; closing lets go of it.
TEST(ImportManager, HeldMailboxIsNotRead) {
    REQUIRE_MAIL_SERVERS();
    LanguageScope ua(LANG_UKRAINIAN);
    std::unique_ptr<TTestDatabase> db;
    ASSERT_NO_FATAL_FAILURE(OpenEngineDatabase(TEngine::SQLite, db));
    ASSERT_NO_FATAL_FAILURE(trustCustoms());
    auto held = std::make_unique<TMailboxLock>();
    // The test takes the lock first, so the window finds it taken.
    ASSERT_EQ(held->TryLock(), TMailboxLock::TState::Taken);
    const QString sender = QStringLiteral("nobody@customs-im.test");
    TfrmImportManager w(nullptr, boxParams(false), {sender}, &db->Remote());
    w.SetInitialFolder(TfrmImportManager::fldInbox);
    SendAppMessage(&w, WM_IMPORTINIT);
    w.show();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !w.Reading() && !Part<THtmlPanel>(w, "HtmlPanel")->toPlainText().isEmpty(); },
        30000));
    EXPECT_TRUE(Part<THtmlPanel>(w, "HtmlPanel")
                    ->toPlainText()
                    .contains(QStringLiteral("Поштову скриньку зараз читає інша програма")))
        << Part<THtmlPanel>(w, "HtmlPanel")->toPlainText().toStdString();
    EXPECT_EQ(Part<QTreeWidget>(w, "MailTreeList")->topLevelItemCount(), 0);

    // Releasing the lock and refocusing the inbox starts a new reading, which now reports that
    // there are no messages.
    held.reset();
    w.FocusFolder(TfrmImportManager::fldFile);
    w.FocusFolder(TfrmImportManager::fldInbox);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return !w.Reading() && Part<THtmlPanel>(w, "HtmlPanel")
                                       ->toPlainText()
                                       .contains(QStringLiteral("відсутні"));
        },
        30000))
        << Part<THtmlPanel>(w, "HtmlPanel")->toPlainText().toStdString();
    TMailboxLock other;
    // While the window is open, another lock sees the mailbox as held.
    EXPECT_EQ(other.TryLock(), TMailboxLock::TState::Held) << "the open window holds the mailbox";
    w.close();
    EXPECT_EQ(other.TryLock(), TMailboxLock::TState::Taken) << "closing lets go of it";
}

namespace {

// The desktop's notification service, as far as Notify goes.
class TFakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList Apps, Summaries, Bodies;

public Q_SLOTS:
    uint Notify(const QString& App, uint, const QString&, const QString& Summary,
                const QString& Body, const QStringList&, const QVariantMap&, int) {
        Apps << App;
        Summaries << Summary;
        Bodies << Body;
        return uint(Bodies.size());
    }
};

} // namespace

// The main window's watch with an interval set: a decision mailed after it
// started is journaled, the list is told to refresh and the desktop shows a
// notification; the reply is answered and stays in the mailbox; no interval,
// no watch. Runs on a private session bus (test_importmanager_bus).
TEST(MailWatchDesktop, DecisionArrivesOnTheListAndAsANotification) {
    REQUIRE_MAIL_SERVERS();
    // Skipped unless run on the private session bus, so that claiming the notification service
    // does not affect the real desktop.
    if (qEnvironmentVariableIsEmpty("PELMO_TEST_PRIVATE_BUS"))
        GTEST_SKIP() << "needs the private session bus of test_importmanager_bus";
    LanguageScope ua(LANG_UKRAINIAN);
    constexpr int box = 39, customs = 40;
    std::unique_ptr<TTestDatabase> db;
    ASSERT_NO_FATAL_FAILURE(OpenEngineDatabase(TEngine::SQLite, db));
    ASSERT_NO_FATAL_FAILURE(trustCustoms());
    ClearMailBetween(box, customs);
    TFakeNotifications fake;
    // A named connection to the session bus that registers the fake object and claims the
    // notification service name.
    QDBusConnection bus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-notify"));
    ASSERT_TRUE(bus.isConnected()) << bus.lastError().message().toStdString();
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &fake,
                                   QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.Notifications")))
        << bus.lastError().message().toStdString();

    // The environment variable makes the watch interval 1 even though WatchMinutes is 10, as the
    // Interval check below shows.
    qputenv("PELMO_MAIL_WATCH_SECONDS", "1");
    TMailParams params = BoxMailParams(box, false);
    params.MailTo = BoxAddress(customs);
    params.NotifyOnSuccess = params.RemoveOnSuccess = true;
    params.WatchMinutes = 10;
    int refreshed = 0;
    {
        // The callback counts the list refreshes the watch asks for.
        TMailWatchController watch(
            nullptr, [&] { ++refreshed; }, &db->Remote());
        ASSERT_TRUE(watch.Apply(params)) << watch.LastError().toStdString();
        EXPECT_TRUE(watch.Watch().Active());
        EXPECT_EQ(watch.Watch().Interval(), 1);
        QTemporaryDir dir;
        QString error;
        ASSERT_TRUE(MailTo(box, BoxAddress(customs), QStringLiteral("Митниця"),
                           QStringLiteral("Рішення"), {replyPackage(dir)}, &error))
            << error.toStdString();
        // The watch acts on its own timer, so the test waits up to 60 seconds for the
        // notification.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !fake.Bodies.isEmpty(); }, 60000));
        ASSERT_EQ(fake.Bodies.size(), 1);
        EXPECT_EQ(fake.Apps[0], QStringLiteral("Pelmo"));
        EXPECT_EQ(fake.Summaries[0], QStringLiteral("Рішення митниці"));
        // The body names certificate 42 and the decision's text.
        EXPECT_EQ(fake.Bodies[0], QStringLiteral("Сертифікат № 42: Дoкумент оформлено"));
        EXPECT_GE(refreshed, 1);
        QSqlQuery q(db->Db());
        ASSERT_TRUE(q.exec(
            QStringLiteral("SELECT count(*) FROM mail_files WHERE dir = 1 AND cor_id = 42")));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toInt(), 1);
        EXPECT_EQ(WaitForMailFrom(customs, BoxAddress(box), 1).size(), 1) << "answered";
        // The reply is still in the mailbox although RemoveOnSuccess is set.
        EXPECT_EQ(MailFrom(box, BoxAddress(customs)).size(), 1) << "and left in the mailbox";

        // Setting the interval to 0 and applying it stops the watch.
        params.WatchMinutes = 0;
        EXPECT_TRUE(watch.Apply(params));
        EXPECT_FALSE(watch.Watch().Active());
    }
    // Once the controller has been destroyed, the notification count is unchanged, so the decision
    // was notified only once.
    qunsetenv("PELMO_MAIL_WATCH_SECONDS");
    EXPECT_EQ(fake.Bodies.size(), 1) << "one notification per decision";
    ClearMailBetween(box, customs);
}

#include "test_importmanager.moc"
