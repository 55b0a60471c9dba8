// One incoming frame as the decoders see it.
#pragma once

#include <cstdint>
#include <span>

struct ctel_Client;

namespace ctel {

inline constexpr std::size_t kHeaderSize = 4;
inline constexpr uint8_t kClassAnswer = 0x80;  // answers and events
inline constexpr uint8_t kClassNotice = 0x81;  // notices

struct Frame {
    std::span<const uint8_t> bytes;  // the whole frame, header included
    uint8_t type;
    uint8_t cls;
    bool IsNotice() const noexcept { return cls == kClassNotice; }
};

// How a decoder ends: go on with the next frame, or end the read pass.
// A decoder that reports an error calls ReportError itself first.
enum class Flow : uint8_t { kNext, kEndPass };

// Reports an error in an incoming frame to OnError, if that slot is set.
void ReportError(ctel_Client &client, int32_t code, const Frame &frame) noexcept;

// Reports code and ends the read pass.
inline Flow Fail(ctel_Client &client, int32_t code, const Frame &frame) noexcept {
    ReportError(client, code, frame);
    return Flow::kEndPass;
}

// Reports code and goes on with the next frame.
inline Flow ReportAndGoOn(ctel_Client &client, int32_t code, const Frame &frame) noexcept {
    ReportError(client, code, frame);
    return Flow::kNext;
}

}  // namespace ctel
