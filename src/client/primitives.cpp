// Payload reading primitives: counted strings and fixed text fields.
#include "primitives.h"

#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "common/arguments.h"
#include "ctel.h"

namespace libctel {
namespace {

// A NUL-terminated copy of n bytes in a block from the cache.
char *CopyBytes(BlockCache &cache, const uint8_t *src, std::size_t n) noexcept {
    auto *s = static_cast<char *>(cache.Take(n + 1));
    if (s == nullptr) return nullptr;
    if (n != 0) std::memcpy(s, src, n);  // src may be null then
    s[n] = '\0';
    return s;
}

int32_t CopyField(BlockCache &cache, char **out, std::span<const uint8_t> field,
                  std::size_t max) noexcept {
    const std::size_t limit = field.size() < max ? field.size() : max;
    std::size_t n = 0;
    while (n < limit && field[n] != 0) ++n;
    *out = CopyBytes(cache, field.data(), n);
    return *out == nullptr ? CTEL_ERR_NOMEM : 0;
}

}  // namespace

char *CopyCounted(BlockCache &cache, std::span<const uint8_t> bytes) noexcept {
    std::size_t n = bytes.size();
    if (n >= BlockCache::kLargest) {
        if (const void *nul = std::memchr(bytes.data(), 0, n))
            n = static_cast<std::size_t>(static_cast<const uint8_t *>(nul) - bytes.data());
    }
    return CopyBytes(cache, bytes.data(), n);
}

int32_t CopyName20(BlockCache &cache, char **out, std::span<const uint8_t> field) noexcept {
    return CopyField(cache, out, field, 20);
}

void FreeIfSet(void *block) noexcept {
    if (block != nullptr) Free(block);
}

}  // namespace libctel

extern "C" CTEL_EXPORT int32_t ctel_AllocName(char **out, const char *source) noexcept {
    if (const int32_t r = libctel::CheckGiven(out)) return r;
    const std::size_t n = source == nullptr ? 0 : strnlen(source, 50);
    libctel::BlockCache none{};  // empty: a plain allocation, rounded up
    return libctel::CopyField(
        none, out, std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(source), n), 50);
}
