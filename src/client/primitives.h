// Payload reading primitives shared by the decoders.
#pragma once

#include <cstdint>
#include <span>

#include "block_cache.h"
#include "ctel.h"
#include "cursor.h"

namespace libctel {

// The string copies below go into blocks from the client's cache
// (block_cache.h), so that the decoders can give them back.

// A NUL-terminated copy of a counted string's bytes, or null. Bytes of
// kLargest or more are copied up to their first NUL, if they have one: a
// handler sees the same string, and the block given back is then no
// larger than its length says.
char *CopyCounted(BlockCache &cache, std::span<const uint8_t> bytes) noexcept;

// Reads a string with a 1- or 2-byte little-endian length prefix.
// Too few bytes: CTEL_ERR_INVALID, *out null, cursor unchanged.
// Empty: 0 and *out null. No memory: CTEL_ERR_NOMEM, *out null, but the
// cursor has moved past the string so a decoder can carry on.
// Inline: the decoders' cursors stay in registers across their strings.
inline int32_t ReadCountedString(BlockCache &cache, Cursor &cursor, int prefixWidth,
                                 char **out) noexcept {
    *out = nullptr;
    Cursor probe = cursor;
    uint32_t length = 0;
    if (prefixWidth == 1) {
        uint8_t n = 0;
        if (!probe.U8(n)) return CTEL_ERR_INVALID;
        length = n;
    } else {
        uint16_t n = 0;
        if (!probe.U16(n)) return CTEL_ERR_INVALID;
        length = n;
    }
    std::span<const uint8_t> bytes;
    if (!probe.Take(length, bytes)) return CTEL_ERR_INVALID;
    cursor = probe;  // past the string before any allocation
    if (length == 0) return 0;
    *out = CopyCounted(cache, bytes);
    return *out == nullptr ? CTEL_ERR_NOMEM : 0;
}

// A heap copy of a fixed text field: the bytes up to the first NUL, at most
// 20 of them (and never past the end of field). An empty field gives an
// allocated empty string. 0 or CTEL_ERR_NOMEM (*out null).
int32_t CopyName20(BlockCache &cache, char **out, std::span<const uint8_t> field) noexcept;
// ctel_AllocName (ctel.h) copies at most 50 bytes the same way. A
// little-endian 32-bit number is read with ReadU32LE (byte_order.h),
// through the cursor.

// Frees block unless it is null.
void FreeIfSet(void *block) noexcept;

}  // namespace libctel
