// Writes a PNG of each page of the main window, filled with a few sample
// certificates, for the README:  pelmo-screenshots OUTDIR [WIDTHxHEIGHT]
#include "certlistmodel.h"
#include "dircommon.h"
#include "dmremote.h"
#include "mainfrm.h"
#include "msghook.h"
#include "ribbon.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QEventLoop>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <cstdio>

namespace {

// Runs the event loop once round: posted events, timers due now and the window
// system's (expose, paint) are delivered before it returns.
void settle() {
    // The zero timer quits the loop only after the events already queued have been handled.
    QEventLoop loop;
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
}

// Fills the certificate database with three clients, four certificates and two goods lines per
// certificate, so both pages show content.
void addSamples() {
    QSqlDatabase db = TdmRemote::Instance()->GetDatabase(kCertAlias);
    QSqlQuery q(db);
    q.exec("INSERT INTO cert_client (cor_cli_id, crc, uid, cor_cli_code, cor_cli_name, "
           "cor_cli_adr, cor_cli_cnt, "
           "cor_cli_cnt_name) VALUES (1, 1, 1, '32855961', 'ТОВ \"АГРОЕКСПОРТ\"', 'м. Київ, вул. "
           "Хрещатик, 1', 'UA', "
           "'UKRAINE'), (2, 2, 1, NULL, 'HANSA GETREIDE GMBH', 'Hamburg, Speicherstadt 12', 'DE', "
           "'GERMANY'), "
           "(3, 3, 1, NULL, 'POLSKIE ZBOŻA SP. Z O.O.', 'Gdańsk, ul. Portowa 3', 'PL', 'POLAND')");
    const struct {
        const char* number;
        int day;
        int consignee;
        const char* dest;
    } certs[] = {{"UA 0001842", 3, 2, "GERMANY"},
                 {"UA 0001843", 9, 3, "POLAND"},
                 {"UA 0001844", 14, 2, "GERMANY"},
                 {"", 15, 3, "POLAND"}};
    int id = 1;
    for (const auto& c : certs) {
        q.prepare(
            "INSERT INTO cert (cor_id, cor_type, cor_number, cor_lang, cor_cli1_id, cor_cli2_id, "
            "cor_orig_name, cor_dest_name, cor_fill_place, cor_fill_date, cor_fill_name) "
            "VALUES (?, 1, ?, 'EN', 1, ?, 'UKRAINE', ?, 'Київ', ?, 'Іваненко О.П.')");
        q.addBindValue(id);
        q.addBindValue(*c.number ? QVariant(QString::fromUtf8(c.number)) : QVariant());
        q.addBindValue(c.consignee);
        q.addBindValue(QString::fromLatin1(c.dest));
        // Fill dates fall on the given December days, and the invoice dates one day earlier.
        q.addBindValue(QDate(2026, 12, c.day));
        q.exec();
        q.prepare(
            "INSERT INTO cert_goods (cor_id, cor_g_num, cor_g_name, cor_g_quant, cor_g_unit_code, "
            "cor_g_unit_name, cor_g_inv_num, cor_g_inv_date) VALUES (?, 1, 'Пшениця м''яка 3 "
            "класу', 24500, "
            "'166', 'kg', ?, ?), (?, 2, 'Ячмінь фуражний', 12000, '166', 'kg', ?, ?)");
        // The statement inserts two goods rows with three placeholders each, so the same three
        // values are bound twice in placeholder order: id 1 gives INV-701.
        for (int i = 0; i < 2; ++i) {
            q.addBindValue(id);
            q.addBindValue(QStringLiteral("INV-%1").arg(700 + id));
            q.addBindValue(QDate(2026, 12, c.day - 1));
        }
        q.exec();
        ++id;
    }
}

} // namespace

int main(int argc, char** argv) {
    // Defaults to the offscreen platform so it runs without a display, but an explicit
    // QT_QPA_PLATFORM is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fputs("usage: pelmo-screenshots OUTDIR [WIDTHxHEIGHT]\n", stderr);
        return 2;
    }
    QSize size(1200, 700);
    if (args.size() > 2) {
        // "1600x900" gives that size; without exactly one 'x' the 1200x700 default stays.
        const QStringList wh = args[2].split(u'x');
        if (wh.size() == 2) size = QSize(wh[0].toInt(), wh[1].toInt());
    }
    QTemporaryDir data;
    // The database goes into a temporary folder, removed when data is destroyed at the end of
    // main.
    qputenv("PELMO_DATA_DIR", data.path().toUtf8());
    SetMessageHook([](const TMessageRequest&) { return 1; }); // no printer here: nothing to ask
    TMainFrm::SetSplashEnabled(false);
    QDir().mkpath(args[1]);
    int rc = 0;
    {
        TDirCommon common;
        ConnectDatabase(DefaultAliases());
        addSamples();
        TMainFrm w;
        if (!w.Startup()) return 1;
        w.resize(size);
        w.show();
        // Expands the first top-level row of the list so some nested rows show in the shot.
        w.findChild<QTreeView*>("ListGrid")->expand(w.ListModel()->index(0, 0));
        settle();
        const struct {
            int tab;
            const char* file;
        } shots[] = {{TMainFrm::ribList, "list.png"}, {TMainFrm::ribEdit, "editor.png"}};
        for (const auto& s : shots) {
            w.Ribbon()->SetActiveTab(s.tab);
            settle();
            const QString file = args[1] + u'/' + QString::fromLatin1(s.file);
            // A failed save sets exit code 1, but the path is printed and the remaining shots are
            // still taken.
            if (!w.grab().save(file)) rc = 1;
            std::printf("%s\n", qPrintable(file));
        }
        w.Ribbon()->SetActiveTab(TMainFrm::ribList);
        // The settings shot is taken only when a button with that object name exists.
        if (auto* settings = w.findChild<QToolButton*>(QStringLiteral("btnSettings"))) {
            settings->click();
            settle();
            const QString file = args[1] + QStringLiteral("/settings.png");
            if (!w.grab().save(file)) rc = 1;
            std::printf("%s\n", qPrintable(file));
        }
        w.close();
    }
    TdmRemote::ReleaseInstance();
    TdmServer::ReleaseEmbeddedServer();
    return rc;
}
