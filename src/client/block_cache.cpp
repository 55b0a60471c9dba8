// The client's block cache: releasing what it holds.
#include "block_cache.h"

namespace libctel {

void BlockCache::Clear() noexcept {
    for (std::size_t c = 0; c < kClasses; ++c) {
        while (counts[c] != 0) std::free(Pop(c));
    }
}

}  // namespace libctel
