// Receiving: one read takes as much as the socket holds into the
// connection's buffer, and frames are handed out of that buffer.
#include <errno.h>

#include <cstring>

#include "msgio_internal.h"
#include "msgio_stats.h"

namespace msgio {
namespace {

// A read that gave no bytes: the socket is empty for now, the read was
// interrupted (it is made again), or the receive side is over.
[[gnu::noinline]] int32_t ReadGaveNothing(Conn &c, ssize_t r) noexcept {
    const int err = r == 0 ? 0 : errno;
    if (err == EINTR) return Fill(c);
    if (err == EAGAIN || err == EWOULDBLOCK) {
        c.rxDrained = c.serviceDepth != 0;
        return 0;
    }
    const bool peer = r == 0 || err == ECONNRESET;
    c.rxOver = true;
    c.rxResult = peer ? MSGIO_ERR_CLOSED : MSGIO_ERR_FAILED;
    NoteEnd(c, peer ? MSGIO_CLOSE_PEER : MSGIO_CLOSE_ERROR, err);
    return c.rxResult;
}

// Take's copy when a trace is set: the trace sees the caller's copy.
[[gnu::noinline]] int32_t TakeTraced(msgio_Handle handle, DataStruct &buffer, const uint8_t *frame,
                                     uint32_t size) noexcept {
    std::memcpy(buffer.data, frame, size);
    Trace(handle, MSGIO_TRACE_RECV, buffer.data, size);
    return 2;
}

// Reads until need bytes are buffered or none are there for now, then gives
// Body's answer; Body reads again only for more than need.
template <auto Body, typename... Args>
[[gnu::noinline]] int32_t ReadThen(Conn &c, uint32_t need, Args... args) noexcept {
    int32_t r = 1;
    while (Buffered(c) < need && r > 0) r = Fill(c);
    return r < 0 ? r : Body(c, args..., Buffered(c) >= need);
}

// The receive calls, their connection found. What the buffer answers alone
// (the bytes are there, or a read of this service round emptied the socket)
// makes no call and saves no registers; the rest reads first.
int32_t Announce(Conn &c, uint8_t *lengthBuffer, int32_t *count, bool mayRead) noexcept {
    if (lengthBuffer == nullptr || count == nullptr || *count != 2) return MSGIO_ERR_INVALID;
    if (Buffered(c) >= 2) {
        std::memcpy(lengthBuffer, c.rx + c.rxStart, 2);
        return 0;
    }
    if (mayRead && !c.rxDrained) return ReadThen<Announce>(c, 2, lengthBuffer, count);
    *count = static_cast<int32_t>(Buffered(c));
    return 1;
}

// The whole front frame is handed out: taken off the buffer (an emptied
// buffer is moved back to its start by the next read), counted, copied and
// traced, the copy last, so that nothing is left to do after it.
int32_t HandOut(Conn &c, DataStruct *buffer, bool mayRead) noexcept {
    if (buffer == nullptr || buffer->data == nullptr) return MSGIO_ERR_INVALID;
    const uint32_t size = Buffered(c) >= 2 ? FrameSizeAt(c.rx + c.rxStart) : 2;
    if (Buffered(c) >= 2 && buffer->capacity < size) return 0;  // stays, announced again
    if (Buffered(c) < size) return mayRead && !c.rxDrained ? ReadThen<HandOut>(c, size, buffer) : 1;
    const uint8_t *frame = c.rx + c.rxStart;
    c.rxStart += size;
    c.bytesOut += size;
    buffer->readOffset = 0;
    buffer->filledLength = size;
    if (g_trace.load(std::memory_order_acquire) != nullptr) [[unlikely]]
        return TakeTraced(c.handle, *buffer, frame, size);
    std::memcpy(buffer->data, frame, size);
    return 2;
}

}  // namespace

int32_t Fill(Conn &c) noexcept {
    if (c.rxOver) return c.rxResult;
    if (c.rxDrained) return 0;
    // Only an incomplete frame is left when a read is needed: move it to the
    // front, so the whole rest of the buffer takes the read.
    if (c.rxStart != 0) {
        const uint32_t n = Buffered(c);
        if (n != 0) std::memmove(c.rx, c.rx + c.rxStart, n);
        c.rxStart = 0;
        c.rxEnd = n;
    }
    const uint32_t room = kRxSize - c.rxEnd;
    if (room == 0) return 0;  // a complete frame is buffered: nothing to read for
    const ssize_t r = SysRead(c.fd, c.rx + c.rxEnd, room);
    if (r <= 0) return ReadGaveNothing(c, r);
    c.rxEnd += static_cast<uint32_t>(r);
    c.bytesRead += static_cast<uint64_t>(r);
    // A short read emptied the socket.
    if (static_cast<uint32_t>(r) < room) c.rxDrained = c.serviceDepth != 0;
    return static_cast<int32_t>(r);
}

}  // namespace msgio

using msgio::Conn;

extern "C" {

int32_t msgio_RecvEx(msgio_Handle handle, int32_t, uint8_t *lengthBuffer, int32_t *count) {
    return msgio::WithConn<msgio::Announce>(handle, lengthBuffer, count, true);
}

int32_t msgio_RecvExData(msgio_Handle handle, int32_t, DataStruct *buffer) {
    return msgio::WithConn<msgio::HandOut>(handle, buffer, true);
}

int32_t msgio_RxCounts(msgio_Handle handle, uint64_t *bytesRead, uint64_t *bytesOut) {
    const Conn *conn = msgio::TableFind(handle);
    if (conn == nullptr) return MSGIO_ERR_BADHANDLE;
    if (bytesRead != nullptr) *bytesRead = conn->bytesRead;
    if (bytesOut != nullptr) *bytesOut = conn->bytesOut;
    return 0;
}

}  // extern "C"
