// Call list requests: message types from ListCodes, refusals of indexes
// without a row, and the local lists served without a frame.
#include "support/request_session.h"

namespace libctel::test {
namespace {

// Info and clear frames are 4 bytes long, just length and type. Entry and remove add a 16-bit
// index with the low byte first, so 0x102 is sent as 02 01, and set-flags adds one flags byte
// after that.
class ListRequests : public RequestTest {};
TEST_P(ListRequests, Frame) { Run(); }

// The list picks the message type and is not sent itself: entry requests for lists 0, 1 and 2 have
// types 0x25, 0x28 and 0x41. The last two arguments of an info request do not reach the frame, as
// 7 and 8 show for list 0. The list number must be checked at full width, since 0x10001 cut to 16
// bits would pass as list 1. Lists 16 and 17 are accepted for info, but an entry request for 16
// and a clear request for 17 are refused.
INSTANTIATE_TEST_SUITE_P(
    Requests, ListRequests,
    ::testing::Values(
        RequestCase{"info_0", [](ctel_Client *c) { return ctel_List_InfoReq(c, 0, 7, 8); },
                    "04 00 24 00"},
        RequestCase{"info_1", [](ctel_Client *c) { return ctel_List_InfoReq(c, 1, 0, 0); },
                    "04 00 27 00"},
        RequestCase{"info_2", [](ctel_Client *c) { return ctel_List_InfoReq(c, 2, 0, 0); },
                    "04 00 40 00"},
        RequestCase{"entry_0", [](ctel_Client *c) { return ctel_List_EntryReq(c, 0, 0xffff); },
                    "06 00 25 00 FF FF"},
        RequestCase{"entry_1", [](ctel_Client *c) { return ctel_List_EntryReq(c, 1, 5); },
                    "06 00 28 00 05 00"},
        RequestCase{"entry_2", [](ctel_Client *c) { return ctel_List_EntryReq(c, 2, 0x102); },
                    "06 00 41 00 02 01"},
        RequestCase{"clear_0", [](ctel_Client *c) { return ctel_List_ClearReq(c, 0); },
                    "04 00 26 00"},
        RequestCase{"clear_1", [](ctel_Client *c) { return ctel_List_ClearReq(c, 1); },
                    "04 00 29 00"},
        RequestCase{"clear_2", [](ctel_Client *c) { return ctel_List_ClearReq(c, 2); },
                    "04 00 42 00"},
        RequestCase{"remove_0", [](ctel_Client *c) { return ctel_List_RemoveReq(c, 0, 0x102); },
                    "06 00 50 00 02 01"},
        RequestCase{"remove_1", [](ctel_Client *c) { return ctel_List_RemoveReq(c, 1, 3); },
                    "06 00 51 00 03 00"},
        RequestCase{"remove_2", [](ctel_Client *c) { return ctel_List_RemoveReq(c, 2, 4); },
                    "06 00 52 00 04 00"},
        RequestCase{"set_flags_1",
                    [](ctel_Client *c) { return ctel_List_SetFlagsReq(c, 1, 0x203, 0xff); },
                    "07 00 54 00 03 02 FF"},
        RequestCase{"set_flags_2", [](ctel_Client *c) { return ctel_List_SetFlagsReq(c, 2, 1, 3); },
                    "07 00 55 00 01 00 03"},

        // List 0 has no flags: type 0 would be a registration.
        RequestCase{"set_flags_0", [](ctel_Client *c) { return ctel_List_SetFlagsReq(c, 0, 1, 3); },
                    "", CTEL_ERR_INVALID},
        // Indexes without a ListCodes row.
        RequestCase{"info_3", [](ctel_Client *c) { return ctel_List_InfoReq(c, 3, 0, 0); }, "",
                    CTEL_ERR_INVALID},
        RequestCase{"info_0x20", [](ctel_Client *c) { return ctel_List_InfoReq(c, 0x20, 0, 0); },
                    "", CTEL_ERR_INVALID},
        RequestCase{"info_0x13", [](ctel_Client *c) { return ctel_List_InfoReq(c, 0x13, 0, 0); },
                    "", CTEL_ERR_INVALID},
        RequestCase{"info_negative", [](ctel_Client *c) { return ctel_List_InfoReq(c, -1, 0, 0); },
                    "", CTEL_ERR_INVALID},
        RequestCase{"entry_3", [](ctel_Client *c) { return ctel_List_EntryReq(c, 3, 1); }, "",
                    CTEL_ERR_INVALID},
        RequestCase{"entry_negative", [](ctel_Client *c) { return ctel_List_EntryReq(c, -1, 1); },
                    "", CTEL_ERR_INVALID},
        RequestCase{"entry_local", [](ctel_Client *c) { return ctel_List_EntryReq(c, 16, 1); }, "",
                    CTEL_ERR_INVALID},
        RequestCase{"clear_local", [](ctel_Client *c) { return ctel_List_ClearReq(c, 17); }, "",
                    CTEL_ERR_INVALID},
        RequestCase{"remove_3", [](ctel_Client *c) { return ctel_List_RemoveReq(c, 3, 1); }, "",
                    CTEL_ERR_INVALID},
        RequestCase{"set_flags_3", [](ctel_Client *c) { return ctel_List_SetFlagsReq(c, 3, 1, 3); },
                    "", CTEL_ERR_INVALID},
        RequestCase{"set_flags_big",
                    [](ctel_Client *c) { return ctel_List_SetFlagsReq(c, 0x10001, 1, 3); }, "",
                    CTEL_ERR_INVALID}),
    CaseName);

// The local lists send nothing: they are counted in the store and reported
// through OnListInfo before the call returns.
TEST(LocalListInfo, ReportsAtOnceAndSendsNothing) {
    // Each list gets a session of its own, so the lines and frames of one cannot be mistaken for
    // those of the other.
    for (int32_t list : {16, 17}) {
        RequestSession s;
        // Fatal, because the calls below need a connected client.
        ASSERT_TRUE(s.Connected());
        EXPECT_EQ(ctel_List_InfoReq(s.client, list, 0, 0), 0);
        // Taken straight after the call, with nothing run in between, so a report that came later
        // would be missed and the test would fail.
        const std::string lines = s.rec.Take();
        // rfind with position 0 tests only for a prefix, here "OnListInfo 0 16 " for list 16. The
        // space at the end keeps 16 from matching a longer number such as 160. What follows is
        // left open and appears in the message on failure.
        EXPECT_EQ(lines.rfind("OnListInfo 0 " + std::to_string(list) + " ", 0), 0u) << lines;
        // A line break would mean that more than one callback was recorded.
        EXPECT_EQ(lines.find('\n'), std::string::npos) << lines;
        // The empty string stands for no frame at all, so the daemon must have received nothing
        // for this request.
        s.ExpectReceived("");
    }
}

TEST(ListRequestsState, NullClientIsRefused) {
    // Info is tried with both kinds of list. List 0 goes out as a frame, while list 16 is answered
    // locally, and both ways must refuse a null client before using it.
    EXPECT_EQ(ctel_List_InfoReq(nullptr, 0, 0, 0), CTEL_ERR_INVALID);
    EXPECT_EQ(ctel_List_InfoReq(nullptr, 16, 0, 0), CTEL_ERR_INVALID);
    EXPECT_EQ(ctel_List_EntryReq(nullptr, 0, 0), CTEL_ERR_INVALID);
    EXPECT_EQ(ctel_List_ClearReq(nullptr, 0), CTEL_ERR_INVALID);
    EXPECT_EQ(ctel_List_RemoveReq(nullptr, 0, 0), CTEL_ERR_INVALID);
    // Uses list 1 because list 0 has no flags and is refused with this same error even when the
    // client is valid.
    EXPECT_EQ(ctel_List_SetFlagsReq(nullptr, 1, 0, 0), CTEL_ERR_INVALID);
}

}  // namespace
}  // namespace libctel::test
