// Fuzz target: the simulator's scenario parser (telmuxd-sim --scenario
// FILE); the input is the file's text. A text is taken or refused with
// SetupError, nothing else escapes; the steps it takes come in the order
// of their times, each a control line that parses to its words again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "scenario.h"
#include "sim_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    std::vector<sim::ScenarioStep> steps;
    try {
        steps = sim::ParseScenario(text, "fuzz.scenario");
    } catch (const sim::SetupError &) {
        return 0;
    }
    simfuzz::Check(std::is_sorted(steps.begin(), steps.end(),
                                  [](const auto &a, const auto &b) { return a.at < b.at; }));
    for (const sim::ScenarioStep &s : steps) {
        sim::Words words;
        simfuzz::Check(sim::ParseControl(s.text, words).empty() && words == s.words);
    }
    return 0;
}
