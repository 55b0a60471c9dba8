/*
 * Turns hex text into bytes and back, and builds frame headers and padded text as hex. Hex is the
 * strict reader: it pairs digits and aborts through Bad on malformed text. FrameHex runs its
 * payload through Hex to count the bytes, so a bad payload aborts there too.
 */
#include "hex.h"

#include <cstdio>
#include <cstdlib>

namespace libctel::test {
namespace {

int Digit(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

std::string Byte(unsigned v) {
    char b[4];
    std::snprintf(b, sizeof b, "%02x", v & 0xffu);
    return b;
}

[[noreturn]] void Bad(std::string_view text, const char *why) {
    std::fprintf(stderr, "Hex(\"%.*s\"): %s\n", static_cast<int>(text.size()), text.data(), why);
    std::abort();
}

}  // namespace

std::vector<uint8_t> Hex(std::string_view text) {
    std::vector<uint8_t> out;
    out.reserve(text.size() / 2);
    int high = -1;
    for (char ch : text) {
        if (ch == ' ' || ch == '\n' || ch == '\t') {
            // White space may stand between bytes but not inside one: "0 9" aborts, while "0900"
            // and "09 00" read alike.
            if (high >= 0) Bad(text, "odd digit");
            continue;
        }
        const int v = Digit(ch);
        if (v < 0) Bad(text, "not a hex digit");
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    if (high >= 0) Bad(text, "odd digit");
    return out;
}

std::string ToHex(std::span<const uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (uint8_t b : bytes) {
        if (!out.empty()) out.push_back(' ');
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0xf]);
    }
    return out;
}

std::string FrameHex(uint8_t type, const std::string &payloadHex, uint8_t cls) {
    // The length counts its own two bytes, the type and the class, and goes out low byte first:
    // payload "63" gives 5, written "05 00".
    const std::size_t length = 4 + Hex(payloadHex).size();
    return Byte(static_cast<unsigned>(length)) + " " + Byte(static_cast<unsigned>(length >> 8)) +
           " " + Byte(type) + " " + Byte(cls) + (payloadHex.empty() ? "" : " " + payloadHex);
}

std::string TextHex(const std::string &text, std::size_t width) {
    std::string hex;
    for (unsigned char ch : text) hex += Byte(ch) + " ";
    // Text longer than width is not cut. Hex accepts the space left at the end.
    for (std::size_t i = text.size(); i < width; ++i) hex += "00 ";
    return hex;
}

}  // namespace libctel::test
