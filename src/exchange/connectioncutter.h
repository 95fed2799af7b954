// Lets another thread end a connection that a blocking call is using: Cut()
// shuts the socket down, so a read, write or connect in progress returns at
// once. One cutter serves one operation; a cut before the socket exists cuts
// it as soon as it is attached.
#pragma once

#include <mutex>

class TConnectionCutter {
public:
    void Cut();
    bool IsCut() const;

    // For the transport: the socket in use from now on, and its end (before it
    // is closed, so a cut never reaches a descriptor number used again).
    void Attach(int Fd);
    void Detach(int Fd);

private:
    mutable std::mutex FLock;
    int FFd = -1;
    bool FCut = false;
};
