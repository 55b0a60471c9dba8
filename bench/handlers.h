// Handlers that count the events of the benchmarks' frames (call progress,
// call information, list entries) and the frames reported as errors.
#pragma once

#include <cstdint>

#include "ctel.h"

namespace bench {

struct Received {
    uint64_t frames = 0;
    uint64_t errors = 0;
};

inline Received &ReceivedOf(void *context) { return *static_cast<Received *>(context); }

// The context handed to these handlers is a Received.
inline ctel_Handlers CountingHandlers() {
    ctel_Handlers h{};
    h.OnCallProgress = [](void *x, uint8_t) {
        ++ReceivedOf(x).frames;
        return 0;
    };
    h.OnCallInfo = [](void *x, uint8_t, uint8_t, uint16_t, ctel_CallInfo *, ctel_CallInfo *,
                      char *) {
        ++ReceivedOf(x).frames;
        return 0;
    };
    h.OnListEntry = [](void *x, int, uint16_t, char *, char *, char *, ctel_CallTime *, uint8_t,
                       uint32_t) {
        ++ReceivedOf(x).frames;
        return 0;
    };
    h.OnError = [](void *x, int32_t, const uint8_t *) {
        ++ReceivedOf(x).errors;
        return 0;
    };
    return h;
}

}  // namespace bench
