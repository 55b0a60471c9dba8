// Fuzz target: the capture reader of the simulator's replay (telmuxd-sim
// --replay FILE); the input is the file's bytes. The reader keeps the
// records before the first bad block and says where that block is; the
// replayer takes them or refuses with SetupError, and plays its frames to
// a connection that asks, without sockets.
#include <cstddef>
#include <cstdint>
#include <span>

#include "capture.h"
#include "log.h"
#include "replay.h"
#include "sim_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    const capture::ReadResult r = capture::Parse(std::span(data, size), "fuzz.pcapng");
    std::size_t bytes = 0;
    for (const capture::Record &rec : r.records) bytes += rec.bytes.size();
    simfuzz::Check(bytes <= size);
    simfuzz::NoTransport transport;
    const sim::Log log(sim::Verbosity::kQuiet);
    for (const bool timed : {false, true}) {
        try {
            sim::Replayer replayer(transport, log, r, "fuzz.pcapng", 0, timed);
            replayer.OnOpen(1);
            const uint8_t registerRequest[] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
            replayer.OnFrame(1, registerRequest);
            replayer.OnTimer();
            (void)replayer.TimeoutMs();
            replayer.OnClose(1);
        } catch (const sim::SetupError &) {
            return 0;
        }
    }
    return 0;
}
