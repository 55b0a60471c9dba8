// Soak: the simulated daemon sends a long stream of mixed frames (answers
// to the requests the library sends, and injected frames of every handler
// slot) through the library; every batch must decode to the same lines,
// and resident memory at the end must equal that after the first ten
// thousand frames, within a small margin.
//
// CTEL_SOAK_FRAMES: how many frames (default 1,000,000, about 15 s; under
// the sanitizers 200,000).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/send.h"
#include "sim/sim_harness.h"
#include "support/hex.h"
#include "support/memory_client.h"
#include "support/recorder.h"
#include "support/slot_frames.h"

#if defined(__SANITIZE_ADDRESS__)
#define CTEL_SOAK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CTEL_SOAK_ASAN 1
#endif
#endif

namespace libctel::test {
namespace {

long ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

long FramesWanted() {
    const char *v = std::getenv("CTEL_SOAK_FRAMES");
    if (v != nullptr && *v != '\0') return std::atol(v);
#if defined(CTEL_SOAK_ASAN)
    return 200000;
#else
    return 1000000;
#endif
}

// The requests of a batch; the simulator answers each with one frame.
void SendRequests(ctel_Client *client) {
    EXPECT_EQ((Send<"UserList", "">(client)), 0);
    EXPECT_EQ((Send<"UserGetName", "2">(client, 2)), 0);
    EXPECT_EQ((Send<"NoRingtimeRead", "2">(client, 1)), 0);
    EXPECT_EQ((Send<"MailAccounts", "">(client)), 0);
    EXPECT_EQ((Send<"RSSConfig", "">(client)), 0);  // news feeds
    EXPECT_EQ((Send<"AlarmClockRead", "">(client)), 0);
    EXPECT_EQ((Send<"DiversionList", "">(client)), 0);
}
constexpr std::size_t kAnswers = 7;

TEST(Soak, MixedFramesThroughTheSimulator) {
    simtest::TempDir dir;
    simtest::SimProcess sim(dir.path, {"--quiet"});
    setenv("TELMUX_ROOT", dir.path.c_str(), 1);

    // Each slot's frame 10 times per batch, as one injected line.
    std::string inject = "inject all";
    std::vector<std::string> injected;
    for (int r = 0; r < 10; ++r) {
        for (const SlotFrame &f : SlotFrames()) {
            inject += " " + f.frame;
            MemoryClient m(0, 1);
            m.Feed(Hex(f.frame));
            injected.push_back(m.rec.Take());
        }
    }
    const std::size_t batchFrames = injected.size() + kAnswers;

    Recorder rec(0);
    msgio_SocketList *list = msgio_SocketList_New();
    ctel_Client *client = nullptr;
    ASSERT_GE(ctel_Connect(&client, list, 1, rec.Context(), rec.Table()), 0);

    const long wanted = FramesWanted();
    long frames = 0, batches = 0, rssEarly = 0;
    std::vector<std::string> reference;
    const auto start = std::chrono::steady_clock::now();
    while (frames < wanted) {
        SendRequests(client);
        ASSERT_EQ(simtest::Control(sim.controlPath(), inject), "ok 1");
        for (int turns = 0; rec.lines.size() < batchFrames; ++turns) {
            ASSERT_LT(turns, 2000) << "batch " << batches << " stalled at " << rec.lines.size();
            ASSERT_GE(msgio_SocketList_Run(list, 10), 0);
        }
        ASSERT_EQ(rec.lines.size(), batchFrames) << "batch " << batches;

        // Answers and injected frames may interleave: compare batches as
        // sorted lines. The first batch must hold every injected line, in
        // order among themselves.
        std::vector<std::string> lines = rec.lines;
        rec.lines.clear();
        if (batches == 0) {
            std::size_t next = 0;
            for (const std::string &l : lines)
                if (next < injected.size() && l == injected[next]) ++next;
            EXPECT_EQ(next, injected.size());
        }
        std::sort(lines.begin(), lines.end());
        if (batches == 0) reference = lines;
        ASSERT_EQ(lines, reference) << "batch " << batches;

        frames += static_cast<long>(batchFrames);
        ++batches;
        if (rssEarly == 0 && frames >= 10000) rssEarly = ResidentBytes();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long rssEnd = ResidentBytes();
    std::printf("soak: %ld frames in %ld batches, %.1f s (%.0f frames/s); resident memory %ld KiB "
                "after the first 10,000 frames, %ld KiB at the end\n",
                frames, batches, seconds, frames / seconds, rssEarly / 1024, rssEnd / 1024);
    msgio_SocketList_Free(list);
    EXPECT_EQ(rec.Take(), "OnClosed 0 0");
#if !defined(CTEL_SOAK_ASAN)
    // The sanitizer's quarantine holds freed blocks back: there only the
    // leak check at exit counts.
    EXPECT_LE(rssEnd, rssEarly + 256 * 1024);
#endif
}

}  // namespace
}  // namespace libctel::test
