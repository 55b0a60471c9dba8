// Inside the message-socket library: the connection record, the connection
// table, and the counted system-call wrappers shared by the msgio_*.cpp files.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "msgio.h"
#include "msgio_trace.h"

struct pollfd;

// Nothing of the inside is exported: calls between the files are direct.
#pragma GCC visibility push(hidden)
namespace msgio {

// The receive buffer holds the largest frame (the length field is 16 bits),
// so it never has to grow.
inline constexpr uint32_t kRxSize = 64u * 1024u;
static_assert(kRxSize >= 0xffffu, "the receive buffer must hold the largest frame");

// Send buffers queued without any allocation; the queue grows past this on
// the heap.
inline constexpr uint32_t kInlineQueue = 8;

struct Conn {
    msgio_Handle handle;
    int fd;
    void *arg;
    msgio_ReadCallback onRead;
    msgio_CloseCallback onClose;

    // Receive buffer: bytes [rxStart, rxEnd) of rx are buffered, unread.
    uint8_t *rx;
    uint32_t rxStart;
    uint32_t rxEnd;
    uint64_t bytesRead;  // bytes read from the socket so far
    uint64_t bytesOut;   // bytes copied out into callers' buffers so far
    // A short read in the service round that runs has emptied the socket: a
    // further read would find nothing, so none is made until the next round
    // (once set, no read is made that could end the receive side).
    bool rxDrained;
    uint32_t serviceDepth;
    // The receive side is over (peer closed, or the socket failed); buffered
    // complete frames are still handed out.
    bool rxOver;
    int32_t rxResult;  // negative result of the receive calls once rxOver

    // Why the connection ended (MSGIO_CLOSE_LOCAL until the peer went or the
    // socket failed), and errno.
    int32_t endReason;
    int32_t endErrno;

    // Send queue: a ring of buffers taken over from msgio_SendData, the head
    // partly sent (its readOffset moves on).
    bool txDead;
    DataStruct **txRing;
    uint32_t txCap;
    uint32_t txHead;
    uint32_t txCount;
    uint32_t txBytes;
    DataStruct *txInline[kInlineQueue];
};

// Connection table (process-wide, under one lock): the open connections by
// handle. Handles count up from 1 and are not given again while the count
// lasts (2^31 connections), so the handle of a closed connection finds
// nothing, whoever connects after it.
// Gives conn its handle; MSGIO_ERR_NOMEM when the table cannot grow.
int32_t TableInsert(Conn *conn, msgio_Handle *outHandle) noexcept;
void TableRemove(msgio_Handle handle) noexcept;
// The open connection of handle, or null. The thread's last answer stands
// while no connection has closed since (only the thread that uses one closes
// it): the calls of a service round find their connection without the lock.
// Initial-exec TLS: read in one instruction, room even in a late dlopen.
struct LastFound {
    msgio_Handle handle;
    Conn *conn;
    uint64_t closed;  // g_closed then
};
extern std::atomic<uint64_t> g_closed;
[[gnu::tls_model("initial-exec")]] extern constinit thread_local LastFound t_last;
Conn *TableLookUp(msgio_Handle handle) noexcept;  // under the lock
inline bool IsLastFound(msgio_Handle handle) noexcept {
    return t_last.handle == handle && t_last.closed == g_closed.load(std::memory_order_acquire);
}
inline Conn *TableFind(msgio_Handle handle) noexcept {
    return IsLastFound(handle) ? t_last.conn : TableLookUp(handle);
}
// Body(conn, args...) with the open connection of handle, or
// MSGIO_ERR_BADHANDLE. The thread's last answer jumps straight to Body, so a
// Body whose common path makes no call saves no registers on it.
template <auto Body, typename... Args>
[[gnu::noinline]] int32_t WithLookUp(msgio_Handle handle, Args... args) noexcept {
    Conn *conn = TableLookUp(handle);
    return conn == nullptr ? MSGIO_ERR_BADHANDLE : Body(*conn, args...);
}
template <auto Body, typename... Args>
inline int32_t WithConn(msgio_Handle handle, Args... args) noexcept {
    return IsLastFound(handle) ? Body(*t_last.conn, args...) : WithLookUp<Body>(handle, args...);
}

// Ends the connection: removes it from the table, sends what of the queue
// the socket takes now, closes the socket, drops the rest of the queue,
// releases the record, then runs the close callback.
void CloseConn(Conn *conn, int32_t reason, int32_t err) noexcept;
inline void NoteEnd(Conn &c, int32_t reason, int32_t err) noexcept {
    if (c.endReason == MSGIO_CLOSE_LOCAL) {
        c.endReason = reason;
        c.endErrno = err;
    }
}

// Receive buffer state.
inline uint32_t Buffered(const Conn &c) noexcept { return c.rxEnd - c.rxStart; }
// Bytes a frame takes out of the buffer, from its length field: the
// announced length, or just the field when the announced length is below 2.
inline uint32_t FrameSizeAt(const uint8_t *field) noexcept {
    const uint32_t announced = uint32_t{field[0]} | (uint32_t{field[1]} << 8);
    return announced < 2 ? 2 : announced;
}
// A whole frame is buffered from offset at of rx on.
inline bool CompleteFrameAt(const Conn &c, uint32_t at) noexcept {
    return c.rxEnd - at >= 2 && c.rxEnd - at >= FrameSizeAt(c.rx + at);
}
inline bool HasCompleteFrame(const Conn &c) noexcept { return CompleteFrameAt(c, c.rxStart); }
// One read into the receive buffer. > 0: bytes read; 0: nothing there now;
// < 0: the receive side is over (the result of the receive calls).
int32_t Fill(Conn &c) noexcept;

// Sends queued buffers until the queue is empty or the socket is full.
void Flush(Conn &c) noexcept;
void DropQueue(Conn &c) noexcept;

// System calls, each attempt counted; EINTR is retried where noted.
ssize_t SysRead(int fd, void *buf, size_t n) noexcept;
ssize_t SysSend(int fd, const void *buf, size_t n) noexcept;               // retries EINTR
int SysPoll(struct pollfd *fds, unsigned long n, int timeoutMs) noexcept;  // EINTR returned
int SysSocketUnix() noexcept;
int SysConnect(int fd, const void *addr, unsigned len) noexcept;
void SysClose(int fd) noexcept;

// The trace (msgio_SetTrace): its callback and argument.
extern std::atomic<msgio_TraceCallback> g_trace;
extern std::atomic<void *> g_traceArg;

// Hands a frame to the trace, if one is set. Inline: every frame passes
// here, and with no trace set it costs one load.
inline void Trace(msgio_Handle handle, int32_t direction, const uint8_t *frame,
                  uint32_t length) noexcept {
    const msgio_TraceCallback callback = g_trace.load(std::memory_order_acquire);
    if (callback != nullptr)
        callback(g_traceArg.load(std::memory_order_acquire), handle, direction, frame, length);
}

}  // namespace msgio
#pragma GCC visibility pop
