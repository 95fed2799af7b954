/*
 * Keeps the cut flag and the attached socket under one lock, so a cut and an attach coming in
 * either order both shut the socket down.
 */
#include "connectioncutter.h"

#include <sys/socket.h>

void TConnectionCutter::Cut() {
    std::lock_guard<std::mutex> lock(FLock);
    FCut = true;
    if (FFd >= 0) ::shutdown(FFd, SHUT_RDWR);
}

bool TConnectionCutter::IsCut() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FCut;
}

void TConnectionCutter::Attach(int Fd) {
    std::lock_guard<std::mutex> lock(FLock);
    FFd = Fd;
    if (FCut && Fd >= 0) ::shutdown(Fd, SHUT_RDWR);
}

void TConnectionCutter::Detach(int Fd) {
    std::lock_guard<std::mutex> lock(FLock);
    if (FFd == Fd) FFd = -1;
}
