/* msgio_trace.h - a trace of the frames the message-socket library sends
 * and hands out, for diagnostic tools. An optional extension: our stand-in
 * has it, the device's library does not, so a tool references
 * msgio_SetTrace weakly and finds it null there. Not installed. */
#ifndef MSGIO_TRACE_H
#define MSGIO_TRACE_H

#include <stdint.h>

#include "msgio.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MSGIO_TRACE_SEND 0 /* a frame given to msgio_SendData */
#define MSGIO_TRACE_RECV 1 /* a frame handed out by msgio_RecvExData */

/* Called with the frame's bytes (valid during the call only), on the thread
 * that sends or receives. */
typedef void (*msgio_TraceCallback)(void *arg, msgio_Handle handle, int32_t direction,
                                    const uint8_t *frame, uint32_t length);

/* Sets the process's trace; null turns it off. Set it before connecting. */
void msgio_SetTrace(msgio_TraceCallback callback, void *arg);

#ifdef __cplusplus
}
#endif

#endif /* MSGIO_TRACE_H */
