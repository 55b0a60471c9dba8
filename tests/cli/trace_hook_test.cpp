// --trace and the transport's trace hook: installed while the tracer lives,
// and a clean notice instead of a trace when the transport has none.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "trace.h"

namespace cli {
namespace {

// Rewinding is needed because the tracer left the position at the end of what it wrote. The
// character is kept as an int so that byte 0xFF is not taken for EOF.
std::string Written(std::FILE *f) {
    std::rewind(f);
    std::string out;
    for (int c; (c = std::fgetc(f)) != EOF;) out += static_cast<char>(c);
    return out;
}

struct HookCall {
    bool set;
    void *arg;
};
// The hook is a plain function and cannot capture anything, so its calls are recorded in a global,
// which the test using it clears first.
std::vector<HookCall> g_calls;
void RecordingHook(msgio_TraceCallback callback, void *arg) {
    g_calls.push_back({callback != nullptr, arg});
}

TEST(TraceHook, OursHasOne) { EXPECT_EQ(TransportTraceHook(), &msgio_SetTrace); }

TEST(TraceHook, SetWhileTheTracerLivesAndOnlyWhenTracing) {
    g_calls.clear();
    std::FILE *out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    const Tracer *seen = nullptr;
    {
        const Tracer tracer(TraceMode::kMasked, out, RecordingHook);
        seen = &tracer;
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_TRUE(g_calls[0].set);
        EXPECT_EQ(g_calls[0].arg, seen);
    }
    // The tracer's end must clear the callback and its argument, or the transport would keep a
    // pointer to a destroyed tracer.
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_FALSE(g_calls[1].set);
    EXPECT_EQ(g_calls[1].arg, nullptr);

    { const Tracer off(TraceMode::kOff, out, RecordingHook); }
    // Still two: with tracing off, neither the constructor nor the destructor touches the hook.
    EXPECT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(Written(out), "");
    std::fclose(out);
}

TEST(TraceHook, WithoutOneSaysSoOnceAndStillTracesTheStore) {
    std::FILE *out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
        // A null hook stops the tracing of frames only: on() stays true, and Store still reports
        // the four bytes of "Berg" by their count.
        const Tracer tracer(TraceMode::kMasked, out, nullptr);
        EXPECT_TRUE(tracer.on());
        tracer.Store("read entry 3", "Berg");
    }
    EXPECT_EQ(Written(out),
              "ctel: --trace: the transport has no trace hook; frames are not traced\n"
              "= read entry 3, 4 bytes of text\n");
    std::fclose(out);
}

}  // namespace
}  // namespace cli
