// A second client of the open database for a worker thread: a connection
// belongs to the thread that opened it, so the job opens its own.
#pragma once

#include "dmremote.h"

#include <QString>
#include <memory>

// What a second client needs, taken on the thread of the first.
struct TThreadClientParams {
    int ServerType = 0;
    int Transport = 0;
    QString ServerName;
    QString DefaultAlias;
    TServerLogin Login;
    bool Shared = false; // other connections see the database (not one in memory)
};

TThreadClientParams ThreadClientParams(TdmRemote& Remote);
// Opens a client on the calling thread; check Active() before use.
std::unique_ptr<TdmRemote> OpenThreadClient(const TThreadClientParams& P);
