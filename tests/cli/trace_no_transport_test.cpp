// ctel's trace linked without any transport, as against one that has no
// trace hook: the weak reference stays null, the program links and runs, and
// --trace says that frames are not traced.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "trace.h"

namespace cli {
namespace {

TEST(TraceWithoutTransportHook, LinksAndSaysFramesAreNotTraced) {
    EXPECT_EQ(TransportTraceHook(), nullptr);
    std::FILE *out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    { const Tracer tracer(TraceMode::kFull, out); }
    std::rewind(out);
    char line[128] = {};
    ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
    EXPECT_EQ(std::string(line),
              "ctel: --trace: the transport has no trace hook; frames are not traced\n");
    std::fclose(out);
}

}  // namespace
}  // namespace cli
