// Payload reading primitives shared by the decoders.
#pragma once

#include <cstdint>
#include <span>

#include "block_cache.h"
#include "cursor.h"

namespace libctel {

// Both copy strings into blocks from the client's cache (block_cache.h),
// so that the decoders can give them back.

// Reads a string with a 1- or 2-byte little-endian length prefix.
// Too few bytes: CTEL_ERR_INVALID, *out null, cursor unchanged.
// Empty: 0 and *out null. No memory: CTEL_ERR_NOMEM, *out null, but the
// cursor has moved past the string so a decoder can carry on.
// A string of kLargest bytes or more is copied up to its first NUL, if it
// has one: a handler sees the same string, and the block given back is
// then no larger than its length says.
int32_t ReadCountedString(BlockCache &cache, Cursor &cursor, int prefixWidth, char **out) noexcept;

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
