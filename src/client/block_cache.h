// A client's cache of the small blocks its handlers gave back.
//
// Most events hand a handler a few small strings and records that it lets
// go (returns zero). Instead of freeing them and allocating the same sizes
// for the next event, a client keeps up to kDepth blocks of each size
// class and hands them out again. Held at most: kDepth blocks of each of
// 16, 32, ..., 128 bytes, 4.5 KiB per client; freed by Clear. A held block
// is free memory: its first bytes link it to the next one of its class, so
// the record itself keeps only a head and a count per class.
//
// The rule that makes reuse safe: every block the decoders hand to a
// handler and may give back comes from Take, which allocates a size up to
// kLargest rounded up to its class. A block given back with a lower bound
// of its size therefore holds at least the class that bound rounds up to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/alloc.h"

#if defined(__SANITIZE_ADDRESS__)
#define CTEL_POISON_CACHED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CTEL_POISON_CACHED 1
#endif
#endif
#if defined(CTEL_POISON_CACHED)
#include <sanitizer/asan_interface.h>
#endif

namespace libctel {

struct BlockCache {
    static constexpr std::size_t kGrain = 16;
    static constexpr std::size_t kClasses = 8;
    static constexpr std::size_t kLargest = kGrain * kClasses;
    static constexpr std::size_t kDepth = 8;

    // A block of at least size (> 0) bytes, or null. Sizes up to kLargest
    // are rounded up to their class, from the cache when it has one.
    void *Take(std::size_t size) noexcept {
        if (AllocFails()) return nullptr;
        if (size > kLargest) return std::malloc(size);
        const std::size_t c = (size - 1) / kGrain;
        if (counts[c] == 0) return std::malloc((c + 1) * kGrain);
        return Pop(c);
    }

    // Gives back a block from Take(n), n >= atLeast > 0 (null: nothing).
    // It is kept when its class has room, else freed.
    void GiveBack(void *block, std::size_t atLeast) noexcept {
        if (block == nullptr) return;
        TellFreeing(block);
        const std::size_t c = (atLeast - 1) / kGrain;
        if (atLeast > kLargest || counts[c] == kDepth) {
            std::free(block);
            return;
        }
        std::memcpy(block, &heads[c], sizeof(void *));
        Poison(block, (c + 1) * kGrain);
        heads[c] = block;
        ++counts[c];
    }

    // A string from Take: its length bounds its block from below.
    void GiveBackString(char *s) noexcept {
        if (s != nullptr) GiveBack(s, std::strlen(s) + 1);
    }

    // Frees every block held.
    void Clear() noexcept;

    void *heads[kClasses];  // the last block given back of each class
    uint8_t counts[kClasses];

private:
    // The head block of class c, taken off its list.
    void *Pop(std::size_t c) noexcept {
        void *block = heads[c];
        Unpoison(block, (c + 1) * kGrain);
        std::memcpy(&heads[c], block, sizeof(void *));
        --counts[c];
        return block;
    }

    // A block smaller than its class breaks the rule above: reading its
    // first byte out of bounds makes ASan report it here, before the
    // poisoning (and the unpoisoning on reuse) could hide an overrun.
    static void Poison([[maybe_unused]] void *block, [[maybe_unused]] std::size_t n) noexcept {
#if defined(CTEL_POISON_CACHED)
        if (void *outside = __asan_region_is_poisoned(block, n))
            static_cast<void>(*static_cast<volatile char *>(outside));
        ASAN_POISON_MEMORY_REGION(block, n);
#endif
    }
    static void Unpoison([[maybe_unused]] void *block, [[maybe_unused]] std::size_t n) noexcept {
#if defined(CTEL_POISON_CACHED)
        ASAN_UNPOISON_MEMORY_REGION(block, n);
#endif
    }
};

// A zeroed record of T from the cache, or null. A zeroed value rather than
// calloc: glibc's calloc (2.36) passes its per-thread cache by.
template <class T>
inline T *NewZeroed(BlockCache &cache) noexcept {
    auto *p = static_cast<T *>(cache.Take(sizeof(T)));
    if (p != nullptr) *p = T{};
    return p;
}

}  // namespace libctel
