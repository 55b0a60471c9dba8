// Copies of a few bytes without a call: most frames and most texts in them
// are shorter than 32 bytes, and for those a call to memcpy costs more than
// the copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace libctel {

// Copies n bytes from from to to (the two do not overlap). Up to 32 bytes
// are moved as at most four overlapping words, all loaded before any is
// stored, and the word at the start stored last: a reader that loads the
// first bytes right after (a frame's length field) finds them in one store
// and gets them forwarded from it. Loading across two overlapping stores
// would wait until both have reached the cache.
inline void CopySmall(void *to, const void *from, std::size_t n) noexcept {
    auto *t = static_cast<uint8_t *>(to);
    const auto *f = static_cast<const uint8_t *>(from);
    auto load8 = [&](std::size_t at) {
        uint64_t w;
        std::memcpy(&w, f + at, 8);
        return w;
    };
    auto store8 = [&](std::size_t at, uint64_t w) { std::memcpy(t + at, &w, 8); };
    if (n > 32) {
        std::memcpy(t, f, n);
    } else if (n >= 16) {
        const uint64_t w0 = load8(0), w1 = load8(8), w2 = load8(n - 16), w3 = load8(n - 8);
        store8(n - 8, w3);
        store8(n - 16, w2);
        store8(8, w1);
        store8(0, w0);
    } else if (n >= 8) {
        const uint64_t head = load8(0), tail = load8(n - 8);
        store8(n - 8, tail);
        store8(0, head);
    } else if (n >= 4) {
        uint32_t head, tail;
        std::memcpy(&head, f, 4);
        std::memcpy(&tail, f + n - 4, 4);
        std::memcpy(t + n - 4, &tail, 4);
        std::memcpy(t, &head, 4);
    } else if (n != 0) {
        // 1 to 3 bytes: last, middle and first cover them all.
        const uint8_t first = f[0], middle = f[n / 2], last = f[n - 1];
        t[n - 1] = last;
        t[n / 2] = middle;
        t[0] = first;
    }
}

}  // namespace libctel
