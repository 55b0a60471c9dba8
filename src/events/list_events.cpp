// Placeholder decoders: frames of these types are dropped until decoded.
#include "decoders.h"

namespace ctel {

Flow DecodeListInfo(ctel_Client &, const Frame &) noexcept { return Flow::kNext; }
Flow DecodeListEntry(ctel_Client &, const Frame &) noexcept { return Flow::kNext; }
Flow DecodeListRemove(ctel_Client &, const Frame &) noexcept { return Flow::kNext; }

}  // namespace ctel
