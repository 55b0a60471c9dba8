// Settings frames: no-ring times, mail accounts, news feeds, alarm clock and
// diversions, each row run with the handlers keeping and not keeping what
// they get.
#include <gtest/gtest.h>

#include "support/decode_case.h"

namespace libctel::test {
namespace {

const std::string k20 = "ABCDEFGHIJKLMNOPQRST";

// Mail accounts: lead, four u8-counted texts, word, value count, values,
// number, trail1, trail2.
const std::string kMailA =
    "01  01 61  00  02 62 63  01 fc  03 02  02 00  11 22 33 44  04 03 02 01  07 08 ";
const std::string kMailALine = "{1 7 8 16909060 515 11 22 33 44 \"a\" null \"bc\" \"\\xfc\"}";
const std::string kMailB = "09  00 00 00 00  00 00  00 00  05 00 00 00  00 00 ";
const std::string kMailBLine = "{9 0 0 5 0 null null null null null}";
// As kMailA, with 3 values announced but 2 carried.
const std::string kMailAValuesPastEnd =
    "01  01 61  00  02 62 63  01 fc  03 02  03 00  11 22 33 44  04 03 02 01  07 08 ";
// As kMailA without the two trailing bytes: the values fit, what follows
// them does not.
const std::string kMailATrailMissing =
    "01  01 61  00  02 62 63  01 fc  03 02  02 00  11 22 33 44  04 03 02 01 ";

// News-feed entries: lead, two u8-counted texts, number, trail1, value
// count, values.
const std::string kFeedX = "03  02 61 62  00  0d 0c 0b 0a  04  01 00  aa bb ";
const std::string kFeedXLine = "{3 4 168496141 aa bb \"ab\" null}";
const std::string kFeedY = "00  00  00  01 00 00 00  02  00 00 ";
const std::string kFeedYLine = "{0 2 1 null null null}";

// Alarm-clock entry: four setting bytes, a 20-byte text, a 51-byte name.
std::string Alarm(const std::string &settings, const std::string &text, const std::string &name) {
    return settings + " " + TextHex(text, 20) + TextHex(name, 51);
}
const std::string kAlarms = Alarm("01 02 03 04", "wake",
                                  "Fr\xfc"
                                  "h") +
                            Alarm("05 06 07 08", k20, std::string(51, 'n')) +
                            Alarm("00 00 00 ff", "", "");
const std::string kAlarmsLine = "OnAlarmClock 3 {0 1 2 3 4 \"wake\" \"Fr\\xfch\"} {1 5 6 7 8 \"" +
                                k20 + "\" \"" + std::string(50, 'n') +
                                "\"} {2 0 0 0 255 \"\" \"\"}";

// Diversion entry (68 bytes): lead, word, second, text1, text2, third, text3.
const std::string kDiversion1 = "01 02 03 04 " + TextHex("123", 21) +
                                TextHex(std::string(21, 'x'), 21) + "05 " + TextHex("", 21);
const std::string kDiversion1Line = "{1 770 4 5 \"123\" \"" + std::string(20, 'x') + "\" \"\"}";
const std::string kDiversion2 =
    "ff ff ff fe " + TextHex("a", 21) + TextHex("b", 21) + "00 " + TextHex("c\xe9", 21);
const std::string kDiversion2Line = "{255 65535 254 0 \"a\" \"b\" \"c\\xe9\"}";

const std::string kEndNomem = "OnError CTEL_ERR_NOMEM";
const std::string kEndInvalid = "OnError CTEL_ERR_INVALID";
const std::string kEndFormat = "OnError CTEL_ERR_FORMAT";

const std::vector<DecodeCase> kCases = {
    // 112, 113: plain values; 112 also as a notice.
    {"NoRingtime", FrameHex(112, "01 02 03 04 05 06 07 08 09 0a"),
     "OnNoRingtime 513 1027 5 1798 2312 10"},
    {"NoRingtimeNotice", FrameHex(112, "01 02 03 04 05 06 07 08 09 0a", 0x81),
     "OnNoRingtime 513 1027 5 1798 2312 10"},
    {"NoRingtimeWrite", FrameHex(113, "34 12"), "OnNoRingtimeWrite 4660"},

    // 114: mail accounts.
    {"Mail", FrameHex(114, "02 00 " + kMailA + kMailB),
     "OnMailAccounts 2 " + kMailALine + " " + kMailBLine},
    {"MailNone", FrameHex(114, "00 00"), "OnMailAccounts 0"},
    {"MailSecondMissing", FrameHex(114, "02 00 " + kMailA), kEndFormat, true},
    {"MailEntryShort", FrameHex(114, "01 00 09 00 00 00 00 00 00 00 00 05 00 00 00 00"), kEndFormat,
     true},
    {"MailTextPastEnd", FrameHex(114, "01 00 01 20 00 00 00 00 00 00 00 00 00 00 00 00 00 00"),
     kEndInvalid, true},
    {"MailFixedFieldsShort", FrameHex(114, "01 00 01 01 61 00 00 00 00 00 00 00 00 00 00 00 00"),
     kEndInvalid, true},
    {"MailValuesPastEnd", FrameHex(114, "01 00 " + kMailAValuesPastEnd), kEndInvalid, true},
    {"MailTrailPastEnd", FrameHex(114, "01 00 " + kMailATrailMissing), kEndInvalid, true},
    {"MailSecondValuesPastEnd",
     FrameHex(114, "02 00 " + kMailA + "09 00 00 00 00 00 00 05 00 00 00 00 00 00 00"), kEndInvalid,
     true},

    // 116: news-feed configuration.
    {"Feeds", FrameHex(116, "02 00 " + kFeedX + kFeedY),
     "OnRSSConfig 2 " + kFeedXLine + " " + kFeedYLine},
    {"FeedsNone", FrameHex(116, "00 00"), "OnRSSConfig 0"},
    {"FeedSecondMissing", FrameHex(116, "02 00 " + kFeedX), kEndFormat, true},
    {"FeedEntryShort", FrameHex(116, "01 00 00 00 00 01 00 00 00 02 00"), kEndFormat, true},
    {"FeedTextPastEnd", FrameHex(116, "01 00 00 09 61 62 63 64 65 66 67 68"), kEndInvalid, true},
    {"FeedFixedFieldsShort", FrameHex(116, "01 00 00 02 61 62 00 0d 0c 0b 0a 04 01"), kEndInvalid,
     true},
    {"FeedValuesPastEnd", FrameHex(116, "01 00 03 02 61 62 00 0d 0c 0b 0a 04 02 00 aa bb"),
     kEndInvalid, true},

    // 119: three alarms, indexes by position; fields of at most 20 and 50.
    {"Alarms", FrameHex(119, kAlarms), kAlarmsLine},
    {"AlarmsNotice", FrameHex(119, kAlarms, 0x81), kAlarmsLine},
    {"AlarmsTrailingBytes", FrameHex(119, kAlarms + "ee ee"), kAlarmsLine},

    // 128: diversions.
    {"Diversions", FrameHex(128, "02 00 " + kDiversion1 + kDiversion2),
     "OnDiversionList 2 " + kDiversion1Line + " " + kDiversion2Line},
    {"DiversionsNotice", FrameHex(128, "01 00 " + kDiversion2, 0x81),
     "OnDiversionList 1 " + kDiversion2Line},
    {"DiversionsNone", FrameHex(128, "00 00"), "OnDiversionList 0"},
    // Missing bytes are reported as no memory: two entries announced, 100
    // payload bytes carried.
    {"DiversionSecondShort", FrameHex(128, "02 00 " + kDiversion1 + TextHex(std::string(30, 'z'))),
     kEndNomem, true},
};

class SettingsEvents : public ::testing::TestWithParam<KeepCase> {};

TEST_P(SettingsEvents, Decodes) {
    const auto &[c, keep] = GetParam();
    MemoryClient m(keep);
    EXPECT_EQ(DecodeWithProbe(m, c.frame), WithProbe(c.expect, c.endsPass));
}

INSTANTIATE_TEST_SUITE_P(Frames, SettingsEvents,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Values(0, 1)),
                         KeepCaseName);

// Each failing allocation gives the decoder's error, and frees what was built.
const std::vector<SweepCase> kSweeps = {
    // A text that cannot be copied counts as one that does not fit.
    {"Mail",
     FrameHex(114, "02 00 " + kMailA + kMailB),
     "OnMailAccounts 2 " + kMailALine + " " + kMailBLine,
     {kEndNomem, kEndInvalid}},
    {"Feeds",
     FrameHex(116, "02 00 " + kFeedX + kFeedY),
     "OnRSSConfig 2 " + kFeedXLine + " " + kFeedYLine,
     {kEndNomem, kEndInvalid}},
    // A string that cannot be copied is reported and the pass goes on.
    {"Alarms", FrameHex(119, kAlarms), kAlarmsLine, {WithProbe(kEndNomem, false)}},
    // No array: the pass ends unreported; no record: reported, the pass
    // ends; no string: reported, the pass goes on.
    {"Diversions",
     FrameHex(128, "02 00 " + kDiversion1 + kDiversion2),
     "OnDiversionList 2 " + kDiversion1Line + " " + kDiversion2Line,
     {"", kEndNomem, WithProbe(kEndNomem, false)}},
};

class SettingsAllocation : public ::testing::TestWithParam<KeepSweep> {};

TEST_P(SettingsAllocation, FailsCleanly) {
    const auto &[c, keep] = GetParam();
    EXPECT_GT(SweepDecode(keep, c), 0);
}

INSTANTIATE_TEST_SUITE_P(Frames, SettingsAllocation,
                         ::testing::Combine(::testing::ValuesIn(kSweeps), ::testing::Values(0, 1)),
                         KeepSweepName);

}  // namespace
}  // namespace libctel::test
