// A client of the production library connected to the benchmarks' daemon
// end, and the memory one client costs after typical traffic.
#pragma once

#include <cstddef>
#include <cstdint>

#include "client/client.h"
#include "ctel.h"
#include "handlers.h"
#include "msgio_internal.h"  // the size of the transport's connection record, nothing else
#include "rig.h"

namespace bench {

// A connected client in the caller's socket list, and the daemon's end.
struct LibraryRig {
    Daemon daemon;
    ctel_Handlers handlers = CountingHandlers();
    Received received;
    msgio_SocketList *list = msgio_SocketList_New();
    ctel_Client *client = nullptr;
    int peer = -1;

    LibraryRig() {
        if (list == nullptr || ctel_Connect(&client, list, 0x42, &received, &handlers) < 0)
            Fatal("ctel_Connect");
        peer = daemon.Accept();
    }
    ~LibraryRig() { msgio_SocketList_Free(list); }

    // Runs the loop until frames more frames have reached their handler;
    // false when the loop stops short or a frame was reported.
    bool Receive(uint64_t frames) {
        const uint64_t until = received.frames + frames;
        while (received.frames < until) {
            if (msgio_SocketList_Run(list, 1000) <= 0 || received.errors != 0) return false;
        }
        return received.frames == until;
    }
};

// Frames of a typical session: events with and without strings, and the
// longest frame of normal use, the alarm clock (229 bytes; its slot is
// empty, so it only sizes the receive buffer).
inline Bytes TypicalTraffic() {
    Bytes alarm(229, 0);
    alarm[0] = 229;
    alarm[2] = 119;
    alarm[3] = 0x80;
    Bytes traffic;
    for (const Bytes &f : {CallProgressFrame(), CallInfoFrame(), ListEntryFrame(), alarm})
        traffic.insert(traffic.end(), f.begin(), f.end());
    return traffic;
}

// Bytes per client: the library's record, its receive buffer and the
// blocks it keeps for reuse after the typical traffic, and the transport's
// connection record with its block.
struct ClientFootprint {
    std::size_t record = 0;
    std::size_t rxBuffer = 0;
    std::size_t kept = 0;
    std::size_t connection = 0;
};

// The bytes of the blocks a client's cache holds.
inline std::size_t KeptBytes(const libctel::BlockCache &cache) {
    std::size_t bytes = 0;
    for (std::size_t c = 0; c < libctel::BlockCache::kClasses; ++c)
        bytes += cache.counts[c] * (c + 1) * libctel::BlockCache::kGrain;
    return bytes;
}

inline ClientFootprint MeasureClientFootprint() {
    LibraryRig rig;
    Daemon::WriteAll(rig.peer, TypicalTraffic());
    if (!rig.Receive(3)) Fatal("typical traffic not decoded");
    return {sizeof(ctel_Client), rig.client->rxBuffer.capacity, KeptBytes(rig.client->blocks),
            sizeof(msgio::Conn) + msgio::kRxSize};
}

}  // namespace bench
