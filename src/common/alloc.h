// Heap allocation for the library and its platform stand-ins.
//
// Every allocation goes through these functions so that test builds
// (CTEL_ALLOC_HOOKS) can count allocations and make the n-th one fail.
// Production builds compile them down to the plain C allocator.
#pragma once

#include <cstddef>
#include <cstdlib>

#if defined(CTEL_ALLOC_HOOKS)
extern "C" {
// True when the allocation about to happen must fail (src/testing/alloc_hook.cpp).
int ctel_test_alloc_fails(void) noexcept;
// Told of every block given back through Free.
void ctel_test_freeing(void *block) noexcept;
}
#endif

namespace libctel {

inline void *Malloc(std::size_t size) noexcept {
#if defined(CTEL_ALLOC_HOOKS)
    if (ctel_test_alloc_fails()) return nullptr;
#endif
    return std::malloc(size);
}

// A zeroed record of T, or null. malloc and a zeroed value rather than
// calloc: glibc's calloc (2.36) passes its per-thread cache by, and the
// decoders make these records on every event.
template <class T>
inline T *NewZeroed() noexcept {
    auto *p = static_cast<T *>(Malloc(sizeof(T)));
    if (p != nullptr) *p = T{};
    return p;
}

inline void *Calloc(std::size_t count, std::size_t size) noexcept {
#if defined(CTEL_ALLOC_HOOKS)
    if (ctel_test_alloc_fails()) return nullptr;
#endif
    return std::calloc(count, size);
}

// Frees a block of data for handlers (the owners, the record free
// functions); test builds are told which.
inline void Free(void *block) noexcept {
#if defined(CTEL_ALLOC_HOOKS)
    if (block != nullptr) ctel_test_freeing(block);
#endif
    std::free(block);
}

inline void *Realloc(void *block, std::size_t size) noexcept {
#if defined(CTEL_ALLOC_HOOKS)
    if (ctel_test_alloc_fails()) return nullptr;
#endif
    return std::realloc(block, size);
}

}  // namespace libctel
