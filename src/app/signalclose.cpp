#include "signalclose.h"

#include "msghook.h"

#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_fds[2] = {-1, -1};
bool g_closeRequested = false;

void onSignal(int) {
    const char byte = 1;
    // Only async-signal-safe work here: wake the event loop.
    [[maybe_unused]] ssize_t n = ::write(g_fds[0], &byte, 1);
}
} // namespace

void InstallCloseOnSignal(QObject* parent) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_fds) != 0) return;
    auto* notifier = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, parent, [] {
        char byte;
        [[maybe_unused]] ssize_t n = ::read(g_fds[1], &byte, 1);
        // A box open during start-up has its own loop: remember the request so
        // start-up stops instead of going on into the main loop.
        g_closeRequested = true;
        // No box may wait for a person from now on: each answers as if closed.
        SetMessagesUnattended(true);
        QApplication::closeAllWindows();
        QApplication::quit();
    });
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
}

bool CloseRequested() {
    return g_closeRequested;
}

void ClearCloseRequest() {
    g_closeRequested = false;
    SetMessagesUnattended(false);
}
