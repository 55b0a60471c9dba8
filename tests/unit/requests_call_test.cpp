// Call setup and control requests: the exact frames the daemon receives.
#include <string>
#include <vector>

#include "support/request_session.h"

namespace libctel::test {
namespace {

// Five characters longer than the 20 that a dial request's own number or a snoop string can carry,
// so the cut becomes visible.
const std::string k25 = "abcdefghijklmnopqrstuvwxy";
// The first 20 characters of k25, which is what must be left in the frame after the cut.
const std::string k20 = "abcdefghijklmnopqrst";
// One character more than a one-byte length can count. Dial numbers and signal strings carry such
// a length, so this must be refused with CTEL_ERR_TOOBIG; unlike the own number it is not cut.
const std::string k256(256, '7');

// Payload bytes 0 to 22 of every dial request: no own number, b3 0, the source.
std::string NoOwn(const char *source) { return Z(21) + "00 " + source + " "; }

// A buffer record over bytes 0, 1, ..., 9 that the request must leave alone.
struct TenBytes {
    // Each byte equals its index, so the frame shows which part was sent. The record points into
    // this same object, so a copy of the struct would still refer to the bytes of the original.
    uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    DataStruct ds{bytes, 2, 10, 10, 0};
};

// Each row becomes one test. A frame starts with its total length, these two bytes included, then
// the message type, both 16 bits with the low byte first: 04 00 11 00 is a bare type 0x11. Rows
// that expect an error have an empty frame, because a refused request must send nothing.
class CallRequests : public RequestTest {};
TEST_P(CallRequests, Frame) { Run(); }

// A dial payload has the own number's length, 20 bytes padded with zeros, one byte from the caller
// and the source, then what the source needs. A typed number has source 0 and a length byte before
// its text. A list has source list + 1, so list 2 gives 03, then a 16-bit index. The book has
// source 4, the low four bits of its first argument (0x13 gives 03, 0xff gives 0F) and two 16-bit
// numbers. Endpoint 0 in the call means the client's own, 5 here.
INSTANTIATE_TEST_SUITE_P(
    Requests, CallRequests,
    ::testing::Values(
        // The client's endpoint is 5 (as after registering with it) unless a row says otherwise.
        RequestCase{"dial_default_endpoint",
                    [](ctel_Client *c) { return ctel_DialReq(c, nullptr, 0, 0, "123", 0); },
                    "21 00 10 00 " + NoOwn("00") + "03 31 32 33 05 00"},
        RequestCase{"dial_own_cut_at_20",
                    [](ctel_Client *c) { return ctel_DialReq(c, k25.c_str(), 0x11, 9, "5", 0x22); },
                    "1F 00 10 00 14 " + Text(k20) + "11 00 01 35 09 22"},
        RequestCase{"dial_own_short",
                    [](ctel_Client *c) { return ctel_DialReq(c, "12", 0, 0, "", 0); },
                    "1E 00 10 00 02 31 32 " + Z(18) + "00 00 00 05 00"},
        RequestCase{"dial_number_256",
                    [](ctel_Client *c) { return ctel_DialReq(c, nullptr, 0, 0, k256.c_str(), 0); },
                    "", CTEL_ERR_TOOBIG},
        RequestCase{"dial_null_number",
                    [](ctel_Client *c) { return ctel_DialReq(c, "1", 0, 0, nullptr, 0); }, "",
                    CTEL_ERR_INVALID},
        RequestCase{"dial_before_register",
                    [](ctel_Client *c) {
                        // Undoes the registration for this row. The request is still sent, with 00
                        // where the endpoint would be.
                        c->endpointId = 0;
                        return ctel_DialReq(c, nullptr, 0, 0, "1", 0);
                    },
                    "1F 00 10 00 " + NoOwn("00") + "01 31 00 00"},

        RequestCase{"dial_list",
                    [](ctel_Client *c) { return ctel_DialReqList(c, nullptr, 0, 0, 2, 7); },
                    "1F 00 10 00 " + NoOwn("03") + "07 00 05 00"},
        RequestCase{"dial_list_own_and_endpoint",
                    [](ctel_Client *c) { return ctel_DialReqList(c, "9", 0x33, 9, 0, 0x102); },
                    "1F 00 10 00 01 39 " + Z(19) + "33 01 02 01 09 00"},
        RequestCase{"dial_list_3",
                    [](ctel_Client *c) { return ctel_DialReqList(c, nullptr, 0, 0, 3, 7); }, "",
                    CTEL_ERR_INVALID},
        RequestCase{"dial_list_local",
                    [](ctel_Client *c) { return ctel_DialReqList(c, nullptr, 0, 0, 16, 7); }, "",
                    CTEL_ERR_INVALID},

        RequestCase{
            "dial_book",
            [](ctel_Client *c) { return ctel_DialReqBook(c, nullptr, 0, 9, 0x13, 0x102, 0x304); },
            "22 00 10 00 " + NoOwn("04") + "03 02 01 04 03 09 00"},
        RequestCase{"dial_book_default_endpoint",
                    [](ctel_Client *c) { return ctel_DialReqBook(c, nullptr, 0, 0, 0xff, 1, 2); },
                    "22 00 10 00 " + NoOwn("04") + "0F 01 00 02 00 05 00"},

        RequestCase{"disconnect", [](ctel_Client *c) { return ctel_DisconnectReq(c, 0); },
                    "04 00 11 00"},
        RequestCase{"disconnect_first_call",
                    [](ctel_Client *c) {
                        // Two different ids show which one is taken: mode 1 sends the first call's
                        // 7. With an id the message type is 0x67, while mode 0 sends a bare 0x11.
                        c->firstCallId = 7;
                        c->secondCallId = 4;
                        return ctel_DisconnectReq(c, 1);
                    },
                    "05 00 67 00 07"},
        RequestCase{"disconnect_second_call",
                    [](ctel_Client *c) {
                        // Only the second call is set, so mode 2 must work without a first one.
                        c->secondCallId = 4;
                        return ctel_DisconnectReq(c, 2);
                    },
                    "05 00 67 00 04"},
        RequestCase{"disconnect_call_zero",
                    [](ctel_Client *c) {
                        // Zero is a real call id and is sent as such. The row without any first
                        // call is refused, so "no call" must be kept as some other value, and a
                        // plain test for zero would break this row.
                        c->firstCallId = 0;
                        return ctel_DisconnectReq(c, 1);
                    },
                    "05 00 67 00 00"},
        RequestCase{"disconnect_no_first_call",
                    [](ctel_Client *c) { return ctel_DisconnectReq(c, 1); }, "", CTEL_ERR_NOTFOUND},
        RequestCase{"disconnect_no_second_call",
                    [](ctel_Client *c) {
                        // Mode 2 must not fall back to the first call when there is no second one.
                        c->firstCallId = 7;
                        return ctel_DisconnectReq(c, 2);
                    },
                    "", CTEL_ERR_NOTFOUND},
        RequestCase{"disconnect_mode_3",
                    [](ctel_Client *c) {
                        // Both calls exist here, so the refusal can only come from the mode
                        // itself.
                        c->firstCallId = c->secondCallId = 4;
                        return ctel_DisconnectReq(c, 3);
                    },
                    "", CTEL_ERR_NOTFOUND},
        RequestCase{"disconnect_mode_negative",
                    [](ctel_Client *c) { return ctel_DisconnectReq(c, -1); }, "",
                    CTEL_ERR_NOTFOUND},

        RequestCase{"connect_resp", [](ctel_Client *c) { return ctel_ConnectResp(c, 0x102, 0, 3); },
                    "08 00 12 00 02 01 05 03"},
        RequestCase{"voice_data_resp",
                    [](ctel_Client *c) { return ctel_VoiceDataResp(c, 0x102, 9, 3); },
                    "08 00 16 00 02 01 09 03"},
        RequestCase{"voice_data_resp_default_endpoint",
                    [](ctel_Client *c) { return ctel_VoiceDataResp(c, 0xffff, 0, 0); },
                    "08 00 16 00 FF FF 05 00"},
        RequestCase{"call_progress", [](ctel_Client *c) { return ctel_CallProgressReq(c, 7); },
                    "05 00 15 00 07"},
        RequestCase{"hold", [](ctel_Client *c) { return ctel_HoldReq(c); }, "04 00 20 00"},
        RequestCase{"retrieve", [](ctel_Client *c) { return ctel_RetrieveReq(c); }, "04 00 21 00"},
        RequestCase{"conference", [](ctel_Client *c) { return ctel_ConferenceReq(c, 2); },
                    "05 00 22 00 02"},
        RequestCase{"transfer", [](ctel_Client *c) { return ctel_TransferReq(c); }, "04 00 23 00"},

        // 45 payload bytes; the last 4 carry no field and are zero.
        RequestCase{"snoop_null_first",
                    [](ctel_Client *c) { return ctel_SnoopReq(c, nullptr, "abc", 0x42); },
                    "31 00 17 00 " + Z(20) + "61 62 63 " + Z(17) + "42 00 00 00 00"},
        RequestCase{"snoop_cut_at_20",
                    [](ctel_Client *c) { return ctel_SnoopReq(c, k25.c_str(), nullptr, 0xff); },
                    "31 00 17 00 " + Text(k20) + Z(20) + "FF 00 00 00 00"},

        RequestCase{"user_user", [](ctel_Client *c) { return ctel_UserUserReq(c, 3, "abc"); },
                    "09 00 65 00 03 00 61 62 63"},
        RequestCase{"user_user_keeps_nul_bytes",
                    [](ctel_Client *c) { return ctel_UserUserReq(c, 3, "\0b\0"); },
                    "09 00 65 00 03 00 00 62 00"},
        RequestCase{"user_user_empty",
                    [](ctel_Client *c) { return ctel_UserUserReq(c, 0, nullptr); },
                    "06 00 65 00 00 00"},
        RequestCase{"user_user_null_data",
                    [](ctel_Client *c) { return ctel_UserUserReq(c, 2, nullptr); }, "",
                    CTEL_ERR_INVALID},
        RequestCase{"user_user_frame_too_long",
                    [](ctel_Client *c) {
                        // The data length still fits 16 bits, but the frame does not: 4 header
                        // bytes, 2 count bytes and 65530 data bytes make 65536, one more than the
                        // length field can hold.
                        static const std::vector<uint8_t> data(65530, 1);
                        return ctel_UserUserReq(c, 65530, data.data());
                    },
                    "", CTEL_ERR_TOOBIG},
        RequestCase{"user_user_data",
                    [](ctel_Client *c) {
                        // Reading starts at offset 2 of 10 filled bytes, so 10 - 2 = 8 bytes go
                        // out, and the frame is 4 + 2 + 8 = 14 (0E) long.
                        TenBytes b;
                        const int32_t r = ctel_UserUserDataReq(c, &b.ds);
                        // Sending must not consume the buffer: pointer, offset, length and content
                        // have to be as before, so the caller can use the record again.
                        const bool untouched = b.ds.data == b.bytes && b.ds.readOffset == 2 &&
                                               b.ds.filledLength == 10 && b.bytes[2] == 2;
                        // A changed record is turned into -1, which makes the row fail even if the
                        // frame was right.
                        return untouched ? r : -1;
                    },
                    "0E 00 65 00 08 00 02 03 04 05 06 07 08 09"},
        RequestCase{"user_user_data_empty",
                    [](ctel_Client *c) {
                        // With nothing to send, a null data pointer is accepted and gives a count
                        // of zero.
                        DataStruct ds{nullptr, 0, 0, 0, 0};
                        return ctel_UserUserDataReq(c, &ds);
                    },
                    "06 00 65 00 00 00"},
        RequestCase{"user_user_data_offset_past_end",
                    [](ctel_Client *c) {
                        TenBytes b;
                        // One past the 10 filled bytes. The remaining length would be 10 - 11 =
                        // -1, so the offset has to be compared with the length before the two are
                        // subtracted.
                        b.ds.readOffset = 11;
                        return ctel_UserUserDataReq(c, &b.ds);
                    },
                    "", CTEL_ERR_INVALID},
        RequestCase{"user_user_data_no_block",
                    [](ctel_Client *c) {
                        // The pointer is null, but the other fields are not all zero as in the
                        // empty record above, and this one is refused.
                        DataStruct ds{nullptr, 1, 4, 0, 0};
                        return ctel_UserUserDataReq(c, &ds);
                    },
                    "", CTEL_ERR_INVALID},
        RequestCase{"user_user_data_null",
                    [](ctel_Client *c) { return ctel_UserUserDataReq(c, nullptr); }, "",
                    CTEL_ERR_INVALID},
        RequestCase{"user_user_data_above_16_bits",
                    [](ctel_Client *c) {
                        // 65536 + 3 bytes: cut to 16 bits this would send 3 wrong bytes.
                        static std::vector<uint8_t> data(65539, 1);
                        // Here the data length itself exceeds 16 bits, unlike the 65530 bytes
                        // above, where only the whole frame was too long.
                        DataStruct ds{data.data(), 0, 65539, 65539, 0};
                        return ctel_UserUserDataReq(c, &ds);
                    },
                    "", CTEL_ERR_TOOBIG},

        RequestCase{"signal",
                    [](ctel_Client *c) { return ctel_SignalReq(c, "a", "", "bc", 1, 2, 3); },
                    "0D 00 84 00 01 61 00 02 62 63 01 02 03"},
        RequestCase{"signal_empty_strings",
                    [](ctel_Client *c) { return ctel_SignalReq(c, "", "", "", 5, 6, 7); },
                    "0A 00 84 00 00 00 00 05 06 07"},
        RequestCase{"signal_null_string",
                    [](ctel_Client *c) { return ctel_SignalReq(c, "a", nullptr, "c", 1, 2, 3); },
                    "", CTEL_ERR_INVALID},
        RequestCase{"signal_string_256",
                    [](ctel_Client *c) { return ctel_SignalReq(c, "", "", k256.c_str(), 1, 2, 3); },
                    "", CTEL_ERR_TOOBIG}),
    CaseName);

// The other arguments are ones the requests accept, as the table above shows for many of them, so
// the null client is what gets refused. No session is needed, because the check has to come before
// any use of the connection.
TEST(CallRequestsState, NullClientIsRefused) {
    // The same empty record that the table sends successfully with a real client.
    DataStruct ds{nullptr, 0, 0, 0, 0};
    EXPECT_EQ(ctel_DialReq(nullptr, nullptr, 0, 0, "1", 0), CTEL_ERR_INVALID);
    EXPECT_EQ(ctel_DialReqList(nullptr, nullptr, 0, 0, 0, 0), CTEL_ERR_INVALID);
    EXPECT_EQ(ctel_DialReqBook(nullptr, nullptr, 0, 0, 0, 0, 0), CTEL_ERR_INVALID);
    // Mode 0 needs no call id; the other modes could be refused for lack of a call instead.
    EXPECT_EQ(ctel_DisconnectReq(nullptr, 0), CTEL_ERR_INVALID);
    EXPECT_EQ(ctel_ConnectResp(nullptr, 0, 0, 0), CTEL_ERR_INVALID);
    EXPECT_EQ(ctel_CallProgressReq(nullptr, 0), CTEL_ERR_INVALID);
    EXPECT_EQ(ctel_VoiceDataResp(nullptr, 0, 0, 0), CTEL_ERR_INVALID);
    // The strings may be null: the table sends a snoop request with either one missing.
    EXPECT_EQ(ctel_SnoopReq(nullptr, nullptr, nullptr, 0), CTEL_ERR_INVALID);
    EXPECT_EQ(ctel_HoldReq(nullptr), CTEL_ERR_INVALID);
    EXPECT_EQ(ctel_RetrieveReq(nullptr), CTEL_ERR_INVALID);
    EXPECT_EQ(ctel_ConferenceReq(nullptr, 0), CTEL_ERR_INVALID);
    EXPECT_EQ(ctel_TransferReq(nullptr), CTEL_ERR_INVALID);
    // A null pointer is allowed when the length is 0, so it does not cause this refusal.
    EXPECT_EQ(ctel_UserUserReq(nullptr, 0, nullptr), CTEL_ERR_INVALID);
    EXPECT_EQ(ctel_UserUserDataReq(nullptr, &ds), CTEL_ERR_INVALID);
    // Empty strings are valid here, while a null one would give the same error by itself and prove
    // nothing about the client.
    EXPECT_EQ(ctel_SignalReq(nullptr, "", "", "", 0, 0, 0), CTEL_ERR_INVALID);
}

}  // namespace
}  // namespace libctel::test
