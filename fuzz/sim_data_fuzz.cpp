// Fuzz target: the simulator's data-file loader (telmuxd-sim --data FILE);
// the input is the file's text. A text is taken or refused with
// SetupError, nothing else escapes; a state it takes prints (`state
// --json`) as a text that loads again to the same state.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "data.h"
#include "sim_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    sim::State state;
    try {
        state = sim::ParseState(text, "fuzz.json");
    } catch (const sim::SetupError &) {
        return 0;
    }
    const std::string saved = sim::StateJson(state);
    simfuzz::Check(sim::StateJson(sim::ParseState(saved, "saved.json")) == saved);
    return 0;
}
