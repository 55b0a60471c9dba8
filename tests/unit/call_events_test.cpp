// Call events: each frame and the handler call it produces, or the error
// and whether the pass ended, and the call ids the client holds after it.
// Every case runs with handlers that keep their data and handlers that
// leave it to the library, and under every single allocation failure.
#include <gtest/gtest.h>

#include <ostream>
#include <tuple>

#include "support/decode_case.h"
#include "support/hex.h"
#include "testing/alloc_hook.h"

namespace libctel::test {
namespace {

constexpr const char kNoCalls[] = "255 255";

struct CallCase {
    const char *label;
    std::string frame;
    const char *expect;  // recorded lines
    bool endsPass;
    const char *callIds = kNoCalls;  // firstCallId secondCallId afterwards
};

const CallCase kCases[] = {
    {"Dial", FrameHex(16, "01 02 03 04 05"), "OnDial 1 2 1027 5", false},
    {"Event19", FrameHex(19, "34 12 09"), "OnEvent19 4660 9", false},
    {"CallProgress", FrameHex(21, "07"), "OnCallProgress 7", false},
    {"Snoop", FrameHex(23, "34 12"), "OnSnoop 4660", false},
    {"Event51", FrameHex(51, "2a"), "OnEvent51 42", false},

    // Connect indication (18): event text, two short texts, four values, two
    // long texts, the tag of both records, then three tail fields.
    {"ConnectAllEmpty", FrameHex(18, "00 00 00 01 00 02 00 03 00 04 00 00 00 00 00 07 08 09 0a 0b"),
     "OnConnectInd null {0 2 7 1 2 null null} {0 2 7 3 4 null null} 8 2569 11", false},
    {"ConnectAllSet",
     FrameHex(18,
              "02 68 69 01 61 02 62 63 01 00 02 00 03 00 04 00 03 00 4c 31 78 09 00 48 61 75 70 "
              "74 6d 65 6e fc 07 08 09 0a 0b"),
     "OnConnectInd \"hi\" {0 2 7 1 2 \"a\" \"L1x\"} {0 2 7 3 4 \"bc\" \"Hauptmen\\xfc\"} 8 2569 11",
     false},
    {"ConnectLastByteMissing",
     FrameHex(18,
              "02 68 69 01 61 02 62 63 01 00 02 00 03 00 04 00 03 00 4c 31 78 09 00 48 61 75 70 "
              "74 6d 65 6e fc 07 08 09 0a"),
     "OnError CTEL_ERR_INVALID", true},
    // A text leaves 16 bytes for the 17 of values, prefixes and tail.
    {"ConnectOneByteShortOfItsText",
     FrameHex(18, "02 68 69 00 00 01 00 02 00 03 00 04 00 00 00 00 00 07 08 09 0a"),
     "OnError CTEL_ERR_INVALID", true},
    {"ConnectTextPastFrame",
     FrameHex(18, "30 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"),
     "OnError CTEL_ERR_INVALID", true},
    {"ConnectLongTextPastFrame",
     FrameHex(18, "00 00 00 01 00 02 00 03 00 04 00 00 01 00 00 00 00 00 00 00 00"),
     "OnError CTEL_ERR_INVALID", true},

    // Type 89: the layout of 18 with a two-byte tail, handed over reversed.
    {"Event89AllEmpty", FrameHex(89, "00 00 00 01 00 02 00 03 00 04 00 00 00 00 00 07 08 09"),
     "OnEvent89 9 8 null {0 2 7 1 2 null null} {0 2 7 3 4 null null}", false},
    {"Event89Set",
     FrameHex(89, "02 65 76 01 73 00 01 00 02 00 03 00 04 00 00 00 02 00 7a 7a 07 08 09"),
     "OnEvent89 9 8 \"ev\" {0 2 7 1 2 \"s\" null} {0 2 7 3 4 null \"zz\"}", false},
    {"Event89TailShortAfterLongText",
     FrameHex(89, "00 00 00 01 00 02 00 03 00 04 00 02 00 61 62 00 00 07 08"),
     "OnError CTEL_ERR_INVALID", true},

    // Call information (20): both call ids go to the client once the last
    // call field is read, whatever the final text does.
    {"CallInfoAllEmpty",
     FrameHex(20, "01 02 03 00 03 05 00 11 00 12 00 00 00 ff 06 00 21 00 22 00 00 00 09 00"),
     "OnCallInfo 1 2 3 {3 5 0 17 18 null null} {255 6 9 33 34 null null} null", false, "3 255"},
    {"CallInfoAllSet",
     FrameHex(20,
              "01 02 03 00 04 05 02 73 31 11 00 12 00 05 00 6c 6f 6e 67 31 07 06 02 73 32 21 00 "
              "22 00 05 00 6c 6f 6e 67 32 09 03 66 69 6e"),
     "OnCallInfo 1 2 3 {4 5 0 17 18 \"s1\" \"long1\"} {7 6 9 33 34 \"s2\" \"long2\"} \"fin\"",
     false, "4 7"},
    {"CallInfoFinalTextPastFrame",
     FrameHex(20, "01 02 03 00 04 05 00 11 00 12 00 00 00 07 06 00 21 00 22 00 00 00 09 05 61"),
     "OnCallInfo 1 2 3 {4 5 0 17 18 null null} {7 6 9 33 34 null null} null", false, "4 7"},
    {"CallInfoNoFinalLength",
     FrameHex(20, "01 02 03 00 04 05 01 78 11 00 12 00 00 00 07 06 00 21 00 22 00 00 00 09"),
     "OnError CTEL_ERR_INVALID", true},
    {"CallInfoEndsInSecondCall",
     FrameHex(20,
              "01 02 03 00 04 05 0b 61 62 63 64 65 66 67 68 69 6a 6b 11 00 12 00 00 00 07 06 00 "
              "21"),
     "OnError CTEL_ERR_INVALID", true},
    {"CallInfoFirstShortTextPastFrame",
     FrameHex(20, "01 02 03 00 04 05 40 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"),
     "OnError CTEL_ERR_INVALID", true},
    {"CallInfoSecondLongTextPastFrame",
     FrameHex(20, "01 02 03 00 04 05 00 11 00 12 00 00 00 07 06 00 21 00 22 00 10 00 09 00"),
     "OnError CTEL_ERR_INVALID", true},
};

std::string CallIds(const ctel_Client &client) {
    return std::to_string(client.firstCallId) + " " + std::to_string(client.secondCallId);
}

void PrintTo(const CallCase &c, std::ostream *os) { *os << c.label; }

class CallEvents : public ::testing::TestWithParam<std::tuple<CallCase, int>> {};

TEST_P(CallEvents, Decodes) {
    const auto &[c, keep] = GetParam();
    MemoryClient m(keep);
    EXPECT_EQ(DecodeWithProbe(m, c.frame), WithProbe(c.expect, c.endsPass));
    EXPECT_EQ(CallIds(m.client), c.callIds);
}

// A record that cannot be allocated ends the pass with CTEL_ERR_NOMEM and
// leaves the call ids alone; a string that cannot be copied is handed on as
// null. Never a leak.
TEST_P(CallEvents, SurvivesEveryAllocationFailure) {
    // Not a structured binding: clang 14 cannot capture those in a lambda.
    const auto &c = std::get<0>(GetParam());
    MemoryClient m(std::get<1>(GetParam()));
    const std::string success = WithProbe(c.expect, c.endsPass);
    auto run = [&] {
        m.client.firstCallId = m.client.secondCallId = kNoCall;
        const std::string lines = DecodeWithProbe(m, c.frame);
        return lines + "\nids " + CallIds(m.client);
    };
    const long done = SweepAllocations(run, [&](long n, const std::string &got) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " failed");
        if (got.rfind("OnError CTEL_ERR_NOMEM", 0) == 0)
            EXPECT_EQ(got, std::string("OnError CTEL_ERR_NOMEM\nids ") + kNoCalls);
        else
            EXPECT_TRUE(IsNullFallback(success + "\nids " + c.callIds, got)) << got;
    });
    EXPECT_GT(done, 0);
    EXPECT_EQ(run(), success + "\nids " + c.callIds);
}

INSTANTIATE_TEST_SUITE_P(Frames, CallEvents,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Values(0, 1)),
                         [](const auto &p) {
                             return std::string(std::get<0>(p.param).label) +
                                    (std::get<1>(p.param) != 0 ? "_Kept" : "_Freed");
                         });

// A failed type 20 leaves the ids of the call information before it.
TEST(CallInfo, FailedFrameKeepsEarlierCallIds) {
    MemoryClient m;
    m.Feed(Hex(FrameHex(20, "01 02 03 00 03 05 00 11 00 12 00 00 00 ff 06 00 21 00 22 00 00 00 "
                            "09 00")));
    EXPECT_EQ(m.Feed(Hex(FrameHex(20, "01 02 03 00 04 05 00 11 00 12 00 00 00 07 06 00 21 00 "
                                      "22 00 10 00 09 00"))),
              Flow::kEndPass);
    EXPECT_EQ(CallIds(m.client), "3 255");
}

// Fixed-layout events allocate nothing.
TEST(CallEventsAlloc, FixedLayoutsAllocateNothing) {
    MemoryClient m;
    for (const std::string &frame :
         {FrameHex(16, "01 02 03 04 05"), FrameHex(19, "34 12 09"), FrameHex(21, "07"),
          FrameHex(23, "34 12"), FrameHex(51, "2a")}) {
        AllocReset();
        m.Feed(Hex(frame));
        EXPECT_EQ(AllocCount(), 0) << frame;
    }
}

}  // namespace
}  // namespace libctel::test
