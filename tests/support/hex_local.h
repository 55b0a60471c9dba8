// Hex strings for frames in tests: "09 00 08 00" -> bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ctel::test {

// Every character that is not a hex digit is skipped, even between the two digits of a byte, so "0
// 9" and "09" both give 0x09; a last digit without a partner adds no byte.
inline std::vector<uint8_t> HexLocal(std::string_view text) {
    std::vector<uint8_t> out;
    int hi = -1;
    for (char ch : text) {
        int v = -1;
        if (ch >= '0' && ch <= '9') v = ch - '0';
        else if (ch >= 'a' && ch <= 'f') v = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F') v = ch - 'A' + 10;
        if (v < 0) continue;
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(static_cast<uint8_t>(hi * 16 + v));
            hi = -1;
        }
    }
    return out;
}

}  // namespace ctel::test
