// Call-list frames: list information, entries and removals, each row run
// with the handlers keeping and not keeping what they get.
#include <gtest/gtest.h>

#include "events/decoders.h"
#include "support/decode_case.h"

namespace libctel::test {
namespace {

// Texts "ab" (u8-counted), "c" (u16-counted), empty (u8-counted).
const std::string kTexts = "02 61 62  01 00 63  00 ";
// day 31, month 12, year 2024, 23:59, span 258, extra1 5.
const std::string kTime = "1f 0c e8 07 17 3b 02 01 05 ";
const std::string kTimeLine = "{31 12 2024 23 59 258 5 0}";

const std::vector<DecodeCase> kCases = {
    // List information: notice -1 for class 0x81, list index by type.
    {"Info36", FrameHex(36, "05 01 09"), "OnListInfo 0 0 261 9"},
    {"Info39Notice", FrameHex(39, "02 00 03", 0x81), "OnListInfo -1 1 2 3"},
    {"Info39Answer", FrameHex(39, "02 00 03"), "OnListInfo 0 1 2 3"},
    {"Info64Notice", FrameHex(64, "ff ff 01", 0x81), "OnListInfo -1 2 65535 1"},
    {"InfoByteMissing", FrameHex(64, "04 00"), "OnListInfo 0 2 4 0"},
    {"InfoTrailingBytes", FrameHex(36, "01 00 07 ff"), "OnListInfo 0 0 1 7"},

    // Entry removal.
    {"Remove80", FrameHex(80, "02 01"), "OnListRemove 0 258"},
    {"Remove81", FrameHex(81, "00 00 aa"), "OnListRemove 1 0"},
    {"Remove82", FrameHex(82, "05 00"), "OnListRemove 2 5"},

    // Entries: the optional tail after the time block.
    {"Entry40NoTail", FrameHex(40, "03 00 " + kTexts + kTime),
     "OnListEntry 1 3 \"ab\" \"c\" null " + kTimeLine + " 0 0"},
    {"Entry65ByteOnly", FrameHex(65, "03 00 " + kTexts + kTime + "77"),
     "OnListEntry 2 3 \"ab\" \"c\" null " + kTimeLine + " 119 0"},
    {"Entry65ValueCut", FrameHex(65, "03 00 " + kTexts + kTime + "77 78 56 34"),
     "OnListEntry 2 3 \"ab\" \"c\" null " + kTimeLine + " 119 0"},
    {"Entry65ByteAndValue", FrameHex(65, "03 00 " + kTexts + kTime + "77 78 56 34 12"),
     "OnListEntry 2 3 \"ab\" \"c\" null " + kTimeLine + " 119 305419896"},
    {"Entry65TrailingBytes", FrameHex(65, "03 00 " + kTexts + kTime + "77 78 56 34 12 99 99"),
     "OnListEntry 2 3 \"ab\" \"c\" null " + kTimeLine + " 119 305419896"},
    {"Entry37NoValue", FrameHex(37, "03 00 " + kTexts + kTime + "77 78 56 34 12"),
     "OnListEntry 0 3 \"ab\" \"c\" null " + kTimeLine + " 119 0"},
    {"EntryTextsEmpty", FrameHex(37, "07 00 00 00 00 00 " + kTime),
     "OnListEntry 0 7 null null null " + kTimeLine + " 0 0"},
    {"EntryLatin1Bytes", FrameHex(40, "00 01 01 fc 02 00 e4 f6 01 e9 " + kTime),
     "OnListEntry 1 256 \"\\xfc\" \"\\xe4\\xf6\" \"\\xe9\" " + kTimeLine + " 0 0"},

    // Entries that do not fit: nothing is handed out and the pass ends.
    {"EntryTimeBlockShort", FrameHex(40, "03 00 " + kTexts + "1f 0c e8 07 17 3b 02 01"),
     "OnError CTEL_ERR_INVALID", true},
    {"EntryText1PastEnd", FrameHex(37, "03 00 0a 61 62 63 64 65 66 67 68"),
     "OnError CTEL_ERR_INVALID", true},
    {"EntryText2PastEnd", FrameHex(37, "03 00 01 61 ff 00 " + kTime), "OnError CTEL_ERR_INVALID",
     true},
    {"EntryText3PastEnd", FrameHex(37, "03 00 01 61 00 00 0a " + kTime), "OnError CTEL_ERR_INVALID",
     true},
};

class ListEvents : public ::testing::TestWithParam<KeepCase> {};

TEST_P(ListEvents, Decodes) {
    const auto &[c, keep] = GetParam();
    MemoryClient m(keep);
    EXPECT_EQ(DecodeWithProbe(m, c.frame), WithProbe(c.expect, c.endsPass));
}

INSTANTIATE_TEST_SUITE_P(Frames, ListEvents,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Values(0, 1)),
                         KeepCaseName);

TEST(ListIndexOf, MapsClassAndType) {
    struct {
        uint8_t cls, type;
        int index;
    } const rows[] = {
        {0x80, 36, 0},
        {0x80, 37, 0},
        {0x80, 80, 0},
        {0x81, 36, 0},
        {0x80, 39, 1},
        {0x80, 40, 1},
        {0x80, 81, 1},
        {0x81, 39, 1},
        {0x80, 64, 2},
        {0x80, 65, 2},
        {0x80, 82, 2},
        {0x81, 64, 2},
        // Entry and removal types have no notice; clear types no event.
        {0x81, 37, 0xff},
        {0x81, 80, 0xff},
        {0x80, 38, 0xff},
        {0x80, 66, 0xff},
        {0x00, 36, 0xff},
        {0x82, 39, 0xff},
    };
    for (const auto &r : rows)
        EXPECT_EQ(ListIndexOf(r.cls, r.type), r.index)
            << "class " << int{r.cls} << " type " << int{r.type};
}

TEST(ListEvents, EntryAllocationFailures) {
    // Without the time record the pass ends; a text that cannot be copied
    // is handed on as null.
    const std::string frame =
        FrameHex(65, "03 00 02 61 62 01 00 63 01 64 " + kTime + "77 01 00 00 00");
    const std::string success =
        WithProbe("OnListEntry 2 3 \"ab\" \"c\" \"d\" " + kTimeLine + " 119 1", false);
    for (int keep : {0, 1})
        EXPECT_EQ(SweepDecode(keep, frame, success, {"OnError CTEL_ERR_NOMEM"}, true), 4);
}

}  // namespace
}  // namespace libctel::test
