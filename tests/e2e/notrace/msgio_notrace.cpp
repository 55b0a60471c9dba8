// The message-socket library as the device has it: without msgio_SetTrace.
// Linked with the other msgio sources into a ctel of its own (ctel_notrace),
// so a test meets the program on a transport that has no trace hook.
#include "msgio_internal.h"

namespace msgio {

std::atomic<msgio_TraceCallback> g_trace{nullptr};
std::atomic<void *> g_traceArg{nullptr};

}  // namespace msgio
