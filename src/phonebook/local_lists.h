// The local half of the list functions: lists 16 and 17 live in the
// phone-book store.
#pragma once

#include <cstdint>

#include "client/client.h"

namespace libctel {

// Counts local list listIndex in the store, reports the count through
// OnListInfo (notice 0, information byte 0) when set and returns 0. A store
// failure is returned as it is, without a report.
int32_t LocalListInfo(ctel_Client &client, int32_t listIndex, int32_t storeArg1,
                      int32_t storeArg2) noexcept;

}  // namespace libctel
