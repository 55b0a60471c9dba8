// Frame checks of the read pass, in the order they apply: length field,
// acceptance by class and type, table row, handler slot, minimum length.
#include <gtest/gtest.h>

#include <ostream>

#include "support/hex.h"
#include "support/memory_client.h"

namespace libctel::test {
namespace {

struct AcceptCase {
    const char *frame;
    const char *expect;  // recorded lines, "" for a silent drop
    bool endsPass;
};

// Named by its frame: gtest's fallback prints the raw bytes of the struct,
// padding included, which valgrind reports as uninitialised.
void PrintTo(const AcceptCase &c, std::ostream *os) { *os << '[' << c.frame << ']'; }

class Acceptance : public ::testing::TestWithParam<AcceptCase> {};

TEST_P(Acceptance, ChecksApplyInOrder) {
    MemoryClient m;
    const AcceptCase &c = GetParam();
    const Flow flow = m.Feed(Hex(c.frame));
    EXPECT_EQ(m.rec.Take(), c.expect);
    EXPECT_EQ(flow == Flow::kEndPass, c.endsPass);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, Acceptance,
    ::testing::Values(AcceptCase{"05 00 15 80 07", "OnCallProgress 7", false},
                      // Length field disagrees with the bytes received, or no header.
                      AcceptCase{"06 00 15 80 07", "OnError CTEL_ERR_FORMAT", true},
                      AcceptCase{"03 00 15", "OnError CTEL_ERR_FORMAT", true},
                      AcceptCase{"", "OnError CTEL_ERR_FORMAT noframe", true},
                      // Class 0x81 only for the notice types; other classes never.
                      AcceptCase{"05 00 15 81 07", "", false},
                      AcceptCase{"05 00 15 00 07", "", false},
                      AcceptCase{"05 00 15 82 07", "", false},
                      // Types of no row, and beyond the table.
                      AcceptCase{"05 00 02 80 07", "", false},
                      AcceptCase{"05 00 84 80 07", "", false},
                      AcceptCase{"05 00 ff 80 07", "", false},
                      // Below the minimum length.
                      AcceptCase{"04 00 15 80", "OnError CTEL_ERR_SHORT", true},
                      // A bare notice of exactly the header.
                      AcceptCase{"04 00 83 80", "OnEvent131", false}));

TEST(Dispatch, EmptySlotDropsBeforeTheLengthCheck) {
    MemoryClient m;
    m.rec.MutableTable().OnAlarmClock = nullptr;
    std::vector<uint8_t> frame(228, 0);
    frame[0] = 228;
    frame[2] = 119;
    frame[3] = 0x80;
    EXPECT_EQ(m.Feed(frame), Flow::kNext);
    EXPECT_EQ(m.rec.Take(), "");
    m.rec.MutableTable().OnError = nullptr;  // nothing to report to: still ends the pass
    EXPECT_EQ(m.Feed(Hex("06 00 15 80 07")), Flow::kEndPass);
    EXPECT_EQ(m.rec.Take(), "");
}

TEST(Dispatch, ShortAlarmFrameIsReportedWhenItsSlotIsSet) {
    MemoryClient m;
    std::vector<uint8_t> frame(228, 0);
    frame[0] = 228;
    frame[2] = 119;
    frame[3] = 0x81;
    EXPECT_EQ(m.Feed(frame), Flow::kEndPass);
    EXPECT_EQ(m.rec.Take(), "OnError CTEL_ERR_SHORT");
}

TEST(Dispatch, EmptyTableDropsEverything) {
    MemoryClient m;
    const ctel_Handlers none{};
    m.client.handlers = &none;
    EXPECT_EQ(m.Feed(Hex("04 00 15 80")), Flow::kNext);
    EXPECT_EQ(m.Feed(Hex("04 00 83 80")), Flow::kNext);
    EXPECT_EQ(m.Feed(Hex("09 00 15 80")), Flow::kEndPass);  // a bad length still ends the pass
    EXPECT_EQ(m.rec.Take(), "");
}

TEST(Dispatch, ErrorHandsOverTheFrame) {
    MemoryClient m;
    const uint8_t *seen = nullptr;
    static const uint8_t *s_seen;
    m.rec.MutableTable().OnError = [](void *, int32_t, const uint8_t *f) {
        s_seen = f;
        return 0;
    };
    const auto frame = Hex("04 00 15 80");
    m.Feed(frame);
    seen = s_seen;
    EXPECT_EQ(seen, frame.data());
}

}  // namespace
}  // namespace libctel::test
