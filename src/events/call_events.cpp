// Placeholder decoders: frames of these types are dropped until decoded.
#include "decoders.h"

#include "../client/cursor.h"

namespace ctel {

Flow DecodeDial(ctel_Client &, const Frame &) noexcept { return Flow::kNext; }
Flow DecodeConnectInd(ctel_Client &, const Frame &) noexcept { return Flow::kNext; }
Flow DecodeEvent19(ctel_Client &, const Frame &) noexcept { return Flow::kNext; }
Flow DecodeCallInfo(ctel_Client &, const Frame &) noexcept { return Flow::kNext; }
Flow DecodeCallProgress(ctel_Client &client, const Frame &frame) noexcept {
    Cursor c(frame.bytes);
    uint8_t progress = 0;
    if (!c.U8(progress)) return Fail(client, CTEL_ERR_SHORT, frame);
    client.handlers->OnCallProgress(client.context, progress);
    return Flow::kNext;
}
Flow DecodeSnoop(ctel_Client &, const Frame &) noexcept { return Flow::kNext; }
Flow DecodeEvent51(ctel_Client &, const Frame &) noexcept { return Flow::kNext; }
Flow DecodeEvent89(ctel_Client &, const Frame &) noexcept { return Flow::kNext; }

}  // namespace ctel
