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

// The tests' way to write a well-formed frame: its header (length, type,
// class) before payloadHex. Raw hex is for frames whose header is the
// point (a wrong length, no header at all).
std::string FrameHex(uint8_t type, const std::string &payloadHex, uint8_t cls = 0x80);
// The bytes of text as hex, zero-filled to width when width is larger.
std::string TextHex(const std::string &text, std::size_t width = 0);

}  // namespace libctel::test
