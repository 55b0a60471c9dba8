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
// Told of every block the library lets go of (freed or kept for reuse).
void ctel_test_freeing(void *block) noexcept;
}
#endif

namespace libctel {

// Whether the allocation about to happen must fail: never, but in tests.
inline bool AllocFails() noexcept {
#if defined(CTEL_ALLOC_HOOKS)
    return ctel_test_alloc_fails() != 0;
#else
    return false;
#endif
}

// Tells the tests that the library lets go of a block of data for handlers
// (frees it or keeps it for reuse).
inline void TellFreeing([[maybe_unused]] void *block) noexcept {
#if defined(CTEL_ALLOC_HOOKS)
    if (block != nullptr) ctel_test_freeing(block);
#endif
}

inline void *Malloc(std::size_t size) noexcept {
    return AllocFails() ? nullptr : std::malloc(size);
}

inline void *Calloc(std::size_t count, std::size_t size) noexcept {
    return AllocFails() ? nullptr : std::calloc(count, size);
}

// Frees a block of data for handlers (the owners, the record free
// functions); test builds are told which.
inline void Free(void *block) noexcept {
    TellFreeing(block);
    std::free(block);
}

inline void *Realloc(void *block, std::size_t size) noexcept {
    return AllocFails() ? nullptr : std::realloc(block, size);
}

}  // namespace libctel
