// Argument helpers shared by the request functions.
#pragma once

#include <cstdint>
#include <cstring>

#include "client/client.h"

namespace libctel {

// Length of a string for a bytes8 field. Measuring stops at 256, a length
// the encoder refuses, so an overlong string is never scanned to its end.
inline uint32_t Bytes8Length(const char *s) noexcept {
    return s == nullptr ? 0 : static_cast<uint32_t>(strnlen(s, 256));
}

// Length of a string for a counted20 field; the field holds at most 20.
inline uint32_t Counted20Length(const char *s) noexcept {
    return s == nullptr ? 0 : static_cast<uint32_t>(strnlen(s, 20));
}

// The endpoint byte of a request: 0 stands for the client's own endpoint.
inline uint8_t EndpointOr(const ctel_Client &client, uint8_t endpoint) noexcept {
    return endpoint != 0 ? endpoint : client.endpointId;
}

// A user id of 0xffff stands for the client's own user.
inline constexpr uint16_t kOwnUser = 0xffff;
inline uint16_t UserOr(const ctel_Client &client, uint16_t userId) noexcept {
    return userId == kOwnUser ? client.userId : userId;
}

}  // namespace libctel
