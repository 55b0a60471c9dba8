// The rule at the C boundary: an export called without a pointer it needs
// answers CTEL_ERR_INVALID and does nothing: no frame reaches the daemon,
// no connection is opened.
#include <string>

#include "ctel.hpp"
#include "msgio_stats.h"
#include "support/request_session.h"

namespace libctel::test {
namespace {

// Each row calls one export with one needed pointer null; the client the
// row is given is connected, so a row that keeps it shows that the other
// pointer alone is refused.
class NullPointers : public RequestTest {};
// The work is in the rows below: each carries a label and a lambda that makes the call and returns
// the export's answer. An export that gains a needed pointer gets another row, with valid values
// for its remaining pointers, so that the answer can come from the null alone.
TEST_P(NullPointers, AreRefusedWithInvalidAndSendNothing) { Run(); }

// A zeroed but valid operand for the two ctel_CallTimeCmp rows: one passes it as the second
// pointer, the other as the first, so each side is refused on its own.
const ctel_CallTime kTime{};
// Gives the alarm_write row a real record, leaving the client as its single null pointer. The
// alarm_write_alarm row turns this round: connected client, null record.
const ctel_AlarmClock kAlarm{};

// CaseName turns each row into the last part of its test name. GoogleTest wants these names unique
// and made of letters, digits and underscores, hence labels such as dial and dial_number for two
// rows on the same export.
INSTANTIATE_TEST_SUITE_P(
    Exports, NullPointers,
    ::testing::Values(
        Refused("close", [](ctel_Client *) { return ctel_Close(nullptr); }),
        Refused("register", [](ctel_Client *) { return ctel_RegisterReq(nullptr, 1, 1); }),
        Refused("get_profile", [](ctel_Client *) { return ctel_GetProfileReq(nullptr, 0); }),
        Refused("phone_preferences",
                [](ctel_Client *) {
                    return ctel_PhonePreferencesReq(nullptr, 0, nullptr, 0, 0, 0, 0, 0, 0);
                }),
        Refused("user_create", [](ctel_Client *) { return ctel_UserCreateReq(nullptr, "a"); }),
        Refused("user_list", [](ctel_Client *) { return ctel_UserListReq(nullptr); }),
        Refused("user_remove", [](ctel_Client *) { return ctel_UserRemoveReq(nullptr, 1); }),
        Refused("user_rename", [](ctel_Client *) { return ctel_UserRenameReq(nullptr, 1, "a"); }),
        Refused("user_get_name", [](ctel_Client *) { return ctel_UserGetNameReq(nullptr, 1); }),
        Refused("dial", [](ctel_Client *) { return ctel_DialReq(nullptr, "", 0, 0, "1", 0); }),
        Refused("dial_number",
                [](ctel_Client *c) { return ctel_DialReq(c, "", 0, 0, nullptr, 0); }),
        Refused("dial_list",
                [](ctel_Client *) { return ctel_DialReqList(nullptr, "", 0, 0, 0, 0); }),
        Refused("dial_book",
                [](ctel_Client *) { return ctel_DialReqBook(nullptr, "", 0, 0, 0, 0, 0); }),
        Refused("disconnect", [](ctel_Client *) { return ctel_DisconnectReq(nullptr, 0); }),
        Refused("connect_resp", [](ctel_Client *) { return ctel_ConnectResp(nullptr, 0, 0, 0); }),
        Refused("call_progress", [](ctel_Client *) { return ctel_CallProgressReq(nullptr, 0); }),
        Refused("voice_data_resp",
                [](ctel_Client *) { return ctel_VoiceDataResp(nullptr, 0, 0, 0); }),
        Refused("snoop", [](ctel_Client *) { return ctel_SnoopReq(nullptr, "", "", 0); }),
        Refused("hold", [](ctel_Client *) { return ctel_HoldReq(nullptr); }),
        Refused("retrieve", [](ctel_Client *) { return ctel_RetrieveReq(nullptr); }),
        Refused("conference", [](ctel_Client *) { return ctel_ConferenceReq(nullptr, 0); }),
        Refused("transfer", [](ctel_Client *) { return ctel_TransferReq(nullptr); }),
        Refused("user_user", [](ctel_Client *) { return ctel_UserUserReq(nullptr, 0, nullptr); }),
        Refused("user_user_data",
                [](ctel_Client *) { return ctel_UserUserDataReq(nullptr, nullptr); }),
        Refused("user_user_data_buffer",
                [](ctel_Client *c) { return ctel_UserUserDataReq(c, nullptr); }),
        Refused("signal",
                [](ctel_Client *) { return ctel_SignalReq(nullptr, "", "", "", 0, 0, 0); }),
        Refused("signal_s1",
                [](ctel_Client *c) { return ctel_SignalReq(c, nullptr, "", "", 0, 0, 0); }),
        Refused("signal_s3",
                [](ctel_Client *c) { return ctel_SignalReq(c, "", "", nullptr, 0, 0, 0); }),
        Refused("list_info", [](ctel_Client *) { return ctel_List_InfoReq(nullptr, 0, 0, 0); }),
        Refused("list_info_local",
                [](ctel_Client *) { return ctel_List_InfoReq(nullptr, 16, 0, 0); }),
        Refused("list_entry", [](ctel_Client *) { return ctel_List_EntryReq(nullptr, 0, 0); }),
        Refused("list_clear", [](ctel_Client *) { return ctel_List_ClearReq(nullptr, 0); }),
        Refused("list_remove", [](ctel_Client *) { return ctel_List_RemoveReq(nullptr, 0, 0); }),
        Refused("list_set_flags",
                [](ctel_Client *) { return ctel_List_SetFlagsReq(nullptr, 1, 0, 0); }),
        Refused("tam_global_status",
                [](ctel_Client *) { return ctel_TamGetGlobalStatusReq(nullptr); }),
        Refused("no_ringtime_read",
                [](ctel_Client *) { return ctel_NoRingtimeReadReq(nullptr, 1); }),
        Refused("no_ringtime_write",
                [](ctel_Client *) { return ctel_NoRingtimeWriteReq(nullptr, 1, 0, 0, 0); }),
        Refused("mail_accounts", [](ctel_Client *) { return ctel_Mail_AccountsReq(nullptr); }),
        Refused("rss_config", [](ctel_Client *) { return ctel_RSS_ConfigReq(nullptr); }),
        Refused("mail_add_account",
                [](ctel_Client *) { return ctel_Mail_AddAccountReq(nullptr, 0); }),
        Refused("mail_del_account",
                [](ctel_Client *) { return ctel_Mail_DelAccountReq(nullptr, 0); }),
        Refused("alarm_read", [](ctel_Client *) { return ctel_AlarmClock_ReadReq(nullptr); }),
        Refused("alarm_write",
                [](ctel_Client *) { return ctel_AlarmClock_WriteReq(nullptr, &kAlarm); }),
        Refused("alarm_write_alarm",
                [](ctel_Client *c) { return ctel_AlarmClock_WriteReq(c, nullptr); }),
        Refused("tam_set_monitor", [](ctel_Client *) { return ctel_TamSetMonitorReq(nullptr, 0); }),
        Refused("diversion_list", [](ctel_Client *) { return ctel_DiversionListReq(nullptr); }),
        Refused("diversion_set",
                [](ctel_Client *) {
                    // The three texts are empty strings rather than null, so the client is the one
                    // pointer missing here.
                    return ctel_DiversionSetReq(nullptr, 0, 0, 0, "", "", "", 0);
                }),
        Refused("tam_dial", [](ctel_Client *) { return ctel_TAM_DialReq(nullptr, 0); }),
        Refused("tam_send", [](ctel_Client *) { return ctel_TAM_SendReq(nullptr, 0, 0); }),
        Refused("alloc_name", [](ctel_Client *) { return ctel_AllocName(nullptr, "a"); }),
        Refused("alloc_ms_array",
                [](ctel_Client *) { return ctel_AllocMSArray(nullptr, 1, nullptr, 1, 0, 0); }),
        Refused("alloc_ms_array_source",
                [](ctel_Client *) {
                    // A valid place for the result, so what is missing is the source array. With 1
                    // as the second argument a null source is refused; OptionalOnesStayOptional
                    // makes the same call with 0 there and gets success.
                    char **out = nullptr;
                    return ctel_AllocMSArray(&out, 1, nullptr, 1, 0, 0);
                }),
        Refused("call_time_cmp_a",
                [](ctel_Client *) { return ctel_CallTimeCmp(nullptr, &kTime, 0); }),
        Refused("call_time_cmp_b",
                [](ctel_Client *) { return ctel_CallTimeCmp(&kTime, nullptr, 0); })),
    CaseName);

// The connect functions refuse before they open anything: not one system
// call of the transport, not one allocation, no OnClosed.
TEST(NullPointers, ConnectRefusesBeforeConnecting) {
    Peer peer;
    Recorder rec;
    // Created before the counters are read, so its own allocations and system calls do not count
    // against the connect functions.
    msgio_SocketList *list = msgio_SocketList_New();
    ctel_Client *client = nullptr;
    msgio_Handle handle = 0;
    // This counter is compared with its earlier value, while the allocation counter is set back to
    // zero on the next line. Both must come after the setup above and directly before the three
    // calls.
    const uint64_t calls = msgio_SyscallCount();
    AllocReset();
    // Each of the three calls lacks a different pointer: the client result of ctel_Connect2, then
    // the client result and the socket list of ctel_Connect. The other arguments are valid.
    EXPECT_EQ(ctel_Connect2(nullptr, &handle, 1, rec.Context(), rec.Table()), CTEL_ERR_INVALID);
    EXPECT_EQ(ctel_Connect(nullptr, list, 1, rec.Context(), rec.Table()), CTEL_ERR_INVALID);
    EXPECT_EQ(ctel_Connect(&client, nullptr, 1, rec.Context(), rec.Table()), CTEL_ERR_INVALID);
    // Read once after all three calls, so a single allocation in any of them fails the check. The
    // same holds for the system calls below.
    EXPECT_EQ(AllocCount(), 0);
    EXPECT_EQ(msgio_SyscallCount(), calls);
    // Client and handle still have their starting values, so a refused call stores nothing through
    // the result pointers it was given.
    EXPECT_EQ(client, nullptr);
    EXPECT_EQ(handle, 0);
    // All three calls were given the recorder's table, so a handler run by any of them would have
    // left a line here.
    EXPECT_EQ(rec.Take(), "");
    // The refused calls leave the list with the test, which frees it after the counters have been
    // compared.
    msgio_SocketList_Free(list);
}

// The counterpart of the refusals: a null handle result, context, name or empty array source is
// accepted.
TEST(NullPointers, OptionalOnesStayOptional) {
    Peer peer;
    // The table itself is passed, but every handler in it is null.
    const ctel_Handlers none{};
    ctel_Client *client = nullptr;
    // Stops the test on failure, because the calls below need a connected client. Success is any
    // value from zero up.
    ASSERT_GE(ctel_Connect2(&client, nullptr, 1, nullptr, &none), 0);
    EXPECT_EQ(ctel_GetContext(client), nullptr);
    // A null client also gives null, so this answer alone does not tell a missing client from a
    // null context.
    EXPECT_EQ(ctel_GetContext(nullptr), nullptr);
    char *name = nullptr;
    // A null source yields an allocated empty string, not a null pointer, and the caller frees it
    // with free().
    EXPECT_EQ(ctel_AllocName(&name, nullptr), 0);
    EXPECT_STREQ(name, "");
    std::free(name);
    // Any non-null starting value would do: it lets the check below prove that the call itself
    // stored null for an array of no elements. The test never reads through it.
    char **array = reinterpret_cast<char **>(&name);
    EXPECT_EQ(ctel_AllocMSArray(&array, 0, nullptr, 1, 0, 0), 0);
    EXPECT_EQ(array, nullptr);
    EXPECT_EQ(ctel_Close(client), 0);
}

// The C++ layer answers for a client that is not connected as the C
// functions answer for a null one.
TEST(NullPointers, CxxClientNotConnectedIsInvalid) {
    ctel::Client never;
    EXPECT_EQ(never.UserListReq(), CTEL_ERR_INVALID);
    // The number "1" is given because a null one is refused even with a connected client, as the
    // dial_number row shows, and would hide the check of the client.
    EXPECT_EQ(never.DialReq(nullptr, 0, 0, "1", 0), CTEL_ERR_INVALID);
}

}  // namespace
}  // namespace libctel::test
