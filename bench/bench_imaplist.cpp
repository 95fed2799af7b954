// Listing 1,000 unseen message headers over IMAP with TLS on the local mail
// servers, side by side in one run with curl fetching the same headers with
// BODY.PEEK (which, like our listing, leaves them unseen). Rounds alternate
// ours / curl so a drifting machine hits both alike; medians and their ratio.
//   bench_imaplist FIXTURE_ENV BOX
#include "mailaccount.h"
#include "mailtransport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kMessages = 1000;
const QString kSender = QStringLiteral("customs-reply@customs.example.test");

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

int InboxCount(const QString& Maildir) {
    int n = 0;
    for (const char* sub : {"/new", "/cur"})
        n += int(QDir(Maildir + QLatin1String(sub)).entryList(QDir::Files).size());
    return n;
}

// Replies as customs sends them, unseen, straight into the user's Maildir.
void Fill(const QString& Maildir) {
    for (int i = InboxCount(Maildir); i < kMessages; ++i) {
        const QByteArray m =
            "From: =?windows-1251?B?0uDs7uboxw==?= <" + kSender.toUtf8() +
            ">\r\nTo: exporter@example.test\r\nSubject: 20261215_" + QByteArray::number(i) +
            ".imfx\r\nDate: Tue, 15 Dec 2026 10:42:00 +0200\r\nMessage-ID: <r" +
            QByteArray::number(i) +
            "@customs.example.test>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; "
            "charset=us-ascii\r\n\r\nreceipt\r\n";
        const QString name = QStringLiteral("bench.%1.pelmo").arg(i);
        QFile f(Maildir + QStringLiteral("/tmp/") + name);
        if (!f.open(QIODevice::WriteOnly)) return;
        f.write(m);
        f.close();
        QFile::rename(f.fileName(), Maildir + QStringLiteral("/new/") + name);
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_imaplist FIXTURE_ENV BOX\n");
        return 2;
    }
    const QSettings env(QString::fromLocal8Bit(argv[1]), QSettings::IniFormat);
    const QString addr = env.value("MAIL_ADDR").toString();
    const QString ca = env.value("MAIL_CA").toString();
    const QString password = env.value("MAIL_PASSWORD").toString();
    const QString port = env.value("MAIL_IMAPS").toString();
    const QString box = QString::fromLocal8Bit(argv[2]);
    const QString user = box + u'@' + env.value("MAIL_DOMAIN").toString();
    Fill(env.value("MAIL_ROOT").toString() + u'/' + box + QStringLiteral("/Maildir"));

    const TMailAccount account = ImapAccount(addr, port, user, password, true, ca);
    // curl keeps a custom command's whole answer under 300 KB, so it asks in
    // ten parts of 100 over one connection (--next reuses it).
    QStringList curlArgs;
    for (int first = 1; first <= kMessages; first += 100) {
        if (first > 1) curlArgs << QStringLiteral("--next");
        curlArgs << "-s"
                 << "--cacert" << ca << "--user" << user + u':' + password << "-X"
                 << QStringLiteral(
                        "FETCH %1:%2 (UID FLAGS BODY.PEEK[HEADER.FIELDS (FROM TO SUBJECT DATE "
                        "MESSAGE-ID)])")
                        .arg(first)
                        .arg(first + 99)
                 << QStringLiteral("imaps://%1:%2/INBOX").arg(addr, port);
    }
    const int rounds =
        qEnvironmentVariableIntValue("RUNS") > 0 ? qEnvironmentVariableIntValue("RUNS") : 7;
    std::vector<double> ours, curl;
    for (int round = -1; round < rounds; ++round) { // round -1 warms both up
        QElapsedTimer t;
        t.start();
        QString error;
        const QList<TEDSMailMessage> list = ReadMailHeaders(account, true, {kSender}, {}, error);
        const double a = t.nsecsElapsed() / 1e6;
        if (list.size() != kMessages) {
            std::fprintf(stderr, "listed %d of %d: %s\n", int(list.size()), kMessages,
                         qPrintable(error));
            return 1;
        }
        t.restart();
        QProcess p;
        p.start(QStringLiteral("curl"), curlArgs);
        p.waitForFinished(120000);
        const double b = t.nsecsElapsed() / 1e6;
        const QByteArray out = p.readAllStandardOutput();
        if (p.exitCode() != 0 || out.count("FETCH") < kMessages) {
            std::fprintf(stderr, "curl failed (%d): %s\n", p.exitCode(),
                         p.readAllStandardError().constData());
            return 1;
        }
        if (round >= 0) {
            ours.push_back(a);
            curl.push_back(b);
        }
    }
    const double a = Median(ours), b = Median(curl);
    std::printf("IMAP listing of %d unseen headers, median of %d rounds\n", kMessages, rounds);
    std::printf("  ours (ReadMailHeaders)        %8.1f ms\n", a);
    std::printf("  curl FETCH BODY.PEEK (process) %8.1f ms\n", b);
    // Nothing may have been marked seen by either.
    QString error;
    if (ReadMailHeaders(account, true, {kSender}, {}, error).size() != kMessages)
        std::printf("  WARNING: messages were marked seen\n");
    std::printf("  ratio ours/curl               %8.2f  (goal <= 1.5)\n", a / b);
    return 0;
}
