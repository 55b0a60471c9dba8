// Payload reading primitives: counted strings and fixed text fields.
#include "primitives.h"

#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "common/arguments.h"
#include "ctel.h"

namespace libctel {
namespace {

// A NUL-terminated heap copy of n bytes.
char *CopyBytes(const uint8_t *src, std::size_t n) noexcept {
    auto *s = static_cast<char *>(Malloc(n + 1));
    if (s == nullptr) return nullptr;
    if (n != 0) std::memcpy(s, src, n);  // src may be null then
    s[n] = '\0';
    return s;
}

int32_t CopyField(char **out, std::span<const uint8_t> field, std::size_t max) noexcept {
    const std::size_t limit = field.size() < max ? field.size() : max;
    std::size_t n = 0;
    while (n < limit && field[n] != 0) ++n;
    *out = CopyBytes(field.data(), n);
    return *out == nullptr ? CTEL_ERR_NOMEM : 0;
}

}  // namespace

int32_t ReadCountedString(Cursor &cursor, int prefixWidth, char **out) noexcept {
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
    *out = CopyBytes(bytes.data(), bytes.size());
    return *out == nullptr ? CTEL_ERR_NOMEM : 0;
}

int32_t CopyName20(char **out, std::span<const uint8_t> field) noexcept {
    return CopyField(out, field, 20);
}

void FreeIfSet(void *block) noexcept {
    if (block != nullptr) Free(block);
}

}  // namespace libctel

extern "C" CTEL_EXPORT int32_t ctel_AllocName(char **out, const char *source) noexcept {
    if (const int32_t r = libctel::CheckGiven(out)) return r;
    const std::size_t n = source == nullptr ? 0 : strnlen(source, 50);
    return libctel::CopyField(
        out, std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(source), n), 50);
}
