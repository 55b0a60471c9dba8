// Frame writer and request reader of the simulated daemon.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

inline constexpr std::size_t kHeaderSize = 4;
inline constexpr std::size_t kMaxFrame = 0xffff;
inline constexpr uint8_t kClassRequest = 0x00;
inline constexpr uint8_t kClassAnswer = 0x80;
inline constexpr uint8_t kClassNotice = 0x81;

using Bytes = std::vector<uint8_t>;

// A request that does not match its layout; the message says why.
class BadRequest : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Builds one frame: header first, fields appended, length patched by Finish.
class FrameWriter {
public:
    explicit FrameWriter(uint8_t type, uint8_t cls = kClassAnswer);

    FrameWriter &U8(unsigned v);
    FrameWriter &U16(unsigned v);
    FrameWriter &U32(uint32_t v);
    // One length byte, then the bytes (at most 255).
    FrameWriter &Str8(std::string_view s);
    // A 16-bit length, then the bytes.
    FrameWriter &Str16(std::string_view s);
    // At most width bytes of s, zero-filled to width.
    FrameWriter &Fixed(std::string_view s, std::size_t width);
    FrameWriter &Raw(std::span<const uint8_t> b);

    // Throws std::length_error for a frame above 65535 bytes.
    Bytes Finish();

private:
    Bytes b_;
};

// Reads a request payload; every getter throws BadRequest when the payload
// is too short, and End throws when bytes are left over.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> payload) : p_(payload) {}

    uint8_t U8();
    uint16_t U16();
    uint32_t U32();
    // A length byte and that many bytes.
    std::string Bytes8();
    // A 16-bit length and that many bytes.
    Bytes Bytes16();
    // A length byte (at most 20) and a 20-byte field.
    std::string Counted20();
    // A zero-filled text field of width bytes; the text ends at its first NUL.
    std::string Fixed(std::size_t width);
    void Skip(std::size_t n);
    void End() const;
    std::size_t Left() const { return p_.size() - pos_; }

private:
    const uint8_t *Take(std::size_t n);

    std::span<const uint8_t> p_;
    std::size_t pos_ = 0;
};

// "04 00 09 00".
std::string Hex(std::span<const uint8_t> b);
// Parses hex digits; spaces between bytes are allowed. False on bad input.
bool ParseHex(std::string_view text, Bytes &out);
// UTF-8 to Latin-1; false for bytes that are not UTF-8 or characters
// beyond Latin-1.
bool Utf8ToLatin1(std::string_view in, std::string &out);
std::string Latin1ToUtf8(std::string_view in);
// The name of a request type and of an event type (ctel_messages.def), for
// the log.
const char *MessageName(uint8_t type);
const char *EventName(uint8_t type);

}  // namespace sim
