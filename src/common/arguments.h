// The one check of the C boundary: an export that is called without a
// pointer it needs refuses the call with CTEL_ERR_INVALID before it does
// anything else. Pointers an export documents as optional are not passed.
#pragma once

#include <cstdint>

#include "ctel.h"

namespace libctel {

// 0 when every pointer is given, CTEL_ERR_INVALID when one is null:
//   if (const int32_t r = CheckGiven(client, number)) return r;
template <typename... Pointee>
constexpr int32_t CheckGiven(const Pointee *...pointers) noexcept {
    static_assert(sizeof...(pointers) > 0);
    return ((pointers != nullptr) && ...) ? 0 : CTEL_ERR_INVALID;
}

}  // namespace libctel
