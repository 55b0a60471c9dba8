// Counters of the message-socket library, for benchmarks and tests. Not
// installed: the device's library has no such interface.
#pragma once

#include <cstdint>

#include "msgio.h"

// System calls msgio has made in this process (socket, connect, read, send,
// poll, close), every attempt counted, EINTR retries included.
extern "C" uint64_t msgio_SyscallCount(void);

// Receive counts of one open connection: bytes read from its socket, and
// bytes copied out of its buffer into callers' receive buffers (each frame
// is copied once, by msgio_RecvExData). 0, or MSGIO_ERR_BADHANDLE.
extern "C" int32_t msgio_RxCounts(msgio_Handle handle, uint64_t *bytesRead, uint64_t *bytesOut);
