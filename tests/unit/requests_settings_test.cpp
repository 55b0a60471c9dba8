// Service and settings requests: the exact frames the daemon receives.
#include <string>

#include "support/request_session.h"

namespace libctel::test {
namespace {

// Lengths chosen around the limits of the fixed string fields: 20 letters just fill a 20-byte
// field.
const std::string k20 = "abcdefghijklmnopqrst";
// Five characters over 20, so a frame that carries only k20 proves the cut.
const std::string k25 = k20 + "uvwxy";
const std::string k50 = k25 + "ABCDEFGHIJKLMNOPQRSTUVWXY";
// Ten characters over the 50 that the alarm's second string may carry. Because each constant
// extends the previous one, the expected frame can name the surviving prefix directly.
const std::string k60 = k50 + "0123456789";

// Adds nothing to RequestTest; the type exists because googletest ties a parameterised suite to a
// fixture class of the same name.
class SettingsRequests : public RequestTest {};
TEST_P(SettingsRequests, Frame) { Run(); }

// A frame starts with its own length, then its type, both 16 bits with the low byte first. For
// example, 0B 00 71 00 09 00 01 03 02 05 04 is 11 bytes of type 0x71: 0xffff was replaced by the
// client's user 9, and 0x203 travels as 03 02. Only 0xffff is replaced; 0xfffe goes out as FE FF.
// Adding and deleting a mail account share type 0x76 and differ in the last byte, 01 or 00. A
// refused case expects an empty frame and names its error code.
INSTANTIATE_TEST_SUITE_P(
    Requests, SettingsRequests,
    ::testing::Values(
        // The client's user is 9 (as after registering it).
        RequestCase{"tam_global_status",
                    [](ctel_Client *c) { return ctel_TamGetGlobalStatusReq(c); }, "04 00 68 00"},
        RequestCase{"no_ringtime_read_own",
                    [](ctel_Client *c) { return ctel_NoRingtimeReadReq(c, 0xffff); },
                    "06 00 70 00 09 00"},
        RequestCase{"no_ringtime_read", [](ctel_Client *c) { return ctel_NoRingtimeReadReq(c, 3); },
                    "06 00 70 00 03 00"},
        RequestCase{
            "no_ringtime_write_own",
            [](ctel_Client *c) { return ctel_NoRingtimeWriteReq(c, 0xffff, 1, 0x203, 0x405); },
            "0B 00 71 00 09 00 01 03 02 05 04"},
        RequestCase{"no_ringtime_write_only_ffff_is_own",
                    [](ctel_Client *c) { return ctel_NoRingtimeWriteReq(c, 0xfffe, 0, 0, 0xffff); },
                    "0B 00 71 00 FE FF 00 00 00 FF FF"},
        RequestCase{"mail_accounts", [](ctel_Client *c) { return ctel_Mail_AccountsReq(c); },
                    "04 00 73 00"},
        RequestCase{"rss_config", [](ctel_Client *c) { return ctel_RSS_ConfigReq(c); },
                    "04 00 75 00"},
        RequestCase{"mail_delete", [](ctel_Client *c) { return ctel_Mail_DelAccountReq(c, 2); },
                    "08 00 76 00 09 00 02 00"},
        RequestCase{"mail_add", [](ctel_Client *c) { return ctel_Mail_AddAccountReq(c, 2); },
                    "08 00 76 00 09 00 02 01"},
        RequestCase{"alarm_read", [](ctel_Client *c) { return ctel_AlarmClock_ReadReq(c); },
                    "04 00 77 00"},
        RequestCase{"alarm_write_cut",
                    [](ctel_Client *c) {
                        // The strings are 25 and 60 characters long. The first is cut to 20 and
                        // fills its field without a NUL; the second is cut to 50 and keeps a zero
                        // as its 51st byte. With 4 header bytes and 5 numbers that makes 4 + 5 +
                        // 20 + 51 = 80, the 0x50 at the start.
                        ctel_AlarmClock a{1,
                                          2,
                                          3,
                                          4,
                                          5,
                                          const_cast<char *>(k25.c_str()),
                                          const_cast<char *>(k60.c_str())};
                        return ctel_AlarmClock_WriteReq(c, &a);
                    },
                    "50 00 78 00 01 02 03 04 05 " + Text(k20) + Text(k50) + "00"},
        RequestCase{"alarm_write_null_strings",
                    [](ctel_Client *c) {
                        // Null strings are accepted and leave both fields zero, 20 + 51 = 71
                        // bytes, so the frame keeps its fixed length of 80.
                        ctel_AlarmClock a{2, 0xff, 0, 0, 0x80, nullptr, nullptr};
                        return ctel_AlarmClock_WriteReq(c, &a);
                    },
                    "50 00 78 00 02 FF 00 00 80 " + Z(71)},
        RequestCase{"alarm_write_short_strings",
                    [](ctel_Client *c) {
                        // The rest of each field must be zeroed: one letter and 19 zeros, then two
                        // letters and 49 zeros.
                        ctel_AlarmClock a{
                            0, 0, 0, 0, 0, const_cast<char *>("t"), const_cast<char *>("nm")};
                        return ctel_AlarmClock_WriteReq(c, &a);
                    },
                    "50 00 78 00 00 00 00 00 00 74 " + Z(19) + "6E 6D " + Z(49)},
        RequestCase{"alarm_write_null",
                    [](ctel_Client *c) { return ctel_AlarmClock_WriteReq(c, nullptr); }, "",
                    CTEL_ERR_INVALID},
        RequestCase{"tam_set_monitor", [](ctel_Client *c) { return ctel_TamSetMonitorReq(c, 1); },
                    "08 00 79 00 01 00 00 00"},
        RequestCase{"tam_set_monitor_all_bits",
                    [](ctel_Client *c) { return ctel_TamSetMonitorReq(c, 0x12345678); },
                    "08 00 79 00 78 56 34 12"},
        RequestCase{"diversion_list", [](ctel_Client *c) { return ctel_DiversionListReq(c); },
                    "04 00 80 00"},
        RequestCase{"diversion_set",
                    [](ctel_Client *c) {
                        // Each of the three strings takes 21 bytes, at most 20 characters and a
                        // NUL, and null gives 21 zeros. The length is 8 + 3 * 21 + 1 = 72, or
                        // 0x48.
                        return ctel_DiversionSetReq(c, 1, 0x203, 4, k20.c_str(), "ab", nullptr, 5);
                    },
                    "48 00 81 00 01 03 02 04 " + Text(k20) + "00 61 62 " + Z(19) + Z(21) + "05"},
        RequestCase{"diversion_set_cut",
                    [](ctel_Client *c) {
                        // Unlike the alarm's first string, a cut number here still ends in a zero:
                        // 20 of the 25 letters, then 00.
                        return ctel_DiversionSetReq(c, 0, 0, 0, nullptr, k25.c_str(), "", 0xee);
                    },
                    "48 00 81 00 00 00 00 00 " + Z(21) + Text(k20) + "00 " + Z(21) + "EE"}),
    CaseName);

// The suite has a name of its own because googletest does not let TEST and TEST_P share one.
TEST(SettingsRequestsState, NullClientIsRefused) {
    // A real struct is passed below, since a null one is refused even with a valid client and
    // would hide what is being checked.
    ctel_AlarmClock a{};
    EXPECT_EQ(ctel_TamGetGlobalStatusReq(nullptr), CTEL_ERR_INVALID);
    // 0xffff asks for the client's own user, so the null check has to come before that lookup.
    EXPECT_EQ(ctel_NoRingtimeReadReq(nullptr, 0xffff), CTEL_ERR_INVALID);
    EXPECT_EQ(ctel_NoRingtimeWriteReq(nullptr, 0xffff, 0, 0, 0), CTEL_ERR_INVALID);
    EXPECT_EQ(ctel_Mail_AccountsReq(nullptr), CTEL_ERR_INVALID);
    EXPECT_EQ(ctel_RSS_ConfigReq(nullptr), CTEL_ERR_INVALID);
    EXPECT_EQ(ctel_Mail_AddAccountReq(nullptr, 0), CTEL_ERR_INVALID);
    EXPECT_EQ(ctel_Mail_DelAccountReq(nullptr, 0), CTEL_ERR_INVALID);
    EXPECT_EQ(ctel_AlarmClock_ReadReq(nullptr), CTEL_ERR_INVALID);
    EXPECT_EQ(ctel_AlarmClock_WriteReq(nullptr, &a), CTEL_ERR_INVALID);
    EXPECT_EQ(ctel_TamSetMonitorReq(nullptr, 0), CTEL_ERR_INVALID);
    EXPECT_EQ(ctel_DiversionListReq(nullptr), CTEL_ERR_INVALID);
    // Null strings are allowed here, as the diversion cases show, so the refusal can only come
    // from the client.
    EXPECT_EQ(ctel_DiversionSetReq(nullptr, 0, 0, 0, nullptr, nullptr, nullptr, 0),
              CTEL_ERR_INVALID);
}

}  // namespace
}  // namespace libctel::test
