// Small helpers shared by the user and call decoders.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

#include "client/client.h"
#include "client/cursor.h"
#include "client/primitives.h"
#include "common/alloc.h"
#include "common/owned.h"
#include "ctel.h"

namespace libctel {

// A zeroed call record with its kind set; null when memory runs out.
inline OwnedCall NewCallInfo(BlockCache &cache, int32_t kind) noexcept {
    OwnedCall call(NewZeroed<ctel_CallInfo>(cache));
    if (call) call->kind = kind;
    return call;
}

// Reads a counted string where running out of memory is not an error: the
// string then comes back null, as an empty one does. False only when the
// string does not fit in the rest of the frame.
[[nodiscard]] inline bool ReadTextOrNull(BlockCache &cache, Cursor &cursor, int prefixWidth,
                                         char **out) noexcept {
    return ReadCountedString(cache, cursor, prefixWidth, out) != CTEL_ERR_INVALID;
}

// A NUL-terminated heap copy of bytes, or null for none. False when the
// copy cannot be allocated (*out null).
[[nodiscard]] inline bool CopyText(std::span<const uint8_t> bytes, char **out) noexcept {
    *out = nullptr;
    if (bytes.empty()) return true;
    auto *s = static_cast<char *>(Malloc(bytes.size() + 1));
    if (s == nullptr) return false;
    std::memcpy(s, bytes.data(), bytes.size());
    s[bytes.size()] = '\0';
    *out = s;
    return true;
}

// Whether an application byte of a frame names this client; an appId
// above 255 never matches.
inline bool IsOwnApp(const ctel_Client &client, uint8_t appByte) noexcept {
    return client.appId == appByte;
}

}  // namespace libctel
