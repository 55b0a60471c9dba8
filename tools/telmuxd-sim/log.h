// The simulator's log on stderr, one line per event. A peer can make the
// simulator complain as often as it likes, so below --verbose the lines are
// rate-limited: each subject gets a few lines a second, all lines together a
// few more, and what is held back is counted and summarised once the second
// is over ("... 10,000 more bad requests from conn 3 in the last second").
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>

namespace sim {

enum class Verbosity { kQuiet, kNormal, kVerbose };

class Log {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kWindow = std::chrono::seconds(1);
    // Lines one subject may write per window; plain Info lines are one
    // subject with a larger share.
    static constexpr std::size_t kSubjectLines = 20;
    static constexpr std::size_t kInfoLines = 100;
    // Lines all subjects together may write per window (summaries aside).
    static constexpr std::size_t kTotalLines = 300;

    explicit Log(Verbosity v = Verbosity::kNormal) : v_(v) {}
    ~Log() { Summarise(Clock::time_point::max()); }
    Log(const Log &) = delete;
    Log &operator=(const Log &) = delete;

    // Failures that stop the simulator: always shown.
    void Error(const std::string &s) const { Write(s); }
    // Connections, control commands and what requests did.
    void Info(const std::string &s) const { Complain("log lines", s, kInfoLines); }
    // A line about something a peer can repeat; subject names it in the
    // plural for the summary ("bad requests from conn 3").
    void Complain(const std::string &subject, const std::string &s,
                  std::size_t perWindow = kSubjectLines) const;
    // Every frame in and out.
    void Frame(const std::string &s) const {
        if (v_ == Verbosity::kVerbose) Write(s);
    }
    bool Verbose() const { return v_ == Verbosity::kVerbose; }

    // Writes the summaries of the windows that have ended by now; returns
    // the milliseconds until the next summary is due, -1 when none is.
    int Summarise(Clock::time_point now = Clock::now()) const;

private:
    struct Window {
        Clock::time_point start;
        std::size_t written = 0;
        std::size_t held = 0;
    };

    static void Write(const std::string &s);
    static void WriteSummary(const std::string &subject, std::size_t held);

    Verbosity v_;
    // Logging changes nothing the callers can see; the windows are its
    // bookkeeping.
    mutable std::map<std::string, Window> windows_;
    mutable Window total_;
};

}  // namespace sim
