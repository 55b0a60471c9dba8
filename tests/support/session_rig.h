// A ctel::Session against the scripted Peer on a real socket, with a clock
// the test moves by hand and a log of every completion.
//
// Frames the peer writes are in order, so a marker frame written after them
// (type 131, which no request waits for) says when the session has taken
// them all: Sync() writes one and runs the session until it arrives.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ctel_session.hpp"
#include "hex.h"
#include "peer.h"
#include "session_completions.h"

namespace libctel::test {

class ManualClock {
public:
    ctel::Session::TimePoint now = std::chrono::steady_clock::now();
    void Advance(std::chrono::milliseconds d) { now += d; }
};

class SessionRig {
public:
    using Tune = std::function<void(ctel::Session::Options &)>;

    // handlers: the application's; OnEvent131 is the rig's marker.
    explicit SessionRig(const Tune &tune = {}, ctel::Handlers handlers = {}) {
        ctel::Session::Options o;
        o.appId = 5;
        o.clock = [this] { return clock.now; };
        o.reconnectFirst = std::chrono::milliseconds(50);
        o.seed = 7;
        if (tune) tune(o);
        handlers.OnEvent131 = [this] { ++markers; };
        session = std::make_unique<ctel::Session>(std::move(o), std::move(handlers));
    }

    // Connects and lets the peer accept the connection.
    bool Open() { return session->Open() >= 0 && peer.Accept(); }

    // Rounds of the session's loop (at most 5 ms of waiting each) until pred
    // holds; false when 3 s of real time pass first.
    bool RunUntil(const std::function<bool()> &pred) {
        return RunSessionUntil(*session, pred, 5, std::chrono::seconds(3));
    }
    // Until the completions have written n lines in all.
    bool RunUntilDone(std::size_t n) {
        return RunUntil([&] { return done.lines.size() >= n; });
    }
    // Until every frame the peer wrote so far has been taken.
    bool Sync() {
        const int want = markers + 1;
        return peer.WriteBytes(Hex("04 00 83 80")) && RunUntil([&] { return markers >= want; });
    }
    // Moves the clock, then lets the session run what became due.
    void Advance(int ms) {
        clock.Advance(std::chrono::milliseconds(ms));
        session->Process();
    }

    // The next frame the client sent, as hex; "" when none came in time.
    std::string Next(int timeoutMs = 2000) { return ToHex(peer.ReadFrame(timeoutMs)); }
    bool Write(const std::string &hex) { return peer.WriteBytes(Hex(hex)); }

    Peer peer;  // first: it sets TELMUX_ROOT before the session connects
    ManualClock clock;
    Completions done;
    int markers = 0;
    std::unique_ptr<ctel::Session> session;
};

}  // namespace libctel::test
