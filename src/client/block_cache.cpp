// The client's block cache: releasing what it holds.
#include "block_cache.h"

namespace libctel {

void BlockCache::Clear() noexcept {
    for (std::size_t c = 0; c < kClasses; ++c) {
        while (counts[c] != 0) {
            void *block = blocks[c][--counts[c]];
            Unpoison(block, (c + 1) * kGrain);
            std::free(block);
        }
    }
}

}  // namespace libctel
