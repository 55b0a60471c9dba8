// What keeps the simulator's resources bounded whatever its peers do: how
// many applications it serves, how many bytes it holds for them in all, and
// a pause in accepting while descriptors or memory run out.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "log.h"

namespace sim {

struct Limits {
    // Application connections served at once; more are closed on accept.
    std::size_t maxConnections = 128;
    // Bytes queued to all connections together; past it the connection with
    // the most bytes waiting (the slowest reader) is dropped first.
    std::size_t maxQueuedBytes = 16 * 1024 * 1024;
    // Bytes queued to one connection; past it that connection is dropped.
    std::size_t connQueueBytes = 1024 * 1024;
};

// "300", "64K", "16M" -> a count; nothing when malformed or zero.
std::optional<std::size_t> ParseCount(std::string_view s);

// accept() fails with EMFILE, ENFILE, ENOBUFS or ENOMEM while the pending
// connection stays queued, so the listening socket stays readable and
// watching it would spin. After such a failure the socket is left alone for
// a short pause and tried again; the log says so once per episode.
class AcceptBackoff {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kPause = std::chrono::milliseconds(100);

    explicit AcceptBackoff(std::string name) : name_(std::move(name)) {}

    // Whether the listening socket is to be watched at now.
    bool Watching(Clock::time_point now) const { return !paused_ || now >= until_; }
    // Milliseconds until the socket is to be watched again; -1 when it is.
    int MsUntilRetry(Clock::time_point now) const;
    // accept failed for lack of resources (err is its errno).
    void Failed(int err, const Log &log);
    // accept gave a connection.
    void Accepted(const Log &log);

private:
    std::string name_;
    bool paused_ = false;
    bool episode_ = false;
    Clock::time_point since_, until_;
    std::size_t failures_ = 0;
};

// Whether accept's errno means resources ran out (as opposed to a peer that
// gave up, which is retried at once).
bool OutOfResources(int err);

}  // namespace sim
