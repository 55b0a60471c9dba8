// Counters of the message-socket library, for benchmarks and tests. Not
// installed: the device's library has no such interface.
#pragma once

#include <cstdint>

// System calls msgio has made in this process (socket, connect, read, send,
// poll, close), every attempt counted, EINTR retries included.
extern "C" uint64_t msgio_SyscallCount(void);
