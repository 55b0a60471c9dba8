// Copies of a few bytes without a call: most frames and most texts in them
// are shorter than 32 bytes, and for those a call to memcpy costs more than
// the copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ctel {

// Copies n bytes from from to to (the two do not overlap). Up to 32 bytes
// are moved as at most four overlapping words.
inline void CopySmall(void *to, const void *from, std::size_t n) noexcept {
    auto *t = static_cast<uint8_t *>(to);
    const auto *f = static_cast<const uint8_t *>(from);
    auto word8 = [&](std::size_t at) {
        uint64_t w;
        std::memcpy(&w, f + at, 8);
        std::memcpy(t + at, &w, 8);
    };
    if (n > 32) {
        std::memcpy(t, f, n);
    } else if (n >= 16) {
        word8(0);
        word8(8);
        word8(n - 16);
        word8(n - 8);
    } else if (n >= 8) {
        word8(0);
        word8(n - 8);
    } else if (n >= 4) {
        uint32_t head, tail;
        std::memcpy(&head, f, 4);
        std::memcpy(&tail, f + n - 4, 4);
        std::memcpy(t, &head, 4);
        std::memcpy(t + n - 4, &tail, 4);
    } else if (n != 0) {
        // 1 to 3 bytes: first, middle and last cover them all.
        t[0] = f[0];
        t[n / 2] = f[n / 2];
        t[n - 1] = f[n - 1];
    }
}

}  // namespace ctel
