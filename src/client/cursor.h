// A bounds-checked read cursor over one frame.
//
// Every read of an incoming frame goes through a Cursor. A getter that
// lacks bytes returns false and leaves the cursor where it was, so no
// decoder can read past the end of its frame, whatever the frame claims.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "byte_order.h"

namespace libctel {

class Cursor {
public:
    // A cursor over frame, standing at offset (clamped to the frame's end).
    constexpr explicit Cursor(std::span<const uint8_t> frame, std::size_t offset = 4) noexcept
        : frame_(frame), pos_(offset < frame.size() ? offset : frame.size()) {}

    constexpr std::size_t Remaining() const noexcept { return frame_.size() - pos_; }
    constexpr bool Has(std::size_t n) const noexcept { return n <= Remaining(); }

    [[nodiscard]] constexpr bool U8(uint8_t &out) noexcept {
        if (!Has(1)) return false;
        out = frame_[pos_];
        pos_ += 1;
        return true;
    }
    [[nodiscard]] constexpr bool U16(uint16_t &out) noexcept {
        if (!Has(2)) return false;
        out = LoadU16LE(frame_.data() + pos_);
        pos_ += 2;
        return true;
    }
    [[nodiscard]] constexpr bool U32(uint32_t &out) noexcept {
        if (!Has(4)) return false;
        out = ReadU32LE(frame_.data() + pos_);
        pos_ += 4;
        return true;
    }
    // Takes the next n bytes as a view into the frame.
    [[nodiscard]] constexpr bool Take(std::size_t n, std::span<const uint8_t> &out) noexcept {
        if (!Has(n)) return false;
        out = frame_.subspan(pos_, n);
        pos_ += n;
        return true;
    }
    [[nodiscard]] constexpr bool Skip(std::size_t n) noexcept {
        if (!Has(n)) return false;
        pos_ += n;
        return true;
    }
    // Looks at the byte n places ahead without moving.
    [[nodiscard]] constexpr bool PeekU8(std::size_t ahead, uint8_t &out) const noexcept {
        if (!Has(ahead + 1)) return false;
        out = frame_[pos_ + ahead];
        return true;
    }

private:
    std::span<const uint8_t> frame_;
    std::size_t pos_;
};

}  // namespace libctel
