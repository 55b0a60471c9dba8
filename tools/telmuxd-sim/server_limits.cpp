/*
 * Turns a typed count into a number and keeps the state of the pause in accepting. Failed sets the
 * end of the pause, which MsUntilRetry turns into a wait for poll, and Accepted clears it. A pause
 * is one short wait; an episode spans the pauses from the first failure to the next accepted
 * connection.
 */
#include "server_limits.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>

namespace sim {

std::optional<std::size_t> ParseCount(std::string_view s) {
    std::size_t scale = 1;
    if (!s.empty() && (s.back() == 'K' || s.back() == 'M')) {
        scale = s.back() == 'K' ? 1024 : 1024 * 1024;
        s.remove_suffix(1);
    }
    std::size_t n = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    // Dividing the maximum by scale catches an overflow before n * scale could wrap. "64K" gives
    // 64 * 1024 = 65536; "K" alone, "12x" and "0" give nothing.
    if (ec != std::errc() || end != s.data() + s.size() || s.empty() || n == 0 ||
        n > std::numeric_limits<std::size_t>::max() / scale)
        return std::nullopt;
    return n * scale;
}

bool OutOfResources(int err) {
    return err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM;
}

int AcceptBackoff::MsUntilRetry(Clock::time_point now) const {
    if (Watching(now)) return -1;
    // Rounded up: with 0.4 ms left, rounding down would give 0 and poll would spin until the pause
    // ends.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(until_ - now).count());
}

void AcceptBackoff::Failed(int err, const Log &log) {
    const Clock::time_point now = Clock::now();
    // Later failures in an episode only move until_ on, so since_ still marks the first one when
    // Accepted reports the duration.
    if (!episode_) {
        episode_ = true;
        since_ = now;
        failures_ = 0;
        log.Complain("accept pauses on the " + name_,
                     name_ + ": accept: " + std::strerror(err) +
                         "; pausing accepts, serving the open connections");
    }
    ++failures_;
    paused_ = true;
    until_ = now + kPause;
}

void AcceptBackoff::Accepted(const Log &log) {
    paused_ = false;
    if (!episode_) return;
    episode_ = false;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since_);
    log.Complain("accept pauses on the " + name_,
                 name_ + ": accepting again after " + std::to_string(ms.count()) + " ms (" +
                     std::to_string(failures_) + " failed attempts)");
}

}  // namespace sim
