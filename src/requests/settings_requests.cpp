// Service and settings requests: no-ring times, mail accounts, news feeds,
// the alarm clock, the answering machine's monitor and status, diversions.
#include "client/send.h"
#include "common/arguments.h"
#include "request_fields.h"

namespace libctel {
namespace {

// Values of the last byte of a MailAccount request, which tells removing from adding.
constexpr uint8_t kMailDelete = 0;
constexpr uint8_t kMailAdd = 1;

// Adding and removing share one message and differ in its last byte. The user is the client's own,
// as stored by ctel_RegisterReq, so callers cannot name another one.
int32_t MailAccountChange(ctel_Client *client, uint8_t account, uint8_t add) noexcept {
    // The exported functions that call this helper make no check themselves, so it must stay ahead
    // of the read of client->userId.
    if (const int32_t r = CheckGiven(client)) return r;
    return Send<"MailAccount", "211">(client, client->userId, account, add);
}

}  // namespace
}  // namespace libctel

using namespace libctel;

extern "C" CTEL_EXPORT int32_t ctel_TamGetGlobalStatusReq(ctel_Client *client) noexcept {
    if (const int32_t r = CheckGiven(client)) return r;
    // An empty layout means the request has no fields; the message name is all that Send needs
    // besides the client.
    return Send<"TamGetGlobalStatus", "">(client);
}

extern "C" CTEL_EXPORT int32_t ctel_NoRingtimeReadReq(ctel_Client *client,
                                                      uint16_t userId) noexcept {
    if (const int32_t r = CheckGiven(client)) return r;
    // A userId of 0xffff is replaced by the client's own id. Zero is sent as it is, unlike an
    // endpoint, where 0 selects the default.
    return Send<"NoRingtimeRead", "2">(client, UserOr(*client, userId));
}

extern "C" CTEL_EXPORT int32_t ctel_NoRingtimeWriteReq(ctel_Client *client, uint16_t userId,
                                                       uint8_t b, uint16_t w1,
                                                       uint16_t w2) noexcept {
    if (const int32_t r = CheckGiven(client)) return r;
    // The user id is resolved as in ctel_NoRingtimeReadReq, so both requests address the same user
    // for the same argument. The other three values are not range-checked here.
    return Send<"NoRingtimeWrite", "2122">(client, UserOr(*client, userId), b, w1, w2);
}

extern "C" CTEL_EXPORT int32_t ctel_Mail_AccountsReq(ctel_Client *client) noexcept {
    if (const int32_t r = CheckGiven(client)) return r;
    return Send<"MailAccounts", "">(client);
}

extern "C" CTEL_EXPORT int32_t ctel_RSS_ConfigReq(ctel_Client *client) noexcept {
    if (const int32_t r = CheckGiven(client)) return r;
    return Send<"RSSConfig", "">(client);
}

extern "C" CTEL_EXPORT int32_t ctel_Mail_AddAccountReq(ctel_Client *client,
                                                       uint8_t account) noexcept {
    // The null check happens inside MailAccountChange, before the client is used.
    return MailAccountChange(client, account, kMailAdd);
}

extern "C" CTEL_EXPORT int32_t ctel_Mail_DelAccountReq(ctel_Client *client,
                                                       uint8_t account) noexcept {
    return MailAccountChange(client, account, kMailDelete);
}

extern "C" CTEL_EXPORT int32_t ctel_AlarmClock_ReadReq(ctel_Client *client) noexcept {
    if (const int32_t r = CheckGiven(client)) return r;
    return Send<"AlarmClockRead", "">(client);
}

extern "C" CTEL_EXPORT int32_t ctel_AlarmClock_WriteReq(ctel_Client *client,
                                                        const ctel_AlarmClock *alarm) noexcept {
    // The alarm is checked along with the client because each of its fields is read below.
    if (const int32_t r = CheckGiven(client, alarm)) return r;
    // The arguments follow the layout digit by digit: five single bytes, then text and name. Those
    // two are passed without a length, unlike the strings of a dial request.
    return Send<"AlarmClockWrite", "1111179">(client, alarm->index, alarm->setting1,
                                              alarm->setting2, alarm->setting3, alarm->setting4,
                                              alarm->text, alarm->name);
}

extern "C" CTEL_EXPORT int32_t ctel_TamSetMonitorReq(ctel_Client *client, uint32_t value) noexcept {
    if (const int32_t r = CheckGiven(client)) return r;
    // The value fills a four-byte field, so all 32 bits are sent.
    return Send<"TamSetMonitor", "4">(client, value);
}

extern "C" CTEL_EXPORT int32_t ctel_DiversionListReq(ctel_Client *client) noexcept {
    if (const int32_t r = CheckGiven(client)) return r;
    return Send<"DiversionList", "">(client);
}

extern "C" CTEL_EXPORT int32_t ctel_DiversionSetReq(ctel_Client *client, uint8_t b1, uint16_t w2,
                                                    uint8_t b3, const char *s1, const char *s2,
                                                    const char *s3, uint8_t b4) noexcept {
    if (const int32_t r = CheckGiven(client)) return r;
    // Each 8 in the layout takes one string pointer and no separate length. b4 comes after the
    // strings in the frame, so its place in the argument list matters.
    return Send<"DiversionSet", "1218881">(client, b1, w2, b3, s1, s2, s3, b4);
}
