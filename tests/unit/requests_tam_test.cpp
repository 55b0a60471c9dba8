// Answering-machine remote control: the dial string and the command strings.
#include <string>

#include "support/request_session.h"

namespace libctel::test {
namespace {

// A user-to-user frame (type 101) carrying text, no terminator.
std::string UserUser(const std::string &text) {
    // The 6 is the 4-byte header plus the 2-byte text length. "*PM12#" has 6 characters, giving 0C
    // for the frame and 06 for the text, as the literal frame of cmd_0 confirms. Only the low byte
    // of each length is computed and the high one is fixed at 00, so this helper fits texts of up
    // to 249 characters.
    return Byte(static_cast<int>(text.size()) + 6) + "00 65 00 " +
           Byte(static_cast<int>(text.size())) + "00 " + Text(text);
}

// A dial request (type 16) for number with the client's endpoint 5.
std::string TamDial(const std::string &number) {
    // The 30 is made of 4 header bytes, 21 zeros, 2 more zeros, the number's length byte and 2
    // bytes of endpoint. A 15-character number therefore gives 45, or 2D, which dial_3 spells out
    // by hand so that the helper is checked against a literal frame.
    return Byte(static_cast<int>(number.size()) + 30) + "00 10 00 " + Z(21) + "00 00 " +
           Byte(static_cast<int>(number.size())) + Text(number) + "05 00";
}

class TamRequests : public RequestTest {};
// Each RequestCase below runs through this one body as a separate test, so a failing frame does
// not stop the others.
TEST_P(TamRequests, Frame) { Run(); }

// Dial numbers are "**6", the value padded to two digits, then "ZEBTAMMINI", cut to 19 characters:
// 3 gives "**603...", while 1000000 would make 20 and loses its final I. Commands 0 and 2 print
// their value as signed, so 0xffffffff becomes -1. Commands 8 and 9 split it: in 0x502 the low
// byte 2 selects R and the upper 24 bits give message 5, hence "*VPR5#". Letters 1, 2 and 3 are A,
// R and E, and the other values tried give "?". Commands 10 and 11 use only the low byte, and 13
// is refused as a format error.
INSTANTIATE_TEST_SUITE_P(
    Requests, TamRequests,
    ::testing::Values(
        RequestCase{"dial_3", [](ctel_Client *c) { return ctel_TAM_DialReq(c, 3); },
                    "2D 00 10 00 " + Z(21) + "00 00 0F " + Text("**603ZEBTAMMINI") + "05 00"},
        RequestCase{"dial_123", [](ctel_Client *c) { return ctel_TAM_DialReq(c, 123); },
                    TamDial("**6123ZEBTAMMINI")},
        RequestCase{"dial_negative", [](ctel_Client *c) { return ctel_TAM_DialReq(c, -5); },
                    TamDial("**6-5ZEBTAMMINI")},
        // Cut after the 19th character.
        RequestCase{"dial_million", [](ctel_Client *c) { return ctel_TAM_DialReq(c, 1000000); },
                    TamDial("**61000000ZEBTAMMIN")},
        RequestCase{"dial_negative_six_digits",
                    [](ctel_Client *c) { return ctel_TAM_DialReq(c, -123456); },
                    TamDial("**6-123456ZEBTAMMIN")},
        RequestCase{"dial_most_negative",
                    [](ctel_Client *c) { return ctel_TAM_DialReq(c, INT32_MIN); },
                    TamDial("**6-2147483648ZEBTA")},
        // The machine is always dialled with the client's endpoint.
        RequestCase{"dial_before_register",
                    [](ctel_Client *c) {
                        // Clears the endpoint 5 that the other dial cases rely on. The request
                        // must still go out, now ending in 00 00, so a missing endpoint is no
                        // reason to refuse it.
                        c->endpointId = 0;
                        // Value 0 also shows the padding at its lowest: "**600ZEBTAMMINI", 15
                        // characters, hence 0F.
                        return ctel_TAM_DialReq(c, 0);
                    },
                    "2D 00 10 00 " + Z(21) + "00 00 0F " + Text("**600ZEBTAMMINI") + "00 00"},

        RequestCase{"cmd_0", [](ctel_Client *c) { return ctel_TAM_SendReq(c, 0, 12); },
                    "0C 00 65 00 06 00 2A 50 4D 31 32 23"},
        RequestCase{"cmd_0_most_negative",
                    [](ctel_Client *c) { return ctel_TAM_SendReq(c, 0, 0x80000000u); },
                    UserUser("*PM-2147483648#")},
        RequestCase{"cmd_1", [](ctel_Client *c) { return ctel_TAM_SendReq(c, 1, 77); },
                    UserUser("*EP#")},
        RequestCase{"cmd_2", [](ctel_Client *c) { return ctel_TAM_SendReq(c, 2, 3); },
                    UserUser("*DM3#")},
        RequestCase{"cmd_2_negative",
                    [](ctel_Client *c) { return ctel_TAM_SendReq(c, 2, 0xffffffffu); },
                    UserUser("*DM-1#")},
        RequestCase{"cmd_3", [](ctel_Client *c) { return ctel_TAM_SendReq(c, 3, 1); },
                    UserUser("*DMO#")},
        RequestCase{"cmd_4", [](ctel_Client *c) { return ctel_TAM_SendReq(c, 4, 0); },
                    UserUser("*ET#")},
        RequestCase{"cmd_5", [](ctel_Client *c) { return ctel_TAM_SendReq(c, 5, 0); },
                    UserUser("*DT#")},
        RequestCase{"cmd_6", [](ctel_Client *c) { return ctel_TAM_SendReq(c, 6, 0); },
                    UserUser("*MA#")},
        RequestCase{"cmd_7", [](ctel_Client *c) { return ctel_TAM_SendReq(c, 7, 0); },
                    UserUser("*MR#")},
        RequestCase{"cmd_8", [](ctel_Client *c) { return ctel_TAM_SendReq(c, 8, 0x502); },
                    "0C 00 65 00 06 00 2A 56 50 52 35 23"},
        RequestCase{"cmd_8_largest_message",
                    [](ctel_Client *c) { return ctel_TAM_SendReq(c, 8, 0xffffff03u); },
                    UserUser("*VPE16777215#")},
        RequestCase{"cmd_9", [](ctel_Client *c) { return ctel_TAM_SendReq(c, 9, 0x502); },
                    "0D 00 65 00 07 00 2A 50 56 50 52 35 23"},
        RequestCase{"cmd_9_no_letter", [](ctel_Client *c) { return ctel_TAM_SendReq(c, 9, 0x700); },
                    UserUser("*PVP?7#")},
        RequestCase{"cmd_10", [](ctel_Client *c) { return ctel_TAM_SendReq(c, 10, 1); },
                    UserUser("*DVPA#")},
        RequestCase{"cmd_10_letter_4", [](ctel_Client *c) { return ctel_TAM_SendReq(c, 10, 4); },
                    "0C 00 65 00 06 00 2A 44 56 50 3F 23"},
        RequestCase{"cmd_10_letter_0", [](ctel_Client *c) { return ctel_TAM_SendReq(c, 10, 0); },
                    UserUser("*DVP?#")},
        RequestCase{"cmd_10_letter_0x100",
                    [](ctel_Client *c) { return ctel_TAM_SendReq(c, 10, 0x100); },
                    UserUser("*DVP?#")},
        RequestCase{"cmd_10_letter_255",
                    [](ctel_Client *c) { return ctel_TAM_SendReq(c, 10, 0xff); },
                    UserUser("*DVP?#")},
        RequestCase{"cmd_11", [](ctel_Client *c) { return ctel_TAM_SendReq(c, 11, 3); },
                    UserUser("*RVPE#")},
        RequestCase{"cmd_11_letter_2",
                    [](ctel_Client *c) { return ctel_TAM_SendReq(c, 11, 0x202); },
                    UserUser("*RVPR#")},
        RequestCase{"cmd_12", [](ctel_Client *c) { return ctel_TAM_SendReq(c, 12, 0); },
                    UserUser("*ER#")},
        RequestCase{"cmd_13", [](ctel_Client *c) { return ctel_TAM_SendReq(c, 13, 0); }, "",
                    CTEL_ERR_FORMAT},
        RequestCase{
            "cmd_negative",
            [](ctel_Client *c) { return ctel_TAM_SendReq(c, static_cast<uint32_t>(-1), 0); }, "",
            CTEL_ERR_FORMAT}),
    CaseName);

// These calls need no connection, so they stand outside the parameterised suite and its fixture.
TEST(TamRequestsState, NullClientIsRefused) {
    // Value 0 is accepted with a live client, as dial_before_register shows, which leaves the null
    // client as the only cause.
    EXPECT_EQ(ctel_TAM_DialReq(nullptr, 0), CTEL_ERR_INVALID);
    // Command 0 is a valid one. An unknown command would bring in CTEL_ERR_FORMAT as a second
    // possible result and make the expected code depend on the order of the checks.
    EXPECT_EQ(ctel_TAM_SendReq(nullptr, 0, 0), CTEL_ERR_INVALID);
}

}  // namespace
}  // namespace libctel::test
