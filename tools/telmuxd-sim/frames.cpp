/*
 * Builds and reads the wire's frames and converts bytes and text for the rest of the simulator.
 * FrameWriter starts with a four-byte header whose length is still zero, its field methods append,
 * and Finish fills the length in and hands the buffer over. Reader takes fields in layout order
 * through Take, which checks the bounds; End, called last, refuses leftover bytes.
 */
#include "frames.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "client/byte_order.h"
#include "common/counted.h"
#include "protocol/messages.h"

namespace sim {

FrameWriter::FrameWriter(uint8_t type, uint8_t cls) : b_{0, 0, type, cls} {}

FrameWriter &FrameWriter::U8(unsigned v) {
    b_.push_back(static_cast<uint8_t>(v));
    return *this;
}

FrameWriter &FrameWriter::U16(unsigned v) {
    uint8_t t[2];
    libctel::StoreU16LE(t, static_cast<uint16_t>(v));
    b_.insert(b_.end(), t, t + 2);
    return *this;
}

FrameWriter &FrameWriter::U32(uint32_t v) {
    uint8_t t[4];
    libctel::StoreU32LE(t, v);
    b_.insert(b_.end(), t, t + 4);
    return *this;
}

FrameWriter &FrameWriter::Str8(std::string_view s) {
    // Checked first because the count byte would wrap: 256 would be written as 0.
    if (s.size() > 0xff) throw std::length_error("string above 255 bytes");
    U8(static_cast<unsigned>(s.size()));
    b_.insert(b_.end(), s.begin(), s.end());
    return *this;
}

FrameWriter &FrameWriter::Str16(std::string_view s) {
    if (s.size() > 0xffff) throw std::length_error("string above 65535 bytes");
    U16(static_cast<unsigned>(s.size()));
    b_.insert(b_.end(), s.begin(), s.end());
    return *this;
}

FrameWriter &FrameWriter::Fixed(std::string_view s, std::size_t width) {
    // Longer text is cut without an error and shorter text filled with zeros: "abc" in width 5
    // gets two. Text that fills the width has no ending zero.
    const std::size_t n = std::min(s.size(), width);
    b_.insert(b_.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
    b_.insert(b_.end(), width - n, 0);
    return *this;
}

FrameWriter &FrameWriter::Raw(std::span<const uint8_t> b) {
    b_.insert(b_.end(), b.begin(), b.end());
    return *this;
}

Bytes FrameWriter::Finish() {
    if (b_.size() > kMaxFrame) throw std::length_error("frame above 65535 bytes");
    // The length counts the header too: a header and one U16 give 6. The buffer is then moved out,
    // so the writer is spent.
    libctel::StoreU16LE(b_.data(), static_cast<uint16_t>(b_.size()));
    return std::move(b_);
}

const uint8_t *Reader::Take(std::size_t n) {
    // Checked before pos_ moves. The message counts from the payload's start: at position 3,
    // asking for 4 of 5 bytes reports that it needs 7 and has 5.
    if (Left() < n)
        throw BadRequest("payload too short: needs " + libctel::Counted(pos_ + n, "byte") +
                         ", has " + std::to_string(p_.size()));
    const uint8_t *at = p_.data() + pos_;
    pos_ += n;
    return at;
}

uint8_t Reader::U8() { return *Take(1); }
uint16_t Reader::U16() { return libctel::LoadU16LE(Take(2)); }
uint32_t Reader::U32() { return libctel::ReadU32LE(Take(4)); }

std::string Reader::Bytes8() {
    const uint8_t n = U8();
    const uint8_t *at = Take(n);
    return std::string(reinterpret_cast<const char *>(at), n);
}

Bytes Reader::Bytes16() {
    const uint16_t n = U16();
    const uint8_t *at = Take(n);
    return Bytes(at, at + n);
}

std::string Reader::Counted20() {
    const uint8_t n = U8();
    // The field takes 20 bytes after its count whatever the count says: 5 returns five characters
    // and passes over the other 15. A count above 20 would reach past the field.
    if (n > 20) throw BadRequest("counted field length " + std::to_string(n) + " above 20");
    const uint8_t *at = Take(20);
    return std::string(reinterpret_cast<const char *>(at), n);
}

std::string Reader::Fixed(std::size_t width) {
    const uint8_t *at = Take(width);
    // Without a zero in the field, the text is the full width.
    const auto *end = static_cast<const uint8_t *>(std::memchr(at, 0, width));
    return std::string(reinterpret_cast<const char *>(at),
                       end ? static_cast<std::size_t>(end - at) : width);
}

void Reader::Skip(std::size_t n) { Take(n); }

void Reader::End() const {
    if (Left() != 0)
        throw BadRequest("payload too long: " + std::to_string(p_.size()) +
                         " bytes, layout takes " + std::to_string(pos_));
}

std::string Hex(std::span<const uint8_t> b) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string s;
    s.reserve(b.size() * 3);
    for (uint8_t c : b) {
        if (!s.empty()) s.push_back(' ');
        s.push_back(kDigits[c >> 4]);
        s.push_back(kDigits[c & 15]);
    }
    return s;
}

bool ParseHex(std::string_view text, Bytes &out) {
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    out.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ' || text[i] == '\t') {
            ++i;
            continue;
        }
        // Blanks may separate pairs but not split one: "0aff" and "0a ff" parse, "0 a" and a
        // single last digit fail. On false, out keeps the pairs read so far.
        if (i + 1 >= text.size()) return false;
        const int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
        i += 2;
    }
    return true;
}

bool Utf8ToLatin1(std::string_view in, std::string &out) {
    out.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        const auto c = static_cast<unsigned char>(in[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if ((c == 0xc2 || c == 0xc3) && i + 1 < in.size() &&
                   (static_cast<unsigned char>(in[i + 1]) & 0xc0) == 0x80) {
            // Lead bytes c2 and c3 cover exactly U+0080 to U+00FF: c3 a9 gives c0 | 29, which is
            // e9. Any other lead, or one without its continuation byte, is refused.
            out +=
                static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(in[++i]) & 0x3f));
        } else {
            return false;
        }
    }
    return true;
}

std::string Latin1ToUtf8(std::string_view in) {
    std::string out;
    for (char ch : in) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            // The top two bits go into the lead byte and the low six into the next: e9 becomes c3
            // a9.
            out += static_cast<char>(0xc0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return out;
}

// The list's names are literals, so their views end in a NUL.
const char *MessageName(uint8_t type) {
    const libctel::msg::Request *r = libctel::msg::RequestOf(type);
    return r != nullptr ? r->name.data() : "unknown";
}

// Looks among events where MessageName looks among requests, so the frame's direction decides
// which of the two to call.
const char *EventName(uint8_t type) {
    const libctel::msg::Event *e = libctel::msg::EventOf(type);
    return e != nullptr ? e->name.data() : "unknown";
}

}  // namespace sim
