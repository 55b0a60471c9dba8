// Hex text for bytes in tests: Hex("09 00 08 00") and back with ToHex.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace libctel::test {

// Bytes of hex text; pairs of digits, either case, with optional white space
// between bytes. Any other character, or a digit left over, aborts the test
// program: a typo in a frame must not pass unseen.
std::vector<uint8_t> Hex(std::string_view text);

// "09 00 08 00": two lower-case digits per byte, single spaces between.
std::string ToHex(std::span<const uint8_t> bytes);

}  // namespace libctel::test
