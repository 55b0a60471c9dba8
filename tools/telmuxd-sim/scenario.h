// Scenario files: timed control commands, one a line ("at 2.0 ring
// 5550123 Carla"), so an application's integration test can script the
// device. The whole file is checked before it starts.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "control_commands.h"
#include "server.h"

namespace sim {

class Sim;

struct ScenarioStep {
    std::chrono::milliseconds at{0};
    std::size_t line = 0;  // in the file, from 1
    std::string text;      // the command as written
    Words words;
};

// A scenario file is at most this long, with at most this many commands;
// each command is a control line (Server::kControlLineLimit).
inline constexpr std::size_t kMaxScenarioFile = 4 * 1024 * 1024;
inline constexpr std::size_t kMaxScenarioSteps = 100000;

// Checks a scenario's text (name: the file, for messages); throws
// SetupError naming the first bad line. Steps come out in the order of
// their times (equal times: file order).
std::vector<ScenarioStep> ParseScenario(std::string_view text, const std::string &name);
// Reads a regular file of at most kMaxScenarioFile bytes and parses it.
std::vector<ScenarioStep> LoadScenario(const std::string &path);

// Runs the steps between the sockets' rounds. The clock starts at the
// first registration of any connection, or at once (fromStart).
class ScenarioRunner : public Listener {
public:
    using Clock = std::chrono::steady_clock;

    ScenarioRunner(Sim &sim, std::vector<ScenarioStep> steps, std::string file, bool fromStart,
                   bool exitWhenDone);

    void OnOpen(ConnId id) override;
    void OnFrame(ConnId id, std::span<const uint8_t> frame) override;
    void OnClose(ConnId id) override;
    std::string OnControl(std::string_view line) override;
    int TimeoutMs() override;
    void OnTimer() override;

    // 0 when every command answered "ok", else kScenarioFailed.
    int status() const { return failed_ ? kScenarioFailed : 0; }
    static constexpr int kScenarioFailed = 3;

private:
    void Start();
    void Answered(const ScenarioStep &s, const std::string &answer);

    Sim &sim_;
    std::vector<ScenarioStep> steps_;
    std::string file_;
    bool exitWhenDone_;
    bool started_ = false;
    bool failed_ = false;
    std::size_t next_ = 0;
    std::size_t waiting_ = 0;  // commands whose answers come later
    Clock::time_point start_;
};

}  // namespace sim
