// Answering-machine, menu, voice-data and user-data frames, each row run
// with the handlers keeping and not keeping what they get.
#include <gtest/gtest.h>

#include "support/decode_case.h"

namespace libctel::test {
namespace {

const std::string kMainMenu = "\"Hauptmen\\xfc\"";  // as the recorder writes it
const std::string k20 = "ABCDEFGHIJKLMNOPQRST";
// Type 99 up to its string: a 258, b 3, c 1029, extra 6, 2023-11-30 12:34, span 256.
const std::string kDated = "02 01 03 05 04 06 e7 07 0b 1e 0c 22 00 01 ";
const std::string kDatedLine = "OnDatedText 258 3 1029 {30 11 2023 12 34 256 0 6}";

const std::vector<DecodeCase> kCases = {
    // 96: menu id 1 has a fixed title; its own title is skipped.
    {"MenuMain", FrameHex(96, "01 00 03 58 59 5a 02 68 69 07 08"),
     "OnMenu " + kMainMenu + " \"hi\" 7 8"},
    {"MenuMainEmptyTitle", FrameHex(96, "01 00 00 01 61 07 08"),
     "OnMenu " + kMainMenu + " \"a\" 7 8"},
    {"MenuMainTitlePastEnd", FrameHex(96, "01 00 03 58 59 5a"), "OnError CTEL_ERR_INVALID", true},
    {"MenuMainNoText", FrameHex(96, "01 00 03 58 59 5a 00 07 08"),
     "OnMenu " + kMainMenu + " null 7 8"},
    {"MenuOther", FrameHex(96, "02 00 03 58 59 5a 02 68 69 07 08"), "OnMenu \"XYZ\" \"hi\" 7 8"},
    {"MenuLatin1Title", FrameHex(96, "05 00 02 e4 f6 01 61 00 ff"),
     "OnMenu \"\\xe4\\xf6\" \"a\" 0 255"},
    {"MenuEmptyText", FrameHex(96, "02 00 01 41 00 07 08"), "OnMenu \"A\" null 7 8"},
    {"MenuEmptyTitle", FrameHex(96, "02 00 00 01 61 07 08"), "OnError CTEL_ERR_INVALID", true},
    {"MenuTitlePastEnd", FrameHex(96, "02 00 09 41 42 43 44"), "OnError CTEL_ERR_INVALID", true},
    {"MenuTextPastEnd", FrameHex(96, "02 00 01 41 05 61 62 63"), "OnError CTEL_ERR_INVALID", true},
    {"MenuNoXY", FrameHex(96, "02 00 01 41 01 61 07"), "OnError CTEL_ERR_INVALID", true},

    // 97: two fields of at most 20 characters; an empty one is "", not null.
    {"TextPair", FrameHex(97, "05 " + TextHex("abc", 20) + TextHex(k20, 20)),
     "OnTextPair 5 \"abc\" \"" + k20 + "\""},
    {"TextPairFullFirstField", FrameHex(97, "06 " + TextHex(k20, 20) + TextHex("uv", 20)),
     "OnTextPair 6 \"" + k20 + "\" \"uv\""},
    {"TextPairEmpty", FrameHex(97, "00 " + TextHex("", 20) + TextHex(k20, 20) + "55 56"),
     "OnTextPair 0 \"\" \"" + k20 + "\""},

    // 98: bytes 7 to 9 become 32-bit values, zero-extended.
    {"ByteRecord", FrameHex(98, "09 01 02 03 04 ff 06 07 08"),
     "OnByteRecord 9 {1 2 3 4 255 6 7 8}"},

    // 99: a time record and a string; a string past the end drops the frame.
    {"DatedText", FrameHex(99, kDated + "03 68 65 79"), kDatedLine + " \"hey\""},
    {"DatedTextEmpty", FrameHex(99, kDated + "00"), kDatedLine + " null"},
    {"DatedTextPastEnd", FrameHex(99, kDated + "05 68 65"), ""},

    // 100, 101: data in a buffer record, null when empty.
    {"VoiceData", FrameHex(100, "03 aa bb cc"), "OnVoiceData aa bb cc"},
    {"VoiceDataTrailingBytes", FrameHex(100, "01 aa bb"), "OnVoiceData aa"},
    {"VoiceDataEmpty", FrameHex(100, "00"), "OnVoiceData null"},
    {"VoiceDataPastEnd", FrameHex(100, "03 aa bb"), "OnError CTEL_ERR_NOMEM", true},
    {"UserUserData", FrameHex(101, "03 00 01 02 03"), "OnUserUserData 01 02 03"},
    {"UserUserDataEmpty", FrameHex(101, "00 00"), "OnUserUserData null"},
    {"UserUserDataPastEnd", FrameHex(101, "03 00 01 02"), "OnError CTEL_ERR_NOMEM", true},
    {"UserUserDataLongLength", FrameHex(101, "00 01 01 02"), "OnError CTEL_ERR_NOMEM", true},

    // 102, 121, 131: plain values.
    {"Event102", FrameHex(102, "fe"), "OnEvent102 254"},
    {"TamMonitor", FrameHex(121, "01 00 00 80"), "OnTamMonitor 2147483649"},
    {"TamMonitorNotice", FrameHex(121, "02 00 00 00", 0x81), "OnTamMonitor 2"},
    {"Event131", FrameHex(131, ""), "OnEvent131"},

    // 105: a text from within the frame only.
    {"Text", FrameHex(105, "03 00 61 62 63"), "OnText \"abc\""},
    {"TextLatin1", FrameHex(105, "02 00 fc e4 99"), "OnText \"\\xfc\\xe4\""},
    {"TextEmpty", FrameHex(105, "00 00"), "OnText \"\""},
    {"TextPastEnd", FrameHex(105, "03 00 61 62"), "OnError CTEL_ERR_INVALID", true},
};

class TamEvents : public ::testing::TestWithParam<KeepCase> {};

TEST_P(TamEvents, Decodes) {
    const auto &[c, keep] = GetParam();
    MemoryClient m(keep);
    EXPECT_EQ(DecodeWithProbe(m, c.frame), WithProbe(c.expect, c.endsPass));
}

INSTANTIATE_TEST_SUITE_P(Frames, TamEvents,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Values(0, 1)),
                         KeepCaseName);

// Each failing allocation gives the decoder's error or its fallback.
const std::string kEndNomem = "OnError CTEL_ERR_NOMEM";

const std::vector<SweepCase> kSweeps = {
    // Without memory for the fixed title the frame's own title is taken.
    {"MenuMain",
     FrameHex(96, "01 00 03 58 59 5a 02 68 69 07 08"),
     "OnMenu " + kMainMenu + " \"hi\" 7 8",
     {WithProbe("OnMenu \"XYZ\" \"hi\" 7 8", false),
      WithProbe("OnMenu " + kMainMenu + " null 7 8", false)}},
    // A title that cannot be copied is refused; the text falls back to null.
    {"MenuOther",
     FrameHex(96, "02 00 03 58 59 5a 02 68 69 07 08"),
     "OnMenu \"XYZ\" \"hi\" 7 8",
     {"OnError CTEL_ERR_INVALID", WithProbe("OnMenu \"XYZ\" null 7 8", false)}},
    {"TextPair",
     FrameHex(97, "05 " + TextHex("abc", 20) + TextHex("de", 20)),
     "OnTextPair 5 \"abc\" \"de\"",
     {kEndNomem}},
    {"ByteRecord",
     FrameHex(98, "09 01 02 03 04 05 06 07 08"),
     "OnByteRecord 9 {1 2 3 4 5 6 7 8}",
     {kEndNomem}},
    {"DatedText",
     FrameHex(99, kDated + "03 68 65 79"),
     kDatedLine + " \"hey\"",
     {kEndNomem, WithProbe(kDatedLine + " null", false)}},
    {"VoiceData", FrameHex(100, "02 aa bb"), "OnVoiceData aa bb", {"OnError CTEL_ERR_FORMAT"}},
    {"UserUserData",
     FrameHex(101, "02 00 aa bb"),
     "OnUserUserData aa bb",
     {"OnError CTEL_ERR_FORMAT"}},
    {"Text", FrameHex(105, "02 00 61 62"), "OnText \"ab\"", {kEndNomem}},
};

class TamAllocation : public ::testing::TestWithParam<KeepSweep> {};

TEST_P(TamAllocation, FailsCleanly) {
    const auto &[c, keep] = GetParam();
    EXPECT_GT(SweepDecode(keep, c), 0);
}

INSTANTIATE_TEST_SUITE_P(Frames, TamAllocation,
                         ::testing::Combine(::testing::ValuesIn(kSweeps), ::testing::Values(0, 1)),
                         KeepSweepName);

}  // namespace
}  // namespace libctel::test
