// One incoming frame as the decoders see it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct ctel_Client;

namespace libctel {

inline constexpr std::size_t kHeaderSize = 4;
inline constexpr uint8_t kClassAnswer = 0x80;  // answers and events
inline constexpr uint8_t kClassNotice = 0x81;  // notices

// A pointer and a size: decoders get it by value, in two registers, so the
// read pass stores and reloads nothing to hand a frame over. Type and class
// are read from the header, which the read pass has checked is there.
struct Frame {
    const uint8_t *data;  // the whole frame, header included
    std::size_t size;
    std::span<const uint8_t> Bytes() const noexcept { return {data, size}; }
    uint8_t Type() const noexcept { return data[2]; }
    uint8_t Class() const noexcept { return data[3]; }
    bool IsNotice() const noexcept { return Class() == kClassNotice; }
};
static_assert(sizeof(Frame) == 2 * sizeof(void *), "a frame goes in two registers");

// How a decoder ends: go on with the next frame, or end the read pass.
// A decoder that reports an error calls ReportError itself first.
enum class Flow : uint8_t { kNext, kEndPass };

// Reports an error in an incoming frame to OnError, if that slot is set.
void ReportError(ctel_Client &client, int32_t code, Frame frame) noexcept;

// Reports code and ends the read pass.
inline Flow Fail(ctel_Client &client, int32_t code, Frame frame) noexcept {
    ReportError(client, code, frame);
    return Flow::kEndPass;
}

// Reports code and goes on with the next frame.
inline Flow ReportAndGoOn(ctel_Client &client, int32_t code, Frame frame) noexcept {
    ReportError(client, code, frame);
    return Flow::kNext;
}

}  // namespace libctel
