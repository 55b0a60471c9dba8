/*
 * Reads timed control commands from a text and runs them against the simulator as their times
 * come. ParseScenario checks each line and sorts the steps; ScenarioRunner then stands between the
 * server and the Sim, handing connection events and control lines on unchanged and using the timer
 * for its own steps. OnTimer runs what is due, and every answer, immediate or late, goes through
 * Answered, which records failures and notices the end. next_ and waiting_ together tell whether
 * the scenario is finished.
 */
#include "scenario.h"

#include <algorithm>

#include "common/regular_file.h"
#include "control_args.h"
#include "faults.h"
#include "sim.h"

namespace sim {
namespace {

// One day. The error message in ParseScenario spells the limit out as 86400, so the two have to
// change together.
constexpr double kMaxSeconds = 86400;

}  // namespace

std::vector<ScenarioStep> ParseScenario(std::string_view text, const std::string &name) {
    std::vector<ScenarioStep> steps;
    std::size_t number = 0;
    auto bad = [&](const std::string &why) {
        return SetupError("scenario " + name + ":" + std::to_string(number) + ": " + why);
    };
    while (!text.empty()) {
        ++number;
        // The last line may lack a newline: find then gives npos, which the min calls turn into
        // the end of the text, so the loop ends with nothing left.
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.ends_with('\r')) line.remove_suffix(1);
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos || line[first] == '#') continue;
        // "at", the time, then the command as the control socket takes it.
        std::string_view rest = line;
        // Takes the next word off the front of rest. At the end of the line it returns an empty
        // string, so a missing time is reported as a bad time.
        auto word = [&rest] {
            const std::size_t from = std::min(rest.find_first_not_of(" \t"), rest.size());
            const std::size_t to = std::min(rest.find_first_of(" \t", from), rest.size());
            const std::string_view w = rest.substr(from, to - from);
            rest.remove_prefix(to);
            return std::string(w);
        };
        ScenarioStep step;
        if (word() != "at") throw bad("expected 'at SECONDS COMMAND ...'");
        const std::string time = word();
        if (!ParseSeconds(time, kMaxSeconds, step.at))
            throw bad("bad time '" + time + "' (seconds, 0 to 86400)");
        step.text = std::string(rest.substr(std::min(rest.find_first_not_of(" \t"), rest.size())));
        if (auto e = ParseControl(step.text, step.words); !e.empty()) throw bad(e);
        // Blank lines and comments have been skipped by now and do not count toward the limit.
        if (steps.size() == kMaxScenarioSteps)
            throw bad("more than " + std::to_string(kMaxScenarioSteps) + " commands");
        step.line = number;
        steps.push_back(std::move(step));
    }
    // The sort has to be stable to keep file order among equal times. Each step carries its line
    // number, so later messages still point to the right place in the file.
    std::stable_sort(steps.begin(), steps.end(),
                     [](const ScenarioStep &a, const ScenarioStep &b) { return a.at < b.at; });
    return steps;
}

std::vector<ScenarioStep> LoadScenario(const std::string &path) {
    std::string text;
    if (const std::string e = libctel::ReadRegularFile(path, kMaxScenarioFile, text); !e.empty())
        throw SetupError("cannot read the scenario file '" + path + "': " + e);
    return ParseScenario(text, path);
}

ScenarioRunner::ScenarioRunner(Sim &sim, std::vector<ScenarioStep> steps, std::string file,
                               bool fromStart, bool exitWhenDone)
    : sim_(sim), steps_(std::move(steps)), file_(std::move(file)), exitWhenDone_(exitWhenDone) {
    if (fromStart)
        Start();
    else
        sim_.OnFirstRegistration([this] { Start(); });
}

void ScenarioRunner::Start() {
    if (started_) return;
    started_ = true;
    start_ = Clock::now();
    sim_.log().Info("scenario " + file_ + ": started, " + std::to_string(steps_.size()) +
                    " commands");
    // With no steps Answered is never called, so the stop for exitWhenDone_ has to happen here.
    if (steps_.empty() && exitWhenDone_) sim_.transport().Stop();
}

void ScenarioRunner::OnOpen(ConnId id) { sim_.OnOpen(id); }
void ScenarioRunner::OnFrame(ConnId id, std::span<const uint8_t> frame) { sim_.OnFrame(id, frame); }
void ScenarioRunner::OnClose(ConnId id) { sim_.OnClose(id); }
std::string ScenarioRunner::OnControl(std::string_view line) { return sim_.OnControl(line); }

int ScenarioRunner::TimeoutMs() {
    if (!started_ || next_ >= steps_.size()) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        start_ + steps_[next_].at - Clock::now());
    // An overdue step gives 0. One ten minutes off gives 60000, and OnTimer then finds nothing due
    // and the wait is worked out anew.
    return static_cast<int>(std::clamp<long long>(left.count(), 0, 60000));
}

void ScenarioRunner::OnTimer() {
    if (!started_) return;
    const auto now = Clock::now();
    while (next_ < steps_.size() && start_ + steps_[next_].at <= now) {
        // next_ moves on before the command runs, so that Answered, called for the last step,
        // already sees the end of the list.
        const ScenarioStep &s = steps_[next_++];
        const std::string answer = RunControl(sim_, s.words);
        if (!answer.empty()) {
            Answered(s, answer);
            continue;
        }
        // A command that answers later (expect within:, restart with a
        // pause): the steps after it keep their times.
        ++waiting_;
        // The callback may hold a reference to the step because steps_ is not changed after
        // construction. It lowers waiting_ before calling Answered, or the last late answer would
        // not be seen as the end.
        sim_.kit()->Later([this, &s](const std::string &later) {
            --waiting_;
            Answered(s, later);
        });
    }
}

void ScenarioRunner::Answered(const ScenarioStep &s, const std::string &answer) {
    // The space matters: "ok 3" is a success, while a word that merely begins with ok is not.
    const bool ok = answer == "ok" || answer.starts_with("ok ");
    if (!ok) failed_ = true;
    const std::string where = "scenario " + file_ + ":" + std::to_string(s.line) + ": ";
    if (ok)
        sim_.log().Info(where + s.text + ": " + answer);
    else
        sim_.log().Error(where + s.text + ": " + answer);
    // Both conditions are needed: if the last step has answered while an earlier expect is still
    // waiting, the end comes with that later answer.
    if (next_ == steps_.size() && waiting_ == 0) {
        sim_.log().Info("scenario " + file_ + ": done" + (failed_ ? ", with errors" : ""));
        if (exitWhenDone_) sim_.transport().Stop();
    }
}

}  // namespace sim
