// One client connected through the library to a scripted peer, in a socket
// list, with a Recorder as its handler table. For tests that need several
// connections one after another (a loop over cases, an allocation sweep),
// where a fixture would give only one.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "ctel.h"
#include "peer.h"
#include "recorder.h"

namespace libctel::test {

class SocketSession {
public:
    explicit SocketSession(int keep = 0, uint32_t appId = 0x105) : rec(keep) {
        list = msgio_SocketList_New();
        connectResult = ctel_Connect(&client, list, appId, rec.Context(), rec.Table());
        if (connectResult >= 0) accepted = peer.Accept();
    }
    ~SocketSession() { msgio_SocketList_Free(list); }
    SocketSession(const SocketSession &) = delete;
    SocketSession &operator=(const SocketSession &) = delete;

    bool Ok() const { return connectResult >= 0 && accepted; }

    // One turn of the caller's loop; a negative result is counted.
    int32_t Turn(int timeoutMs = 200) {
        const int32_t r = msgio_SocketList_Run(list, timeoutMs);
        if (r < 0) ++failedTurns;
        return r;
    }

    // Runs the loop until pred holds; false when timeoutMs passed first.
    bool RunUntil(const std::function<bool()> &pred, int timeoutMs = 5000) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            Turn(20);
        }
        return true;
    }

    // How many OnClosed lines were recorded (Take() clears them).
    int Closes() const {
        int n = 0;
        for (const std::string &l : rec.lines) n += l.rfind("OnClosed", 0) == 0 ? 1 : 0;
        return n;
    }

    Peer peer;  // first: it sets TELMUX_ROOT before the client connects
    Recorder rec;
    msgio_SocketList *list = nullptr;
    ctel_Client *client = nullptr;
    int32_t connectResult = 0;
    bool accepted = false;
    int failedTurns = 0;  // turns of the loop that returned a negative result
};

}  // namespace libctel::test
