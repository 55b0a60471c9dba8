// A trace of the frames the message-socket library sends and hands out,
// for diagnostic tools. Not installed: the device's library has no such
// interface.
#pragma once

#include <atomic>
#include <cstdint>

#include "msgio.h"

extern "C" {

#define MSGIO_TRACE_SEND 0 /* a frame given to msgio_SendData */
#define MSGIO_TRACE_RECV 1 /* a frame handed out by msgio_RecvExData */

// Called with the frame's bytes (valid during the call only), on the thread
// that sends or receives.
typedef void (*msgio_TraceCallback)(void *arg, msgio_Handle handle, int32_t direction,
                                    const uint8_t *frame, uint32_t length);

// Sets the process's trace; null turns it off. Set it before connecting.
void msgio_SetTrace(msgio_TraceCallback callback, void *arg);

}  // extern "C"

namespace msgio __attribute__((visibility("hidden"))) {

extern std::atomic<msgio_TraceCallback> g_trace;
void CallTrace(msgio_TraceCallback callback, msgio_Handle handle, int32_t direction,
               const uint8_t *frame, uint32_t length) noexcept;

// Hands a frame to the trace, if one is set. Inline: every frame passes
// here, and with no trace set it costs one load.
inline void Trace(msgio_Handle handle, int32_t direction, const uint8_t *frame,
                  uint32_t length) noexcept {
    const msgio_TraceCallback callback = g_trace.load(std::memory_order_acquire);
    if (callback != nullptr) CallTrace(callback, handle, direction, frame, length);
}

}  // namespace msgio
