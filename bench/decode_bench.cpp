// Decoding one event from memory through the frame-level entry point of the
// read pass: a fixed-layout event (type 21), a string-carrying one (type 20
// with every string set) and a call-list entry (type 65). Handlers return 0, so the library takes
// back what it built after each call. Reports ns per frame and blocks taken
// per frame, from the client's cache or the heap (through the test
// variants' allocation hook).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <span>
#include <vector>

#include "client/client.h"
#include "client/dispatch.h"
#include "handlers.h"
#include "support/hex.h"
#include "testing/alloc_hook.h"

namespace {

void DecodeFrame(benchmark::State &state, const char *hex) {
    const ctel_Handlers handlers = bench::CountingHandlers();
    bench::Received counts;
    ctel_Client client{};
    if (libctel::InitClient(client, 0x42, &counts, &handlers) != 0) {
        state.SkipWithError("no receive buffer");
        return;
    }
    const std::vector<uint8_t> frame = libctel::test::Hex(hex);
    const std::span<const uint8_t> bytes(frame.data(), frame.size());

    libctel::test::AllocReset();
    for (auto _ : state) benchmark::DoNotOptimize(libctel::DispatchFrame(client, bytes));
    const long allocations = libctel::test::AllocCount();

    if (counts.errors != 0 || counts.frames != static_cast<uint64_t>(state.iterations()))
        state.SkipWithError("frame not decoded on every iteration");
    state.counters["allocs/frame"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    libctel::ReleaseClient(client);
}

// Call progress: one byte.
BENCHMARK_CAPTURE(DecodeFrame, CallProgress21, "05 00 15 80 07");

// Call information with both records' texts and the final text set.
BENCHMARK_CAPTURE(
    DecodeFrame, CallInfo20AllStrings,
    "53 00 14 80 01 02 03 00 01 05 0a 30 33 30 31 32 33 34 35 36 37 11 00 12 00 0e 00 "
    "4d 61 78 20 4d 75 73 74 65 72 6d 61 6e 6e 02 06 0a 30 38 39 31 32 33 34 35 36 37 "
    "21 00 22 00 0c 00 45 72 69 6b 61 20 4d fc 6c 6c 65 72 09 09 48 61 75 70 74 6d 65 "
    "6e fc");

// Entry of call list 2: three texts, the time block, entry byte and value.
BENCHMARK_CAPTURE(DecodeFrame, ListEntry65,
                  "39 00 41 80 07 00 0a 30 33 30 31 32 33 34 35 36 37 0e 00 4d 61 78 20 4d 75 73 "
                  "74 65 72 6d 61 6e 6e 09 48 61 75 70 74 6d 65 6e fc 18 0b e8 07 0e 1e 3c 00 01 "
                  "02 78 56 34 12");

}  // namespace

BENCHMARK_MAIN();
