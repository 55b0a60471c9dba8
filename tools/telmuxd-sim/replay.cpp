/*
 * Turns one connection of a capture into a list of daemon frames and plays that list to each
 * client separately. The constructor builds steps_, which stays as it is from then on; a Client
 * holds only its position in the list, its count of frames sent and its start time. OnOpen,
 * OnFrame and OnTimer all end in Play, which sends whatever has become due, and TimeoutMs tells
 * when the next timed frame will be.
 */
#include "replay.h"

#include <algorithm>

#include "capture.h"
#include "common/counted.h"

namespace sim {

Replayer::Replayer(Transport &transport, const Log &log, const capture::ReadResult &r,
                   const std::string &path, uint32_t connection, bool timed)
    : transport_(transport), log_(log), timed_(timed) {
    if (!r.error.empty()) {
        // A capture that broke off part way is still played as far as it was read; only one with
        // no frame at all is refused.
        if (r.records.empty()) throw SetupError("replay: " + r.error);
        log_.Error("replay: " + r.error + "; playing the " +
                   libctel::Counted(r.records.size(), "frame") + " before it");
    }
    if (connection == 0 && !r.records.empty()) connection = r.records.front().connection;
    std::size_t requests = 0;
    std::optional<uint64_t> first;
    for (const capture::Record &rec : r.records) {
        if (rec.connection != connection) continue;
        // Time zero is the connection's first frame in either direction, so a daemon frame that
        // follows a client frame keeps its delay.
        if (!first) first = rec.micros;
        if (rec.direction == capture::Direction::kToDaemon) {
            ++requests;
            // For client, daemon, daemon, client, daemon the three steps get afterRequests 1, 1
            // and 2.
            continue;
        }
        // A frame stamped before the first one is due at once.
        steps_.push_back({rec.bytes, requests, rec.micros > *first ? rec.micros - *first : 0});
    }
    if (!first)
        throw SetupError("replay: " + path + " has no frames of connection " +
                         std::to_string(connection));
    log_.Info("replay: connection " + std::to_string(connection) + " of " + path + ", " +
              libctel::Counted(steps_.size(), "daemon frame") + " after " +
              libctel::Counted(requests, "client frame") + (timed_ ? ", timed" : ""));
}

void Replayer::OnOpen(ConnId id) {
    Client &c = clients_[id];
    c.start = Clock::now();
    Play(id, c);
}

void Replayer::OnFrame(ConnId id, std::span<const uint8_t>) {
    auto it = clients_.find(id);
    if (it == clients_.end()) return;
    // Only the number of frames counts; what the client sent is not compared with the capture.
    ++it->second.requests;
    Play(id, it->second);
}

// Sends every step that is due; the rest wait for more requests or time.
void Replayer::Play(ConnId id, Client &c) {
    const auto now = Clock::now();
    while (c.next < steps_.size()) {
        const Step &s = steps_[c.next];
        // Steps go out strictly in capture order: one that is not due holds back those after it,
        // even if their time has come.
        const bool due = timed_ ? s.atMicros <= Elapsed(c, now) : s.afterRequests <= c.requests;
        if (!due) break;
        ++c.next;
        if (!transport_.Send(id, s.bytes)) return;
    }
    if (c.next == steps_.size())
        log_.Info("replay: conn " + std::to_string(id) + " has had every frame");
}

uint64_t Replayer::Elapsed(const Client &c, Clock::time_point now) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now - c.start).count();
    return us > 0 ? static_cast<uint64_t>(us) : 0;
}

// The wait until the first client's next frame is due, at most a minute;
// a frame far off is simply waited for a minute at a time.
int Replayer::TimeoutMs() {
    if (!timed_) return -1;
    const auto now = Clock::now();
    std::optional<uint64_t> left;  // microseconds
    for (const auto &[id, c] : clients_)
        if (c.next < steps_.size()) {
            const uint64_t at = steps_[c.next].atMicros, elapsed = Elapsed(c, now);
            const uint64_t wait = at > elapsed ? at - elapsed : 0;
            if (!left || wait < *left) left = wait;
        }
    if (!left) return -1;
    // Rounded up to a whole millisecond so that the timer does not fire before the frame is due:
    // 1500 us gives 2 ms. The limit is applied in 64 bits, before the cast to int could overflow.
    return static_cast<int>(std::min<uint64_t>(*left / 1000 + 1, 60000));
}

void Replayer::OnTimer() {
    if (!timed_) return;
    for (auto &[id, c] : clients_) Play(id, c);
}

std::string Replayer::OnControl(std::string_view line) {
    if (line == "quit") {
        transport_.Stop();
        return "ok";
    }
    return "error replaying a capture: only quit";
}

}  // namespace sim
