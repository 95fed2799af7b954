/*
 * Stops the process for good at the fail point that PELMO_FAILPOINT names, after printing that
 * point's name to stderr.
 */
#include "failpoint.h"

#include <QByteArray>
#include <QtGlobal>
#include <cstdio>
#include <unistd.h>

void FailPoint(const char* Name) {
    // The variable is read once per process, so changing it later has no effect.
    static const QByteArray wanted = qgetenv("PELMO_FAILPOINT");
    if (wanted.isEmpty() || wanted != Name) return;
    std::fprintf(stderr, "failpoint %s\n", Name);
    std::fflush(stderr);
    for (;;)
        ::pause();
}
