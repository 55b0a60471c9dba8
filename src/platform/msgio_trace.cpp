// The frame trace: one process-wide callback, off unless a tool sets it.
#include "msgio_trace.h"

#include <atomic>

#include "msgio_internal.h"

namespace msgio {

std::atomic<msgio_TraceCallback> g_trace{nullptr};

namespace {

std::atomic<void *> g_traceArg{nullptr};

}  // namespace

void CallTrace(msgio_TraceCallback callback, msgio_Handle handle, int32_t direction,
               const uint8_t *frame, uint32_t length) noexcept {
    callback(g_traceArg.load(std::memory_order_acquire), handle, direction, frame, length);
}

}  // namespace msgio

extern "C" void msgio_SetTrace(msgio_TraceCallback callback, void *arg) {
    msgio::g_traceArg.store(arg, std::memory_order_release);
    msgio::g_trace.store(callback, std::memory_order_release);
}
