// One UTF-8 decoder for the phone book's conversions and checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace libctel {

// One character of UTF-8 at in[at]: its code point and length, or length 0
// when the bytes there are not well-formed UTF-8 (overlong forms,
// surrogates and values above U+10FFFF included).
struct Decoded {
    uint32_t cp;
    std::size_t length;
};

inline Decoded DecodeUtf8(std::string_view in, std::size_t at) {
    auto byte = [&](std::size_t i) -> uint32_t {
        return at + i < in.size() ? static_cast<unsigned char>(in[at + i]) : 0;
    };
    auto cont = [&](std::size_t i) { return (byte(i) & 0xC0) == 0x80; };
    uint32_t b0 = byte(0);
    if (b0 < 0x80) return {b0, 1};
    if (b0 >= 0xC2 && b0 <= 0xDF && cont(1)) return {(b0 & 0x1F) << 6 | (byte(1) & 0x3F), 2};
    if (b0 >= 0xE0 && b0 <= 0xEF && cont(1) && cont(2)) {
        uint32_t cp = (b0 & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
        if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, 0};
        return {cp, 3};
    }
    if (b0 >= 0xF0 && b0 <= 0xF4 && cont(1) && cont(2) && cont(3)) {
        uint32_t cp =
            (b0 & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F);
        if (cp < 0x10000 || cp > 0x10FFFF) return {0, 0};
        return {cp, 4};
    }
    return {0, 0};
}

}  // namespace libctel
