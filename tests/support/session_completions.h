// What a ctel::Session's completions saw: one line each, how often each
// ran, and whether each ran on the thread that made the log (the loop's).
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ctel_session.hpp"

namespace libctel::test {

// One line per completion run: "label status", the refusal or error, and
// what show makes of the record.
class Completions {
public:
    template <class R>
    ctel::Session::Done<R> Track(std::string label, std::function<std::string(R &)> show = {}) {
        return [this, label = std::move(label), show = std::move(show)](ctel::Outcome<R> o) {
            if (std::this_thread::get_id() != thread_) ++offThread;
            ++runs[label];
            std::string line = label + " " + ctel::StatusName(o.status());
            if (o.status() == ctel::Status::refused) line += " " + std::to_string(o.refusal());
            if (o.status() == ctel::Status::failed) line += " " + std::to_string(o.error());
            if (show && o.record() != nullptr && o.status() != ctel::Status::sent)
                line += ": " + show(*o.record());
            lines.push_back(std::move(line));
        };
    }
    std::vector<std::string> Take() {
        std::vector<std::string> out = std::move(lines);
        lines.clear();
        return out;
    }

    std::vector<std::string> lines;
    std::map<std::string, int> runs;  // completions per label
    int offThread = 0;                // completions not on the loop's thread

private:
    std::thread::id thread_ = std::this_thread::get_id();
};

// Rounds of the session's own loop, each waiting at most roundMs, until pred
// holds; false once limit has passed first, which only bounds the wait.
inline bool RunSessionUntil(ctel::Session &session, const std::function<bool()> &pred, int roundMs,
                            std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        session.Run(roundMs);
    }
    return true;
}

}  // namespace libctel::test
