#include "dircommon.h"
#include "dmremote.h"
#include "langtext.h"
#include "localizer.h"
#include "mainfrm.h"
#include "settingswritereport.h"
#include "signalclose.h"
#include "singleinstance.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLocale>
#include <cstdio>

namespace {
// Without a display Qt would abort with a terse message; say what to do instead.
bool haveDisplay() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}
} // namespace

// The command line: help and version answer at once, without a display,
// a window or the settings; anything else is a usage error. -1: go on.
int commandLine(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pelmo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PELMO_VERSION));
    const bool uk = QLocale::system().language() == QLocale::Ukrainian;
    // Qt's own words of the help ("Usage", "Options", its errors) in the same language.
    TLocalizer qtTexts;
    qtTexts.SetLocale(uk ? LANG_UKRAINIAN : LANG_RUSSIAN);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        uk ? QStringLiteral("Pelmo: сертифікати EUR.1 і заяви експортера, їх друк, електронні "
                            "копії та обмін з митницею.")
           : QStringLiteral("Pelmo: сертификаты EUR.1 и заявления экспортера, их печать, "
                            "электронные копии и обмен с таможней."));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  uk ? QStringLiteral("Показати цю довідку.")
                                     : QStringLiteral("Показать эту справку."));
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")},
                                     uk ? QStringLiteral("Показати версію.")
                                        : QStringLiteral("Показать версию."));
    parser.addOption(help);
    parser.addOption(version);
    if (!parser.parse(QCoreApplication::arguments()) || !parser.positionalArguments().isEmpty()) {
        const QString error = parser.errorText().isEmpty()
                                  ? (uk ? QStringLiteral("Зайвий аргумент: %1")
                                        : QStringLiteral("Лишний аргумент: %1"))
                                        .arg(parser.positionalArguments().value(0))
                                  : parser.errorText();
        std::fprintf(stderr, "pelmo: %s\n%s", qPrintable(error), qPrintable(parser.helpText()));
        return 2;
    }
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("pelmo %s\n", PELMO_VERSION);
        return 0;
    }
    return -1;
}

int main(int argc, char** argv) {
    if (argc > 1) {
        const int rc = commandLine(argc, argv);
        if (rc >= 0) return rc;
    }
    if (!haveDisplay()) {
        std::fputs("pelmo: нет графического дисплея (DISPLAY/WAYLAND_DISPLAY не заданы).\n"
                   "pelmo: немає графічного дисплея (DISPLAY/WAYLAND_DISPLAY не задані).\n"
                   "Запуск без дисплея / запуск без дисплея: xvfb-run -a ./run.sh\n",
                   stderr);
        return 2;
    }
    QApplication::setApplicationName(QStringLiteral("pelmo"));
    QApplication::setApplicationVersion(QStringLiteral(PELMO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("ua.pelmo.Pelmo"));
    QApplication app(argc, argv);
    // From the first moment on, a terminate signal ends the program the normal way.
    InstallCloseOnSignal(&app);
    InstallSettingsWriteReport();

    // A second start only brings the running window forward.
    TSingleInstance single;
    if (!single.Acquire()) return 0;

    int rc = 0;
    {
        TDirCommon common; // common settings are read here and written after the window goes
        TMainFrm mainFrm;
        single.SetWindow(&mainFrm);
        // The desktop session ending: close the normal way so nothing is lost.
        QObject::connect(&app, &QGuiApplication::commitDataRequest, &mainFrm,
                         [&mainFrm] { mainFrm.CloseUnattended(); });
        if (mainFrm.Startup() && !CloseRequested()) {
            mainFrm.show();
            rc = app.exec();
        } else {
            mainFrm.close(); // parameters are written also when start-up stops
        }
    }
    FlushSettingsWriteReports(); // the window's and the common settings are written on the way out
    TdmRemote::ReleaseInstance();
    TdmServer::ReleaseEmbeddedServer();
    return rc;
}
