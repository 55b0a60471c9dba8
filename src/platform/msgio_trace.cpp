// The frame trace: one process-wide callback, off unless a tool sets it.
#include "msgio_trace.h"

#include <atomic>

#include "msgio_internal.h"

namespace msgio {

std::atomic<msgio_TraceCallback> g_trace{nullptr};
std::atomic<void *> g_traceArg{nullptr};

}  // namespace msgio

extern "C" void msgio_SetTrace(msgio_TraceCallback callback, void *arg) {
    msgio::g_traceArg.store(arg, std::memory_order_release);
    msgio::g_trace.store(callback, std::memory_order_release);
}
