// User and registration requests: registering, the profile, the phone
// preferences, and creating, listing, removing, renaming and naming users.
#include "client/send.h"
#include "common/arguments.h"
#include "request_fields.h"

namespace libctel {
namespace {

// The daemon takes at most 11 entries (21 x n no more than 246 bytes).
constexpr uint32_t kMaxPreferenceEntries = 11;

// Entries before the first null pointer, counting no further than one past
// the most that can be sent.
uint32_t CountEntries(char *const *entries) noexcept {
    uint32_t n = 0;
    while (n <= kMaxPreferenceEntries && entries[n] != nullptr) ++n;
    return n;
}

}  // namespace
}  // namespace libctel

using namespace libctel;

extern "C" CTEL_EXPORT int32_t ctel_RegisterReq(ctel_Client *client, uint16_t userId,
                                                uint8_t endpoint) noexcept {
    if (const int32_t r = CheckGiven(client)) return r;
    // Later requests take these as defaults, even when this send fails.
    client->userId = userId;
    client->endpointId = endpoint;
    return Send<"Register", "211">(client, userId, endpoint, static_cast<uint8_t>(client->appId));
}

extern "C" CTEL_EXPORT int32_t ctel_GetProfileReq(ctel_Client *client, uint32_t value) noexcept {
    if (const int32_t r = CheckGiven(client)) return r;
    return Send<"GetProfile", "4">(client, value);
}

extern "C" CTEL_EXPORT int32_t ctel_PhonePreferencesReq(ctel_Client *client, uint32_t count,
                                                        char *const *entries, uint8_t pref1,
                                                        uint16_t pref2, uint8_t pref3,
                                                        uint16_t pref4, uint8_t pref5,
                                                        uint8_t pref6) noexcept {
    if (const int32_t r = CheckGiven(client)) return r;
    const uint32_t n = (entries != nullptr && count == 0) ? CountEntries(entries) : count;
    if (n > kMaxPreferenceEntries) return CTEL_ERR_TOOBIG;
    // Every entry that is sent is read: none may be missing.
    if (n != 0 && entries == nullptr) return CTEL_ERR_INVALID;
    for (uint32_t i = 0; i < n; ++i)
        if (entries[i] == nullptr) return CTEL_ERR_INVALID;
    return Send<"PhonePreferences", "6121211">(client, n, entries, pref1, pref2, pref3, pref4,
                                               pref5, pref6);
}

extern "C" CTEL_EXPORT int32_t ctel_UserCreateReq(ctel_Client *client, const char *name) noexcept {
    if (const int32_t r = CheckGiven(client)) return r;
    return Send<"UserCreate", "01">(client, Bytes8Length(name), name,
                                    static_cast<uint8_t>(client->appId));
}

extern "C" CTEL_EXPORT int32_t ctel_UserListReq(ctel_Client *client) noexcept {
    if (const int32_t r = CheckGiven(client)) return r;
    return Send<"UserList", "">(client);
}

extern "C" CTEL_EXPORT int32_t ctel_UserRemoveReq(ctel_Client *client, uint16_t userId) noexcept {
    if (const int32_t r = CheckGiven(client)) return r;
    return Send<"UserRemove", "2">(client, userId);
}

extern "C" CTEL_EXPORT int32_t ctel_UserRenameReq(ctel_Client *client, uint16_t userId,
                                                  const char *name) noexcept {
    if (const int32_t r = CheckGiven(client)) return r;
    return Send<"UserRename", "20">(client, userId, Bytes8Length(name), name);
}

extern "C" CTEL_EXPORT int32_t ctel_UserGetNameReq(ctel_Client *client, uint16_t userId) noexcept {
    if (const int32_t r = CheckGiven(client)) return r;
    return Send<"UserGetName", "2">(client, userId);
}
