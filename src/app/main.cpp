#include "dircommon.h"
#include "dmremote.h"
#include "mainfrm.h"
#include "signalclose.h"
#include "singleinstance.h"

#include <QApplication>
#include <cstdio>

namespace {
// Without a display Qt would abort with a terse message; say what to do instead.
bool haveDisplay() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}
} // namespace

int main(int argc, char** argv) {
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

    // A second start only brings the running window forward.
    TSingleInstance single;
    if (!single.Acquire())
        return 0;

    int rc = 0;
    {
        TDirCommon common; // common settings are read here and written after the window goes
        TMainFrm mainFrm;
        single.SetWindow(&mainFrm);
        InstallCloseOnSignal(&mainFrm);
        // The desktop session ending: close the normal way so nothing is lost.
        QObject::connect(&app, &QGuiApplication::commitDataRequest, &mainFrm, [&mainFrm] { mainFrm.CloseUnattended(); });
        if (mainFrm.Startup() && !CloseRequested()) {
            mainFrm.show();
            rc = app.exec();
        } else {
            mainFrm.close(); // parameters are written also when start-up stops
        }
    }
    TdmRemote::ReleaseInstance();
    TdmServer::ReleaseEmbeddedServer();
    return rc;
}
