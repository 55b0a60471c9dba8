// Fuzz target: the simulator's control lines (telmuxd-sim ctl, the control
// socket); the input is lines of text. Each line is parsed and, when it
// parses, run on one simulator without sockets, with its test kit, as the
// control socket does. Nothing escapes a command, every answer is "ok..."
// or "error..." (or "" from a command that answers later), and a line that
// parses holds no control character in its words.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "control_commands.h"
#include "faults.h"
#include "log.h"
#include "sim.h"
#include "sim_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char *>(data), size);
    simfuzz::NoTransport transport;
    const sim::Log log(sim::Verbosity::kQuiet);
    sim::TestKit kit(transport, log);
    sim::Sim simulator(kit, log, sim::State{});
    simulator.SetKit(kit);
    kit.Attach(simulator, simulator);
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        sim::Words words;
        const bool parses = sim::ParseControl(line, words).empty();
        if (parses) {
            simfuzz::Check(!words.empty());
            for (const std::string &w : words)
                for (char ch : w) {
                    const auto c = static_cast<unsigned char>(ch);
                    simfuzz::Check(c >= 0x20 && c != 0x7f && (c < 0x80 || c > 0x9f));
                }
        }
        const std::string answer = kit.OnControl(line);
        if (answer.empty()) {
            simfuzz::Check(parses && (words[0] == "expect" || words[0] == "restart"));
            continue;
        }
        simfuzz::Check(answer == "ok" || answer.starts_with("ok ") || answer.starts_with("error "));
    }
    return 0;
}
