// A number with its noun, in the singular for one: "1 frame", "3 frames".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace libctel {

inline std::string Counted(uint64_t n, std::string_view one, std::string_view many = {}) {
    std::string out = std::to_string(n) + " ";
    if (n == 1) return out.append(one);
    if (!many.empty()) return out.append(many);
    return out.append(one).append("s");
}

}  // namespace libctel
