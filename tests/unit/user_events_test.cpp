// Registration, profile, phone preferences and user events: each frame and
// the handler call it produces, or the error and whether the pass ended.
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

constexpr uint32_t kAppId = 0x42;

struct UserCase {
    const char *label;
    std::string frame;
    const char *expect;  // recorded lines, "" when dropped
    bool endsPass;
    uint32_t appId = kAppId;
};

const UserCase kCases[] = {
    {"Register", FrameHex(0, "34 12 07 00"), "OnRegister 4660 7", false},
    {"Profile", FrameHex(1, "01 02 05 00"), "OnGetProfile 1 2 5", false},

    // Phone preferences: n entries of a number field and a text field, then
    // the trailer; 38 * n + 34 bytes.
    {"PrefsNone",
     FrameHex(3, "00 09 48 61 75 70 74 6d 65 6e fc 00 00 00 00 00 00 00 00 00 00 00 00 34 12 0a 0b "
                 "78 56 0c"),
     "OnPhonePreferences 0 null null 9 \"Hauptmen\\xfc\" 4660 10 11 22136 12", false},
    {"PrefsNoneOneByteShort",
     FrameHex(3, "00 09 48 61 75 70 74 6d 65 6e fc 00 00 00 00 00 00 00 00 00 00 00 00 34 12 0a 0b "
                 "78 56"),
     "OnError CTEL_ERR_INVALID", true},
    // Entry 0: number field led by NUL, text field of all 17 bytes; entry 1:
    // number field without a NUL. The trailer text fills its 21 bytes.
    {"PrefsTwo",
     FrameHex(3, "02 00 31 32 33 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 41 42 43 44 45 "
                 "46 47 48 49 4a 4b 4c 4d 4e 4f 50 51 01 39 38 37 36 35 34 33 32 31 30 39 38 37 36 "
                 "35 34 33 32 "
                 "31 30 78 79 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 09 41 42 43 44 45 46 47 "
                 "48 49 4a 4b "
                 "4c 4d 4e 4f 50 51 52 53 54 55 34 12 0a 0b 78 56 0c"),
     "OnPhonePreferences 2 [\"\\x00123\" \"\\x0198765432109876543210\"] "
     "[\"ABCDEFGHIJKLMNOPQ\" \"xy\"] 9 \"ABCDEFGHIJKLMNOPQRST\" 4660 10 11 22136 12",
     false},
    {"PrefsTwoOneByteShort",
     FrameHex(3, "02 00 31 32 33 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 41 42 43 44 45 "
                 "46 47 48 49 4a 4b 4c 4d 4e 4f 50 51 01 39 38 37 36 35 34 33 32 31 30 39 38 37 36 "
                 "35 34 33 32 "
                 "31 30 78 79 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 09 41 42 43 44 45 46 47 "
                 "48 49 4a 4b "
                 "4c 4d 4e 4f 50 51 52 53 54 55 34 12 0a 0b 78 56"),
     "OnError CTEL_ERR_INVALID", true},
    // An empty text field and an empty trailer text: "" in the array, an
    // allocated "" as the trailer string.
    {"PrefsEmptyTexts",
     FrameHex(3, "01 05 34 32 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                 "00 00 00 00 00 00 00 00 00 00 00 00 09 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                 "00 00 00 00 "
                 "00 00 00 34 12 0a 0b 78 56 0c"),
     "OnPhonePreferences 1 [\"\\x0542\"] [\"\"] 9 \"\" 4660 10 11 22136 12", false},

    // Create (8) and rename (11); class 0x81 notices name one application.
    {"Create", FrameHex(8, "05 00 01 00 03 61 62 63"), "OnUserCreate 5 1 \"abc\"", false},
    {"CreateEmptyName", FrameHex(8, "05 00 01 00 00 42"), "OnUserCreate 5 1 null", false},
    {"CreateNameTooLong", FrameHex(8, "05 00 01 00 04 61 62 63"), "OnError CTEL_ERR_INVALID", true},
    {"CreateNotice", FrameHex(8, "00 00 01 00 03 61 62 63 42", 0x81), "OnUserCreate -1 1 \"abc\"",
     false},
    {"CreateNoticeOtherApp", FrameHex(8, "00 00 01 00 03 61 62 63 43", 0x81), "", false},
    {"CreateNoticeWithUserId", FrameHex(8, "05 00 01 00 03 61 62 63 42", 0x81), "", false},
    {"CreateNoticeWithoutAppByte", FrameHex(8, "00 00 01 00 03 61 62 63", 0x81), "", false},
    {"CreateNoticeAppIdAbove255", FrameHex(8, "00 00 01 00 03 61 62 63 42", 0x81), "", false,
     0x142},
    {"Rename", FrameHex(11, "06 00 02 00 09 48 61 75 70 74 6d 65 6e fc"),
     "OnUserRename 6 2 \"Hauptmen\\xfc\"", false},
    {"RenameNotice", FrameHex(11, "00 00 02 00 03 6e 65 77 42", 0x81), "OnUserRename -1 2 \"new\"",
     false},

    // User list: entries of other applications are passed over, id 0 is
    // taken whatever its application; the header keeps the announced count.
    {"ListEmpty", FrameHex(9, "00 00"), "OnUserList 0", false},
    {"ListOwnAppOnly",
     FrameHex(9, "03 00 01 00 03 61 6e 6e 10 02 00 03 62 6f 62 42 03 00 02 63 79 11"),
     "OnUserList 1 {2 \"bob\"} slots=3", false},
    {"ListUserZeroAndEmptyName", FrameHex(9, "02 00 00 00 00 77 07 00 03 65 76 65 42"),
     "OnUserList 2 {0 null} {7 \"eve\"} slots=2", false},
    {"ListAppIdAbove255", FrameHex(9, "01 00 02 00 03 62 6f 62 42"), "OnUserList 0 slots=1", false,
     0x142},
    {"ListEntryRunsPast", FrameHex(9, "02 00 01 00 01 61 42 02 00 05 62"),
     "OnError CTEL_ERR_INVALID", true},
    {"ListEntryWithoutAppByte", FrameHex(9, "01 00 01 00 02 61 62"), "OnError CTEL_ERR_INVALID",
     true},
    {"ListCountBeyondFrame", FrameHex(9, "00 10 01 00 00 42"), "OnError CTEL_ERR_INVALID", true},

    // Remove (10).
    {"Remove", FrameHex(10, "05 00 02 00 99"), "OnUserRemove 5 2", false},
    {"RemoveNotice", FrameHex(10, "00 00 02 00 42", 0x81), "OnUserRemove -1 2", false},
    {"RemoveNoticeWithUserId", FrameHex(10, "05 00 02 00 42", 0x81), "", false},
    {"RemoveNoticeOtherApp", FrameHex(10, "00 00 02 00 43", 0x81), "", false},

    // Get name (12).
    {"GetName", FrameHex(12, "09 00 03 00 09 48 61 75 70 74 6d 65 6e fc"),
     "OnUserGetName 9 3 \"Hauptmen\\xfc\"", false},
    {"GetNameEmpty", FrameHex(12, "09 00 03 00 00"), "OnUserGetName 9 3 null", false},
    {"GetNameTooLong", FrameHex(12, "09 00 03 00 05 61 62"), "OnError CTEL_ERR_INVALID", true},
};

void PrintTo(const UserCase &c, std::ostream *os) { *os << c.label; }

class UserEvents : public ::testing::TestWithParam<std::tuple<UserCase, int>> {};

TEST_P(UserEvents, Decodes) {
    const auto &[c, keep] = GetParam();
    MemoryClient m(keep, c.appId);
    EXPECT_EQ(DecodeWithProbe(m, c.frame), WithProbe(c.expect, c.endsPass));
}

// A failed allocation gives the type's error (3 ends the pass, 9 goes on) or,
// for names, the same call with a null name; never a leak.
TEST_P(UserEvents, SurvivesEveryAllocationFailure) {
    // Not a structured binding: clang 14 cannot capture those in a lambda.
    const auto &c = std::get<0>(GetParam());
    MemoryClient m(std::get<1>(GetParam()), c.appId);
    const std::string success = WithProbe(c.expect, c.endsPass);
    const long done =
        SweepAllocations([&] { return DecodeWithProbe(m, c.frame); },
                         [&](long n, const std::string &got) {
                             SCOPED_TRACE("allocation " + std::to_string(n) + " failed");
                             switch (Hex(c.frame)[2]) {
                                 case 3: EXPECT_EQ(got, "OnError CTEL_ERR_NOMEM"); break;
                                 case 9:
                                     EXPECT_EQ(got, WithProbe("OnError CTEL_ERR_NOMEM", false));
                                     break;
                                 default: EXPECT_TRUE(IsNullFallback(success, got)) << got;
                             }
                         });
    EXPECT_GT(done, 0);
    EXPECT_EQ(DecodeWithProbe(m, c.frame), success);
}

INSTANTIATE_TEST_SUITE_P(Frames, UserEvents,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Values(0, 1)),
                         [](const auto &p) {
                             return std::string(std::get<0>(p.param).label) +
                                    (std::get<1>(p.param) != 0 ? "_Kept" : "_Freed");
                         });

// The kept array of a filtered list: k entries filled, the header still
// announcing n, the slots after k zero; ctel_FreeUserArray releases it.
TEST(UserList, KeptArrayHoldsTheAnnouncedSlots) {
    static ctel_UserEntry *s_users;
    static uint16_t s_count;
    MemoryClient m(1, kAppId);
    m.rec.MutableTable().OnUserList = [](void *, uint16_t count, ctel_UserEntry *users) {
        s_count = count;
        s_users = users;
        return 1;
    };
    m.Feed(Hex(FrameHex(9, "03 00 01 00 03 61 6e 6e 10 02 00 03 62 6f 62 42 03 00 02 63 79 11")));
    ASSERT_NE(s_users, nullptr);
    EXPECT_EQ(s_count, 1);
    EXPECT_EQ(s_users[-1].id, 3);
    EXPECT_EQ(s_users[-1].name, nullptr);
    EXPECT_EQ(s_users[0].id, 2);
    EXPECT_STREQ(s_users[0].name, "bob");
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(s_users[i].id, 0);
        EXPECT_EQ(s_users[i].name, nullptr);
    }
    ctel_FreeUserArray(s_users);
}

// A list that cannot fit is refused before its array is allocated.
TEST(UserList, CountBeyondTheFrameAllocatesNothing) {
    MemoryClient m(0, kAppId);
    AllocReset();
    EXPECT_EQ(m.Feed(Hex(FrameHex(9, "ff ff 01 00 00 42"))), Flow::kEndPass);
    EXPECT_EQ(AllocCount(), 0);
    EXPECT_EQ(m.rec.Take(), "OnError CTEL_ERR_INVALID");
}

}  // namespace
}  // namespace libctel::test
