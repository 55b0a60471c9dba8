// Placeholder decoders: frames of these types are dropped until decoded.
#include "decoders.h"

namespace ctel {

Flow DecodeMenu(ctel_Client &, const Frame &) noexcept { return Flow::kNext; }
Flow DecodeTextPair(ctel_Client &, const Frame &) noexcept { return Flow::kNext; }
Flow DecodeByteRecord(ctel_Client &, const Frame &) noexcept { return Flow::kNext; }
Flow DecodeDatedText(ctel_Client &, const Frame &) noexcept { return Flow::kNext; }
Flow DecodeVoiceData(ctel_Client &, const Frame &) noexcept { return Flow::kNext; }
Flow DecodeUserUserData(ctel_Client &, const Frame &) noexcept { return Flow::kNext; }
Flow DecodeEvent102(ctel_Client &, const Frame &) noexcept { return Flow::kNext; }
Flow DecodeText(ctel_Client &, const Frame &) noexcept { return Flow::kNext; }
Flow DecodeTamMonitor(ctel_Client &, const Frame &) noexcept { return Flow::kNext; }
Flow DecodeEvent131(ctel_Client &client, const Frame &) noexcept {
    client.handlers->OnEvent131(client.context);
    return Flow::kNext;
}

}  // namespace ctel
