// The simulator's log on stderr, one line per event.
#pragma once

#include <cstdio>
#include <string>

namespace sim {

enum class Verbosity { kQuiet, kNormal, kVerbose };

class Log {
public:
    explicit Log(Verbosity v = Verbosity::kNormal) : v_(v) {}

    // Failures that stop the simulator: always shown.
    void Error(const std::string &s) const { Write(s); }
    // Connections, bad requests, control commands.
    void Info(const std::string &s) const {
        if (v_ != Verbosity::kQuiet) Write(s);
    }
    // Every frame in and out.
    void Frame(const std::string &s) const {
        if (v_ == Verbosity::kVerbose) Write(s);
    }
    bool Verbose() const { return v_ == Verbosity::kVerbose; }

private:
    static void Write(const std::string &s) {
        std::fprintf(stderr, "telmuxd-sim: %s\n", s.c_str());
        std::fflush(stderr);
    }

    Verbosity v_;
};

}  // namespace sim
