/*
 * Writes log lines to stderr and limits their rate with one window per subject and one for all
 * subjects together. Complain writes a line or counts it as held; Summarise reports the held
 * counts of ended windows and drops those windows. Complain calls Summarise first, so a subject's
 * old summary precedes its new lines.
 */
#include "log.h"

#include <cstdio>

namespace sim {
namespace {

// 10000 -> "10,000".
std::string Grouped(std::size_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes where the digits left are a multiple of three: for 10000 at i = 2, with
        // three left.
        if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

}  // namespace

void Log::Write(const std::string &s) {
    std::fprintf(stderr, "telmuxd-sim: %s\n", s.c_str());
    std::fflush(stderr);
}

void Log::WriteSummary(const std::string &subject, std::size_t held) {
    Write("... " + Grouped(held) + " more " + subject + " in the last second");
}

void Log::Complain(const std::string &subject, const std::string &s, std::size_t perWindow) const {
    if (v_ == Verbosity::kQuiet) return;
    if (v_ == Verbosity::kVerbose) {
        Write(s);
        return;
    }
    const Clock::time_point now = Clock::now();
    Summarise(now);
    if (now - total_.start >= kWindow) total_ = Window{now};
    // Finds the running window or starts one; ended ones were just erased.
    auto [it, fresh] = windows_.try_emplace(subject, Window{now});
    Window &w = it->second;
    // A line must fit both limits; a held one uses up neither.
    if (w.written < perWindow && total_.written < kTotalLines) {
        ++w.written;
        ++total_.written;
        Write(s);
    } else {
        ++w.held;
    }
}

int Log::Summarise(Clock::time_point now) const {
    Clock::time_point next = Clock::time_point::max();
    for (auto it = windows_.begin(); it != windows_.end();) {
        const Window &w = it->second;
        // The maximum time, passed by the destructor, ends all windows at once.
        if (now == Clock::time_point::max() || now - w.start >= kWindow) {
            if (w.held != 0) WriteSummary(it->first, w.held);
            it = windows_.erase(it);
            continue;
        }
        if (w.held != 0) next = std::min(next, w.start + kWindow);
        ++it;
    }
    if (next == Clock::time_point::max()) return -1;
    // Rounded up, so a caller waiting this long does not wake before the window ends.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
    return static_cast<int>(std::max<decltype(ms)>(ms, 0));
}

}  // namespace sim
