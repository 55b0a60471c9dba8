// --replay: plays one application connection of a capture back to every
// client that connects, in place of the simulated daemon, for regression
// tests of applications. Each daemon frame goes out once the client has
// sent as many frames as preceded it in the capture, or (timed) at its
// capture time counted from the connection's start.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "capture.h"
#include "log.h"
#include "server.h"

namespace sim {

class Replayer : public Listener {
public:
    using Clock = std::chrono::steady_clock;

    // Plays a capture read from path (capture::Read); throws SetupError
    // when it holds nothing to play. connection 0: the capture's first.
    Replayer(Transport &transport, const Log &log, const capture::ReadResult &capture,
             const std::string &path, uint32_t connection, bool timed);

    void OnOpen(ConnId id) override;
    void OnFrame(ConnId id, std::span<const uint8_t> frame) override;
    void OnClose(ConnId id) override { clients_.erase(id); }
    std::string OnControl(std::string_view line) override;
    int TimeoutMs() override;
    void OnTimer() override;

private:
    struct Step {
        Bytes bytes;
        std::size_t afterRequests = 0;  // client frames before it in the capture
        // Since the connection's first frame, as the capture has it: up to
        // 2^64 us, so it is compared, never converted to the clock's units.
        uint64_t atMicros = 0;
    };
    struct Client {
        std::size_t next = 0, requests = 0;
        Clock::time_point start;
    };
    void Play(ConnId id, Client &c);
    // Microseconds from a client's start to now, and to its next frame.
    static uint64_t Elapsed(const Client &c, Clock::time_point now);

    Transport &transport_;
    const Log &log_;
    bool timed_;
    std::vector<Step> steps_;
    std::map<ConnId, Client> clients_;
};

}  // namespace sim
