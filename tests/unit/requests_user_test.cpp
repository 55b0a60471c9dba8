// User and registration requests: the exact frames the daemon receives.
#include <string>

#include "support/request_session.h"

namespace libctel::test {
namespace {

// Phone-preference elements: a leading byte, then a NUL-terminated number.
char kEntry1[] = "\x01"
                 "123";
// The literal is split after the escape because a hex escape takes in every hex digit that
// follows; "\x024567" would be read as one oversized character. The arrays are not const because
// the request takes an array of char *.
char kEntry2[] = "\x02"
                 "4567";
// 25 digits, five more than an element's number field holds.
char kEntryLong[] = "\x05"
                    "1234567890123456789012345";

// count elements "\x0N" + "N", the first byte 1 to count.
struct Entries {
    // Builds both views of the same list: the pointers passed to the request, and through Wire the
    // bytes expected back. Letters run from 'a', so count should stay within 26.
    explicit Entries(int count) {
        for (int i = 0; i < count; ++i)
            texts.push_back(std::string(1, char(i + 1)) + char('a' + i));
        // Pointers are taken only once texts is complete. A push_back may reallocate the vector
        // and move its strings, and a short string usually keeps its characters inside the object,
        // so earlier pointers would dangle.
        for (auto &t : texts) ptrs.push_back(t.data());
        // Lets the same array serve a call with count 0, where the request looks for the null end
        // itself.
        ptrs.push_back(nullptr);
    }
    // The list21 bytes of the first n elements.
    std::string Wire(int n) const {
        std::string out;
        // An element takes 21 bytes: the leading byte, then a 20-byte field holding one letter and
        // 19 zeros. Eleven make 231, and with 4 header bytes, the count and 8 bytes of preferences
        // the frame is 244, or F4.
        for (int i = 0; i < n; ++i)
            out += Byte(i + 1) + Text(std::string(1, char('a' + i))) + Z(19);
        return out;
    }
    std::vector<std::string> texts;
    // Points into texts, so it is valid only while this object's texts stay unchanged. A copied
    // Entries would still point at the strings of the object it came from.
    std::vector<char *> ptrs;
};
// The two sides of the limit: 11 elements are sent, 12 are refused as too big.
const Entries kEleven(11), kTwelve(12);

// pref1 0x11, pref2 0x2233, pref3 0x44, pref4 0x5566, pref5 0x77, pref6 0x88.
const std::string kPrefs = "11 33 22 44 66 55 77 88 ";
// Count 0 means count up to the null end, or an empty list when entries is null; any other count
// is taken as given.
int32_t Prefs(ctel_Client *c, uint32_t count, char *const *entries) {
    // The values differ in every byte, so a swapped field or a wrong byte order shows up in
    // kPrefs, where 0x2233 must appear as 33 22.
    return ctel_PhonePreferencesReq(c, count, entries, 0x11, 0x2233, 0x44, 0x5566, 0x77, 0x88);
}

// The name's length travels in one byte, so 255 (FF) is the longest accepted and 256 is refused.
// The frame itself may be longer: 4 + 1 + 255 + 1 = 261, sent as 05 01.
const std::string k255(255, 'n'), k256(256, 'n');

class UserRequests : public RequestTest {};
TEST_P(UserRequests, Frame) { Run(); }

INSTANTIATE_TEST_SUITE_P(
    Requests, UserRequests,
    ::testing::Values(
        // appId is 0x105: its low byte travels.
        RequestCase{"register", [](ctel_Client *c) { return ctel_RegisterReq(c, 0x102, 7); },
                    "08 00 00 00 02 01 07 05"},
        RequestCase{"get_profile", [](ctel_Client *c) { return ctel_GetProfileReq(c, 258); },
                    "08 00 01 00 02 01 00 00"},
        RequestCase{"get_profile_all_bits",
                    [](ctel_Client *c) { return ctel_GetProfileReq(c, 0xfedcba98); },
                    "08 00 01 00 98 BA DC FE"},

        RequestCase{
            "prefs_counted_to_null",
            [](ctel_Client *c) {
                // The element after the null must not travel. Two are counted, so the length is 13
                // + 2 * 21 = 55, or 37 in hex.
                char *entries[] = {kEntry1, kEntry2, nullptr, kEntry1};
                return Prefs(c, 0, entries);
            },
            "37 00 03 00 02 01 " + Text("123") + Z(17) + "02 " + Text("4567") + Z(16) + kPrefs},
        RequestCase{"prefs_count_wins_over_null_end",
                    [](ctel_Client *c) {
                        // An explicit count of 1 sends the first element only, although the null
                        // comes after the second: 13 + 21 = 34, or 22 in hex.
                        char *entries[] = {kEntry2, kEntry1, nullptr};
                        return Prefs(c, 1, entries);
                    },
                    "22 00 03 00 01 02 " + Text("4567") + Z(16) + kPrefs},
        RequestCase{"prefs_null_array", [](ctel_Client *c) { return Prefs(c, 0, nullptr); },
                    "0D 00 03 00 00 " + kPrefs},
        RequestCase{"prefs_eleven",
                    [](ctel_Client *c) { return Prefs(c, 11, kEleven.ptrs.data()); },
                    "F4 00 03 00 0B " + kEleven.Wire(11) + kPrefs},
        RequestCase{"prefs_eleven_counted",
                    [](ctel_Client *c) { return Prefs(c, 0, kEleven.ptrs.data()); },
                    "F4 00 03 00 0B " + kEleven.Wire(11) + kPrefs},
        RequestCase{"prefs_number_cut_at_20",
                    [](ctel_Client *c) {
                        // There is no null end here, so the request must stop at the count. The
                        // number fills its field with 20 digits and no NUL.
                        char *entries[] = {kEntryLong};
                        return Prefs(c, 1, entries);
                    },
                    "22 00 03 00 01 05 " + Text("12345678901234567890") + kPrefs},
        RequestCase{"prefs_twelve",
                    [](ctel_Client *c) { return Prefs(c, 12, kTwelve.ptrs.data()); }, "",
                    CTEL_ERR_TOOBIG},
        RequestCase{"prefs_twelve_counted",
                    [](ctel_Client *c) { return Prefs(c, 0, kTwelve.ptrs.data()); }, "",
                    CTEL_ERR_TOOBIG},
        RequestCase{"prefs_count_256", [](ctel_Client *c) { return Prefs(c, 256, nullptr); }, "",
                    CTEL_ERR_TOOBIG},
        RequestCase{"prefs_count_without_array",
                    [](ctel_Client *c) { return Prefs(c, 2, nullptr); }, "", CTEL_ERR_INVALID},
        RequestCase{"prefs_null_entry_within_count",
                    [](ctel_Client *c) {
                        // A null ends the list only when count is 0. Within an explicit count it
                        // makes the whole request invalid, and nothing is sent.
                        char *entries[] = {kEntry1, nullptr};
                        return Prefs(c, 2, entries);
                    },
                    "", CTEL_ERR_INVALID},

        RequestCase{"create", [](ctel_Client *c) { return ctel_UserCreateReq(c, "abc"); },
                    "09 00 08 00 03 61 62 63 05"},
        RequestCase{"create_null_name",
                    [](ctel_Client *c) { return ctel_UserCreateReq(c, nullptr); },
                    "06 00 08 00 00 05"},
        RequestCase{"create_name_255",
                    [](ctel_Client *c) { return ctel_UserCreateReq(c, k255.c_str()); },
                    "05 01 08 00 FF " + Text(k255) + "05"},
        RequestCase{"create_name_256",
                    [](ctel_Client *c) { return ctel_UserCreateReq(c, k256.c_str()); }, "",
                    CTEL_ERR_TOOBIG},
        RequestCase{"list", [](ctel_Client *c) { return ctel_UserListReq(c); }, "04 00 09 00"},
        RequestCase{"remove", [](ctel_Client *c) { return ctel_UserRemoveReq(c, 0x102); },
                    "06 00 0A 00 02 01"},
        RequestCase{"rename", [](ctel_Client *c) { return ctel_UserRenameReq(c, 3, "abc"); },
                    "0A 00 0B 00 03 00 03 61 62 63"},
        RequestCase{"rename_null_name",
                    [](ctel_Client *c) { return ctel_UserRenameReq(c, 0xffff, nullptr); },
                    "07 00 0B 00 FF FF 00"},
        RequestCase{"rename_name_256",
                    [](ctel_Client *c) { return ctel_UserRenameReq(c, 3, k256.c_str()); }, "",
                    CTEL_ERR_TOOBIG},
        RequestCase{"get_name", [](ctel_Client *c) { return ctel_UserGetNameReq(c, 0x203); },
                    "06 00 0C 00 03 02"}),
    CaseName);

// The user and endpoint are stored in the client before the frame is built or sent, so a failed
// registration still changes what later requests use.
TEST(UserRequestsState, RegisterStoresTheDefaultsEvenWhenSendingFails) {
    RequestSession s;
    ASSERT_TRUE(s.Connected());
    AllocFailAt(1);
    // The result is kept and checked after AllocReset, because the EXPECT macros may allocate too
    // and must not run while allocations are set to fail.
    const int32_t result = ctel_RegisterReq(s.client, 0x102, 7);
    AllocReset();
    EXPECT_EQ(result, CTEL_ERR_NOMEM);
    EXPECT_EQ(s.client->userId, 0x102);
    EXPECT_EQ(s.client->endpointId, 7);
    s.ExpectReceived("");
    // The defaults are what later requests use.
    EXPECT_EQ(ctel_NoRingtimeReadReq(s.client, 0xffff), 0);
    // Takes its endpoint from the client, while the request before it takes the user through
    // 0xffff; together they cover both stored defaults.
    EXPECT_EQ(ctel_DialReqList(s.client, nullptr, 0, 0, 0, 1), 0);
    // Both frames are compared in sending order: user 0x102 appears as 02 01 in the first, and
    // endpoint 7 as the closing 07 00 of the second.
    s.ExpectReceived("06 00 70 00 02 01 1F 00 10 00" + Z(21) + "00 01 01 00 07 00");
}

TEST(UserRequestsState, NullClientIsRefused) {
    // With count 0 this is a valid empty list, so the preferences call below can fail only because
    // of its client.
    char *entries[] = {nullptr};
    EXPECT_EQ(ctel_RegisterReq(nullptr, 1, 1), CTEL_ERR_INVALID);
    EXPECT_EQ(ctel_GetProfileReq(nullptr, 1), CTEL_ERR_INVALID);
    EXPECT_EQ(ctel_PhonePreferencesReq(nullptr, 0, entries, 0, 0, 0, 0, 0, 0), CTEL_ERR_INVALID);
    EXPECT_EQ(ctel_UserCreateReq(nullptr, "a"), CTEL_ERR_INVALID);
    EXPECT_EQ(ctel_UserListReq(nullptr), CTEL_ERR_INVALID);
    EXPECT_EQ(ctel_UserRemoveReq(nullptr, 1), CTEL_ERR_INVALID);
    EXPECT_EQ(ctel_UserRenameReq(nullptr, 1, "a"), CTEL_ERR_INVALID);
    EXPECT_EQ(ctel_UserGetNameReq(nullptr, 1), CTEL_ERR_INVALID);
}

}  // namespace
}  // namespace libctel::test
