// Placeholder decoders: frames of these types are dropped until decoded.
#include "decoders.h"

namespace ctel {

Flow DecodeRegister(ctel_Client &, const Frame &) noexcept { return Flow::kNext; }
Flow DecodeGetProfile(ctel_Client &, const Frame &) noexcept { return Flow::kNext; }
Flow DecodePhonePreferences(ctel_Client &, const Frame &) noexcept { return Flow::kNext; }
Flow DecodeUserCreateRename(ctel_Client &, const Frame &) noexcept { return Flow::kNext; }
Flow DecodeUserList(ctel_Client &, const Frame &) noexcept { return Flow::kNext; }
Flow DecodeUserRemove(ctel_Client &, const Frame &) noexcept { return Flow::kNext; }
Flow DecodeUserGetName(ctel_Client &, const Frame &) noexcept { return Flow::kNext; }

}  // namespace ctel
