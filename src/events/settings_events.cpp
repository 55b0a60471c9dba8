// Placeholder decoders: frames of these types are dropped until decoded.
#include "decoders.h"

namespace ctel {

Flow DecodeNoRingtime(ctel_Client &, const Frame &) noexcept { return Flow::kNext; }
Flow DecodeNoRingtimeWrite(ctel_Client &, const Frame &) noexcept { return Flow::kNext; }
Flow DecodeMailAccounts(ctel_Client &, const Frame &) noexcept { return Flow::kNext; }
Flow DecodeRSSConfig(ctel_Client &, const Frame &) noexcept { return Flow::kNext; }
Flow DecodeAlarmClock(ctel_Client &, const Frame &) noexcept { return Flow::kNext; }
Flow DecodeDiversionList(ctel_Client &, const Frame &) noexcept { return Flow::kNext; }

}  // namespace ctel
